#pragma once

// The listed ids of a version list by their bytes, as a UTF-8 file stores
// them, in one flat table: a row's Id is found among them with one hash and,
// mostly, one memory access. Pure; the native row source says what the bytes
// of each id are.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvolyt::detail {

class ListedBytes
{
public:
    // Room for `ids` ids of `bytes` bytes in all.
    void reserve(std::size_t ids, std::size_t bytes);

    // The next listed id's bytes; ids are numbered from 0 as they are added.
    void add(std::string_view bytes);

    // Builds the table over the ids added so far; find() answers from then on.
    // Ids with the same bytes match the same rows: the first of them serves.
    void seal();

    // The number of the listed id with these bytes, or -1.
    int find(std::string_view bytes) const
    {
        const std::size_t hash = std::hash<std::string_view>()(bytes);
        for (std::size_t at = hash & m_mask; m_slots[at].index >= 0; at = (at + 1) & m_mask) {
            if (matches(m_slots[at], hash, bytes))
                return m_slots[at].index;
        }
        return -1;
    }

    // The part of a hash kept in a slot (for tests that make two ids meet there).
    static std::uint32_t TagOf(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

private:
    // Where an id's bytes are and a part of their hash, in the slot itself:
    // a probe touches the slot and, when the tag agrees, the bytes.
    struct Slot
    {
        std::size_t start = 0;
        std::uint32_t size = 0;
        int index = -1;
        std::uint32_t tag = 0;
    };

    bool matches(const Slot& slot, std::size_t hash, std::string_view bytes) const
    {
        return slot.tag == TagOf(hash) && slot.size == bytes.size() &&
               std::string_view(m_bytes.data() + slot.start, slot.size) == bytes;
    }

    std::string m_bytes;
    std::vector<std::size_t> m_starts;
    // At least twice as many slots as ids, so a probe always meets an empty one.
    std::vector<Slot> m_slots = std::vector<Slot>(1);
    std::size_t m_mask = 0;
};

} // namespace orvolyt::detail
