#pragma once

// Every command of the tool, in the order its help lists them. The front
// door parses a command line by its command's entry; help, usage errors,
// --json, --list-commands (and so the bash completion) and the man page
// follow from the entries.

#include "Command.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orvolyt::tool {

const std::vector<Command>& Commands();

// The command named `name`; null when there is none.
const Command* FindCommand(const QString& name);

QStringList CommandNames();

// The first argument of a command as its usage names it (PROJECT, COMMAND,
// DIR, ...), optional or not; empty for a command without arguments.
QString FirstArgument(const Command& command);
// The commands whose first argument is `argument`, in the help's order: the
// bash completion offers what that argument names.
QStringList CommandsTaking(const QString& argument);
// Each first argument some command takes, once, in the help's order.
QStringList FirstArguments();

} // namespace orvolyt::tool
