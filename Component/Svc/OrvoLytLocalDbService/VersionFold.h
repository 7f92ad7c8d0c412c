#pragma once

// The fold of a version list: the newest version per id, leaving out every
// id with a DirtyFlag 2 row. Pure: rows come in from either row source, in
// any order, and the answer does not depend on it.

#include "ReadTypes.h"

#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

namespace orvolyt::detail {

class VersionFold
{
public:
    // Room for the ids found by their index among the listed ones (addListed).
    void expectListed(int count) { m_listed.resize(static_cast<std::size_t>(count)); }

    // `id` as Qt would hold the Id it read: UTF-16 code units.
    void add(const std::u16string& id, int version, int dirtyFlag);

    // A row whose Id is the listed id `slot` byte for byte: one array access
    // instead of a hash of its text. `readId` gives the row's Id as Qt would
    // hold it; it is asked once per id.
    template <typename ReadId> void addListed(int slot, int version, int dirtyFlag, ReadId readId)
    {
        ++m_rows;
        Listed& listed = m_listed[static_cast<std::size_t>(slot)];
        if (!listed.seen) {
            readId(listed.id);
            listed.seen = true;
        }
        listed.entry.add(version, dirtyFlag);
    }

    long long rows() const { return m_rows; }

    // The keys become wide strings once per id, not once per row. Two ids
    // that convert to one wide string fold together, as they would have row
    // by row. Leaves the fold empty.
    VersionMap take();

private:
    struct Entry
    {
        int version = 0;
        bool present = false;
        bool withdrawn = false;

        void add(int rowVersion, int dirtyFlag);
        void merge(const Entry& other);
    };
    struct Listed
    {
        Entry entry;
        bool seen = false;
        std::u16string id;
    };

    std::unordered_map<std::u16string, Entry> m_entries;
    std::vector<Listed> m_listed;
    long long m_rows = 0;
};

} // namespace orvolyt::detail
