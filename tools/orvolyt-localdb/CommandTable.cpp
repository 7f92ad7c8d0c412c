/*
 * Holds the table of commands and answers lookups on it; the help command lives here because it
 * reads that table. The lookups walk the table in order, so the lists they return keep the order
 * of its entries.
 */
#include "CommandTable.h"

#include "Demo.h"
#include "DiagnosisCommands.h"
#include "ExitStatus.h"
#include "HelpText.h"
#include "Io.h"
#include "LibraryCommands.h"
#include "Quoted.h"
#include "Suggestion.h"

namespace orvolyt::tool {
namespace {

// help answers from the table itself, so it stands beside it.
int Help(const Invocation& invocation)
{
    if (invocation.arguments.isEmpty()) {
        WriteOut(GeneralHelp(Commands()));
        return kPositive;
    }
    const Command* command = FindCommand(invocation.arguments.first());
    if (!command) {
        const QString& name = invocation.arguments.first();
        const QString suggestion = Suggestion(name, CommandNames());
        // The three texts go in with one arg() call, so a %2 inside the typed name is not taken
        // for a placeholder.
        WriteErr(QStringLiteral("orvolyt-localdb: no command %1%2%3")
                     .arg(Quoted(name), suggestion,
                          suggestion.isEmpty() ? QStringLiteral("; the commands are: ")
                                               : QStringLiteral(" The commands are: ")));
        WriteErr(CommandNames().join(QStringLiteral(", ")) + QLatin1Char('\n'));
        return kUsageError;
    }
    WriteOut(CommandHelpText(*command));
    return kPositive;
}

Command HelpCommand()
{
    Command command;
    command.name = QStringLiteral("help");
    // Only the function's address is stored. Help calls Commands() when it runs, by which time the
    // table is complete; a call while the table is being built would re-enter its initialisation.
    command.handler = Help;
    command.arguments = QStringLiteral("[COMMAND]");
    command.argumentCounts = {0, 1};
    command.summary = QStringLiteral("this help, or the help of one command");
    command.exitStatus = QStringLiteral("0");
    command.output = Output::TextOnly;
    command.baseFolder = BaseFolderUse::Ignored;
    return command;
}

} // namespace

const std::vector<Command>& Commands()
{
    // Built on the first call and never changed, so the pointers FindCommand returns stay valid
    // until the program ends.
    static const std::vector<Command> table = {
        // The library's questions.
        LatestCommand(),
        VersionsCommand(),
        SyncableCommand(),
        LastSyncCommand(),
        SyncCommand(),
        // A project's diagnosis.
        CheckCommand(),
        RowsCommand(),
        ProjectsCommand(),
        // The tool itself.
        DemoCommand(),
        HelpCommand(),
    };
    return table;
}

const Command* FindCommand(const QString& name)
{
    for (const Command& command : Commands()) {
        // The match is exact, case included.
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QStringList CommandNames()
{
    QStringList names;
    for (const Command& command : Commands())
        names << command.name;
    return names;
}

QString FirstArgument(const Command& command)
{
    // Takes the text up to the first space, then drops the brackets of an optional argument:
    // "[COMMAND]" gives "COMMAND", and an empty usage stays empty.
    QString first = command.arguments.section(QLatin1Char(' '), 0, 0);
    if (first.startsWith(QLatin1Char('[')))
        first.remove(0, 1);
    if (first.endsWith(QLatin1Char(']')))
        first.chop(1);
    return first;
}

QStringList CommandsTaking(const QString& argument)
{
    QStringList names;
    for (const Command& command : Commands()) {
        // An empty `argument` would match the commands that take none.
        if (FirstArgument(command) == argument)
            names << command.name;
    }
    return names;
}

QStringList FirstArguments()
{
    QStringList arguments;
    for (const Command& command : Commands()) {
        const QString first = FirstArgument(command);
        // Commands that share a first argument add it once, at the place of the earliest one.
        if (!first.isEmpty() && !arguments.contains(first))
            arguments << first;
    }
    return arguments;
}

} // namespace orvolyt::tool
