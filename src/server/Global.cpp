/*
 * Keeps the host context in a function-local static, created at first use.
 */
#include "server/Global.h"

namespace korvane {

THostContext& HostContext() {
    static THostContext context;
    return context;
}

}  // namespace korvane
