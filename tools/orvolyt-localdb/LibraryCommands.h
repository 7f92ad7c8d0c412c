#pragma once

// The questions the host asks the library, asked from a shell: latest,
// versions, syncable, last-sync and sync. Where a failure answer looks like a
// genuine one, the tool reads the project itself to tell the two apart.

#include "Command.h"

namespace orvolyt::tool {

Command LatestCommand();
Command VersionsCommand();
Command SyncableCommand();
Command LastSyncCommand();
Command SyncCommand();

} // namespace orvolyt::tool
