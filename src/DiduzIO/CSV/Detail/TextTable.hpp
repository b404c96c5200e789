#pragma once

// The text table of the CSV reader: the shared storage of texts that repeat within a column.
// Internal to the CSV reader.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Value.hpp"

namespace DiduzIO::detail {

using DiduzCore::Value;

// Shares the storage of texts that repeat within a column. Each column has its own open-addressing
// table of the texts seen so far (keyed by their exact bytes) holding the finished values, so a text
// seen before costs a probe and a copy instead of an allocation, an ASCII check and a fold hash. A
// table grows with its distinct texts up to a bound (and all tables together up to another); once it
// stops growing, a column whose texts keep missing it stops being looked up and frees the table.
//
// An entry keeps its text's bytes beside its value in one cache line, so that a hit reads the slot
// and that line only. The copies a hit hands out are not counted one by one: each entry tallies
// them and countCopies() adds the tallies to the texts' reference counts. The parser releases no
// value it made until the end of the load, so it counts them before anything could release one:
// when a block is abandoned (its values are dropped), at the end of the load and when it is
// destroyed (a failed load).
class TextTable {
    static constexpr size_t kMaxBytes = 40;

  public:
    TextTable() = default;
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;
    ~TextTable() { countCopies(); }

    // The text value of a field of column `col`.
    [[gnu::always_inline]] inline Value text(std::int64_t col, std::string_view s) {
        if (s.size() > kMaxBytes || col >= kColumns) return Value::text(s);
        Table& table = tableOf(col);
        if (table.off) return Value::text(s);
        return lookup(table, s, hash(s), entries_);
    }

    // A field of a block's column whose text value is still to be made.
    struct Pending {
        std::uint64_t hash;
        std::uint32_t index;       // of the value among the column's values
        std::uint32_t begin, end;  // the bytes from the start of the block
    };
    // values[item.index] = text(col, item's bytes) for the n items in order, into values that are
    // blank. The slots and entries the lookups of a large table read are fetched ahead, so that their
    // cache misses overlap. Calls for different columns may run at once on different threads, between
    // prepare() and settle() (and nothing else): each reads and changes only its column's table, and
    // tells the texts it added to the table (less those of a table it dropped) through `added`.
    [[gnu::noinline]] void texts(std::int64_t col, const char* base, Pending* items, size_t n, Value* values,
                                 std::int64_t& added);
    // Makes the tables of the first `columns` columns, before calls of texts() at once.
    void prepare(std::int64_t columns);
    // Counts the texts the calls of texts() added, once they are all over.
    void settle(std::int64_t added) { entries_ = static_cast<size_t>(static_cast<std::int64_t>(entries_) + added); }

    // Adds the copies handed out so far to the reference counts of their texts.
    void countCopies() noexcept;

  private:
    struct alignas(64) Entry {
        Value value;
        std::uint32_t uncounted = 0;  // copies handed out and not yet counted
        std::uint8_t size = 0;
        char bytes[kMaxBytes];
    };
    static_assert(sizeof(Entry) == 64);
    struct Table {
        std::vector<std::uint32_t> slots;    // 0 free, else a tag of the hash and 1 + an index into entries
        std::vector<Entry> entries;          // the distinct texts, in the order first seen
        std::vector<std::uint32_t> tallied;  // the entries whose copies are not all counted
        std::uint32_t hits = 0, misses = 0;  // lookups of the current window, once the table is full
        bool growing = true;
        bool off = false;
    };

    Table& tableOf(std::int64_t col);
    // The text value of s (at most kMaxBytes, hash h) from a column's table, which is on; `entries`
    // counts the texts of all tables as this thread knows them.
    [[gnu::always_inline]] inline Value lookup(Table& table, std::string_view s, std::uint64_t h,
                                               size_t& entries) {
        const std::uint32_t tag = static_cast<std::uint32_t>(h >> (64 - kTagBits)) << kIndexBits;
        const size_t mask = table.slots.size() - 1;
        size_t i = static_cast<size_t>(h) & mask;
        while (const std::uint32_t slot = table.slots[i]) {
            if ((slot & ~kIndexMask) == tag) {
                const std::uint32_t index = (slot & kIndexMask) - 1;
                Entry& known = table.entries[index];
                if (known.size == s.size() && sameBytes(known.bytes, s.data(), s.size())) {
                    ++table.hits;
                    if (known.uncounted++ == 0) table.tallied.push_back(index);
                    return Value::uncountedCopy(known.value);
                }
            }
            i = (i + 1) & mask;
        }
        return miss(table, s, i, tag, entries);
    }
    // A text not in the table, whose free slot is i.
    [[gnu::noinline]] Value miss(Table& table, std::string_view s, size_t i, std::uint32_t tag, size_t& entries);
    static void countCopies(Table& table) noexcept;
    void rehash(Table& table);
    // Eight bytes at a time (the texts are short): each word folded in by a multiply and a shift.
    static std::uint64_t hash(std::string_view s) {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
        const char* p = s.data();
        size_t n = s.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        if (n > 0) {
            std::uint64_t w = 0;
            if (s.size() >= 8) {
                std::memcpy(&w, s.data() + s.size() - 8, 8);  // the last eight bytes, overlapping
            } else if (n >= 4) {
                // Two overlapping halves.
                std::uint32_t lo, hi;
                std::memcpy(&lo, p, 4);
                std::memcpy(&hi, p + n - 4, 4);
                w = lo | (std::uint64_t{hi} << 32);
            } else {
                for (size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<std::uint8_t>(p[i])} << (8 * i);
            }
            h = (h ^ w) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        h *= 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 29);
    }
    // Whether n bytes (at most kMaxBytes) are equal, a word at a time; the last word overlaps
    // the one before it rather than reading past either text.
    static bool sameBytes(const char* a, const char* b, size_t n) {
        if (n >= 8) {
            std::uint64_t x, y;
            for (size_t i = 0; i + 8 <= n; i += 8) {
                std::memcpy(&x, a + i, 8);
                std::memcpy(&y, b + i, 8);
                if (x != y) return false;
            }
            std::memcpy(&x, a + n - 8, 8);
            std::memcpy(&y, b + n - 8, 8);
            return x == y;
        }
        if (n >= 4) {
            std::uint32_t x, y, u, v;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            std::memcpy(&u, a + n - 4, 4);
            std::memcpy(&v, b + n - 4, 4);
            return x == y && u == v;
        }
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static constexpr std::int64_t kColumns = 256;
    static constexpr size_t kInitialSlots = 64;
    static constexpr size_t kCachedEntries = 2048;
    static constexpr int kIndexBits = 15;
    static constexpr int kTagBits = 32 - kIndexBits;
    static constexpr std::uint32_t kIndexMask = (std::uint32_t{1} << kIndexBits) - 1;
    // A table holds at most 16,384 texts (in 32,768 slots, at most half of them taken), all tables
    // together 65,536.
    static constexpr size_t kMaxEntries = 16'384;
    static constexpr size_t kMaxTotalEntries = 65'536;
    // Once a table is full, a window of this many lookups that mostly missed turns it off.
    static constexpr std::uint32_t kWindow = 16'384;
    std::vector<Table> tables_;
    size_t entries_ = 0;
};

}  // namespace DiduzIO::detail
