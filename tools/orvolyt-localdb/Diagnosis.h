#pragma once

// Why the library's answer for a project is what it is: a look at the
// project's files with the tool's own read-only means, which the library's
// operations (whose failure answers look like genuine ones) cannot give.
// DiagnosisReport.h renders what it finds.

#include "BaseFolder.h"
#include "FindingCodes.h"
#include "ReadOnlyDatabase.h"

#include <QString>
#include <QStringList>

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

// time.txt is read this far: a real one is a few bytes, and a huge or
// endless one must not cost more.
inline constexpr qint64 kTimeStampHead = 64 * 1024;

struct Finding
{
    using Severity = tool::Severity;
    static constexpr Severity Note = Severity::Note;
    static constexpr Severity Warning = Severity::Warning;
    static constexpr Severity Problem = Severity::Problem;
    Severity severity;
    // The reads this makes fail; 0 for a warning or note.
    unsigned stops;
    FindingCode code;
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
    // A hot journal that the library's first read rolls back: the facts
    // below are of the database as that read leaves it (read from a copy).
    bool hotJournal = false;
    QString openedAs;
    QStringList quickCheck;
    bool hasTable = false;
    QStringList columns;
    std::optional<bool> indexServesIdLookups;
    QString indexDetail;
    qint64 rows = -1;
    qint64 components = -1;

    // Whether table ComponentId has the column, named as SQLite does, in any case.
    bool hasColumn(const QString& name) const;
    // The columns the library reads that the table lacks, in the order it reads them.
    QStringList missingColumns() const;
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
    // kPositive when the library reads the project normally, kNegative for
    // warnings only, kUnreadable when it cannot read it.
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

// The database of `facts` opened as the diagnosis read it: read-only, or
// from a rolled-back copy beside a hot journal.
std::optional<ReadOnlyDatabase> OpenAsDiagnosed(const DatabaseFacts& facts, QString& error);

// What a read of the library (which opens the database read-write) is about
// to change in the project's files, one sentence each; none when nothing.
QStringList ChangesOfALibraryRead(const QString& databasePath);

} // namespace orvolyt::tool
