/*
 * Turns one record into the tool's text lines or JSON object by walking detail::kRecordColumns, so
 * both forms carry the same keys. OutputKey makes the key, and ValueText or ValueJson the value.
 */
#include "Record.h"

#include "Quoted.h"

namespace orvolyt::tool {

QString OutputKey(const char* column)
{
    QString key = QLatin1String(column);
    if (!key.isEmpty())
        key[0] = key.at(0).toLower();
    return key;
}

// The entry's text and number are pointers to members: a null text means number is followed, so an
// entry needs one of the two.
QString ValueText(const IProjectComponent& record, const detail::RecordColumn& column)
{
    return column.text ? QString::fromStdWString(record.*column.text) : QString::number(record.*column.number);
}

QJsonValue ValueJson(const IProjectComponent& record, const detail::RecordColumn& column)
{
    return column.text ? QJsonValue(QString::fromStdWString(record.*column.text)) : QJsonValue(record.*column.number);
}

QString RecordText(const IProjectComponent& record)
{
    QString text;
    for (const detail::RecordColumn& column : detail::kRecordColumns)
        text += OutputKey(column.name) + QStringLiteral(": ") + Shown(ValueText(record, column)) + QLatin1Char('\n');
    return text;
}

QJsonObject RecordJson(const IProjectComponent& record)
{
    QJsonObject object;
    for (const detail::RecordColumn& column : detail::kRecordColumns)
        object.insert(OutputKey(column.name), ValueJson(record, column));
    return object;
}

} // namespace orvolyt::tool
