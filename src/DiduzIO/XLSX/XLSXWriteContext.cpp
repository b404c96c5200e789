/*
 * Keeps what must be unique across a saved workbook: shared strings, table ids and table names.
 * Strings are found through an open-addressing hash table whose slots hold a hash and the string's
 * index plus one, zero marking a free slot. The file also formats ranges as absolute references.
 */
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"

#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using XLSXDetail::asciiUpper;

std::int64_t XLSXWriteContext::sharedString(std::string_view text) {
    ++stringRefs;
    // Texts are looked up by their composed form; most texts (ASCII ones, and those already composed)
    // are their own key.
    std::string composed;
    std::string_view key = text;
    if (!Platform::isNFC(text)) {
        composed = Platform::toNFC(text);
        if (composed != text) key = composed;
    }
    // Masking replaces a modulo, so the slot count must be a power of two. Texts with the same
    // composed form share one entry, which keeps the spelling met first.
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i].index != 0; i = (i + 1) & mask) {
        if (slots_[i].hash != hash) continue;
        const std::int64_t id = slots_[i].index - 1;
        const auto k = composed_.empty() ? composed_.end() : composed_.find(id);
        if ((k == composed_.end() ? std::string_view(strings[static_cast<std::size_t>(id)])
                                  : std::string_view(k->second)) == key)
            return id;
    }
    const auto id = static_cast<std::int64_t>(strings.size());
    strings.emplace_back(text);
    // Only a key that differs from its text is stored; the lookup above falls back to the string
    // itself.
    if (key.data() == composed.data()) composed_.emplace(id, std::move(composed));
    slots_[i] = {hash, id + 1};
    // At most half the slots stay filled, so probing always meets a free one. With 16 slots, the
    // ninth string doubles them.
    if (strings.size() * 2 > slots_.size()) grow();
    return id;
}

void XLSXWriteContext::grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& s : slots_) {
        if (s.index == 0) continue;
        std::size_t i = s.hash & mask;
        while (bigger[i].index != 0) i = (i + 1) & mask;
        bigger[i] = s;
    }
    slots_ = std::move(bigger);
}

void XLSXWriteContext::claimTable(DiduzCore::TableDef& table) {
    // A taken or non-positive id becomes the highest one plus one: with 1, 2 and 5 claimed,
    // another 2 becomes 6.
    if (table.id < 1 || tableIDs_.contains(table.id)) table.id = tableIDs_.empty() ? 1 : std::max<std::int64_t>(*tableIDs_.rbegin() + 1, 1);
    tableIDs_.insert(table.id);
    // ASCII case is ignored: if Sales is claimed, SALES becomes SALES_2.
    if (tableNames_.contains(asciiUpper(table.name))) {
        const std::string base = table.name;
        for (std::int64_t n = 2;; ++n) {
            table.name = base + "_" + std::to_string(n);
            if (!tableNames_.contains(asciiUpper(table.name))) break;
        }
    }
    tableNames_.insert(asciiUpper(table.name));
}

std::string ExcelLimits::absolute(const DiduzCore::RangeRef& r) {
    using DiduzCore::A1::columnName;
    using DiduzCore::Limits::maxCols;
    using DiduzCore::Limits::maxRows;
    const bool wholeRows = r.c0 == 0 && r.c1 == maxCols - 1;
    const bool wholeCols = r.r0 == 0 && r.r1 == maxRows - 1;
    // Rows 2 to 4, counted from zero, give $3:$5 when all columns are covered. A range covering
    // the whole sheet takes the cell form below.
    if (wholeRows && !wholeCols) return "$" + std::to_string(r.r0 + 1) + ":$" + std::to_string(r.r1 + 1);
    if (wholeCols && !wholeRows) return "$" + columnName(r.c0) + ":$" + columnName(r.c1);
    std::string s = "$" + columnName(r.c0) + "$" + std::to_string(r.r0 + 1);
    if (!r.isSingleCell()) s += ":$" + columnName(r.c1) + "$" + std::to_string(r.r1 + 1);
    return s;
}

}  // namespace DiduzIO
