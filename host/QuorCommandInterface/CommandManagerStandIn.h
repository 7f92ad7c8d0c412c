#pragma once

// Control surface of the stand-in QuorCommandInterface, for tests and tools
// that run outside the host: a plain command manager and the means to make it
// (or any other implementation) the process's manager.

#include <QuorCommandInterface/ICommandManager.h>

#include <functional>
#include <map>

namespace quor::standin {

// Makes `manager` what ICommandManager::Get returns; null uninstalls. The caller
// keeps ownership and must keep the manager alive while it is installed.
QUORCOMMANDINTERFACE_EXPORT void InstallCommandManager(ICommandManager* manager);

// A command that calls a function.
class QUORCOMMANDINTERFACE_EXPORT FunctionCommand : public ICommand
{
public:
    using Function = std::function<bool(CommandParameters&)>;
    explicit FunctionCommand(Function function);
    bool Execute(CommandParameters& parameters) override;

private:
    Function m_function;
};

// Commands by name; running an unknown name does nothing and gives false.
class QUORCOMMANDINTERFACE_EXPORT CommandManager : public ICommandManager
{
public:
    CommandManager();
    ~CommandManager() override;

    bool RegisterCommand(const std::wstring& name, std::shared_ptr<ICommand> command) override;
    ICommand* GetCommand(const std::wstring& name) override;
    bool UnregisterCommand(const std::wstring& name) override;
    bool ExecuteCommand(const std::wstring& name) override;
    bool ExecuteCommandWithParameters(const std::wstring& name, CommandParameters& parameters) override;

private:
    std::map<std::wstring, std::shared_ptr<ICommand>> m_commands;
};

} // namespace quor::standin
