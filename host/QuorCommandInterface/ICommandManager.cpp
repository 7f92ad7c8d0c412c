/*
 * Keeps the process's current command manager in an atomic pointer that InstallCommandManager
 * swaps and Get reads; nothing here deletes the manager.
 */
#include <QuorCommandInterface/CommandManagerStandIn.h>
#include <QuorCommandInterface/ICommandManager.h>

#include <atomic>

namespace quor {
namespace {

std::atomic<ICommandManager*> g_manager{nullptr};

} // namespace

ICommand::~ICommand() = default;

ICommandManager::~ICommandManager() = default;

ICommandManager* ICommandManager::Get()
{
    return g_manager.load();
}

void standin::InstallCommandManager(ICommandManager* manager)
{
    g_manager.store(manager);
}

} // namespace quor
