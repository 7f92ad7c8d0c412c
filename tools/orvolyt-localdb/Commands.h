#pragma once

// The tool's commands, each answering through the service's public operations
// and returning the tool's exit status.

#include "Diagnosis.h"

#include <QuorCommandInterface/CommandManagerStandIn.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvolyt::tool {

enum ExitStatus : int {
    kPositive = 0,
    kNegative = 1,
    kUsageError = 2,
    kUnreadable = 3,
};

// One command line, parsed.
struct Invocation
{
    QStringList arguments;
    bool json = false;
    // The argument the command table marks as VERSION, parsed.
    std::optional<int> version;
    // The command's own options that were given, by name.
    QStringList flags;
    BaseFolder base;
    // This program, for commands that run it again.
    QString program;

    bool flag(const char* name) const { return flags.contains(QLatin1String(name)); }
};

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

int Latest(const Invocation& invocation);
int Versions(const Invocation& invocation);
int Syncable(const Invocation& invocation);
int LastSync(const Invocation& invocation);
int Sync(const Invocation& invocation);
int Check(const Invocation& invocation);
int Rows(const Invocation& invocation);
int Projects(const Invocation& invocation);
int RunDemo(const Invocation& invocation);

} // namespace orvolyt::tool
