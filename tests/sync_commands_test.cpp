/*
 * Checks how the service's two sync operations use the host's command manager: they look a command
 * up by name, run it, and turn a failure into error text. A missing manager, a missing command or
 * a standard exception makes them return false, whereas a command that itself returns false still
 * counts as success. The manager is installed through one shared pointer, so the fixture sets it
 * before each test and takes it out afterwards, and the tests without the fixture handle it
 * themselves.
 */
#include <OrvoLocalDbService.h>
#include <QuorCommandInterface/CommandManagerStandIn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvolyt;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

class MockCommandManager : public quor::ICommandManager
{
public:
    MOCK_METHOD(bool, RegisterCommand, (const std::wstring&, std::shared_ptr<quor::ICommand>), (override));
    MOCK_METHOD(quor::ICommand*, GetCommand, (const std::wstring&), (override));
    MOCK_METHOD(bool, UnregisterCommand, (const std::wstring&), (override));
    MOCK_METHOD(bool, ExecuteCommand, (const std::wstring&), (override));
    MOCK_METHOD(bool, ExecuteCommandWithParameters, (const std::wstring&, quor::CommandParameters&), (override));
};

// Gives GetCommand something other than null to return. Its Execute is not reached through the
// mock manager, whose run methods only do what the expectations say.
class NoopCommand : public quor::ICommand
{
public:
    bool Execute(quor::CommandParameters&) override { return true; }
};

// The parameters a run was handed, copied while the run lasts.
struct Recorded
{
    quor::CommandParameters parameters;
    int runs = 0;
};

class SyncCommands : public ::testing::Test
{
protected:
    void SetUp() override { quor::standin::InstallCommandManager(&m_manager); }
    // Takes the pointer out while the fixture still exists, because m_manager is destroyed with it
    // and the service would otherwise be left with a dangling manager.
    void TearDown() override { quor::standin::InstallCommandManager(nullptr); }

    void expectCommand(const std::wstring& name)
    {
        // WillRepeatedly allows any number of lookups, none included, so the tests do not fix how
        // often the service asks.
        EXPECT_CALL(m_manager, GetCommand(name)).WillRepeatedly(Return(&m_command));
    }

    const OrvoLocalDbService& service() const { return *OrvoLocalDbService::Get(); }

    // Strict, so a call without an expectation fails the test. That is how a test shows that
    // nothing else was looked up or run.
    StrictMock<MockCommandManager> m_manager;
    NoopCommand m_command;
};

const std::wstring kSyncAll = L"KVTSyncComponentsCmd";
const std::wstring kSyncOne = L"KVTUpdateComponentsCmd";

} // namespace

TEST(SyncWithoutManager, BothOperationsReportTheMissingManager)
{
    // Makes the test independent of what ran before it in the same process.
    quor::standin::InstallCommandManager(nullptr);
    std::wstring error;
    EXPECT_FALSE(OrvoLocalDbService::Get()->SyncComponents(error));
    EXPECT_EQ(error, L"fail to get command manager");
    // Cleared so that the second check proves the message came from SyncComponent and was not left
    // by the first call.
    error.clear();
    EXPECT_FALSE(OrvoLocalDbService::Get()->SyncComponent(L"P", L"A", 1, error));
    EXPECT_EQ(error, L"fail to get command manager");
}

TEST_F(SyncCommands, MissingCommandIsNamedAndNothingRuns)
{
    // Every name is unknown. No run is expected, so the strict mock fails the test if the service
    // tries one anyway.
    EXPECT_CALL(m_manager, GetCommand(_)).WillRepeatedly(Return(nullptr));
    std::wstring error;
    EXPECT_FALSE(service().SyncComponents(error));
    // The message is the host's own text, compared as a wide string.
    EXPECT_EQ(error, std::wstring(L"\u672a\u627e\u5230\u547d\u4ee4'") + kSyncAll + L"'");
    EXPECT_FALSE(service().SyncComponent(L"P", L"A", 1, error));
    EXPECT_EQ(error, std::wstring(L"\u672a\u627e\u5230\u547d\u4ee4'") + kSyncOne + L"'");
}

TEST_F(SyncCommands, SyncComponentsRunsTheCommandByName)
{
    expectCommand(kSyncAll);
    // The command reports false, yet SyncComponents must return true and empty the old error text:
    // its result tells that the command was started, not how it ended.
    EXPECT_CALL(m_manager, ExecuteCommand(kSyncAll)).WillOnce(Return(false));
    std::wstring error = L"earlier failure";
    EXPECT_TRUE(service().SyncComponents(error));
    EXPECT_EQ(error, L"");
}

TEST_F(SyncCommands, SyncComponentHandsOverExactlyOneParameter)
{
    struct Case
    {
        const char* name;
        std::wstring projectArgument;
        std::wstring id;
        int version;
    };
    // Each case expects a map of one entry, the id as key and the version as an int: "plain" gives
    // A = 7. An empty id is still a key, quotes and spaces are kept, and the project argument
    // leaves no trace.
    const Case cases[] = {
        {"plain", L"Project", L"A", 7},
        {"empty id", L"Project", L"", 3},
        {"negative version", L"Project", L"B", -3},
        {"id kept as given", L"", L" 'Q' ", 0},
        {"first argument not read", L"anything at all \u2713", L"A", 7},
    };
    expectCommand(kSyncOne);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded;
        // Set anew for each case, with WillOnce demanding exactly one run. The lambda returns
        // false to show that this result is ignored here too.
        EXPECT_CALL(m_manager, ExecuteCommandWithParameters(kSyncOne, _))
            .WillOnce(Invoke([&](const std::wstring&, quor::CommandParameters& parameters) {
                recorded.parameters = parameters;
                ++recorded.runs;
                return false;
            }));
        std::wstring error = L"earlier failure";
        EXPECT_TRUE(service().SyncComponent(c.projectArgument, c.id, c.version, error));
        EXPECT_EQ(error, L"");
        EXPECT_EQ(recorded.runs, 1);
        ASSERT_EQ(recorded.parameters.size(), 1u);
        const auto entry = recorded.parameters.find(c.id);
        // ASSERT stops the test here, since the next lines would otherwise read through the end
        // iterator.
        ASSERT_NE(entry, recorded.parameters.end());
        EXPECT_TRUE(entry->second.IsInt());
        EXPECT_EQ(entry->second.ToInt(), c.version);
        ::testing::Mock::VerifyAndClearExpectations(&m_manager);
        // Clearing the expectations also removed the one for GetCommand. Without this line the
        // next case's lookup would be an unexpected call.
        expectCommand(kSyncOne);
    }
}

TEST_F(SyncCommands, StandardExceptionsBecomeTheErrorText)
{
    EXPECT_CALL(m_manager, GetCommand(kSyncAll)).WillOnce(Invoke([](const std::wstring&) -> quor::ICommand* {
        // The three escaped bytes are the UTF-8 form of U+2713. The check below passes only if the
        // exception's text is decoded as UTF-8; read byte by byte it would give three characters.
        throw std::runtime_error("lookup failed \xe2\x9c\x93");
    }));
    std::wstring error;
    EXPECT_FALSE(service().SyncComponents(error));
    EXPECT_EQ(error, L"lookup failed \u2713");

    expectCommand(kSyncOne);
    // Now the lookup succeeds and the run throws. The error still holds the first message, so this
    // also shows that it is replaced.
    EXPECT_CALL(m_manager, ExecuteCommandWithParameters(kSyncOne, _))
        .WillOnce(Invoke(
            [](const std::wstring&, quor::CommandParameters&) -> bool { throw std::runtime_error("host busy"); }));
    EXPECT_FALSE(service().SyncComponent(L"P", L"A", 1, error));
    EXPECT_EQ(error, L"host busy");
}

TEST_F(SyncCommands, OtherExceptionsPassThrough)
{
    expectCommand(kSyncAll);
    // An int does not derive from std::exception, so the service must let it reach the caller
    // instead of making it an error text.
    EXPECT_CALL(m_manager, ExecuteCommand(kSyncAll)).WillOnce(Invoke([](const std::wstring&) -> bool { throw 42; }));
    std::wstring error;
    EXPECT_THROW(service().SyncComponents(error), int);
}

TEST(StandInCommandManager, RunsRegisteredCommandsByName)
{
    quor::standin::CommandManager manager;
    int runs = 0;
    int version = 0;
    // Registered before the manager is installed, so a failed ASSERT leaves no pointer to this
    // local object behind.
    ASSERT_TRUE(manager.RegisterCommand(
        kSyncOne, std::make_shared<quor::standin::FunctionCommand>([&](quor::CommandParameters& parameters) {
            ++runs;
            version = parameters[L"A"].ToInt();
            return true;
        })));
    quor::standin::InstallCommandManager(&manager);
    std::wstring error;
    EXPECT_TRUE(OrvoLocalDbService::Get()->SyncComponent(L"P", L"A", 12, error));
    EXPECT_FALSE(OrvoLocalDbService::Get()->SyncComponents(error));
    EXPECT_EQ(error, L"\u672a\u627e\u5230\u547d\u4ee4'" + kSyncAll + L"'");
    // The manager is a local variable, so it must be taken out before the test returns.
    quor::standin::InstallCommandManager(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(version, 12);
}
