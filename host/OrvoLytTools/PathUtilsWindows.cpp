#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace orvolyt {

// Qt asks Windows for the known folder and never reads the variable, which
// is what tests set for a child process; without it, Qt's answer serves.
std::wstring standin::DefaultAppFolderPath()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::toNativeSeparators(base + QStringLiteral("/OrvoLyt")).toStdWString();
}

} // namespace orvolyt
