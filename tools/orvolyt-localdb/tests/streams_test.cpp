// Input and output that cannot be lost: standard input read to its end in
// any mode or refused with a reason, write errors on stdout reported, and
// progress shown only on a terminal.

#include "ToolTestSupport.h"
#include "Utf8Forms.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>
#include <string>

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
                          "('U', 4, 0, 'Umlaut', 'PU', 'C'), ('W', 2, 2, 'Gone', 'PW', 'C'); UPDATE ComponentId SET Id "
                          "= char(220) WHERE Id = 'U'; INSERT INTO ComponentId VALUES (char(127), 11, 0, 'Del', 'P', "
                          "'C'), (char(128), 12, 0, 'Two', 'P', 'C'), (char(2048), 13, 0, 'Three', 'P', 'C'), "
                          "(char(65536), 14, 0, 'Four', 'P', 'C');");
        project().writeTimeStamp("1718006400\r\n");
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

// One way to feed standard input and what must come back. `out` is compared exactly, but `err`
// need only occur in stderr, so an empty `err` asks nothing of stderr.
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
    // The list comes in two parts, 'A,' at once and 'B' later. A reader that took a pipe with
    // nothing in it yet for the end of input would answer for A alone and miss the line 'B\t1'.
    nonBlocking.lateInput = "B";
    // The copy keeps both parts of the input and changes just the kind of pipe, so the two rows
    // must give the same answer.
    S blocking = nonBlocking;
    blocking.in = S::Pipe;
    S closed;
    closed.in = S::Closed;
    S empty;
    empty.in = S::DevNull;
    S notUtf8;
    // Neither 0xff nor 0xfe can occur in UTF-8. The message counts bytes from 0: 'A' is byte 0,
    // the comma byte 1, and 0xff the byte 2 it names.
    notUtf8.input = "A,\xff\xfe";
    // Closed and empty input must stay apart: the closed one is a failure with status 1, the empty
    // one a list without ids that ends with status 0 and a note. Text that is not UTF-8 counts as
    // wrong usage, status 2.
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
        if (!CanSetUp(c.streams.in)) {
            std::cout << "[ SKIPPED  ] row '" << c.name << "': " << WhyCannotSetUp(c.streams.in) << "\n";
            // Going on to the next row, where GTEST_SKIP would leave the whole test, keeps the
            // other rows checked on a platform that lacks one kind of stream.
            continue;
        }
        const Spawned result = spawnTool(on({"versions", "p", "-"}), c.streams);
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_EQ(result.out.toStdString(), c.out.toStdString());
        EXPECT_TRUE(result.err.contains(c.err)) << result.err.toStdString();
    }
}

// Each encoded length's lowest character, the highest of one byte and of
// all, and those beside the surrogates are text (the fixture stores the
// lowest ones); one code point below each lowest in its longer form, the
// surrogates, one past U+10FFFF, a lone continuation byte and a character
// cut off are not.
TEST_F(Streams, StandardInputIsTextUpToEachBoundOfUtf8)
{
    const struct
    {
        char32_t c;
        int length;
        int stored;
    } texts[] = {{0x7f, 1, 11},  {0x80, 2, 12},  {0x800, 3, 13},  {0x10000, 4, 14},
                 {0xd7ff, 3, 0}, {0xe000, 3, 0}, {0x10ffff, 4, 0}};
    for (const auto& t : texts) {
        tooltest::Streams streams;
        streams.input = "A," + Utf8Pattern(t.c, t.length);
        SCOPED_TRACE(streams.input.toHex(' ').toStdString());
        const Spawned result = spawnTool(on({"--json", "versions", "p", "-"}), streams);
        EXPECT_EQ(result.status, 0) << result.err.toStdString();
        const QJsonObject map = QJsonDocument::fromJson(result.out).object();
        EXPECT_EQ(map.value("A").toInt(), 3) << result.out.toStdString();
        EXPECT_EQ(map.size(), t.stored ? 2 : 1) << result.out.toStdString();
        if (t.stored) {
            EXPECT_EQ(map.value(QString::fromUcs4(&t.c, 1)).toInt(), t.stored) << result.out.toStdString();
        }
    }
    const QByteArray notText[] = {Utf8Pattern(0x7f, 2),
                                  Utf8Pattern(0x7ff, 3),
                                  Utf8Pattern(0xffff, 4),
                                  Utf8Pattern(0xd800, 3),
                                  Utf8Pattern(0xdfff, 3),
                                  Utf8Pattern(0x110000, 4),
                                  "\x80",
                                  Utf8Pattern(0x800, 3).left(2)};
    for (const QByteArray& bytes : notText) {
        tooltest::Streams streams;
        streams.input = "A," + bytes;
        SCOPED_TRACE(streams.input.toHex(' ').toStdString());
        const Spawned result = spawnTool(on({"--json", "versions", "p", "-"}), streams);
        EXPECT_EQ(result.status, 2) << result.err.toStdString();
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.contains("the list on standard input is not UTF-8 (byte 2 is not valid there)"))
            << result.err.toStdString();
    }
}

TEST_F(Streams, EndlessInputIsRefusedAtTheStatedBound)
{
    // /dev/zero, or a pipe fed without end: endless input must end in an
    // error, not an answer.
    tooltest::Streams endless;
    endless.in = tooltest::Streams::Endless;
    const Spawned result = spawnTool(on({"versions", "p", "-"}), endless);
    EXPECT_EQ(result.status, 2) << result.err.toStdString();
    // Nothing may reach stdout: an answer built from the part already read would look complete to
    // the caller.
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.contains("the list on standard input is more than 256 MiB")) << result.err.toStdString();
}

TEST_F(Streams, ArgumentsThatAreNotTextAreRefused)
{
    // The refusal shows printable ASCII as itself and every other byte (or,
    // on Windows, UTF-16 unit) by its number: the bounds are the rows' ends.
    if (kArgumentsAreBytes) {
        const struct
        {
            QByteArray argument;
            QByteArray shown;
        } refused[] = {
            {"\xdc", "('\\xdc')"},
            {"\x1f ~\x7f\xdc", "('\\x1f ~\\x7f\\xdc')"},
        };
        for (const auto& c : refused) {
            SCOPED_TRACE(c.shown.toStdString());
            const Spawned latin1 = spawnTool(on({"latest", "p", c.argument}), {});
            EXPECT_EQ(latin1.status, 2) << latin1.err.toStdString();
            EXPECT_EQ(latin1.out, "");
            EXPECT_TRUE(latin1.err.contains("argument 5 " + c.shown + " is not valid text in this locale's encoding"))
                << latin1.err.toStdString();
        }
    } else {
        // A UTF-16 command line holds only text, but for a lone surrogate.
        const struct
        {
            QString argument;
            QByteArray shown;
        } refused[] = {
            {QString(QChar(0xdcdc)) + "x", "('\\udcdcx')"},
            {QChar(0x1f) + QStringLiteral(" ~") + QChar(0x7f) + QChar(0xdcdc), "('\\u001f ~\\u007f\\udcdc')"},
        };
        for (const auto& c : refused) {
            SCOPED_TRACE(c.shown.toStdString());
            const Spawned surrogate =
                spawnTool(QStringList{"--base-folder", s_root->path(), "latest", "p", c.argument}, {});
            EXPECT_EQ(surrogate.status, 2) << surrogate.err.toStdString();
            EXPECT_EQ(surrogate.out, "");
            EXPECT_TRUE(surrogate.err.contains("argument 5 " + c.shown + " is not valid text"))
                << surrogate.err.toStdString();
        }
    }
    // The same name as UTF-8 is found, and so is each encoded length's
    // lowest character and the highest of one byte.
    const struct
    {
        QByteArray id;
        int version;
    } found[] = {
        {"\xc3\x9c", 4}, {"\x7f", 11}, {"\xc2\x80", 12}, {"\xe0\xa0\x80", 13}, {"\xf0\x90\x80\x80", 14},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.id.toHex().toStdString());
        const Spawned utf8 = spawnTool(on({"--json", "latest", "p", c.id}), {});
        EXPECT_EQ(utf8.status, 0) << utf8.err.toStdString();
        const QJsonObject record = QJsonDocument::fromJson(utf8.out).object();
        EXPECT_EQ(record.value("id").toString(), QString::fromUtf8(c.id)) << utf8.out.toStdString();
        EXPECT_EQ(record.value("version").toInt(), c.version) << utf8.out.toStdString();
    }
}

// One state of standard output and what the tool must say about it. Unlike in InputCase, `err` is
// compared exactly, so an empty one means a silent stderr.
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
    // With SIGPIPE ignored, a write to the broken pipe fails with an error the tool can report.
    // With the default action the signal ends the process before it could say anything, which is
    // the last row of the table.
    brokenIgnored.ignoreSigpipe = true;
    S broken;
    broken.out = S::BrokenPipe;
    const OutputCase cases[] = {
        {"/dev/full", full, 1, "orvolyt-localdb: cannot write to standard output: No space left on device\n"},
        {"closed", closed, 1,
         "orvolyt-localdb: standard output is closed, so no answer could be given; nothing was run\n"},
        {"broken pipe, SIGPIPE ignored", brokenIgnored, 1,
         "orvolyt-localdb: cannot write to standard output: " + BrokenPipeText() + "\n"},
        // As cat: the signal ends it, silently.
        {"broken pipe", broken, kBrokenPipeSignalStatus, ""},
    };
    // Why a row cannot be run here; empty where it can.
    const auto whyNot = [](const OutputCase& c) {
        // A row can be impossible for two reasons: the stream cannot be set up, or the row expects
        // death by SIGPIPE where that signal does not exist. The second applies just to the broken
        // pipe that is not ignored.
        if (!CanSetUp(c.streams.out))
            return WhyCannotSetUp(c.streams.out);
        return c.streams.out == S::BrokenPipe && !c.streams.ignoreSigpipe ? WhyNoSigpipe() : std::string();
    };
    // The notices are printed in a loop of their own, once a row; inside the loop over commands
    // each would come four times.
    for (const OutputCase& c : cases) {
        if (!whyNot(c).empty())
            std::cout << "[ SKIPPED  ] row '" << c.name << "': " << whyNot(c) << "\n";
    }
    // The commands cover a short text answer, a report, JSON and the help, so that each kind of
    // output has its write errors noticed. check ends with status 1 for its warnings anyway, so
    // for it the exact text of stderr is what proves that the failed write was seen.
    for (const QList<QByteArray>& command : {on({"latest", "p", "A"}), on({"check", "p"}),
                                             on({"--json", "versions", "p", "A,B"}), QList<QByteArray>{"--help"}}) {
        for (const OutputCase& c : cases) {
            if (!whyNot(c).empty())
                continue;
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
    if (!CanSetUp(tooltest::Streams::Terminal))
        GTEST_SKIP() << WhyCannotSetUp(tooltest::Streams::Terminal);
    SqliteHandle writer(project().dbPath());
    // In rollback-journal mode an exclusive transaction keeps other connections from reading. The
    // DELETE is never committed: B must still be there for the other tests that use this database.
    ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE; DELETE FROM ComponentId WHERE Id = 'B';")) << writer.lastError();
    using S = tooltest::Streams;
    S terminal;
    terminal.err = S::Terminal;
    const Spawned shown = spawnTool(on({"versions", "p", "A,B"}), terminal);
    EXPECT_EQ(shown.status, 3) << shown.terminal.toStdString();
    // The wait lasts long enough for the counter to reach one second, so this text must have been
    // drawn before the read failed with status 3.
    EXPECT_TRUE(shown.terminal.contains("orvolyt-localdb: versions: the library reads project 'p' (1 s)"))
        << shown.terminal.toStdString();
    EXPECT_TRUE(shown.terminal.contains("is locked by another process")) << shown.terminal.toStdString();

    const Spawned json = spawnTool(on({"--json", "versions", "p", "A,B"}), terminal);
    EXPECT_EQ(json.status, 3);
    EXPECT_FALSE(json.terminal.contains("the library reads project")) << json.terminal.toStdString();

    // The host log's line is placed as the tool's own: the progress line
    // is erased first, and it carries the tool's prefix.
    const Spawned logged = spawnTool(on({"latest", "p", "A"}), terminal);
    EXPECT_EQ(logged.status, 3) << logged.terminal.toStdString();
    // The expected bytes are the end of a progress line such as '(1 s)', a carriage return, and
    // ESC[K, which erases to the end of the line; only then comes the log's text. The terminal
    // turns the line feed into \\r\\n.
    EXPECT_TRUE(logged.terminal.contains("s)\r\033[Korvolyt-localdb: host log: close db\r\n"))
        << logged.terminal.toStdString();

    const Spawned piped = spawnTool(on({"versions", "p", "A,B"}), {});
    EXPECT_EQ(piped.status, 3);
    EXPECT_FALSE(piped.err.contains("the library reads project")) << piped.err.toStdString();
    // Progress is redrawn with carriage returns, so on a pipe not even one may be left over,
    // whatever its text.
    EXPECT_FALSE(piped.err.contains('\r')) << piped.err.toStdString();
    // Ends the lock and brings B back, leaving the shared project as SetUpTestSuite wrote it.
    EXPECT_TRUE(writer.exec("ROLLBACK")) << writer.lastError();
}

// check's findings are coloured where a person reads them: stdout on a
// terminal, unless NO_COLOR or TERM=dumb says otherwise or --color decides.
TEST_F(Streams, ColourOnlyWhereAPersonReadsIt)
{
    using S = tooltest::Streams;
    struct ColourCase
    {
        const char* name;
        S::Kind out;
        QList<QByteArray> environment;
        QList<QByteArray> options;
        bool coloured;
    };
    // The rows fix the order of precedence: an explicit --color=always beats NO_COLOR, NO_COLOR
    // and TERM=dumb beat the terminal, and a NO_COLOR that is set but empty counts as not set. A
    // bare --color means always.
    const ColourCase cases[] = {
        {"terminal", S::Terminal, {}, {}, true},
        {"terminal, NO_COLOR", S::Terminal, {"NO_COLOR=1"}, {}, false},
        {"terminal, NO_COLOR empty", S::Terminal, {"NO_COLOR="}, {}, true},
        {"terminal, TERM=dumb", S::Terminal, {"TERM=dumb"}, {}, false},
        {"terminal, --color=never", S::Terminal, {}, {"--color=never"}, false},
        {"terminal, --color=auto", S::Terminal, {}, {"--color=auto"}, true},
        {"pipe", S::Pipe, {}, {}, false},
        {"pipe, --color=always", S::Pipe, {}, {"--color=always"}, true},
        {"pipe, --color", S::Pipe, {}, {"--color"}, true},
        {"pipe, NO_COLOR, --color=always", S::Pipe, {"NO_COLOR=1"}, {"--color=always"}, true},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!CanSetUp(c.out)) {
            std::cout << "[ SKIPPED  ] row '" << c.name << "': " << WhyCannotSetUp(c.out) << "\n";
            continue;
        }
        S streams;
        streams.out = c.out;
        streams.environment = c.environment;
        const Spawned result = spawnTool(on(c.options + QList<QByteArray>{"check", "p"}), streams);
        // What the child writes to a terminal is collected in `terminal`, what it writes to a pipe
        // in `out`, so the row's kind of stdout decides where to look.
        const QByteArray& shown = c.out == S::Terminal ? result.terminal : result.out;
        EXPECT_EQ(result.status, 1) << shown.toStdString();
        EXPECT_TRUE(shown.contains("no index serves lookups by Id")) << shown.toStdString();
        // Comparing with the flag checks both ways: a coloured row must have the bold yellow
        // label, an uncoloured one must not. The check after it widens this to any escape
        // character, so no other sequence slips into plain output.
        EXPECT_EQ(shown.contains("\033[1;33mwarning\033[m: no index"), c.coloured) << shown.toStdString();
        EXPECT_EQ(shown.contains('\033'), c.coloured) << shown.toStdString();
    }
    const Spawned bad = spawnTool(on({"--color=sometimes", "check", "p"}), {});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.startsWith("orvolyt-localdb: --color takes auto, always or never, got 'sometimes'"))
        << bad.err.toStdString();
    EXPECT_EQ(bad.out, "");
}

// Long output on a terminal goes through the pager the environment names,
// with LESS=FRX unless LESS is set; nowhere else, and never at the cost of
// the output.
TEST_F(Streams, APagerOnlyOnATerminalAndNeverLosingOutput)
{
    using S = tooltest::Streams;
    // Every case but one needs a terminal, and the pagers are shell scripts.
    if (!CanSetUp(S::Terminal))
        GTEST_SKIP() << WhyCannotSetUp(S::Terminal);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray paged = QFile::encodeName(folder.path() + "/paged");
    // A pager run directly, and one that needs the shell.
    const QByteArray script = QFile::encodeName(folder.path() + "/pager");
    WriteFile(QString::fromLocal8Bit(script), "#!/bin/sh\n{ echo \"pager $0 LESS=$LESS\"; cat; } > \"$PAGED\"\n");
    ASSERT_TRUE(QFile::setPermissions(QString::fromLocal8Bit(script), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray shellPager = "{ echo \"shell LESS=$LESS\"; cat; } > \"$PAGED\"";
    struct PagerCase
    {
        const char* name;
        S::Kind out;
        QList<QByteArray> environment;
        QList<QByteArray> arguments;
        // What the pager wrote first, or nothing when none ran.
        QByteArray pagerLine;
    };
    // Coloured, since the pager shows it on a terminal.
    const QByteArray check = " the library reads this project, with the warnings above";
    const PagerCase cases[] = {
        {"PAGER", S::Terminal, {"PAGER=" + script}, {"check", "p"}, "pager " + script + " LESS=FRX"},
        {"LESS kept", S::Terminal, {"PAGER=" + script, "LESS=-R"}, {"check", "p"}, "pager " + script + " LESS=-R"},
        {"through the shell", S::Terminal, {"PAGER=" + shellPager}, {"check", "p"}, "shell LESS=FRX"},
        {"the tool's own first",
         S::Terminal,
         {"PAGER=/bin/false", "ORVOLYT_LOCALDB_PAGER=" + script},
         {"check", "p"},
         "pager " + script + " LESS=FRX"},
        {"the tool's own empty", S::Terminal, {"PAGER=" + script, "ORVOLYT_LOCALDB_PAGER="}, {"check", "p"}, ""},
        {"cat is none", S::Terminal, {"PAGER=cat"}, {"check", "p"}, ""},
        {"missing program", S::Terminal, {"PAGER=" + paged + ".missing"}, {"check", "p"}, ""},
        {"--no-pager", S::Terminal, {"PAGER=" + script}, {"--no-pager", "check", "p"}, ""},
        {"dumb terminal", S::Terminal, {"PAGER=" + script, "TERM=dumb"}, {"check", "p"}, ""},
        {"--json", S::Terminal, {"PAGER=" + script}, {"--json", "check", "p"}, ""},
        {"short answer", S::Terminal, {"PAGER=" + script}, {"latest", "p", "A"}, ""},
        {"pipe", S::Pipe, {"PAGER=" + script}, {"check", "p"}, ""},
    };
    for (const PagerCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromLocal8Bit(paged));
        S streams;
        streams.out = c.out;
        // Unset before each case's own, which may set it again.
        streams.environment = QList<QByteArray>{"ORVOLYT_LOCALDB_PAGER", "PAGED=" + paged} + c.environment;
        const Spawned result = spawnTool(on(c.arguments), streams);
        const QByteArray shown = c.out == S::Terminal ? result.terminal : result.out;
        QFile file(QString::fromLocal8Bit(paged));
        const QByteArray pagerSaw = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (c.pagerLine.isEmpty()) {
            EXPECT_EQ(pagerSaw, "") << "a pager ran";
            EXPECT_FALSE(shown.isEmpty()) << "no output";
        } else {
            EXPECT_TRUE(pagerSaw.startsWith(c.pagerLine + "\n")) << pagerSaw.toStdString();
            EXPECT_TRUE(pagerSaw.contains(check)) << pagerSaw.toStdString();
            EXPECT_FALSE(shown.contains("result:")) << shown.toStdString();
        }
        EXPECT_EQ(result.status, c.arguments.contains("latest") ? 0 : 1) << shown.toStdString();
    }

    // A note on stderr still comes while the pager runs, after its output.
    S streams;
    streams.out = S::Terminal;
    streams.environment = {"ORVOLYT_LOCALDB_PAGER", "PAGER=" + script, "PAGED=" + paged};
    const Spawned versions = spawnTool(on({"versions", "p", "A,W"}), streams);
    EXPECT_EQ(versions.status, 0);
    EXPECT_EQ(versions.err, "orvolyt-localdb: left out as withdrawn (a row has DirtyFlag 2): W\n");
    QFile file(QString::fromLocal8Bit(paged));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("A\t3\n"));
}

// Quitting the pager before it has read everything (q in less) ends the
// output as if it had been read: the tool exits with the command's own
// status, says nothing of a broken pipe, and is not ended by SIGPIPE.
TEST_F(Streams, QuittingThePagerEarlyKeepsTheCommandsStatus)
{
    using S = tooltest::Streams;
    if (!CanSetUp(S::Terminal))
        GTEST_SKIP() << WhyCannotSetUp(S::Terminal);
    // Far more than a pipe holds, so that the tool still writes when the pager has gone.
    const ProjectFiles many(s_root->path(), "many");
    many.writeDb("CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, PublicCompId TEXT, "
                 "CategoryCode TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO ComponentId SELECT 'A', i, 0, 'a name of some length ' || i, 'P', 'C' FROM n;");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.path() + "/pager";
    // Reads a little, as a person who looks at the first screen, then quits.
    WriteFile(script, "#!/bin/sh\nhead -c 100 > /dev/null\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
    S streams;
    streams.out = S::Terminal;
    streams.environment = {"ORVOLYT_LOCALDB_PAGER", "PAGER=" + QFile::encodeName(script)};
    const Spawned rows = spawnTool(on({"rows", "many", "A"}), streams);
    EXPECT_EQ(rows.status, 0) << rows.err.toStdString();
    EXPECT_EQ(rows.err, "");
    const Spawned none = spawnTool(on({"rows", "many", "Z"}), streams);
    EXPECT_EQ(none.status, 1) << none.err.toStdString();
    EXPECT_TRUE(none.err.contains("no stored rows of component 'Z'")) << none.err.toStdString();
}

} // namespace
