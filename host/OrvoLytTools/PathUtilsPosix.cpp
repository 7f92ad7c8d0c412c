/*
 * Builds the default application folder by appending /OrvoLyt to Qt's generic data location,
 * without creating it.
 */
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QStandardPaths>
#include <QString>

namespace orvolyt {

// Qt follows $XDG_DATA_HOME here.
std::wstring standin::DefaultAppFolderPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (base + QStringLiteral("/OrvoLyt")).toStdWString();
}

} // namespace orvolyt
