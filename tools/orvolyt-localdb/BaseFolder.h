#pragma once

// The host's base folder as the tool uses it: given with --base-folder, or the
// host's default for this user.

#include <QString>

#include <optional>

namespace orvolyt::tool {

// The base folder in effect, and how it came to be.
struct BaseFolder
{
    QString path;
    bool given = false;
    // Set when the default applies to root under sudo: whose folder it is
    // and what to pass instead.
    QString sudoNote;

    QString describe() const;
};

// The base folder `given` with --base-folder, set for the service, or the
// host's default. The service asks for its base folder once, on first use,
// so this comes before any call to it.
BaseFolder ResolveBaseFolder(const std::optional<QString>& given);

} // namespace orvolyt::tool
