#pragma once

// Why the library's answer for a project is what it is: a look at the
// project's files with the tool's own read-only means, which the library's
// operations (whose failure answers look like genuine ones) cannot give.

#include "BaseFolder.h"
#include "ReadOnlyDatabase.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace orvolyt::tool {

// What the library reads; a finding names those it makes fail.
enum Reads : unsigned {
    kLookupRead = 1,     // latest, syncable
    kVersionMapRead = 2, // versions
    kTimeStampRead = 4,  // last-sync
    kDatabaseReads = kLookupRead | kVersionMapRead,
    kAllReads = kDatabaseReads | kTimeStampRead,
};

struct Finding
{
    enum Severity { Note, Warning, Problem };
    Severity severity;
    // The reads this makes fail; 0 for a warning or note.
    unsigned stops;
    QString text;
};

struct DatabaseFacts
{
    QString path;
    PathFacts file;
    bool sqliteHeader = false;
    bool wal = false;
    QStringList sideFiles;
    std::optional<LockFacts> locks;
    QString openedAs;
    QString openNote;
    QStringList quickCheck;
    bool hasTable = false;
    QStringList columns;
    std::optional<bool> indexServesIdLookups;
    QString indexDetail;
    qint64 rows = -1;
    qint64 components = -1;
};

struct TimeStampFacts
{
    QString path;
    PathFacts file;
    std::optional<QString> firstLine;
    bool firstLineBeyondHead = false;
    bool libraryAsked = false;
    qint64 timeStamp = -1;
    QString libraryError;
};

struct ProjectReport
{
    BaseFolder base;
    QString project;
    QString projectFolder;
    bool projectFolderExists = false;
    DatabaseFacts database;
    TimeStampFacts timeStamp;
    std::vector<Finding> findings;

    // The reads some problem makes fail.
    unsigned stopped() const;
    // 0 when the library reads the project normally, 1 for warnings only,
    // 3 when it cannot read it.
    int status() const;
    // The problems that make one of `reads` fail, joined for one line.
    QString problemsFor(unsigned reads) const;
};

struct DiagnosisDepth
{
    bool quickCheck = true;
    bool counts = true;
    bool timeStamp = true;
    // Whether long reads show progress (on a terminal, never with --json).
    bool progress = false;
};

ProjectReport Diagnose(const BaseFolder& base, const QString& project, DiagnosisDepth depth = {});

QString ReportText(const ProjectReport& report);
QJsonObject ReportJson(const ProjectReport& report);

// The tool's own reads of what the library should have answered from, with
// the library's statements and its readings of the values. Each gives
// nothing, with `error` set, when the file cannot be read.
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
