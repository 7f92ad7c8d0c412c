#pragma once

// The Windows API as the tool's Windows files take it: without the rarely
// used parts, and without the min and max macros that break std::min.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QDir>
#include <QString>

#include <string>

namespace orvolyt::tool {

// A path as the wide-character calls take it.
inline std::wstring NativeWide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace orvolyt::tool
