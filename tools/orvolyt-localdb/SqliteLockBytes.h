#pragma once

// SQLite's lock bytes, which the lock probe of either system looks at: in
// the database file (the same in SQLite's Unix and Windows VFS) and, in WAL
// mode, in the -shm file (its Unix VFS).

#include <cstdint>

namespace orvolyt::tool::sqlite_lock {

inline constexpr std::uint32_t kPendingByte = 0x40000000;
inline constexpr std::uint32_t kReservedByte = kPendingByte + 1;
inline constexpr std::uint32_t kSharedFirst = kPendingByte + 2;
inline constexpr std::uint32_t kSharedSize = 510;
inline constexpr std::uint32_t kShmWriteLock = 120;
inline constexpr std::uint32_t kShmDeadManSwitch = 128;

} // namespace orvolyt::tool::sqlite_lock
