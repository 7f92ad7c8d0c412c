// What check, latest, versions and syncable say for each way a project's
// library can be broken, and that no diagnostic read changes a file; rows on
// a withdrawn component; projects over a base folder of several projects.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using namespace tooltest;

// The inserts give their values by position, so the column order matters. INTEGER is only an
// affinity in SQLite: text or a real that does not convert without loss is stored as it is, which
// the Rows tests use.
const char* const kSchema = "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
                            "PublicCompId TEXT, CategoryCode TEXT);";
// Four rows of two components. The newest row of A is version 3 with DirtyFlag 0, so A is kept.
// The newest of W is version 2 with DirtyFlag 2, so W is withdrawn. Hence latest A gives 3, latest
// W gives 2, and versions for A,W,Z gives only A at 3.
const char* const kRows = "INSERT INTO ComponentId VALUES ('A', 1, 0, 'Alpha old', 'PA1', 'C'), "
                          "('A', 3, 0, 'Alpha', 'PA3', 'C'), ('W', 1, 0, 'Gone', 'PW', 'C'), "
                          "('W', 2, 2, 'Gone', 'PW', 'C');";
// Lets a lookup by Id find its rows without reading the whole table. A project without it still
// answers, but check warns and exits with 1.
const char* const kIndex = "CREATE INDEX ComponentIdByIdAndVersion ON ComponentId(Id, Version);";

// Joins statements into one script; an empty part adds nothing. Callers take constData() of the
// temporary within the same expression, because the text is gone after it.
QByteArray sql(std::initializer_list<const char*> parts)
{
    QByteArray text;
    for (const char* part : parts)
        text += part;
    return text;
}

// Selects the exit statuses that the BrokenLibrary test expects. For the component Z, which is not
// stored, latest gives 3 under kLookupsFail but 1 under kStoredRowsFail.
enum Answers {
    kNormal,       // latest, versions and syncable answer from the rows
    kLookupsFail,  // the library cannot read the project at all
    kVersionsFail, // versions cannot, latest and syncable can
    // Reads of the stored rows fail; a component that is not stored is
    // still answered so, as its lookup through the index meets no damage.
    kStoredRowsFail,
};

// One way a project can be; `make` builds its files.
struct Broken
{
    // Also the key into expectedCodes() and part of the generated test names, so it must be unique
    // and hold only letters, digits or underscores.
    const char* name;
    // May be null, as for MissingProjectFolder, where creating the base folder is the whole
    // fixture.
    std::function<void(const ProjectFiles& project)> make;
    // 0 when check finds nothing or only notes, 1 when the worst finding is a warning, 3 when
    // there is a problem that makes a command fail.
    int checkStatus;
    // Text check prints, and the reason latest and the others give when they fail.
    QString mention;
    Answers answers = kNormal;
    // A writer in another process holding the file as this statement leaves it.
    const char* writer = nullptr;
    // Whether the ProductLibrary folder exists at all.
    bool folder = true;
};

// GoogleTest finds this by the argument's type and prints the case's name in messages instead of
// the bytes of the structure.
void PrintTo(const Broken& c, std::ostream* os)
{
    *os << c.name;
}

// Writes the database only. Without timeStamp() as well, check reports time-stamp-missing, which
// the TimeTxtMissing case relies on.
void goodDatabase(const ProjectFiles& project, bool index = true)
{
    project.writeDb(sql({kSchema, kRows, index ? kIndex : ""}).constData());
}

// The default stamp is the number that the Verdicts test expects back from last-sync; the line
// ends in CR LF.
void timeStamp(const ProjectFiles& project, const QByteArray& content = "1718006400\r\n")
{
    project.writeTimeStamp(content);
}

// Many rows and an index; then the table's page that holds A's rows is
// overwritten. Counts still come from the index, so only quick_check and a
// read of the rows find the damage.
void damagedPage(const ProjectFiles& p)
{
    // The filler comes first and the four known rows after it, so A's rows land on a late page,
    // away from the first page with its schema. The index is created last, over sound data, and
    // stays whole.
    p.writeDb(sql({kSchema,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO "
                   "ComponentId SELECT 'F' || i, 1, 0, hex(randomblob(40)), 'P', 'C' FROM n;",
                   kRows, kIndex})
                  .constData());
    // A failed ASSERT here leaves only this function. Its caller has to look at HasFatalFailure()
    // before it uses the files.
    QFile file(p.dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // SQLite's default page size, which writeDb is taken to use.
    const int page = 4096;
    // The index stores Id and Version but not Name, so this text leads to a page of the table and
    // not to one of the index.
    const int at = bytes.indexOf("Alpha old");
    ASSERT_GT(at, 0);
    // Rounds the offset down to the start of its page: at 270500 the division gives 66, and 66 *
    // 4096 is 270336.
    ASSERT_TRUE(file.seek(at / page * page));
    // 0xff is no valid type of b-tree page, so SQLite reports damage as soon as it reads this
    // page.
    ASSERT_EQ(file.write(QByteArray(page, '\xff')), page);
    file.close();
    // With a sound stamp the damaged page remains the only finding.
    timeStamp(p);
}

// Built once and shared by both parametrised suites. Paths in the expected texts start with BASE
// because CaseFolders::run puts that word in place of the real folder. A new case also needs an
// entry in expectedCodes().
const std::vector<Broken>& brokenCases()
{
    static const std::vector<Broken> cases = {
        {"Healthy",
         [](const ProjectFiles& p) {
             goodDatabase(p);
             timeStamp(p);
         },
         0, "result: the library reads this project normally"},
        // Neither the project nor the base folder it would be in.
        {"MissingBaseFolder", [](const ProjectFiles& p) { ASSERT_TRUE(QDir().rmdir(QFileInfo(p.folder()).path())); }, 3,
         "the base folder 'BASE' does not exist", kLookupsFail, nullptr, false},
        {"MissingProjectFolder", nullptr, 3, "there is no project folder 'BASE/p'", kLookupsFail, nullptr, false},
        {"MissingProductLibraryFolder", [](const ProjectFiles& p) { QDir().rmdir(p.libraryFolder()); }, 3,
         "there is no folder 'BASE/p/ProductLibrary'", kLookupsFail},
        {"MissingFile", [](const ProjectFiles& p) { timeStamp(p); }, 3,
         "there is no file 'BASE/p/ProductLibrary/ProductLibrary.db3'", kLookupsFail},
        {"EmptyFile",
         [](const ProjectFiles& p) {
             WriteFile(p.dbPath(), "");
             timeStamp(p);
         },
         3, "is empty (0 bytes): SQLite reads it as a database without tables", kLookupsFail},
        {"RandomBytes",
         [](const ProjectFiles& p) {
             QByteArray bytes(4096, '\0');
             // A fixed seed gives the same bytes on each run, so the verdict cannot change between
             // runs.
             QRandomGenerator generator(12);
             for (char& c : bytes)
                 c = static_cast<char>(generator.bounded(256));
             WriteFile(p.dbPath(), bytes);
             timeStamp(p);
         },
         3, "is not an SQLite database", kLookupsFail},
        {"TruncatedFile",
         [](const ProjectFiles& p) {
             // Rows enough for many pages; A's come last, beyond the cut.
             QByteArray fill = sql({kSchema,
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                    "WHERE i < 3000) INSERT INTO ComponentId SELECT 'F' || i, 1, 0, "
                                    "hex(randomblob(40)), 'P', 'C' FROM n;",
                                    kRows});
             p.writeDb(fill.constData());
             QFile file(p.dbPath());
             // The first page survives and still describes the table and the full size, but two
             // thirds of the pages are missing, among them those with A's rows.
             ASSERT_TRUE(file.resize(file.size() / 3));
             timeStamp(p);
         },
         3, "is damaged", kLookupsFail},
        {"DamagedPage", damagedPage, 3, "is damaged", kStoredRowsFail},
        {"NoTable",
         [](const ProjectFiles& p) {
             // A valid database, so the only thing wrong is that the table the lookups need is
             // absent.
             p.writeDb("CREATE TABLE Other(x);");
             timeStamp(p);
         },
         3, "there is no table ComponentId in 'BASE/p/ProductLibrary/ProductLibrary.db3'", kLookupsFail},
        {"MissingVersionColumn",
         [](const ProjectFiles& p) {
             // Lacks four things: Version, the two record columns PublicCompId and CategoryCode,
             // and an index. That makes the four codes listed for this case. DirtyFlag is present
             // and so brings no finding of its own.
             p.writeDb("CREATE TABLE ComponentId(Id TEXT, DirtyFlag INTEGER, Name TEXT);"
                       "INSERT INTO ComponentId VALUES ('A', 0, 'Alpha');");
             timeStamp(p);
         },
         3, "table ComponentId has no column Version, which every lookup reads", kLookupsFail},
        {"MissingDirtyFlagColumn",
         [](const ProjectFiles& p) {
             // An index on Id alone is enough to avoid the index warning. The two absent record
             // columns add notes, and the absent DirtyFlag is the one problem.
             p.writeDb("CREATE TABLE ComponentId(Id TEXT, Version INTEGER, Name TEXT);"
                       "INSERT INTO ComponentId VALUES ('A', 1, 'Alpha old'), ('A', 3, 'Alpha');"
                       "CREATE INDEX ById ON ComponentId(Id);");
             timeStamp(p);
         },
         3, "table ComponentId has no column DirtyFlag, which versions reads", kVersionsFail},
        // A note and nothing worse: the project reads normally.
        {"MissingRecordColumn",
         [](const ProjectFiles& p) {
             // The usual four rows with CategoryCode left out, so the answers of latest, versions
             // and syncable stay those of a healthy project.
             p.writeDb(sql({"CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
                            "PublicCompId TEXT);",
                            "INSERT INTO ComponentId VALUES ('A', 1, 0, 'Alpha old', 'PA1'), ('A', 3, 0, 'Alpha', "
                            "'PA3'), ('W', 1, 0, 'Gone', 'PW'), ('W', 2, 2, 'Gone', 'PW');",
                            kIndex})
                           .constData());
             timeStamp(p);
         },
         0, "note: table ComponentId has no column CategoryCode: latest reads it as empty text"},
        {"NoIndex",
         [](const ProjectFiles& p) {
             // The 4 in the expected warning is the number of rows in kRows; adding a row there
             // changes this text too.
             goodDatabase(p, false);
             timeStamp(p);
         },
         1, "warning: no index serves lookups by Id: each lookup reads all 4 rows of ComponentId"},
        {"LockedByWriter",
         [](const ProjectFiles& p) {
             goodDatabase(p);
             timeStamp(p);
         },
         3, QStringLiteral("is locked by another process (") + kWriterLockText, kLookupsFail,
         "BEGIN EXCLUSIVE; INSERT INTO ComponentId VALUES ('A', 9, 0, 'x', 'x', 'x');"},
        // RESERVED lets readers in: the project reads as it was before the write.
        {"ReservedByWriter",
         [](const ProjectFiles& p) {
             // The writer's version 9 is not committed. latest must still answer 3, which shows
             // that the read sees the last committed state.
             goodDatabase(p);
             timeStamp(p);
         },
         0, "result: the library reads this project normally", kNormal,
         "BEGIN IMMEDIATE; INSERT INTO ComponentId VALUES ('A', 9, 0, 'x', 'x', 'x');"},
        {"WalFile",
         [](const ProjectFiles& p) {
             // The journal mode is set before the tables are made and is stored in the file, so
             // later connections find it in WAL mode as well.
             p.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
             timeStamp(p);
         },
         0, "journal mode: WAL"},
        {"FifoInPlaceOfTheFile",
         [](const ProjectFiles& p) {
             // GTEST_SKIP returns only from this lambda. The code that called it has to look at
             // IsSkipped() before it goes on.
             if (!WhyNoSpecialFileInAFolder().empty())
                 GTEST_SKIP() << WhyNoSpecialFileInAFolder();
             MakeFifo(p.dbPath());
             timeStamp(p);
         },
         3, "'BASE/p/ProductLibrary/ProductLibrary.db3' is a FIFO, not a file", kLookupsFail},
        {"TimeTxtMissing", [](const ProjectFiles& p) { goodDatabase(p); }, 3,
         "problem: time stamp file not exist 'BASE/p/ProductLibrary/time.txt'; so last-sync fails"},
        {"TimeTxtEmpty",
         [](const ProjectFiles& p) {
             // An empty file differs from an absent one: the codes are time-stamp-rejected here
             // and time-stamp-missing there.
             goodDatabase(p);
             timeStamp(p, "");
         },
         3, "problem: time stamp not found; so last-sync fails"},
        {"TimeTxtUnparsable",
         [](const ProjectFiles& p) {
             // The first line is blank, so the reader must pass over it to reach "12x", where the
             // trailing letter makes the number invalid.
             goodDatabase(p);
             timeStamp(p, "\r\n12x\r\n");
         },
         3, "first non-empty line: '12x'\n  last-sync: fails: fail to parse time stamp to int64_t"},
        {"TimeTxtIsAFifo",
         [](const ProjectFiles& p) {
             goodDatabase(p);
             if (!WhyNoSpecialFileInAFolder().empty())
                 GTEST_SKIP() << WhyNoSpecialFileInAFolder();
             MakeFifo(p.timeStampPath());
         },
         3, "'BASE/p/ProductLibrary/time.txt' is a FIFO, not a file"},
        {"TimeTxtIsADevice",
         [](const ProjectFiles& p) {
             goodDatabase(p);
             if (!WhyNoSpecialFileInAFolder().empty())
                 GTEST_SKIP() << WhyNoSpecialFileInAFolder();
             LinkToCharacterDevice(p.timeStampPath());
         },
         3, "'BASE/p/ProductLibrary/time.txt' is a character device, not a file"},
        {"TimeTxtHuge",
         [](const ProjectFiles& p) {
             goodDatabase(p);
             // A gibibyte of line ends, sparse, with a stamp only at its end.
             QFile file(p.timeStampPath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // 64 * 1024 line ends fill the whole 64 KiB in which check looks for a line, so it
             // finds none there. The resize then stretches the file to 1,073,741,824 bytes without
             // writing them.
             ASSERT_TRUE(file.write(QByteArray(64 * 1024, '\n')) > 0);
             ASSERT_TRUE(file.resize(1LL << 30));
         },
         3, "first non-empty line: not within the first 64 KiB"},
    };
    return cases;
}

// The codes of check's findings for each case, in the order it finds them.
const std::map<QString, QStringList>& expectedCodes()
{
    // A code stands here once per finding: record-column-missing appears twice where both
    // PublicCompId and CategoryCode are absent. The cases without a library folder also have no
    // time.txt, which accounts for their second code. ReservedByWriter and WalFile expect no
    // finding at all.
    static const std::map<QString, QStringList> codes = {
        {"Healthy", {}},
        {"MissingBaseFolder", {"base-folder-missing", "time-stamp-missing"}},
        {"MissingProjectFolder", {"project-folder-missing", "time-stamp-missing"}},
        {"MissingProductLibraryFolder", {"library-folder-missing", "time-stamp-missing"}},
        {"MissingFile", {"database-missing"}},
        {"EmptyFile", {"database-empty"}},
        {"RandomBytes", {"database-not-sqlite"}},
        {"TruncatedFile", {"database-damaged"}},
        {"DamagedPage", {"database-damaged"}},
        {"NoTable", {"table-missing"}},
        {"MissingVersionColumn",
         {"lookup-column-missing", "record-column-missing", "record-column-missing", "index-missing"}},
        {"MissingDirtyFlagColumn", {"dirty-flag-column-missing", "record-column-missing", "record-column-missing"}},
        {"MissingRecordColumn", {"record-column-missing"}},
        {"NoIndex", {"index-missing"}},
        {"LockedByWriter", {"database-locked"}},
        {"ReservedByWriter", {}},
        {"WalFile", {}},
        {"FifoInPlaceOfTheFile", {"database-not-a-file"}},
        {"TimeTxtMissing", {"time-stamp-missing"}},
        {"TimeTxtEmpty", {"time-stamp-rejected"}},
        {"TimeTxtUnparsable", {"time-stamp-rejected"}},
        {"TimeTxtIsAFifo", {"time-stamp-not-a-file"}},
        {"TimeTxtIsADevice", {"time-stamp-not-a-file"}},
        {"TimeTxtHuge", {"time-stamp-rejected"}},
    };
    return codes;
}

// A case's files, each time under a new base folder of one temporary
// folder, and the tool run on such a base folder, which what it says then
// names as BASE.
class CaseFolders
{
protected:
    // The files of `c` under the base folder `name`, and its writer when
    // `writer` is given and the case has one.
    QString build(const Broken& c, const QString& name, std::unique_ptr<HeldConnection>* writer = nullptr)
    {
        // The name keeps several builds apart within one test: Verdicts uses "looked", "native"
        // and "qt". The path is returned even when building failed, since an ASSERT in make() does
        // not leave this function, so callers check for a fatal failure.
        const QString base = m_root.path() + "/" + name;
        make(c, base, writer);
        return base;
    }

    static Result run(const QString& base, const QStringList& arguments,
                      const QProcessEnvironment& environment = toolEnvironment(),
                      const QString& program = QStringLiteral(ORVOLYT_TOOL_PATH))
    {
        // Runs the tool with --base-folder ahead of the command. The folder's random name is then
        // replaced in both outputs, which lets expected texts be constants.
        Result result = runTool(QStringList{"--base-folder", base} + arguments, {}, environment, program);
        result.out.replace(base, "BASE");
        result.err.replace(base, "BASE");
        return result;
    }

    // Removed together with the fixture. Writers are held by locals of the test body, so their
    // connections are closed before the files go.
    QTemporaryDir m_root;

private:
    void make(const Broken& c, const QString& base, std::unique_ptr<HeldConnection>* writer) const
    {
        // The order matters: the folders first, then the files, then the writer, which opens an
        // existing database and would fail without one.
        ASSERT_TRUE(m_root.isValid());
        const ProjectFiles project(base, "p");
        // Without c.folder only the base folder is made. That is all MissingProjectFolder needs,
        // and MissingBaseFolder then removes it again with rmdir, which works because it is empty.
        ASSERT_TRUE(QDir().mkpath(c.folder ? project.libraryFolder() : base));
        if (c.make)
            c.make(project);
        // No connection is opened after a failed or skipped build, as the database may not exist
        // then. BrokenLibrary passes no writer pointer and opens its own connection later.
        if (c.writer && writer && !::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped()) {
            *writer = std::make_unique<HeldConnection>(project.dbPath(), c.writer);
            ASSERT_TRUE((*writer)->ok());
        }
    }
};

// Each test instance gets its own files. SetUp leaves out the writer so that the test can record
// the files before a connection touches them.
class BrokenLibrary : public ::testing::TestWithParam<Broken>, protected CaseFolders
{
protected:
    // When this fails or skips, as the FIFO cases may, GoogleTest does not run the test body.
    void SetUp() override { m_base = build(GetParam(), "base"); }

    ProjectFiles project() const { return {m_base, "p"}; }

    Result run(const QStringList& arguments) const { return CaseFolders::run(m_base, arguments); }

    QString m_base;
};

TEST_P(BrokenLibrary, CheckNamesTheCauseAndTheAnswersTellFailureFromAbsence)
{
    const Broken& c = GetParam();
    // Taken before the writer opens the database and compared at the very end, after it has
    // closed.
    const std::map<QString, std::string> contentBefore = snapshot(m_base, false);
    // As a host's synchroniser holds it while it writes.
    std::unique_ptr<HeldConnection> writer;
    if (c.writer) {
        // The connection belongs to the test's process and the tool is another one, so the tool
        // meets the lock as a foreign lock.
        writer = std::make_unique<HeldConnection>(project().dbPath(), c.writer);
        ASSERT_TRUE(writer->ok());
    }
    // A second record, because the writer's open transaction may itself have put files beside the
    // database. What check does is measured against this state.
    const std::map<QString, std::string> before = snapshot(m_base);

    const Result check = run({"check", "p"});
    EXPECT_EQ(check.status, c.checkStatus) << check;
    EXPECT_TRUE(check.out.contains(c.mention)) << c.mention.toStdString() << "\n" << check;
    // The lock names the writer's process, so support can find it, where
    // the system can tell.
    if (writer && c.checkStatus == 3 && kLockProbeNamesProcess) {
        EXPECT_TRUE(check.out.contains(QStringLiteral("process %1)").arg(writer->pid()))) << check;
    }
    // Findings are check's answer and go to standard output, even when it exits with 3.
    EXPECT_EQ(check.err, "") << check;
    EXPECT_TRUE(check.out.contains("base folder: 'BASE' (given with --base-folder)")) << check;
    EXPECT_EQ(snapshot(m_base), before) << "check changed the project's files";

    const Result json = run({"--json", "check", "p"});
    EXPECT_EQ(json.status, c.checkStatus) << json;
    // Output that is not JSON parses to an empty object. The default of -1 then makes the status
    // comparison fail instead of passing as 0.
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(report.value("status").toInt(-1), c.checkStatus) << json;
    EXPECT_EQ(report.value("project").toString(), "p") << json;
    // The path is reported in every case, also where the file or its folder does not exist.
    EXPECT_EQ(report.value("database").toObject().value("path").toString(), "BASE/p/ProductLibrary/ProductLibrary.db3");
    EXPECT_EQ(snapshot(m_base), before) << "check --json changed the project's files";

    // Each finding in one shape, with a code that scripts can rely on; the
    // problems name the commands they make fail, and nothing else does.
    const QJsonArray findings = report.value("findings").toArray();
    QStringList codes;
    for (const QJsonValue& value : findings) {
        const QJsonObject finding = value.toObject();
        // QJsonObject returns its keys sorted, so this list has to stay in alphabetical order.
        EXPECT_EQ(finding.keys(), (QStringList{"code", "message", "severity", "stops"})) << json;
        codes << finding.value("code").toString();
        const QString severity = finding.value("severity").toString();
        // Holds in both directions: a problem names at least one command that it stops, and a note
        // or a warning names none.
        EXPECT_EQ(finding.value("stops").toArray().isEmpty(), severity != "problem") << json;
        // Ties the two forms of output together: the text must show the same message after the
        // same severity.
        EXPECT_TRUE(check.out.contains(severity + ": " + finding.value("message").toString())) << check;
    }
    // A case without an entry gets a readable failure here instead of the exception that at()
    // would throw below.
    ASSERT_EQ(expectedCodes().count(c.name), 1U) << "no expected codes for " << c.name;
    EXPECT_EQ(codes, expectedCodes().at(c.name)) << json;
    // projects gives each project's findings, check's own.
    const Result listed = run({"--json", "projects"});
    const QJsonArray projects = QJsonDocument::fromJson(listed.out.toUtf8()).object().value("projects").toArray();
    // Where the project folder was not made, there is no entry to compare.
    if (c.folder) {
        ASSERT_EQ(projects.size(), 1) << listed;
        EXPECT_EQ(projects.at(0).toObject().value("findings").toArray(), findings) << listed;
        // It lists warnings and problems, not notes, and says so by its status.
        EXPECT_EQ(listed.status, c.checkStatus == 0 ? 0 : 1) << listed;
    }

    // The words before the reason, shared by the text and the JSON errors. The comparisons below
    // add the case's own reason.
    const QString cannot = "the library could not read project 'p' (base folder 'BASE'): ";
    const Result latest = run({"latest", "p", "A"});
    const Result missing = run({"latest", "p", "Z"});
    const Result latestJson = run({"--json", "latest", "p", "A"});
    const Result versions = run({"versions", "p", "A,W,Z"});
    const Result versionsJson = run({"--json", "versions", "p", "A,W,Z"});
    const Result syncable = run({"syncable", "p", "A", "3"});
    const Result eligible = run({"--json", "syncable", "p", "A", "4"});
    const Result present = run({"syncable", "p", "A", "0", "--presence-only"});
    const Result rows = run({"rows", "p", "A"});
    const Result noRows = run({"rows", "p", "Z"});
    if (c.answers == kLookupsFail || c.answers == kStoredRowsFail) {
        EXPECT_EQ(latest.status, 3) << latest;
        EXPECT_EQ(missing.status, c.answers == kStoredRowsFail ? 1 : 3) << missing;
        // A failed read leaves standard output empty, so a script does not take part of an answer
        // for a whole one.
        EXPECT_EQ(latest.out, "") << latest;
        EXPECT_TRUE(latest.err.contains("orvolyt-localdb: " + cannot)) << latest;
        // For a held lock only the start of check's text is required of the other commands, since
        // check goes on to say which lock it is.
        const QString reason = c.writer ? QString("is locked by another process") : c.mention;
        EXPECT_TRUE(latest.err.contains(reason)) << latest;
        EXPECT_EQ(latestJson.status, 3) << latestJson;
        EXPECT_TRUE(
            QJsonDocument::fromJson(latestJson.out.toUtf8()).object().value("error").toString().startsWith(cannot))
            << latestJson;
        EXPECT_EQ(versions.status, 3) << versions;
        EXPECT_EQ(versions.out, "") << versions;
        EXPECT_TRUE(versions.err.contains(cannot)) << versions;
        EXPECT_EQ(versionsJson.status, 3) << versionsJson;
        EXPECT_TRUE(
            QJsonDocument::fromJson(versionsJson.out.toUtf8()).object().value("error").toString().contains(reason))
            << versionsJson;
        // Both answers are what a failed lookup gives; the status tells.
        EXPECT_EQ(syncable.status, 3) << syncable;
        // Asked about version 3, a healthy project answers false, because 3 is already stored. The
        // failed lookup prints true here, so a script must look at the exit status and not only at
        // the word.
        EXPECT_EQ(syncable.out, "true\n") << syncable;
        EXPECT_EQ(eligible.status, 3) << eligible;
        EXPECT_TRUE(QJsonDocument::fromJson(eligible.out.toUtf8()).object().value("syncable").toBool()) << eligible;
        EXPECT_EQ(present.status, 3) << present;
        // The opposite happens with --presence-only: the answer is false although A may well be
        // stored. Status 3 keeps that apart from a real absence, which gives 1.
        EXPECT_EQ(present.out, "false\n") << present;
        EXPECT_EQ(rows.status, 3) << rows;
        EXPECT_EQ(rows.out, "") << rows;
        EXPECT_TRUE(rows.err.contains("orvolyt-localdb: cannot read the rows of component 'A' in project 'p' (base "
                                      "folder 'BASE'): "))
            << rows;
        EXPECT_EQ(noRows.status, c.answers == kStoredRowsFail ? 1 : 3) << noRows;
    } else {
        EXPECT_EQ(latest.status, 0) << latest;
        // Only the first fields are compared, because the rest differs between the cases;
        // MissingRecordColumn, for one, has no category.
        EXPECT_TRUE(latest.out.startsWith("id: A\nversion: 3\nname: Alpha\n")) << latest;
        EXPECT_EQ(missing.status, 1) << missing;
        EXPECT_TRUE(missing.err.contains("no stored record of component 'Z' in project 'p' (base folder 'BASE')"))
            << missing;
        EXPECT_EQ(latestJson.status, 0) << latestJson;
        // The stored version is 3, so an offered 3 is not newer and the answer is false with
        // status 1. The offered 4 below is newer and gives true with status 0.
        EXPECT_EQ(syncable.status, 1) << syncable;
        EXPECT_EQ(syncable.out, "false\n") << syncable;
        EXPECT_EQ(eligible.status, 0) << eligible;
        EXPECT_EQ(eligible.out, "{\"syncable\":true}\n") << eligible;
        EXPECT_EQ(present.status, 0) << present;
        // Without DirtyFlag the withdrawn rows cannot be told apart, so versions fails while
        // latest and syncable, checked above, still answer.
        if (c.answers == kVersionsFail) {
            EXPECT_EQ(versions.status, 3) << versions;
            EXPECT_TRUE(versions.err.contains(cannot + c.mention)) << versions;
            EXPECT_EQ(versionsJson.status, 3) << versionsJson;
            // rows shows the stored rows and latest's answer, and fails for versions' sake.
            EXPECT_EQ(rows.status, 3) << rows;
            EXPECT_TRUE(rows.out.contains("latest: version 3, from the first row above\nversions: cannot read it: " +
                                          c.mention))
                << rows;
            EXPECT_EQ(noRows.status, 3) << noRows;
            EXPECT_TRUE(noRows.out.contains("versions: cannot read it: " + c.mention)) << noRows;
        } else {
            EXPECT_EQ(versions.status, 0) << versions;
            // Three components were asked for and one is left: W is withdrawn and Z is not stored.
            // Leaving them out is no error.
            EXPECT_EQ(versions.out, "A\t3\n") << versions;
            EXPECT_EQ(versionsJson.out, "{\"A\":3}\n") << versionsJson;
            EXPECT_EQ(rows.status, 0) << rows;
            EXPECT_TRUE(rows.out.contains("latest: version 3, from the first row above\nversions: keeps it, at "
                                          "version 3\n"))
                << rows;
            // Nothing is stored for Z, which is a negative answer, 1, and not a failure.
            EXPECT_EQ(noRows.status, 1) << noRows;
        }
    }
    // Nor did the tool's own reads for the reasons above. (The library's own
    // reads of a WAL file make -wal and -shm files for a while.)
    writer.reset();
    // Closing the writer rolled its open insert back, so the content must equal what was there
    // before the writer and the commands ran.
    EXPECT_EQ(snapshot(m_base, false), contentBefore) << "a command changed the project's files";
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenLibrary, ::testing::ValuesIn(brokenCases()), RowName());

// The tool's verdict against what the library then answers. check and
// projects look at each case; the case is then built afresh for each of the
// library's read paths (a read of the library may change the files, as a
// rollback does), and latest, versions, syncable and last-sync answer there
// exactly as check's findings said: a command a problem's "stops" names
// fails (exit 3, with the reason), every other answers from the rows.
struct Verdict
{
    // The same kind of fixture as in the suite above, with its files, its check status and its
    // writer. Its answers field is not used here: the expectations come from the findings'
    // "stops".
    Broken fixture;
    // The codes of check's findings.
    QStringList codes;
    // Run by a tool that cannot load Qt's SQLite driver.
    bool noDriver = false;
};

void PrintTo(const Verdict& c, std::ostream* os)
{
    *os << c.fixture.name;
}

// A database left as an interrupted write leaves it: a writer's transaction
// has changed A's newest row and spilled pages into the file, and its
// journal holds what they were. Copies of both, taken while the writer
// waits, are the project's files.
void hotJournal(const ProjectFiles& p)
{
    // Leaves a database with a changed row and the journal that can undo it. After the rollback
    // the newest version of A is 3 again and not 9, which is what the commands must answer.
    goodDatabase(p);
    timeStamp(p);
    const QString scratch = p.libraryFolder() + "/scratch.db3";
    // The writer works on a scratch copy. When it closes it rolls back and deletes its journal,
    // which would undo the damage if it worked on the project's own file.
    ASSERT_TRUE(QFile::copy(p.dbPath(), scratch));
    {
        // A cache of two pages is far too small for 2000 filler rows. SQLite therefore writes
        // changed pages into the file before any commit, and it must have put their old content in
        // the journal first.
        const HeldConnection writer(scratch, "PRAGMA cache_size=2; BEGIN; UPDATE ComponentId SET Version = 9 WHERE "
                                             "Id = 'A' AND Version = 3; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                             "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO ComponentId SELECT "
                                             "'F' || i, 1, 0, hex(randomblob(100)), 'P', 'C' FROM n;");
        ASSERT_TRUE(writer.ok());
        // QFile::copy does not overwrite, so the sound database has to be removed first.
        ASSERT_TRUE(QFile::remove(p.dbPath()));
        ASSERT_TRUE(QFile::copy(scratch, p.dbPath()));
        // SQLite looks for a journal under the database's name plus "-journal". The copy has no
        // writer that holds a lock on it, and that is what makes the journal hot.
        ASSERT_TRUE(QFile::copy(scratch + "-journal", p.dbPath() + "-journal"));
    }
    // The writer's block has ended, so its journal is already gone and only the scratch database
    // is left to remove.
    QFile::remove(scratch);
}

std::vector<Verdict> verdictCases()
{
    std::vector<Verdict> cases;
    // Reuses every case of the other suite. at() throws for a case that has no expected codes, so
    // a forgotten entry shows while the tests are being registered.
    for (const Broken& c : brokenCases())
        cases.push_back({c, expectedCodes().at(c.name)});
    // A warning and not a problem: the library can roll the journal back here, so its commands
    // still answer. In a folder that cannot be written the same files are a problem, as a
    // ReadOnlyFolder test shows.
    cases.push_back({{"HotJournal", hotJournal, 1, "has a hot journal left by an interrupted write"}, {"hot-journal"}});
    // The files are sound. The last value selects a tool without the driver, so the cause lies
    // outside the project.
    cases.push_back({{"MissingSqliteDriver",
                      [](const ProjectFiles& p) {
                          goodDatabase(p);
                          timeStamp(p);
                      },
                      3, "Qt's SQLite driver QSQLITE cannot be loaded", kLookupsFail},
                     {"driver-missing"},
                     true});
    // A WAL file in a folder the reader may not write needs another user where
    // the tests run as root: ReadOnlyFolder.* holds those cases.
    return cases;
}

// Unlike BrokenLibrary, a test here builds its files several times, once for the look and once for
// each read path.
class Verdicts : public ::testing::TestWithParam<Verdict>, protected CaseFolders
{
protected:
    QString build(const QString& name, std::unique_ptr<HeldConnection>& writer)
    {
        // Always passes the pointer, so a case with a writer is locked from the moment its files
        // exist. The test owns the connection.
        return CaseFolders::build(GetParam().fixture, name, &writer);
    }

    // On the library's read path `reader` (SQLite's own functions when
    // empty), by the tool without Qt's SQLite driver where the case says so.
    Result run(const QString& base, const QStringList& arguments, const QByteArray& reader = {})
    {
        QProcessEnvironment environment = toolEnvironment();
        // Removed first, so that a value in the environment of the test run cannot choose the read
        // path for a run that asks for the default one.
        environment.remove("ORVOLYT_LOCALDB_READER");
        if (!reader.isEmpty())
            environment.insert("ORVOLYT_LOCALDB_READER", QString::fromLatin1(reader));
        QString program = QStringLiteral(ORVOLYT_TOOL_PATH);
        if (GetParam().noDriver) {
            // Made on first use and kept, since one test runs the tool many times.
            if (m_noDriver.isEmpty())
                m_noDriver = ToolWithoutSqliteDriver(m_root.path());
            program = m_noDriver;
            // Qt also searches the folders of this variable for plugins and could find the driver
            // there after all.
            environment.remove("QT_PLUGIN_PATH");
        }
        return CaseFolders::run(base, arguments, environment, program);
    }

    QString m_noDriver;
};

// First check and projects look at one build, and the commands named by the "stops" of its
// findings are collected. Then, for each read path, a fresh build is asked the same questions, and
// a command has to fail exactly when it was named.
TEST_P(Verdicts, CheckPredictsWhatTheLibraryAnswersOnBothReadPaths)
{
    const Verdict& v = GetParam();
    // Asked before anything is built, as ToolWithoutSqliteDriver would record a failure on a
    // platform that cannot make such a tool.
    if (v.noDriver && !WhyNoToolWithoutSqliteDriver().empty())
        GTEST_SKIP() << WhyNoToolWithoutSqliteDriver();
    const Broken& c = v.fixture;
    std::unique_ptr<HeldConnection> writer;
    const QString looked = build("looked", writer);
    // An ASSERT that failed inside build() returned only from its helper, so the test has to stop
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    // A fixture this platform cannot make (a FIFO, a device) skips the case.
    if (IsSkipped())
        return;
    // Recorded after the writer has opened its connection, so that the files it creates are not
    // blamed on check.
    const std::map<QString, std::string> before = snapshot(looked);

    const Result check = run(looked, {"--json", "check", "p"});
    EXPECT_EQ(check.status, c.checkStatus) << check;
    const QJsonObject report = QJsonDocument::fromJson(check.out.toUtf8()).object();
    const QJsonArray findings = report.value("findings").toArray();
    QStringList codes;
    // The union over all findings. A command may appear more than once, which does no harm because
    // the list is only searched.
    QStringList stopped;
    for (const QJsonValue& finding : findings) {
        codes << finding.toObject().value("code").toString();
        for (const QJsonValue& command : finding.toObject().value("stops").toArray())
            stopped << command.toString();
    }
    EXPECT_EQ(codes, v.codes) << check;
    // Status 3 and a stopped command must go together: neither may occur without the other.
    EXPECT_EQ(check.status == 3, !stopped.isEmpty()) << check;
    const QString text = run(looked, {"check", "p"}).out;
    EXPECT_TRUE(text.contains(c.mention)) << text.toStdString();
    if (c.folder) {
        const Result listed = run(looked, {"--json", "projects"});
        const QJsonArray projects = QJsonDocument::fromJson(listed.out.toUtf8()).object().value("projects").toArray();
        ASSERT_EQ(projects.size(), 1) << listed;
        EXPECT_EQ(projects.at(0).toObject().value("findings").toArray(), findings) << listed;
        EXPECT_EQ(listed.status, c.checkStatus == 0 ? 0 : 1) << listed;
    }
    EXPECT_EQ(snapshot(looked), before) << "check or projects changed the project's files";
    writer.reset();

    const QString cannot = "the library could not read project 'p' (base folder 'BASE'): ";
    // An empty name leaves ORVOLYT_LOCALDB_READER unset, which selects SQLite's own functions;
    // "qt" selects Qt's driver.
    for (const QByteArray& reader : {QByteArray(), QByteArray("qt")}) {
        SCOPED_TRACE(reader.isEmpty() ? "native row source" : "Qt row source");
        // Declared inside the loop, so the connection for one read path closes before the next
        // path's files are built.
        std::unique_ptr<HeldConnection> held;
        // In the HotJournal case the first read rolls the journal back and deletes it. On shared
        // files the second read path would find a sound project and prove nothing.
        const QString asked = build(reader.isEmpty() ? "native" : "qt", held);
        ASSERT_FALSE(HasFatalFailure());
        const auto fails = [&](const char* command) { return stopped.contains(command); };
        const auto expectFailure = [&](const Result& r) {
            EXPECT_EQ(r.status, 3) << r;
            EXPECT_TRUE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("error").toString().startsWith(cannot))
                << r;
        };

        // Must stay the first command on these files: the hot-journal check at the end of the loop
        // expects the note in its output.
        const Result latest = run(asked, {"--json", "latest", "p", "A"}, reader);
        if (fails("latest")) {
            expectFailure(latest);
        } else {
            EXPECT_EQ(latest.status, 0) << latest;
            // Also 3 where a writer has an uncommitted version 9, and where a hot journal has to
            // undo a change to 9.
            EXPECT_EQ(QJsonDocument::fromJson(latest.out.toUtf8()).object().value("version").toInt(), 3) << latest;
        }
        const Result versions = run(asked, {"--json", "versions", "p", "A,W,Z"}, reader);
        if (fails("versions")) {
            expectFailure(versions);
        } else {
            EXPECT_EQ(versions.status, 0) << versions;
            EXPECT_EQ(versions.out, "{\"A\":3}\n") << versions;
        }
        const Result notNewer = run(asked, {"--json", "syncable", "p", "A", "3"}, reader);
        if (fails("syncable")) {
            expectFailure(notNewer);
            // A failed lookup reports true besides the error, where a healthy project answers
            // false for this same question.
            EXPECT_TRUE(QJsonDocument::fromJson(notNewer.out.toUtf8()).object().value("syncable").toBool()) << notNewer;
        } else {
            EXPECT_EQ(notNewer.status, 1) << notNewer;
            EXPECT_EQ(notNewer.out, "{\"syncable\":false}\n") << notNewer;
        }
        // rows shows what latest and versions answer, so it fails when either does.
        const Result rows = run(asked, {"--json", "rows", "p", "A"}, reader);
        if (fails("latest") || fails("versions")) {
            EXPECT_EQ(rows.status, 3) << rows;
            EXPECT_FALSE(QJsonDocument::fromJson(rows.out.toUtf8()).object().value("error").toString().isEmpty())
                << rows;
        } else {
            EXPECT_EQ(rows.status, 0) << rows;
            const QJsonObject shown = QJsonDocument::fromJson(rows.out.toUtf8()).object();
            EXPECT_EQ(shown.value("latest").toInt(), 3) << rows;
            EXPECT_EQ(shown.value("versions").toInt(), 3) << rows;
        }
        // Depends on time.txt and not on the rows. Where no finding stops it, the stamp written by
        // timeStamp() must come back, even if the database itself cannot be read.
        const Result lastSync = run(asked, {"--json", "last-sync", "p"}, reader);
        if (fails("last-sync")) {
            EXPECT_EQ(lastSync.status, 3) << lastSync;
            EXPECT_FALSE(QJsonDocument::fromJson(lastSync.out.toUtf8()).object().value("error").toString().isEmpty())
                << lastSync;
        } else {
            EXPECT_EQ(lastSync.status, 0) << lastSync;
            EXPECT_EQ(lastSync.out, "{\"timestamp\":1718006400}\n") << lastSync;
        }
        if (codes.contains("hot-journal")) {
            // The first read said beforehand that it changes the files, and did.
            EXPECT_TRUE(latest.err.contains("orvolyt-localdb: note: the library's read rolls back the hot journal "
                                            "'BASE/p/ProductLibrary/ProductLibrary.db3-journal'"))
                << latest;
            EXPECT_FALSE(QFile::exists(asked + "/p/ProductLibrary/ProductLibrary.db3-journal"));
            // The rollback has removed the journal, so the next command has nothing left to
            // announce.
            EXPECT_FALSE(versions.err.contains("note:")) << versions;
        }
    }
}

// The second suite also names its tests after the fixture, so a case can be run by the same name
// in both.
INSTANTIATE_TEST_SUITE_P(Cases, Verdicts, ::testing::ValuesIn(verdictCases()),
                         [](const ::testing::TestParamInfo<Verdict>& info) { return info.param.fixture.name; });

// A mistyped project key names the project folder that was likely meant.
TEST(Answers, AMistypedProjectNamesTheOneMeant)
{
    QTemporaryDir root;
    // Only the database is written. latest does not need time.txt, and check on the unknown
    // project fails for its folder first.
    goodDatabase(ProjectFiles(root.path(), "sample"));
    const QStringList base{"--base-folder", root.path()};
    // Two letters are swapped, which is near enough to "sample" for a suggestion; "unrelated"
    // below is not.
    const Result latest = runTool(base + QStringList{"latest", "smaple", "A"});
    EXPECT_EQ(latest.status, 3) << latest;
    EXPECT_TRUE(latest.err.contains("there is no project folder '" + root.path() + "/smaple' (did you mean 'sample'?)"))
        << latest;
    const Result far = runTool(base + QStringList{"check", "unrelated"});
    // The closing quote must be followed at once by a line end or a semicolon, so nothing such as
    // a suggestion stands between them.
    EXPECT_TRUE(far.out.contains("there is no project folder '" + root.path() + "/unrelated'\n") ||
                far.out.contains("there is no project folder '" + root.path() + "/unrelated';"))
        << far;
    EXPECT_FALSE(far.out.contains("did you mean")) << far;
}

// One meaning per exit status across the commands: 0 an answer, 1 a negative
// answer or warnings, 3 the project (or the base folder) cannot be read.
TEST(ExitStatus, EveryCommandOnASoundProjectAndOnABrokenOne)
{
    QTemporaryDir sound;
    goodDatabase(ProjectFiles(sound.path(), "p"));
    timeStamp(ProjectFiles(sound.path(), "p"));
    QTemporaryDir broken;
    // The broken project has its library folder but neither a database nor a time.txt, so both the
    // lookups and last-sync have something to fail on.
    ASSERT_TRUE(QDir().mkpath(ProjectFiles(broken.path(), "p").libraryFolder()));
    struct Row
    {
        QStringList arguments;
        int onSound;
        int onBroken;
    };
    // On the broken side the commands that read one project give 3. projects gives 1, because the
    // base folder itself can be listed and the project is merely reported.
    const Row rows[] = {
        {{"latest", "p", "A"}, 0, 3},
        {{"latest", "p", "Z"}, 1, 3},
        {{"versions", "p", "A,Z"}, 0, 3},
        {{"syncable", "p", "A", "4"}, 0, 3},
        {{"syncable", "p", "A", "3"}, 1, 3},
        {{"last-sync", "p"}, 0, 3},
        {{"check", "p"}, 0, 3},
        {{"rows", "p", "A"}, 0, 3},
        {{"rows", "p", "Z"}, 1, 3},
        {{"projects"}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        // The form of the output must not change the status, so each command runs both ways
        // against the same numbers.
        for (const bool json : {false, true}) {
            const QStringList options = json ? QStringList{"--json"} : QStringList{};
            const Result onSound = runTool(QStringList{"--base-folder", sound.path()} + options + row.arguments);
            EXPECT_EQ(onSound.status, row.onSound) << onSound;
            const Result onBroken = runTool(QStringList{"--base-folder", broken.path()} + options + row.arguments);
            EXPECT_EQ(onBroken.status, row.onBroken) << onBroken;
        }
    }
}

// A genuine miss stays a negative answer: the component is not stored, and
// the project reads normally.
TEST(Answers, AGenuineMissIsNoFailure)
{
    QTemporaryDir root;
    goodDatabase({root.path(), "p"});
    const QStringList base{"--base-folder", root.path()};
    const Result latest = runTool(base + QStringList{"--json", "latest", "p", "Z"});
    EXPECT_EQ(latest.status, 1) << latest;
    // In JSON a missing record is null and not an error object, which is how a script tells a miss
    // from a failure.
    EXPECT_EQ(latest.out, "null\n") << latest;
    const Result versions = runTool(base + QStringList{"--json", "versions", "p", "W,Z"});
    EXPECT_EQ(versions.status, 0) << versions;
    // W is withdrawn and Z is not stored, so the object is empty. An empty set is still an answer
    // for versions, hence 0, while latest exits with 1 for one missing component.
    EXPECT_EQ(versions.out, "{}\n") << versions;
    const Result text = runTool(base + QStringList{"versions", "p", "W,Z"});
    // Asserts the explanation on standard error, so standard output holds nothing that could be
    // read as a version line.
    EXPECT_TRUE(text.err.contains("no versions: none of the listed components has stored rows that are not "
                                  "withdrawn in project 'p' (base folder '" +
                                  root.path() + "')"))
        << text;
    const Result presence = runTool(base + QStringList{"syncable", "p", "Z", "1", "--presence-only"});
    EXPECT_EQ(presence.status, 1) << presence;
}

// Without write access to the folder a WAL-mode file is still looked at,
// and nothing appears beside it. Run as another user where the tests run as
// root, whom permissions do not stop.
TEST(ReadOnlyFolder, CheckOfAWalFileCreatesNothing)
{
    if (const std::string why = WhyNoReadOnlyFolder(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir root;
    const QString base = root.path() + "/base";
    const ProjectFiles project(base, "p");
    const QString library = project.libraryFolder();
    project.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
    timeStamp(project);
    // QTemporaryDir creates its folder for the owner alone. Another user needs read and enter
    // rights on each folder along the path, or the tool could not reach the project at all.
    for (const QString& folder : {root.path(), base, base + "/p"})
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    // The library folder loses its write right, so SQLite cannot create a -wal or -shm file beside
    // the database.
    ASSERT_TRUE(
        QFile::setPermissions(library, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(project.dbPath(), QFile::ReadOwner | QFile::ReadOther));
    const std::map<QString, std::string> before = snapshot(base);

    const Result check = runTool({"--base-folder", base, "check", "p"});
    EXPECT_EQ(check.status, 0) << check;
    // Immutable tells SQLite that the file will not change, so it reads without locks and without
    // the -shm file that a WAL database otherwise needs.
    EXPECT_TRUE(check.out.contains("opens: yes, read-only and immutable")) << check;
    EXPECT_EQ(snapshot(base), before);

    // Root passes the permission bits, so the run above says little when the tests run as root.
    // The second run gives up root's rights first and repeats the same checks.
    if (RunsAsRoot()) {
        QProcess process;
        process.setProcessEnvironment(toolEnvironment());
        process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(ORVOLYT_TOOL_PATH),
                                  "--base-folder", base, "check", "p"});
        // These results mean that the tool was not really run, through a missing program or
        // libraries this user cannot read. The test skips then, because nothing was learned about
        // check.
        if (!process.waitForFinished(60000) || process.exitCode() == 127 || process.exitCode() == 126 ||
            process.readAllStandardError().contains("error while loading shared libraries")) {
            GTEST_SKIP() << "the tool cannot run as another user here (setpriv missing, or its folders are private)";
        }
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("opens: yes, read-only and immutable")) << out.toStdString();
        EXPECT_EQ(snapshot(base), before);
    }
    // Gives the write right back, as QTemporaryDir could not remove the files in this folder
    // otherwise.
    QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The tool run on `base` by another user than root where the tests run as
// root (whom permissions do not stop), with the library's read path `reader`.
// Status 126 or 127, or the loader's complaint, when it cannot run so.
Result runAsAnotherUser(const QString& base, const QStringList& arguments, const QByteArray& reader,
                        const QString& temporaryFolder = {})
{
    QProcess process;
    QProcessEnvironment environment = toolEnvironment();
    environment.insert("ORVOLYT_LOCALDB_READER", QString::fromLatin1(reader));
    // Moves the tool's temporary folder, which is where the copy beside a hot journal would go.
    if (!temporaryFolder.isEmpty())
        environment.insert("TMPDIR", temporaryFolder);
    process.setProcessEnvironment(environment);
    const QStringList tool = QStringList{"--base-folder", base} + arguments;
    // Any other user is already bound by the permissions, so the tool is started directly and
    // setpriv is not needed.
    if (RunsAsRoot())
        process.start(
            "setpriv",
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(ORVOLYT_TOOL_PATH)} + tool);
    else
        process.start(QStringLiteral(ORVOLYT_TOOL_PATH), tool);
    process.waitForFinished(60000);
    return Result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                  QString::fromUtf8(process.readAllStandardError())};
}

bool cannotRunAsAnotherUser(const Result& result)
{
    // Looks at these signs only when setpriv was used. In a direct run the same status would come
    // from the tool itself and must fail the test, not skip it.
    return RunsAsRoot() && (result.status == 127 || result.status == 126 ||
                            result.err.contains("error while loading shared libraries"));
}

// `open` folders other users may enter, the project's library folder and
// `files` read-only for everybody but root.
void makeReadOnly(const QStringList& open, const ProjectFiles& project, const QStringList& files)
{
    // These folders stay writable for the owner, while other users may only read and enter them.
    for (const QString& folder : open)
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadOther;
    // A folder needs its execute right to be entered; without it even the files that may be read
    // could not be opened.
    ASSERT_TRUE(QFile::setPermissions(project.libraryFolder(), readOnly | QFile::ExeOwner | QFile::ExeOther));
    for (const QString& file : files)
        ASSERT_TRUE(QFile::setPermissions(file, readOnly));
}

// A hot journal in a folder the reader may not write: neither row source can
// roll it back, so check's problem and the library's failure agree. Run as
// another user where the tests run as root.
TEST(ReadOnlyFolder, AHotJournalTheLibraryCannotRollBackIsAProblem)
{
    if (const std::string why = WhyNoReadOnlyFolder(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir root;
    const QString base = root.path() + "/base";
    const ProjectFiles project(base, "p");
    ASSERT_TRUE(QDir().mkpath(project.libraryFolder()));
    // Built while the folder is still writable, because the scratch database and its journal are
    // made there.
    hotJournal(project);
    ASSERT_FALSE(HasFatalFailure());
    // The journal is made read-only along with the database, and the folder does not allow it to
    // be deleted, so a rollback is impossible.
    makeReadOnly({root.path(), base, base + "/p"}, project,
                 {project.dbPath(), project.dbPath() + "-journal", project.timeStampPath()});
    ASSERT_FALSE(HasFatalFailure());
    const std::map<QString, std::string> before = snapshot(base);

    const auto run = [&base](const QStringList& arguments, const QByteArray& reader) {
        return runAsAnotherUser(base, arguments, reader);
    };
    const Result check = run({"check", "p"}, {});
    if (cannotRunAsAnotherUser(check))
        GTEST_SKIP() << "the tool cannot run as another user here (setpriv missing, or its folders are private)";
    // The same files in a writable folder give status 1. The folder's permission alone turns the
    // warning into a problem.
    EXPECT_EQ(check.status, 3) << check;
    EXPECT_TRUE(check.out.contains("has a hot journal left by an interrupted write, which the library cannot roll "
                                   "back"))
        << check;
    for (const QByteArray& reader : {QByteArray(), QByteArray("qt")}) {
        SCOPED_TRACE(reader.isEmpty() ? "native row source" : "Qt row source");
        const Result latest = run({"latest", "p", "A"}, reader);
        EXPECT_EQ(latest.status, 3) << latest;
        EXPECT_TRUE(latest.err.contains("which the library cannot roll back")) << latest;
        // The note announces a rollback that the read is going to make. None can happen here, so
        // it must not appear.
        EXPECT_FALSE(latest.err.contains("note:")) << latest;
    }
    EXPECT_EQ(snapshot(base), before);
    QFile::setPermissions(project.libraryFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Without room for the copy that check looks at beside a hot journal (here a
// temporary folder the reader may not write), the warning stands, the look
// ends with a note, and nothing is taken for a problem.
TEST(ReadOnlyFolder, AHotJournalWithoutRoomForACopyStaysAWarning)
{
    if (const std::string why = WhyNoReadOnlyFolder(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir root;
    const QString base = root.path() + "/base";
    const ProjectFiles project(base, "p");
    ASSERT_TRUE(QDir().mkpath(project.libraryFolder()));
    hotJournal(project);
    ASSERT_FALSE(HasFatalFailure());
    const QFile::Permissions everybody =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString& folder : {root.path(), base, base + "/p"})
        ASSERT_TRUE(QFile::setPermissions(folder, everybody & ~QFile::WriteOther));
    // The folder, the database and the journal are writable for everybody, so the library could
    // roll the journal back. That keeps the finding a warning.
    for (const QString& path :
         {project.libraryFolder(), project.dbPath(), project.dbPath() + "-journal", project.timeStampPath()})
        ASSERT_TRUE(QFile::setPermissions(path, everybody));
    // Can be entered and read but not written, so check's attempt to make a copy in it fails.
    const QString noRoom = root.path() + "/no-room";
    ASSERT_TRUE(QDir().mkpath(noRoom));
    ASSERT_TRUE(QFile::setPermissions(noRoom, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const std::map<QString, std::string> before = snapshot(base);

    const Result check = runAsAnotherUser(base, {"--json", "check", "p"}, {}, noRoom);
    if (cannotRunAsAnotherUser(check))
        GTEST_SKIP() << "the tool cannot run as another user here (setpriv missing, or its folders are private)";
    // copy-failed only adds a note, so the hot journal's warning decides the status.
    EXPECT_EQ(check.status, 1) << check;
    QStringList codes;
    for (const QJsonValue& finding : QJsonDocument::fromJson(check.out.toUtf8()).object().value("findings").toArray())
        codes << finding.toObject().value("code").toString();
    EXPECT_EQ(codes, (QStringList{"hot-journal", "copy-failed"})) << check;
    EXPECT_EQ(snapshot(base), before);

    // A -wal's changes without their -shm are then read from the file alone, and the report says so.
    const ProjectFiles wal(base, "w");
    // A second project under the same base folder, which is already open to the other user. The
    // snapshot of the first project was compared before this one is made.
    wal.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
    WriteLeavingWal(wal.dbPath(), "INSERT INTO ComponentId VALUES ('A', 7, 0, 'Seven', 'P7', 'C');");
    ASSERT_FALSE(HasFatalFailure());
    // With the -shm present the changes could be read through it. Its absence makes check want a
    // copy, for which there is no room.
    ASSERT_TRUE(QFile::remove(wal.dbPath() + "-shm"));
    for (const QString& path : {base + "/w", wal.libraryFolder(), wal.dbPath(), wal.dbPath() + "-wal"})
        ASSERT_TRUE(QFile::setPermissions(path, everybody));
    const std::map<QString, std::string> walBefore = snapshot(base + "/w");
    const Result unread = runAsAnotherUser(base, {"check", "w"}, {}, noRoom);
    EXPECT_TRUE(unread.out.contains("opens: yes, read-only and immutable, leaving the ")) << unread;
    EXPECT_TRUE(unread.out.contains("bytes of changes in its -wal file unread (a copy to read them failed")) << unread;
    // Four rows are the contents of kRows. The fifth, version 7 of A, exists only in the -wal and
    // is not counted, which agrees with the report's words about unread changes.
    EXPECT_TRUE(unread.out.contains("table ComponentId: 4 rows, 2 components")) << unread;
    EXPECT_EQ(snapshot(base + "/w"), walBefore);
    QFile::setPermissions(noRoom, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A -wal with changes and no -shm in a folder the reader may not write:
// reading the changes needs a -shm that cannot be created there, so each
// read of the library fails, on both read paths, as check's problem says.
TEST(ReadOnlyFolder, AWalLogWithoutItsShmThatCannotBeCreatedIsAProblem)
{
    if (const std::string why = WhyNoReadOnlyFolder(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir root;
    const QString base = root.path() + "/base";
    const ProjectFiles project(base, "p");
    project.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
    WriteLeavingWal(project.dbPath(), "INSERT INTO ComponentId VALUES ('A', 7, 0, 'Seven', 'P7', 'C');");
    ASSERT_FALSE(HasFatalFailure());
    // Only the index of the log goes and the log itself stays, so a reader knows of changes that
    // it cannot reach without a new -shm.
    ASSERT_TRUE(QFile::remove(project.dbPath() + "-shm"));
    timeStamp(project);
    makeReadOnly({root.path(), base, base + "/p"}, project,
                 {project.dbPath(), project.dbPath() + "-wal", project.timeStampPath()});
    ASSERT_FALSE(HasFatalFailure());
    const std::map<QString, std::string> before = snapshot(base);

    const Result check = runAsAnotherUser(base, {"--json", "check", "p"}, {});
    if (cannotRunAsAnotherUser(check))
        GTEST_SKIP() << "the tool cannot run as another user here (setpriv missing, or its folders are private)";
    EXPECT_EQ(check.status, 3) << check;
    const QJsonArray findings = QJsonDocument::fromJson(check.out.toUtf8()).object().value("findings").toArray();
    // The stamp, the table and its index are sound, so this one finding has to explain the failure
    // alone.
    ASSERT_EQ(findings.size(), 1) << check;
    EXPECT_EQ(findings.at(0).toObject().value("code").toString(), "wal-without-shm-read-only") << check;
    for (const QByteArray& reader : {QByteArray(), QByteArray("qt")}) {
        SCOPED_TRACE(reader.isEmpty() ? "native row source" : "Qt row source");
        const Result latest = runAsAnotherUser(base, {"latest", "p", "A"}, reader);
        EXPECT_EQ(latest.status, 3) << latest;
        // The error names the cause that check found, and not merely SQLite's general refusal to
        // open the file.
        EXPECT_TRUE(latest.err.contains("which the library may not create in the folder")) << latest;
        const Result versions = runAsAnotherUser(base, {"versions", "p", "A"}, reader);
        EXPECT_EQ(versions.status, 3) << versions;
    }
    EXPECT_EQ(snapshot(base), before);
    QFile::setPermissions(project.libraryFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A WAL file with nothing in its log, in a folder the reader may not write:
// check says the library reads it, and the library answers from it on both
// read paths, leaving no -wal or -shm behind. Run as another user where the
// tests run as root.
TEST(ReadOnlyFolder, AWalFileWithAnEmptyLogIsReadAsCheckSays)
{
    if (const std::string why = WhyNoReadOnlyFolder(); !why.empty())
        GTEST_SKIP() << why;
    // SQLite may leave either state behind, no -wal file or one of zero length. Both mean that the
    // database file holds everything.
    for (const bool emptyLog : {false, true}) {
        SCOPED_TRACE(emptyLog ? "an empty -wal" : "no -wal");
        QTemporaryDir root;
        const QString base = root.path() + "/base";
        const ProjectFiles project(base, "p");
        project.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
        timeStamp(project);
        QStringList files{project.dbPath(), project.timeStampPath()};
        if (emptyLog) {
            // Opening for writing creates the empty file, and the object closes it at the end of
            // this block.
            QFile log(project.dbPath() + "-wal");
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            files.append(log.fileName());
        }
        makeReadOnly({root.path(), base, base + "/p"}, project, files);
        ASSERT_FALSE(HasFatalFailure());
        const std::map<QString, std::string> before = snapshot(base);

        const Result check = runAsAnotherUser(base, {"--json", "check", "p"}, {});
        if (cannotRunAsAnotherUser(check))
            GTEST_SKIP() << "the tool cannot run as another user here (setpriv missing, or its folders are private)";
        EXPECT_EQ(check.status, 0) << check;
        for (const QByteArray& reader : {QByteArray(), QByteArray("qt")}) {
            SCOPED_TRACE(reader.isEmpty() ? "native row source" : "Qt row source");
            const Result latest = runAsAnotherUser(base, {"latest", "p", "A"}, reader);
            EXPECT_EQ(latest.status, 0) << latest;
            const Result versions = runAsAnotherUser(base, {"versions", "p", "A"}, reader);
            EXPECT_EQ(versions.status, 0) << versions;
        }
        // Compared after the commands on both read paths, so a -wal or -shm file left by one of
        // them would show.
        EXPECT_EQ(snapshot(base), before);
        // Inside the loop, because each pass has a temporary folder of its own that must be
        // removable.
        QFile::setPermissions(project.libraryFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A WAL file whose writer is still at work: its changes are read through the
// writer's -shm file, which the tool only reads.
TEST(WalWriter, CheckAndRowsSeeTheWritersCommittedRowsAndWriteNothing)
{
    QTemporaryDir root;
    const ProjectFiles project(root.path(), "p");
    const QString library = project.libraryFolder();
    project.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
    // With automatic checkpoints off the new row stays in the -wal. The connection stays open for
    // the whole test, which keeps the -wal and -shm files in place.
    const HeldConnection writer(project.dbPath(),
                                "PRAGMA wal_autocheckpoint=0; INSERT INTO ComponentId VALUES ('A', 7, "
                                "0, 'Seven', 'P7', 'C');");
    ASSERT_TRUE(writer.ok());
    std::map<QString, std::string> before = snapshot(library);
    // Makes sure that the row really is in a log; without one the test would pass without testing
    // anything.
    ASSERT_EQ(before.count("/ProductLibrary.db3-wal"), 1u);

    const Result rows = runTool({"--base-folder", root.path(), "rows", "p", "A"});
    EXPECT_EQ(rows.status, 0) << rows;
    // A line that starts with 7 is the row from the log; the database file by itself ends at
    // version 3.
    EXPECT_TRUE(rows.out.contains("\n7 ")) << rows;
    const Result check = runTool({"--base-folder", root.path(), "check", "p"});
    EXPECT_TRUE(check.out.contains("through the existing -shm file")) << check;
    // The four rows of kRows and the writer's one. The new row belongs to A, so there are still
    // two components.
    EXPECT_TRUE(check.out.contains("table ComponentId: 5 rows, 2 components")) << check;
    std::map<QString, std::string> after = snapshot(library);
    // The writer's shared memory is its own to change.
    before.erase("/ProductLibrary.db3-shm");
    after.erase("/ProductLibrary.db3-shm");
    EXPECT_EQ(after, before);
}

// A writer that ended without copying its log into the database (killed, or
// closed so): rows shows what the -wal holds and leaves every file of the
// project byte for byte as it was, the -shm too, although the folder is
// writable and the library, had it been asked, would have opened them.
TEST(WalWriter, RowsOfAnEndedWritersLogLeaveEveryFileAsItWas)
{
    QTemporaryDir root;
    const ProjectFiles project(root.path(), "p");
    const QString library = project.libraryFolder();
    project.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
    WriteLeavingWal(project.dbPath(), "INSERT INTO ComponentId VALUES ('A', 7, 0, 'Seven', 'P7', 'C');");
    ASSERT_FALSE(HasFatalFailure());
    const std::map<QString, std::string> before = snapshot(library);
    // Both files must have outlived the writer, or there would be no log to leave untouched.
    ASSERT_EQ(before.count("/ProductLibrary.db3-wal"), 1u);
    ASSERT_EQ(before.count("/ProductLibrary.db3-shm"), 1u);

    const Result text = runTool({"--base-folder", root.path(), "rows", "p", "A"});
    EXPECT_EQ(text.status, 0) << text;
    EXPECT_TRUE(text.out.contains("\n7 ")) << text;
    // The answers include the row from the log: 7 and not the 3 in the database file.
    EXPECT_TRUE(text.out.contains("latest: version 7, from the first row above\nversions: keeps it, at version 7\n"))
        << text;
    // Opening the database through the library could write the log back into it and remove the
    // log, so rows works out the answers itself and says so.
    EXPECT_TRUE(text.out.contains("not asked of the library: opening the database beside -wal")) << text;
    const Result json = runTool({"--base-folder", root.path(), "--json", "rows", "p", "W"});
    EXPECT_EQ(json.status, 0) << json;
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // Tells a script that the two answers were derived from the rows shown. For W they are 2 and
    // null: it has a newest row, and that row withdraws it.
    EXPECT_EQ(object.value("answersFrom").toString(), "rows") << json;
    EXPECT_EQ(object.value("latest").toInt(), 2) << json;
    EXPECT_TRUE(object.value("versions").isNull()) << json;
    EXPECT_EQ(snapshot(library), before);
}

// A log with changes whose -shm is gone (a crash, a copy of the folder without
// it): the library reads the changes, creating a -shm, and its read copies
// them into the database. check and rows read them in a copy, as the library
// will, and create nothing; latest then says beforehand what its read changes.
TEST(WalWriter, ChangesWithoutTheirShmAreReadAsTheLibraryReadsThem)
{
    QTemporaryDir root;
    const ProjectFiles project(root.path(), "p");
    const QString library = project.libraryFolder();
    project.writeDb(sql({"PRAGMA journal_mode=WAL;", kSchema, kRows, kIndex}).constData());
    WriteLeavingWal(project.dbPath(), "INSERT INTO ComponentId VALUES ('A', 7, 0, 'Seven', 'P7', 'C');");
    ASSERT_FALSE(HasFatalFailure());
    // Leaves the database and its log as a crash or an incomplete copy would. The stamp written
    // next keeps check's status at 0.
    ASSERT_TRUE(QFile::remove(project.dbPath() + "-shm"));
    timeStamp(project);
    const std::map<QString, std::string> before = snapshot(library);
    ASSERT_EQ(before.count("/ProductLibrary.db3-wal"), 1u);

    const Result check = runTool({"--base-folder", root.path(), "check", "p"});
    EXPECT_EQ(check.status, 0) << check;
    EXPECT_TRUE(check.out.contains("opens: yes, from a copy of it and its -wal file")) << check;
    // Five rows show that the log was applied in the copy; the database file alone would give
    // four.
    EXPECT_TRUE(check.out.contains("table ComponentId: 5 rows, 2 components")) << check;
    EXPECT_TRUE(check.out.contains("note: '" + project.dbPath() + "-wal' holds ")) << check;
    const Result rows = runTool({"--base-folder", root.path(), "rows", "p", "A"});
    EXPECT_EQ(rows.status, 0) << rows;
    EXPECT_TRUE(rows.out.contains("latest: version 7, from the first row above\nversions: keeps it, at version 7\n"))
        << rows;
    EXPECT_TRUE(rows.out.contains("not asked of the library")) << rows;
    // The copy was made elsewhere, so the project's folder has gained no -shm and its files are
    // unchanged.
    EXPECT_EQ(snapshot(library), before);

    for (const QByteArray& reader : {QByteArray(), QByteArray("qt")}) {
        SCOPED_TRACE(reader.isEmpty() ? "native row source" : "Qt row source");
        // From here the library itself reads, and that changes the files. Each read path gets its
        // own copy, so the second does not find the log already written back.
        const QString copy = root.path() + "/copy-" + (reader.isEmpty() ? "native" : "qt");
        const ProjectFiles copied(copy, "p");
        ASSERT_TRUE(QDir().mkpath(copied.libraryFolder()));
        // Only the database and its log are copied. latest does not need a time.txt, and the -shm
        // has to stay absent for the note below.
        for (const char* suffix : {"", "-wal"})
            ASSERT_TRUE(QFile::copy(project.dbPath() + suffix, copied.dbPath() + suffix));
        QProcessEnvironment environment = toolEnvironment();
        environment.insert("ORVOLYT_LOCALDB_READER", QString::fromLatin1(reader));
        const Result latest = runTool({"--base-folder", copy, "latest", "p", "A"}, {}, environment);
        EXPECT_EQ(latest.status, 0) << latest;
        EXPECT_TRUE(latest.out.startsWith("id: A\nversion: 7\n")) << latest;
        EXPECT_TRUE(latest.err.contains("orvolyt-localdb: note: the library's read creates '" + copied.dbPath() +
                                        "-shm' to read the "))
            << latest;
    }
}

// The tests of this suite share one database, which they only read, so their order does not
// matter.
class Rows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A pointer, so that the folder is created when the suite starts and deleted when it ends,
        // not when the program does.
        s_root = new QTemporaryDir;
        // O'Brien tests quoting. T has text, a no-break space and 7, and the real 2.4 in its
        // number columns, which INTEGER affinity leaves as they are. Big holds the largest signed
        // 32-bit integer, and R holds reals with more than six digits.
        ProjectFiles(s_root->path(), "p")
            .writeDb(sql({kSchema, kRows, kIndex,
                          "INSERT INTO ComponentId VALUES ('O''Brien', 2, 0, 'Quote', 'PO', 'C'),"
                          " ('T', char(160) || '7', 2.4, 'Text', NULL, 'C'), ('T', 5, 0, 'Five', 'P5', 'C'),"
                          " ('Big', 2147483647, 0, 'Max', 'PB', 'C'), ('Big', 5, 0, 'Five', 'PB', 'C'),"
                          " ('R', 1234567.25, 0.1234567, 'Real', 'PR', 'C');"})
                         .constData());
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    static Result rows(const QStringList& arguments)
    {
        Result result = runTool(QStringList{"--base-folder", s_root->path()} + arguments);
        // Replaces the folder's random name, as CaseFolders::run does, so whole outputs can be
        // compared with constant text.
        result.out.replace(s_root->path(), "BASE");
        result.err.replace(s_root->path(), "BASE");
        return result;
    }
    static QTemporaryDir* s_root;
};

QTemporaryDir* Rows::s_root = nullptr;

TEST_F(Rows, AWithdrawnComponentShowsTheRowThatWithdrawsIt)
{
    const Result text = rows({"rows", "p", "W"});
    EXPECT_EQ(text.status, 0) << text;
    // Compares the complete output, so the column widths and the order, newest first, are fixed
    // here. latest gives W's version 2 although versions leaves W out, because DirtyFlag plays no
    // part in latest.
    EXPECT_EQ(text.out, "component 'W' in project 'p' (base folder 'BASE'): 2 stored rows, newest first\n"
                        "Version  DirtyFlag  Name  PublicCompId  CategoryCode\n"
                        "2        2          Gone  PW            C\n"
                        "1        0          Gone  PW            C\n"
                        "latest: version 2, from the first row above\n"
                        "versions: leaves it out: withdrawn by the row of version 2 (DirtyFlag 2)\n")
        << text;
    EXPECT_FALSE(text.err.contains("orvolyt-localdb:")) << text;

    const Result json = rows({"--json", "rows", "p", "W"});
    EXPECT_EQ(json.status, 0) << json;
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(object.value("latest").toInt(), 2) << json;
    EXPECT_TRUE(object.value("versions").isNull()) << json;
    // Lists the versions whose rows withdraw the component; here that is the single row of version
    // 2.
    EXPECT_EQ(object.value("withdrawnBy").toArray(), QJsonArray{2}) << json;
    EXPECT_EQ(object.value("rows").toArray().size(), 2) << json;
    EXPECT_FALSE(object.contains("error")) << json;
}

// The widest version and reals of more than six significant digits are shown
// whole: a support engineer compares them with what the host stored.
TEST_F(Rows, WideValuesAreShownWhole)
{
    const Result big = rows({"rows", "p", "Big"});
    EXPECT_EQ(big.status, 0) << big;
    // The Version column widens to ten digits, and two spaces still part it from the next one.
    EXPECT_TRUE(big.out.contains("\n2147483647  0          Max")) << big;
    EXPECT_TRUE(big.out.contains("latest: version 2147483647, from the first row above\n"
                                 "versions: keeps it, at version 2147483647\n"))
        << big;
    const Result real = rows({"rows", "p", "R"});
    EXPECT_EQ(real.status, 0) << real;
    // The library's reading drops the fraction: 1234567.25 reads as 1234567 and 0.1234567 as 0.
    // The stored value stands beside it, since the two differ.
    EXPECT_TRUE(real.out.contains("1234567 (stored: real 1234567.25)  0 (stored: real 0.1234567)")) << real;
    const Result json = rows({"--json", "rows", "p", "R"});
    const QJsonObject row =
        QJsonDocument::fromJson(json.out.toUtf8()).object().value("rows").toArray().at(0).toObject();
    EXPECT_EQ(row.value("storedVersion").toString(), "real 1234567.25") << json;
    EXPECT_EQ(row.value("storedDirtyFlag").toString(), "real 0.1234567") << json;
}

TEST_F(Rows, KeptComponentsStoredValuesNotationAndAbsence)
{
    const Result kept = rows({"rows", "p", "A"});
    EXPECT_EQ(kept.status, 0) << kept;
    EXPECT_TRUE(kept.out.contains("latest: version 3, from the first row above\nversions: keeps it, at version 3\n"))
        << kept;

    // Text in number columns reads as the library reads it; the stored value is shown beside it.
    const Result stored = rows({"rows", "p", "T"});
    EXPECT_EQ(stored.status, 0) << stored;
    // The text reads as 7 despite the no-break space, and 2.4 reads as 2, the flag that withdraws.
    // Version 7 is newer than 5, so T is left out although its row of version 5 has DirtyFlag 0.
    EXPECT_TRUE(stored.out.contains(QString::fromUtf8(u8"7 (stored: text '\u00a07')  2 (stored: real 2.4)"))) << stored;
    EXPECT_TRUE(stored.out.contains("versions: leaves it out: withdrawn by the row of version 7")) << stored;

    // The outer blanks and quotes are taken off and the doubled quote becomes one, so this finds
    // the component O'Brien.
    const Result quoted = rows({"rows", "p", " 'O''Brien' "});
    EXPECT_EQ(quoted.status, 0) << quoted;
    EXPECT_TRUE(quoted.out.startsWith("component 'O'Brien' in project 'p'")) << quoted;
    EXPECT_TRUE(quoted.out.contains("versions: keeps it, at version 2")) << quoted;

    const Result none = rows({"rows", "p", "Z"});
    EXPECT_EQ(none.status, 1) << none;
    // A missing component still gets its full report on standard output. The message on standard
    // error and status 1 mark it as a negative answer.
    EXPECT_TRUE(none.out.contains("latest: no record\nversions: leaves it out: no stored rows\n")) << none;
    EXPECT_TRUE(none.err.contains("no stored rows of component 'Z' in project 'p' (base folder 'BASE')")) << none;

    // An unknown project is a failure, 3, and its JSON carries an error, unlike the component that
    // is merely not stored.
    const Result unreadable = rows({"--json", "rows", "absent", "A"});
    EXPECT_EQ(unreadable.status, 3) << unreadable;
    EXPECT_TRUE(QJsonDocument::fromJson(unreadable.out.toUtf8())
                    .object()
                    .value("error")
                    .toString()
                    .contains("there is no project folder 'BASE/absent'"))
        << unreadable;
}

TEST(Projects, ListsEveryProjectOfABaseFolder)
{
    QTemporaryDir root;
    const QString base = root.path();
    // All four get a library folder. "empty" is left at that, which gives a project with neither a
    // database nor a stamp.
    for (const char* key : {"alpha", "beta", "gamma", "empty"})
        ASSERT_TRUE(QDir().mkpath(ProjectFiles(base, key).libraryFolder()));
    goodDatabase({base, "alpha"});
    timeStamp({base, "alpha"}, "42\r\n");
    // beta gets neither an index nor a stamp, so it is readable and still has two findings.
    goodDatabase({base, "beta"}, false);
    WriteFile(ProjectFiles(base, "gamma").dbPath(), "not a database");
    timeStamp({base, "gamma"}, "x\r\n");
    // A file directly in the base folder must not be taken for a project.
    WriteFile(base + "/stray-file", "not a project");
    const std::map<QString, std::string> before = snapshot(base);

    const Result text = runTool({"--base-folder", base, "projects"});
    EXPECT_EQ(text.status, 1) << "findings are listed" << text;
    QString out = text.out;
    out.replace(base, "BASE");
    // The projects come sorted by name. The two without a readable library show dashes for rows
    // and components. gamma has a time.txt that does not parse, so it is "present" and yet has no
    // last sync.
    const QString header = "base folder: 'BASE' (given with --base-folder)\n"
                           "PROJECT  LIBRARY     ROWS  COMPONENTS  TIME.TXT  LAST SYNC\n"
                           "alpha    readable    4     2           present   42\n"
                           "beta     readable    4     2           missing   none\n"
                           "empty    missing     -     -           missing   none\n"
                           "gamma    unreadable  -     -           present   none\n"
                           "findings:\n";
    EXPECT_TRUE(out.startsWith(header)) << text;
    EXPECT_TRUE(out.contains("  beta: warning: no index serves lookups by Id")) << text;
    EXPECT_TRUE(out.contains("  beta: problem: time stamp file not exist 'BASE/beta/ProductLibrary/time.txt'")) << text;
    EXPECT_TRUE(out.contains("  gamma: problem: 'BASE/gamma/ProductLibrary/ProductLibrary.db3' is not an SQLite "
                             "database"))
        << text;
    EXPECT_TRUE(out.contains("  gamma: problem: fail to parse time stamp to int64_t")) << text;
    EXPECT_FALSE(out.contains("stray-file")) << text;

    const Result json = runTool({"--json", "--base-folder", base, "projects"});
    EXPECT_EQ(json.status, 1) << json;
    const QJsonArray projects = QJsonDocument::fromJson(json.out.toUtf8()).object().value("projects").toArray();
    ASSERT_EQ(projects.size(), 4) << json;
    EXPECT_EQ(projects[0].toObject().value("project").toString(), "alpha");
    EXPECT_EQ(projects[0].toObject().value("lastSync").toInt(), 42) << json;
    EXPECT_EQ(projects[0].toObject().value("components").toInt(), 2) << json;
    // Index 3 is gamma, the last of the four by name.
    EXPECT_EQ(projects[3].toObject().value("library").toString(), "unreadable") << json;
    EXPECT_EQ(snapshot(base), before);

    // A base folder that does not exist gives 3. The one below exists but holds no project
    // folders, which gives 1.
    const Result absent = runTool({"--base-folder", base + "/nowhere", "projects"});
    EXPECT_EQ(absent.status, 3) << absent;
    EXPECT_TRUE(absent.err.contains("the base folder '" + base + "/nowhere' (given with --base-folder) does not exist"))
        << absent;
    const Result none = runTool({"--base-folder", base + "/empty/ProductLibrary", "projects"});
    EXPECT_EQ(none.status, 1) << none;
    EXPECT_TRUE(none.out.contains("no project folders")) << none;

    // Only sound projects: nothing to report, exit 0.
    QTemporaryDir sound;
    goodDatabase(ProjectFiles(sound.path(), "alpha"));
    timeStamp(ProjectFiles(sound.path(), "alpha"));
    const Result clean = runTool({"--base-folder", sound.path(), "projects"});
    EXPECT_EQ(clean.status, 0) << clean;
    EXPECT_FALSE(clean.out.contains("findings:")) << clean;
}

// The default base folder is named, and under sudo it is said to be root's.
TEST(Projects, TheDefaultBaseFolderIsShownAndSudoIsNamed)
{
    QTemporaryDir root;
    QProcessEnvironment environment = toolEnvironment();
    // Sets the variable in this object only. The tool gets it when it is started, and the test's
    // own environment stays as it is.
    const QString base = PointDefaultBaseFolderAt(environment, root.path());
    // An empty project folder is enough: the test is about the name of the base folder, and the
    // later lookups are expected to fail.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/OrvoLyt/mine"));
    const Result plain = runTool({"projects"}, {}, environment);
    EXPECT_EQ(plain.status, 1) << "an empty project folder is a finding" << plain;
    EXPECT_TRUE(plain.out.startsWith("base folder: '" + base + "' (the host's default for this user)\n")) << plain;
    // The checks above have already run and count. Only the rest needs root, as the tool adds its
    // note when it runs as root and SUDO_USER is set.
    if (!RunsAsRoot())
        GTEST_SKIP() << "the sudo note is for root only";
    // toolEnvironment() feeds the object copied here, so the variable reaches only the two runs
    // below.
    environment.insert("SUDO_USER", "nobody");
    const Result sudo = runTool({"latest", "mine", "A"}, {}, environment);
    EXPECT_EQ(sudo.status, 3) << sudo;
    EXPECT_TRUE(sudo.err.contains("running as root under sudo, so the default base folder is root's, not nobody's; "
                                  "for nobody's projects pass --base-folder"))
        << sudo;
    const Result check = runTool({"check", "mine"}, {}, environment);
    EXPECT_TRUE(check.out.contains("warning: running as root under sudo")) << check;
}

} // namespace
