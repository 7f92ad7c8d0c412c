#include <OrvoLytCore/IProjectComponent.h>
#include <OrvoLytCore/ProjectComponentStandIn.h>

#include <atomic>

namespace orvolyt {
namespace {

std::atomic<std::int64_t> g_constructed{0};
std::atomic<std::int64_t> g_destroyed{0};

} // namespace

// Values a record has before anyone fills it: an unknown version and a state
// of "not synchronised", as the host gives them.
IProjectComponent::IProjectComponent()
    : m_state(0)
    , m_version(-1)
{
    ++g_constructed;
}

IProjectComponent::~IProjectComponent()
{
    ++g_destroyed;
}

std::int64_t standin::ProjectComponentsConstructed()
{
    return g_constructed.load();
}

std::int64_t standin::ProjectComponentsDestroyed()
{
    return g_destroyed.load();
}

} // namespace orvolyt
