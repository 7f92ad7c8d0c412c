// Runs the built orvolyt-localdb as a process against fixture folders and
// checks its exit status, stdout and stderr.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <optional>
#include <vector>

namespace {

using namespace tooltest;

// Drives the command-line tool with tables of Case rows and compares what comes back. The Tool
// fixture writes one base folder for its whole suite. checkAll puts that folder in front of a
// row's arguments, runs the tool, and hands the Result to check, which compares status, stdout and
// stderr. Tests that need other data, another environment or an interactive shell set these up
// themselves. Tests must leave the shared base folder as it was written, because exact answers and
// the completion's list of projects depend on it. Demo gets a new folder for each test instead.
const QString kNonAsciiKey = QString::fromUtf8(u8"Projekt-\u00dc");
// The id is spelled a second time in the SQL of SetUpTestSuite. Change both together, or the
// lookups by this constant find no row.
const QString kNonAsciiId = QString::fromUtf8(u8"Ventil-\u00d8");
// Beyond the BMP: two UTF-16 units each where wchar_t is 16 bits (Windows).
const QString kNonBmpKey = QString::fromUtf8(u8"Noten-\U0001D11E-\u00dc");
// Also spelled out in the SQL of SetUpTestSuite. The id has 9 characters but 10 UTF-16 units and
// 14 UTF-8 bytes, and a non-ASCII character comes last, so a length counted in the wrong unit
// would damage the end of the name.
const QString kNonBmpId = QString::fromUtf8(u8"Pumpe-\U0001F680-\u20ac");

// What one command line must give. `out` is compared exactly, or as JSON when
// `json` is set; every text of `err` must occur in stderr, and stderr must be
// empty when `err` is.
struct Case
{
    // Goes into SCOPED_TRACE, so a failed expectation names its row.
    const char* name;
    // What follows --base-folder DIR when checkAll runs the row. Where a test runs the tool itself
    // and calls check directly, this stays {} and is not read.
    QStringList arguments;
    // The rows expect 0 for an answer, 1 for a negative one, 2 for a command line that is refused,
    // and 3 when the library could not read the project.
    int status;
    // The real base folder is a temporary path that differs from run to run, so a row writes BASE
    // where the tool prints it; check makes the same replacement in the output.
    QString out;
    // Texts may stand in any order and stderr may hold more besides them, so a row cannot say that
    // a text is absent. LatestInTextAndJson makes a run of its own for that.
    QStringList err = {};
    // Rows are filled by position, so one that sets this must give err too, if only as {}. Some
    // --json rows leave it false on purpose: a bare null is no QJsonDocument, and the largest
    // 64-bit number has to be compared digit by digit.
    bool json = false;
};

// Keeps one set of fixture projects for the whole suite, since writing databases anew for each
// test would gain nothing while the tests only read them. The helpers are static because the
// suite's set-up runs before there is a test object.
class Tool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // On the heap, so that TearDownTestSuite decides when the folder goes: deleting a
        // QTemporaryDir removes it with all it holds.
        s_root = new QTemporaryDir;
        ASSERT_TRUE(s_root->isValid());
        // Each component stands for one case. A has three versions, stored out of order, with 3
        // the highest; B has a NULL; W has a row with DirtyFlag 2 and so counts as withdrawn for
        // versions; 'a,b' and O'Brien need quoting in an id list; N has a negative version, which
        // a command line could take for an option.
        writeProject(QStringLiteral("proj"),
                     "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
                     "PublicCompId TEXT, CategoryCode TEXT);"
                     "INSERT INTO ComponentId VALUES"
                     " ('A', 1, 0, 'Alpha old', 'PA1', 'CAT1'), ('A', 3, 0, 'Alpha', 'PA3', 'CAT1'),"
                     " ('A', 2, 1, 'Alpha two', 'PA2', 'CAT1'), ('B', 1, 0, 'Beta', NULL, 'CAT2'),"
                     " ('W', 1, 0, 'Withdrawn', 'PW', 'CAT3'), ('W', 2, 2, 'Withdrawn', 'PW', 'CAT3'),"
                     " ('a,b', 4, 0, 'Comma', 'PC', 'CAT4'), ('O''Brien', 2, 0, 'Quote', 'PO', 'CAT5'),"
                     " ('N', -5, 0, 'Negative', 'PN', 'CAT6');",
                     "1718006400\r\n");
        // The time stamp follows an empty first line here. The last-sync row for this project
        // expects 42, so the blank line must not count as the value.
        writeProject(kNonAsciiKey,
                     u8"CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
                     u8"PublicCompId TEXT, CategoryCode TEXT);"
                     u8"INSERT INTO ComponentId VALUES ('Ventil-\u00d8', 7, 0, 'Ventil \u00d8 12', "
                     u8"'P-\u00d8', 'K\u00e4t');",
                     "\r\n42\r\n");
        writeProject(kNonBmpKey,
                     u8"CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
                     u8"PublicCompId TEXT, CategoryCode TEXT);"
                     u8"INSERT INTO ComponentId VALUES ('Pumpe-\U0001F680-\u20ac', 9, 0, 'Rakete \U0001F680', "
                     u8"'P-\U0001D11E', 'K');",
                     "5\r\n");
        // These three have a time stamp and no database, which is enough for last-sync. The number
        // is the largest a signed 64-bit integer holds; the next two cover a stored -1, which is
        // also what a failed read reports in JSON, and digits followed by a letter.
        writeProject(QStringLiteral("huge"), nullptr, "9223372036854775807\r\n");
        writeProject(QStringLiteral("minus"), nullptr, "-1\r\n");
        writeProject(QStringLiteral("garbled"), nullptr, "12x\r\n");
        // A project folder without a ProductLibrary in it. It gives another reason than a project
        // such as 'absent', which has no folder at all, and the rows tell the two messages apart.
        ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/nolib")));
    }

    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }

    // One level below the temporary folder, so that a test can put other things beside it (the
    // default base folder goes to /data) without their showing up as projects. It reads s_root and
    // so works only between set-up and tear-down of the suite.
    static QString base() { return s_root->path() + QStringLiteral("/base"); }

    // Writes one project under base(). A null sql leaves the database out, while the time stamp is
    // written in either case, byte for byte, line ends included.
    static void writeProject(const QString& key, const char* sql, const QByteArray& timeStamp)
    {
        const ProjectFiles project(base(), key);
        if (sql)
            project.writeDb(sql);
        project.writeTimeStamp(timeStamp);
    }

    // The base folder comes first, ahead of the command, so a row may give the option again later
    // on. The row with '--base-folder=' relies on that: it is refused for the empty value although
    // a good one stands before it. `input` is what the tool reads on standard input.
    static Result runOnBase(const QStringList& arguments, const QByteArray& input = {})
    {
        return runTool(QStringList{QStringLiteral("--base-folder"), base()} + arguments, input);
    }

    // Uses EXPECT throughout, so one run reports its wrong status, stdout and stderr together and
    // the rows after it still run.
    static void check(const Case& c, const Result& result)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result.status, c.status) << result;
        QString out = result.out;
        // Done before the comparison, and before parsing in the JSON case, so that expected texts
        // and expected JSON can both say BASE.
        out.replace(base(), QStringLiteral("BASE"));
        // Comparing documents rather than text leaves the order of keys and the spacing open. Rows
        // that care about the exact bytes of an answer leave json unset.
        if (c.json) {
            QJsonParseError error;
            const QJsonDocument actual = QJsonDocument::fromJson(out.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << result;
            const QJsonDocument expected = QJsonDocument::fromJson(c.out.toUtf8());
            // Text that does not parse yields a null document, and two null documents are equal.
            // Without this a typing error in a row could match an answer that is broken as well.
            EXPECT_FALSE(expected.isNull()) << "the case's own JSON does not parse: " << c.out.toStdString();
            EXPECT_EQ(actual, expected) << result;
        } else {
            EXPECT_EQ(out, c.out) << result;
        }
        QString err = result.err;
        err.replace(base(), QStringLiteral("BASE"));
        // No expected text means silence: a stray note or warning fails the row. With texts given,
        // this is skipped and the loop below looks for each of them.
        if (c.err.isEmpty()) {
            EXPECT_EQ(err, QString()) << result;
        }
        for (const QString& part : c.err)
            EXPECT_TRUE(err.contains(part)) << "missing in stderr: " << part.toStdString() << "\n" << result;
    }

    static void checkAll(const std::vector<Case>& cases)
    {
        // Starts a new process for each row, so rows share nothing but the files on disk and their
        // order does not matter.
        for (const Case& c : cases)
            check(c, runOnBase(c.arguments));
    }

    static QTemporaryDir* s_root;
};

QTemporaryDir* Tool::s_root = nullptr;

// The stand-in host log's line, placed among the tool's own.
const QString kCloseDb = QStringLiteral("orvolyt-localdb: host log: close db");

TEST_F(Tool, LatestInTextAndJson)
{
    // For A the answer is version 3: it beats 1 and 2, although 3 is not the row stored last. The
    // id is read like an entry of a list, so in "  'a,b' " the blanks and quotes go and the comma
    // stays, and two quotes inside a quoted id stand for one. With --json a miss is the answer
    // null with status 1, not an error.
    checkAll({
        {"text", {"latest", "proj", "A"}, 0, "id: A\nversion: 3\nname: Alpha\npublicCompId: PA3\ncategoryCode: CAT1\n"},
        {"json",
         {"--json", "latest", "proj", "A"},
         0,
         R"({"id":"A","version":3,"name":"Alpha","publicCompId":"PA3","categoryCode":"CAT1"})",
         {},
         true},
        {"NULL reads as empty text",
         {"latest", "proj", "B"},
         0,
         "id: B\nversion: 1\nname: Beta\npublicCompId: \ncategoryCode: CAT2\n"},
        {"quoted id with a comma",
         {"latest", "proj", "  'a,b' "},
         0,
         "id: a,b\nversion: 4\nname: Comma\npublicCompId: PC\ncategoryCode: CAT4\n"},
        {"doubled quote",
         {"latest", "proj", "'O''Brien'"},
         0,
         "id: O'Brien\nversion: 2\nname: Quote\npublicCompId: PO\ncategoryCode: CAT5\n"},
        {"unknown component",
         {"latest", "proj", "Z"},
         1,
         "",
         {kCloseDb, "orvolyt-localdb: no stored record of component 'Z' in project 'proj' (base folder 'BASE')"}},
        {"unknown component, json", {"--json", "latest", "proj", "Z"}, 1, "null\n", {kCloseDb}},
        // The database is never opened, so the host log stays silent.
        {"project without library",
         {"latest", "nolib", "A"},
         3,
         "",
         {"orvolyt-localdb: the library could not read project 'nolib' (base folder 'BASE'): there is no folder "
          "'BASE/nolib/ProductLibrary'",
          "'orvolyt-localdb check nolib'"}},
        {"missing project, json",
         {"--json", "latest", "absent", "A"},
         3,
         "{\"error\":\"the library could not read project 'absent' (base folder 'BASE'): there is no project folder "
         "'BASE/absent'\"}",
         {},
         true},
    });
    // Run once more because a row can only ask that a text be present. The missing close line
    // shows that no database was opened for this project.
    const Result missing = runOnBase({"latest", "nolib", "A"});
    EXPECT_FALSE(missing.err.contains(kCloseDb)) << missing;
}

TEST_F(Tool, VersionsInTextAndJson)
{
    const QString noVersions = QStringLiteral("orvolyt-localdb: no versions:");
    // Output follows the order of the map, not that of the list: W,B,Z,A gives A and then B. The
    // order goes by character code, so N and O'Brien come before a,b. W is named in a note as
    // withdrawn, while the unknown Z is left out without a word. An empty result still has status
    // 0, because the library did answer.
    checkAll({
        {"withdrawn and unknown ids left out, map order",
         {"versions", "proj", "W,B,Z,A"},
         0,
         "A\t3\nB\t1\n",
         {"orvolyt-localdb: left out as withdrawn (a row has DirtyFlag 2): W\n"}},
        {"json", {"--json", "versions", "proj", "W,B,Z,A"}, 0, R"({"A":3,"B":1})", {}, true},
        {"quoted entries", {"versions", "proj", R"( 'a,b' , 'O''Brien',N,"")"}, 0, "N\t-5\nO'Brien\t2\na,b\t4\n"},
        {"only withdrawn: empty map is still an answer",
         {"versions", "proj", "W"},
         0,
         "",
         {noVersions, "left out as withdrawn (a row has DirtyFlag 2): W\n"}},
        {"missing project", {"versions", "nolib", "A,B"}, 3, "", {"could not read project 'nolib'"}},
        {"missing project, json",
         {"--json", "versions", "absent", "A"},
         3,
         "{\"error\":\"the library could not read project 'absent' (base folder 'BASE'): there is no project folder "
         "'BASE/absent'\"}",
         {},
         true},
    });
}

TEST_F(Tool, VersionsReadsAListLongerThanOneArgumentFromStdin)
{
    // Far beyond the 128 KiB a single argument may carry on Linux.
    QByteArray list;
    // An entry is 47 characters, the number and a comma. The numbers 0 to 2999 take 10890 digits,
    // so the loop writes 3000 * 48 + 10890 = 154890 bytes, above the limit of 131072. None of
    // these ids is stored, so they add nothing to the answer.
    for (int i = 0; i < 3000; ++i)
        list += "unknown-component-with-a-long-descriptive-name-" + QByteArray::number(i) + ',';
    // The ids that are stored come last, so an input cut short would lose them and change the
    // answer. Line ends around an entry do not belong to it, and the comma inside the quotes does
    // not split it.
    list += "B,\n'a,b',\nA\n";
    // Guards the test itself: with a shorter list the runs below would pass without showing
    // anything about long input.
    ASSERT_GT(list.size(), 128 * 1024);
    check({"text", {}, 0, "A\t3\nB\t1\na,b\t4\n"}, runOnBase({"versions", "proj", "-"}, list));
    check({"json", {}, 0, R"({"A":3,"B":1,"a,b":4})", {}, true}, runOnBase({"--json", "versions", "proj", "-"}, list));
    // Nothing on standard input is a list without entries. It gives an empty answer with status 0
    // and a note, not a usage error.
    check({"empty input", {}, 0, "", {"orvolyt-localdb: no versions:"}}, runOnBase({"versions", "proj", "-"}));
}

TEST_F(Tool, SyncableByVersionAndByPresence)
{
    const QString notNewer =
        QStringLiteral("component 'A' already has a stored version of 3 or newer in project 'proj'");
    const QString noRecord = QStringLiteral("component 'Z' has no stored record in project 'proj'");
    // Without --presence-only the answer is true when VERSION is above the stored one, or when
    // nothing is stored: for A with 3 stored, 4 gives true and 3 gives false; for N with -5
    // stored, -4 gives true. With the option only the presence of a record counts. A project that
    // cannot be read gives true in the first form and false in the second, so a caller has to look
    // at status 3 before using the answer.
    checkAll({
        {"newer version wanted", {"syncable", "proj", "A", "4"}, 0, "true\n"},
        {"same version", {"syncable", "proj", "A", "3"}, 1, "false\n", {notNewer}},
        {"same version, json", {"--json", "syncable", "proj", "A", "3"}, 1, R"({"syncable":false})", {}, true},
        {"max int", {"--json", "syncable", "proj", "A", "2147483647"}, 0, R"({"syncable":true})", {}, true},
        {"negative after --", {"syncable", "proj", "N", "--", "-4"}, 0, "true\n"},
        {"min int after --",
         {"syncable", "--", "proj", "N", "-2147483648"},
         1,
         "false\n",
         {"component 'N' already has a stored version of -2147483648 or newer"}},
        {"no record is eligible", {"syncable", "proj", "Z", "1"}, 0, "true\n", {kCloseDb}},
        {"missing project: the true of a failed lookup",
         {"syncable", "nolib", "A", "1"},
         3,
         "true\n",
         {"could not read project 'nolib' (base folder 'BASE'): there is no folder 'BASE/nolib/ProductLibrary'"}},
        {"presence, present", {"syncable", "proj", "A", "0", "--presence-only"}, 0, "true\n"},
        {"presence, absent", {"syncable", "--presence-only", "proj", "Z", "0"}, 1, "false\n", {noRecord, kCloseDb}},
        {"presence, missing project, json",
         {"--json", "syncable", "nolib", "A", "0", "--presence-only"},
         3,
         "{\"syncable\":false,\"error\":\"the library could not read project 'nolib' (base folder 'BASE'): there is "
         "no folder 'BASE/nolib/ProductLibrary'\"}",
         {},
         true},
    });
}

TEST_F(Tool, LastSyncInTextAndJson)
{
    const QString missingFile = QStringLiteral("time stamp file not exist 'BASE/nolib/ProductLibrary/time.txt'");
    // -1 is ambiguous in the JSON answer: it is a valid stored time stamp, and also the value
    // beside "error" when the file is missing. Status and error text tell them apart. The largest
    // value is compared as text, since a reader that goes through a double would round
    // 9223372036854775807 up by one and hide a lost digit.
    checkAll({
        {"text", {"last-sync", "proj"}, 0, "1718006400\n"},
        {"json", {"--json", "last-sync", "proj"}, 0, R"({"timestamp":1718006400})", {}, true},
        {"largest int64 kept exactly", {"--json", "last-sync", "huge"}, 0, "{\"timestamp\":9223372036854775807}\n"},
        {"stored -1 is a time stamp", {"last-sync", "minus"}, 0, "-1\n"},
        {"missing file", {"last-sync", "nolib"}, 3, "", {"orvolyt-localdb: " + missingFile}},
        {"missing file, json",
         {"--json", "last-sync", "nolib"},
         3,
         "{\"timestamp\":-1,\"error\":\"" + missingFile + "\"}",
         {},
         true},
        {"not a number", {"last-sync", "garbled"}, 3, "", {"orvolyt-localdb: fail to parse time stamp to int64_t"}},
    });
}

TEST_F(Tool, SyncReportsWhatTheHostWasAskedAndClaimsNoSynchronisation)
{
    // The tool reports that a command was dispatched, not that anything was synchronised, and this
    // note from the host says so. It must stay on stderr: the --json rows parse the whole of
    // stdout as one document.
    const QString nothingRun = QStringLiteral("this stand-in host runs no synchronisation");
    // Without arguments the host is asked for one command with empty parameters; with an id and a
    // version it is asked for another, with that pair as its parameters. The -- keeps -3 from
    // being read as an option.
    checkAll({
        {"all",
         {"sync"},
         0,
         "dispatched KVTSyncComponentsCmd\n",
         {"[host command] KVTSyncComponentsCmd asked with parameters {}", nothingRun}},
        {"all, json", {"--json", "sync"}, 0, R"({"dispatched":true})", {"KVTSyncComponentsCmd"}, true},
        {"one",
         {"sync", "A", "3"},
         0,
         "dispatched KVTUpdateComponentsCmd\n",
         {"[host command] KVTUpdateComponentsCmd asked with parameters {\"A\":3}", nothingRun}},
        {"one, negative version, json",
         {"--json", "sync", "--", "A", "-3"},
         0,
         R"({"dispatched":true})",
         {"[host command] KVTUpdateComponentsCmd asked with parameters {\"A\":-3}"},
         true},
    });
}

TEST_F(Tool, NonAsciiProjectKeyAndId)
{
    // The A in the versions row is stored in 'proj' but not in this project. Its absence from the
    // answer shows that the list was looked up under the non-ASCII key and nowhere else.
    checkAll({
        {"latest",
         {"latest", kNonAsciiKey, kNonAsciiId},
         0,
         QString::fromUtf8(u8"id: Ventil-\u00d8\nversion: 7\nname: Ventil \u00d8 12\npublicCompId: P-\u00d8\n"
                           u8"categoryCode: K\u00e4t\n")},
        {"versions, json",
         {"--json", "versions", kNonAsciiKey, kNonAsciiId + ",A"},
         0,
         QString::fromUtf8(u8"{\"Ventil-\u00d8\":7}"),
         {},
         true},
        {"syncable", {"syncable", kNonAsciiKey, kNonAsciiId, "7", "--presence-only"}, 0, "true\n"},
        {"last-sync", {"last-sync", kNonAsciiKey}, 0, "42\n"},
        {"sync",
         {"sync", kNonAsciiId, "7"},
         0,
         "dispatched KVTUpdateComponentsCmd\n",
         {QString::fromUtf8(u8"parameters {\"Ventil-\u00d8\":7}"), "no synchronisation"}},
    });
}

// Characters beyond the BMP in a project key and an id, through QProcess and
// through the support's own command line (quoted for CommandLineToArgvW on
// Windows), come back as UTF-8 on a redirected stdout and in JSON.
TEST_F(Tool, NonBmpProjectKeyAndIdOnTheCommandLine)
{
    // Kept as UTF-8 bytes, since it serves two comparisons: decoded for the Case row and byte for
    // byte against the output of spawnTool.
    const QByteArray latest = u8"id: Pumpe-\U0001F680-\u20ac\nversion: 9\nname: Rakete \U0001F680\npublicCompId: "
                              u8"P-\U0001D11E\ncategoryCode: K\n";
    checkAll({
        {"latest", {"latest", kNonBmpKey, kNonBmpId}, 0, QString::fromUtf8(latest)},
        {"versions, json",
         {"--json", "versions", kNonBmpKey, kNonBmpId + ",A"},
         0,
         QString::fromUtf8(u8"{\"Pumpe-\U0001F680-\u20ac\":9}"),
         {},
         true},
        {"a miss names the id whole",
         {"latest", kNonBmpKey, kNonBmpId + "x"},
         1,
         "",
         {QString::fromUtf8(u8"no stored record of component 'Pumpe-\U0001F680-\u20acx' in project "
                            u8"'Noten-\U0001D11E-\u00dc'")}},
    });
    // This call does not go through check, so nothing is decoded or replaced: stdout must hold
    // exactly the expected UTF-8, and stderr nothing at all.
    const Spawned spawned = spawnTool(QStringList{"--base-folder", base(), "latest", kNonBmpKey, kNonBmpId}, {});
    EXPECT_EQ(spawned.status, 0) << spawned.err.toStdString();
    EXPECT_EQ(spawned.out, latest);
    EXPECT_EQ(spawned.err, "");
}

// Arguments with spaces, quotes and backslashes reach the tool whole: the
// id it names in its note is the one given.
TEST_F(Tool, ArgumentsWithQuotesSpacesAndBackslashesArriveWhole)
{
    // None of these ids is stored, so the tool repeats each in its note, and that shows what
    // arrived. On Windows a backslash matters only before a quote: 'back\' put in quotes as it
    // stands would escape the closing quote, so it has to be doubled there, while the ones inside
    // '\\server\share' stay single.
    for (const QString& id :
         {QStringLiteral("a b"), QStringLiteral("say \"x\""), QStringLiteral("back\\"),
          QStringLiteral("back\\\" quote"), QStringLiteral("\\\\server\\share"), QStringLiteral("tab\tin")}) {
        SCOPED_TRACE(id.toStdString());
        const Spawned result = spawnTool(QStringList{"--base-folder", base(), "latest", "proj", id}, {});
        // A plain miss. An id split at its blank would give latest one argument too many, and with
        // that status 2 instead.
        EXPECT_EQ(result.status, 1) << result.err.toStdString();
        // A tab, as any control character, is named escaped.
        const QString named = id.contains('\t') ? QStringLiteral("$'tab\\tin'") : "'" + id + "'";
        EXPECT_TRUE(QString::fromUtf8(result.err).contains("no stored record of component " + named))
            << result.err.toStdString();
    }
    // An empty argument is one too.
    const Spawned empty = spawnTool(QStringList{"--base-folder", base(), "latest", "proj", ""}, {});
    // Status 1 and not 2 shows that the empty argument was counted. Had it been dropped on the
    // way, latest would complain of a missing argument.
    EXPECT_EQ(empty.status, 1) << empty.err.toStdString();
    EXPECT_TRUE(empty.err.contains("no stored record of component '' in project 'proj'")) << empty.err.toStdString();
}

// The base folder as the system writes it (on Windows a drive letter and
// backslashes) is used and shown exactly as given.
TEST_F(Tool, BaseFolderInTheSystemsOwnNotationIsShownAsGiven)
{
    const QString native = QDir::toNativeSeparators(base());
    if (QDir::separator() == QLatin1Char('\\')) {
        // Checks the test's own input on Windows: a letter, a colon and a backslash, as in C:\.
        // Without such a path the rest would show nothing about native notation.
        ASSERT_TRUE(native.size() > 3 && native.at(0).isLetter() && native.mid(1, 2) == ":\\") << native.toStdString();
    }
    const Result latest = runTool({"--base-folder", native, "latest", "proj", "A"});
    EXPECT_EQ(latest.status, 0) << latest;
    EXPECT_TRUE(latest.out.startsWith("id: A\nversion: 3\n")) << latest;
    const Result missing = runTool({"--base-folder", native, "last-sync", "nolib"});
    EXPECT_EQ(missing.status, 3) << missing;
    // The tool adds its own part with forward slashes and leaves the given part alone, so on
    // Windows one path shows both kinds.
    EXPECT_TRUE(missing.err.contains("'" + native + "/nolib/ProductLibrary/time.txt'")) << missing;
    const Result projects = runTool({"--base-folder", native, "projects"});
    EXPECT_TRUE(projects.out.startsWith("base folder: '" + native + "' (given with --base-folder)\n")) << projects;
}

TEST_F(Tool, BaseFolderIsUsedExactlyAsGivenAndDefaultsToTheHostFolder)
{
    // A trailing separator stays, so the path holds a doubled one.
    const Result trailing = runTool({"--base-folder", base() + "/", "last-sync", "nolib"});
    EXPECT_EQ(trailing.status, 3) << trailing;
    // The same rule on every system: base() + "/" joined with "/nolib" gives "//nolib". Tidying
    // the path would make the message differ from what was typed.
    EXPECT_TRUE(trailing.err.contains("'" + base() + "//nolib/ProductLibrary/time.txt'")) << trailing;

    QProcessEnvironment environment = toolEnvironment();
    // Redirects the default folder into the temporary one, so that the run below neither reads nor
    // depends on what the user of this machine has stored.
    PointDefaultBaseFolderAt(environment, s_root->path() + "/data");
    // The base folder looked for is /data/OrvoLyt; 'home' below it is the project that last-sync
    // is asked about.
    const QString library = s_root->path() + "/data/OrvoLyt/home/ProductLibrary";
    ASSERT_TRUE(QDir().mkpath(library));
    QFile time(library + "/time.txt");
    ASSERT_TRUE(time.open(QIODevice::WriteOnly));
    time.write("77\r\n");
    time.close();
    // Runs without --base-folder, so runOnBase cannot be used here. The 77 can come only from the
    // file written above.
    const Result byDefault = runTool({"last-sync", "home"}, {}, environment);
    EXPECT_EQ(byDefault.status, 0) << byDefault;
    EXPECT_EQ(byDefault.out, "77\n") << byDefault;
}

// --quiet leaves the answer and the exit status: no notes about negative
// answers, while a failure is still said.
TEST_F(Tool, QuietLeavesTheAnswerAndTheStatus)
{
    // The first two command lines also appear in the tests of versions and syncable, there with
    // notes. Here err is left empty, which makes check insist on silence, while status and stdout
    // stay as they are there. The last row shows that a failure with status 3 still gets its
    // message.
    checkAll({
        {"withdrawn left out without a note", {"--quiet", "versions", "proj", "W,B,Z,A"}, 0, "A\t3\nB\t1\n"},
        {"a false answer without a note", {"-q", "syncable", "proj", "A", "3"}, 1, "false\n"},
        {"a failure is still said",
         {"-q", "versions", "nolib", "A,B"},
         3,
         "",
         {"orvolyt-localdb: the library could not read project 'nolib'"}},
    });
}

TEST_F(Tool, UsageErrorsSayWhatWasWrongAndShowTheUsage)
{
    const QString usage = QStringLiteral("usage: orvolyt-localdb [--base-folder DIR] [--json] ");
    // The rows around it sit on the bounds: 2147483648 and -2147483649 are each one step too far,
    // while the syncable test accepts 2147483647 and -2147483648.
    const QString badVersion = QStringLiteral("VERSION must be a signed 32-bit integer (-2147483648 to 2147483647)");
    // Every row runs with --base-folder in front, so {"demo"} alone is enough to provoke the
    // complaint about it, and 'no command' really means options and nothing after them. Blanks are
    // not trimmed from a VERSION: ' 3' is refused, unlike an id, whose outer blanks are dropped.
    checkAll({
        {"no command", {}, 2, "", {"orvolyt-localdb: no command given", usage + "COMMAND ARGS..."}},
        {"unknown command", {"--json", "lates", "proj", "A"}, 2, "", {"unknown command 'lates'", usage}},
        {"missing argument", {"latest", "proj"}, 2, "", {"latest takes 2 arguments, got 1", usage + "latest PROJECT"}},
        {"extra argument", {"last-sync", "proj", "x"}, 2, "", {"last-sync takes 1 argument, got 2"}},
        {"sync with one argument", {"sync", "A"}, 2, "", {"sync takes 0 arguments or 2 arguments, got 1"}},
        {"demo with two", {"demo", "a", "b"}, 2, "", {"demo takes 0 arguments or 1 argument, got 2"}},
        {"VERSION abc", {"syncable", "proj", "A", "abc"}, 2, "", {badVersion + ", got 'abc'", usage + "syncable"}},
        {"VERSION too large", {"syncable", "proj", "A", "99999999999"}, 2, "", {badVersion + ", got '99999999999'"}},
        {"VERSION just too large", {"sync", "A", "2147483648"}, 2, "", {badVersion + ", got '2147483648'"}},
        {"VERSION just too small", {"sync", "--", "A", "-2147483649"}, 2, "", {badVersion}},
        {"VERSION empty", {"syncable", "proj", "A", ""}, 2, "", {badVersion + ", got ''"}},
        {"VERSION with blanks", {"sync", "A", " 3"}, 2, "", {badVersion + ", got ' 3'"}},
        {"VERSION sign only", {"sync", "--", "A", "-"}, 2, "", {badVersion + ", got '-'"}},
        {"unknown option", {"--jsn", "sync"}, 2, "", {"unknown option '--jsn'; did you mean '--json'?", usage}},
        {"base folder without value", {"sync", "--base-folder"}, 2, "", {"missing value after '--base-folder'"}},
        {"empty base folder",
         {"--base-folder=", "latest", "proj", "A"},
         2,
         "",
         {QStringLiteral("--base-folder is empty; give the base folder, as in --base-folder ") + kDefaultBaseFolderHint,
          usage + "latest"}},
        {"a letter of a group of short options",
         {"-qj", "latest", "proj", "A"},
         2,
         "",
         {"unknown option '-j' in '-qj'"}},
        {"presence-only elsewhere", {"latest", "proj", "A", "--presence-only"}, 2, "", {"belongs to syncable"}},
        {"demo with json", {"--json", "demo"}, 2, "", {"leave out --json"}},
        {"demo with a base folder", {"demo"}, 2, "", {"give it DIR instead of --base-folder"}},
    });
}

TEST_F(Tool, HelpForEveryCommandInBothForms)
{
    const Result help = runTool({"--help"});
    EXPECT_EQ(help.status, 0) << help;
    EXPECT_TRUE(help.out.startsWith("Usage: orvolyt-localdb [--base-folder DIR] [--json] COMMAND ARGS...\n")) << help;
    // A name is followed by a blank when more stands on its line and by a line end when it stands
    // alone. Asking for one of the two keeps 'sync' from being found in 'syncable'.
    for (const char* command : {"latest", "versions", "syncable", "last-sync", "sync", "check", "rows", "projects",
                                "demo", "help", "--presence-only"})
        EXPECT_TRUE(help.out.contains(QStringLiteral("  %1 ").arg(command)) ||
                    help.out.contains(QStringLiteral("  %1\n").arg(command)))
            << command << "\n"
            << help;
    EXPECT_TRUE(help.out.contains("  3  the library could not read the project")) << help;
    EXPECT_TRUE(help.out.contains("  1  negative answer, warnings (check) or findings (projects)")) << help;
    EXPECT_TRUE(help.out.contains("check, rows, projects and last-sync never do")) << help;
    // Which commands may change a project's files, and which never do, in each one's help.
    for (const char* command : {"latest", "versions", "syncable"})
        EXPECT_TRUE(runTool({"help", command}).out.contains("so its read may change the project's\nfiles")) << command;
    for (const char* command : {"check", "rows", "projects"})
        EXPECT_TRUE(
            runTool({"help", command}).out.contains(QStringLiteral("%1 never changes a project's files").arg(command)))
            << command;
    // The default base folder as this system's users write it.
    EXPECT_TRUE(help.out.contains(
        QStringLiteral("(default: the host's per-user folder, %1)\n").arg(QString::fromUtf8(kDefaultBaseFolderHint))))
        << help;
    // The word and the option must print the same text, so what was checked of one above holds for
    // the other.
    EXPECT_EQ(runTool({"help"}).out, help.out);

    struct Expected
    {
        const char* command;
        const char* usage;
        const char* mentions;
    };
    const Expected expected[] = {
        {"latest", "latest PROJECT COMPONENT_ID", "3 the library could not read the project"},
        {"versions", "versions PROJECT ID_LIST", "at most 256 MiB"},
        {"syncable", "syncable PROJECT COMPONENT_ID VERSION [--presence-only]", "  --presence-only  "},
        {"check", "check PROJECT", "1 warnings only"},
        {"rows", "rows PROJECT COMPONENT_ID", "1 no stored rows"},
        {"projects", "projects\n", "The base folder in effect"},
        {"demo", "Usage: orvolyt-localdb demo [DIR]", "DIR must be new"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.command);
        const Result byOption = runTool({e.command, "--help"});
        const Result byCommand = runTool({"help", e.command});
        EXPECT_EQ(byOption.status, 0) << byOption;
        EXPECT_EQ(byCommand.status, 0) << byCommand;
        // With both outputs equal, the checks that follow need to look at one of them only.
        EXPECT_EQ(byOption.out, byCommand.out);
        EXPECT_TRUE(byOption.out.startsWith("Usage: ")) << byOption;
        EXPECT_TRUE(byOption.out.contains(e.usage)) << byOption;
        EXPECT_TRUE(byOption.out.contains(e.mentions)) << byOption;
        // One command's help, not the whole list.
        EXPECT_FALSE(byOption.out.contains("Commands:")) << byOption;
    }
    // --help wins over missing arguments, as people type it.
    EXPECT_EQ(runTool({"--json", "syncable", "--help"}).out, runTool({"help", "syncable"}).out);
}

// help has no use for a base folder, but one typed out of habit does no harm
// (checkAll gives every command line one); it prints text only.
TEST_F(Tool, HelpTakesABaseFolderOutOfHabitButNoJson)
{
    // Fetched without a base folder first and then used as the expected text, so the rows show
    // that the extra option changes nothing in the output.
    const Result general = runTool({"--help"});
    const Result latest = runTool({"latest", "--help"});
    // ASSERT, because the text of a failed run is no standard to compare the rows with.
    ASSERT_EQ(general.status, 0) << general;
    ASSERT_EQ(latest.status, 0) << latest;
    checkAll({
        {"help", {"help"}, 0, general.out},
        {"help of a command", {"help", "latest"}, 0, latest.out},
        {"help with --json",
         {"--json", "help"},
         2,
         "",
         {"help prints text; leave out --json", "usage: orvolyt-localdb help [COMMAND]\n"}},
    });
}

TEST_F(Tool, MistypedNamesGetASuggestion)
{
    // Covers a letter left out (lates), two swapped (chekc) and a beginning (proj). In 'nothing
    // close' the line end right after the quoted name matters: it shows that no suggestion
    // follows.
    checkAll({
        {"command", {"lates", "proj", "A"}, 2, "", {"unknown command 'lates'; did you mean 'latest'?"}},
        {"command, letters swapped", {"chekc", "proj"}, 2, "", {"did you mean 'check'?"}},
        {"command, prefix", {"proj", "x"}, 2, "", {"unknown command 'proj'; did you mean 'projects'?"}},
        {"nothing close", {"frobnicate"}, 2, "", {"unknown command 'frobnicate'\n"}},
        {"help of an unknown command", {"help", "lastsync"}, 2, "", {"no command 'lastsync'", "last-sync"}},
        {"help of a mistyped command",
         {"help", "lates"},
         2,
         "",
         {"no command 'lates'; did you mean 'latest'? The commands are: latest, versions,"}},
        {"option", {"latest", "--jsno", "proj", "A"}, 2, "", {"unknown option '--jsno'; did you mean '--json'?"}},
        {"command option", {"syncable", "--presence", "proj", "A", "1"}, 2, "", {"did you mean '--presence-only'?"}},
    });
}

TEST_F(Tool, NegativeVersionWithAndWithoutDoubleDash)
{
    // A word of a minus and digits counts as a VERSION even without --, and what is not such a
    // number counts as an option. So -2147483649 is refused for its range, and -3x as an unknown
    // option. Reading goes on after such a number, which is why --json still works behind -4.
    checkAll({
        {"syncable, no --", {"syncable", "proj", "N", "-4"}, 0, "true\n"},
        {"syncable, no --, not newer", {"syncable", "proj", "N", "-5"}, 1, "false\n", {"stored version of -5"}},
        {"syncable, -- before", {"syncable", "--", "proj", "N", "-4"}, 0, "true\n"},
        {"sync, no --",
         {"--json", "sync", "A", "-3"},
         0,
         R"({"dispatched":true})",
         {"[host command] KVTUpdateComponentsCmd asked with parameters {\"A\":-3}"},
         true},
        {"options after it still read", {"syncable", "proj", "N", "-4", "--json"}, 0, R"({"syncable":true})", {}, true},
        {"smallest int", {"syncable", "proj", "N", "-2147483648"}, 1, "false\n", {"stored version of -2147483648"}},
        {"beyond it", {"sync", "A", "-2147483649"}, 2, "", {"VERSION must be a signed 32-bit integer"}},
        {"not a number", {"sync", "A", "-3x"}, 2, "", {"unknown option '-3x'"}},
    });
}

TEST_F(Tool, VersionNamesTheLibraryQtAndSqliteInUse)
{
    const Result version = runTool({"--version"});
    EXPECT_EQ(version.status, 0) << version;
    const QStringList lines = version.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << version;
    EXPECT_TRUE(QRegularExpression("^orvolyt-localdb \\d+\\.\\d+\\.\\d+$").match(lines[0]).hasMatch()) << version;
    EXPECT_TRUE(QRegularExpression(kLibraryVersionLine).match(lines[1]).hasMatch()) << version;
    EXPECT_TRUE(
        QRegularExpression("^Qt: [56]\\.\\d+\\.\\d+ \\(built with [56]\\.\\d+\\.\\d+\\)$").match(lines[2]).hasMatch())
        << version;
    EXPECT_TRUE(QRegularExpression("^SQLite: 3\\.\\d+\\.\\d+ \\(Qt's SQLite driver: 3\\.\\d+\\.\\d+\\)$")
                    .match(lines[3])
                    .hasMatch())
        << version;

    // The same facts as one JSON document.
    const Result json = runTool({"--version", "--json"});
    EXPECT_EQ(json.status, 0) << json;
    const QJsonObject facts = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ("orvolyt-localdb " + facts.value("tool").toString(), lines[0]) << json;
    EXPECT_TRUE(lines[1].contains(facts.value("library").toObject().value("file").toString())) << json;
    // Builds the text line again from the JSON values. A missing key reads as an empty string, so
    // a renamed or dropped field makes this differ from the line just as a wrong version does.
    EXPECT_EQ(QStringLiteral("Qt: %1 (built with %2)")
                  .arg(facts.value("qt").toObject().value("version").toString(),
                       facts.value("qt").toObject().value("builtWith").toString()),
              lines[2])
        << json;
    EXPECT_EQ(QStringLiteral("SQLite: %1 (Qt's SQLite driver: %2)")
                  .arg(facts.value("sqlite").toObject().value("version").toString(),
                       facts.value("sqlite").toObject().value("driver").toString()),
              lines[3])
        << json;
}

// The completion script offers what the tool takes; it asks the tool on PATH
// for the commands, so its list follows the tool's own.
TEST_F(Tool, BashCompletionOffersCommandsOptionsAndProjects)
{
    if (!WhyNoBashCompletion().empty())
        GTEST_SKIP() << WhyNoBashCompletion();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Puts the folder of the built tool first, because the script calls the tool by name. An
    // installed one further along PATH would otherwise answer with its own commands.
    environment.insert("PATH", QFileInfo(ORVOLYT_TOOL_PATH).absolutePath() + ':' + environment.value("PATH"));
    // Plays the part of bash: the words become COMP_WORDS, and the last of them is the one being
    // completed. For orvolyt-localdb, help, pro, COMP_CWORD is 2 and 'pro' is completed; an empty
    // last word stands for Tab after a blank.
    const auto complete = [&environment](const QStringList& words) {
        QProcess bash;
        bash.setProcessEnvironment(environment);
        // Each element of COMPREPLY, as the shell reads it back (inside the
        // quote the word began with), ends in a NUL, so that one holding
        // several candidates (or a line end) shows as what it is.
        bash.start("bash",
                   QStringList{"-c",
                               "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                               "_orvolyt_localdb; q=${COMP_WORDS[COMP_CWORD]:0:1}; [[ $q == [\\'\\\"] ]] || q=; "
                               "for w in \"${COMPREPLY[@]}\"; do eval \"printf '%s\\0' $q$w$q\"; done",
                               "bash", ORVOLYT_COMPLETION_SCRIPT} +
                       words);
        bash.waitForFinished(30000);
        // As every element ends in a NUL, splitting gives one piece too many: two candidates make
        // three pieces, and no candidate makes a single empty one. Dropping the last leaves
        // exactly what was offered, or nothing.
        QList<QByteArray> elements = bash.readAllStandardOutput().split('\0');
        elements.removeLast(); // what follows the last NUL
        QStringList offered;
        for (const QByteArray& element : elements)
            offered << QString::fromUtf8(element);
        // The order of the candidates is not part of the test; expected lists are sorted in the
        // same way before they are compared.
        offered.sort();
        return offered;
    };
    // Names that a word list through compgen -W would expand, split or choke on.
    QTemporaryDir odd;
    const QStringList oddNames{"$HOME", "O'Brien", "back\\slash", "my project", "x`date`"};
    for (const QString& name : oddNames)
        ASSERT_TRUE(QDir().mkpath(odd.path() + "/" + name));
    QStringList commands;
    const Result help = runTool({"--help"});
    // Cuts out what lies between the heading and the first empty line, so the options and exit
    // statuses further down are not taken for commands.
    const QString list = help.out.section("Commands:\n", 1).section("\n\n", 0, 0);
    for (const QString& line : list.split('\n')) {
        // A command's line begins with exactly two blanks; one indented further continues the
        // description above it. What follows the two blanks up to the next one is the name.
        if (line.startsWith("  ") && line.at(2) != ' ')
            commands << line.mid(2).section(' ', 0, 0);
    }
    // Guards the parsing of the help text. If its layout changed and few or no names were found,
    // the comparisons below would work with a useless list.
    ASSERT_GE(commands.size(), 10) << help;
    // The tool's list, which the script asks for: the help's, one a line, in its order.
    const Result listed = runTool({"--list-commands"});
    EXPECT_EQ(listed.status, 0) << listed;
    EXPECT_EQ(listed.err, QString()) << listed;
    // Must come before commands is sorted further down, since --list-commands keeps the order of
    // the help.
    EXPECT_EQ(listed.out, commands.join('\n') + '\n') << listed;
    EXPECT_FALSE(help.out.contains("list-commands")) << "it is for the script, not for people";
    // What the script completes after a command comes from the commands' first arguments.
    struct Listing
    {
        const char* argument;
        int status;
        QString out;
        QString err;
    };
    // The value after = selects commands by the name of their first argument, upper case included,
    // so 'project' is refused. sync is not among those for PROJECT, because a component comes
    // first there. The script uses these lists to decide what to offer after a command.
    const Listing listings[] = {
        {"--list-commands=PROJECT", 0, "latest\nversions\nsyncable\nlast-sync\ncheck\nrows\n", ""},
        {"--list-commands=COMMAND", 0, "help\n", ""},
        {"--list-commands=DIR", 0, "demo\n", ""},
        {"--list-commands=project", 2, "",
         "orvolyt-localdb: --list-commands=project names no command's first argument; give one of PROJECT, "
         "COMPONENT_ID, DIR, COMMAND, or none for every command\n"},
    };
    for (const Listing& l : listings) {
        SCOPED_TRACE(l.argument);
        const Result result = runTool({l.argument});
        EXPECT_EQ(result.status, l.status) << result;
        EXPECT_EQ(result.out, l.out) << result;
        // Compares only as much of stderr as the expected text is long, so what the tool prints
        // after its message is left open.
        EXPECT_EQ(result.err.left(l.err.size()), l.err) << result;
    }
    commands.sort();
    EXPECT_EQ(complete({"orvolyt-localdb", ""}), commands);

    struct Completion
    {
        const char* name;
        QStringList words;
        QStringList offered;
    };
    // The list of projects under base() has to name every folder that SetUpTestSuite makes, so a
    // project added there must be added here. Bash splits at = by default: --color=n then arrives
    // as three words and only the value is offered, while a word that arrives whole, such as
    // --color=a, is completed whole.
    const Completion cases[] = {
        {"command prefix", {"orvolyt-localdb", "--json", "l"}, {"last-sync", "latest"}},
        {"global option", {"orvolyt-localdb", "--b"}, {"--base-folder"}},
        {"command option", {"orvolyt-localdb", "syncable", "proj", "--p"}, {"--presence-only"}},
        {"no option of another command", {"orvolyt-localdb", "latest", "--p"}, {}},
        {"projects under --base-folder",
         {"orvolyt-localdb", "--base-folder", base(), "check", ""},
         {"garbled", "huge", "minus", "nolib", "proj", kNonAsciiKey, kNonBmpKey}},
        {"projects under --base-folder=", {"orvolyt-localdb", "--base-folder=" + base(), "rows", "m"}, {"minus"}},
        {"only the first argument is a project", {"orvolyt-localdb", "--base-folder", base(), "rows", "proj", ""}, {}},
        {"a negative VERSION is no option", {"orvolyt-localdb", "--base-folder", base(), "sync", "-3", ""}, {}},
        {"help takes a command", {"orvolyt-localdb", "help", "pro"}, {"projects"}},
        {"base folder is a folder", {"orvolyt-localdb", "--base-folder", base() + "/pro"}, {base() + "/proj"}},
        {"a value after =", {"orvolyt-localdb", "--color=a"}, {"--color=always", "--color=auto"}},
        {"as COMP_WORDBREAKS splits it", {"orvolyt-localdb", "--color", "=", "n"}, {"never"}},
        {"projects under a split --base-folder=",
         {"orvolyt-localdb", "--base-folder", "=", base(), "rows", "m"},
         {"minus"}},
        {"names a shell would expand or split",
         {"orvolyt-localdb", "--base-folder", odd.path(), "check", ""},
         oddNames},
        {"a quote begun", {"orvolyt-localdb", "--base-folder", odd.path(), "check", "'O"}, {"O'Brien"}},
        {"a double quote begun", {"orvolyt-localdb", "--base-folder", odd.path(), "check", "\"$"}, {"$HOME"}},
        {"a blank escaped", {"orvolyt-localdb", "--base-folder", odd.path(), "check", "my\\ "}, {"my project"}},
    };
    for (const Completion& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList offered = c.offered;
        offered.sort();
        EXPECT_EQ(complete(c.words), offered);
    }
}

// Names and values from a project reach a terminal escaped ($'...'), never
// as characters it acts on; tables are padded by the columns a terminal
// gives each cell; JSON keeps every value as stored.
TEST_F(Tool, TextFromAProjectIsShownEscapedAndAligned)
{
    QTemporaryDir root;
    const QString base = root.path();
    // Two sequences a terminal acts on: one sets a red background, the other sets the window title
    // up to the closing BEL. Printed raw, they would change the terminal of whoever looks at the
    // project.
    const QString hostile = QStringLiteral("\x1b[41mred\x1b]0;title\a");
    const QString cjk = QString::fromUtf8(u8"\u65e5\u672c\u8a9e");
    // char(27), char(7), char(10) and char(9) put real control characters into the stored values,
    // so the escaping is tested on what the database returns and not on the SQL text. The T row
    // has DirtyFlag 2, so that versions has to name its id in a note.
    ProjectFiles(base, "p").writeDb(
        "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, PublicCompId TEXT, "
        "CategoryCode TEXT); CREATE INDEX ById ON ComponentId(Id, Version);"
        "INSERT INTO ComponentId VALUES ('A', 1, 0, char(27) || '[41mred' || char(27) || ']0;title' || char(7), "
        "'P1', 'C'), ('A', 2, 0, 'two' || char(10) || 'lines', '\u6f22\u5b57', 'C'), ('T' || char(9) || 'ab', 1, 2, "
        "'n', 'p', 'c');");
    ProjectFiles(base, "p").writeTimeStamp("1\r\n");
    ProjectFiles(base, cjk).writeDb("CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER);"
                                    "CREATE INDEX ById ON ComponentId(Id, Version);");
    ProjectFiles(base, cjk).writeTimeStamp("2\r\n");
    const QStringList on{"--base-folder", base};

    const Result latest = runTool(on + QStringList{"latest", "p", "A"});
    EXPECT_EQ(latest.status, 0) << latest;
    EXPECT_EQ(latest.out, QString::fromUtf8(u8"id: A\nversion: 2\nname: $'two\\nlines'\npublicCompId: \u6f22\u5b57\n"
                                            u8"categoryCode: C\n"))
        << latest;
    const Result json = runTool(on + QStringList{"--json", "latest", "p", "A"});
    // JSON does its own escaping, so the value comes back with a real line end. The shell form
    // $'...' belongs to text output only.
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value("name").toString(), "two\nlines") << json;

    const Result rows = runTool(on + QStringList{"rows", "p", "A"});
    EXPECT_EQ(rows.status, 0) << rows;
    EXPECT_FALSE(rows.out.contains(QChar(0x1b))) << rows;
    // The widest name, $'\e[41mred\e]0;title\a', takes 24 columns as shown, and with a gap of two
    // the next column starts 26 further on. The two CJK characters take two columns each, so 10
    // blanks follow them to fill the 12 + 2 of PublicCompId. Counting characters or bytes would
    // push the C out of line.
    EXPECT_TRUE(rows.out.contains(QString::fromUtf8(u8"Version  DirtyFlag  Name                      PublicCompId  "
                                                    u8"CategoryCode\n"
                                                    u8"2        0          $'two\\nlines'             \u6f22\u5b57"
                                                    u8"          C\n"
                                                    u8"1        0          $'\\e[41mred\\e]0;title\\a'  P1            "
                                                    u8"C\n")))
        << rows;
    const Result rowsJson = runTool(on + QStringList{"--json", "rows", "p", "A"});
    // The second row, since rows lists the higher version first and the escape sequences are
    // stored with version 1.
    EXPECT_EQ(
        QJsonDocument::fromJson(rowsJson.out.toUtf8()).object().value("rows").toArray().at(1).toObject().value("name"),
        hostile)
        << rowsJson;

    // A tab in an id would split versions' two columns.
    const Result versions = runTool(on + QStringList{"versions", "p", "A,'T\tab'"});
    EXPECT_EQ(versions.out, "A\t2\n") << versions;
    EXPECT_TRUE(versions.err.contains("left out as withdrawn (a row has DirtyFlag 2): $'T\\tab'\n")) << versions;
    const Result missing = runTool(on + QStringList{"latest", "p", hostile});
    EXPECT_EQ(missing.status, 1) << missing;
    EXPECT_TRUE(missing.err.contains("no stored record of component $'\\e[41mred\\e]0;title\\a' in project 'p'"))
        << missing;
    EXPECT_FALSE(missing.err.contains(QChar(0x1b))) << missing;

    // A folder name that is not text is listed, escaped, with the reason no key names it.
    const bool byteNames = WhyNoFolderNameThatIsNotText().empty();
    // Filled only where the system allows a folder name that is not text. Being declared after
    // root, it is destroyed before root removes the folder that holds it.
    std::optional<FolderNamedBy> latin1;
    if (byteNames)
        latin1.emplace(base, "caf\xe9");
    // Run after the odd folder has been made, where it can be; the earlier commands named their
    // project and had no use for it.
    const Result projects = runTool(on + QStringList{"projects"});
    QString out = projects.out;
    out.replace(base, "BASE");
    // $'caf\xe9' is 10 columns wide as shown and sets the width for all: 12 with the gap. The CJK
    // name is three characters but six columns, so six blanks follow it. No key can name the odd
    // folder, so its library and time stamp are 'not asked'.
    const QString listed = QString::fromUtf8(u8"PROJECT     LIBRARY    ROWS  COMPONENTS  TIME.TXT   LAST SYNC\n"
                                             u8"$'caf\\xe9'  not asked  -     -           not asked  none\n"
                                             u8"p           readable   3     2           present    1\n"
                                             u8"\u65e5\u672c\u8a9e      readable   0     0           present    2\n");
    if (byteNames) {
        EXPECT_EQ(projects.status, 1) << projects;
        EXPECT_TRUE(out.contains(listed)) << projects;
        EXPECT_TRUE(out.contains("  $'caf\\xe9': problem: the folder name $'caf\\xe9' is not valid text")) << projects;
        const QJsonArray all = QJsonDocument::fromJson(runTool(on + QStringList{"--json", "projects"}).out.toUtf8())
                                   .object()
                                   .value("projects")
                                   .toArray();
        // ASSERT, so that the entries below are looked at only when all three are there. The odd
        // name comes first, because its shown form begins with $.
        ASSERT_EQ(all.size(), 3);
        EXPECT_EQ(all.at(0).toObject().value("project").toString(), "$'caf\\xe9'");
        EXPECT_EQ(all.at(0).toObject().value("findings").toArray().at(0).toObject().value("code").toString(),
                  "project-name-not-text");
    } else {
        // Without that name the columns are as wide as the rest needs: the CJK
        // name counts two columns a character.
        EXPECT_EQ(projects.status, 0) << projects;
        // Now the heading PROJECT is the widest at 7 columns, so 9 with the gap, and three blanks
        // follow the six columns of the CJK name.
        EXPECT_TRUE(out.contains(QString::fromUtf8(u8"PROJECT  LIBRARY   ROWS  COMPONENTS  TIME.TXT  LAST SYNC\n"
                                                   u8"p        readable  3     2           present   1\n"
                                                   u8"\u65e5\u672c\u8a9e   readable  0     0           present   2\n")))
            << projects;
    }
}

// The completion in a real interactive bash, under tmux: a name is typed
// in part, Tab pressed, then Return, and the command that ran is the one
// meant (check names the project it looked at). With bash-completion's
// helpers loaded, where the package is installed, and without them.
TEST_F(Tool, CompletionInAnInteractiveBashRunsTheCommandMeant)
{
    if (!WhyNoBashCompletion().empty())
        GTEST_SKIP() << WhyNoBashCompletion();
    const QString tmuxProgram = QStandardPaths::findExecutable("tmux");
    if (tmuxProgram.isEmpty())
        GTEST_SKIP() << "tmux is not installed (bash scripts/deps.sh installs it)";
    QTemporaryDir root;
    const QString base = root.path() + "/base";
    for (const char* name : {"O'Brien", "$HOME", "my project", "wasser"})
        ASSERT_TRUE(QDir().mkpath(base + "/" + name));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/home"));
    // A socket of its own gives the test its own tmux server. The kill-server calls below end that
    // one and leave a server the user may be running alone.
    const QString socket = root.path() + "/tmux";
    // Each call is a short client process; the session lives on in the server behind the socket,
    // which is how keys sent by one call show on the screen read by the next. The environment
    // starts empty rather than as a copy, so the user's readline settings, home folder and locale
    // cannot change what Tab does.
    const auto tmux = [&](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert("PATH", QFileInfo(ORVOLYT_TOOL_PATH).absolutePath() + ":/usr/bin:/bin");
        environment.insert("HOME", root.path() + "/home");
        environment.insert("TERM", "xterm");
        environment.insert("INPUTRC", "/dev/null");
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        process.start(tmuxProgram, QStringList{"-S", socket, "-f", "/dev/null"} + arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    // Waits until the screen holds `text` `times` times.
    const auto waitFor = [&](const QString& text, int times) {
        QString screen;
        // Gives up after 100 rounds of 50 ms, about five seconds besides the time of the calls.
        // The usual case ends sooner, as it returns as soon as the text is there.
        for (int i = 0; i < 100; ++i) {
            // -S -1000 takes in lines that have scrolled off, so output of earlier commands still
            // counts, and -J joins lines the terminal wrapped, so a long path does not break the
            // match.
            screen = tmux({"capture-pane", "-p", "-J", "-S", "-1000"});
            if (screen.count(text) >= times)
                return true;
            QThread::msleep(50);
        }
        // Does not end the test. The wait for 'ready' is wrapped in ASSERT_TRUE, as nothing works
        // without the shell; the later ones go on to the next line typed.
        ADD_FAILURE() << "not on the screen: " << text.toStdString() << "\n" << screen.toStdString();
        return false;
    };

    struct Typed
    {
        QString line;
        // What the command that ran then printed.
        QString shows;
    };
    const QString on = "orvolyt-localdb --base-folder " + base + " check ";
    // Some lines share their expected output: O and 'O both lead to O'Brien. The loop therefore
    // counts how often each text must be on the screen. The last row expects a blank between
    // --color=always and --version that nobody types, so the completion has to add it.
    const Typed typed[] = {
        {on + "O", "project: 'O'Brien'\n"},
        {on + "'O", "project: 'O'Brien'\n"},
        {on + "'$", "project: '$HOME'\n"},
        {on + "\"$", "project: '$HOME'\n"},
        {on + "my", "project: 'my project'\n"},
        {"orvolyt-localdb --base-folder=" + base + " check w", "project: 'wasser'\n"},
        {"orvolyt-localdb --color=al", "$ orvolyt-localdb --color=always --version\norvolyt-localdb "},
    };
    const QString helpers = "/usr/share/bash-completion/bash_completion";
    for (const bool withHelpers : {true, false}) {
        if (withHelpers && !QFile::exists(helpers))
            continue;
        SCOPED_TRACE(withHelpers ? "with bash-completion" : "without bash-completion");
        // Ends what is left of an earlier round, so that each round starts with a new shell and an
        // empty screen, as the counts in `seen` assume.
        tmux({"kill-server"});
        // 250 columns keep the long command lines on one row. --norc and --noprofile keep out
        // start-up files, which might load completions that the second round must do without.
        tmux({"new-session", "-d", "-x", "250", "-y", "50", "bash --norc --noprofile -i"});
        // Sets the prompt that the comparison further down expects, loads the scripts and then
        // says ready.
        tmux({"send-keys",
              QStringLiteral("PS1='$ '; %1source '%2'; echo ready")
                  .arg(withHelpers ? "source " + helpers + "; " : QString(), ORVOLYT_COMPLETION_SCRIPT),
              "Enter"});
        // The line ends on both sides matter: the typed command also holds 'echo ready', but there
        // the word follows a blank, so only the output matches.
        ASSERT_TRUE(waitFor("\nready\n", 1));
        std::map<QString, int> seen;
        for (const Typed& t : typed) {
            SCOPED_TRACE(t.line.toStdString());
            // -l sends the text as it is, and -- ends tmux's own options. Tab and Enter go in
            // calls without -l, where they are names of keys and not letters to type.
            tmux({"send-keys", "-l", "--", t.line});
            tmux({"send-keys", "Tab"});
            // Return only once the completion has changed the line.
            for (int i = 0; i < 100; ++i) {
                const QStringList lines = tmux({"capture-pane", "-p", "-J"}).trimmed().split('\n');
                if (!lines.isEmpty() && lines.last() != "$ " + t.line)
                    break;
                QThread::msleep(50);
            }
            // Makes a complete command of the option alone; --version needs no project and ends at
            // once.
            if (t.line.endsWith("--color=al"))
                tmux({"send-keys", "-l", "--", "--version"});
            tmux({"send-keys", "Enter"});
            // Counted up before waiting, so a second line with the same output waits for a second
            // copy and is not satisfied by the one already on the screen.
            waitFor(t.shows, ++seen[t.shows]);
        }
        tmux({"kill-server"});
    }
}

// A new folder for each test, unlike Tool's shared one, because demo writes to it and its rules
// depend on what is there beforehand.
class Demo : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    QTemporaryDir m_root;
};

TEST_F(Demo, WritesAFreshFolderAndEveryCommandAnswersAsExpected)
{
    // Neither 'new' nor 'demo' exists yet, so the command has to make the parent folder as well.
    const QString folder = m_root.path() + "/new/demo";
    const Result result = runTool({"demo", folder});
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(QFile::exists(folder + "/sample/ProductLibrary/ProductLibrary.db3"));
    EXPECT_TRUE(QFile::exists(folder + "/sample/ProductLibrary/time.txt"));
    EXPECT_TRUE(QDir(folder + "/no-library").exists());
    // This project is meant to lack its library, so that the demo can also show a read that fails.
    EXPECT_FALSE(QDir(folder + "/no-library/ProductLibrary").exists());
    for (const char* command : {"latest", "versions", "syncable", "last-sync", "sync"})
        EXPECT_TRUE(
            result.out.contains(QStringLiteral("$ orvolyt-localdb --base-folder %1 %2 ").arg(folder, command)) ||
            result.out.contains(QStringLiteral("$ orvolyt-localdb --base-folder %1 --json %2").arg(folder, command)))
            << command << "\n"
            << result;
    // These are the statuses of the commands that demo runs and shows. Its own status is 0 all the
    // same, since a negative answer or a refusal is what it expected of them.
    for (const char* status : {"[exit status 0]", "[exit status 1]", "[exit status 2]"})
        EXPECT_TRUE(result.out.contains(status)) << status << "\n" << result;
    EXPECT_TRUE(result.out.contains("MOTOR-X")) << result;
    EXPECT_TRUE(result.out.contains("Every command answered as expected")) << result;
    EXPECT_FALSE(result.err.contains("demo:")) << result;
}

TEST_F(Demo, WithoutDirWritesANamedTemporaryFolder)
{
    // Points the temporary folder into m_root, so that what demo leaves behind is removed with the
    // fixture.
    QProcessEnvironment environment = toolEnvironment();
    environment.insert("TMPDIR", m_root.path());
    // Where Windows takes its temporary folder from.
    environment.insert("TMP", QDir::toNativeSeparators(m_root.path()));
    environment.insert("TEMP", QDir::toNativeSeparators(m_root.path()));
    const Result result = runTool({"demo"}, {}, environment);
    EXPECT_EQ(result.status, 0) << result;
    // With MultilineOption the anchors match at each line, so the folder is found wherever its
    // line stands in the output. The captured path is the only way to learn the name, as its end
    // is not known beforehand.
    const QRegularExpressionMatch named =
        QRegularExpression("^Sample base folder: (.+)$", QRegularExpression::MultilineOption).match(result.out);
    ASSERT_TRUE(named.hasMatch()) << result;
    EXPECT_TRUE(named.captured(1).startsWith(m_root.path() + "/orvolyt-localdb-demo-")) << result;
    EXPECT_TRUE(QFile::exists(named.captured(1) + "/sample/ProductLibrary/ProductLibrary.db3"));
}

TEST_F(Demo, RefusesANonEmptyFolderOrAFileAndLeavesThemAlone)
{
    const QString full = m_root.path() + "/full";
    ASSERT_TRUE(QDir().mkpath(full));
    // The only file in the folder begins with a dot, so an ordinary listing on Unix shows nothing.
    // demo must count it all the same, or it would write into a folder somebody uses.
    QFile hidden(full + "/.keep");
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("mine");
    hidden.close();
    const QString file = m_root.path() + "/plain-file";
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("mine too");
    plain.close();

    const Result nonEmpty = runTool({"demo", full});
    EXPECT_EQ(nonEmpty.status, 1) << nonEmpty;
    EXPECT_EQ(nonEmpty.out, "") << nonEmpty;
    EXPECT_TRUE(nonEmpty.err.contains("'" + full + "' is not empty and is left as it is")) << nonEmpty;
    // QDir::Hidden is needed here, as without it the listing leaves out .keep on Unix. The exact
    // list shows both that the file is still there and that nothing was added.
    EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{".keep"});

    const Result notFolder = runTool({"demo", file});
    EXPECT_EQ(notFolder.status, 1) << notFolder;
    EXPECT_TRUE(notFolder.err.contains("exists and is not a folder")) << notFolder;
    // Opened anew to read what is on disk after the run.
    QFile reread(file);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), "mine too");

    const Result empty = runTool({"demo", ""});
    // An empty DIR is a mistake in the command line and gives 2, where a folder or file in the way
    // gives 1. It is not taken as a missing DIR either, which would write to a temporary folder.
    EXPECT_EQ(empty.status, 2) << empty;
    EXPECT_TRUE(empty.err.contains("DIR is empty")) << empty;
}

} // namespace
