#pragma once

#include <QuorDevService/QuorDevServiceExport.h>

#include <string>
#include <unordered_map>

namespace quor {

// One value handed to a host command: a whole number or a text.
class QUORDEVSERVICE_EXPORT CommandParameterValue
{
public:
    CommandParameterValue();
    CommandParameterValue(int value);
    CommandParameterValue(const std::wstring& value);
    CommandParameterValue(const CommandParameterValue& other);
    CommandParameterValue& operator=(const CommandParameterValue& other);
    ~CommandParameterValue();

    bool IsInt() const;
    int ToInt() const;
    std::wstring ToString() const;

private:
    enum class Kind { Empty, Int, Text };
    Kind m_kind;
    int m_int;
    std::wstring m_text;
};

// The named parameters of one command run.
class QUORDEVSERVICE_EXPORT CommandParameters
{
public:
    using Map = std::unordered_map<std::wstring, CommandParameterValue>;

    CommandParameters();
    CommandParameters(const CommandParameters& other);
    CommandParameters& operator=(const CommandParameters& other);
    ~CommandParameters();

    // The value of `name`, inserted default-constructed when new.
    CommandParameterValue& operator[](const std::wstring& name);

    std::size_t size() const;
    Map::const_iterator find(const std::wstring& name) const;
    Map::const_iterator begin() const;
    Map::const_iterator end() const;

private:
    Map m_values;
};

} // namespace quor
