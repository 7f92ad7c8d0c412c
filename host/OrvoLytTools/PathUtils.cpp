#include <OrvoLytTools/PathUtils.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QStandardPaths>
#include <QString>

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

std::wstring standin::DefaultAppFolderPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (base + QStringLiteral("/OrvoLyt")).toStdWString();
}

} // namespace orvolyt
