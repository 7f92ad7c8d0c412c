#include "Diagnosis.h"

#include "Io.h"

#include <OrvoLocalDbService.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>

namespace orvolyt::tool {
namespace {

const QString kTable = QStringLiteral("ComponentId");
// The library's columns, in the order it reads them.
const char* const kColumns[] = {"Id", "Version", "DirtyFlag", "Name", "PublicCompId", "CategoryCode"};

// time.txt is read this far: a real one is a few bytes, and a huge or
// endless one must not cost more.
constexpr qint64 kTimeStampHead = 64 * 1024;

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString consequence(unsigned stops)
{
    QStringList parts;
    if ((stops & kDatabaseReads) == kDatabaseReads)
        parts << QStringLiteral("latest, versions and syncable give their failure answers");
    else if (stops & kLookupRead)
        parts << QStringLiteral("latest and syncable give their failure answers");
    else if (stops & kVersionMapRead)
        parts << QStringLiteral("versions gives its failure answer, an empty map");
    if (stops & kTimeStampRead)
        parts << QStringLiteral("last-sync fails");
    return parts.join(QStringLiteral("; "));
}

class Findings
{
public:
    explicit Findings(std::vector<Finding>& list)
        : m_list(list)
    {
    }
    void problem(unsigned stops, const QString& text) { m_list.push_back({Finding::Problem, stops, text}); }
    void warning(const QString& text) { m_list.push_back({Finding::Warning, 0, text}); }
    void note(const QString& text) { m_list.push_back({Finding::Note, 0, text}); }

private:
    std::vector<Finding>& m_list;
};

// An SQLite failure while reading, in the words a support engineer needs.
QString readFailure(const QString& path, const Statement& statement)
{
    switch (statement.errorCode() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("%1 is locked by another process (%2): the library waits 5 s for it, then gives up")
            .arg(quoted(path), statement.error());
    case SQLITE_NOTADB:
        return QStringLiteral("%1 is not an SQLite database (%2)").arg(quoted(path), statement.error());
    case SQLITE_CORRUPT:
        return QStringLiteral("%1 is damaged (%2)").arg(quoted(path), statement.error());
    default:
        if (statement.errorCode() == SQLITE_READONLY_ROLLBACK)
            return QStringLiteral("%1 has a hot journal left by an interrupted write; the library's first read "
                                  "rolls it back, a read-only look cannot (%2)")
                .arg(quoted(path), statement.error());
        return QStringLiteral("SQLite cannot read %1: %2").arg(quoted(path), statement.error());
    }
}

bool hasColumn(const QStringList& columns, const char* name)
{
    return std::any_of(columns.begin(), columns.end(), [name](const QString& column) {
        return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    });
}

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

void diagnoseDatabase(ProjectReport& report, const DiagnosisDepth& depth, Findings& findings)
{
    DatabaseFacts& db = report.database;
    const unsigned both = kDatabaseReads;
    db.file = LookAt(db.path);
    if (!db.file.exists) {
        const QString libraryFolder = report.projectFolder + QStringLiteral("/ProductLibrary");
        QString reason;
        if (!LookAt(report.base.path).exists)
            reason = QStringLiteral("the base folder %1 does not exist").arg(quoted(report.base.path));
        else if (!report.projectFolderExists)
            reason = QStringLiteral("there is no project folder %1").arg(quoted(report.projectFolder));
        else if (!LookAt(libraryFolder).exists)
            reason = QStringLiteral("there is no folder %1").arg(quoted(libraryFolder));
        else
            reason = QStringLiteral("there is no file %1").arg(quoted(db.path));
        findings.problem(both, reason);
        return;
    }
    if (!db.file.error.isEmpty()) {
        findings.problem(both, QStringLiteral("cannot look at %1: %2").arg(quoted(db.path), db.file.error));
        return;
    }
    if (!db.file.isFile()) {
        findings.problem(both, QStringLiteral("%1 is a %2, not a file").arg(quoted(db.path), db.file.kind));
        return;
    }
    QString error;
    const std::optional<QByteArray> head = ReadHead(db.path, 100, error);
    if (!head) {
        findings.problem(both, QStringLiteral("cannot read %1: %2").arg(quoted(db.path), error));
        return;
    }
    if (head->isEmpty()) {
        findings.problem(both, QStringLiteral("%1 is empty (0 bytes): SQLite reads it as a database without "
                                              "tables, so there is no table ComponentId")
                                   .arg(quoted(db.path)));
        return;
    }
    if (!head->startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        findings.problem(both, QStringLiteral("%1 is not an SQLite database: it does not begin with \"SQLite format "
                                              "3\"")
                                   .arg(quoted(db.path)));
        return;
    }
    db.sqliteHeader = true;
    db.wal = head->size() > 19 && head->at(18) == 2 && head->at(19) == 2;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const PathFacts side = LookAt(db.path + QLatin1String(suffix));
        if (side.exists)
            db.sideFiles << QStringLiteral("%1 (%2, %3 bytes)").arg(QLatin1String(suffix), side.kind).arg(side.size);
    }

    // Looked at before SQLite opens the file: closing a descriptor of ours
    // would drop the locks of an open SQLite connection of this process.
    db.locks = ProbeLocks(db.path, db.wal);
    if (db.locks->blocksReaders()) {
        findings.problem(both, QStringLiteral("%1 is locked by another process (%2): the library waits 5 s for it, "
                                              "then gives up")
                                   .arg(quoted(db.path), db.locks->describe()));
        return;
    }

    ReadOnlyDatabase connection;
    QString how;
    error = connection.open(db.path, db.wal, how, db.openNote);
    if (!error.isEmpty()) {
        findings.problem(both, QStringLiteral("SQLite cannot open %1: %2").arg(quoted(db.path), error));
        return;
    }
    db.openedAs = how;
    if (!db.openNote.isEmpty())
        findings.note(db.openNote);

    if (depth.quickCheck) {
        const Progress progress(depth.progress && StandardErrorIsTerminal(),
                                QStringLiteral("checking %1").arg(quoted(db.path)));
        Statement check(connection.handle(), QStringLiteral("PRAGMA quick_check(20)"));
        while (check.next())
            db.quickCheck << check.text(0);
        if (!check.ok()) {
            findings.problem(both, readFailure(db.path, check));
            return;
        }
        if (db.quickCheck != QStringList{QStringLiteral("ok")}) {
            findings.problem(both, QStringLiteral("%1 is damaged: quick_check reports %2")
                                       .arg(quoted(db.path), db.quickCheck.join(QStringLiteral("; "))));
            return;
        }
    }

    Statement columns(connection.handle(), QStringLiteral("PRAGMA table_info(\"ComponentId\")"));
    while (columns.next())
        db.columns << columns.text(1);
    if (!columns.ok()) {
        findings.problem(both, readFailure(db.path, columns));
        return;
    }
    db.hasTable = !db.columns.isEmpty();
    if (!db.hasTable) {
        findings.problem(both, QStringLiteral("there is no table ComponentId in %1").arg(quoted(db.path)));
        return;
    }
    for (const char* column : kColumns) {
        if (hasColumn(db.columns, column))
            continue;
        const QString name = QLatin1String(column);
        if (name == QLatin1String("Id") || name == QLatin1String("Version"))
            findings.problem(both,
                             QStringLiteral("table ComponentId has no column %1, which every lookup reads").arg(name));
        else if (name == QLatin1String("DirtyFlag"))
            findings.problem(kVersionMapRead,
                             QStringLiteral("table ComponentId has no column DirtyFlag, which versions reads"));
        else
            findings.note(
                QStringLiteral("table ComponentId has no column %1: latest reads it as empty text").arg(name));
    }
    if (!hasColumn(db.columns, "Id"))
        return;

    // SQLite's wording of a plan may change between releases; misreading it
    // costs a wrong warning about speed, never a wrong answer.
    Statement plan(connection.handle(), QStringLiteral("EXPLAIN QUERY PLAN SELECT Id FROM ComponentId WHERE Id = ?"));
    plan.bind(1, QString());
    bool searched = false;
    while (plan.next()) {
        const QString detail = plan.text(3);
        if (detail.startsWith(QLatin1String("SEARCH"))) {
            searched = true;
            db.indexDetail = detail;
        }
    }
    if (plan.ok()) {
        db.indexServesIdLookups = searched;
    } else {
        findings.problem(both, readFailure(db.path, plan));
        return;
    }

    if (depth.counts) {
        Statement counts(connection.handle(), QStringLiteral("SELECT count(*), count(DISTINCT Id) FROM ComponentId"));
        if (counts.next()) {
            db.rows = counts.integer(0);
            db.components = counts.integer(1);
        }
        if (!counts.ok()) {
            findings.problem(both, readFailure(db.path, counts));
            return;
        }
    }
    if (!searched) {
        const QString rows = db.rows >= 0 ? QStringLiteral("all %1 rows").arg(db.rows) : QStringLiteral("every row");
        findings.warning(QStringLiteral("no index serves lookups by Id: each lookup reads %1 of ComponentId, and a "
                                        "version list as few statements as can carry it; an index such as CREATE "
                                        "INDEX ComponentIdByIdAndVersion ON ComponentId(Id, Version) makes each read "
                                        "only the component's own rows")
                             .arg(rows));
    }
}

void diagnoseTimeStamp(ProjectReport& report, Findings& findings)
{
    TimeStampFacts& ts = report.timeStamp;
    ts.file = LookAt(ts.path);
    if (ts.file.exists && !ts.file.error.isEmpty()) {
        findings.problem(kTimeStampRead, QStringLiteral("cannot look at %1: %2").arg(quoted(ts.path), ts.file.error));
        return;
    }
    if (ts.file.exists && !ts.file.isFile()) {
        findings.problem(kTimeStampRead, QStringLiteral("%1 is a %2, not a file").arg(quoted(ts.path), ts.file.kind));
        return;
    }
    if (ts.file.exists) {
        QString error;
        const std::optional<QByteArray> head = ReadHead(ts.path, kTimeStampHead, error);
        if (!head) {
            findings.problem(kTimeStampRead, QStringLiteral("cannot read %1: %2").arg(quoted(ts.path), error));
            return;
        }
        ts.firstLine = firstNonEmptyLine(*head, head->size() < kTimeStampHead);
        ts.firstLineBeyondHead = !ts.firstLine;
    }
    // The library's own answer and message; it reads a regular file only so
    // far as a bounded read goes.
    std::wstring error;
    ts.timeStamp = OrvoLocalDbService::Get()->GetLastSyncTimeStamp(report.project.toStdWString(), error);
    ts.libraryAsked = true;
    ts.libraryError = QString::fromStdWString(error);
    if (!error.empty())
        findings.problem(kTimeStampRead, ts.libraryError);
}

QJsonValue optionalNumber(qint64 value)
{
    return value < 0 ? QJsonValue() : QJsonValue(static_cast<double>(value));
}

QJsonObject pathJson(const QString& path, const PathFacts& facts)
{
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("exists"), facts.exists}};
    if (facts.exists) {
        object.insert(QStringLiteral("kind"), facts.kind);
        object.insert(QStringLiteral("size"), optionalNumber(facts.size));
    }
    return object;
}

} // namespace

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
        return 3;
    for (const Finding& finding : findings) {
        if (finding.severity == Finding::Warning)
            return 1;
    }
    return 0;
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
    Findings findings(report.findings);
    if (!base.sudoNote.isEmpty())
        findings.warning(base.sudoNote);
    diagnoseDatabase(report, depth, findings);
    if (depth.timeStamp)
        diagnoseTimeStamp(report, findings);
    return report;
}

QString ReportText(const ProjectReport& report)
{
    const DatabaseFacts& db = report.database;
    const TimeStampFacts& ts = report.timeStamp;
    QString text;
    const auto line = [&text](const QString& key, const QString& value) {
        text += key + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    line(QStringLiteral("base folder"), report.base.describe());
    line(QStringLiteral("project"), quoted(report.project));
    line(QStringLiteral("project folder"),
         quoted(report.projectFolder) + (report.projectFolderExists ? QString() : QStringLiteral(" (missing)")));
    line(QStringLiteral("database"), quoted(db.path));
    if (db.file.exists)
        line(QStringLiteral("  file"),
             db.file.kind + (db.file.size >= 0 ? QStringLiteral(", %1 bytes").arg(db.file.size) : QString()));
    else
        line(QStringLiteral("  file"), QStringLiteral("missing"));
    if (db.sqliteHeader)
        line(QStringLiteral("  journal mode"), db.wal ? QStringLiteral("WAL") : QStringLiteral("rollback journal"));
    if (!db.sideFiles.isEmpty())
        line(QStringLiteral("  beside it"), db.sideFiles.join(QStringLiteral(", ")));
    if (db.locks)
        line(QStringLiteral("  locks"), db.locks->describe());
    if (!db.openedAs.isEmpty())
        line(QStringLiteral("  opens"), QStringLiteral("yes, ") + db.openedAs);
    if (!db.quickCheck.isEmpty())
        line(QStringLiteral("  quick_check"), db.quickCheck.join(QStringLiteral("; ")));
    if (db.hasTable) {
        QString table = QStringLiteral("present");
        if (db.rows >= 0)
            table = QStringLiteral("%1 rows, %2 components").arg(db.rows).arg(db.components);
        line(QStringLiteral("  table ComponentId"), table);
        line(QStringLiteral("  columns"), db.columns.join(QStringLiteral(", ")));
    }
    if (db.indexServesIdLookups)
        line(QStringLiteral("  index on Id"),
             *db.indexServesIdLookups ? QStringLiteral("yes (%1)").arg(db.indexDetail) : QStringLiteral("none"));
    line(QStringLiteral("time stamp file"), quoted(ts.path));
    if (!ts.path.isEmpty() && (ts.file.exists || ts.libraryAsked)) {
        if (ts.file.exists)
            line(QStringLiteral("  file"),
                 ts.file.kind + (ts.file.size >= 0 ? QStringLiteral(", %1 bytes").arg(ts.file.size) : QString()));
        else
            line(QStringLiteral("  file"), QStringLiteral("missing"));
        if (ts.firstLine)
            line(QStringLiteral("  first non-empty line"),
                 ts.firstLine->isEmpty() ? QStringLiteral("none") : quoted(*ts.firstLine));
        else if (ts.firstLineBeyondHead)
            line(QStringLiteral("  first non-empty line"),
                 QStringLiteral("not within the first %1 KiB").arg(kTimeStampHead / 1024));
        if (ts.libraryAsked)
            line(QStringLiteral("  last-sync"), ts.libraryError.isEmpty()
                                                    ? QString::number(ts.timeStamp)
                                                    : QStringLiteral("fails: ") + ts.libraryError);
    }
    for (const Finding& finding : report.findings) {
        if (finding.severity == Finding::Problem)
            text += QStringLiteral("problem: %1; so %2\n").arg(finding.text, consequence(finding.stops));
        else
            text += (finding.severity == Finding::Warning ? QStringLiteral("warning: ") : QStringLiteral("note: ")) +
                    finding.text + QLatin1Char('\n');
    }
    switch (report.status()) {
    case 0:
        text += QStringLiteral("result: the library reads this project normally\n");
        break;
    case 1:
        text += QStringLiteral("result: the library reads this project, with the warnings above\n");
        break;
    default:
        text += QStringLiteral("result: the library cannot read this project: %1\n").arg(consequence(report.stopped()));
        break;
    }
    return text;
}

QJsonObject ReportJson(const ProjectReport& report)
{
    const DatabaseFacts& db = report.database;
    const TimeStampFacts& ts = report.timeStamp;
    QJsonObject database = pathJson(db.path, db.file);
    if (db.sqliteHeader) {
        database.insert(QStringLiteral("journalMode"), db.wal ? QStringLiteral("wal") : QStringLiteral("rollback"));
        database.insert(QStringLiteral("sideFiles"), QJsonArray::fromStringList(db.sideFiles));
    }
    if (db.locks) {
        database.insert(QStringLiteral("locks"), db.locks->describe());
        database.insert(QStringLiteral("blocksReaders"), db.locks->blocksReaders());
    }
    database.insert(QStringLiteral("opens"), !db.openedAs.isEmpty());
    if (!db.openedAs.isEmpty())
        database.insert(QStringLiteral("openedAs"), db.openedAs);
    if (!db.quickCheck.isEmpty())
        database.insert(QStringLiteral("quickCheck"), QJsonArray::fromStringList(db.quickCheck));
    database.insert(QStringLiteral("hasTable"), db.hasTable);
    if (db.hasTable) {
        database.insert(QStringLiteral("columns"), QJsonArray::fromStringList(db.columns));
        QStringList missing;
        for (const char* column : kColumns) {
            if (!hasColumn(db.columns, column))
                missing << QLatin1String(column);
        }
        database.insert(QStringLiteral("missingColumns"), QJsonArray::fromStringList(missing));
        database.insert(QStringLiteral("rows"), optionalNumber(db.rows));
        database.insert(QStringLiteral("components"), optionalNumber(db.components));
    }
    if (db.indexServesIdLookups) {
        database.insert(QStringLiteral("indexServesIdLookups"), *db.indexServesIdLookups);
        if (*db.indexServesIdLookups)
            database.insert(QStringLiteral("indexPlan"), db.indexDetail);
    }

    QJsonObject timeStamp = pathJson(ts.path, ts.file);
    if (ts.firstLine)
        timeStamp.insert(QStringLiteral("firstLine"), *ts.firstLine);
    if (ts.libraryAsked) {
        if (ts.libraryError.isEmpty())
            timeStamp.insert(QStringLiteral("timestamp"), ExactInteger(ts.timeStamp));
        else
            timeStamp.insert(QStringLiteral("error"), ts.libraryError);
    }

    QJsonArray problems;
    QJsonArray warnings;
    QJsonArray notes;
    for (const Finding& finding : report.findings) {
        if (finding.severity == Finding::Problem)
            problems.append(QJsonObject{{QStringLiteral("text"), finding.text},
                                        {QStringLiteral("consequence"), consequence(finding.stops)}});
        else
            (finding.severity == Finding::Warning ? warnings : notes).append(finding.text);
    }
    return QJsonObject{
        {QStringLiteral("baseFolder"), report.base.path},
        {QStringLiteral("baseFolderGiven"), report.base.given},
        {QStringLiteral("project"), report.project},
        {QStringLiteral("projectFolder"), QJsonObject{{QStringLiteral("path"), report.projectFolder},
                                                      {QStringLiteral("exists"), report.projectFolderExists}}},
        {QStringLiteral("database"), database},
        {QStringLiteral("timeStamp"), timeStamp},
        {QStringLiteral("problems"), problems},
        {QStringLiteral("warnings"), warnings},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("status"), report.status()}};
}

namespace {

// Opens the database a diagnosis found readable.
QString openReadable(const DatabaseFacts& database, ReadOnlyDatabase& connection)
{
    QString how;
    QString note;
    return connection.open(database.path, database.wal, how, note);
}

} // namespace

std::optional<std::vector<StoredRow>> ReadRows(const DatabaseFacts& database, const QString& componentId,
                                               QString& error)
{
    ReadOnlyDatabase connection;
    error = openReadable(database, connection);
    if (!error.isEmpty())
        return std::nullopt;
    // A column the table lacks reads as NULL, as the library reads it as empty or 0.
    QStringList select;
    for (const char* column : {"Version", "DirtyFlag", "Name", "PublicCompId", "CategoryCode"})
        select << (hasColumn(database.columns, column) ? QLatin1String(column) : QLatin1String("NULL"));
    Statement rows(connection.handle(), QStringLiteral("SELECT %1 FROM ComponentId WHERE Id = ? ORDER BY Version DESC")
                                            .arg(select.join(QStringLiteral(", "))));
    rows.bind(1, componentId);
    std::vector<StoredRow> result;
    while (rows.next()) {
        StoredRow row;
        row.version = rows.readsAsInt(0);
        row.dirtyFlag = rows.readsAsInt(1);
        row.name = rows.text(2);
        row.publicCompId = rows.text(3);
        row.categoryCode = rows.text(4);
        if (!rows.isPlainInteger(0))
            row.storedVersion = rows.stored(0);
        if (!rows.isPlainInteger(1))
            row.storedDirtyFlag = rows.stored(1);
        result.push_back(row);
    }
    if (!rows.ok()) {
        error = readFailure(database.path, rows);
        return std::nullopt;
    }
    return result;
}

std::optional<std::map<QString, int>> ReadVersionMap(const DatabaseFacts& database, const QStringList& ids,
                                                     QString& error)
{
    ReadOnlyDatabase connection;
    error = openReadable(database, connection);
    if (!error.isEmpty())
        return std::nullopt;
    std::map<QString, int> versions;
    std::set<QString> withdrawn;
    const auto add = [&](const QString& id, int version, int dirtyFlag) {
        if (dirtyFlag == 2) {
            versions.erase(id);
            withdrawn.insert(id);
        } else if (withdrawn.count(id) == 0) {
            const auto it = versions.find(id);
            if (it == versions.end())
                versions.emplace(id, version);
            else
                it->second = std::max(it->second, version);
        }
    };
    // One statement for the whole list, whatever its length, with or without an index.
    QJsonArray list;
    for (const QString& id : ids)
        list.append(id);
    Statement rows(connection.handle(),
                   QStringLiteral("SELECT Id, Version, DirtyFlag FROM ComponentId WHERE Id IN (SELECT value FROM "
                                  "json_each(?))"));
    rows.bind(1, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    while (rows.next())
        add(rows.text(0), rows.readsAsInt(1), rows.readsAsInt(2));
    if (!rows.ok()) {
        error = readFailure(database.path, rows);
        return std::nullopt;
    }
    return versions;
}

} // namespace orvolyt::tool
