/*
 * Builds the statement text for a list of ids and derives from schema text how a column compares.
 * The affinity test searches the declared type for fragments. The collation test first splits a
 * CREATE TABLE statement into tokens, then walks them to the column's definition and looks for
 * COLLATE there. Names and keywords are matched with ASCII-only case folding, so the process
 * locale has no influence.
 */
#include "ComponentTable.h"

#include <vector>

namespace orvolyt::detail {

// For 3 ids the text ends in "WHERE Id IN (?,?,?)". The 16 extra bytes cover the fixed text around
// the placeholders, and two bytes per id cover each mark and its comma.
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

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// How SQLite compares identifiers: ASCII letters regardless of case, every
// other byte as it is.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

struct Token
{
    enum Kind { Word, Name, Punctuation } kind;
    // A word as written, a quoted name without its quotes, one character.
    std::string text;
};

// Bytes from 0x80 up count as word characters, which keeps UTF-8 names in one piece. The parameter
// is unsigned because a plain char may be negative there.
bool wordChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

// SQLite's tokens, as far as a column's definition needs them. False for
// text that ends inside a quote.
bool tokenize(std::string_view sql, std::vector<Token>& tokens)
{
    std::size_t at = 0;
    while (at < sql.size()) {
        const char c = sql[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++at;
        } else if (sql.compare(at, 2, "--") == 0) {
            const std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.compare(at, 2, "/*") == 0) {
            const std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // Quotes are doubled inside; brackets have no escape.
            const char close = c == '[' ? ']' : c;
            std::string text;
            std::size_t i = at + 1;
            for (;; ++i) {
                if (i >= sql.size())
                    return false;
                if (sql[i] == close) {
                    // A doubled quote adds one character and the scan goes on: "a""b" gives the
                    // name a"b. For a bracketed name the first ] ends it.
                    if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                        text += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                text += sql[i];
            }
            tokens.push_back({Token::Name, std::move(text)});
            at = i + 1;
        } else if (wordChar(static_cast<unsigned char>(c))) {
            std::size_t end = at;
            while (end < sql.size() && wordChar(static_cast<unsigned char>(sql[end])))
                ++end;
            tokens.push_back({Token::Word, std::string(sql.substr(at, end - at))});
            at = end;
        } else {
            tokens.push_back({Token::Punctuation, std::string(1, c)});
            ++at;
        }
    }
    return true;
}

// Only unquoted words match, so a column named "COLLATE" in quotes is not taken for the keyword.
bool isWord(const Token& token, std::string_view word)
{
    return token.kind == Token::Word && sameName(token.text, word);
}

bool isPunctuation(const Token& token, char c)
{
    return token.kind == Token::Punctuation && token.text.size() == 1 && token.text[0] == c;
}

} // namespace

// The order of the tests decides when several fragments occur: "FLOATING POINT" contains INT and
// is Integer, although FLOA is in it too. "DECIMAL(10,2)" matches none and is Numeric, while a
// column declared without a type is Blob.
Affinity AffinityOf(std::string_view declared)
{
    std::string type(declared);
    for (char& c : type)
        c = upper(c);
    const auto contains = [&type](const char* part) { return type.find(part) != std::string::npos; };
    if (contains("INT"))
        return Affinity::Integer;
    if (contains("CHAR") || contains("CLOB") || contains("TEXT"))
        return Affinity::Text;
    if (type.empty() || contains("BLOB"))
        return Affinity::Blob;
    if (contains("REAL") || contains("FLOA") || contains("DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

bool ColumnCollationIsBinary(std::string_view createSql, std::string_view column)
{
    std::vector<Token> tokens;
    if (!tokenize(createSql, tokens))
        return false;
    std::size_t at = 0;
    // Three tokens are the least that lets CREATE, TEMP and TABLE be read at indexes 0 to 2
    // without further bounds checks.
    if (tokens.size() < 3 || !isWord(tokens[at++], "CREATE"))
        return false;
    if (isWord(tokens[at], "TEMP") || isWord(tokens[at], "TEMPORARY"))
        ++at;
    if (!isWord(tokens[at++], "TABLE"))
        return false;
    // [IF NOT EXISTS] [schema.]name, then the definitions in parentheses; a
    // table made AS SELECT has none.
    while (at < tokens.size() && !isPunctuation(tokens[at], '(')) {
        if (tokens[at].kind == Token::Punctuation && !isPunctuation(tokens[at], '.'))
            return false;
        if (isWord(tokens[at], "AS"))
            return false;
        ++at;
    }
    if (at >= tokens.size())
        return false;
    ++at;

    // Each definition up to the next comma outside parentheses; the column's
    // is the one its name opens (a table constraint opens with a keyword).
    int depth = 0;
    std::size_t start = at;
    for (; at < tokens.size(); ++at) {
        const Token& token = tokens[at];
        // At depth 0 a comma ends one definition and a closing parenthesis ends the whole list. In
        // "Price DECIMAL(10,2), Id TEXT" the first comma is at depth 1 and does not split.
        const bool ends = depth == 0 && (isPunctuation(token, ',') || isPunctuation(token, ')'));
        if (!ends) {
            if (isPunctuation(token, '('))
                ++depth;
            else if (isPunctuation(token, ')'))
                --depth;
            continue;
        }
        const Token& first = tokens[start];
        if (at > start && first.kind != Token::Punctuation && sameName(first.text, column)) {
            for (std::size_t i = start + 1; i < at; ++i) {
                if (!isWord(tokens[i], "COLLATE"))
                    continue;
                // The collation's name may be quoted, so both words and names are accepted. The
                // loop goes on after a match, since each COLLATE in the definition has to name
                // BINARY.
                if (i + 1 >= at || tokens[i + 1].kind == Token::Punctuation || !sameName(tokens[i + 1].text, "BINARY"))
                    return false;
            }
            // A definition without COLLATE also gets here, because BINARY is SQLite's default.
            return true;
        }
        if (isPunctuation(token, ')'))
            return false;
        start = at + 1;
    }
    return false;
}

} // namespace orvolyt::detail
