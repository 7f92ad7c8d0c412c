#include "NativeStatement.h"

namespace orvolyt::detail {

ReadTransaction::ReadTransaction(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, bool wanted)
    : m_statement(connection, policy)
{
    // A connection inside a transaction already reads one snapshot.
    if (!wanted || connection.api->get_autocommit(connection.handle) == 0)
        return;
    m_began = m_statement.prepare("BEGIN") == sqlite::kOk && m_statement.step() == sqlite::kDone;
    // Stays false when no BEGIN was needed, so callers stop only on a real failure.
    m_failed = !m_began;
    m_statement.finalize();
}

ReadTransaction::~ReadTransaction()
{
    // A nested guard began nothing, so the outer transaction stays open.
    if (m_began && m_statement.prepare("COMMIT") == sqlite::kOk)
        m_statement.step();
}

} // namespace orvolyt::detail
