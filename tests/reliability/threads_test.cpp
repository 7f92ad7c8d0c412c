// Calls from threads other than the one that registered a project's
// connection: Qt refuses a connection to every other thread, so without the
// service's per-thread clones these calls would answer "absent".

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QSqlDatabase>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using VersionMap = std::map<std::wstring, int>;

// The sound database, with W withdrawn by its only row.
const std::string kSoundDbWithWithdrawn =
    kSoundDb + "INSERT INTO ComponentId VALUES('W', 5, 2, 'w5', 'pw', 'cw', NULL);";

// What the service answers for that project, from the calling thread.
struct Answers
{
    int newestA = -1; // -1: no record
    VersionMap versions;
    bool syncableA4 = false;
    bool presentW = false;

    bool operator==(const Answers& other) const
    {
        return newestA == other.newestA && versions == other.versions && syncableA4 == other.syncableA4 &&
               presentW == other.presentW;
    }
};

Answers ask(const std::wstring& key)
{
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    Answers answers;
    if (const auto newest = service->GetComponentOfMaxVersion(key, L"A"))
        answers.newestA = newest->m_version;
    answers.versions = service->GetComponentsMaxVersion(key, L"A, B, W, missing");
    answers.syncableA4 = service->IsComponentSyncable(key, L"A", 4, false);
    answers.presentW = service->IsComponentSyncable(key, L"W", 0, true);
    return answers;
}

const Answers kExpected{3, {{L"A", 3}, {L"B", 2}}, true, true};

Answers askOn(const std::function<void(std::function<void()>)>& runOnThread, const std::wstring& key)
{
    Answers answers;
    runOnThread([&] { answers = ask(key); });
    return answers;
}

void onStdThread(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}

void onQThread(const std::function<void()>& work)
{
    QThread* thread = QThread::create(work);
    thread->start();
    thread->wait();
    delete thread;
}

int connectionsOf(const std::wstring& key)
{
    const QString name = QString::fromStdWString(key);
    int count = 0;
    for (const QString& connection : QSqlDatabase::connectionNames()) {
        if (connection == name || connection.startsWith(name + QChar(0x1f)))
            ++count;
    }
    return count;
}

struct ThreadKind
{
    const char* name;
    void (*run)(const std::function<void()>&);
};

void PrintTo(const ThreadKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class Threads : public ::testing::TestWithParam<ThreadKind>
{
};

TEST_P(Threads, MainThreadFirstThenWorkersGetTheSameAnswers)
{
    const Project project(L"Threads_MainFirst_" + QString::fromLatin1(GetParam().name).toStdWString());
    project.writeDb(kSoundDbWithWithdrawn);
    const QtMessageRecorder qtMessages;

    EXPECT_EQ(ask(project.key()), kExpected);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(askOn(GetParam().run, project.key()), kExpected) << round;
    EXPECT_EQ(ask(project.key()), kExpected);
    EXPECT_FALSE(project.connectionOpen());
    EXPECT_EQ(qtMessages.messages(), std::vector<std::string>());
}

TEST_P(Threads, AWorkerFirstThatHasEndedThenTheMainThreadAndMoreWorkers)
{
    const Project project(L"Threads_WorkerFirst_" + QString::fromLatin1(GetParam().name).toStdWString());
    project.writeDb(kSoundDbWithWithdrawn);
    const QtMessageRecorder qtMessages;

    EXPECT_EQ(askOn(GetParam().run, project.key()), kExpected);
    EXPECT_EQ(ask(project.key()), kExpected);
    // Each ended thread's clone is removed when a later thread clones: the
    // registry stays small however many threads come and go.
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(askOn(GetParam().run, project.key()), kExpected) << round;
    EXPECT_EQ(ask(project.key()), kExpected);
    EXPECT_LE(connectionsOf(project.key()), 4);
    EXPECT_EQ(qtMessages.messages(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Threads,
                         ::testing::Values(ThreadKind{"StdThread", onStdThread}, ThreadKind{"QThread", onQThread}),
                         RowName());

// The host registered the key's connection on a thread of its own, which
// Qt would refuse to this one with a warning: it is read through a copy of
// its settings, without a word from Qt.
TEST(Threads, ConnectionTheHostRegisteredOnAnotherThread)
{
    const Project project(L"Threads_HostsOwn");
    project.writeDb(kSoundDbWithWithdrawn);
    onStdThread([&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromStdWString(project.key()));
        db.setDatabaseName(project.dbPath());
    });
    const QtMessageRecorder qtMessages;
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(ask(project.key()), kExpected) << call;
    EXPECT_EQ(askOn(onStdThread, project.key()), kExpected);
    EXPECT_EQ(qtMessages.messages(), std::vector<std::string>());
    EXPECT_EQ(connectionsOf(project.key()), 1);
}

TEST(Threads, TwoProjectsOnTwoThreadsAtOnce)
{
    const Project first(L"Threads_AtOnce_1");
    const Project second(L"Threads_AtOnce_2");
    first.writeDb(kSoundDbWithWithdrawn);
    second.writeDb(kSoundDbWithWithdrawn);
    // The second project's connection belongs to the main thread, the first's to none yet.
    EXPECT_EQ(ask(second.key()), kExpected);

    constexpr int kCalls = 300;
    int wrong[2] = {0, 0};
    std::thread a([&] {
        for (int i = 0; i < kCalls; ++i)
            wrong[0] += ask(first.key()) == kExpected ? 0 : 1;
    });
    std::thread b([&] {
        for (int i = 0; i < kCalls; ++i)
            wrong[1] += ask(second.key()) == kExpected ? 0 : 1;
    });
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_EQ(ask(first.key()), kExpected);
}

} // namespace
