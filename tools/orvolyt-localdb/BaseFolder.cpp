/*
 * Decides which base folder the tool works in and words that choice for messages. A folder given
 * on the command line is also handed to the service; otherwise the host's default is read, with a
 * note when sudo makes it root's.
 */
#include "BaseFolder.h"

#include "Console.h"
#include "Quoted.h"

#include <OrvoLytTools/PathUtils.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <string>

namespace orvolyt::tool {

QString BaseFolder::describe() const
{
    return Quoted(path) + (given ? QStringLiteral(" (given with --base-folder)")
                                 : QStringLiteral(" (the host's default for this user)"));
}

BaseFolder ResolveBaseFolder(const std::optional<QString>& given)
{
    BaseFolder base;
    // An empty string still counts as given; only an absent option selects the default.
    if (given) {
        base.path = *given;
        base.given = true;
        const std::wstring folder = given->toStdWString();
        // The lambda holds its own copy, since it is called after `given` may be gone.
        orvolyt::standin::SetAppFolderFunction([folder] { return folder; });
        return base;
    }
    base.path = QString::fromStdWString(orvolyt::PathUtils::GetAppDataLocalAppFolderPath());
    // Under sudo the default is root's folder, which is rarely the one meant.
    if (const std::optional<platform::OtherUser> user = platform::RunningForAnotherUser())
        base.sudoNote = QStringLiteral("running as root under sudo, so the default base folder is root's, not %1's; "
                                       "for %1's projects pass --base-folder %2")
                            .arg(user->name, user->baseFolder);
    return base;
}

} // namespace orvolyt::tool
