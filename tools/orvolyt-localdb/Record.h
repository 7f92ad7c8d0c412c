#pragma once

// The library's record as the tool shows it: one field for each column of
// the library's record table (kRecordColumns, ComponentTable.h), so that a
// column added there shows in latest and rows as it is.

#include <ComponentTable.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace orvolyt::tool {

// A column's key in the tool's output: its name with the first letter in
// lower case (PublicCompId: publicCompId).
QString OutputKey(const char* column);

// A record column's value: a number in decimal or the text, and in JSON a
// number or a string.
QString ValueText(const IProjectComponent& record, const detail::RecordColumn& column);
QJsonValue ValueJson(const IProjectComponent& record, const detail::RecordColumn& column);

// Every record column in the table's order, one "key: value" line each.
QString RecordText(const IProjectComponent& record);
QJsonObject RecordJson(const IProjectComponent& record);

} // namespace orvolyt::tool
