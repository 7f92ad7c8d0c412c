#pragma once

// The Windows API as every Windows file of this project takes it: the
// library's, the tests' and the tool's. Without the rarely used parts, and
// without the min and max macros that break std::min and std::max. Never
// installed: no public header includes it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
