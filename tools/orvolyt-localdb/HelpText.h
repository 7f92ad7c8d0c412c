#pragma once

// The tool's help and usage errors, made from command entries.

#include "Command.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvolyt::tool {

// "Usage: ..." with the command's arguments, and a line end.
QString UsageLine(const Command& command);

// The whole help: every command of `commands` in their order, the global
// options and the exit statuses.
QString GeneralHelp(const std::vector<Command>& commands);

// One command's help.
QString CommandHelpText(const Command& command);

// Writes `message` with the usage line of `command` (of the tool when null)
// and where to find more help to stderr; returns kUsageError.
int UsageError(const QString& message, const Command* command = nullptr);

} // namespace orvolyt::tool
