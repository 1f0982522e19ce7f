#pragma once
// What a frame draws, keyed by net id, in flat storage: the frame rebuilds it
// each time, and a table that is cleared keeps its room for the next frame.
// Entries stay in net id order; the frame adds them in that order (it walks
// the entity map), so adding one appends it without moving the others.
//
//   play.drawn_ships.clear();                  // start of the frame
//   play.drawn_ships[id] = position;           // for each ship drawn
//   if (auto found = play.drawn_ships.find(id); found != play.drawn_ships.end()) ...

#include "net/ids.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tervanix::client::play {

template<typename T>
class DrawnTable {
public:
    using value_type = std::pair<net::NetId, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    DrawnTable() = default;
    DrawnTable(std::initializer_list<value_type> entries)
    {
        for (auto const& [id, value] : entries)
            (*this)[id] = value;
    }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    void clear() { m_entries.clear(); }
    void reserve(size_t count) { m_entries.reserve(count); }

    iterator find(net::NetId id)
    {
        auto const at = position(id);
        return at != m_entries.end() && at->first == id ? at : m_entries.end();
    }
    const_iterator find(net::NetId id) const { return const_cast<DrawnTable&>(*this).find(id); }
    bool contains(net::NetId id) const { return find(id) != end(); }

    const T& at(net::NetId id) const
    {
        auto const found = find(id);
        if (found == end())
            throw std::out_of_range("no drawn entry for this net id");
        return found->second;
    }

    // The entry of `id`, added with a default value when it is new.
    T& operator[](net::NetId id)
    {
        if (m_entries.empty() || m_entries.back().first < id)
            return m_entries.emplace_back(id, T {}).second;
        auto const at = position(id);
        if (at != m_entries.end() && at->first == id)
            return at->second;
        return m_entries.emplace(at, id, T {})->second;
    }

    // How many entries were removed: 0 or 1.
    size_t erase(net::NetId id)
    {
        auto const found = find(id);
        if (found == end())
            return 0;
        m_entries.erase(found);
        return 1;
    }

private:
    iterator position(net::NetId id)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), id,
            [](const value_type& entry, net::NetId key) { return entry.first < key; });
    }

    std::vector<value_type> m_entries;
};

} // namespace tervanix::client::play
