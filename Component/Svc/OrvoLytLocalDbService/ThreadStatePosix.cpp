#include "ThreadState.h"

namespace orvolyt::detail {

ThreadState& CurrentThreadState()
{
    thread_local ThreadState state;
    return state;
}

// Nothing of Qt's that a thread keeps can harm it as it ends here.
void PrepareQtForThreads() {}

} // namespace orvolyt::detail
