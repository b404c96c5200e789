#include "Audit/Tables/ColumnPass.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

#include "Audit/Detail/IndexTable.hpp"
#include "Audit/Detail/UnicodeTrim.hpp"
#include "DiduzCore/Model/ColumnReader.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "Platform/Hash.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit::TableOps {

using DiduzCore::RangeRef;
using DiduzCore::Value;
using DiduzCore::Sheet;
using Group = ColumnPass::Group;
using Detail::BitsHash;
using Detail::IndexTable;
using Detail::TextKey;
using Detail::TextKeyHash;

namespace {

// What the readers need of one distinct text, worked out when it is first seen.
struct TextFacts {
    bool empty = false;        // nothing left after trimming
    bool numeric = false;      // reads as a number
    bool placeholder = false;  // trimmed and lower-cased, one of the placeholders
    std::int64_t length = 0;   // in graphemes
    std::uint32_t keyed = 0;   // its group ignoring case
    std::int64_t cells = 0;    // holding the text
};

class Walk {
  public:
    Walk(const DiduzCore::StyleTable* styles, const Sheet& sheet, std::int64_t col, const std::set<std::string>* placeholders,
         ColumnPass& out)
        : styles_(styles), sheet_(sheet), placeholders_(placeholders), out_(out) {
        const auto& columnStyles = sheet.meta().colStyles;
        if (auto it = columnStyles.find(col); it != columnStyles.end()) columnStyle_ = it->second;
        if (placeholders) out.missing.emplace();
        // A cell without a style of its own takes the column's, unless rows have styles.
        if (sheet.meta().rowStyles.empty()) plainIsDate_ = isDate(columnStyle_) ? 1 : 0;
    }

    // Whether the cells of a block without styles of their own show dates alike (plainNumber).
    bool plainStyles() const { return plainIsDate_ >= 0; }
    // A number whose effective style is the column's, in a block without styles (plainStyles()).
    void plainNumber(std::int64_t row, double stored) {
        pendingRows_[pending_] = row;
        pendingNumbers_[pending_] = stored;
        if (++pending_ == kPending) flushNumbers();
    }
    void cell(std::int64_t row, const Value& v, std::int32_t style) {
        ColumnProfile& p = out_.profile;
        switch (v.kind()) {
            case Value::Kind::number: return number(row, v.asNumber(), style);
            case Value::Kind::text: return pendingText(row, v);
            case Value::Kind::boolean:
                ++p.booleans;
                return counted(row, v.asBool() ? "b1" : "b0", other(row, v));
            case Value::Kind::error:
                ++p.errors;
                if (out_.missing) out_.missing->errorRows.push_back(row);
                return counted(row, "e" + v.scalar().description(), std::nullopt);
            case Value::Kind::array:
            case Value::Kind::lambda:
                ++p.blanks;
                return counted(row, "e" + v.scalar().description(), other(row, v));
            case Value::Kind::blank: return blank(row);
        }
    }
    // Rows of the range without a stored cell.
    void blank(std::int64_t row) {
        ++out_.profile.blanks;
        if (out_.missing) out_.missing->blankRows.push_back(row);
    }

    // After the last cell: the counts kept by distinct value go to the groups and the totals.
    void finish() {
        flushNumbers();
        flushTexts();
        // Empty texts are noted when their block of texts is counted, after the rows without a cell below them.
        if (out_.missing && emptyTexts_) std::ranges::sort(out_.missing->blankRows);
        if (plainIsDate_ == 1) out_.profile.dates += out_.profile.numbers - styledNumbers_;
        numbers_.forEachCounted([&](std::uint32_t g, std::uint32_t hits) { out_.numberGroups[g].second.count = hits; });
        ColumnProfile& p = out_.profile;
        ColumnSummary& s = out_.summary;
        for (std::size_t i = 0; i < facts_.size(); ++i) {
            const TextFacts& f = facts_[i];
            out_.textGroups[i].count = f.cells;
            if (f.empty) continue;
            p.texts += f.cells;
            if (f.numeric) p.numericTexts += f.cells;
            s.count += f.cells;
            s.minLength = s.minLength ? std::min(*s.minLength, f.length) : f.length;
            s.maxLength = s.maxLength ? std::max(*s.maxLength, f.length) : f.length;
            keyed[f.keyed].count += f.cells;
        }
    }

    std::vector<Group> keyed;  // distinct values other than numbers: texts ignoring case, logicals, errors

  private:
    // Numbers wait in a small buffer and are then counted in one short loop (flushNumbers): what they
    // add to does not depend on the other kinds of cell, so only their own order matters.
    void number(std::int64_t row, double stored, std::int32_t style) {
        if (dateStyle(row, style)) ++out_.profile.dates;
        ++styledNumbers_;
        pendingRows_[pending_] = row;
        pendingNumbers_[pending_] = stored;
        if (++pending_ == kPending) flushNumbers();
    }
    void flushNumbers() {
        const std::size_t n = pending_;
        pending_ = 0;
        if (n == 0) return;
        out_.profile.numbers += static_cast<std::int64_t>(n);
        out_.summary.count += static_cast<std::int64_t>(n);
        out_.numbers.insert(out_.numbers.end(), pendingNumbers_.begin(), pendingNumbers_.begin() + static_cast<std::ptrdiff_t>(n));
        std::int64_t integers = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double stored = pendingNumbers_[k];
            const double x = stored == 0 ? 0.0 : stored;  // -0 and 0 are one value
            integers += stored == std::trunc(stored) ? 1 : 0;
            pendingKeys_[k] = std::bit_cast<std::uint64_t>(x);
        }
        out_.profile.integers += integers;
        numbers_.countAll(std::span<const std::uint64_t>(pendingKeys_.data(), n), [&](std::size_t k) {
            out_.numberGroups.push_back({std::bit_cast<double>(pendingKeys_[k]), Group{pendingRows_[k], 0}});
        });
    }

    // Texts wait like numbers: counting them in a loop of their own lets the reads of their storage, asked
    // for a few texts ahead, overlap.
    void pendingText(std::int64_t row, const Value& v) {
        pendingTextRows_[pendingTexts_] = row;
        pendingTextValues_[pendingTexts_] = &v;
        if (++pendingTexts_ == kPending) flushTexts();
    }
    void flushTexts() {
        const std::size_t n = pendingTexts_;
        pendingTexts_ = 0;
        constexpr std::size_t kAhead = 16;
        for (std::size_t k = 0; k < std::min(n, kAhead); ++k) pendingTextValues_[k]->prefetchText();
        for (std::size_t k = 0; k < n; ++k) {
            if (k + kAhead < n) ahead(*pendingTextValues_[k + kAhead]);
            text(pendingTextRows_[k], TextKey::of(*pendingTextValues_[k]));
        }
    }
    // Asks for what counting a text a few texts ahead will touch, so that the cache misses of several texts
    // overlap: its storage and, once the table has outgrown the nearer caches, the slot it is looked up in.
    void ahead(const Value& v) const {
        v.prefetchText();
        if (texts_.large() && v.foldTag() != Value::unkeyedTextTag) texts_.prefetch(TextKey{{}, v.foldTag()});
    }

    // Texts are counted by distinct text (finish adds them up); only the rows of empty texts and of
    // placeholders are noted as they come.
    void text(std::int64_t row, const TextKey& key) {
        bool fresh = false;
        const std::uint32_t i = texts_.insert(key, fresh);
        if (fresh) {
            facts_.push_back(factsOf(row, key.text));
            out_.textGroups.push_back(Group{row, 0});
        }
        TextFacts& f = facts_[i];
        ++f.cells;
        if (f.empty) [[unlikely]] {
            emptyTexts_ = true;
            blank(row);
        }
        else if (f.placeholder) [[unlikely]]
            out_.missing->placeholderRows.push_back(row);
    }

    TextFacts factsOf(std::int64_t row, std::string_view t) {
        TextFacts f;
        const std::string_view trimmed = Detail::trimUnicodeSpaces(t);
        f.empty = trimmed.empty();
        if (f.empty) return f;
        f.numeric = Value::parseNumber(t).has_value();
        f.placeholder = placeholders_ && placeholders_->contains(Platform::toLower(trimmed));
        f.length = static_cast<std::int64_t>(Platform::graphemeCount(t));
        f.keyed = keyOf(row, "t" + Platform::toLower(t));
        return f;
    }

    std::uint32_t keyOf(std::int64_t row, std::string key) {
        auto [it, fresh] = keys_.try_emplace(std::move(key), static_cast<std::uint32_t>(keyed.size()));
        if (fresh) keyed.push_back(Group{row, 0});
        return it->second;
    }
    // A counted value other than a number or a text: its distinct key and its display group.
    void counted(std::int64_t row, std::string key, std::optional<std::uint32_t> shown) {
        ++out_.summary.count;
        ++keyed[keyOf(row, std::move(key))].count;
        if (shown) ++out_.otherGroups[*shown].count;
    }
    std::uint32_t other(std::int64_t row, const Value& v) {
        auto [it, fresh] = others_.try_emplace(v.description(), static_cast<std::uint32_t>(out_.otherGroups.size()));
        if (fresh) out_.otherGroups.push_back(Group{row, 0});
        return it->second;
    }

    // The effective style of the cell (its own, else the row's, else the column's) shows dates or times.
    bool dateStyle(std::int64_t row, std::int32_t style) {
        if (!styles_) return false;
        if (style == 0) {
            if (plainIsDate_ >= 0) return plainIsDate_ == 1;
            const auto& rowStyles = sheet_.meta().rowStyles;
            if (auto it = rowStyles.empty() ? rowStyles.end() : rowStyles.find(row); it != rowStyles.end()) style = it->second;
            else style = columnStyle_;
        }
        return isDate(style);
    }
    bool isDate(std::int32_t style) {
        if (!styles_) return false;
        const auto i = static_cast<std::size_t>(style);
        if (i >= isDate_.size()) isDate_.resize(i + 1, -1);
        if (isDate_[i] < 0) isDate_[i] = isDateFormat((*styles_)[style].numberFormat) ? 1 : 0;
        return isDate_[i] == 1;
    }

    const DiduzCore::StyleTable* styles_;
    const Sheet& sheet_;
    const std::set<std::string>* placeholders_;
    ColumnPass& out_;
    std::vector<std::int8_t> isDate_;
    std::int32_t columnStyle_ = 0;
    std::int8_t plainIsDate_ = -1;  // whether a cell without a style shows a date, when rows have no styles
    static constexpr std::size_t kPending = 256;
    std::array<double, kPending> pendingNumbers_;
    std::array<std::int64_t, kPending> pendingRows_;
    std::array<std::uint64_t, kPending> pendingKeys_;
    std::size_t pending_ = 0;
    std::int64_t styledNumbers_ = 0;  // numbers read through cell(), their dates counted there
    std::array<const Value*, kPending> pendingTextValues_;  // valid while the store is unchanged
    std::array<std::int64_t, kPending> pendingTextRows_;
    std::size_t pendingTexts_ = 0;
    bool emptyTexts_ = false;  // an empty text has been noted as a blank row
    IndexTable<std::uint64_t, BitsHash> numbers_;
    IndexTable<TextKey, TextKeyHash> texts_;
    std::vector<TextFacts> facts_;
    std::unordered_map<std::string, std::uint32_t> keys_;
    std::unordered_map<std::string, std::uint32_t> others_;
};

// The inferred type and dominant kind from the counts.
void classify(ColumnProfile& p) {
    const std::int64_t n = p.numbers + p.texts + p.booleans;
    if (n == 0) return;
    const InferredColumnType numeric = p.dates == p.numbers      ? InferredColumnType::date
                                       : p.integers == p.numbers ? InferredColumnType::integer
                                                                 : InferredColumnType::number;
    p.dominantType = (p.booleans > p.numbers && p.booleans > p.texts) ? InferredColumnType::boolean
                     : p.texts > p.numbers                            ? InferredColumnType::text
                                                                      : numeric;
    const std::int64_t m = std::max({p.numbers, p.texts, p.booleans});
    p.dominantShare = static_cast<double>(m) / static_cast<double>(n);
    p.type = m == n ? p.dominantType : InferredColumnType::mixed;
}

// The computed value of the cell at `row`, blank when none is stored.
Value valueAt(const Sheet& sheet, std::int64_t row, std::int64_t col) { return sheet.value(row, col); }

// The numbers added from the smallest upward, so that the last digit does not hang on the rows' order (the
// same numbers sorted otherwise give the same sum). Equal values lie side by side in that order, so with few
// distinct values only those are sorted, each then added as often as it occurs.
double ascendingSum(const ColumnPass& pass) {
    double total = 0;
    if (pass.numberGroups.size() * 4 <= pass.numbers.size()) {
        std::vector<std::pair<double, std::int64_t>> values;
        values.reserve(pass.numberGroups.size());
        for (const auto& [x, g] : pass.numberGroups) values.emplace_back(x, g.count);
        std::ranges::sort(values, {}, &std::pair<double, std::int64_t>::first);
        for (const auto& [x, count] : values)
            for (std::int64_t k = 0; k < count; ++k) total += x;
        return total;
    }
    std::vector<double> sorted = pass.numbers;
    std::ranges::sort(sorted);
    for (double x : sorted) total += x == 0 ? 0.0 : x;  // -0 and 0 are one value
    return total;
}

void summarise(ColumnPass& pass, const Walk& walk, const Sheet& sheet, std::int64_t col) {
    const std::vector<Group>& keyed = walk.keyed;
    ColumnSummary& s = pass.summary;
    s.type = pass.profile.type;
    s.blanks = pass.profile.blanks;
    s.errors = pass.profile.errors;
    s.distinct = static_cast<std::int64_t>(pass.numberGroups.size() + keyed.size());
    const Group* best = nullptr;
    auto pick = [&](const Group& g) {
        if (!best || g.count > best->count || (g.count == best->count && g.firstRow < best->firstRow)) best = &g;
    };
    for (const auto& [x, g] : pass.numberGroups) pick(g);
    for (const Group& g : keyed) pick(g);
    if (best) {
        s.mostFrequent = valueAt(sheet, best->firstRow, col).scalar().description();
        s.mostFrequentCount = best->count;
    }
    const std::size_t n = pass.numbers.size();
    if (n == 0) return;
    s.numericCount = static_cast<std::int64_t>(n);
    s.sum = ascendingSum(pass);
    s.mean = *s.sum / static_cast<double>(n);
    double lo = pass.numberGroups.front().first, hi = lo;
    for (const auto& [x, g] : pass.numberGroups) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    s.min = lo;
    s.max = hi;
    if (n > 1) {
        double squares = 0;
        for (double x : pass.numbers) squares += (x - *s.mean) * (x - *s.mean);
        s.standardDeviation = std::sqrt(squares / static_cast<double>(n - 1));
    }
    RankedNumbers ranked(pass);
    const auto plain = [](double x) { return x == 0 ? 0.0 : x; };
    s.median = n % 2 ? plain(ranked.at(n / 2)) : (plain(ranked.at(n / 2 - 1)) + plain(ranked.at(n / 2))) / 2;
}

}  // namespace

ColumnPass readColumn(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, const RangeRef& range, std::int64_t column,
                      const std::set<std::string>* placeholders) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size())) return {};
    return readColumn(*workbook.sheets[static_cast<std::size_t>(sheetIndex)], &workbook.styles, range, column, placeholders);
}

ColumnPass readColumn(const Sheet& sheet, const DiduzCore::StyleTable* styles, const RangeRef& range, std::int64_t column,
                      const std::set<std::string>* placeholders) {
    ColumnPass pass;
    if (column < 0 || column > range.c1 - range.c0) return pass;
    const std::int64_t col = range.c0 + column;
    Walk walk(styles, sheet, col, placeholders, pass);
    pass.numbers.reserve(static_cast<std::size_t>(std::min(sheet.cells().columnSize(col), range.r1 - range.r0 + 1)));
    std::int64_t next = range.r0;  // the first row not yet read
    // A block without formulas or styles of its own (plain) hands its numbers straight to the walk.
    const auto read = [&]<bool kPlain>(const DiduzCore::ColumnReader::Run& run) {
        int slot = run.slot;
        for (int w = run.lo >> 6; w <= (run.hi >> 6); ++w) {
            std::uint64_t bits = run.present[w];
            if (w == (run.lo >> 6) && (run.lo & 63)) bits &= ~((std::uint64_t{1} << (run.lo & 63)) - 1);
            if (w == (run.hi >> 6) && (run.hi & 63) != 63) bits &= (std::uint64_t{1} << ((run.hi & 63) + 1)) - 1;
            for (; bits; bits &= bits - 1, ++slot) {
                const std::int64_t row = run.base + (w << 6) + std::countr_zero(bits);
                for (; next < row; ++next) walk.blank(next);
                next = row + 1;
                if constexpr (kPlain) {
                    const Value& v = run.values[slot];
                    if (v.isNumber()) walk.plainNumber(row, v.asNumber());
                    else walk.cell(row, v, 0);
                } else {
                    const DiduzCore::Formula* f = run.formulas ? run.formulas[slot].get() : nullptr;
                    walk.cell(row, f ? f->value : run.values[slot], run.styles ? run.styles[slot] : 0);
                }
            }
        }
    };
    DiduzCore::ColumnReader(sheet.cells(), col).forEachRun(range.r0, range.r1, [&](const DiduzCore::ColumnReader::Run& run) {
        if (!run.formulas && !run.styles && walk.plainStyles()) read.template operator()<true>(run);
        else read.template operator()<false>(run);
        return true;
    });
    for (; next <= range.r1; ++next) walk.blank(next);
    walk.finish();
    classify(pass.profile);
    if (pass.missing) pass.missing->column = column;
    summarise(pass, walk, sheet, col);
    return pass;
}

std::vector<std::pair<std::string, std::int64_t>> shownValueCounts(const ColumnPass& pass, const Sheet& sheet,
                                                                   std::int64_t col) {
    struct Shown {
        std::string text;
        Group group;
    };
    std::vector<Shown> all;
    auto add = [&](const Group& g) {
        if (g.count > 0) all.push_back({valueAt(sheet, g.firstRow, col).description(), g});
    };
    for (const auto& [x, g] : pass.numberGroups) add(g);
    for (const Group& g : pass.textGroups) add(g);
    for (const Group& g : pass.otherGroups) add(g);
    std::ranges::sort(all, {}, [](const Shown& s) { return s.group.firstRow; });
    std::vector<std::pair<std::string, std::int64_t>> out;
    std::unordered_map<std::string, std::size_t> index;
    for (Shown& s : all) {
        auto [it, fresh] = index.try_emplace(s.text, out.size());
        if (fresh) out.emplace_back(std::move(s.text), 0);
        out[it->second].second += s.group.count;
    }
    return out;
}

RankedNumbers::RankedNumbers(const ColumnPass& pass) : numbers_(&pass.numbers) {
    recent_.fill({std::numeric_limits<std::size_t>::max(), 0.0});
    // Few distinct values: rank k is the first value whose count below and its own reach past k.
    if (pass.numberGroups.size() * 4 > pass.numbers.size()) return;
    below_.reserve(pass.numberGroups.size());
    for (const auto& [x, g] : pass.numberGroups) below_.emplace_back(x, g.count);
    std::ranges::sort(below_, {}, &std::pair<double, std::int64_t>::first);
    std::int64_t seen = 0;
    for (auto& [x, count] : below_) seen += std::exchange(count, seen);
}

double RankedNumbers::at(std::size_t rank) {
    for (const auto& [k, x] : recent_)
        if (k == rank) return x;
    const double x = find(rank);
    recent_[next_++ % recent_.size()] = {rank, x};
    return x;
}

double RankedNumbers::find(std::size_t rank) {
    double x = 0;
    if (!below_.empty()) {
        const auto k = static_cast<std::int64_t>(rank);
        auto it = std::upper_bound(below_.begin(), below_.end(), k, [](std::int64_t v, const auto& e) { return v < e.second; });
        x = std::prev(it)->first;
    } else {
        if (copy_.empty()) copy_ = *numbers_;
        const auto nth = copy_.begin() + static_cast<std::ptrdiff_t>(rank);
        std::nth_element(copy_.begin(), nth, copy_.end());
        x = *nth;
    }
    return x == 0 ? signedZero(rank) : x;
}

double RankedNumbers::signedZero(std::size_t rank) {
    if (negatives_ < 0) negatives_ = std::ranges::count_if(*numbers_, [](double x) { return x < 0; });
    // A stable sort keeps the zeros in row order right after the negative numbers.
    std::int64_t zero = static_cast<std::int64_t>(rank) - negatives_;
    for (double x : *numbers_)
        if (x == 0 && zero-- == 0) return x;
    return 0.0;
}

}  // namespace Audit::TableOps
