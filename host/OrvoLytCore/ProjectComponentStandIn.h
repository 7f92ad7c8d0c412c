#pragma once

// Control surface of the stand-in OrvoLytCore, for tests: how many records the
// stand-in constructor and destructor have run for.

#include <OrvoLytCore/OrvoLytCoreExport.h>

#include <cstdint>

namespace orvolyt::standin {

ORVOLYTCORE_EXPORT std::int64_t ProjectComponentsConstructed();
ORVOLYTCORE_EXPORT std::int64_t ProjectComponentsDestroyed();

} // namespace orvolyt::standin
