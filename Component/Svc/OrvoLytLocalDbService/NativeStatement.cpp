/*
 * Tests of ids' text that pick how they are bound or converted, and a guard holding several reads
 * between BEGIN and COMMIT.
 */
#include "NativeStatement.h"

namespace orvolyt::detail {

bool IsAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool IsAscii(const unsigned char* bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

// True for paired surrogates as well as lone ones.
bool HasSurrogate(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
}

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
