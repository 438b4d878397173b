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

    void Reserve(std::size_t n) { m_main.reserve(n); }
    bool Empty() const { return m_main.empty() && m_side.empty(); }

    /// The member keeps its place in the list (`item->*Place`), kNone while not listed.
    void Join(T* item, std::uint64_t order) {
        if (m_side.empty() && (m_main.empty() || m_main.back().order < order)) {
            item->*Place = static_cast<std::uint32_t>(m_main.size());
            m_main.push_back({item, order});
        } else {
            item->*Place = kSide | static_cast<std::uint32_t>(m_side.size());
            m_side.push_back({item, order});
            m_sideSorted = false;
        }
    }

    void Leave(T* item) {
        const std::uint32_t place = item->*Place;
        if (place == kNone) return;
        Entry& e = (place & kSide) ? m_side[place & ~kSide] : m_main[place];
        e.item = nullptr;
        m_holes = true;
        item->*Place = kNone;
    }

    /// Calls `hook` on every member in order. Members joining during the walk with a later order than the
    /// one just called are called in this walk too; leaving ones are not called.
    template <class Hook> void Walk(Hook hook) {
        Compact();
        std::size_t i = 0;
        // The common case: nobody joins out of order while the walk goes on.
        for (; i < m_main.size(); ++i) {
            T* item = m_main[i].item;
            if (!item) continue;
            hook(item);
            if (!m_side.empty()) {
                WalkMerged(hook, i + 1, m_main[i].order);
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

    static void Renumber(std::vector<Entry>& list, std::size_t from, std::uint32_t tag) {
        for (std::size_t k = from; k < list.size(); ++k)
            if (list[k].item) list[k].item->*Place = tag | static_cast<std::uint32_t>(k);
    }

    void SortSide(std::size_t from) {
        std::sort(m_side.begin() + static_cast<std::ptrdiff_t>(from), m_side.end(),
                  [](const Entry& a, const Entry& b) { return a.order < b.order; });
        Renumber(m_side, from, kSide);
        m_sideSorted = true;
    }

    template <class Hook> void WalkMerged(Hook& hook, std::size_t i, std::uint64_t current) {
        std::size_t j = 0;
        for (;;) {
            if (!m_sideSorted) SortSide(j);
            // Joined behind the walk: their turn comes in the next one.
            while (j < m_side.size() && m_side[j].order <= current)
                ++j;
            const bool fromSide =
                j < m_side.size() && (i >= m_main.size() || m_side[j].order < m_main[i].order);
            if (!fromSide && i >= m_main.size()) return;
            const Entry e = fromSide ? m_side[j++] : m_main[i++];
            if (!e.item) continue;
            current = e.order;
            hook(e.item);
        }
    }

    void Compact() {
        if (!m_holes && m_side.empty()) return;
        m_holes = false;
        std::erase_if(m_main, [](const Entry& e) { return !e.item; });
        if (!m_side.empty()) {
            std::erase_if(m_side, [](const Entry& e) { return !e.item; });
            std::sort(m_side.begin(), m_side.end(),
                      [](const Entry& a, const Entry& b) { return a.order < b.order; });
            m_scratch.clear();
            m_scratch.reserve(m_main.size() + m_side.size());
            std::merge(m_main.begin(), m_main.end(), m_side.begin(), m_side.end(),
                       std::back_inserter(m_scratch),
                       [](const Entry& a, const Entry& b) { return a.order < b.order; });
            m_main.swap(m_scratch);
            m_side.clear();
            m_sideSorted = true;
        }
        Renumber(m_main, 0, 0);
    }

    std::vector<Entry> m_main; // sorted by order, with holes
    std::vector<Entry> m_side; // joined out of order since the last walk began
    std::vector<Entry> m_scratch;
    bool m_holes = false;
    bool m_sideSorted = true;
};

} // namespace engine::detail
