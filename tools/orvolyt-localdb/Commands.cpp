#include "Commands.h"

#include "Demo.h"
#include "Io.h"

#include <ComponentIdNotation.h>
#include <OrvoLocalDbService.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace orvolyt::tool {
namespace {

const QString kTool = QStringLiteral("orvolyt-localdb");

// A negative answer's reason, for people; JSON output carries its own.
void reason(bool json, const QString& text)
{
    if (!json)
        WriteErr(kTool + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

OrvoLocalDbService& service()
{
    return *OrvoLocalDbService::Get();
}

QString where(const Invocation& invocation, const QString& project)
{
    return QStringLiteral("in project %1 (base folder %2)").arg(quoted(project), quoted(invocation.base.path));
}

// A genuine negative answer's reason, with the one thing that often explains
// it: under sudo the default base folder is root's.
void negative(const Invocation& invocation, const QString& text)
{
    reason(invocation.json, text);
    if (!invocation.base.sudoNote.isEmpty())
        reason(invocation.json, invocation.base.sudoNote);
}

// Whether the tool's own read of the file shows that the library should have
// answered otherwise; nothing (with `error`) when that read fails.
using Contradiction = std::function<std::optional<bool>(const DatabaseFacts&, QString&)>;

// Why the library gave its failure answer: empty when it answered from a
// project it could read (the answer is genuine), else the reason.
QString unreadableReason(const Invocation& invocation, const QString& project, unsigned reads,
                         const Contradiction& contradicts)
{
    // The first pass leaves out the costly parts of the diagnosis, since most of the time a plain
    // problem or a matching read settles the question. Only problems that affect the kinds of read
    // named in `reads` count as a reason.
    DiagnosisDepth quick;
    quick.quickCheck = false;
    quick.counts = false;
    quick.timeStamp = false;
    ProjectReport report = Diagnose(invocation.base, project, quick);
    QString problems = report.problemsFor(reads);
    if (!problems.isEmpty())
        return problems;
    QString error;
    const std::optional<bool> contradiction = contradicts(report.database, error);
    // The tool's own read failed, and its error becomes the reason. `contradicts` has to fill in
    // `error` in this case, because the callers take an empty text to mean that the library's
    // answer is genuine.
    if (!contradiction)
        return error;
    if (!*contradiction)
        return QString();
    // The file holds what the library did not answer: look deeper for why.
    quick.quickCheck = true;
    // The second pass adds the quick check of the database, which can find damage that the tool's
    // own read did not run into. If that finds nothing either, the contradiction itself is
    // reported, so the library's answer is not passed off as genuine.
    report = Diagnose(invocation.base, project, quick);
    problems = report.problemsFor(reads);
    if (!problems.isEmpty())
        return problems;
    return QStringLiteral("the library gave its failure answer although %1 holds the rows it asked for")
        .arg(quoted(report.database.path));
}

// Reports a failure answer; returns the exit status.
int unreadable(const Invocation& invocation, const QString& project, const QString& why, QJsonObject json)
{
    const QString text = QStringLiteral("the library could not read project %1 (base folder %2): %3")
                             .arg(quoted(project), quoted(invocation.base.path), why);
    if (invocation.json) {
        // `json` brings the fields the command has already decided on, and the error joins them in
        // one document: Syncable passes its answer and gets {"error": ..., "syncable": true}. In
        // this mode the calls to reason below print nothing.
        json.insert(QStringLiteral("error"), text);
        WriteJson(json);
    }
    reason(invocation.json, text);
    reason(invocation.json,
           QStringLiteral("'orvolyt-localdb check %1' shows what the tool finds in the project").arg(project));
    if (!invocation.base.sudoNote.isEmpty())
        reason(invocation.json, invocation.base.sudoNote);
    return kUnreadable;
}

QString normalisedId(const QString& id)
{
    // Uses the library's own reading of an id, quotes and blanks included, so that the tool's read
    // looks for the same id as the library did. With a different spelling it could find no rows
    // and wrongly confirm a failure as a genuine answer.
    return detail::NormaliseComponentId(id).text;
}

QJsonObject parametersAsJson(const quor::CommandParameters& parameters)
{
    QJsonObject object;
    for (const auto& [name, value] : parameters) {
        const QString key = QString::fromStdWString(name);
        // Integers stay JSON numbers; other values are shown as their text.
        if (value.IsInt())
            object.insert(key, value.ToInt());
        else
            object.insert(key, QString::fromStdWString(value.ToString()));
    }
    return object;
}

// The ID_LIST argument, or standard input for "-"; nothing, with the exit
// status set, when that cannot be read.
std::optional<QString> idList(const QString& argument, int& status)
{
    if (argument != QLatin1String("-"))
        return argument;
    QString error;
    const QByteArray bytes = ReadStandardInput(error);
    if (!error.isEmpty()) {
        // The two failures are told apart by the wording of the error: a text that starts with
        // "more than", with no bytes returned, means the input was over the limit. That is a usage
        // error, whereas a failed read ends with kNegative. The check depends on ReadStandardInput
        // keeping that wording.
        const bool tooLong = bytes.isEmpty() && error.startsWith(QLatin1String("more than"));
        WriteErr(tooLong
                     ? QStringLiteral("orvolyt-localdb: the list on standard input is %1, more than a list of "
                                      "ids can reasonably be; give a shorter one\n")
                           .arg(error)
                     : QStringLiteral("orvolyt-localdb: cannot read the list from standard input: %1\n").arg(error));
        status = tooLong ? kUsageError : kNegative;
        return std::nullopt;
    }
    qint64 offset = 0;
    // QString::fromUtf8 would quietly turn invalid bytes into replacement characters, and the
    // changed ids would then look like components without rows. Refusing the input names the byte
    // where it goes wrong instead.
    if (!IsValidUtf8(bytes, &offset)) {
        WriteErr(QStringLiteral("orvolyt-localdb: the list on standard input is not UTF-8 (byte %1 is not valid "
                                "there); convert it first, e.g. with iconv -t UTF-8\n")
                     .arg(offset));
        status = kUsageError;
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

std::optional<int> ParseVersion(const QString& text)
{
    int i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        i = 1;
    // Nothing is left after the optional sign, which rejects "", "+" and "-".
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative int.
    constexpr std::int64_t kMin = std::numeric_limits<int>::min();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // The range is checked after each digit, so the 64-bit value cannot overflow however long
        // the text is. "-2147483648" ends exactly at kMin and is accepted. "2147483648" reaches
        // the same value, passes here and is refused below, because its positive form is one more
        // than the largest int.
        value = value * 10 - (c.unicode() - '0');
        if (value < kMin)
            return std::nullopt;
    }
    if (!negative) {
        if (-value > std::numeric_limits<int>::max())
            return std::nullopt;
        value = -value;
    }
    return static_cast<int>(value);
}

// Registers a handler for each of the two synchronisation commands and then installs the manager
// for the library to find. The handlers share m_lastRun with this object, which is how lastRun()
// knows the command that was asked for.
HostCommands::HostCommands()
    : m_lastRun(std::make_shared<QString>())
{
    for (const QString& name : {QStringLiteral("KVTSyncComponentsCmd"), QStringLiteral("KVTUpdateComponentsCmd")}) {
        std::shared_ptr<QString> lastRun = m_lastRun;
        auto report = [name, lastRun](quor::CommandParameters& parameters) {
            *lastRun = name;
            // The parameters are shown as compact JSON on standard error, which keeps standard
            // output free for the command's own answer. Returning true makes the command count as
            // run, although nothing was synchronised.
            const QByteArray asked = QJsonDocument(parametersAsJson(parameters)).toJson(QJsonDocument::Compact);
            WriteErr(QStringLiteral("[host command] %1 asked with parameters %2; this stand-in host runs no "
                                    "synchronisation\n")
                         .arg(name, QString::fromUtf8(asked)));
            return true;
        };
        m_manager.RegisterCommand(name.toStdWString(), std::make_shared<quor::standin::FunctionCommand>(report));
    }
    quor::standin::InstallCommandManager(&m_manager);
}

HostCommands::~HostCommands()
{
    // The library holds a pointer to m_manager, which is about to be destroyed with this object,
    // so it is taken back first.
    quor::standin::InstallCommandManager(nullptr);
}

int Latest(const Invocation& invocation)
{
    const QString& project = invocation.arguments.at(0);
    const QString& componentId = invocation.arguments.at(1);
    std::shared_ptr<IProjectComponent> component;
    {
        // The inner braces end the progress display before the answer or a reason is written, so
        // the two do not mix on a terminal. With --json, or when standard error is no terminal, it
        // is switched off.
        const Progress progress(StandardErrorIsTerminal() && !invocation.json,
                                QStringLiteral("latest: the library reads project %1").arg(quoted(project)));
        component = service().GetComponentOfMaxVersion(wide(project), wide(componentId));
    }
    if (!component) {
        // A null component means either no record or a failed lookup. Finding rows for the id in
        // the tool's own read contradicts "no record", and then the answer is reported as
        // unreadable.
        const QString why = unreadableReason(invocation, project, kLookupRead,
                                             [&](const DatabaseFacts& db, QString& error) -> std::optional<bool> {
                                                 const auto rows = ReadRows(db, normalisedId(componentId), error);
                                                 if (!rows)
                                                     return std::nullopt;
                                                 return !rows->empty();
                                             });
        if (!why.isEmpty())
            return unreadable(invocation, project, why, QJsonObject());
        // JSON readers still get a document, the value null, and the exit status says that nothing
        // was found.
        if (invocation.json)
            WriteOut(QStringLiteral("null\n"));
        negative(
            invocation,
            QStringLiteral("no stored record of component %1 %2").arg(quoted(componentId), where(invocation, project)));
        return kNegative;
    }
    const QString id = QString::fromStdWString(component->m_componentId);
    const QString name = QString::fromStdWString(component->m_name);
    const QString publicCompId = QString::fromStdWString(component->m_publicCompId);
    const QString categoryCode = QString::fromStdWString(component->m_categoryCode);
    if (invocation.json) {
        WriteJson(QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("version"), component->m_version},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("publicCompId"), publicCompId},
                              {QStringLiteral("categoryCode"), categoryCode}});
    } else {
        WriteOut(QStringLiteral("id: %1\nversion: %2\nname: %3\npublicCompId: %4\ncategoryCode: %5\n")
                     .arg(id, QString::number(component->m_version), name, publicCompId, categoryCode));
    }
    return kPositive;
}

int Versions(const Invocation& invocation)
{
    const QString& project = invocation.arguments.at(0);
    int status = kPositive;
    const std::optional<QString> componentIds = idList(invocation.arguments.at(1), status);
    if (!componentIds)
        return status;
    std::map<std::wstring, int> versions;
    {
        const Progress progress(StandardErrorIsTerminal() && !invocation.json,
                                QStringLiteral("versions: the library reads project %1").arg(quoted(project)));
        versions = service().GetComponentsMaxVersion(wide(project), wide(*componentIds));
    }
    if (versions.empty()) {
        // The list is split by the library's own parser, so the check asks for the same ids as the
        // library did. Its result is compared only by whether it is empty: a map with entries
        // while the library's has none shows a failure.
        const QStringList ids = detail::ParseComponentIdList(*componentIds);
        const QString why = unreadableReason(invocation, project, kVersionMapRead,
                                             [&](const DatabaseFacts& db, QString& error) -> std::optional<bool> {
                                                 const auto mine = ReadVersionMap(db, ids, error);
                                                 if (!mine)
                                                     return std::nullopt;
                                                 return !mine->empty();
                                             });
        if (!why.isEmpty())
            return unreadable(invocation, project, why, QJsonObject());
    }
    if (invocation.json) {
        QJsonObject object;
        // The JSON document is written even when the map is empty, as {}. In text mode an empty
        // map prints nothing on standard output and its reason goes to standard error.
        for (const auto& [id, version] : versions)
            object.insert(QString::fromStdWString(id), version);
        WriteJson(object);
    } else {
        QString text;
        for (const auto& [id, version] : versions)
            text += QString::fromStdWString(id) + QLatin1Char('\t') + QString::number(version) + QLatin1Char('\n');
        WriteOut(text);
        if (versions.empty())
            negative(invocation, QStringLiteral("no versions: none of the listed components has stored rows that are "
                                                "not withdrawn %1")
                                     .arg(where(invocation, project)));
    }
    // An empty map that has been confirmed is still a valid answer to this question, so it ends
    // with kPositive, unlike the missing record in Latest.
    return kPositive;
}

int Syncable(const Invocation& invocation)
{
    const QString& project = invocation.arguments.at(0);
    const QString& componentId = invocation.arguments.at(1);
    // The entry of this command has to mark its VERSION argument, because the parsed value is read
    // here without a check.
    const int version = *invocation.version;
    const bool presenceOnly = invocation.flag("presence-only");
    bool syncable = false;
    {
        const Progress progress(StandardErrorIsTerminal() && !invocation.json,
                                QStringLiteral("syncable: the library reads project %1").arg(quoted(project)));
        syncable = service().IsComponentSyncable(wide(project), wide(componentId), version, presenceOnly);
    }
    // A failed lookup answers as an absent record does: true, or false with --presence-only.
    if (syncable != presenceOnly) {
        const QString why = unreadableReason(
            invocation, project, kLookupRead, [&](const DatabaseFacts& db, QString& error) -> std::optional<bool> {
                const auto rows = ReadRows(db, normalisedId(componentId), error);
                if (!rows)
                    return std::nullopt;
                // With --presence-only, any row contradicts the answer false. Otherwise the first
                // row's version decides: asked about version 5, a stored 7 contradicts the answer
                // true, while a stored 3 agrees with it, because 5 would be newer.
                return !rows->empty() && (presenceOnly || rows->front().version >= version);
            });
        if (!why.isEmpty()) {
            // The library's answer is printed even though it cannot be relied on, and the exit
            // status and the reason say so. With --json it travels in the same document as the
            // error.
            if (!invocation.json)
                WriteOut(syncable ? QStringLiteral("true\n") : QStringLiteral("false\n"));
            return unreadable(invocation, project, why, QJsonObject{{QStringLiteral("syncable"), syncable}});
        }
    }
    if (invocation.json)
        WriteJson(QJsonObject{{QStringLiteral("syncable"), syncable}});
    else
        WriteOut(syncable ? QStringLiteral("true\n") : QStringLiteral("false\n"));
    if (syncable)
        return kPositive;
    // The two modes reach false for opposite reasons: with --presence-only because no record
    // exists, otherwise because a stored one is new enough.
    if (presenceOnly)
        negative(invocation, QStringLiteral("component %1 has no stored record %2")
                                 .arg(quoted(componentId), where(invocation, project)));
    else
        negative(invocation, QStringLiteral("component %1 already has a stored version of %2 or newer %3")
                                 .arg(quoted(componentId), QString::number(version), where(invocation, project)));
    return kNegative;
}

int LastSync(const Invocation& invocation)
{
    std::wstring errorText;
    const std::int64_t timeStamp = service().GetLastSyncTimeStamp(wide(invocation.arguments.at(0)), errorText);
    // The error text, not the value, tells a failure from a stored -1.
    if (errorText.empty()) {
        if (invocation.json)
            WriteJson(QJsonObject{{QStringLiteral("timestamp"), ExactInteger(timeStamp)}});
        else
            WriteOut(QString::number(timeStamp) + QLatin1Char('\n'));
        return kPositive;
    }
    const QString error = QString::fromStdWString(errorText);
    if (invocation.json)
        WriteJson(
            QJsonObject{{QStringLiteral("timestamp"), ExactInteger(timeStamp)}, {QStringLiteral("error"), error}});
    negative(invocation, error);
    return kNegative;
}

int Sync(const Invocation& invocation)
{
    // The host must exist before the service is called, since the library dispatches its command
    // to the installed manager, and it must stay until lastRun() has been read below.
    const HostCommands host;
    std::wstring errorText;
    // Without arguments the whole library is synchronised; with them, one component at the given
    // version. The version is read only in the second case, so its absence does no harm in the
    // first.
    const bool dispatched =
        invocation.arguments.isEmpty()
            ? service().SyncComponents(errorText)
            : service().SyncComponent(std::wstring(), wide(invocation.arguments.at(0)), *invocation.version, errorText);
    if (!dispatched) {
        const QString error = QString::fromStdWString(errorText);
        if (invocation.json)
            WriteJson(QJsonObject{{QStringLiteral("dispatched"), false}, {QStringLiteral("error"), error}});
        reason(invocation.json, QStringLiteral("not dispatched: ") + error);
        return kNegative;
    }
    if (invocation.json)
        WriteJson(QJsonObject{{QStringLiteral("dispatched"), true}});
    else
        WriteOut(QStringLiteral("dispatched %1\n").arg(host.lastRun()));
    return kPositive;
}

int RunDemo(const Invocation& invocation)
{
    // An empty DIR, for instance from an unset shell variable in quotes, is refused because Qt
    // takes an empty path as the current folder. Leaving DIR out is different: Demo then receives
    // no folder and chooses for itself.
    if (!invocation.arguments.isEmpty() && invocation.arguments.first().isEmpty()) {
        WriteErr(QStringLiteral("orvolyt-localdb: DIR is empty; name a new or empty folder, or leave DIR out\n"
                                "usage: orvolyt-localdb demo [DIR]\n"));
        return kUsageError;
    }
    return Demo(invocation.program,
                invocation.arguments.isEmpty() ? std::nullopt : std::optional<QString>(invocation.arguments.first()));
}

} // namespace orvolyt::tool
