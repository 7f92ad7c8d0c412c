// Input and output that cannot be lost: standard input read to its end in
// any mode or refused with a reason, write errors on stdout reported, and
// progress shown only on a terminal.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

namespace {

using namespace tooltest;

class Streams : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = new QTemporaryDir;
        project().writeDb("CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
                          "PublicCompId TEXT, CategoryCode TEXT); INSERT INTO ComponentId VALUES "
                          "('A', 3, 0, 'Alpha', 'PA', 'C'), ('B', 1, 0, 'Beta', 'PB', 'C'), "
                          "('U', 4, 0, 'Umlaut', 'PU', 'C'); UPDATE ComponentId SET Id = char(220) WHERE Id = 'U';");
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    static QList<QByteArray> on(const QList<QByteArray>& arguments)
    {
        return QList<QByteArray>{"--base-folder", QFile::encodeName(s_root->path())} + arguments;
    }
    static ProjectFiles project() { return {s_root->path(), "p"}; }
    static QTemporaryDir* s_root;
};

QTemporaryDir* Streams::s_root = nullptr;

struct InputCase
{
    const char* name;
    tooltest::Streams streams;
    int status;
    QByteArray out;
    QByteArray err;
};

TEST_F(Streams, StandardInputIsReadToItsEndOrRefusedWithAReason)
{
    using S = tooltest::Streams;
    S nonBlocking;
    nonBlocking.in = S::NonBlockingPipe;
    nonBlocking.input = "A,";
    nonBlocking.lateInput = "B";
    S blocking = nonBlocking;
    blocking.in = S::Pipe;
    S closed;
    closed.in = S::Closed;
    S empty;
    empty.in = S::DevNull;
    S notUtf8;
    notUtf8.input = "A,\xff\xfe";
    const InputCase cases[] = {
        {"non-blocking pipe, rest arrives later", nonBlocking, 0, "A\t3\nB\t1\n", ""},
        {"blocking pipe, rest arrives later", blocking, 0, "A\t3\nB\t1\n", ""},
        {"closed", closed, 1, "",
         "orvolyt-localdb: cannot read the list from standard input: standard input is closed"},
        {"empty is an empty list", empty, 0, "", "orvolyt-localdb: no versions:"},
        {"not UTF-8", notUtf8, 2, "", "the list on standard input is not UTF-8 (byte 2 is not valid there)"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Spawned result = spawnTool(on({"versions", "p", "-"}), c.streams);
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_EQ(result.out.toStdString(), c.out.toStdString());
        EXPECT_TRUE(result.err.contains(c.err)) << result.err.toStdString();
    }
}

TEST_F(Streams, EndlessInputIsRefusedAtTheStatedBound)
{
    // Stands for /dev/zero: endless input must end in an error, not an answer.
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.setStandardInputFile("/dev/zero");
    process.start(QStringLiteral(ORVOLYT_TOOL_PATH), {"--base-folder", s_root->path(), "versions", "p", "-"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardOutput(), "");
    EXPECT_TRUE(process.readAllStandardError().contains("the list on standard input is more than 256 MiB"));
}

TEST_F(Streams, ArgumentsThatAreNotTextAreRefused)
{
    const Spawned latin1 = spawnTool(on({"latest", "p", "\xdc"}), {});
    EXPECT_EQ(latin1.status, 2) << latin1.err.toStdString();
    EXPECT_EQ(latin1.out, "");
    EXPECT_TRUE(latin1.err.contains("argument 5 ('\\xdc') is not valid text in this locale's encoding"))
        << latin1.err.toStdString();
    // The same name as UTF-8 is found.
    const Spawned utf8 = spawnTool(on({"latest", "p", "\xc3\x9c"}), {});
    EXPECT_EQ(utf8.status, 0) << utf8.err.toStdString();
    EXPECT_TRUE(utf8.out.startsWith("id: \xc3\x9c\nversion: 4\n"));
}

struct OutputCase
{
    const char* name;
    tooltest::Streams streams;
    int status;
    QByteArray err;
};

TEST_F(Streams, WriteErrorsOnStandardOutputAreReported)
{
    using S = tooltest::Streams;
    S full;
    full.out = S::DevFull;
    S closed;
    closed.out = S::Closed;
    S brokenIgnored;
    brokenIgnored.out = S::BrokenPipe;
    brokenIgnored.ignoreSigpipe = true;
    S broken;
    broken.out = S::BrokenPipe;
    const OutputCase cases[] = {
        {"/dev/full", full, 1, "orvolyt-localdb: cannot write to standard output: No space left on device\n"},
        {"closed", closed, 1,
         "orvolyt-localdb: standard output is closed, so no answer could be given; nothing was run\n"},
        {"broken pipe, SIGPIPE ignored", brokenIgnored, 1,
         "orvolyt-localdb: cannot write to standard output: Broken pipe\n"},
        // As cat: the signal ends it, silently.
        {"broken pipe", broken, 128 + SIGPIPE, ""},
    };
    for (const QList<QByteArray>& command : {on({"latest", "p", "A"}), on({"check", "p"}),
                                             on({"--json", "versions", "p", "A,B"}), QList<QByteArray>{"--help"}}) {
        for (const OutputCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ": " + command.join(' ').toStdString());
            const Spawned result = spawnTool(command, c.streams);
            EXPECT_EQ(result.status, c.status) << result.err.toStdString();
            EXPECT_EQ(result.err.toStdString(), c.err.toStdString());
        }
    }
    // Nothing is dispatched when its answer could not be told.
    const Spawned sync = spawnTool(on({"sync"}), closed);
    EXPECT_EQ(sync.status, 1);
    EXPECT_FALSE(sync.err.contains("[host command]")) << sync.err.toStdString();
}

// A writer holds the file's lock, so the library waits its 5 s: the wait is
// shown on a terminal and nowhere else.
TEST_F(Streams, ProgressShowsOnATerminalOnlyAndNeverWithJson)
{
    SqliteHandle writer(project().dbPath());
    ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE; DELETE FROM ComponentId WHERE Id = 'B';")) << writer.lastError();
    using S = tooltest::Streams;
    S terminal;
    terminal.err = S::Terminal;
    const Spawned shown = spawnTool(on({"versions", "p", "A,B"}), terminal);
    EXPECT_EQ(shown.status, 3) << shown.terminal.toStdString();
    EXPECT_TRUE(shown.terminal.contains("orvolyt-localdb: versions: the library reads project 'p' (1 s)"))
        << shown.terminal.toStdString();
    EXPECT_TRUE(shown.terminal.contains("is locked by another process")) << shown.terminal.toStdString();

    const Spawned json = spawnTool(on({"--json", "versions", "p", "A,B"}), terminal);
    EXPECT_EQ(json.status, 3);
    EXPECT_FALSE(json.terminal.contains("the library reads project")) << json.terminal.toStdString();

    const Spawned piped = spawnTool(on({"versions", "p", "A,B"}), {});
    EXPECT_EQ(piped.status, 3);
    EXPECT_FALSE(piped.err.contains("the library reads project")) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains('\r')) << piped.err.toStdString();
    EXPECT_TRUE(writer.exec("ROLLBACK")) << writer.lastError();
}

} // namespace
