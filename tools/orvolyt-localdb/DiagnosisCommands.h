#pragma once

// A project's diagnosis, for support engineers: what the tool finds in a
// project (check), the stored rows behind one component's answers (rows), and
// the projects of a base folder (projects).

#include "Command.h"

namespace orvolyt::tool {

Command CheckCommand();
Command RowsCommand();
Command ProjectsCommand();

} // namespace orvolyt::tool
