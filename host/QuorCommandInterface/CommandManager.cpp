/*
 * Keeps commands in a map by name and runs them through it. Both ways of executing end in
 * GetCommand and then the command's own Execute, whose result is passed back.
 */
#include <QuorCommandInterface/CommandManagerStandIn.h>

namespace quor::standin {

FunctionCommand::FunctionCommand(Function function)
    : m_function(std::move(function))
{
}

bool FunctionCommand::Execute(CommandParameters& parameters)
{
    return m_function ? m_function(parameters) : false;
}

CommandManager::CommandManager() = default;
CommandManager::~CommandManager() = default;

bool CommandManager::RegisterCommand(const std::wstring& name, std::shared_ptr<ICommand> command)
{
    if (!command)
        return false;
    // emplace leaves an existing entry alone, so a second registration under a name gives false
    // and the first command stays.
    return m_commands.emplace(name, std::move(command)).second;
}

ICommand* CommandManager::GetCommand(const std::wstring& name)
{
    const auto it = m_commands.find(name);
    // The map keeps its share; unregistering may leave this pointer dangling.
    return it == m_commands.end() ? nullptr : it->second.get();
}

bool CommandManager::UnregisterCommand(const std::wstring& name)
{
    return m_commands.erase(name) > 0;
}

bool CommandManager::ExecuteCommand(const std::wstring& name)
{
    CommandParameters none;
    return ExecuteCommandWithParameters(name, none);
}

bool CommandManager::ExecuteCommandWithParameters(const std::wstring& name, CommandParameters& parameters)
{
    ICommand* command = GetCommand(name);
    return command ? command->Execute(parameters) : false;
}

} // namespace quor::standin
