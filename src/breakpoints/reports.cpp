// The framed reports printed when the debuggee stops at a breakpoint, and what a hit with a
// condition or a log text does.
#include <algorithm>
#include <cstdio>

#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"

namespace stepwise {

namespace {

// Opens and closes each framed report.
constexpr const char* StarLine = "***********************************************************\r\n";

// A string of a log is read up to its zero or this many characters.
constexpr uint32_t MaxLogString = 256;

// The characters of the ASCII or UTF-16 string at the address, each read page by page; one
// outside printable ASCII shows as '.', a string cut at its limit ends in "...".
std::string LogString(BreakpointState& session, uint32_t address, bool wide) {
    const uint32_t unit = wide ? 2 : 1;
    std::string text;
    // Large enough for the wide case: 256 characters of 2 bytes, 512 bytes.
    uint8_t bytes[MaxLogString * 2];
    const uint32_t wanted = MaxLogString * unit;
    uint32_t have = 0;
    while (have < wanted) {
        const uint32_t at = address + have;
        // No read crosses a page boundary, so an unreadable page does not spoil the bytes before
        // it. With 4096-byte pages, a string at 0x00401FF0 is read as 16 bytes first, then from
        // 0x00402000 on.
        const uint32_t chunk = std::min(wanted - have, PageSize - at % PageSize);
        // A failed read is not yet an error: the string may end within the bytes already held.
        if (!ReadMemory(session, at, bytes + have, chunk)) break;
        have += chunk;
    }
    char where[16];
    // The first address that could not be read, for the message below.
    std::snprintf(where, sizeof where, "%08X", address + have);
    // The bound leaves out half a UTF-16 character at the end of the readable bytes.
    for (uint32_t i = 0; i + unit <= have; i += unit) {
        const uint32_t c = wide ? bytes[i] | (uint32_t{bytes[i + 1]} << 8) : bytes[i];
        if (c == 0) return text;
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    // Reached only when no zero was found: either memory ended early or the limit was met.
    if (have < wanted) return text + "<unreadable memory at " + where + ">";
    return text + "...";
}

// Builds the whole line before printing it. An expression that fails puts its error in angle
// brackets at its place, and the pieces after it are still evaluated.
void PrintLog(BreakpointState& session, const std::vector<LogPiece>& pieces) {
    std::string line;
    for (const LogPiece& piece : pieces) {
        line += piece.text;
        if (piece.expression.empty()) continue;
        uint32_t value = 0;
        std::string error;
        if (!session.EvaluateCondition(piece.expression, value, error)) {
            line += "<" + error + ">";
        } else if (piece.format == 'x') {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", value);
            line += hex;
        } else {
            // Here the value is the address of the string, not the thing shown.
            line += LogString(session, value, piece.format == 'u');
        }
    }
    // The line goes through %s, so a percent sign in the log text or in debuggee memory is not
    // read as a format.
    session.Print("%s\r\n", line.c_str());
}

}  // namespace

// Cuts a log text into pieces, each a literal text followed by an optional expression. "a={eax}
// {{b}}" gives the text "a=" with the expression "eax" in format 'x', then the text " {b}" without
// one. On failure, pieces holds what was split so far and must not be used.
bool SplitLogText(std::string_view text, std::vector<LogPiece>& pieces, std::string& error) {
    // One empty piece from the start keeps pieces.back() valid throughout the loop.
    pieces.assign(1, LogPiece{});
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Tested before a single brace is considered, so "{{" does not open an expression.
        const bool doubled = at + 1 < text.size() && text[at + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            pieces.back().text += c;
            ++at;
            continue;
        }
        if (c == '}') {
            error = "a } without its {";
            return false;
        }
        if (c != '{') {
            pieces.back().text += c;
            continue;
        }
        // The first } closes the expression, which therefore cannot contain one.
        const std::size_t end = text.find('}', at);
        if (end == std::string_view::npos) {
            error = "a { without its }";
            return false;
        }
        std::string_view expression = text.substr(at + 1, end - at - 1);
        char format = 'x';
        // "{esi:U}" becomes the expression "esi" with format 'u'. The size test keeps the index in
        // range, and "{:s}" is left empty here and refused below.
        if (expression.size() >= 2 && expression[expression.size() - 2] == ':' &&
            (expression.back() == 's' || expression.back() == 'S' || expression.back() == 'u' ||
             expression.back() == 'U')) {
            // Setting bit 0x20 turns an ASCII capital into its small letter: 'S' (0x53) becomes
            // 's' (0x73).
            format = static_cast<char>(expression.back() | 0x20);
            expression.remove_suffix(2);
        }
        if (expression.find_first_not_of(" \t") == std::string_view::npos) {
            error = "an empty {}";
            return false;
        }
        pieces.back().expression = expression;
        pieces.back().format = format;
        // The next piece collects the text after the brace; it stays empty when the log ends
        // there.
        pieces.emplace_back();
        at = end;
    }
    return true;
}

// Decides whether a hit stops the debuggee. A condition of 0 neither stops nor logs; one that
// cannot be evaluated stops without logging. Otherwise a breakpoint with a log prints it and runs
// on, and one without a log stops.
bool HitStops(BreakpointState& session, int32_t id, const HitClauses& clauses) {
    if (!clauses.condition.empty()) {
        uint32_t value = 0;
        std::string error;
        if (!session.EvaluateCondition(clauses.condition, value, error)) {
            session.Print("The condition of breakpoint %d has no value here (%s): it stops.\r\n",
                          id, error.c_str());
            return true;
        }
        if (value == 0) return false;
    }
    if (clauses.log.empty()) return true;
    PrintLog(session, clauses.logPieces);
    return false;
}

// Only a once of exactly 1 silences an INT3 report; the test does not apply to memory breakpoints.
void ReportBreakpointHit(BreakpointState& session, const BreakpointRecord& record) {
    // One-shot breakpoints (the entry point, the targets of G and P) stop silently.
    if (record.kind == Int3Breakpoint && record.once == 1) return;
    session.Print("%s", StarLine);
    session.Print("Hit the breakpoint: \r\n");
    session.Print("breakpoint's ID: %d. ", record.id);
    const std::string name = NameMark(session, record.address);
    if (record.kind == Int3Breakpoint) {
        session.Print("Ordinary breakpoint(INT3) at 0x%08X%s.\r\n", record.address, name.c_str());
    } else {
        session.Print("       Memory breakpoint at 0x%08X%s.\r\n", record.address, name.c_str());
        if (record.access == 1) {
            session.Print("Breakpoint type is ACCESS. ");
        } else if (record.access == 2) {
            session.Print("Breakpoint type is WRITE. ");
        } else {
            session.Print("error!");
        }
        session.Print("Breakpoint length is %u.\r\n", record.length);
    }
    PrintStopThread(session);
    session.Print("%s", StarLine);
}

// Address, type and length come from the session's debug registers, not from a thread's context.
// The printed Dr number counts from 0, while SwitchHardwareSlot takes IDs from 1: Dr0 is switched
// as ID 1.
void ReportHardwareHit(BreakpointState& session, uint32_t bits) {
    // Several slots may fire on one instruction: the lowest one is named.
    const int slot = LowestHardwareSlot(bits);
    const DebugRegisters& context = session.hardware;
    session.Print("%s", StarLine);
    session.Print("Hit the breakpoint: \r\n");
    session.Print("Breakpoint address: %08X%s", HardwareSlotAddress(context, slot),
                  NameMark(session, HardwareSlotAddress(context, slot)).c_str());
    session.Print(".   Hardware breakpoint at Dr%d.\r\n", slot);
    session.Print("Breakpoint type is%s", HardwareAccessText(context.Dr7, slot, " EXECUTE.",
                                                              " WRITE.  ", " ACCESS. "));
    session.Print("     Breakpoint length is %s.\r\n", HardwareLengthText(context.Dr7, slot));
    PrintStopThread(session);
    session.Print("%s", StarLine);
}

}  // namespace stepwise
