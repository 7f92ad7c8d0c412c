/*
 * Implements the tagged value and the name-to-value map that carry a command's arguments. A
 * value's kind is set by its constructor and changes only by assignment, and callers fill the map
 * through operator[] and read it through find or iteration.
 */
#include <QuorDevService/CommandParameters.h>

namespace quor {

CommandParameterValue::CommandParameterValue()
    : m_kind(Kind::Empty)
    , m_int(0)
{
}

CommandParameterValue::CommandParameterValue(int value)
    : m_kind(Kind::Int)
    , m_int(value)
{
}

CommandParameterValue::CommandParameterValue(const std::wstring& value)
    : m_kind(Kind::Text)
    , m_int(0)
    , m_text(value)
{
}

CommandParameterValue::CommandParameterValue(const CommandParameterValue& other) = default;
CommandParameterValue& CommandParameterValue::operator=(const CommandParameterValue& other) = default;
CommandParameterValue::~CommandParameterValue() = default;

bool CommandParameterValue::IsInt() const
{
    return m_kind == Kind::Int;
}

int CommandParameterValue::ToInt() const
{
    // Text is not parsed: a value built from "12" gives 0 here, as an empty one does, so IsInt
    // tells a real 0 apart.
    return m_int;
}

std::wstring CommandParameterValue::ToString() const
{
    // An empty value gives an empty text, the same as an empty text value.
    return m_kind == Kind::Int ? std::to_wstring(m_int) : m_text;
}

CommandParameters::CommandParameters() = default;
CommandParameters::CommandParameters(const CommandParameters& other) = default;
CommandParameters& CommandParameters::operator=(const CommandParameters& other) = default;
CommandParameters::~CommandParameters() = default;

CommandParameterValue& CommandParameters::operator[](const std::wstring& name)
{
    return m_values[name];
}

std::size_t CommandParameters::size() const
{
    return m_values.size();
}

CommandParameters::Map::const_iterator CommandParameters::find(const std::wstring& name) const
{
    return m_values.find(name);
}

CommandParameters::Map::const_iterator CommandParameters::begin() const
{
    return m_values.begin();
}

CommandParameters::Map::const_iterator CommandParameters::end() const
{
    return m_values.end();
}

} // namespace quor
