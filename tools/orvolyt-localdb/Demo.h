#pragma once

#include <QString>

#include <optional>

namespace orvolyt::tool {

// Writes a sample base folder into `folder` (a fresh temporary folder when
// empty), then runs `program` (this tool) on it once per command, printing
// each command line before its output. Refuses a folder that exists and is
// not empty. Returns the tool's exit status.
int Demo(const QString& program, const std::optional<QString>& folder);

} // namespace orvolyt::tool
