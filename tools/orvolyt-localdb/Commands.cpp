#include "Commands.h"

#include <OrvoLocalDbService.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace orvolyt::tool {
namespace {

const QString kTool = QStringLiteral("orvolyt-localdb");

void write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void writeJson(const QJsonObject& object)
{
    WriteOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

// `text` as a JSON string literal, quotes and escapes included.
QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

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

QJsonObject parametersAsJson(const quor::CommandParameters& parameters)
{
    QJsonObject object;
    for (const auto& [name, value] : parameters) {
        const QString key = QString::fromStdWString(name);
        if (value.IsInt())
            object.insert(key, value.ToInt());
        else
            object.insert(key, QString::fromStdWString(value.ToString()));
    }
    return object;
}

} // namespace

void WriteOut(const QString& text)
{
    write(stdout, text);
}

void WriteErr(const QString& text)
{
    write(stderr, text);
}

std::optional<int> ParseVersion(const QString& text)
{
    int i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative int.
    constexpr std::int64_t kMin = std::numeric_limits<int>::min();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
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

HostCommands::HostCommands()
    : m_lastRun(std::make_shared<QString>())
{
    for (const QString& name : {QStringLiteral("KVTSyncComponentsCmd"), QStringLiteral("KVTUpdateComponentsCmd")}) {
        std::shared_ptr<QString> lastRun = m_lastRun;
        auto report = [name, lastRun](quor::CommandParameters& parameters) {
            *lastRun = name;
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
    quor::standin::InstallCommandManager(nullptr);
}

int Latest(bool json, const QString& project, const QString& componentId)
{
    const std::shared_ptr<IProjectComponent> component =
        service().GetComponentOfMaxVersion(wide(project), wide(componentId));
    if (!component) {
        if (json)
            WriteOut(QStringLiteral("null\n"));
        reason(json, QStringLiteral("no stored record of component %1 in project %2 (or its library cannot be read)")
                         .arg(quoted(componentId), quoted(project)));
        return kNegative;
    }
    const QString id = QString::fromStdWString(component->m_componentId);
    const QString name = QString::fromStdWString(component->m_name);
    const QString publicCompId = QString::fromStdWString(component->m_publicCompId);
    const QString categoryCode = QString::fromStdWString(component->m_categoryCode);
    if (json) {
        writeJson(QJsonObject{{QStringLiteral("id"), id},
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

int Versions(bool json, const QString& project, const QString& componentIds)
{
    const std::map<std::wstring, int> versions = service().GetComponentsMaxVersion(wide(project), wide(componentIds));
    if (json) {
        QJsonObject object;
        for (const auto& [id, version] : versions)
            object.insert(QString::fromStdWString(id), version);
        writeJson(object);
    } else {
        QString text;
        for (const auto& [id, version] : versions)
            text += QString::fromStdWString(id) + QLatin1Char('\t') + QString::number(version) + QLatin1Char('\n');
        WriteOut(text);
        // The service answers every failure with an empty map, so say what it can mean.
        if (versions.empty())
            WriteErr(kTool + QStringLiteral(": no versions: none of the listed components has stored rows that are "
                                            "not withdrawn, or the project's library cannot be read\n"));
    }
    return kPositive;
}

int Syncable(bool json, const QString& project, const QString& componentId, int version, bool presenceOnly)
{
    const bool syncable = service().IsComponentSyncable(wide(project), wide(componentId), version, presenceOnly);
    if (json)
        writeJson(QJsonObject{{QStringLiteral("syncable"), syncable}});
    else
        WriteOut(syncable ? QStringLiteral("true\n") : QStringLiteral("false\n"));
    if (syncable)
        return kPositive;
    if (presenceOnly)
        reason(json, QStringLiteral("component %1 has no stored record in project %2 (or its library cannot be read)")
                         .arg(quoted(componentId), quoted(project)));
    else
        reason(json, QStringLiteral("component %1 already has a stored version of %2 or newer in project %3")
                         .arg(quoted(componentId), QString::number(version), quoted(project)));
    return kNegative;
}

int LastSync(bool json, const QString& project)
{
    std::wstring errorText;
    const std::int64_t timeStamp = service().GetLastSyncTimeStamp(wide(project), errorText);
    // The error text, not the value, tells a failure from a stored -1.
    // Written by hand: Qt 5 writes JSON numbers as doubles, which would round
    // time stamps beyond 2^53.
    const QString number = QString::number(timeStamp);
    if (errorText.empty()) {
        if (json)
            WriteOut(QStringLiteral("{\"timestamp\":%1}\n").arg(number));
        else
            WriteOut(number + QLatin1Char('\n'));
        return kPositive;
    }
    const QString error = QString::fromStdWString(errorText);
    if (json)
        WriteOut(QStringLiteral("{\"timestamp\":%1,\"error\":%2}\n").arg(number, jsonString(error)));
    reason(json, error);
    return kNegative;
}

int Sync(bool json, const HostCommands& host, const std::optional<OneComponent>& one)
{
    std::wstring errorText;
    const bool dispatched = one ? service().SyncComponent(std::wstring(), wide(one->id), one->version, errorText)
                                : service().SyncComponents(errorText);
    if (!dispatched) {
        const QString error = QString::fromStdWString(errorText);
        if (json)
            writeJson(QJsonObject{{QStringLiteral("dispatched"), false}, {QStringLiteral("error"), error}});
        reason(json, QStringLiteral("not dispatched: ") + error);
        return kNegative;
    }
    if (json)
        writeJson(QJsonObject{{QStringLiteral("dispatched"), true}});
    else
        WriteOut(QStringLiteral("dispatched %1\n").arg(host.lastRun()));
    return kPositive;
}

} // namespace orvolyt::tool
