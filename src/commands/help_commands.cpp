// H: the help screen; H with a word, the reference of that command (a row of the command table)
// or topic; H ALL, the whole reference in the order of the table.
#include "commands/handlers.h"
#include "commands/commands.h"
#include "commands/help_screen.h"
#include "commands/reference.h"
#include "commands/words.h"

namespace stepwise {

namespace {

// The reference of one word: true when it was printed (every one with all).
bool PrintReference(CommandState& session, std::string_view word, bool all, std::string_view helpWord,
                    const char* usage, const char* text) {
    if (!all && !WordIs(helpWord, word)) return false;
    session.Print("%s\r\n%s", usage, text);
    return true;
}

// H with a parameter: the reference of one command word, or of every command with ALL.
ResumeRequest ShowReference(CommandState& session, std::string_view word) {
    const bool all = WordIs(word, "ALL");
    bool found = false;
    for (int i = 0; i < CommandCount; ++i) {
        const CommandEntry& row = CommandTable[i];
        found |= PrintReference(session, word, all, SlotText(row.word), row.usage, row.text);
    }
    for (int i = 0; i < ReferenceTopicCount; ++i) {
        const CommandHelp& topic = ReferenceTopics[i];
        found |= PrintReference(session, word, all, topic.word, topic.usage, topic.text);
    }
    if (!found) {
        session.Print("No help for %.*s!\r\n", static_cast<int>(word.size()), word.data());
    }
    return Stay;
}

}  // namespace

ResumeRequest ShowHelp(CommandState& session, CommandRecord* record) {
    if (record != nullptr && record->slot[1][0] != '\0') {
        return ShowReference(session, ParameterWord(session, *record, 1));
    }
    session.Print("%s\r\n%s\r\n", HelpTitleLine, HelpStarLine);
    for (const char* line : HelpTableLines) session.Print("%s\r\n", line);
    session.Print("%s\r\n", HelpStarLine);
    return Stay;
}

}  // namespace stepwise
