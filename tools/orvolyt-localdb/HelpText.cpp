/*
 * Builds the general help, the help of one command and the message for a usage error from the
 * Command records it is given. UsageLine is the shared piece: CommandHelpText opens with it and
 * UsageError repeats it. Whether a command uses the base folder decides if the global options are
 * shown for it. The help functions only return text, while UsageError writes to stderr and returns
 * the status for its caller to pass on.
 */
#include "HelpText.h"

#include "Suggestion.h"

#include "Console.h"
#include "ExitStatus.h"
#include "Io.h"

#include <algorithm>

namespace orvolyt::tool {
namespace {

const QString kTool = QStringLiteral("orvolyt-localdb");
// Opens the usage line of commands that use the base folder; the others show kTool alone, without
// these options.
const QString kGlobalUsage = QStringLiteral("orvolyt-localdb [--base-folder DIR] [--json]");

QString globalOptions()
{
    // The arg call binds to this first literal only, before the concatenation, so a %1 added to
    // the second literal would be printed as it stands.
    return QStringLiteral("  --base-folder DIR  use DIR, exactly as given, as the host's base folder; projects are "
                          "DIR/PROJECT\n"
                          "                     (default: the host's per-user folder, %1)\n")
               .arg(platform::DefaultBaseFolderHint()) +
           QStringLiteral(
               "  --json             print one JSON document on stdout instead of text\n"
               "  -q, --quiet        no notes about negative answers and no progress on stderr; the exit status\n"
               "                     says the answer (failures are still said)\n"
               "  --color[=WHEN]     colour problems and warnings: auto (on a terminal, unless NO_COLOR is "
               "set),\n"
               "                     always (the default of a bare --color) or never\n"
               "  --no-pager         print long output straight to the terminal, not through the pager\n"
               "                     (ORVOLYT_LOCALDB_PAGER, else PAGER, else less; LESS defaults to FRX;\n"
               "                     none when TERM is dumb)\n"
               "  -h, --help         show this help, or with a command that command's help\n"
               "  -v, --version      show the versions of the tool, the library, Qt and SQLite\n"
               "  --                 end of options\n");
}

// Only the general help prints this table; a single command's help words its own statuses from
// command.exitStatus.
const QString kExitStatus =
    QStringLiteral("Exit status:\n"
                   "  0  positive answer\n"
                   "  1  negative answer, warnings (check) or findings (projects); or standard input or output could\n"
                   "     not be read or written\n"
                   "  2  usage error: unknown command or option, wrong arguments, a VERSION that is not a signed "
                   "32-bit\n"
                   "     integer, arguments or standard input that are not valid text\n"
                   "  3  the library could not read the project (the reason is on stderr, or in an \"error\" field)\n");

bool usesBaseFolder(const Command& command)
{
    return command.baseFolder == BaseFolderUse::Used;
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
    // The caller has already filled the line up to indent, so counting starts there. Runs of
    // spaces in the text shrink to one, because empty parts are skipped.
    int column = indent;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: with width 100 and column 90, nine letters still fit
        // and ten go to the next line. A word at the start of a line is never broken off, so an
        // overlong one simply sticks out.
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

} // namespace

QString UsageLine(const Command& command)
{
    QString line = QStringLiteral("Usage: ");
    line += usesBaseFolder(command) ? kGlobalUsage : kTool;
    line += QLatin1Char(' ') + command.name;
    if (!command.arguments.isEmpty())
        line += QLatin1Char(' ') + command.arguments;
    return line + QLatin1Char('\n');
}

// One command a line, its summary in a second column, as help2man makes a
// list of it for the man page.
QString GeneralHelp(const std::vector<Command>& commands)
{
    constexpr int kColumn = 32;
    constexpr int kWidth = 100;
    QString text = QStringLiteral("Usage: %1 COMMAND ARGS...\n"
                                  "Asks a project's local component library the questions the host asks, through "
                                  "the library's public\noperations, and shows support engineers why an answer is "
                                  "what it is.\n\nCommands:\n")
                       .arg(kGlobalUsage);
    const QString indent(kColumn, QLatin1Char(' '));
    for (const Command& command : commands) {
        QString head = QStringLiteral("  ") + command.name;
        if (!command.arguments.isEmpty())
            head += QLatin1Char(' ') + command.arguments;
        // A head of up to 30 characters is padded to 32, which leaves at least two spaces before
        // the summary. From 31 on, the summary moves to the next line at the same column.
        text += head.size() + 2 <= kColumn ? head.leftJustified(kColumn) : head + QLatin1Char('\n') + indent;
        text += wrapped(command.summary, kColumn, kWidth) + QLatin1Char('\n');
        for (const CommandOption& option : command.options)
            text += indent + wrapped(QStringLiteral("--%1  %2").arg(option.name, option.description), kColumn, kWidth) +
                    QLatin1Char('\n');
    }
    text += QStringLiteral("\nOptions:\n") + globalOptions();
    text += QStringLiteral(
        "\nIds and keys reach the library unchanged, so its notation applies: ' a,b ' is the id a,b.\n"
        "A negative VERSION may follow without '--' (sync A -3).\n"
        "latest, versions and syncable ask the library, whose read-write open may change a project's files (it\n"
        "rolls back a hot journal; the tool says so first); check, rows, projects and last-sync never do.\n"
        "'orvolyt-localdb help COMMAND' or 'orvolyt-localdb COMMAND --help' shows one command's help.\n\n");
    text += kExitStatus;
    return text;
}

QString CommandHelpText(const Command& command)
{
    // The summary must not be empty, as its first character is read. It is stored in lower case
    // and without a full stop, since the general help prints it as it is and only this line adds
    // both.
    QString text =
        UsageLine(command) + command.summary.at(0).toUpper() + command.summary.mid(1) + QStringLiteral(".\n");
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details;
    text += QStringLiteral("\nOptions:\n") + optionLines(command);
    if (usesBaseFolder(command))
        text += globalOptions();
    else
        text += QStringLiteral("  -h, --help  show this help\n");
    // Status 2 is added here for every command, so command.exitStatus should list only the others.
    text += QStringLiteral("\nExit status: %1; 2 usage error.\n").arg(command.exitStatus);
    return text;
}

int UsageError(const QString& message, const Command* command)
{
    QString usage = command ? UsageLine(*command) : QStringLiteral("Usage: %1 COMMAND ARGS...\n").arg(kGlobalUsage);
    // Lower case because the line follows the error message. Both forms above begin with "Usage:
    // ", so there is a first character to replace.
    usage[0] = QLatin1Char('u');
    const QString more = command ? QStringLiteral("Try 'orvolyt-localdb help %1' for its help.\n").arg(command->name)
                                 : QStringLiteral("Try 'orvolyt-localdb --help' for every command.\n");
    // All three parts go into one arg call, so a "%2" in the message, which may quote what the
    // user typed, is printed and not filled in. The usage and the hint bring their own line ends.
    WriteErr(QStringLiteral("orvolyt-localdb: %1\n%2%3").arg(message, usage, more));
    return kUsageError;
}

} // namespace orvolyt::tool
