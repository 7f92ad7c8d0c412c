#pragma once

// What --version shows: the versions of the tool, of the library in use (and
// the file it was loaded from), of Qt and of SQLite, the tool's own and that
// of Qt's SQLite driver.

#include <QJsonObject>
#include <QString>

namespace orvolyt::tool {

QString VersionReport();
// The same facts for --version --json.
QJsonObject VersionJson();

} // namespace orvolyt::tool
