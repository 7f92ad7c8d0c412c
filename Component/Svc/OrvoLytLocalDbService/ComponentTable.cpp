#include "ComponentTable.h"

namespace orvolyt::detail {

std::string VersionsSql(int idCount)
{
    std::string sql = kVersionColumns;
    sql.reserve(sql.size() + 16 + 2 * static_cast<std::size_t>(idCount));
    sql += " WHERE Id IN (";
    for (int i = 0; i < idCount; ++i)
        sql += i == 0 ? "?" : ",?";
    sql += ')';
    return sql;
}

} // namespace orvolyt::detail
