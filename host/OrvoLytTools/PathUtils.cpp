/*
 * Answers the application folder from one replaceable function kept for the process: a set
 * function decides, and an empty one falls back to DefaultAppFolderPath on each call.
 */
#include <OrvoLytTools/PathUtils.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

namespace orvolyt {
namespace {

standin::AppFolderFunction& appFolderFunction()
{
    static standin::AppFolderFunction function;
    return function;
}

} // namespace

std::wstring PathUtils::GetAppDataLocalAppFolderPath()
{
    const standin::AppFolderFunction& function = appFolderFunction();
    return function ? function() : standin::DefaultAppFolderPath();
}

void standin::SetAppFolderFunction(AppFolderFunction function)
{
    appFolderFunction() = std::move(function);
}

} // namespace orvolyt
