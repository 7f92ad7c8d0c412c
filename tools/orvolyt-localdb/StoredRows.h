#pragma once

// The tool's own reads of what the library should have answered from, with
// the library's statements and its readings of the values, in a database a
// diagnosis found readable. Each gives nothing, with `error` set, when the
// file cannot be read.

#include "Diagnosis.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace orvolyt::tool {

struct StoredRow
{
    int version = 0;
    int dirtyFlag = 0;
    QString name;
    QString publicCompId;
    QString categoryCode;
    // As stored, when that is not the plain integer it reads as.
    QString storedVersion;
    QString storedDirtyFlag;
};

// Every row of one component, in the order of the library's lookup
// (Version highest first).
std::optional<std::vector<StoredRow>> ReadRows(const DatabaseFacts& database, const QString& componentId,
                                               QString& error);

// The version map the library's rule gives for `ids`.
std::optional<std::map<QString, int>> ReadVersionMap(const DatabaseFacts& database, const QStringList& ids,
                                                     QString& error);

} // namespace orvolyt::tool
