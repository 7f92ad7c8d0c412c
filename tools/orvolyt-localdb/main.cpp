// orvolyt-localdb: asks a project's local component library the questions the
// host asks, from a shell, through the service's public operations.

#include "Commands.h"
#include "Demo.h"

#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#ifndef ORVOLYT_TOOL_VERSION
#define ORVOLYT_TOOL_VERSION "unknown"
#endif

namespace {

using namespace orvolyt::tool;

const QString kUsage = QStringLiteral("usage: orvolyt-localdb [--base-folder DIR] [--json] COMMAND ARGS...");

struct CommandInfo
{
    QString name;
    QString arguments;
    QString summary;
    std::vector<int> argumentCounts;
};

const std::vector<CommandInfo>& commands()
{
    static const std::vector<CommandInfo> table = {
        {QStringLiteral("latest"),
         QStringLiteral("PROJECT COMPONENT_ID"),
         QStringLiteral("newest stored record of one component"),
         {2}},
        {QStringLiteral("versions"),
         QStringLiteral("PROJECT ID_LIST"),
         QStringLiteral("newest version of each listed component (withdrawn ones left out)"),
         {2}},
        {QStringLiteral("syncable"),
         QStringLiteral("PROJECT COMPONENT_ID VERSION [--presence-only]"),
         QStringLiteral("true when the component has no stored record or its newest version is below VERSION;\n"
                        "      with --presence-only, whether it has a stored record"),
         {3}},
        {QStringLiteral("last-sync"),
         QStringLiteral("PROJECT"),
         QStringLiteral("time stamp of the last synchronisation"),
         {1}},
        {QStringLiteral("sync"),
         QStringLiteral("[COMPONENT_ID VERSION]"),
         QStringLiteral("dispatch the sync command for all, or for one component"),
         {0, 2}},
        {QStringLiteral("demo"),
         QStringLiteral("[DIR]"),
         QStringLiteral("write a sample base folder and run every command on it"),
         {0, 1}},
    };
    return table;
}

const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& info : commands()) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

QString helpText()
{
    QString text = kUsage + QStringLiteral("\n\nCommands:\n");
    for (const CommandInfo& info : commands())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(info.name, info.arguments, info.summary);
    text += QStringLiteral(
        "\nOptions:\n"
        "  --base-folder DIR  use DIR, exactly as given, as the host's base folder; projects are DIR/PROJECT\n"
        "  --json             print one JSON document on stdout instead of text\n"
        "  --presence-only    syncable: whether the component has a stored record at all\n"
        "  -h, --help         show this text\n"
        "  -v, --version      show the version\n"
        "  --                 end of options; a negative VERSION follows it (sync -- A -3)\n"
        "\nID_LIST separates ids by commas outside quotes ('a,b' and 'O''Brien' are one id each);\n"
        "'-' as ID_LIST reads the list from standard input.\n"
        "\nExit status: 0 positive answer, 1 negative answer, 2 usage error.\n");
    return text;
}

int usageError(const QString& message, const CommandInfo* info = nullptr)
{
    QString usage = kUsage;
    if (info)
        usage = QStringLiteral("usage: orvolyt-localdb [--base-folder DIR] [--json] %1 %2")
                    .arg(info->name, info->arguments);
    WriteErr(QStringLiteral("orvolyt-localdb: %1\n%2\nTry 'orvolyt-localdb --help' for every command.\n")
                 .arg(message, usage));
    return kUsageError;
}

QString countText(const std::vector<int>& counts)
{
    QStringList parts;
    for (int count : counts)
        parts << (count == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(count));
    return parts.join(QStringLiteral(" or "));
}

// Qt reads "-3" as an unknown short option; say how to pass a negative number.
QString parseErrorText(const QCommandLineParser& parser)
{
    QString text = parser.errorText();
    for (const QString& name : parser.unknownOptionNames()) {
        bool number = false;
        name.toLongLong(&number);
        if (number) {
            text += QStringLiteral(" A negative VERSION goes after '--', as in: orvolyt-localdb sync -- A -3");
            break;
        }
    }
    return text;
}

int run(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption baseFolder(QStringLiteral("base-folder"),
                                        QStringLiteral("The host's base folder, exactly as given."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("One JSON document on stdout."));
    const QCommandLineOption presenceOnly(QStringLiteral("presence-only"),
                                          QStringLiteral("syncable: whether a stored record exists."));
    parser.addOptions({baseFolder, json, presenceOnly});

    if (!parser.parse(arguments))
        return usageError(parseErrorText(parser));
    if (parser.isSet(help)) {
        WriteOut(helpText());
        return kPositive;
    }
    if (parser.isSet(version)) {
        WriteOut(QStringLiteral("orvolyt-localdb %1\n").arg(QStringLiteral(ORVOLYT_TOOL_VERSION)));
        return kPositive;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString name = positional.takeFirst();
    const CommandInfo* info = findCommand(name);
    if (!info)
        return usageError(QStringLiteral("unknown command '%1'").arg(name));
    const std::vector<int>& counts = info->argumentCounts;
    if (std::find(counts.begin(), counts.end(), positional.size()) == counts.end())
        return usageError(
            QStringLiteral("%1 takes %2, got %3").arg(name, countText(counts), QString::number(positional.size())),
            info);
    if (parser.isSet(presenceOnly) && name != QStringLiteral("syncable"))
        return usageError(QStringLiteral("--presence-only belongs to syncable, not to %1").arg(name));
    const bool jsonMode = parser.isSet(json);

    std::optional<int> versionArgument;
    const int versionIndex = name == QStringLiteral("syncable") ? 2 : name == QStringLiteral("sync") ? 1 : -1;
    if (versionIndex >= 0 && versionIndex < positional.size()) {
        versionArgument = ParseVersion(positional.at(versionIndex));
        if (!versionArgument)
            return usageError(QStringLiteral("VERSION must be a signed 32-bit integer (-2147483648 to 2147483647), "
                                             "got '%1'")
                                  .arg(positional.at(versionIndex)),
                              info);
    }

    if (name == QStringLiteral("demo")) {
        if (parser.isSet(baseFolder) || jsonMode)
            return usageError(QStringLiteral("demo writes and names its own base folder and prints text; give it "
                                             "DIR instead of --base-folder, and leave out --json"),
                              info);
        if (!positional.isEmpty() && positional.first().isEmpty())
            return usageError(QStringLiteral("DIR is empty; name a new or empty folder, or leave DIR out"), info);
        return Demo(QCoreApplication::applicationFilePath(),
                    positional.isEmpty() ? std::nullopt : std::optional<QString>(positional.first()));
    }

    // The service asks for its base folder once, on first use: set it before.
    if (parser.isSet(baseFolder)) {
        const std::wstring folder = parser.value(baseFolder).toStdWString();
        orvolyt::standin::SetAppFolderFunction([folder] { return folder; });
    }
    const HostCommands host;

    if (name == QStringLiteral("latest"))
        return Latest(jsonMode, positional.at(0), positional.at(1));
    if (name == QStringLiteral("versions")) {
        QString list = positional.at(1);
        if (list == QStringLiteral("-")) {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly)) {
                WriteErr(QStringLiteral("orvolyt-localdb: cannot read standard input: %1\n").arg(in.errorString()));
                return kNegative;
            }
            list = QString::fromUtf8(in.readAll());
        }
        return Versions(jsonMode, positional.at(0), list);
    }
    if (name == QStringLiteral("syncable"))
        return Syncable(jsonMode, positional.at(0), positional.at(1), *versionArgument, parser.isSet(presenceOnly));
    if (name == QStringLiteral("last-sync"))
        return LastSync(jsonMode, positional.at(0));
    std::optional<OneComponent> one;
    if (!positional.isEmpty())
        one = OneComponent{positional.at(0), *versionArgument};
    return Sync(jsonMode, host, one);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvolyt-localdb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVOLYT_TOOL_VERSION));
    try {
        return run(QCoreApplication::arguments());
    } catch (const std::exception& e) {
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(QString::fromUtf8(e.what())));
        return kNegative;
    }
}
