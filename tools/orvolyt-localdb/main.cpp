// orvolyt-localdb: asks a project's local component library the questions the
// host asks, from a shell, through the service's public operations, and tells
// support engineers why an answer is negative.

#include "Commands.h"
#include "Io.h"

#include <OrvoLocalDbService.h>
#include <OrvoLytLocalDbService/OrvoLytLocalDbServiceVersion.h>
#include <OrvoLytTools/PathUtils.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using namespace orvolyt::tool;

const QString kTool = QStringLiteral("orvolyt-localdb");
const QString kGlobalUsage = QStringLiteral("orvolyt-localdb [--base-folder DIR] [--json]");

struct CommandOption
{
    QString name;
    QString description;
};

// One command: everything about it lives in its entry.
struct Command
{
    QString name;
    // Argument names as the usage line shows them; optional ones in [].
    QString arguments;
    std::vector<int> argumentCounts;
    // Which argument is a VERSION, -1 for none.
    int versionArgument;
    QString summary;
    // More lines for its own help, each ending in a line end.
    QString details;
    QString exitStatus;
    std::vector<CommandOption> options;
    bool acceptsJson;
    bool acceptsBaseFolder;
    int (*handler)(const Invocation&);
};

int Help(const Invocation& invocation);

const std::vector<Command>& commands()
{
    static const std::vector<Command> table = {
        {QStringLiteral("latest"),
         QStringLiteral("PROJECT COMPONENT_ID"),
         {2},
         -1,
         QStringLiteral("newest stored record of one component"),
         QStringLiteral("When the library answers with no record, the tool reads the project's files itself to tell "
                        "a component\nthat is not stored (exit 1) from a project the library could not read (exit 3, "
                        "with the reason).\n"),
         QStringLiteral("0 record found, 1 no stored record, 3 the library could not read the project"),
         {},
         true,
         true,
         Latest},
        {QStringLiteral("versions"),
         QStringLiteral("PROJECT ID_LIST"),
         {2},
         -1,
         QStringLiteral("newest version of each listed component (withdrawn ones left out)"),
         QStringLiteral("ID_LIST separates ids by commas outside quotes ('a,b' and 'O''Brien' are one id each);\n"
                        "'-' reads it from standard input (UTF-8, at most 256 MiB), read to its end.\n"
                        "A component with any DirtyFlag 2 row is withdrawn; 'rows' shows which row.\n"),
         QStringLiteral("0 map printed (also when empty), 3 the library could not read the project"),
         {},
         true,
         true,
         Versions},
        {QStringLiteral("syncable"),
         QStringLiteral("PROJECT COMPONENT_ID VERSION [--presence-only]"),
         {3},
         2,
         QStringLiteral("true when the component has no stored record or its newest version is below VERSION"),
         QStringLiteral("VERSION is a signed 32-bit decimal; a negative one needs no '--'.\n"
                        "A failed lookup answers as an absent record does; the tool tells the two apart.\n"),
         QStringLiteral("0 true, 1 false, 3 the library could not read the project"),
         {{QStringLiteral("presence-only"), QStringLiteral("whether the component has a stored record at all")}},
         true,
         true,
         Syncable},
        {QStringLiteral("last-sync"),
         QStringLiteral("PROJECT"),
         {1},
         -1,
         QStringLiteral("time stamp of the last synchronisation"),
         QStringLiteral("Reads the first non-empty line of PROJECT/ProductLibrary/time.txt.\n"),
         QStringLiteral("0 time stamp read, 1 not read (the library's message says why)"),
         {},
         true,
         true,
         LastSync},
        {QStringLiteral("sync"),
         QStringLiteral("[COMPONENT_ID VERSION]"),
         {0, 2},
         1,
         QStringLiteral("dispatch the sync command for all, or for one component"),
         QStringLiteral("The stand-in host records what it was asked and synchronises nothing.\n"),
         QStringLiteral("0 dispatched, 1 not dispatched"),
         {},
         true,
         true,
         Sync},
        {QStringLiteral("check"),
         QStringLiteral("PROJECT"),
         {1},
         -1,
         QStringLiteral("why the library reads a project as it does: its files, looked at read-only"),
         QStringLiteral("Shows the base folder and paths; whether ProductLibrary.db3 exists, its size and whether it "
                        "opens;\nPRAGMA quick_check; the table ComponentId and the columns the library reads; whether "
                        "an index\nserves lookups by Id; the journal mode and whether another process holds a lock "
                        "(found at once);\ntime.txt, its first non-empty line and how the library reads it. Nothing is "
                        "written or created.\n"),
         QStringLiteral("0 the library reads the project normally, 1 warnings only (e.g. no index), 3 the library "
                        "cannot read the project"),
         {},
         true,
         true,
         Check},
        {QStringLiteral("rows"),
         QStringLiteral("PROJECT COMPONENT_ID"),
         {2},
         -1,
         QStringLiteral("every stored row of one component, and why latest and versions answer as they do"),
         QStringLiteral("Rows come newest first (Version, DirtyFlag, Name, PublicCompId, CategoryCode), with the "
                        "answers of the\nlibrary's own latest and versions and the rows that withdraw the component. "
                        "COMPONENT_ID is read in the\nlibrary's notation ('O''Brien' names O'Brien).\n"),
         QStringLiteral("0 rows shown, 1 no stored rows, 3 the library could not read the project"),
         {},
         true,
         true,
         Rows},
        {QStringLiteral("projects"),
         QString(),
         {0},
         -1,
         QStringLiteral("the base folder in effect and each project under it"),
         QStringLiteral("For each project folder: whether it has a library and a time.txt, row and component counts "
                        "and the\nlast synchronisation time stamp, or why there is none.\n"),
         QStringLiteral("0 listed, 1 no project folders, 3 the base folder cannot be read"),
         {},
         true,
         true,
         Projects},
        {QStringLiteral("demo"),
         QStringLiteral("[DIR]"),
         {0, 1},
         -1,
         QStringLiteral("write a sample base folder and run every command on it"),
         QStringLiteral("DIR must be new or an empty folder; without it a fresh temporary folder is used and named.\n"),
         QStringLiteral("0 every command answered as expected, 1 otherwise or DIR refused"),
         {},
         false,
         false,
         RunDemo},
        {QStringLiteral("help"),
         QStringLiteral("[COMMAND]"),
         {0, 1},
         -1,
         QStringLiteral("this help, or the help of one command"),
         QString(),
         QStringLiteral("0"),
         {},
         false,
         false,
         Help},
    };
    return table;
}

const Command* findCommand(const QString& name)
{
    for (const Command& command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

const QString kGlobalOptions =
    QStringLiteral("  --base-folder DIR  use DIR, exactly as given, as the host's base folder; projects are "
                   "DIR/PROJECT\n"
                   "                     (default: the host's per-user folder, ~/.local/share/OrvoLyt)\n"
                   "  --json             print one JSON document on stdout instead of text\n"
                   "  -h, --help         show this help, or with a command that command's help\n"
                   "  -v, --version      show the versions of the tool, the library, Qt and SQLite\n"
                   "  --                 end of options\n");

const QString kExitStatus =
    QStringLiteral("Exit status:\n"
                   "  0  positive answer\n"
                   "  1  negative answer; or standard input or output could not be read or written\n"
                   "  2  usage error: unknown command or option, wrong arguments, a VERSION that is not a signed "
                   "32-bit\n"
                   "     integer, arguments or standard input that are not valid text\n"
                   "  3  the library could not read the project (the reason is on stderr, or in an \"error\" field)\n");

QString usageLine(const Command& command)
{
    QString line = QStringLiteral("Usage: ");
    line += command.acceptsBaseFolder ? kGlobalUsage : kTool;
    line += QLatin1Char(' ') + command.name;
    if (!command.arguments.isEmpty())
        line += QLatin1Char(' ') + command.arguments;
    return line + QLatin1Char('\n');
}

QString optionLines(const Command& command)
{
    QString text;
    for (const CommandOption& option : command.options)
        text += QStringLiteral("  --%1  %2\n").arg(option.name, option.description);
    return text;
}

// `text` in lines of at most `width` characters, each but the first indented by `indent`.
QString wrapped(const QString& text, int indent, int width)
{
    QString result;
    int column = indent;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (column > indent && column + 1 + word.size() > width) {
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
        } else if (column > indent) {
            result += QLatin1Char(' ');
            ++column;
        }
        result += word;
        column += static_cast<int>(word.size());
    }
    return result;
}

// One command a line, its summary in a second column, as help2man makes a
// list of it for the man page.
QString generalHelp()
{
    constexpr int kColumn = 32;
    constexpr int kWidth = 100;
    QString text = QStringLiteral("Usage: %1 COMMAND ARGS...\n"
                                  "Asks a project's local component library the questions the host asks, through "
                                  "the library's public\noperations, and shows support engineers why an answer is "
                                  "what it is.\n\nCommands:\n")
                       .arg(kGlobalUsage);
    const QString indent(kColumn, QLatin1Char(' '));
    for (const Command& command : commands()) {
        QString head = QStringLiteral("  ") + command.name;
        if (!command.arguments.isEmpty())
            head += QLatin1Char(' ') + command.arguments;
        text += head.size() + 2 <= kColumn ? head.leftJustified(kColumn) : head + QLatin1Char('\n') + indent;
        text += wrapped(command.summary, kColumn, kWidth) + QLatin1Char('\n');
        for (const CommandOption& option : command.options)
            text += indent + wrapped(QStringLiteral("--%1  %2").arg(option.name, option.description), kColumn, kWidth) +
                    QLatin1Char('\n');
    }
    text += QStringLiteral("\nOptions:\n") + kGlobalOptions;
    text += QStringLiteral(
        "\nIds and keys reach the library unchanged, so its notation applies: ' a,b ' is the id a,b.\n"
        "A negative VERSION may follow without '--' (sync A -3).\n"
        "'orvolyt-localdb help COMMAND' or 'orvolyt-localdb COMMAND --help' shows one command's help.\n\n");
    text += kExitStatus;
    return text;
}

QString commandHelp(const Command& command)
{
    QString text =
        usageLine(command) + command.summary.at(0).toUpper() + command.summary.mid(1) + QStringLiteral(".\n");
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details;
    text += QStringLiteral("\nOptions:\n") + optionLines(command);
    if (command.acceptsBaseFolder)
        text += kGlobalOptions;
    else
        text += QStringLiteral("  -h, --help  show this help\n");
    text += QStringLiteral("\nExit status: %1; 2 usage error.\n").arg(command.exitStatus);
    return text;
}

int Help(const Invocation& invocation)
{
    if (invocation.arguments.isEmpty()) {
        WriteOut(generalHelp());
        return kPositive;
    }
    const Command* command = findCommand(invocation.arguments.first());
    if (!command) {
        WriteErr(
            QStringLiteral("orvolyt-localdb: no command '%1'; the commands are: ").arg(invocation.arguments.first()));
        QStringList names;
        for (const Command& c : commands())
            names << c.name;
        WriteErr(names.join(QStringLiteral(", ")) + QLatin1Char('\n'));
        return kUsageError;
    }
    WriteOut(commandHelp(*command));
    return kPositive;
}

int editDistance(const QString& a, const QString& b)
{
    std::vector<int> row(static_cast<std::size_t>(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[static_cast<std::size_t>(j)];
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            row[static_cast<std::size_t>(j)] =
                std::min({above + 1, row[static_cast<std::size_t>(j) - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

// The candidate closest to a mistyped name, when one is close enough to be meant.
std::optional<QString> closest(const QString& typed, const QStringList& candidates)
{
    std::optional<QString> best;
    int bestDistance = 3;
    for (const QString& candidate : candidates) {
        int distance = editDistance(typed, candidate);
        if (typed.size() >= 2 && candidate.startsWith(typed))
            distance = std::min(distance, 1);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

QString suggestion(const QString& typed, const QStringList& candidates, const QString& prefix = QString())
{
    const std::optional<QString> best = closest(typed, candidates);
    return best ? QStringLiteral("; did you mean '%1%2'?").arg(prefix, *best) : QString();
}

int usageError(const QString& message, const Command* command = nullptr)
{
    QString usage = command ? usageLine(*command) : QStringLiteral("Usage: %1 COMMAND ARGS...\n").arg(kGlobalUsage);
    usage[0] = QLatin1Char('u');
    const QString more = command ? QStringLiteral("Try 'orvolyt-localdb help %1' for its help.\n").arg(command->name)
                                 : QStringLiteral("Try 'orvolyt-localdb --help' for every command.\n");
    WriteErr(QStringLiteral("orvolyt-localdb: %1\n%2%3").arg(message, usage, more));
    return kUsageError;
}

QString countText(const std::vector<int>& counts)
{
    QStringList parts;
    for (int count : counts)
        parts << (count == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(count));
    return parts.join(QStringLiteral(" or "));
}

bool isNegativeNumber(const QString& argument)
{
    if (argument.size() < 2 || argument.at(0) != QLatin1Char('-'))
        return false;
    return std::all_of(argument.begin() + 1, argument.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The arguments split into options (with their values) and positional
// arguments, so that a negative number is positional wherever it stands.
struct SplitArguments
{
    QStringList options;
    QStringList positional;
    bool missingValue = false;
};

SplitArguments split(const QStringList& arguments)
{
    SplitArguments result;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-')) ||
            isNegativeNumber(argument)) {
            result.positional << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else {
            result.options << argument;
            if (argument == QLatin1String("--base-folder")) {
                if (i + 1 < arguments.size())
                    result.options << arguments.at(++i);
                else
                    result.missingValue = true;
            }
        }
    }
    return result;
}

QString toolVersion()
{
    QString text = QStringLiteral("orvolyt-localdb %1\n").arg(QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING));
    // The library in use, named by the file the dynamic loader took it from.
    Dl_info info = {};
    const auto get = &orvolyt::OrvoLocalDbService::Get;
    QString library = QStringLiteral("unknown");
    if (::dladdr(reinterpret_cast<void*>(get), &info) != 0 && info.dli_fname) {
        const QString loaded = QString::fromLocal8Bit(info.dli_fname);
        const QString file = QFileInfo(loaded).canonicalFilePath();
        const int so = file.lastIndexOf(QLatin1String(".so."));
        library = QStringLiteral("%1 (%2)").arg(so < 0 ? QStringLiteral("unknown") : file.mid(so + 4), file);
    }
    text += QStringLiteral("library: OrvoLytLocalDbService %1, built against %2\n")
                .arg(library, QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING));
    text +=
        QStringLiteral("Qt: %1 (built with %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    // Qt's driver may carry an SQLite of its own; ask it which one it uses.
    QString driver;
    {
        const QString name = QStringLiteral("orvolyt-localdb-version");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("SELECT sqlite_version()")) && query.next())
                    driver = query.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    text +=
        QStringLiteral("SQLite: %1 (Qt's SQLite driver: %2)\n")
            .arg(QString::fromLatin1(sqlite3_libversion()), driver.isEmpty() ? QStringLiteral("not found") : driver);
    return text;
}

BaseFolder baseFolder(const std::optional<QString>& given)
{
    BaseFolder base;
    if (given) {
        base.path = *given;
        base.given = true;
        const std::wstring folder = given->toStdWString();
        // The service asks for its base folder once, on first use: set it before.
        orvolyt::standin::SetAppFolderFunction([folder] { return folder; });
        return base;
    }
    base.path = QString::fromStdWString(orvolyt::PathUtils::GetAppDataLocalAppFolderPath());
    const char* sudoUser = std::getenv("SUDO_USER");
    if (::geteuid() == 0 && sudoUser && *sudoUser && QLatin1String(sudoUser) != QLatin1String("root")) {
        const passwd* user = ::getpwnam(sudoUser);
        const QString home = user && user->pw_dir ? QString::fromLocal8Bit(user->pw_dir)
                                                  : QStringLiteral("/home/%1").arg(QString::fromLocal8Bit(sudoUser));
        base.sudoNote = QStringLiteral("running as root under sudo, so the default base folder is root's, not %1's; "
                                       "for %1's projects pass --base-folder %2/.local/share/OrvoLyt")
                            .arg(QString::fromLocal8Bit(sudoUser), home);
    }
    return base;
}

int run(const QString& program, const QStringList& arguments)
{
    if (StandardOutputWasClosed()) {
        WriteErr(QStringLiteral("orvolyt-localdb: standard output is closed, so no answer could be given; nothing "
                                "was run\n"));
        return kNegative;
    }
    const SplitArguments parts = split(arguments);
    const QString name = parts.positional.isEmpty() ? QString() : parts.positional.first();
    const Command* command = findCommand(name);

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption baseOption(QStringLiteral("base-folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOptions({help, version, baseOption, json});
    QStringList known{QStringLiteral("help"), QStringLiteral("version"), QStringLiteral("base-folder"),
                      QStringLiteral("json")};
    if (command) {
        for (const CommandOption& option : command->options) {
            parser.addOption(QCommandLineOption(option.name));
            known << option.name;
        }
    }
    if (parts.missingValue)
        return usageError(QStringLiteral("Missing value after '--base-folder'; give the base folder, as in "
                                         "--base-folder ~/.local/share/OrvoLyt"),
                          command);
    if (!parser.parse(QStringList{program} + parts.options + QStringList{QStringLiteral("--")} + parts.positional)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& option = unknown.first();
            for (const Command& other : commands()) {
                for (const CommandOption& theirs : other.options) {
                    if (command && theirs.name == option)
                        return usageError(
                            QStringLiteral("--%1 belongs to %2, not to %3").arg(option, other.name, command->name),
                            command);
                }
            }
            return usageError(
                QStringLiteral("Unknown option '%1'%2").arg(option, suggestion(option, known, QStringLiteral("--"))),
                command);
        }
        return usageError(parser.errorText(), command);
    }

    if (!command && !name.isEmpty()) {
        QStringList names;
        for (const Command& c : commands())
            names << c.name;
        return usageError(QStringLiteral("unknown command '%1'%2").arg(name, suggestion(name, names)));
    }
    if (parser.isSet(help)) {
        WriteOut(command ? commandHelp(*command) : generalHelp());
        return kPositive;
    }
    if (parser.isSet(version)) {
        WriteOut(toolVersion());
        return kPositive;
    }
    if (!command)
        return usageError(QStringLiteral("no command given"));

    Invocation invocation;
    invocation.program = program;
    invocation.arguments = parts.positional.mid(1);
    invocation.json = parser.isSet(json);
    const std::vector<int>& counts = command->argumentCounts;
    if (std::find(counts.begin(), counts.end(), invocation.arguments.size()) == counts.end())
        return usageError(QStringLiteral("%1 takes %2, got %3")
                              .arg(command->name, countText(counts), QString::number(invocation.arguments.size())),
                          command);
    if (!command->acceptsJson && invocation.json)
        return usageError(QStringLiteral("%1 prints text; leave out --json").arg(command->name), command);
    // help has no use for a base folder, but one typed out of habit does no harm.
    if (!command->acceptsBaseFolder && parser.isSet(baseOption) && command->handler != Help)
        return usageError(command->name == QLatin1String("demo")
                              ? QStringLiteral("demo writes and names its own base folder; give it DIR instead of "
                                               "--base-folder")
                              : QStringLiteral("%1 takes no --base-folder").arg(command->name),
                          command);
    const int versionIndex = command->versionArgument;
    if (versionIndex >= 0 && versionIndex < invocation.arguments.size()) {
        invocation.version = ParseVersion(invocation.arguments.at(versionIndex));
        if (!invocation.version)
            return usageError(QStringLiteral("VERSION must be a signed 32-bit integer (-2147483648 to 2147483647), "
                                             "got '%1'")
                                  .arg(invocation.arguments.at(versionIndex)),
                              command);
    }
    for (const CommandOption& option : command->options) {
        if (parser.isSet(option.name))
            invocation.flags << option.name;
    }
    if (command->acceptsBaseFolder)
        invocation.base =
            baseFolder(parser.isSet(baseOption) ? std::optional<QString>(parser.value(baseOption)) : std::nullopt);

    return command->handler(invocation);
}

// The arguments as text; nothing when one is not valid text in the locale's
// encoding, which would otherwise name another project or component.
std::optional<QStringList> decodeArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QString::fromLocal8Bit(bytes);
        if (text.toLocal8Bit() != bytes) {
            QString shown;
            for (const char c : bytes) {
                const auto byte = static_cast<unsigned char>(c);
                shown += byte >= 0x20 && byte < 0x7f ? QString(QLatin1Char(c))
                                                     : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
            }
            WriteErr(QStringLiteral("orvolyt-localdb: argument %1 ('%2') is not valid text in this locale's "
                                    "encoding; give names as the locale writes them (e.g. UTF-8)\n")
                         .arg(i)
                         .arg(shown));
            return std::nullopt;
        }
        arguments << text;
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    GuardStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kTool);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING));
    const std::optional<QStringList> arguments = decodeArguments(argc, argv);
    if (!arguments)
        return kUsageError;
    int status = kNegative;
    try {
        status = run(QCoreApplication::applicationFilePath(), arguments->mid(1));
    } catch (const std::exception& e) {
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(QString::fromUtf8(e.what())));
        return kNegative;
    }
    const QString outputError = StandardOutputError();
    if (!outputError.isEmpty()) {
        WriteErr(QStringLiteral("orvolyt-localdb: cannot write to standard output: %1\n").arg(outputError));
        return kNegative;
    }
    return status;
}
