// The search: the committed memory of the range is read page by page (what the
// memory map shows free or reserved is passed over unread, and so are pages that cannot be
// read), with the bytes under the debugger's own INT3 breakpoints as they were, and each place
// where one of the patterns matches under its mask is a hit, printed as it is found. Ctrl+C
// ends the search with the hits found so far.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "breakpoints/breakpoints.h"
#include "search/search.h"
#include "target/target.h"
#include "views/views.h"

namespace stepwise {

namespace {

// Every form the assembler has for the instruction, with and without its short forms; the
// code bytes as masked.
constexpr int MaxAttempts = 16;
constexpr int ShortFormChoices[] = {assembler::ShortDisplacements | assembler::ShortImmediates, 0};

bool AddUnique(std::vector<BytePattern>& patterns, BytePattern pattern) {
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i) pattern.bytes[i] &= pattern.mask[i];
    for (const BytePattern& known : patterns) {
        if (known.bytes == pattern.bytes && known.mask == pattern.mask) return false;
    }
    patterns.push_back(std::move(pattern));
    return true;
}

bool Matches(const BytePattern& pattern, const uint8_t* bytes) {
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i) {
        if ((bytes[i] & pattern.mask[i]) != pattern.bytes[i]) return false;
    }
    return true;
}

// The range, read a page at a time into a window that keeps the last bytes of the page before,
// so that a pattern across two pages is found. Only committed memory is read: a region that the
// memory map shows free or reserved is passed over whole, and where the map can no longer be
// queried (past the address space the system gives the program) the range ends, as MM's list
// does. A page that cannot be read, or memory passed over, ends the window.
class RangeReader {
public:
    RangeReader(ExecutionState& session, uint32_t start, uint32_t length)
        : session_(session), next_(start), end_(uint64_t{start} + length) {}

    // The next piece of readable bytes and the address of its first byte; false at the end.
    bool Next(std::vector<uint8_t>& window, uint32_t& windowStart, std::size_t keep) {
        while (next_ < end_) {
            const auto at = static_cast<uint32_t>(next_);
            if (!Committed(at)) {
                window.clear();
                continue;
            }
            const uint32_t size = static_cast<uint32_t>(
                std::min<uint64_t>(end_ - next_, PageSize - (at & (PageSize - 1))));
            std::vector<uint8_t> page(size);
            next_ += size;
            if (!GuardedRead(session_, at, page.data(), size)) {
                window.clear();
                continue;
            }
            for (uint32_t i = 0; i < size; ++i) page[i] = ShownCodeByte(session_, at + i, page[i]);
            if (window.empty()) {
                windowStart = at;
            } else if (window.size() > keep) {
                windowStart += static_cast<uint32_t>(window.size() - keep);
                window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(keep));
            }
            window.insert(window.end(), page.begin(), page.end());
            return true;
        }
        return false;
    }

private:
    // Whether the address lies in committed memory; if not, the reader moves past its region
    // (or to the end of the range when the map cannot say).
    bool Committed(uint32_t at) {
        if (at < regionStart_ || at >= regionEnd_) {
            MemoryRegion region{};
            if (session_.platform.VirtualQueryEx(session_.processHandle, at, region) !=
                    MemoryRegionSize ||
                region.RegionSize == 0 || region.BaseAddress > at) {
                next_ = end_;
                return false;
            }
            regionStart_ = region.BaseAddress;
            regionEnd_ = uint64_t{region.BaseAddress} + region.RegionSize;
            committed_ = region.State == MEM_COMMIT;
        }
        if (!committed_) next_ = std::min(regionEnd_, end_);
        return committed_;
    }

    ExecutionState& session_;
    uint64_t next_;
    uint64_t end_;
    uint64_t regionStart_ = 0;  // the region of the map the reader is in: [start, end)
    uint64_t regionEnd_ = 0;
    bool committed_ = false;
};

// Whether Ctrl+C (or Ctrl+Break) was pressed since the last look.
bool Interrupted(ExecutionState& session) {
    uint32_t breaksIn = 0;
    const uint32_t presses = session.platform.TakeInterrupts(breaksIn);
    session.breakInsOutstanding += breaksIn;
    return presses > 0;
}

// A hit is on the console as soon as it is found.
void ShowHit(ExecutionState& session, uint32_t address, bool code) {
    if (code) {
        const uint32_t listing = session.listingAddress;
        session.listingAddress = address;
        ListOneInstruction(session);
        session.listingAddress = listing;
    } else {
        session.Print("%08X\r\n", address);
    }
    session.platform.FlushConsole();
}

void PrintTally(ExecutionState& session, uint32_t hits) {
    if (hits > MaxShownHits) {
        session.Print("%u hits, the first %u shown.\r\n", hits, MaxShownHits);
    } else {
        session.Print("%u hits.\r\n", hits);
    }
}

}  // namespace

bool InstructionPatterns(std::string_view text, uint32_t address,
                         std::vector<BytePattern>& patterns, std::string& error) {
    const std::string line(text);
    for (const int shortForms : ShortFormChoices) {
        for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
            assembler::AsmResult result{};
            char message[256] = {};
            const int32_t status =
                assembler::Assemble(line.c_str(), address, &result, attempt, shortForms, message);
            if (status <= 0) {
                if (attempt == 0 && patterns.empty()) {
                    error = message[0] != '\0' ? message : "nothing to assemble";
                    if (status < 0) error += " (column " + std::to_string(1 - status) + ")";
                    return false;
                }
                break;
            }
            BytePattern pattern;
            pattern.bytes.assign(result.codeBytes, result.codeBytes + result.totalLength);
            pattern.mask.assign(result.maskBytes, result.maskBytes + result.totalLength);
            AddUnique(patterns, std::move(pattern));
        }
    }
    return true;
}

void SearchPatterns(ExecutionState& session, uint32_t start, uint32_t length,
                    const std::vector<BytePattern>& patterns, bool code) {
    std::size_t longest = 0;
    for (const BytePattern& pattern : patterns) longest = std::max(longest, pattern.bytes.size());

    RangeReader reader(session, start, length);
    std::vector<uint8_t> window;
    uint32_t windowStart = 0;
    uint32_t hits = 0;
    uint64_t searched = start;  // the first address not yet tried
    const uint64_t end = uint64_t{start} + length;
    bool interrupted = false;
    while (!interrupted && reader.Next(window, windowStart, longest - 1)) {
        for (std::size_t i = 0; i < window.size(); ++i) {
            const uint64_t address = uint64_t{windowStart} + i;
            if (address < searched) continue;
            bool complete = true;
            bool found = false;
            for (const BytePattern& pattern : patterns) {
                if (i + pattern.bytes.size() > window.size()) {
                    complete = complete && address + pattern.bytes.size() > end;
                    continue;
                }
                if (address + pattern.bytes.size() <= end && Matches(pattern, &window[i])) {
                    found = true;
                    break;
                }
            }
            if (!found && !complete) break;  // wait for the next page
            searched = address + 1;
            if (!found) continue;
            if (hits < MaxShownHits) ShowHit(session, static_cast<uint32_t>(address), code);
            ++hits;
        }
        interrupted = Interrupted(session);
    }
    if (interrupted) {
        // The first address not tried: the window's bytes that wait for the next page.
        const uint64_t resume = std::max<uint64_t>(searched, windowStart);
        session.Print("The search was interrupted by Ctrl+C at %08X.\r\n",
                      static_cast<uint32_t>(std::min(resume, end)));
    }
    PrintTally(session, hits);
}

}  // namespace stepwise
