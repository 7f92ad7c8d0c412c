/*
 * A function-local thread_local gives each calling thread its own state, without locking.
 */
#include "ThreadState.h"

namespace orvolyt::detail {

ThreadState& CurrentThreadState()
{
    thread_local ThreadState state;
    return state;
}

} // namespace orvolyt::detail
