#pragma once

// What a diagnosis found, for people (check's text) and for programs (its
// JSON document): the facts in the order they were looked at, each finding
// with what it makes the library answer, and the result.

#include "Diagnosis.h"

#include <QJsonObject>
#include <QString>

namespace orvolyt::tool {

QString ReportText(const ProjectReport& report);
// One finding in JSON, the same shape in every command's document: its
// code, severity ("problem", "warning" or "note"), message, and the
// commands whose answers it makes fail.
QJsonObject FindingJson(const Finding& finding);
// "problem", "warning" or "note", coloured when stdout is.
QString PaintedSeverity(Finding::Severity severity);
QJsonObject ReportJson(const ProjectReport& report);

} // namespace orvolyt::tool
