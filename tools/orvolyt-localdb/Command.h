#pragma once

// One command of the tool as its table holds it, and one command line as its
// handler receives it. Each handler's file declares its command's entry, help
// texts included, beside the handler; CommandTable.cpp lists the entries.

#include "BaseFolder.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvolyt::tool {

// One command line, parsed.
struct Invocation
{
    QStringList arguments;
    bool json = false;
    // The argument the command's entry marks as VERSION, parsed.
    std::optional<int> version;
    // The command's own options that were given, by name.
    QStringList flags;
    // Resolved only for a command that uses the base folder.
    BaseFolder base;
    // This program, for commands that run it again.
    QString program;

    bool flag(const char* name) const { return flags.contains(QLatin1String(name)); }
};

// An option of one command only, given as --NAME.
struct CommandOption
{
    QString name;
    QString description;
};

// What a command prints.
enum class Output {
    TextOrJson, // text, or with --json one JSON document instead
    TextOnly,   // text; --json is a usage error
};

// What a command does with --base-folder.
enum class BaseFolderUse {
    Used,    // it works in the base folder in effect, and its usage names --base-folder
    Ignored, // it has no use for one, but one typed out of habit does no harm
    Refused, // a usage error, saying `baseFolderRefusal` when that is set
};

inline constexpr int kNoVersionArgument = -1;

struct Command
{
    QString name;
    int (*handler)(const Invocation&) = nullptr;

    // Its help. Argument names as the usage line shows them, optional ones
    // in []; a summary for the list of commands; more lines for its own help,
    // each ending in a line end; and its exit statuses but the usage error.
    QString arguments;
    QString summary;
    QString details;
    QString exitStatus;
    std::vector<CommandOption> options;

    // How many arguments it takes, and which of them is a VERSION that the
    // front door parses (a usage error when it is no signed 32-bit integer).
    std::vector<int> argumentCounts;
    int versionArgument = kNoVersionArgument;

    Output output = Output::TextOrJson;
    // Whether its text, which may run long, goes through a pager on a terminal.
    bool pages = false;
    BaseFolderUse baseFolder = BaseFolderUse::Used;
    QString baseFolderRefusal;
};

} // namespace orvolyt::tool
