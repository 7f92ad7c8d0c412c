#include "VersionFold.h"

#include <algorithm>
#include <utility>

namespace orvolyt::detail {

void VersionFold::Entry::add(int rowVersion, int dirtyFlag)
{
    // The row's version is not recorded here. `present` tells "no version yet" from version 0, so
    // a first row with version -3 is kept although -3 > 0 is false.
    if (dirtyFlag == 2) {
        withdrawn = true;
    } else if (!present || rowVersion > version) {
        version = rowVersion;
        present = true;
    }
}

void VersionFold::Entry::merge(const Entry& other)
{
    withdrawn = withdrawn || other.withdrawn;
    if (other.present && (!present || other.version > version)) {
        version = other.version;
        present = true;
    }
}

void VersionFold::add(const std::u16string& id, int version, int dirtyFlag)
{
    ++m_rows;
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        it = m_entries.emplace(id, Entry{}).first;
    it->second.add(version, dirtyFlag);
}

VersionMap VersionFold::take()
{
    std::vector<std::pair<std::wstring, Entry>> ids;
    ids.reserve(m_entries.size() + m_listed.size());
    const auto wide = [](const std::u16string& id) {
        return QString(reinterpret_cast<const QChar*>(id.data()), static_cast<int>(id.size())).toStdWString();
    };
    for (const auto& [id, entry] : m_entries)
        ids.emplace_back(wide(id), entry);
    m_entries = {};
    for (const Listed& listed : m_listed) {
        if (listed.seen)
            ids.emplace_back(wide(listed.id), listed.entry);
    }
    m_listed = {};
    m_rows = 0;
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    VersionMap versions;
    for (std::size_t i = 0; i < ids.size();) {
        Entry merged = ids[i].second;
        std::size_t next = i + 1;
        for (; next < ids.size() && ids[next].first == ids[i].first; ++next)
            merged.merge(ids[next].second);
        // An id with only DirtyFlag 2 rows fails both tests. Keys come in ascending order, hence
        // the hint at the end.
        if (merged.present && !merged.withdrawn)
            versions.emplace_hint(versions.end(), std::move(ids[i].first), merged.version);
        i = next;
    }
    return versions;
}

} // namespace orvolyt::detail
