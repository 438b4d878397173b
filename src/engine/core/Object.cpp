#include "engine/core/Object.h"

#include <memory>

namespace engine::detail {

namespace {

// Tables are never freed, only emptied and leased again: a reference may outlive its world.
struct TablePool {
    std::vector<std::unique_ptr<SlotTable>> all;
    std::vector<SlotTable*> idle;
};

TablePool& Pool() {
    static TablePool pool;
    return pool;
}

} // namespace

SlotTable* SlotTable::s_byNumber[SlotTable::kMaxTables] = {};

SlotTable* SlotTable::Lease() {
    TablePool& pool = Pool();
    if (!pool.idle.empty()) {
        SlotTable* table = pool.idle.back();
        pool.idle.pop_back();
        return table;
    }
    // Each world holds one table at a time; this many worlds alive at once is a leak, not a design.
    if (pool.all.size() + 1 >= kMaxTables) std::abort();
    pool.all.push_back(std::make_unique<SlotTable>());
    SlotTable* table = pool.all.back().get();
    table->number = static_cast<std::uint32_t>(pool.all.size());
    s_byNumber[table->number] = table;
    return table;
}

void SlotTable::Return(SlotTable* table) {
    // A table with objects still in it stays theirs.
    if (table && table->live == 0) Pool().idle.push_back(table);
}

} // namespace engine::detail
