#include "commands/words.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "expressions/expressions.h"

namespace stepwise {

namespace {

int HexDigitValue(char c) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= '0' && c <= '9') return c - '0';
    return -1;
}

}  // namespace

// Digits are taken from the last to the first; digits left of the eighth add nothing because
// the weight wraps to 0 in 32-bit arithmetic.
uint32_t ParseHex(CommandState& session, std::string_view text, bool report) {
    uint32_t sum = 0;
    uint32_t weight = 1;
    for (std::size_t i = text.size(); i-- > 0;) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) {
            if (report) session.Print("Invoid hex value!\r\n");
            return 0;
        }
        sum += static_cast<uint32_t>(digit) * weight;
        weight <<= 4;
    }
    return sum;
}

namespace {

// The words of a line as the command reader splits it: runs of characters up to a blank, a CR
// or the end.
struct LineWord {
    std::size_t start;
    std::size_t end;
};

bool FindLineWord(std::string_view line, int k, LineWord& found) {
    const std::size_t cr = line.find('\r');
    if (cr != std::string_view::npos) line = line.substr(0, cr);
    std::size_t at = 0;
    for (int index = 0;; ++index) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) return false;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (index == k) {
            found = {at, end};
            return true;
        }
        at = end;
    }
}

// The line being executed is the record's when its first word begins with the record's command
// word.
bool LineIsRecords(std::string_view line, const CommandRecord& record) {
    LineWord first{};
    if (!FindLineWord(line, 0, first)) return false;
    const std::string_view word = line.substr(first.start, first.end - first.start);
    const std::string_view slot = SlotText(record.slot[0]);
    return !slot.empty() && word.substr(0, slot.size()) == slot;
}

}  // namespace

std::string_view ParameterWord(const CommandState& session, const CommandRecord& record, int k) {
    const std::string_view slot = SlotText(record.slot[k]);
    if (slot.size() < CommandSlotSize || !LineIsRecords(session.commandLine, record)) return slot;
    LineWord found{};
    if (!FindLineWord(session.commandLine, k, found)) return slot;
    const std::string_view word =
        std::string_view(session.commandLine).substr(found.start, found.end - found.start);
    return word.substr(0, slot.size()) == slot ? word : slot;
}

std::string LineFromWord(const CommandState& session, const CommandRecord& record, int k) {
    return LineFromWord(session.commandLine, record, k);
}

std::string LineFromWord(std::string_view line, const CommandRecord& record, int k) {
    std::string text;
    LineWord found{};
    const bool known = LineIsRecords(line, record);
    if (known && FindLineWord(line, k, found)) {
        line = line.substr(0, line.find('\r'));
        text = line.substr(found.start);
    } else if (!known) {
        for (int slot = k; slot < CommandSlotCount; ++slot) {
            const std::string_view word = SlotText(record.slot[slot]);
            if (word.empty()) break;
            if (!text.empty()) text += ' ';
            text += word;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool WordIs(std::string_view word, std::string_view expected) {
    return word.size() == expected.size() &&
           strncasecmp(word.data(), expected.data(), word.size()) == 0;
}

void ReportNoValue(CommandState& session, const char* kind, std::string_view word,
                   const std::string& why) {
    session.Print("Invalid %s %s (%s)!\r\n", kind, QuotedWord(word).c_str(), why.c_str());
}

bool RefuseWordsFrom(CommandState& session, const CommandRecord& record, std::string_view line,
                     int k) {
    const std::string rest = LineFromWord(line, record, k);
    if (rest.empty()) return false;
    ReportUnexpectedWord(session, record, std::string_view(rest).substr(0, rest.find(' ')));
    return true;
}

void ReportUnexpectedWord(CommandState& session, const CommandRecord& record,
                          std::string_view word) {
    const CommandEntry* row = FindCommandRow(SlotText(record.slot[0]));
    session.Print("Unexpected word %s (usage: %s)!\r\n", QuotedWord(word).c_str(),
                  row != nullptr ? row->usage : "");
}

bool ParseAddress(CommandState& session, std::string_view word, uint32_t& address) {
    address = 0;
    if (word.empty() || IsPlainNumber(word)) {
        address = ParseHex(session, word, true);
        return address != 0;
    }
    std::string error;
    if (EvaluateExpression(session, word, address, error)) return true;
    ParseHex(session, word, true);
    address = 0;
    return false;
}

bool ReadCount(CommandState& session, std::string_view word, uint32_t& value, const char* message) {
    value = IsPlainNumber(word) ? ParseHex(session, word, false) : 0;
    if (value == 0) session.Print("%s", message);
    return value != 0;
}

bool ReadAddress(CommandState& session, std::string_view word, uint32_t& value) {
    if (word.empty()) {
        session.Print("Need valid parameter!\r\n");
        return false;
    }
    std::string error;
    if (EvaluateExpression(session, word, value, error)) return true;
    ReportNoValue(session, "address", word, error);
    return false;
}

bool ReadAddressAndLength(CommandState& session, const CommandRecord& record, uint32_t& address,
                          uint32_t& length) {
    return ReadAddress(session, ParameterWord(session, record, 1), address) &&
           ReadCount(session, SlotText(record.slot[2]), length, "Need valid length!\r\n");
}

uint32_t RequiredNumber(CommandState& session, const char (&slot)[CommandSlotSize],
                        const char* missingMessage) {
    const uint32_t value = ParseHex(session, SlotText(slot), true);
    if (value == 0) session.Print("%s", missingMessage);
    return value;
}

bool RequiredAddress(CommandState& session, const CommandRecord& record, int k,
                     const char* missingMessage, uint32_t& address) {
    const bool given = ParseAddress(session, ParameterWord(session, record, k), address);
    if (!given) session.Print("%s", missingMessage);
    return given;
}

// One or two hexadecimal digits.
bool ParseByte(std::string_view word, uint8_t& value) {
    if (word.empty() || word.size() > 2) return false;
    int sum = 0;
    for (const char c : word) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return false;
        sum = sum * 16 + digit;
    }
    value = static_cast<uint8_t>(sum);
    return true;
}

bool ParseBytePattern(std::string_view text, bool wildcards, BytePattern& pattern,
                      std::string& error) {
    pattern = {};
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const bool wide = (text[at] == 'u' || text[at] == 'U') && at + 1 < text.size() &&
                          text[at + 1] == '"';
        if (text[at] == '"' || wide) {
            const std::size_t open = at + (wide ? 1 : 0);
            const std::size_t close = text.find('"', open + 1);
            if (close == std::string_view::npos) {
                error = "missing closing quote";
                return false;
            }
            for (std::size_t i = open + 1; i < close; ++i) {
                pattern.bytes.push_back(static_cast<uint8_t>(text[i]));
                pattern.mask.push_back(0xFF);
                if (wide) {
                    pattern.bytes.push_back(0);
                    pattern.mask.push_back(0xFF);
                }
            }
            at = close + 1;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        uint8_t value = 0;
        if (wildcards && word == "??") {
            pattern.bytes.push_back(0);
            pattern.mask.push_back(0);
        } else if (ParseByte(word, value)) {
            pattern.bytes.push_back(value);
            pattern.mask.push_back(0xFF);
        } else {
            error = "not a byte: ";
            error += word;
            return false;
        }
        at = end;
    }
    if (pattern.bytes.empty()) {
        error = "no bytes";
        return false;
    }
    return true;
}

}  // namespace stepwise
