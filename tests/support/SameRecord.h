#pragma once

// Whether two records agree on every column the readers fill. Built from the
// reading layer's record table, so that a column added there is compared by
// every test, fuzzer and benchmark that compares records, without an edit.
// Header-only: the fuzzers and benchmarks include it without the test support.

#include <ComponentTable.h>

#include <OrvoLytCore/IProjectComponent.h>

#include <QString>

#include <memory>
#include <string>

namespace orvolyt::testing {

// Empty when both are null or every record column is equal; otherwise the
// first column that differs, with both values.
inline std::string RecordDifference(const std::shared_ptr<IProjectComponent>& a,
                                    const std::shared_ptr<IProjectComponent>& b)
{
    if (!a || !b)
        return !a && !b ? std::string() : a ? std::string("only the first is a record") : "only the second is a record";
    for (const detail::RecordColumn& column : detail::kRecordColumns) {
        const auto shown = [&](const IProjectComponent& record) {
            return column.text ? '"' + QString::fromStdWString(record.*column.text).toStdString() + '"'
                               : std::to_string(record.*column.number);
        };
        const bool same =
            column.text ? (*a).*column.text == (*b).*column.text : (*a).*column.number == (*b).*column.number;
        if (!same)
            return std::string(column.name) + ": " + shown(*a) + " against " + shown(*b);
    }
    return std::string();
}

inline bool SameRecord(const std::shared_ptr<IProjectComponent>& a, const std::shared_ptr<IProjectComponent>& b)
{
    return RecordDifference(a, b).empty();
}

} // namespace orvolyt::testing
