// A host that changes a key's connection on its own thread while a worker
// asks about that key, at any moment and as often as it likes: the process
// does not crash, and every answer comes from the file of the registration
// that was there before or after, never none for a stored component.
//
// These races break the header's rule for the host (re-point a key only while
// no call about it runs on another thread), so Qt may print what it prints
// for the host's own actions on a connection in use; any other message fails.
//
// Not here: the host replacing its own registration of the key, over it
// (addDatabase on a name in use, which Qt warns of each time) or by removing
// and adding it, again and again while calls run. Every call then copies the
// host's settings (Qt's own cloneDatabase, the one silent way across threads),
// and Qt deletes the old connection's driver while that copy may be reading
// it: a race inside Qt the service cannot close. Over it, it crashed 7 and 14
// runs of 50 (native and Qt row sources) at 2,700 replacements a second;
// removing and adding crashed no Linux run of 100 but a Windows one.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRaceTime = std::chrono::milliseconds(1500);

std::string libraryWithA(int version)
{
    return std::string(kComponentTable) + "INSERT INTO ComponentId VALUES('A', " + std::to_string(version) +
           ", 0, 'a', '', '', NULL);";
}

enum class HostAction {
    RemoveOnce,       // removeDatabase once, 0-50 ms in
    RemoveRepeatedly, // removeDatabase again and again
    RepointOnce,      // removeDatabase, then addDatabase to another file, once
};

enum class FirstRegistration { ServiceOnWorker, ServiceOnHostsThread, Host };

struct RaceCase
{
    const char* name;
    FirstRegistration first;
    HostAction action;
};

void PrintTo(const RaceCase& c, std::ostream* out)
{
    *out << c.name;
}

const RaceCase kRaces[] = {
    {"service registered on the worker, removed once", FirstRegistration::ServiceOnWorker, HostAction::RemoveOnce},
    {"service registered on the host's thread, removed once", FirstRegistration::ServiceOnHostsThread,
     HostAction::RemoveOnce},
    {"service registered on the worker, removed repeatedly", FirstRegistration::ServiceOnWorker,
     HostAction::RemoveRepeatedly},
    {"service registered on the host's thread, removed repeatedly", FirstRegistration::ServiceOnHostsThread,
     HostAction::RemoveRepeatedly},
    {"service registered on the worker, re-pointed once", FirstRegistration::ServiceOnWorker, HostAction::RepointOnce},
    {"host registered, re-pointed once", FirstRegistration::Host, HostAction::RepointOnce},
};

// The version of A's record, -1 for none.
int newestA(const std::wstring& key)
{
    const auto newest = OrvoLocalDbService::Get()->GetComponentOfMaxVersion(key, L"A");
    return newest ? newest->m_version : -1;
}

int listedA(const std::wstring& key)
{
    const auto versions = OrvoLocalDbService::Get()->GetComponentsMaxVersion(key, L"A, B");
    const auto it = versions.find(L"A");
    return it == versions.end() ? -1 : it->second;
}

// The file the key's connection names now, as the host would ask from another thread.
QString registeredFile(const QString& name)
{
    const QString probe = name + QStringLiteral("-race-probe");
    QString file;
    {
        const QSqlDatabase copy = QSqlDatabase::cloneDatabase(name, probe);
        file = copy.databaseName();
    }
    QSqlDatabase::removeDatabase(probe);
    return file;
}

class ConnectionRaces : public ::testing::TestWithParam<RaceCase>
{
};

TEST_P(ConnectionRaces, EveryAnswerComesFromTheOldOrTheNewFile)
{
    const RaceCase& c = GetParam();
    const Project project(L"Races_" + QString::fromStdString(TestName(c.name)).toStdWString());
    const Project other(project.key() + L"_Other");
    project.writeDb(libraryWithA(7));
    other.writeDb(libraryWithA(42));
    const QString name = QString::fromStdWString(project.key());
    const auto registerFile = [&](const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
    };
    if (c.first == FirstRegistration::Host) {
        registerFile(project.dbPath());
    } else if (c.first == FirstRegistration::ServiceOnHostsThread) {
        ASSERT_EQ(newestA(project.key()), 7);
    }

    QtMessageRecorder qtMessages;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::map<int, long> answers;
    std::thread worker([&] {
        bool first = true;
        while (!stop.load()) {
            ++answers[newestA(project.key())];
            ++answers[listedA(project.key())];
            if (first) {
                started.store(true);
                first = false;
            }
        }
    });
    while (!started.load())
        std::this_thread::yield();

    std::mt19937 random(std::random_device{}());
    const auto pause = [&](int maxMicroseconds) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxMicroseconds)(random)));
    };
    const Clock::time_point end = Clock::now() + kRaceTime;
    long actions = 0;
    switch (c.action) {
    case HostAction::RemoveOnce:
        pause(50000);
        QSqlDatabase::removeDatabase(name);
        ++actions;
        break;
    case HostAction::RepointOnce:
        pause(50000);
        QSqlDatabase::removeDatabase(name);
        registerFile(other.dbPath());
        ++actions;
        break;
    case HostAction::RemoveRepeatedly:
        for (; Clock::now() < end; ++actions) {
            QSqlDatabase::removeDatabase(name);
            pause(500);
        }
        break;
    }
    std::this_thread::sleep_until(end);
    stop.store(true);
    worker.join();

    std::cout << c.name << ": " << actions << " host actions; answers";
    for (const auto& [version, count] : answers)
        std::cout << ' ' << version << " x" << count;
    std::cout << '\n';
    EXPECT_EQ(answers.count(-1), 0u) << "a stored component was answered as none";
    for (const auto& [version, count] : answers)
        EXPECT_TRUE(version == 7 || (version == 42 && c.action == HostAction::RepointOnce)) << version;

    // Qt's word to a host that removes or replaces a connection in use: the
    // service holds the key's connection for the instant it copies its
    // settings (a removal that meets it is told so), and a replacement made
    // between that copy and the service's look at whether the host opened its
    // registration here is handed to the service by Qt with a refusal.
    int allowed = 0;
    for (const std::string& message : qtMessages.messages()) {
        const bool hostsOwn = message.find("is still in use") != std::string::npos ||
                              message.find("duplicate connection name") != std::string::npos ||
                              message.find("does not belong to the calling thread") != std::string::npos;
        EXPECT_TRUE(hostsOwn) << message;
        allowed += hostsOwn ? 1 : 0;
    }
    std::cout << "  Qt's messages on the host's actions: " << allowed << '\n';

    // Afterwards every thread answers from the registration that is there: the
    // host's to the other file, unless the worker's registration of the
    // missing key came between the host's two steps and replaced it (Qt said so).
    int expected = 7;
    if (c.action == HostAction::RepointOnce && QSqlDatabase::contains(name))
        expected = registeredFile(name) == other.dbPath() ? 42 : 7;
    if (c.action == HostAction::RepointOnce && expected == 7) {
        EXPECT_GT(allowed, 0) << "the host's registration was lost without a word from Qt";
    }
    EXPECT_EQ(newestA(project.key()), expected);
    std::thread([&] { EXPECT_EQ(newestA(project.key()), expected); }).join();
    QSqlDatabase::removeDatabase(name);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ConnectionRaces, ::testing::ValuesIn(kRaces), RowName());

} // namespace
