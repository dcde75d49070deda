#include "breakpoints/breakpoints.h"

namespace stepwise {

bool IsPageGuarded(const Session& session, uint32_t page) {
    for (const GuardedPage& guarded : session.guardedPageList) {
        if (guarded.page == page) return true;
    }
    return false;
}

}  // namespace stepwise
