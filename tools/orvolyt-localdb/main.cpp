// orvolyt-localdb: asks a project's local component library the questions the
// host asks, from a shell, through the service's public operations, and tells
// support engineers why an answer is negative.
//
// The front door: the command line is split and checked against its
// command's entry (CommandTable.h), then handed to the entry's handler.

#include "CommandTable.h"
#include "Console.h"
#include "ExitStatus.h"
#include "HelpText.h"
#include "Io.h"
#include "Quoted.h"
#include "Suggestion.h"
#include "VersionReport.h"

#include <OrvoLytLocalDbService/OrvoLytLocalDbServiceVersion.h>
#include <QuorDevService/LogManagerStandIn.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace orvolyt::tool;

// An unknown option as the user wrote it: '--name'; a letter of a group of
// short ones by itself and the group it came in ("'-j' in '-qj'"), as
// coreutils name it; a group that begins with a digit whole ("-3x"), which
// was meant as a number.
QString asWritten(const QString& name, const QStringList& options)
{
    // The parser reports a name without its dashes, so the typed form is looked up among the
    // options; the first match counts.
    const QString longForm = QStringLiteral("--") + name;
    for (const QString& option : options) {
        // The '=' belongs to the comparison: for the name "col" it accepts --col=x but not
        // --color. The value after it is left out of the message.
        if (option == longForm || option.startsWith(longForm + QLatin1Char('=')))
            return Quoted(longForm);
        // Qt's parser by default reads -qj as -q and -j, so the unknown name can be any letter
        // after the dash.
        if (!option.startsWith(QLatin1String("--")) && option.startsWith(QLatin1Char('-')) &&
            option.mid(1).contains(name)) {
            if (option.size() == 2 || option.at(1).isDigit())
                return Quoted(option);
            return QStringLiteral("%1 in %2").arg(Quoted(QStringLiteral("-") + name), Quoted(option));
        }
    }
    return Quoted(longForm);
}

// Counts of 0 and 1 give "0 arguments or 1 argument".
QString countText(const std::vector<int>& counts)
{
    QStringList parts;
    for (int count : counts)
        parts << (count == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(count));
    return parts.join(QStringLiteral(" or "));
}

// A dash followed only by ASCII digits: -12 is one, while a lone dash and -3x are not, so -3x is
// left to be reported as an option.
bool isNegativeNumber(const QString& argument)
{
    if (argument.size() < 2 || argument.at(0) != QLatin1Char('-'))
        return false;
    return std::all_of(argument.begin() + 1, argument.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

std::optional<ColorMode> parseColorMode(const QString& text)
{
    // Empty covers both an option that was not given, for which run passes an empty string, and
    // --color= with nothing after it.
    if (text.isEmpty() || text == QLatin1String("auto"))
        return ColorMode::Auto;
    if (text == QLatin1String("always"))
        return ColorMode::Always;
    if (text == QLatin1String("never"))
        return ColorMode::Never;
    return std::nullopt;
}

// A signed 32-bit decimal: optional sign, digits only, nothing around them.
std::optional<int> parseVersion(const QString& text)
{
    int i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        i = 1;
    // Nothing is left after the sign, or the text is empty.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative int.
    constexpr std::int64_t kMin = std::numeric_limits<int>::min();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // For "12" the value goes 0, -1, -12. Checking the bound after each digit also keeps a
        // very long string of digits from overflowing the 64-bit value.
        value = value * 10 - (c.unicode() - '0');
        if (value < kMin)
            return std::nullopt;
    }
    // "-2147483648" reaches kMin exactly and passes, while the same digits without the minus stop
    // here, one above the greatest int.
    if (!negative) {
        if (-value > std::numeric_limits<int>::max())
            return std::nullopt;
        value = -value;
    }
    return static_cast<int>(value);
}

// The arguments split into options (with their values) and positional
// arguments, so that a negative number is positional wherever it stands.
struct SplitArguments
{
    // In the form the parser takes; a separate --base-folder value is the entry after its option.
    QStringList options;
    QStringList positional;
    // Set when --base-folder is the last argument; run reports it before parsing.
    bool missingValue = false;
};

// The arguments x -5 --color give the positional x and -5 and the option --color=always. Options
// may stand before or after the command's name, since the two lists are kept apart.
SplitArguments split(const QStringList& arguments)
{
    SplitArguments result;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // The order of the tests matters: once "--" has been seen everything is positional, a
        // second "--" included, and negative numbers are taken out before anything with a dash
        // counts as an option. An empty argument is positional too.
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-')) ||
            isNegativeNumber(argument)) {
            result.positional << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--color")) {
            // As ls and grep take it: the value only after '=', alone it means always.
            result.options << QStringLiteral("--color=always");
        } else if (argument == QLatin1String("--list-commands")) {
            // Alone it lists them all.
            result.options << QStringLiteral("--list-commands=");
        } else {
            result.options << argument;
            // The next argument is taken as the value whatever it looks like, even --json or --.
            // The form --base-folder=DIR is already complete as one entry.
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

// Gives the exit status. Mistakes return through UsageError before the handler is called, so a
// handler gets arguments that passed its entry's checks. Help, version and the command list are
// answered before those checks, and so work without the command's arguments.
int run(const QString& program, const QStringList& arguments)
{
    if (StandardOutputWasClosed()) {
        WriteErr(QStringLiteral("orvolyt-localdb: standard output is closed, so no answer could be given; nothing "
                                "was run\n"));
        return kNegative;
    }
    const SplitArguments parts = split(arguments);
    const QString name = parts.positional.isEmpty() ? QString() : parts.positional.first();
    // May be null, for a missing or an unknown name; the code below has to allow for that until
    // "no command given" has been ruled out.
    const Command* command = FindCommand(name);

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption baseOption(QStringLiteral("base-folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption color(QStringLiteral("color"), QString(), QStringLiteral("WHEN"));
    const QCommandLineOption noPager(QStringLiteral("no-pager"));
    // For the bash completion; left out of the help and of the suggestions.
    // With a value, only the commands whose first argument it names.
    const QCommandLineOption listCommands(QStringLiteral("list-commands"), QString(), QStringLiteral("ARGUMENT"));
    parser.addOptions({help, version, baseOption, json, quiet, color, noPager, listCommands});
    // The names Suggestion may offer for a mistyped option; the command's own are added below.
    QStringList known{QStringLiteral("help"),    QStringLiteral("version"), QStringLiteral("base-folder"),
                      QStringLiteral("json"),    QStringLiteral("quiet"),   QStringLiteral("color"),
                      QStringLiteral("no-pager")};
    if (command) {
        // Only this command's options are registered, so one that belongs to another command fails
        // to parse and can be named as such.
        for (const CommandOption& option : command->options) {
            parser.addOption(QCommandLineOption(option.name));
            known << option.name;
        }
    }
    if (parts.missingValue)
        return UsageError(QStringLiteral("missing value after '--base-folder'; give the base folder, as in "
                                         "--base-folder %1")
                              .arg(platform::DefaultBaseFolderHint()),
                          command);
    // parse leaves errors to this code, where process would print them and exit itself. The
    // program's name fills the first place, which the parser skips. The "--" put before the
    // positional arguments keeps -5, or anything the user placed after a "--", from being read as
    // an option.
    if (!parser.parse(QStringList{program} + parts.options + QStringList{QStringLiteral("--")} + parts.positional)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& option = unknown.first();
            // The command's own options are registered, so a match here is another command's.
            // Without a command there is nothing to contrast it with, and the option is reported
            // as unknown.
            for (const Command& other : Commands()) {
                for (const CommandOption& theirs : other.options) {
                    if (command && theirs.name == option)
                        return UsageError(
                            QStringLiteral("--%1 belongs to %2, not to %3").arg(option, other.name, command->name),
                            command);
                }
            }
            return UsageError(
                QStringLiteral("unknown option %1%2")
                    .arg(asWritten(option, parts.options), Suggestion(option, known, QStringLiteral("--"))),
                command);
        }
        // Qt's own wording, in the tool's style: lower case, no full stop.
        QString error = parser.errorText();
        if (!error.isEmpty())
            error[0] = error[0].toLower();
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        return UsageError(error, command);
    }

    // An empty name is no error yet, since --help, --version and --list-commands need no command.
    if (!command && !name.isEmpty())
        return UsageError(QStringLiteral("unknown command %1%2").arg(Quoted(name), Suggestion(name, CommandNames())));
    // An empty value names no folder; the library would take it for one all the same.
    if (parser.isSet(baseOption) && parser.value(baseOption).isEmpty())
        return UsageError(QStringLiteral("--base-folder is empty; give the base folder, as in --base-folder %1")
                              .arg(platform::DefaultBaseFolderHint()),
                          command);
    const std::optional<ColorMode> colorMode = parseColorMode(parser.isSet(color) ? parser.value(color) : QString());
    if (!colorMode)
        return UsageError(QStringLiteral("--color takes auto, always or never, got '%1'; as in --color=never")
                              .arg(parser.value(color)),
                          command);
    // Set ahead of the first regular output, the help text included.
    SetColorMode(*colorMode);
    // Help comes before version, and version before the command list, when several are given.
    if (parser.isSet(help)) {
        WriteOut(command ? CommandHelpText(*command) : GeneralHelp(Commands()));
        return kPositive;
    }
    if (parser.isSet(version)) {
        if (parser.isSet(json))
            WriteJson(VersionJson());
        else
            WriteOut(VersionReport());
        return kPositive;
    }
    if (parser.isSet(listCommands)) {
        // Empty for the plain --list-commands, which split rewrote with an empty value; that lists
        // every command.
        const QString first = parser.value(listCommands);
        const QStringList names = first.isEmpty() ? CommandNames() : CommandsTaking(first);
        if (names.isEmpty())
            return UsageError(QStringLiteral("--list-commands=%1 names no command's first argument; give one of %2, "
                                             "or none for every command")
                                  .arg(first, FirstArguments().join(QStringLiteral(", "))));
        WriteOut(names.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return kPositive;
    }
    if (!command)
        return UsageError(QStringLiteral("no command given"));

    Invocation invocation;
    invocation.program = program;
    // Without the command's name, so index 0 is its first argument; versionArgument counts the
    // same way.
    invocation.arguments = parts.positional.mid(1);
    invocation.json = parser.isSet(json);
    SetQuiet(parser.isSet(quiet));
    if (command->pages && !invocation.json && !parser.isSet(noPager))
        RequestPager();
    const std::vector<int>& counts = command->argumentCounts;
    // The entry lists the exact counts allowed, not a range: with 1 and 3 listed, 2 is refused.
    if (std::find(counts.begin(), counts.end(), invocation.arguments.size()) == counts.end())
        return UsageError(QStringLiteral("%1 takes %2, got %3")
                              .arg(command->name, countText(counts), QString::number(invocation.arguments.size())),
                          command);
    if (command->output == Output::TextOnly && invocation.json)
        return UsageError(QStringLiteral("%1 prints text; leave out --json").arg(command->name), command);
    if (command->baseFolder == BaseFolderUse::Refused && parser.isSet(baseOption))
        return UsageError(command->baseFolderRefusal.isEmpty()
                              ? QStringLiteral("%1 takes no --base-folder").arg(command->name)
                              : command->baseFolderRefusal,
                          command);
    const int versionIndex = command->versionArgument;
    // A negative index means the command has no version argument. An index past the end means it
    // was left out, as with index 1 and a single argument; version then stays unset. Text that is
    // not a version never reaches the handler as unset, because it is refused here.
    if (versionIndex >= 0 && versionIndex < invocation.arguments.size()) {
        invocation.version = parseVersion(invocation.arguments.at(versionIndex));
        if (!invocation.version)
            return UsageError(QStringLiteral("VERSION must be a signed 32-bit integer (-2147483648 to 2147483647), "
                                             "got '%1'")
                                  .arg(invocation.arguments.at(versionIndex)),
                              command);
    }
    for (const CommandOption& option : command->options) {
        if (parser.isSet(option.name))
            invocation.flags << option.name;
    }
    // No value tells ResolveBaseFolder that the option was not given; an empty one was refused
    // above. For a command that does not use the folder, base is left as it was.
    if (command->baseFolder == BaseFolderUse::Used)
        invocation.base = ResolveBaseFolder(parser.isSet(baseOption) ? std::optional<QString>(parser.value(baseOption))
                                                                     : std::nullopt);

    return command->handler(invocation);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before anything that may open a file: on Unix a file opened while a standard
    // descriptor is closed can get that descriptor's number, and output would then go into the
    // file.
    GuardStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvolyt-localdb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING));
    QString argumentError;
    const std::optional<QStringList> arguments = platform::Arguments(argc, argv, argumentError);
    // Arguments that cannot be obtained end the program as a usage error, before run is called.
    if (!arguments) {
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(argumentError));
        return kUsageError;
    }
    // The stand-in host's log, as the host would keep it, beside the tool's notes.
    quor::standin::SetLogSink([](const quor::standin::LogLine& line) {
        WriteNote(QStringLiteral("orvolyt-localdb: host log: %1\n").arg(QString::fromStdWString(line.text)));
    });
    int status = kNegative;
    try {
        status = run(QCoreApplication::applicationFilePath(), arguments->mid(1));
    } catch (const std::exception& e) {
        // Output already produced is finished before the error is written, as on the normal way
        // out. An exception gives the negative status whatever was printed before it.
        FinishOutput();
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(QString::fromUtf8(e.what())));
        return kNegative;
    }
    FinishOutput();
    // Asked after FinishOutput, so that a failure met while finishing counts too. An answer that
    // could not be written must not end with a positive status, so the handler's status is dropped
    // in that case.
    const QString outputError = StandardOutputError();
    if (!outputError.isEmpty()) {
        WriteErr(QStringLiteral("orvolyt-localdb: cannot write to standard output: %1\n").arg(outputError));
        return kNegative;
    }
    return status;
}
