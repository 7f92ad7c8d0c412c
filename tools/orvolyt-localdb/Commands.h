#pragma once

// The tool's commands, each answering through the service's public operations
// and returning the tool's exit status.

#include <QuorCommandInterface/CommandManagerStandIn.h>

#include <QString>

#include <memory>
#include <optional>

namespace orvolyt::tool {

enum ExitStatus : int {
    kPositive = 0,
    kNegative = 1,
    kUsageError = 2,
};

// Stdout and stderr as UTF-8, flushed at once so that the lines of this
// process and of the host stand-in keep their order.
void WriteOut(const QString& text);
void WriteErr(const QString& text);

// A signed 32-bit decimal: optional sign, digits only, nothing around them.
std::optional<int> ParseVersion(const QString& text);

// The host's command manager as the tool installs it for its lifetime: the two
// host commands are registered; running one only reports, on stderr, what it
// was asked. Nothing is synchronised.
class HostCommands
{
public:
    HostCommands();
    ~HostCommands();
    HostCommands(const HostCommands&) = delete;
    HostCommands& operator=(const HostCommands&) = delete;

    // The name of the last command the host was asked to run; empty when none ran.
    const QString& lastRun() const { return *m_lastRun; }

private:
    quor::standin::CommandManager m_manager;
    std::shared_ptr<QString> m_lastRun;
};

struct OneComponent
{
    QString id;
    int version = 0;
};

int Latest(bool json, const QString& project, const QString& componentId);
int Versions(bool json, const QString& project, const QString& componentIds);
int Syncable(bool json, const QString& project, const QString& componentId, int version, bool presenceOnly);
int LastSync(bool json, const QString& project);
// All components when `one` is empty.
int Sync(bool json, const HostCommands& host, const std::optional<OneComponent>& one);

} // namespace orvolyt::tool
