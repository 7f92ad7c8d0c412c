#pragma once

#include <QString>

namespace orvolyt::tool {

// A path, project or id as the tool's messages name it: in single quotes, so
// that blanks at either end show.
inline QString Quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace orvolyt::tool
