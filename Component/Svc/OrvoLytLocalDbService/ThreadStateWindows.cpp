#include "ThreadState.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace orvolyt::detail {
namespace {

// Called by Windows as the thread ends (also for a fiber's end, which a
// thread of the host's that runs no fibers never has).
void WINAPI endThread(void* state)
{
    delete static_cast<ThreadState*>(state);
}

} // namespace

// Not thread_local: in a MinGW DLL the destructor of a thread_local object
// can run after the thread's emulated storage is freed. A fiber-local slot
// with a callback is Windows' own end-of-thread hook.
ThreadState& CurrentThreadState()
{
    static const DWORD slot = ::FlsAlloc(endThread);
    auto* state = static_cast<ThreadState*>(::FlsGetValue(slot));
    if (!state) {
        state = new ThreadState;
        ::FlsSetValue(slot, state);
    }
    return *state;
}

} // namespace orvolyt::detail
