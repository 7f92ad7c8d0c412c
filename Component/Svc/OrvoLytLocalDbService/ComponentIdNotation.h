#pragma once

#include <QString>
#include <QStringList>

namespace orvolyt::detail {

// One component id as callers write it: trimmed of surrounding white space;
// when then enclosed in a matching pair of ' or ", the pair is removed and a
// doubled quote of that kind inside reads as one.
struct NormalisedId
{
    QString text;
    bool quoted = false;
};

NormalisedId NormaliseComponentId(const QString& id);

// A comma-separated list of ids. A quote opens a quoted entry only as the
// entry's first non-blank character; commas inside it do not separate.
// Unquoted entries that are empty after trimming are skipped.
QStringList ParseComponentIdList(const QString& list);

} // namespace orvolyt::detail
