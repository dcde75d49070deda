// The pieces shared by the walks from a call or jump to what it reaches: the operand followed,
// the test for a call or jump, and the bound on the chain.
#include <algorithm>
#include <strings.h>

#include "naming/naming.h"

namespace stepwise {

bool TargetWalk::Visit(uint32_t target) {
    uint32_t* const end = visited_ + count_;
    if (count_ == MaxFollowedInstructions || std::find(visited_, end, target) != end) return false;
    visited_[count_++] = target;
    return true;
}

std::string_view LastOperand(std::string_view text) {
    const std::size_t separator = text.find_last_of(" ,");
    return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

bool IsCallOrJump(std::string_view text) {
    if (text.size() >= 4 && strncasecmp(text.data(), "CALL", 4) == 0) return true;
    return !text.empty() && (text[0] == 'J' || text[0] == 'j');
}

}  // namespace stepwise
