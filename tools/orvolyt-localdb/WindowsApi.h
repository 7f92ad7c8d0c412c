#pragma once

// The Windows API as the tool's Windows files take it, with the tool's own
// helpers for it.

#include <OrvoLytWindows.h>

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
