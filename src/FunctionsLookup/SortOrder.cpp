/*
 * Computes a sorted order of line indices without moving the values themselves. permutation()
 * condenses the first key of each line into a small record, stable-sorts those records and returns
 * their line numbers; compareItems() settles whatever the records cannot, as well as all later
 * keys. Both ways of comparing must agree on the order, because a single sort mixes them.
 */
#include "FunctionsLookup/SortOrder.hpp"

#include <algorithm>
#include <numeric>

namespace FunctionsLookup::SortOrder {

using DiduzCore::Value;

// Compares by class first (0 numbers, 1 texts, 2 booleans, 4 blanks) and by content only within
// the same class.
int compareItems(const Value& a, const Value& b, bool descending) {
    const int ra = DiduzCore::sortClass(a), rb = DiduzCore::sortClass(b);
    // Settled before the direction is applied, otherwise the negation at the end would move blanks
    // to the front of a descending sort.
    if (ra == 4 || rb == 4) {
        if (ra == rb) return 0;
        return ra == 4 ? 1 : -1;  // blanks last in either direction
    }
    int c = 0;
    if (ra != rb) {
        c = ra < rb ? -1 : 1;
    } else {
        switch (ra) {
            case 0: {
                const double x = a.asNumber(), y = b.asNumber();
                c = x < y ? -1 : (x > y ? 1 : 0);
                break;
            }
            case 1:
                c = DiduzCore::TextOrder::compareTexts(a.textView(), a.textIsASCII(), b.textView(),
                                                       b.textIsASCII());
                break;
            case 2:
                c = a.asBool() == b.asBool() ? 0 : (a.asBool() ? 1 : -1);
                break;
            // Values of the remaining class tie with each other, so the stable sort leaves them in
            // input order.
            default:
                c = 0;
                break;
        }
    }
    return descending ? -c : c;
}

namespace {

// The first key of one line in a compact form, so that most comparisons read only this record: the rank, the
// number, and for texts the first 16 bytes upper-cased (ASCII) packed big-endian.
struct Entry {
    // p0 holds text bytes 0 to 7 and p1 bytes 8 to 15, the earliest byte most significant, so
    // comparing the integers compares the bytes in order.
    std::uint64_t p0 = 0;
    std::uint64_t p1 = 0;
    double number = 0;
    std::uint32_t length = 0;
    std::uint8_t rank = 4;
    bool asciiText = false;
    std::int64_t line = 0;
};

Entry entryFor(const Value& v, std::int64_t line) {
    Entry e;
    e.line = line;
    e.rank = static_cast<std::uint8_t>(DiduzCore::sortClass(v));
    if (v.isNumber()) e.number = v.asNumber();
    if (v.isText() && v.textIsASCII()) {
        const std::string_view t = v.textView();
        e.asciiText = true;
        // Capping the length loses nothing, as firstKey compares lengths only when both are at
        // most 16.
        e.length = t.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t.size());
        for (std::size_t i = 0; i < 16; ++i) {
            unsigned char c = i < t.size() ? static_cast<unsigned char>(t[i]) : 0;
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            (i < 8 ? e.p0 : e.p1) |= static_cast<std::uint64_t>(c) << (8 * (7 - (i & 7)));
        }
    }
    return e;
}

}  // namespace

std::vector<std::int64_t> permutation(std::int64_t count, const std::vector<SortKey>& keys) {
    // A negative count is treated as zero and gives an empty order.
    const std::size_t n = static_cast<std::size_t>(count > 0 ? count : 0);
    std::vector<std::int64_t> order(n);
    if (keys.empty() || n == 0) {
        std::iota(order.begin(), order.end(), std::int64_t{0});
        return order;
    }
    const SortKey& first = keys.front();
    std::vector<Entry> entries;
    entries.reserve(n);
    // Each key must hold at least count values; they are indexed here and in the comparator
    // without a bounds check.
    for (std::size_t i = 0; i < n; ++i)
        entries.push_back(entryFor(first.values[i], static_cast<std::int64_t>(i)));
    auto firstKey = [&first](const Entry& a, const Entry& b) -> int {
        if (a.rank == 0 && b.rank == 0) {
            const int c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
            return first.descending ? -c : c;
        }
        // Texts that differ within 16 bytes are settled from the record. Shorter texts are padded
        // with zero bytes, so on equal bytes the length decides. If either is longer than 16, the
        // full values are compared.
        if (a.asciiText && b.asciiText) {
            int c = 0;
            if (a.p0 != b.p0)
                c = a.p0 < b.p0 ? -1 : 1;
            else if (a.p1 != b.p1)
                c = a.p1 < b.p1 ? -1 : 1;
            else if (a.length <= 16 && b.length <= 16)
                c = a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
            else
                return compareItems(first.values[static_cast<std::size_t>(a.line)],
                                    first.values[static_cast<std::size_t>(b.line)], first.descending);
            return first.descending ? -c : c;
        }
        return compareItems(first.values[static_cast<std::size_t>(a.line)],
                            first.values[static_cast<std::size_t>(b.line)], first.descending);
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (const int c = firstKey(a, b); c != 0) return c < 0;
        // Later keys are consulted only while all earlier ones tie. Returning false after the last
        // one marks the lines as equivalent, which is what lets stable_sort keep their input
        // order.
        for (std::size_t k = 1; k < keys.size(); ++k) {
            const SortKey& key = keys[k];
            const int c = compareItems(key.values[static_cast<std::size_t>(a.line)],
                                       key.values[static_cast<std::size_t>(b.line)], key.descending);
            if (c != 0) return c < 0;
        }
        return false;
    });
    for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].line;
    return order;
}

}  // namespace FunctionsLookup::SortOrder
