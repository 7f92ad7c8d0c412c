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

} // namespace orvolyt::tool
