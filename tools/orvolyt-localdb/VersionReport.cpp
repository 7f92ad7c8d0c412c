/*
 * Collects the versions of the tool, the library, Qt and SQLite and gives them as text lines or as
 * JSON. Both forms take the library's facts from loadedLibrary and the driver's SQLite version
 * from driverSqlite, and differ in how they show a missing one: words in the text, null in JSON.
 * Values fixed at build time stand beside those asked for at run time, so that a difference
 * between the two can be seen.
 */
#include "VersionReport.h"

#include "Console.h"

#include <OrvoLocalDbService.h>
#include <OrvoLytLocalDbService/OrvoLytLocalDbServiceVersion.h>

#include <QFileInfo>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QtGlobal>

#include <sqlite3.h>

namespace orvolyt::tool {
namespace {

// The library in use: its version from the name of the file the dynamic
// loader took it from, and that file.
struct LoadedLibrary
{
    QString version;
    QString file;
};

LoadedLibrary loadedLibrary()
{
    // The function's address only serves to find the module that contains it; Get is not called
    // here.
    const QString file = platform::ModuleFileOf(reinterpret_cast<void (*)()>(&orvolyt::OrvoLocalDbService::Get));
    return {platform::LibraryFileVersion(file), file};
}

// Qt's driver may carry an SQLite of its own; ask it which one it uses.
QString driverSqlite()
{
    QString version;
    const QString name = QStringLiteral("orvolyt-localdb-version");
    {
        // The handle and the query live in this inner block because removeDatabase below expects
        // no QSqlDatabase or QSqlQuery to be using the connection any more. The in-memory database
        // needs no file. If the driver is absent or the query fails, version stays empty.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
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
    const LoadedLibrary library = loadedLibrary();
    const QString unknown = QStringLiteral("unknown");
    QString text = QStringLiteral("orvolyt-localdb %1\n").arg(built);
    // Each arg call fills its two markers in one pass, so a percent sign and digit in the
    // library's path are not taken for a marker.
    text += QStringLiteral("library: OrvoLytLocalDbService %1, built against %2\n")
                .arg(library.file.isEmpty() ? unknown
                                            : QStringLiteral("%1 (%2)").arg(
                                                  library.version.isEmpty() ? unknown : library.version, library.file),
                     built);
    text +=
        QStringLiteral("Qt: %1 (built with %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    const QString driver = driverSqlite();
    text +=
        QStringLiteral("SQLite: %1 (Qt's SQLite driver: %2)\n")
            .arg(QString::fromLatin1(sqlite3_libversion()), driver.isEmpty() ? QStringLiteral("not found") : driver);
    return text;
}

QJsonObject VersionJson()
{
    const LoadedLibrary library = loadedLibrary();
    const QString driver = driverSqlite();
    // A default QJsonValue is null, so the key stays in the object when its fact is missing.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return QJsonObject{
        {QStringLiteral("tool"), QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING)},
        {QStringLiteral("library"),
         QJsonObject{{QStringLiteral("version"), orNull(library.version)},
                     {QStringLiteral("file"), orNull(library.file)},
                     {QStringLiteral("builtAgainst"), QStringLiteral(ORVOLYTLOCALDBSERVICE_VERSION_STRING)}}},
        {QStringLiteral("qt"), QJsonObject{{QStringLiteral("version"), QString::fromLatin1(qVersion())},
                                           {QStringLiteral("builtWith"), QStringLiteral(QT_VERSION_STR)}}},
        {QStringLiteral("sqlite"), QJsonObject{{QStringLiteral("version"), QString::fromLatin1(sqlite3_libversion())},
                                               {QStringLiteral("driver"), orNull(driver)}}},
    };
}

} // namespace orvolyt::tool
