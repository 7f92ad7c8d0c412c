#include "VersionReport.h"

#include <OrvoLocalDbService.h>
#include <OrvoLytLocalDbService/OrvoLytLocalDbServiceVersion.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QtGlobal>

#include <sqlite3.h>

#include <dlfcn.h>

namespace orvolyt::tool {
namespace {

// The library in use, named by the file the dynamic loader took it from.
QString loadedLibrary()
{
    Dl_info info = {};
    const auto get = &orvolyt::OrvoLocalDbService::Get;
    if (::dladdr(reinterpret_cast<void*>(get), &info) == 0 || !info.dli_fname)
        return QStringLiteral("unknown");
    const QString loaded = QString::fromLocal8Bit(info.dli_fname);
    const QString file = QFileInfo(loaded).canonicalFilePath();
    const int so = file.lastIndexOf(QLatin1String(".so."));
    return QStringLiteral("%1 (%2)").arg(so < 0 ? QStringLiteral("unknown") : file.mid(so + 4), file);
}

// Qt's driver may carry an SQLite of its own; ask it which one it uses.
QString driverSqlite()
{
    QString version;
    const QString name = QStringLiteral("orvolyt-localdb-version");
    {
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
