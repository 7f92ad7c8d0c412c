#pragma once

// What a diagnosis found, for people (check's text) and for programs (its
// JSON document): the facts in the order they were looked at, each finding
// with what it makes the library answer, and the result.

#include "Diagnosis.h"

#include <QJsonObject>
#include <QString>

namespace orvolyt::tool {

QString ReportText(const ProjectReport& report);
QJsonObject ReportJson(const ProjectReport& report);

} // namespace orvolyt::tool
