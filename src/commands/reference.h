// The English reference that H prints beside the commands' own (the rows of the command table):
// the topics that are no command; not part of the subsystem's interface.
#pragma once

namespace stepwise {

struct CommandHelp {
    const char* word;
    const char* usage;
    const char* text;  // lines of the description, each ending in "\r\n"
};

// The topics in the order H ALL prints them, after the commands.
extern const CommandHelp ReferenceTopics[];
extern const int ReferenceTopicCount;

}  // namespace stepwise
