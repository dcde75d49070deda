// stepwise-disasm: sweeps a byte string or a part of a file command by command through the
// disassembler and prints one line per command, as the debugger's listing does, or one JSON
// object per command.
//
//   stepwise-disasm --hex "8B 45 08" [options]
//   stepwise-disasm FILE [--offset N] [--length N] [options]
//   options: --address A  --bias B  --mode M  --one  --json   (numbers in hex, 0x optional)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"

namespace {

using stepwise::disasm::DisasmResult;

struct Options {
    std::string hex;
    std::string file;
    // Set apart from the text so that --hex with an empty string still counts as given.
    bool haveHex = false;
    uint32_t offset = 0;
    uint32_t length = 0;
    // Tells --length 0, an empty part, from no --length, which takes the rest of the file.
    bool haveLength = false;
    uint32_t address = 0;
    uint32_t bias = 0;
    int mode = stepwise::disasm::NamedText;
    bool one = false;
    bool json = false;
};

const char* const Usage =
    "usage: stepwise-disasm --hex \"8B 45 08\" [options]\n"
    "       stepwise-disasm FILE [--offset N] [--length N] [options]\n"
    "options: --address A  --bias B  --mode M  --one  --json  (numbers in hex, 0x optional)\n";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number of at most eight digits, with or without 0x.
bool ParseNumber(const char* text, uint32_t& value) {
    // The prefix goes before the length is checked, so 0x12345678 passes with its ten characters.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    // At most eight digits of four bits each fit the 32-bit result, so the shift below can't lose
    // any.
    if (*text == 0 || std::strlen(text) > 8) return false;
    uint32_t v = 0;
    for (; *text != 0; ++text) {
        const int d = HexDigit(*text);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

// Hex bytes, blanks between them optional.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    // Holds the first digit of a byte until the second arrives, and -1 in between. For 8B the 8
    // waits here, then B completes it to 0x8B.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            // A blank or comma may stand between bytes but not inside one: 8B45 and 8B 45 are the
            // same, while 8 B is refused.
            if (high >= 0) return false;
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // A digit still waiting means an odd count, which is an error. Empty text passes and gives no
    // bytes.
    return high < 0;
}

// Returns false in each case, so a caller can report and give up in one statement.
bool Fail(const std::string& message) {
    std::fprintf(stderr, "stepwise-disasm: %s\n", message.c_str());
    return false;
}

// Takes i by reference and leaves it on the value, so the caller's loop steps past both arguments.
// If the number is bad, i already points at it for the message.
bool TakeNumber(int argc, char** argv, int& i, uint32_t& value) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return Fail(name + " needs a value");
    if (!ParseNumber(argv[++i], value)) return Fail("bad number for " + name + ": " + argv[i]);
    return true;
}

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        uint32_t value = 0;
        if (a == "--hex") {
            if (i + 1 >= argc) return Fail("--hex needs a value");
            o.hex = argv[++i];
            o.haveHex = true;
        } else if (a == "--offset") {
            if (!TakeNumber(argc, argv, i, o.offset)) return false;
        } else if (a == "--length") {
            if (!TakeNumber(argc, argv, i, o.length)) return false;
            o.haveLength = true;
        } else if (a == "--address") {
            if (!TakeNumber(argc, argv, i, o.address)) return false;
        } else if (a == "--bias") {
            if (!TakeNumber(argc, argv, i, o.bias)) return false;
        } else if (a == "--mode") {
            if (!TakeNumber(argc, argv, i, value)) return false;
            if (value > 0xFF) return Fail("bad mode: " + std::string(argv[i]));
            o.mode = static_cast<int>(value);
        } else if (a == "--one") {
            o.one = true;
        } else if (a == "--json") {
            // A lone dash is too short for this test and so becomes the file name.
            o.json = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Fail("unknown option: " + a);
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return Fail("more than one file: " + a);
        }
    }
    // The two sides are equal when both sources are given and when neither is, so this one test
    // refuses both cases.
    if (o.haveHex == !o.file.empty()) return Fail("give either --hex or a file");
    if (o.haveHex && (o.offset != 0 || o.haveLength))
        return Fail("--offset and --length apply to a file only");
    return true;
}

// Reads the whole file and then cuts out the part, so that offset and length can be checked
// against the real size.
bool ReadFilePart(const Options& o, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(o.file.c_str(), "rb");
    if (f == nullptr) return Fail("cannot open " + o.file);
    std::vector<uint8_t> all;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.insert(all.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error; the stream has to be asked which it was
    // before it is closed.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return Fail("cannot read " + o.file);
    // Must come before the subtraction, which would wrap round to a huge length. An offset equal
    // to the size is allowed and leaves an empty part.
    if (o.offset > all.size()) return Fail("offset beyond the end of " + o.file);
    size_t length = all.size() - o.offset;
    if (o.haveLength) {
        // In a file of 100 bytes, offset 60 (hexadecimal, so 96) leaves four bytes, and a length
        // of 5 is refused.
        if (o.length > length) return Fail("length beyond the end of " + o.file);
        length = o.length;
    }
    bytes.assign(all.begin() + o.offset, all.begin() + o.offset + length);
    return true;
}

bool LoadInput(const Options& o, std::vector<uint8_t>& bytes) {
    if (!o.haveHex) return ReadFilePart(o, bytes);
    if (!ParseHexBytes(o.hex, bytes)) return Fail("bad hex bytes: " + o.hex);
    return true;
}

void PrintListingLine(uint32_t address, const DisasmResult& r) {
    // Pads the dump to 24 characters, and the format adds a blank on either side of the padding. A
    // longer dump gets no padding but keeps those two blanks. The lower limit of 0 matters because
    // printf takes a negative width as left-justified padding.
    const int blanks = 24 - static_cast<int>(std::strlen(r.hexDump));
    std::printf("%08X    %s %*s %s", address, r.hexDump, blanks > 0 ? blanks : 0, "", r.text);
    if (r.remark[0] != 0) std::printf("  ; %s", r.remark);
    std::printf("\n");
}

void PrintJsonString(const char* name, const char* text) {
    // The leading comma means that a member must already have been printed, which is why
    // PrintJsonLine starts with the numbers.
    std::printf(",\"%s\":\"", name);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') std::printf("\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7F) std::printf("\\u%04x", *p);
        else std::putchar(*p);
    }
    std::printf("\"");
}

// Here offset counts from the start of the input bytes, while the address comes from the result.
void PrintJsonLine(uint32_t offset, uint32_t length, const DisasmResult& r) {
    std::printf("{\"offset\":%u,\"length\":%u,\"address\":%u", offset, length, r.address);
    PrintJsonString("hexDump", r.hexDump);
    PrintJsonString("text", r.text);
    PrintJsonString("remark", r.remark);
    std::printf(",\"commandKind\":%u,\"memoryKind\":%u,\"prefixCount\":%u,\"indexScale\":%u",
                r.commandKind, r.memoryKind, r.prefixCount, r.indexScale);
    std::printf(",\"jumpTarget\":%u,\"switchTable\":%u,\"addressConstant\":%u", r.jumpTarget,
                r.switchTable, r.addressConstant);
    std::printf(",\"immediateConstant\":%u,\"zeroConstant\":%u,\"relocOffset\":%u,\"relocSize\":%u",
                r.immediateConstant, r.zeroConstant, r.relocOffset, r.relocSize);
    std::printf(",\"errorCode\":%d,\"warningBits\":%u}\n", r.errorCode, r.warningBits);
}

// Decodes command after command; a command of length 0 (an empty block) ends the sweep.
void Sweep(const Options& o, const std::vector<uint8_t>& bytes) {
    static DisasmResult result;
    uint32_t offset = 0;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    do {
        // The static result is used again for each command; clearing it keeps fields of the
        // previous one from showing up in the next line.
        std::memset(&result, 0, sizeof result);
        // 32-bit arithmetic, so the address after FFFFFFFF is 0.
        const uint32_t address = o.address + offset;
        // Gets just the bytes that remain, so a command cut off by the end of the input is decoded
        // from what is there.
        const uint32_t length = stepwise::disasm::Disassemble(
            bytes.data() + offset, size - offset, address, &result, o.mode, o.bias);
        if (o.json) PrintJsonLine(offset, length, result);
        else PrintListingLine(address, result);
        // A length of 0 would leave offset unchanged, and the loop would print the same place
        // without end.
        if (length == 0) break;
        // With 55 8B EC the offset goes from 0 to 1 to 3, which equals the size and ends the
        // sweep. As the condition comes last, empty input still prints one line.
        offset += length;
    } while (offset < size && !o.one);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    // LoadInput has already printed the reason. Exit code 1 stands for input that can't be used
    // and 2 for wrong arguments; what the disassembler finds in the bytes doesn't affect the code.
    if (!LoadInput(options, bytes)) return 1;
    Sweep(options, bytes);
    return 0;
}
