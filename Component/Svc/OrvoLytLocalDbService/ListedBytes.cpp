#include "ListedBytes.h"

namespace orvolyt::detail {

void ListedBytes::reserve(std::size_t ids, std::size_t bytes)
{
    m_starts.reserve(ids + 1);
    m_bytes.reserve(bytes);
}

void ListedBytes::add(std::string_view bytes)
{
    m_starts.push_back(m_bytes.size());
    m_bytes.append(bytes.data(), bytes.size());
}

void ListedBytes::seal()
{
    const std::size_t ids = m_starts.size();
    m_starts.push_back(m_bytes.size());
    std::size_t capacity = 16;
    while (capacity < 2 * ids)
        capacity *= 2;
    m_mask = capacity - 1;
    m_slots.assign(capacity, Slot{});
    for (std::size_t i = 0; i < ids; ++i) {
        const std::size_t start = m_starts[i];
        const std::string_view bytes(m_bytes.data() + start, m_starts[i + 1] - start);
        const std::size_t hash = std::hash<std::string_view>()(bytes);
        std::size_t at = hash & m_mask;
        for (; m_slots[at].index >= 0; at = (at + 1) & m_mask) {
            if (matches(m_slots[at], hash, bytes))
                break;
        }
        if (m_slots[at].index < 0)
            m_slots[at] = Slot{start, static_cast<std::uint32_t>(bytes.size()), static_cast<int>(i), TagOf(hash)};
    }
}

} // namespace orvolyt::detail
