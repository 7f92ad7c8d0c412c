#pragma once

// Control surface of the stand-in OrvoLytTools, for tests and tools that run
// outside the host. The service itself never includes this header.

#include <OrvoLytTools/OrvoLytToolsExport.h>

#include <functional>
#include <string>

namespace orvolyt::standin {

using AppFolderFunction = std::function<std::wstring()>;

// Replaces what PathUtils::GetAppDataLocalAppFolderPath returns; an empty
// function restores the default. Whatever the function throws reaches the caller.
ORVOLYTTOOLS_EXPORT void SetAppFolderFunction(AppFolderFunction function);

// The platform's per-user local application-data folder followed by OrvoLyt:
// on Linux $XDG_DATA_HOME/OrvoLyt, by default ~/.local/share/OrvoLyt; on
// Windows %LOCALAPPDATA%\OrvoLyt, with backslashes as a Windows host answers.
// The environment variable steers it on each platform (Qt alone would ignore
// LOCALAPPDATA), so a test can point a child process elsewhere.
ORVOLYTTOOLS_EXPORT std::wstring DefaultAppFolderPath();

} // namespace orvolyt::standin
