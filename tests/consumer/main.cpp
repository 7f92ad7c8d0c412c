// Uses the installed library through its public header only: writes a small
// product library where the host's stand-in looks for it, then asks Get() and
// GetComponentOfMaxVersion for the newest record of one component.

#include <OrvoLocalDbService.h>
#include <OrvoLytLocalDbServiceVersion.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>

// What a host writes to require a version: the macros work in #if.
#if ORVOLYTLOCALDBSERVICE_VERSION < ORVOLYTLOCALDBSERVICE_VERSION_CHECK(1, 0, 0)
#error "OrvoLytLocalDbServiceVersion.h gives a version below 1.0.0"
#endif
// Rebuilding the number from its three parts at compile time stops the build if the header's
// macros disagree.
static_assert(ORVOLYTLOCALDBSERVICE_VERSION == ORVOLYTLOCALDBSERVICE_VERSION_CHECK(ORVOLYTLOCALDBSERVICE_VERSION_MAJOR,
                                                                                   ORVOLYTLOCALDBSERVICE_VERSION_MINOR,
                                                                                   ORVOLYTLOCALDBSERVICE_VERSION_PATCH),
              "the version number disagrees with its parts");

namespace {

// Creates the database file with four rows and gives false if opening it or either statement
// fails.
bool writeFixture(const QString& dbPath)
{
    const QString connection = QStringLiteral("consumer-fixture");
    bool ok = false;
    {
        // The handle and the query live in this block so that both are gone when removeDatabase
        // runs; Qt warns about a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery query(db);
            // Pump's version 3 stands between 1 and 2, so taking the first or last row gives the
            // wrong answer, and Valve's 9 exposes a search that ignores the id.
            ok = query.exec(QStringLiteral("CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, "
                                           "Name TEXT, PublicCompId TEXT, CategoryCode TEXT)")) &&
                 query.exec(QStringLiteral("INSERT INTO ComponentId VALUES"
                                           "('Pump', 1, 0, 'Pump v1', 'P-1', 'HYD'),"
                                           "('Pump', 3, 0, 'Pump v3', 'P-3', 'HYD'),"
                                           "('Pump', 2, 0, 'Pump v2', 'P-2', 'HYD'),"
                                           "('Valve', 9, 0, 'Valve', 'V-9', 'HYD')"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Gives main's exit code, so a failed check can report and return in one statement.
int fail(const char* what)
{
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt finds the SQLite driver plugin through the application object, so this comes before any
    // database is opened.
    QCoreApplication app(argc, argv);

    // Compares the header's version text with the one the build passes in, exactly, so "1.0" and
    // "1.0.0" would differ.
    if (std::strcmp(ORVOLYTLOCALDBSERVICE_VERSION_STRING, CONSUMER_PACKAGE_VERSION) != 0) {
        std::fprintf(stderr, "consumer: the version header says %s, the CMake package %s\n",
                     ORVOLYTLOCALDBSERVICE_VERSION_STRING, CONSUMER_PACKAGE_VERSION);
        return 1;
    }

    // The stand-in's base folder is $XDG_DATA_HOME/OrvoLyt (on Windows
    // %LOCALAPPDATA%\OrvoLyt); a host's own OrvoLytTools decides for itself,
    // so the fixture goes where it says.
    QTemporaryDir home;
    if (!home.isValid())
        return fail("cannot create a temporary folder");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(home.path()).toLocal8Bit());

    // Two calls must give the same address; the object stays the library's and is not deleted
    // here.
    orvolyt::OrvoLocalDbService* service = orvolyt::OrvoLocalDbService::Get();
    if (service == nullptr || service != orvolyt::OrvoLocalDbService::Get())
        return fail("Get() did not return one service object");

    const QString folder = home.path() + QStringLiteral("/OrvoLyt/Consumer/ProductLibrary");
    if (!QDir().mkpath(folder) || !writeFixture(folder + QStringLiteral("/ProductLibrary.db3")))
        return fail("cannot write the fixture database");

    const auto component = service->GetComponentOfMaxVersion(L"Consumer", L"Pump");
    if (!component)
        return fail("GetComponentOfMaxVersion found no record for Pump");
    // All three values have to come from the same row: version 3 with the name "Pump v1" would
    // fail too.
    if (component->m_version != 3 || component->m_name != L"Pump v3" || component->m_publicCompId != L"P-3")
        return fail("GetComponentOfMaxVersion did not give Pump's newest row (version 3)");

    std::printf("consumer: Pump version %d, \"%ls\", through the installed package %s\n", component->m_version,
                component->m_name.c_str(), ORVOLYTLOCALDBSERVICE_VERSION_STRING);
    return 0;
}
