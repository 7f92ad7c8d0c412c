#pragma once

// The pager that long output on a terminal goes through (see RequestPager
// in Io.h, which decides when).

#include <QString>

namespace orvolyt::tool::pager {

// The pager the environment names: ORVOLYT_LOCALDB_PAGER when set (also to
// nothing), else PAGER, else less; empty for none (nothing, or "cat").
QString FromEnvironment();

// Starts `command` reading a pipe that then takes stdout's place; false,
// with stdout left as it was, when it cannot be started.
bool Start(const QString& command);

// Ends its input and waits for it to quit.
void Wait();

} // namespace orvolyt::tool::pager
