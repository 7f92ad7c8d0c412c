#pragma once

// The name meant by a mistyped one: a command, an option, a project.

#include <QString>
#include <QStringList>

#include <optional>

namespace orvolyt::tool {

// The candidate closest to a mistyped name, when one is close enough to be meant.
std::optional<QString> Closest(const QString& typed, const QStringList& candidates);

// "; did you mean 'PREFIXNAME'?" for the closest candidate; empty when none is close.
QString Suggestion(const QString& typed, const QStringList& candidates, const QString& prefix = QString());

} // namespace orvolyt::tool
