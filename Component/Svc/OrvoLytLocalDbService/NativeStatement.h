#pragma once

// One statement on SQLite's own functions, with its values read as Qt's
// driver would build them; a read transaction for reads of several
// statements; and the text tests the native readers share. The accessors are
// inline: they run once per row.

#include "IdText.h"
#include "SqliteApi.h"
#include "ValueConversion.h"

#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvolyt::detail {

// Whether every code unit or byte is ASCII: then UTF-8 and UTF-16 agree unit
// for unit, and no one need convert.

class NativeStatement
{
public:
    NativeStatement(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy)
        : m_api(*connection.api)
        , m_db(connection.handle)
        , m_policy(policy)
    {
    }
    ~NativeStatement() { finalize(); }
    NativeStatement(const NativeStatement&) = delete;
    NativeStatement& operator=(const NativeStatement&) = delete;

    // SQLite's result code. The size given includes the terminating NUL,
    // which spares SQLite a copy of the text.
    int prepare(std::string_view sql)
    {
        finalize();
        return m_api.prepare_v2(m_db, sql.data(), static_cast<int>(sql.size() + 1), &m_stmt, nullptr);
    }
    int prepare(const std::string& sql) { return prepare(std::string_view(sql)); }
    int prepare(const char* sql) { return prepare(std::string_view(sql)); }

    // Qt's close fails while a statement is unfinalized, leaving the file open.
    void finalize()
    {
        if (m_stmt)
            m_api.finalize(m_stmt);
        m_stmt = nullptr;
    }

    void reset() { m_api.reset(m_stmt); }
    int step() { return m_api.step(m_stmt); }

    // ASCII ids go in as UTF-8 (the same text, converted by nobody); others as
    // UTF-16, as Qt binds them: SQLite's conversion of a lone surrogate differs
    // from the standard one. `ascii` must outlive the statement's run and have
    // room reserved for the id.
    bool bindId(int index, const QString& id, std::string& ascii)
    {
        if (IsAscii(id)) {
            const std::size_t start = ascii.size();
            for (const QChar c : id)
                ascii += static_cast<char>(c.unicode());
            return m_api.bind_text(m_stmt, index, ascii.data() + start, static_cast<int>(id.size()), nullptr) ==
                   sqlite::kOk;
        }
        return m_api.bind_text16(m_stmt, index, id.utf16(), static_cast<int>(id.size() * 2), nullptr) == sqlite::kOk;
    }

    int columnCount() const { return m_api.column_count(m_stmt); }
    const char* columnName(int column) const { return m_api.column_name(m_stmt, column); }
    int type(int column) const { return m_api.column_type(m_stmt, column); }

    // The value as Qt's driver builds it for QSqlQuery::value.
    QVariant variant(int column) const
    {
        switch (type(column)) {
        case sqlite::kBlob: {
            const char* bytes = static_cast<const char*>(m_api.column_blob(m_stmt, column));
            return QByteArray(bytes, m_api.column_bytes(m_stmt, column));
        }
        case sqlite::kInteger:
            return QVariant(static_cast<qlonglong>(m_api.column_int64(m_stmt, column)));
        case sqlite::kFloat:
            switch (m_policy) {
            case QSql::LowPrecisionInt32:
                return QVariant(m_api.column_int(m_stmt, column));
            case QSql::LowPrecisionInt64:
                return QVariant(static_cast<qlonglong>(m_api.column_int64(m_stmt, column)));
            default:
                return QVariant(m_api.column_double(m_stmt, column));
            }
        case sqlite::kNull:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            return QVariant(QMetaType::fromType<QString>());
#else
            return QVariant(QVariant::String);
#endif
        default:
            return utf16Text(column);
        }
    }

    QString utf16Text(int column) const
    {
        const void* text = m_api.column_text16(m_stmt, column);
        return QString(static_cast<const QChar*>(text), m_api.column_bytes16(m_stmt, column) / 2);
    }

    // QVariant::toString, then to a wide string.
    std::wstring wideText(int column) const
    {
        switch (type(column)) {
        case sqlite::kNull:
            return {};
        case sqlite::kText: {
            // Without surrogates UTF-16 widens unit by unit, as toStdWString would.
            const auto* units = static_cast<const char16_t*>(m_api.column_text16(m_stmt, column));
            const int size = m_api.column_bytes16(m_stmt, column) / 2;
            if (units && std::none_of(units, units + size, [](char16_t u) { return u >= 0xD800 && u < 0xE000; }))
                return std::wstring(units, units + size);
            return utf16Text(column).toStdWString();
        }
        default:
            return variant(column).toString().toStdWString();
        }
    }

    // The text as Qt's QString would hold it. `utf8File`: the file stores
    // text as UTF-8, so ASCII bytes are the text itself, read without conversion.
    void utf16(int column, bool utf8File, std::u16string& out) const
    {
        const int kind = type(column);
        if (kind == sqlite::kText) {
            if (utf8File) {
                const unsigned char* bytes = m_api.column_text(m_stmt, column);
                const int size = m_api.column_bytes(m_stmt, column);
                if (IsAscii(bytes, size)) {
                    out.assign(bytes, bytes + size);
                    return;
                }
            }
            const auto* text = static_cast<const char16_t*>(m_api.column_text16(m_stmt, column));
            out.assign(text, static_cast<std::size_t>(m_api.column_bytes16(m_stmt, column) / 2));
        } else if (kind == sqlite::kNull) {
            out.clear();
        } else {
            const QString text = variant(column).toString();
            out.assign(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
        }
    }

    // The column's bytes as SQLite stores text in a UTF-8 file.
    std::string_view utf8Bytes(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(m_api.column_text(m_stmt, column));
        return {bytes, static_cast<std::size_t>(m_api.column_bytes(m_stmt, column))};
    }

    // QVariant::toInt as Qt 5 reads it (ToInt); stored integers directly.
    int number(int column) const
    {
        if (type(column) == sqlite::kInteger)
            return static_cast<int>(m_api.column_int64(m_stmt, column));
        return ToInt(variant(column));
    }

private:
    const SqliteApi& m_api;
    sqlite3* m_db;
    QSql::NumericalPrecisionPolicy m_policy;
    sqlite3_stmt* m_stmt = nullptr;
};

// A read of several statements sees one snapshot even while a writer commits.
class ReadTransaction
{
public:
    // Begins one when `wanted` and the connection is not inside one already.
    ReadTransaction(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, bool wanted);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    bool failed() const { return m_failed; }

private:
    NativeStatement m_statement;
    bool m_began = false;
    bool m_failed = false;
};

} // namespace orvolyt::detail
