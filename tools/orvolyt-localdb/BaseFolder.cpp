#include "BaseFolder.h"

#include "Quoted.h"

#include <OrvoLytTools/PathUtils.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace orvolyt::tool {

QString BaseFolder::describe() const
{
    return Quoted(path) + (given ? QStringLiteral(" (given with --base-folder)")
                                 : QStringLiteral(" (the host's default for this user)"));
}

BaseFolder ResolveBaseFolder(const std::optional<QString>& given)
{
    BaseFolder base;
    if (given) {
        base.path = *given;
        base.given = true;
        const std::wstring folder = given->toStdWString();
        orvolyt::standin::SetAppFolderFunction([folder] { return folder; });
        return base;
    }
    base.path = QString::fromStdWString(orvolyt::PathUtils::GetAppDataLocalAppFolderPath());
    // Under sudo the default is root's folder, which is rarely the one meant.
    const char* sudoUser = std::getenv("SUDO_USER");
    if (::geteuid() == 0 && sudoUser && *sudoUser && QLatin1String(sudoUser) != QLatin1String("root")) {
        const passwd* user = ::getpwnam(sudoUser);
        const QString home = user && user->pw_dir ? QString::fromLocal8Bit(user->pw_dir)
                                                  : QStringLiteral("/home/%1").arg(QString::fromLocal8Bit(sudoUser));
        base.sudoNote = QStringLiteral("running as root under sudo, so the default base folder is root's, not %1's; "
                                       "for %1's projects pass --base-folder %2/.local/share/OrvoLyt")
                            .arg(QString::fromLocal8Bit(sudoUser), home);
    }
    return base;
}

} // namespace orvolyt::tool
