#pragma once

namespace orvolyt {

// Common base of the host's component records; it has no virtual operations.
struct IComponent
{
};

} // namespace orvolyt
