#include "Diagnosis.h"

#include "ExitStatus.h"
#include "Io.h"
#include "Quoted.h"
#include "Suggestion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>

#include <ComponentTable.h>
#include <OrvoLocalDbService.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orvolyt::tool {
namespace {

// What a version list reads of each row, taken from the library's own
// statement ("SELECT Id, Version, DirtyFlag FROM ..."), so that the check
// follows it: Id and Version, which every lookup reads as well, and DirtyFlag.
QStringList versionListColumns()
{
    const QString sql = QLatin1String(detail::kVersionColumns);
    const QLatin1String select("SELECT ");
    const int from = sql.indexOf(QLatin1String(" FROM "));
    Q_ASSERT(sql.startsWith(select) && from > select.size());
    return sql.mid(select.size(), from - select.size()).split(QStringLiteral(", "));
}

const detail::RecordColumn* recordColumn(const QString& name)
{
    for (const detail::RecordColumn& column : detail::kRecordColumns) {
        if (name == QLatin1String(column.name))
            return &column;
    }
    return nullptr;
}

// The columns the library reads, in this order: a version list's, then the
// record's others (kRecordColumns).
const QStringList& libraryColumns()
{
    static const QStringList columns = [] {
        QStringList list = versionListColumns();
        for (const detail::RecordColumn& column : detail::kRecordColumns) {
            if (!list.contains(QLatin1String(column.name)))
                list << QLatin1String(column.name);
        }
        return list;
    }();
    return columns;
}

class Findings
{
public:
    explicit Findings(std::vector<Finding>& list)
        : m_list(list)
    {
    }
    void problem(unsigned stops, FindingCode code, const QString& text)
    {
        m_list.push_back({Finding::Problem, stops, code, text});
    }
    void warning(FindingCode code, const QString& text) { m_list.push_back({Finding::Warning, 0, code, text}); }
    void note(FindingCode code, const QString& text) { m_list.push_back({Finding::Note, 0, code, text}); }

private:
    std::vector<Finding>& m_list;
};

// The first line that is not empty, lines ending in "\r\n" exactly, of the
// text up to the first NUL; nothing when the bytes hold no complete one.
std::optional<QString> firstNonEmptyLine(const QByteArray& head, bool complete)
{
    const int nul = head.indexOf('\0');
    const QByteArray bytes = nul < 0 ? head : head.left(nul);
    const bool whole = complete || nul >= 0;
    for (int start = 0; start < bytes.size();) {
        int end = bytes.indexOf("\r\n", start);
        if (end < 0) {
            if (!whole)
                return std::nullopt;
            end = bytes.size();
        }
        if (end > start)
            return QString::fromUtf8(bytes.mid(start, end - start));
        start = end + 2;
    }
    return whole ? std::optional<QString>(QString()) : std::nullopt;
}

// The diagnosis walks its steps in order, each looking at one thing the
// library depends on; a step that finds what keeps the later ones from
// looking stops the walk.
enum class Next { Continue, Stop };

// What the walk carries from one step to the next.
struct Walk
{
    ProjectReport& report;
    const DiagnosisDepth& depth;
    Findings findings;
    // From openReadOnly on.
    std::optional<ReadOnlyDatabase> connection = {};

    DatabaseFacts& db() { return report.database; }
    TimeStampFacts& ts() { return report.timeStamp; }
    Next stop(unsigned stops, FindingCode code, const QString& text)
    {
        findings.problem(stops, code, text);
        return Next::Stop;
    }
};

using Step = Next (*)(Walk&);

template <std::size_t N> void walkSteps(const Step (&steps)[N], Walk& w)
{
    for (const Step step : steps) {
        if (step(w) == Next::Stop)
            return;
    }
}

// The database, ProductLibrary.db3

// Whether it exists, and if not the first missing part of its path.
Next findTheFile(Walk& w)
{
    DatabaseFacts& db = w.db();
    db.file = LookAt(db.path);
    if (db.file.exists)
        return Next::Continue;
    const QString libraryFolder = w.report.projectFolder + QStringLiteral("/ProductLibrary");
    if (!LookAt(w.report.base.path).exists)
        return w.stop(kDatabaseReads, FindingCode::BaseFolderMissing,
                      QStringLiteral("the base folder %1 does not exist").arg(Quoted(w.report.base.path)));
    if (!w.report.projectFolderExists) {
        const QString key = QFileInfo(w.report.projectFolder).fileName();
        const QStringList projects = QDir(w.report.base.path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const std::optional<QString> meant = Closest(key, projects);
        return w.stop(kDatabaseReads, FindingCode::ProjectFolderMissing,
                      QStringLiteral("there is no project folder %1%2")
                          .arg(Quoted(w.report.projectFolder),
                               meant ? QStringLiteral(" (did you mean %1?)").arg(Quoted(*meant)) : QString()));
    }
    if (!LookAt(libraryFolder).exists)
        return w.stop(kDatabaseReads, FindingCode::LibraryFolderMissing,
                      QStringLiteral("there is no folder %1").arg(Quoted(libraryFolder)));
    return w.stop(kDatabaseReads, FindingCode::DatabaseMissing,
                  QStringLiteral("there is no file %1").arg(Quoted(db.path)));
}

// Whether it can be looked at, and is a regular file (a FIFO or a device is
// not opened).
Next lookAtTheFile(Walk& w)
{
    const DatabaseFacts& db = w.db();
    if (!db.file.error.isEmpty())
        return w.stop(kDatabaseReads, FindingCode::DatabaseInaccessible,
                      QStringLiteral("cannot look at %1: %2").arg(Quoted(db.path), db.file.error));
    if (!db.file.isFile())
        return w.stop(kDatabaseReads, FindingCode::DatabaseNotAFile,
                      QStringLiteral("%1 is a %2, not a file").arg(Quoted(db.path), db.file.kind));
    return Next::Continue;
}

// Its first bytes: not empty, SQLite's, and its journal mode.
Next readTheHeader(Walk& w)
{
    DatabaseFacts& db = w.db();
    QString error;
    const std::optional<QByteArray> head = ReadHead(db.path, 100, error);
    if (!head)
        return w.stop(kDatabaseReads, FindingCode::DatabaseUnreadable,
                      QStringLiteral("cannot read %1: %2").arg(Quoted(db.path), error));
    if (head->isEmpty())
        return w.stop(kDatabaseReads, FindingCode::DatabaseEmpty,
                      QStringLiteral("%1 is empty (0 bytes): SQLite reads it as a database without "
                                     "tables, so there is no table ComponentId")
                          .arg(Quoted(db.path)));
    if (!head->startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return w.stop(kDatabaseReads, FindingCode::DatabaseNotSqlite,
                      QStringLiteral("%1 is not an SQLite database: it does not begin with \"SQLite "
                                     "format 3\"")
                          .arg(Quoted(db.path)));
    db.sqliteHeader = true;
    db.wal = head->size() > 19 && head->at(18) == 2 && head->at(19) == 2;
    return Next::Continue;
}

// The -journal, -wal and -shm files beside it.
Next listSideFiles(Walk& w)
{
    DatabaseFacts& db = w.db();
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const PathFacts side = LookAt(db.path + QLatin1String(suffix));
        if (side.exists)
            db.sideFiles << QStringLiteral("%1 (%2, %3 bytes)").arg(QLatin1String(suffix), side.kind).arg(side.size);
    }
    return Next::Continue;
}

// Who holds SQLite's locks. Looked at before SQLite opens the file: closing a
// descriptor of ours would drop the locks of an open SQLite connection of
// this process.
Next probeTheLocks(Walk& w)
{
    DatabaseFacts& db = w.db();
    db.locks = ProbeLocks(db.path, db.wal);
    if (db.locks->blocksReaders())
        return w.stop(kDatabaseReads, FindingCode::DatabaseLocked,
                      QStringLiteral("%1 is locked by another process (%2): the library waits 5 s for "
                                     "it, then gives up")
                          .arg(Quoted(db.path), db.locks->describe()));
    return Next::Continue;
}

// Whether the library may create files beside the database (a -shm).
bool folderWritable(const QString& path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).isWritable();
}

// Whether the library may write the file and its folder, as a rollback
// needs (the journal is deleted from the folder).
bool libraryMayWrite(const QString& path)
{
    return QFileInfo(path).isWritable() && folderWritable(path);
}

// A WAL file whose -wal holds changes and which has no -shm: reading the
// changes needs one, which SQLite creates.
bool walChangesWithoutShm(const QString& path)
{
    const PathFacts walFile = LookAt(path + QStringLiteral("-wal"));
    return walFile.isFile() && walFile.size > 0 && !LookAt(path + QStringLiteral("-shm")).exists;
}

QString hotJournalWarning(const QString& path)
{
    return QStringLiteral("%1 has a hot journal left by an interrupted write: the library's first read rolls it "
                          "back, which undoes that write in the file and removes %2; what follows is the database "
                          "as that read leaves it, looked at in a copy")
        .arg(Quoted(path), Quoted(path + QStringLiteral("-journal")));
}

Next openReadOnly(Walk& w)
{
    DatabaseFacts& db = w.db();
    if (db.wal && walChangesWithoutShm(db.path) && !folderWritable(db.path))
        return w.stop(kDatabaseReads, FindingCode::WalWithoutShmReadOnly,
                      QStringLiteral("%1 holds changes and there is no -shm file, which reading them needs and which "
                                     "the library may not create in the folder %2, so each of its reads fails")
                          .arg(Quoted(db.path + QStringLiteral("-wal")), Quoted(QFileInfo(db.path).absolutePath())));
    QString error;
    w.connection = ReadOnlyDatabase::Open(db.path, db.wal, error);
    if (!w.connection)
        return w.stop(kDatabaseReads, FindingCode::DatabaseOpenFailed,
                      QStringLiteral("SQLite cannot open %1: %2").arg(Quoted(db.path), error));
    if (!db.wal && w.connection->meetsHotJournal()) {
        if (!libraryMayWrite(db.path))
            return w.stop(kDatabaseReads, FindingCode::HotJournal,
                          QStringLiteral("%1 has a hot journal left by an interrupted write, which the library "
                                         "cannot roll back: it may not write the file or its folder, so each of its "
                                         "reads fails")
                              .arg(Quoted(db.path)));
        db.hotJournal = true;
        w.findings.warning(FindingCode::HotJournal, hotJournalWarning(db.path));
        w.connection = ReadOnlyDatabase::OpenRolledBack(db.path, error);
        if (!w.connection) {
            // The library's read is not stopped by this; only the tool's look ends here.
            w.findings.note(FindingCode::CopyFailed,
                            QStringLiteral("the tool cannot look at %1 as the rollback leaves it, "
                                           "since a copy failed (%2); nothing more was looked at")
                                .arg(Quoted(db.path), error));
            return Next::Stop;
        }
    }
    db.openedAs = w.connection->openedAs();
    const PathFacts walFile = LookAt(db.path + QStringLiteral("-wal"));
    if (db.wal && walFile.isFile() && walFile.size > 0 && !LookAt(db.path + QStringLiteral("-shm")).exists)
        w.findings.note(FindingCode::WalChangesWithoutShm,
                        QStringLiteral("%1 holds %2 bytes of changes and there is no -shm file: the library reads "
                                       "them, creating one, and when its read ends SQLite copies them into the "
                                       "database and removes both files")
                            .arg(Quoted(db.path + QStringLiteral("-wal")))
                            .arg(walFile.size));
    return Next::Continue;
}

// PRAGMA quick_check, the long read of a large file.
Next runQuickCheck(Walk& w)
{
    if (!w.depth.quickCheck)
        return Next::Continue;
    DatabaseFacts& db = w.db();
    const Progress progress(w.depth.progress && StandardErrorIsTerminal(),
                            QStringLiteral("checking %1").arg(Quoted(db.path)));
    QString error;
    if (!w.connection->forEachRow(
            // SQLite may put several of its lines in one row.
            QStringLiteral("PRAGMA quick_check(20)"), {},
            [&db](const Row& row) { db.quickCheck << row.text(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts); },
            error))
        return w.stop(kDatabaseReads, ReadFailureCode(w.connection->lastFailure()), error);
    if (db.quickCheck != QStringList{QStringLiteral("ok")})
        return w.stop(kDatabaseReads, FindingCode::DatabaseDamaged,
                      QStringLiteral("%1 is damaged: quick_check reports %2")
                          .arg(Quoted(db.path), ShortList(db.quickCheck, 240, QStringLiteral("; "))));
    return Next::Continue;
}

// The table ComponentId and the columns the library reads; without Id
// nothing more can be asked of it.
Next readTheColumns(Walk& w)
{
    DatabaseFacts& db = w.db();
    QString error;
    if (!w.connection->forEachRow(
            QStringLiteral("PRAGMA table_info(\"ComponentId\")"), {},
            [&db](const Row& row) { db.columns << row.text(1); }, error))
        return w.stop(kDatabaseReads, ReadFailureCode(w.connection->lastFailure()), error);
    db.hasTable = !db.columns.isEmpty();
    if (!db.hasTable)
        return w.stop(kDatabaseReads, FindingCode::TableMissing,
                      QStringLiteral("there is no table ComponentId in %1").arg(Quoted(db.path)));
    for (const QString& name : db.missingColumns()) {
        if (name == QLatin1String("Id") || name == QLatin1String("Version"))
            w.findings.problem(
                kDatabaseReads, FindingCode::LookupColumnMissing,
                QStringLiteral("table ComponentId has no column %1, which every lookup reads").arg(name));
        else if (name == QLatin1String("DirtyFlag"))
            w.findings.problem(kVersionMapRead, FindingCode::DirtyFlagColumnMissing,
                               QStringLiteral("table ComponentId has no column DirtyFlag, which versions reads"));
        else
            w.findings.note(
                FindingCode::RecordColumnMissing,
                QStringLiteral("table ComponentId has no column %1: latest reads it as %2")
                    .arg(name, recordColumn(name)->number ? QStringLiteral("0") : QStringLiteral("empty text")));
    }
    return db.hasColumn(QStringLiteral("Id")) ? Next::Continue : Next::Stop;
}

// Whether SQLite's plan looks rows up by Id through an index. Its wording
// may change between releases; misreading it costs a wrong warning about
// speed, never a wrong answer.
Next planIdLookups(Walk& w)
{
    DatabaseFacts& db = w.db();
    bool searched = false;
    QString error;
    if (!w.connection->forEachRow(
            QStringLiteral("EXPLAIN QUERY PLAN SELECT Id FROM ComponentId WHERE Id = ?"), {QString()},
            [&](const Row& row) {
                const QString detail = row.text(3);
                if (detail.startsWith(QLatin1String("SEARCH"))) {
                    searched = true;
                    db.indexDetail = detail;
                }
            },
            error))
        return w.stop(kDatabaseReads, ReadFailureCode(w.connection->lastFailure()), error);
    db.indexServesIdLookups = searched;
    return Next::Continue;
}

Next countRows(Walk& w)
{
    if (!w.depth.counts)
        return Next::Continue;
    DatabaseFacts& db = w.db();
    QString error;
    if (!w.connection->forEachRow(
            QStringLiteral("SELECT count(*), count(DISTINCT Id) FROM ComponentId"), {},
            [&db](const Row& row) {
                db.rows = row.integer(0);
                db.components = row.integer(1);
            },
            error))
        return w.stop(kDatabaseReads, ReadFailureCode(w.connection->lastFailure()), error);
    return Next::Continue;
}

Next warnWithoutIndex(Walk& w)
{
    const DatabaseFacts& db = w.db();
    if (*db.indexServesIdLookups)
        return Next::Continue;
    const QString rows = db.rows >= 0 ? QStringLiteral("all %1 rows").arg(db.rows) : QStringLiteral("every row");
    w.findings.warning(FindingCode::IndexMissing,
                       QStringLiteral("no index serves lookups by Id: each lookup reads %1 of ComponentId, and a "
                                      "version list as few statements as can carry it; an index such as CREATE "
                                      "INDEX ComponentIdByIdAndVersion ON ComponentId(Id, Version) makes each read "
                                      "only the component's own rows")
                           .arg(rows));
    return Next::Continue;
}

// Qt's SQLite driver, through which the library opens every database: a
// deployment without it (sqldrivers/ left out) fails every lookup. The
// tool's own reads need no driver, so the walk goes on.
Next findTheDriver(Walk& w)
{
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return Next::Continue;
    QStringList folders;
    for (const QString& folder : QCoreApplication::libraryPaths())
        folders << Quoted(folder + QStringLiteral("/sqldrivers"));
    w.findings.problem(
        kDatabaseReads, FindingCode::DriverMissing,
        QStringLiteral("Qt's SQLite driver QSQLITE cannot be loaded, and the library opens every "
                       "database through it; Qt looks for it in %1")
            .arg(folders.isEmpty() ? QStringLiteral("no plugin folder") : folders.join(QStringLiteral(", "))));
    return Next::Continue;
}

const Step kDatabaseSteps[] = {
    findTheDriver,    // the library's way into every database
    findTheFile,      // it, or the first missing folder above it
    lookAtTheFile,    // a regular file that can be looked at
    readTheHeader,    // SQLite's, and the journal mode
    listSideFiles,    // -journal, -wal, -shm
    probeTheLocks,    // before SQLite opens it
    openReadOnly,     // leaving every file as it is
    runQuickCheck,    // unless the depth leaves it out
    readTheColumns,   // the table and the columns the library reads
    planIdLookups,    // whether an index serves lookups by Id
    countRows,        // unless the depth leaves it out
    warnWithoutIndex, // with the row count, when there is one
};

// The time stamp file, time.txt

// Whether it can be looked at and, when it exists, is a regular file.
Next lookAtTheTimeFile(Walk& w)
{
    TimeStampFacts& ts = w.ts();
    ts.file = LookAt(ts.path);
    if (ts.file.exists && !ts.file.error.isEmpty())
        return w.stop(kTimeStampRead, FindingCode::TimeStampInaccessible,
                      QStringLiteral("cannot look at %1: %2").arg(Quoted(ts.path), ts.file.error));
    if (ts.file.exists && !ts.file.isFile())
        return w.stop(kTimeStampRead, FindingCode::TimeStampNotAFile,
                      QStringLiteral("%1 is a %2, not a file").arg(Quoted(ts.path), ts.file.kind));
    return Next::Continue;
}

// Its first non-empty line, within its head.
Next readTheFirstLine(Walk& w)
{
    TimeStampFacts& ts = w.ts();
    if (!ts.file.exists)
        return Next::Continue;
    QString error;
    const std::optional<QByteArray> head = ReadHead(ts.path, kTimeStampHead, error);
    if (!head)
        return w.stop(kTimeStampRead, FindingCode::TimeStampUnreadable,
                      QStringLiteral("cannot read %1: %2").arg(Quoted(ts.path), error));
    ts.firstLine = firstNonEmptyLine(*head, head->size() < kTimeStampHead);
    ts.firstLineBeyondHead = !ts.firstLine;
    return Next::Continue;
}

// The library's own answer and message; it reads a regular file only so far
// as a bounded read goes.
Next askTheLibrary(Walk& w)
{
    TimeStampFacts& ts = w.ts();
    std::wstring error;
    ts.timeStamp = OrvoLocalDbService::Get()->GetLastSyncTimeStamp(w.report.project.toStdWString(), error);
    ts.libraryAsked = true;
    ts.libraryError = QString::fromStdWString(error);
    if (!error.empty())
        return w.stop(kTimeStampRead, ts.file.exists ? FindingCode::TimeStampRejected : FindingCode::TimeStampMissing,
                      ts.libraryError);
    return Next::Continue;
}

const Step kTimeStampSteps[] = {
    lookAtTheTimeFile, // when it exists, a regular file that can be looked at
    readTheFirstLine,  // within its head
    askTheLibrary,     // its answer and message
};

} // namespace

bool DatabaseFacts::hasColumn(const QString& name) const
{
    return std::any_of(columns.begin(), columns.end(),
                       [&name](const QString& column) { return column.compare(name, Qt::CaseInsensitive) == 0; });
}

QStringList DatabaseFacts::missingColumns() const
{
    QStringList missing;
    for (const QString& column : libraryColumns()) {
        if (!hasColumn(column))
            missing << column;
    }
    return missing;
}

unsigned ProjectReport::stopped() const
{
    unsigned stops = 0;
    for (const Finding& finding : findings)
        stops |= finding.stops;
    return stops;
}

int ProjectReport::status() const
{
    if (stopped() != 0)
        return kUnreadable;
    for (const Finding& finding : findings) {
        if (finding.severity == Finding::Warning)
            return kNegative;
    }
    return kPositive;
}

QString ProjectReport::problemsFor(unsigned reads) const
{
    QStringList texts;
    for (const Finding& finding : findings) {
        if (finding.stops & reads)
            texts << finding.text;
    }
    return texts.join(QStringLiteral("; "));
}

std::optional<ReadOnlyDatabase> OpenAsDiagnosed(const DatabaseFacts& facts, QString& error)
{
    return facts.hotJournal ? ReadOnlyDatabase::OpenRolledBack(facts.path, error)
                            : ReadOnlyDatabase::Open(facts.path, facts.wal, error);
}

QStringList ChangesOfALibraryRead(const QString& databasePath)
{
    QStringList changes;
    QString error;
    const std::optional<QByteArray> head = ReadHead(databasePath, 100, error);
    if (!head || !head->startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return changes;
    const bool wal = head->size() > 19 && head->at(18) == 2 && head->at(19) == 2;
    const QString journal = databasePath + QStringLiteral("-journal");
    if (!wal && libraryMayWrite(databasePath) && LookAt(journal).isFile() && LookAt(journal).size > 0) {
        const std::optional<ReadOnlyDatabase> connection = ReadOnlyDatabase::Open(databasePath, false, error);
        if (connection && connection->meetsHotJournal())
            changes << QStringLiteral("the library's read rolls back the hot journal %1 of an interrupted write: it "
                                      "undoes that write in %2 and removes the journal")
                           .arg(Quoted(journal), Quoted(databasePath));
    }
    // A -wal and -shm that SQLite makes for the read and removes after it
    // leave nothing changed; a log of changes without its -shm does not.
    if (wal && walChangesWithoutShm(databasePath) && folderWritable(databasePath)) {
        const QString shm = Quoted(databasePath + QStringLiteral("-shm"));
        const QString log = Quoted(databasePath + QStringLiteral("-wal"));
        const qint64 size = LookAt(databasePath + QStringLiteral("-wal")).size;
        // A file the library may not write keeps its log, and the -shm stays.
        if (QFileInfo(databasePath).isWritable())
            changes << QStringLiteral("the library's read creates %1 to read the %2 bytes of changes in %3; when it "
                                      "ends, SQLite copies those changes into %4 and removes both")
                           .arg(shm)
                           .arg(size)
                           .arg(log, Quoted(databasePath));
        else
            changes << QStringLiteral("the library's read creates %1 to read the %2 bytes of changes in %3, and "
                                      "leaves it there")
                           .arg(shm)
                           .arg(size)
                           .arg(log);
    }
    return changes;
}

ProjectReport Diagnose(const BaseFolder& base, const QString& project, DiagnosisDepth depth)
{
    ProjectReport report;
    report.base = base;
    report.project = project;
    report.projectFolder = base.path + QLatin1Char('/') + project;
    const PathFacts folder = LookAt(report.projectFolder);
    report.projectFolderExists = folder.exists && folder.kind == QLatin1String("folder");
    report.database.path =
        QStringLiteral("%1/%2/%3").arg(base.path, project, QStringLiteral("ProductLibrary/ProductLibrary.db3"));
    report.timeStamp.path =
        QStringLiteral("%1/%2/%3").arg(base.path, project, QStringLiteral("ProductLibrary/time.txt"));
    {
        Walk database{report, depth, Findings(report.findings)};
        if (!base.sudoNote.isEmpty())
            database.findings.warning(FindingCode::SudoDefaultBaseFolder, base.sudoNote);
        walkSteps(kDatabaseSteps, database);
        // The connection closes here, before the library is asked anything.
    }
    if (depth.timeStamp) {
        Walk timeStamp{report, depth, Findings(report.findings)};
        walkSteps(kTimeStampSteps, timeStamp);
    }
    return report;
}

} // namespace orvolyt::tool
