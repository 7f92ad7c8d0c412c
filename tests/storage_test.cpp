#include "PrivateAccess.h"
#include "TestEnvironment.h"
#include "TestPlatform.h"

#include <ConnectionRegistry.h>

#include <OrvoLocalDbService.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>

using namespace orvolyt::testing;

namespace {

const char* const kOneRow = "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER);"
                            "INSERT INTO ComponentId VALUES('A', 1, 0);";

} // namespace

TEST(StoragePaths, TimeStampPathJoinsBaseKeyAndRelativePath)
{
    // The keys hold what a join could spoil: place markers that QString::arg would replace, an
    // empty key that leaves two slashes in a row, a separator, and text outside Latin-1.
    const std::wstring keys[] = {L"Project", L"", L"a%1b%2", L"sub/dir", L"ключ ✓"};
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(QString::fromStdWString(key).toStdString());
        EXPECT_EQ(GetLastSyncTimeStampPath(key),
                  HostBaseFolder() + '/' + QString::fromStdWString(key) + QStringLiteral("/ProductLibrary/time.txt"));
    }
}

TEST(StoragePaths, TimeStampPathTouchesNoFile)
{
    const Project project(L"StoragePaths_NoTouch");
    // Called for its side effects alone: working out the path must not create the project's
    // folder.
    GetLastSyncTimeStampPath(project.key());
    EXPECT_FALSE(QDir(project.folder()).exists());
}

TEST(StoragePaths, DatabasePathJoinsBaseKeyAndRelativePath)
{
    const std::wstring keys[] = {L"StoragePaths_Db", L"", L"StoragePaths_%1_%2"};
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(QString::fromStdWString(key).toStdString());
        const Project project(key);
        project.writeDb(kOneRow);
        const QSqlDatabase db = GetLocalDb(key);
        ASSERT_TRUE(db.isValid());
        EXPECT_EQ(db.connectionName(), QString::fromStdWString(key));
        // The file is named by a URI that opens it read-write without ever
        // creating it; the base folder's '%' (and the key's) are encoded.
        QString path = HostBaseFolder() + '/' + QString::fromStdWString(key) +
                       QStringLiteral("/ProductLibrary/ProductLibrary.db3");
        // The percent sign goes first. A '?' turned into %3F before it would have its own '%'
        // encoded again, giving %253F, which names another file. Left bare, '?' would start the
        // URI's query and '#' its fragment.
        path.replace('%', QStringLiteral("%25"))
            .replace('?', QStringLiteral("%3F"))
            .replace('#', QStringLiteral("%23"));
        EXPECT_EQ(db.databaseName(), FileUriOf(path) + QStringLiteral("?mode=rw"));
        // Without this option SQLite would take the whole URI for a plain file name, and mode=rw
        // would have no effect.
        EXPECT_EQ(db.connectOptions(), QStringLiteral("QSQLITE_OPEN_URI"));
        EXPECT_EQ(db.driverName(), QStringLiteral("QSQLITE"));
    }
}

// The platform's own kinds of path: on Windows a drive's path and a UNC path
// get the empty authority (file:///C:/..., file:////server/...) and '/' for
// the backslashes; on POSIX a backslash is a name's character.
TEST(StoragePaths, DatabaseUriFitsEveryKindOfPathOfThePlatform)
{
    for (const UriCase& c : UriCasesHere()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orvolyt::detail::DatabaseUri(c.path), c.uri);
    }
}

TEST(Connections, MissingDatabaseRegistersNothing)
{
    const Project project(L"Connections_Missing");
    ASSERT_FALSE(GetLocalDb(project.key()).isValid());
    // A missing file must leave no trace in the registry, and asking for it must not create it,
    // which SQLite's default open mode would do.
    EXPECT_FALSE(QSqlDatabase::contains(QString::fromStdWString(project.key())));
    EXPECT_FALSE(QFile::exists(project.dbPath()));
}

TEST(Connections, OneConnectionPerKeyAndTheSecondCallOpensIt)
{
    const Project project(L"Connections_Reuse");
    project.writeDb(kOneRow);
    // The registry may already hold connections of other tests, so only the growth is compared:
    // one for the first call, none for the second.
    const int before = QSqlDatabase::connectionNames().size();

    QSqlDatabase first = GetLocalDb(project.key());
    ASSERT_TRUE(first.isValid());
    EXPECT_FALSE(first.isOpen());

    QSqlDatabase second = GetLocalDb(project.key());
    ASSERT_TRUE(second.isValid());
    EXPECT_TRUE(second.isOpen());
    EXPECT_EQ(second.connectionName(), first.connectionName());
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before + 1);
    second.close();
}

TEST(Connections, DeletedFileIsNotHandedOutButStaysRegistered)
{
    const Project project(L"Connections_Deleted");
    project.writeDb(kOneRow);
    const QString name = QString::fromStdWString(project.key());
    ASSERT_TRUE(GetLocalDb(project.key()).isValid());

    // The call above registered the connection without opening it, so no handle of the service
    // holds the file while it is removed.
    project.removeDb();
    EXPECT_FALSE(GetLocalDb(project.key()).isValid());
    // The registration outlives the file. The next call with the file back finds it under the same
    // name, and its database name still leads to the restored file.
    EXPECT_TRUE(QSqlDatabase::contains(name));

    project.writeDb(kOneRow);
    QSqlDatabase again = GetLocalDb(project.key());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again.connectionName(), name);
    EXPECT_TRUE(again.databaseName().endsWith(QStringLiteral("/ProductLibrary/ProductLibrary.db3?mode=rw")));
    again.close();
}

TEST(Connections, ConnectionRegisteredByOtherCodeIsTakenForTheProject)
{
    const Project project(L"Connections_Foreign");
    // The file has to exist although the foreign connection never reads it: for a missing file
    // GetLocalDb gives an invalid connection even when the name is registered.
    project.writeDb(kOneRow);
    const QString name = QString::fromStdWString(project.key());
    {
        // The handle lives in its own block. The registry keeps the connection by name after the
        // handle is gone, which is how other code would leave it.
        QSqlDatabase foreign = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // A database name the service does not set itself, so finding it again below proves that
        // the registration was taken over and not rewritten.
        foreign.setDatabaseName(QStringLiteral(":memory:"));
    }
    QSqlDatabase db = GetLocalDb(project.key());
    ASSERT_TRUE(db.isValid());
    EXPECT_EQ(db.databaseName(), QStringLiteral(":memory:"));
    db.close();
}

// A connection left open by the host is the host's to use, and stays open with
// all it holds. Its own registration is read through a connection opened
// afresh, which sees the file that is there now, replaced by a rename as a
// synchronisation writes it; the service's registration, opened by the host
// on this thread, is read through as the host sees it: the file it still has
// open. Neither answer comes from the host's temporary table of that name.
TEST(Connections, ConnectionLeftOpenReadsTheFileAsItIsNow)
{
    const char* const kOld = "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT,"
                             " PublicCompId TEXT, CategoryCode TEXT); INSERT INTO ComponentId VALUES('A', 3, 0,"
                             " 'old', '', '');";
    const char* const kNew = "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT,"
                             " PublicCompId TEXT, CategoryCode TEXT); INSERT INTO ComponentId VALUES('A', 8, 0,"
                             " 'new', '', '');";
    const auto tempVersion = [](QSqlDatabase& db) {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("SELECT Version FROM temp.ComponentId")) && query.next()
                   ? query.value(0).toInt()
                   : -1;
    };
    for (const bool hostsOwn : {true, false}) {
        SCOPED_TRACE(hostsOwn ? "the host's connection" : "the service's connection");
        const Project project(hostsOwn ? L"Connections_LeftOpen_Host" : L"Connections_LeftOpen_Service");
        project.writeDb(kOld);
        const QString name = QString::fromStdWString(project.key());
        orvolyt::OrvoLocalDbService* service = orvolyt::OrvoLocalDbService::Get();
        if (hostsOwn) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(project.dbPath());
        } else {
            ASSERT_NE(service->GetComponentOfMaxVersion(project.key(), L"A"), nullptr);
        }
        QSqlDatabase held = QSqlDatabase::database(name);
        ASSERT_TRUE(held.isOpen());
        QSqlQuery(held).exec(QStringLiteral("CREATE TEMP TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag "
                                            "INTEGER, Name TEXT, PublicCompId TEXT, CategoryCode TEXT)"));
        QSqlQuery(held).exec(QStringLiteral("INSERT INTO temp.ComponentId VALUES('A', 99, 0, 'temp', '', '')"));

        if (const std::string why = WhyMissing(Feature::ReplaceDatabaseHeldOpen); !why.empty())
            GTEST_SKIP() << why;
        const QString replacement = project.dbPath() + QStringLiteral(".new");
        ExecSql(replacement, kNew);
        ASSERT_TRUE(QFile::rename(project.dbPath(), project.dbPath() + QStringLiteral(".old")));
        ASSERT_TRUE(QFile::rename(replacement, project.dbPath()));

        const int version = hostsOwn ? 8 : 3;
        const auto newest = service->GetComponentOfMaxVersion(project.key(), L"A");
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->m_version, version);
        EXPECT_EQ(newest->m_name, hostsOwn ? L"new" : L"old");
        EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A"),
                  (std::map<std::wstring, int>{{L"A", version}}));
        EXPECT_TRUE(held.isOpen());
        EXPECT_EQ(tempVersion(held), 99);
        held.close();
    }
}

// The host removes the key's connection, registers its own under the key,
// removes that too, again and again, with calls in between: what the registry
// holds afterwards is the key's registration and this thread's one connection
// of the service's own for the key, the same one each time; nothing else the
// service made (the probe that copies a host's settings included) stays or
// piles up.
TEST(Connections, HostRemovingAndReplacingTheKeyLeavesNothingOfTheServiceBehind)
{
    const Project project(L"Connections_Replaced");
    project.writeDb(kOneRow);
    const QString name = QString::fromStdWString(project.key());
    orvolyt::OrvoLocalDbService* service = orvolyt::OrvoLocalDbService::Get();
    const QStringList before = QSqlDatabase::connectionNames();
    const std::map<std::wstring, int> expected{{L"A", 1}};
    QString reader;
    // The names the calls added to the registry, shown with U+001F as '|'.
    const auto expectKeyAndReaderOnly = [&] {
        QStringList added = QSqlDatabase::connectionNames();
        for (const QString& old : before)
            added.removeOne(old);
        added.sort();
        const std::string shown = added.join(QStringLiteral(", ")).replace(QChar(0x1f), QLatin1Char('|')).toStdString();
        ASSERT_EQ(added.size(), 2) << shown;
        EXPECT_EQ(added.at(0), name) << shown;
        EXPECT_TRUE(added.at(1).startsWith(name + QChar(0x1f))) << shown;
        if (reader.isEmpty())
            reader = added.at(1);
        EXPECT_EQ(added.at(1), reader) << "the service made another reader: " << shown;
    };
    ASSERT_EQ(service->GetComponentsMaxVersion(project.key(), L"A"), expected);
    expectKeyAndReaderOnly();

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QSqlDatabase::removeDatabase(name);
        if (round % 2 == 0) {
            // The host's own registration, under the key.
            QSqlDatabase host = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            host.setDatabaseName(project.dbPath());
        }
        EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A"), expected);
        EXPECT_NE(service->GetComponentOfMaxVersion(project.key(), L"A"), nullptr);
        expectKeyAndReaderOnly();
    }
    QSqlDatabase::removeDatabase(name);
}
