#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine::detail {

/// The components one hook (Update, LateUpdate) is called on, in scene order. Joining in order appends;
/// leaving blanks the entry through the place the member keeps, so neither searches nor shifts. Holes and
/// out-of-order joins are folded in once, when the next walk begins.
template <class T, std::uint32_t T::*Place> class HookList {
public:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    void Reserve(std::size_t n) {
        m_items.reserve(n);
        m_orders.reserve(n);
    }
    bool Empty() const { return m_items.empty() && m_side.empty(); }

    /// The member keeps its place in the list (`item->*Place`), kNone while not listed.
    void Join(T* item, std::uint64_t order) {
        // While a walk goes on the main list stays as it is, so the walk needs no bounds check per call.
        if (!m_walking && m_side.empty() && (m_orders.empty() || m_orders.back() < order)) {
            item->*Place = static_cast<std::uint32_t>(m_items.size());
            m_items.push_back(item);
            m_orders.push_back(order);
        } else {
            item->*Place = kSide | static_cast<std::uint32_t>(m_side.size());
            m_side.push_back({item, order});
            m_sideSorted = false;
            m_sideJoined = true;
        }
    }

    void Leave(T* item) {
        const std::uint32_t place = item->*Place;
        if (place == kNone) return;
        if (place & kSide) {
            m_side[place & ~kSide].item = nullptr;
        } else {
            m_items[place] = nullptr;
        }
        m_holes = true;
        item->*Place = kNone;
    }

    /// Calls `hook` on every member in order. Members joining during the walk with a later order than the
    /// one just called are called in this walk too; leaving ones are not called.
    template <class Hook> void Walk(Hook hook) {
        Compact();
        struct Walking {
            bool& flag;
            bool before;
            explicit Walking(bool& f) : flag(f), before(f) { flag = true; }
            ~Walking() { flag = before; }
        } walking(m_walking);
        // The common case: nobody joins while the walk goes on. The walk reads only the pointers and one
        // flag, so it touches little more than a bare loop does.
        T* const* items = m_items.data();
        const std::size_t count = m_items.size();
        for (std::size_t i = 0; i < count; ++i) {
            T* item = items[i];
            if (!item) continue;
            hook(item);
            if (m_sideJoined) {
                WalkMerged(hook, i + 1, m_orders[i]);
                return;
            }
        }
    }

private:
    static constexpr std::uint32_t kSide = 0x80000000u;
    struct Entry {
        T* item;
        std::uint64_t order;
    };

    void SortSide(std::size_t from) {
        std::sort(m_side.begin() + static_cast<std::ptrdiff_t>(from), m_side.end(),
                  [](const Entry& a, const Entry& b) { return a.order < b.order; });
        for (std::size_t k = from; k < m_side.size(); ++k)
            if (m_side[k].item) m_side[k].item->*Place = kSide | static_cast<std::uint32_t>(k);
        m_sideSorted = true;
    }

    template <class Hook> void WalkMerged(Hook& hook, std::size_t i, std::uint64_t current) {
        std::size_t j = 0;
        for (;;) {
            if (!m_sideSorted) SortSide(j);
            // Joined behind the walk: their turn comes in the next one.
            while (j < m_side.size() && m_side[j].order <= current)
                ++j;
            const bool fromSide = j < m_side.size() && (i >= m_items.size() || m_side[j].order < m_orders[i]);
            if (!fromSide && i >= m_items.size()) return;
            T* item = fromSide ? m_side[j].item : m_items[i];
            const std::uint64_t order = fromSide ? m_side[j++].order : m_orders[i++];
            if (!item) continue;
            current = order;
            hook(item);
        }
    }

    void Compact() {
        if (!m_holes && m_side.empty()) return;
        m_holes = false;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < m_items.size(); ++k) {
            if (!m_items[k]) continue;
            m_items[kept] = m_items[k];
            m_orders[kept++] = m_orders[k];
        }
        m_items.resize(kept);
        m_orders.resize(kept);
        if (!m_side.empty()) {
            std::erase_if(m_side, [](const Entry& e) { return !e.item; });
            std::sort(m_side.begin(), m_side.end(),
                      [](const Entry& a, const Entry& b) { return a.order < b.order; });
            // Merged from the back into the grown lists, so nothing else is needed.
            std::size_t a = m_items.size();
            std::size_t b = m_side.size();
            m_items.resize(a + b);
            m_orders.resize(a + b);
            for (std::size_t out = a + b; b > 0;) {
                --out;
                if (a > 0 && m_orders[a - 1] > m_side[b - 1].order) {
                    --a;
                    m_items[out] = m_items[a];
                    m_orders[out] = m_orders[a];
                } else {
                    --b;
                    m_items[out] = m_side[b].item;
                    m_orders[out] = m_side[b].order;
                }
            }
            m_side.clear();
            m_sideSorted = true;
            m_sideJoined = false;
        }
        for (std::size_t k = 0; k < m_items.size(); ++k)
            m_items[k]->*Place = static_cast<std::uint32_t>(k);
    }

    // Sorted by order, with holes (null items).
    std::vector<T*> m_items;
    std::vector<std::uint64_t> m_orders;
    std::vector<Entry> m_side; // joined out of order since the last walk began
    bool m_holes = false;
    bool m_sideSorted = true;
    bool m_sideJoined = false; // the side list has members
    bool m_walking = false;
};

} // namespace engine::detail
