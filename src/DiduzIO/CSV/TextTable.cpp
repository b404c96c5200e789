/*
 * Turns batches of text fields into values, with a hash table per column for the texts already met
 * there. texts() looks up each short text, and miss() makes the value for a new one and stores it
 * while the table may grow. Once a table is full, hits and misses over a window decide whether it
 * is kept or dropped for good. Copies are tallied in the entries and passed on by countCopies(),
 * which has to run before a table is discarded.
 */
#include "DiduzIO/CSV/Detail/TextTable.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace DiduzIO::detail {

void TextTable::texts(std::int64_t col, const char* base, Pending* items, size_t n, Value* values,
                      std::int64_t& added) {
    // Columns from kColumns on have no table; each of their texts becomes a value of its own.
    Table* table = col < kColumns ? &tableOf(col) : nullptr;
    // The other tables' texts as counted before the calls at once, and this column's since.
    size_t entries = entries_ + static_cast<size_t>(added);
    // A table of a few thousand entries stays in cache: its lookups need no fetching ahead.
    const bool ahead = table && !table->off && table->entries.size() > kCachedEntries;
    // Three passes: fetch the slots, fetch the entries they name, then look up. The hash from the
    // first pass is reused in the last, and the same size test in each pass keeps an unset hash of
    // a long text from being read.
    if (ahead) {
        const size_t mask = table->slots.size() - 1;
        for (size_t k = 0; k < n; ++k) {
            Pending& item = items[k];
            if (item.end - item.begin > kMaxBytes) continue;
            item.hash = hash(std::string_view(base + item.begin, item.end - item.begin));
            __builtin_prefetch(&table->slots[item.hash & mask]);
        }
        for (size_t k = 0; k < n; ++k) {
            const Pending& item = items[k];
            if (item.end - item.begin > kMaxBytes) continue;
            // Only the first slot of the probe is tried; after a collision the wrong entry is
            // fetched, which costs time but changes no result.
            if (const std::uint32_t slot = table->slots[item.hash & mask])
                __builtin_prefetch(&table->entries[(slot & kIndexMask) - 1]);
        }
    }
    // The slots are blank, so each value is made in place.
    for (size_t k = 0; k < n; ++k) {
        // table->off is tested again for each item, because a miss earlier in the same batch can
        // drop the table.
        const Pending& item = items[k];
        const std::string_view s(base + item.begin, item.end - item.begin);
        Value* const value = values + item.index;
        if (!table || table->off || s.size() > kMaxBytes)
            new (value) Value(Value::text(s));
        else
            new (value) Value(lookup(*table, s, ahead ? item.hash : hash(s), entries));
    }
    // With entries_ at 100 and added at 5 the batch starts from 105, and three new texts leave
    // added at 8. Dropping a table can make it negative, hence the signed type.
    added = static_cast<std::int64_t>(entries) - static_cast<std::int64_t>(entries_);
}

// Afterwards, tableOf() for these columns neither resizes tables_ nor allocates slots.
void TextTable::prepare(std::int64_t columns) {
    for (std::int64_t col = 0; col < std::min(columns, kColumns); ++col) tableOf(col);
}

void TextTable::countCopies(Table& table) noexcept {
    for (const std::uint32_t index : table.tallied) {
        Entry& e = table.entries[index];
        e.value.countCopies(e.uncounted);
        // Zeroed together with clearing the list, so that a second call does not count the same
        // copies again.
        e.uncounted = 0;
    }
    table.tallied.clear();
}

void TextTable::countCopies() noexcept {
    for (Table& table : tables_) countCopies(table);
}

TextTable::Table& TextTable::tableOf(std::int64_t col) {
    if (static_cast<size_t>(col) >= tables_.size()) tables_.resize(static_cast<size_t>(col) + 1);
    Table& table = tables_[static_cast<size_t>(col)];
    // A dropped table keeps its empty slots, so it is not set up anew.
    if (!table.off && table.slots.empty()) table.slots.assign(kInitialSlots, 0);
    return table;
}

// Here `i` is the free slot for the text and `tag` the slot's upper bits. The text must fit
// e.bytes, which the size test in texts() ensures.
Value TextTable::miss(Table& table, std::string_view s, size_t i, std::uint32_t tag, size_t& entries) {
    Value fresh = Value::text(s);
    if (table.growing) {
        table.slots[i] = tag | static_cast<std::uint32_t>(table.entries.size() + 1);
        Entry& e = table.entries.emplace_back();
        e.value = fresh;
        e.size = static_cast<std::uint8_t>(s.size());
        std::memcpy(e.bytes, s.data(), s.size());
        ++entries;
        if (table.entries.size() == kMaxEntries || entries >= kMaxTotalEntries) {
            // A full table still answers lookups but takes in no more texts; from here on its hits
            // are weighed against its misses.
            table.growing = false;
            table.hits = 0;
        } else if (2 * table.entries.size() > table.slots.size())
            rehash(table);
    } else {
        ++table.misses;
        if (table.hits + table.misses >= kWindow) {
            if (table.misses > kWindow / 2) {
                // Mostly new texts: the table would only cost.
                countCopies(table);
                // Gives the dropped entries back to the total, which leaves room for other
                // columns' tables.
                entries -= table.entries.size();
                table = Table();
                table.off = true;
            } else {
                table.hits = table.misses = 0;
            }
        }
    }
    return fresh;
}

// Doubles the slots and places every entry again by its hash. Probing stops only at an empty slot,
// so the table must never fill up, and the mask needs a power of two.
void TextTable::rehash(Table& table) {
    std::vector<std::uint32_t> slots(table.slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < table.entries.size(); ++k) {
        const Entry& e = table.entries[k];
        const std::uint64_t h = hash(std::string_view(e.bytes, e.size));
        size_t i = static_cast<size_t>(h) & mask;
        while (slots[i]) i = (i + 1) & mask;
        // The index is stored plus one, because a slot of 0 means empty. The tag takes the hash's
        // top bits, while the position comes from its low ones.
        slots[i] = (static_cast<std::uint32_t>(h >> (64 - kTagBits)) << kIndexBits) |
                   static_cast<std::uint32_t>(k + 1);
    }
    table.slots = std::move(slots);
}

}  // namespace DiduzIO::detail
