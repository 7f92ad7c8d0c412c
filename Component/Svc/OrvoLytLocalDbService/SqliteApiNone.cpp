#include "SqliteApiLoader.h"

namespace orvolyt::detail {

// No way to tell which SQLite the driver calls on this platform: QSqlQuery serves.
const SqliteApi* LoadSqliteApi(const void*)
{
    return nullptr;
}

} // namespace orvolyt::detail
