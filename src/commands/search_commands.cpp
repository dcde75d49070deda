// S address length pattern: the pattern is bytes, text, or an instruction in brackets.
#include <string>
#include <vector>

#include "commands/handlers.h"
#include "commands/words.h"
#include "search/search.h"

namespace stepwise {

ResumeRequest SearchMemory(CommandState& session, CommandRecord* record) {
    uint32_t start = 0;
    uint32_t length = 0;
    if (!ReadAddressAndLength(session, *record, start, length)) return Stay;
    const std::string text = LineFromWord(session, *record, 3);
    std::vector<BytePattern> patterns;
    std::string error;
    const bool code = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    if (code) {
        if (!InstructionPatterns(std::string_view(text).substr(1, text.size() - 2), start,
                                 patterns, error)) {
            session.Print("Invalid instruction (%s)!\r\n", error.c_str());
            return Stay;
        }
    } else {
        BytePattern pattern;
        if (!ParseBytePattern(text, true, pattern, error)) {
            session.Print("Invalid pattern (%s)!\r\n", error.c_str());
            return Stay;
        }
        patterns.push_back(std::move(pattern));
    }
    SearchPatterns(session, start, length, patterns, code);
    return Stay;
}

}  // namespace stepwise
