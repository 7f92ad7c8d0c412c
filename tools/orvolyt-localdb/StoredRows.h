#pragma once

// The tool's own reads of what the library should have answered from, with
// the library's statements and its readings of the values, in a database a
// diagnosis found readable. Each gives nothing, with `error` set, when the
// file cannot be read. And one stored row as rows shows it.

#include "Diagnosis.h"

#include <OrvoLytCore/IProjectComponent.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace orvolyt::tool {

struct StoredRow
{
    // The record the row makes: every column of the library's record table,
    // read as the library reads it (a column the table lacks as empty or 0).
    IProjectComponent record;
    int dirtyFlag = 0;
    // By column name, for each number column (DirtyFlag among them) whose
    // value is not the plain integer it reads as: the value as stored.
    std::map<QString, QString> storedAs;

    int version() const { return record.m_version; }
};

// Every row of one component, in the order of the library's lookup
// (Version highest first).
std::optional<std::vector<StoredRow>> ReadRows(const DatabaseFacts& database, const QString& componentId,
                                               QString& error);

// The version map the library's rule gives for `ids`, and the ids it leaves
// out because a row withdraws them.
struct VersionMapRead
{
    std::map<QString, int> versions;
    std::set<QString> withdrawn;

    // The library's rule, one row at a time in any order: an id's greatest
    // Version, unless one of its rows has DirtyFlag 2. Written apart from the
    // library's fold (VersionFold.h) on purpose: the tool checks the
    // library's answers against it, so it must not share its faults.
    void add(const QString& id, int version, int dirtyFlag);
};
std::optional<VersionMapRead> ReadVersionMap(const DatabaseFacts& database, const QStringList& ids, QString& error);

// What latest and versions answer, by the library's rules, for one
// component whose rows these are (ReadRows' order), and the versions of the
// rows that withdraw it.
struct RowAnswers
{
    std::optional<int> latest;
    std::optional<int> versions;
    std::vector<int> withdrawnBy;
};
RowAnswers AnswersFromRows(const QString& componentId, const std::vector<StoredRow>& rows);

// The columns rows shows of each row, in its order: Version and DirtyFlag,
// which decide the answers, then the record's other columns. The Id, the
// same in every row, is not repeated.
QStringList ShownColumns();

// One row's cells under ShownColumns(): a value read otherwise than stored
// shows both.
QStringList RowCells(const StoredRow& row);

// One row as JSON: each shown column under its output key, and for a value
// read otherwise than stored "stored" + the column's name beside it.
QJsonObject RowJson(const StoredRow& row);

} // namespace orvolyt::tool
