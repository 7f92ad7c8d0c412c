#pragma once

#include <QuorCommandInterface/QuorCommandInterfaceExport.h>
#include <QuorDevService/CommandParameters.h>

#include <memory>
#include <string>

namespace quor {

// A command of the host, run by the command manager.
class QUORCOMMANDINTERFACE_EXPORT ICommand
{
public:
    virtual ~ICommand();
    virtual bool Execute(CommandParameters& parameters) = 0;
};

// The host's registry of named commands.
class QUORCOMMANDINTERFACE_EXPORT ICommandManager
{
public:
    // The process's command manager, or null when none is installed.
    static ICommandManager* Get();

    virtual ~ICommandManager();

    virtual bool RegisterCommand(const std::wstring& name, std::shared_ptr<ICommand> command) = 0;
    // The command registered under `name`, or null.
    virtual ICommand* GetCommand(const std::wstring& name) = 0;
    virtual bool UnregisterCommand(const std::wstring& name) = 0;
    virtual bool ExecuteCommand(const std::wstring& name) = 0;
    virtual bool ExecuteCommandWithParameters(const std::wstring& name, CommandParameters& parameters) = 0;
};

} // namespace quor
