/*
 * Builds the version text from two kinds of source: constants compiled into the tool, and what the
 * running process reports for the library, Qt and SQLite. Showing both lets a mismatch between
 * build and runtime be seen.
 */
#include "VersionReport.h"

#include "Platform.h"

#include <OrvoLocalDbService.h>
#include <OrvoLytLocalDbService/OrvoLytLocalDbServiceVersion.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QtGlobal>

#include <sqlite3.h>

namespace orvolyt::tool {
namespace {

// The library in use, named by the file the dynamic loader took it from.
QString loadedLibrary()
{
    // The address of a function the library defines leads to the file it was loaded from; the cast
    // fits it to the parameter's type.
    const QString file = platform::ModuleFileOf(reinterpret_cast<void (*)()>(&orvolyt::OrvoLocalDbService::Get));
    if (file.isEmpty())
        return QStringLiteral("unknown");
    const QString version = platform::LibraryFileVersion(file);
    return QStringLiteral("%1 (%2)").arg(version.isEmpty() ? QStringLiteral("unknown") : version, file);
}

// Qt's driver may carry an SQLite of its own; ask it which one it uses.
QString driverSqlite()
{
    QString version;
    const QString name = QStringLiteral("orvolyt-localdb-version");
    {
        // The inner block destroys the database and query objects before removeDatabase(), which
        // warns that the connection is still in use while they exist.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        // A missing driver or a failed open leaves the version empty, which the report shows as
        // not found.
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT sqlite_version()")) && query.next())
                version = query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

} // namespace

QString VersionReport()
{
    const QString built = QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING);
    QString text = QStringLiteral("orvolyt-localdb %1\n").arg(built);
    text += QStringLiteral("library: OrvoLytLocalDbService %1, built against %2\n").arg(loadedLibrary(), built);
    text +=
        QStringLiteral("Qt: %1 (built with %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    const QString driver = driverSqlite();
    text +=
        QStringLiteral("SQLite: %1 (Qt's SQLite driver: %2)\n")
            .arg(QString::fromLatin1(sqlite3_libversion()), driver.isEmpty() ? QStringLiteral("not found") : driver);
    return text;
}

} // namespace orvolyt::tool
