#pragma once

#include <QString>

#include <optional>

namespace orvolyt::detail {

// No real time stamp file comes near this: a longer one reads as if its text
// ended here, so that a huge or endless file costs a bounded read.
inline constexpr int kTimeStampReadLimit = 16 * 1024 * 1024;

// The file is read in pieces of this size, and only as far as the answer needs.
inline constexpr int kTimeStampChunk = 64 * 1024;

// The first non-empty line of the time stamp file at `path`, as reading the
// whole file would give it: its bytes up to the first NUL (and at most
// kTimeStampReadLimit of them), decoded as DecodeUtf8 does, lines ending at
// "\r\n" exactly. An empty string when the text has no such line.
//
// Nothing when the file cannot be opened or is not a regular file (a folder,
// FIFO, socket or device): that is found without blocking, from what was
// opened rather than from the path. The file is closed before decoding.
std::optional<QString> ReadFirstTimeStampLine(const QString& path);

} // namespace orvolyt::detail
