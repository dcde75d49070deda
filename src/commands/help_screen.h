// The bytes of the help screen.
#pragma once

namespace stepwise {

constexpr int HelpTableLineCount = 25;
constexpr int HelpTableLineBytes = 77;
extern const char HelpTitleLine[];
extern const char HelpStarLine[];
extern const char* const HelpTableLines[HelpTableLineCount];

}  // namespace stepwise
