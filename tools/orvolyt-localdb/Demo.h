#pragma once

// demo: writes a sample base folder and runs every command of this tool on it,
// for a newcomer to see each answer and to check that each is as expected.

#include "Command.h"

namespace orvolyt::tool {

Command DemoCommand();

} // namespace orvolyt::tool
