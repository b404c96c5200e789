#include "DiduzIO/CSV/CSVReader.hpp"

#include <emmintrin.h>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzIO {

using DiduzCore::Cell;
using DiduzCore::Value;

namespace {

constexpr std::int64_t gridRows = 1'048'576;
constexpr std::int64_t gridColumns = 16'384;

const std::array<double, 23>& powersOfTen() {
    static const std::array<double, 23> table = [] {
        std::array<double, 23> t{};
        double v = 1;
        for (int i = 0; i < 23; ++i) {
            t[static_cast<size_t>(i)] = v;
            v *= 10;
        }
        return t;
    }();
    return table;
}

inline bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// ---- encodings ----

bool CSVReader::isValidUTF8(std::string_view bytes) {
    return Platform::UTF8::isValid(bytes);
}

CSVReader::Decoded CSVReader::decode(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced) {
    return TextDecoding::decode(data, forced);
}

// ---- sniffing ----

std::uint8_t CSVReader::sniffDelimiter(std::string_view bytes) {
    static constexpr std::uint8_t candidates[4] = {',', ';', '\t', '|'};
    const size_t n = bytes.size();
    const size_t limit = std::min<size_t>(n, 262'144);
    std::vector<std::array<int, 4>> lines;
    std::array<int, 4> counts{};
    bool content = false, quoted = false;
    size_t i = 0;
    auto record = [&] {
        if (content) lines.push_back(counts);
        counts = {};
        content = false;
    };
    while (i < limit && lines.size() < 100) {
        std::uint8_t c = static_cast<std::uint8_t>(bytes[i]);
        if (c == '"') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted) {
            if (c != '\n' && c != '\r') content = true;
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r') {
            record();
            if (c == '\r' && i + 1 < limit && bytes[i + 1] == '\n') ++i;
            ++i;
            continue;
        }
        for (int k = 0; k < 4; ++k)
            if (c == candidates[k]) ++counts[static_cast<size_t>(k)];
        content = true;
        ++i;
    }
    if (i >= n && lines.size() < 100) record();
    if (lines.empty()) return ',';
    double best = -1;
    std::uint8_t winner = ',';
    for (size_t k = 0; k < 4; ++k) {
        std::vector<int> values;
        for (const auto& l : lines)
            if (l[k] > 0) values.push_back(l[k]);
        if (values.empty()) continue;
        std::sort(values.begin(), values.end());
        int mode = 0;
        size_t modeCount = 0;
        for (size_t a = 0; a < values.size();) {
            size_t b = a;
            while (b < values.size() && values[b] == values[a]) ++b;
            if (b - a >= modeCount) {  // ascending: an equal count later means a larger value
                modeCount = b - a;
                mode = values[a];
            }
            a = b;
        }
        double score = (static_cast<double>(modeCount) / static_cast<double>(lines.size())) *
                       (1.0 + static_cast<double>(std::min(mode, 20)) / 100.0);
        if (score > best) {
            best = score;
            winner = candidates[k];
        }
    }
    return winner;
}

bool CSVReader::sniffDecimalComma(std::string_view bytes, std::uint8_t delimiter) {
    const size_t limit = std::min<size_t>(bytes.size(), 131'072);
    if (limit == 0) return false;
    size_t i = 0;
    std::int64_t commaVotes = 0, pointVotes = 0;
    while (i < limit) {
        if (bytes[i] == '-') ++i;
        int intDigits = 0, fracDigits = 0;
        char separator = 0;
        bool numeric = true;
        while (i < limit) {
            std::uint8_t c = static_cast<std::uint8_t>(bytes[i]);
            if (c == delimiter || c == '\n' || c == '\r') {
                ++i;
                break;
            }
            ++i;
            if (c == '"') continue;
            if (isDigit(c)) {
                ++(separator ? fracDigits : intDigits);
            } else if (c == '.' || c == ',') {
                if (separator)
                    numeric = false;
                else
                    separator = static_cast<char>(c);
            } else {
                numeric = false;
            }
        }
        if (numeric && intDigits >= 1 && fracDigits >= 1 && !(fracDigits == 3 && intDigits < 4))
            ++(separator == ',' ? commaVotes : pointVotes);
    }
    return commaVotes > pointVotes;
}

// ---- inference ----

std::optional<CSVReader::Number> CSVReader::number(std::string_view s, bool decimalComma,
                                                   bool keepLeadingZeros) {
    const char dec = decimalComma ? ',' : '.';
    const char grp = decimalComma ? '.' : ',';
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    bool percent = false;
    if (s.back() == '%') {
        s.remove_suffix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.empty()) return std::nullopt;
        percent = true;
    }
    bool negative = false;
    if (s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    } else if (s.front() == '+') {
        s.remove_prefix(1);
        if (!percent && s.size() >= 7) {
            bool digitsOnly = true;
            for (char c : s)
                if (!isDigit(static_cast<std::uint8_t>(c))) {
                    digitsOnly = false;
                    break;
                }
            if (digitsOnly) return std::nullopt;
        }
    }
    if (s.empty()) return std::nullopt;

    std::uint64_t mantissa = 0;
    int digits = 0, intDigits = 0, fracDigits = 0, groupDigits = 0, groups = 0;
    bool seenDecimal = false, hasExponent = false;
    size_t exponentAt = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(s[i]);
        if (isDigit(c)) {
            ++digits;
            if (digits <= 19) mantissa = mantissa * 10 + (c - '0');
            if (!seenDecimal) {
                ++intDigits;
                ++groupDigits;
            } else {
                ++fracDigits;
            }
        } else if (c == static_cast<std::uint8_t>(dec)) {
            if (seenDecimal) return std::nullopt;
            if (groups > 0 && groupDigits != 3) return std::nullopt;
            seenDecimal = true;
        } else if (c == static_cast<std::uint8_t>(grp)) {
            if (seenDecimal || intDigits == 0) return std::nullopt;
            if (groups == 0 ? (groupDigits < 1 || groupDigits > 3) : groupDigits != 3) return std::nullopt;
            ++groups;
            groupDigits = 0;
        } else if (c == 'e' || c == 'E') {
            if (digits == 0) return std::nullopt;
            if (groups > 0 && !seenDecimal && groupDigits != 3) return std::nullopt;
            size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            if (j >= s.size()) return std::nullopt;
            for (size_t k = j; k < s.size(); ++k)
                if (!isDigit(static_cast<std::uint8_t>(s[k]))) return std::nullopt;
            hasExponent = true;
            exponentAt = i;
            break;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    if (!hasExponent && groups > 0 && !seenDecimal && groupDigits != 3) return std::nullopt;
    if (keepLeadingZeros && intDigits >= 2 && s.front() == '0') return std::nullopt;

    double value;
    if (!hasExponent && intDigits >= 16) {
        if (seenDecimal || groups > 0) return std::nullopt;
        double v;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v < 9e18)) return std::nullopt;
        char buf[24];
        auto t = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
        if (std::string_view(buf, static_cast<size_t>(t.ptr - buf)) != s) return std::nullopt;
        value = v;
    } else if (groups == 0 && !hasExponent && digits <= 15 && fracDigits <= 22) {
        value = static_cast<double>(mantissa) / powersOfTen()[static_cast<size_t>(fracDigits)];
    } else {
        // The clean text: grouping dropped, the decimal separator as "."; short fields stay on the stack.
        char local[64];
        std::string heap;
        char* clean = local;
        if (s.size() > sizeof local) {
            heap.resize(s.size());
            clean = heap.data();
        }
        size_t n = 0;
        const size_t end = hasExponent ? exponentAt : s.size();
        for (size_t i = 0; i < end; ++i) {
            const char c = s[i];
            if (c == grp) continue;
            clean[n++] = c == dec ? '.' : c;
        }
        for (size_t i = end; i < s.size(); ++i) clean[n++] = s[i];
        auto r = std::from_chars(clean, clean + n, value);
        if (r.ec != std::errc() || r.ptr != clean + n || !std::isfinite(value)) return std::nullopt;
    }
    if (negative) value = -value;
    if (percent) value /= 100;
    return Number{value, percent};
}

CSVReader::Inferred CSVReader::inferredKind(std::string_view field, bool decimalComma,
                                            bool keepLeadingZeros) {
    using K = Inferred::Kind;
    if (field.empty()) return {};
    const std::uint8_t first = static_cast<std::uint8_t>(field[0]);
    if (first == ' ' || first == '+' || first == ',' || first == '-' || first == '.' || isDigit(first)) {
        if (auto n = number(field, decimalComma, keepLeadingZeros))
            return Inferred{n->isPercent ? K::percent : K::number, n->value};
        if (isDigit(first) && field.size() >= 4) {
            const bool colon = field.find(':') != std::string_view::npos;
            if (field.size() >= 8 && field[4] == '-') {
                if (auto serial = ISODate::serial(field, false); serial && *serial >= 1)
                    return Inferred{colon ? K::dateTime : K::date, *serial};
            }
            if (field.size() > 12) return {};
            if (colon && field.find('-') == std::string_view::npos) {
                if (auto serial = ISODate::serial(field, false); serial && *serial < 1)
                    return Inferred{K::time, *serial};
            }
        }
        return {};
    }
    if (first == '#') {
        if (field.size() > 8) return {};
        std::string upper(field);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (auto e = DiduzCore::cellErrorFromString(upper)) {
            Inferred r;
            r.kind = K::error;
            r.error = *e;
            return r;
        }
        return {};
    }
    if (field.size() == 4 || field.size() == 5) {
        char upper[5];
        for (size_t i = 0; i < field.size(); ++i) {
            char c = field[i];
            upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
        std::string_view u(upper, field.size());
        if (u == "TRUE" || u == "FALSE") {
            Inferred r;
            r.kind = K::boolean;
            r.boolean = u == "TRUE";
            return r;
        }
    }
    return {};
}

// ---- parsing ----

namespace {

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
class TextCache {
    static constexpr size_t kMaxBytes = 40;

  public:
    TextCache() = default;
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;
    ~TextCache() { countCopies(); }

    // The text value of a field of column `col`.
    [[gnu::always_inline]] inline Value text(std::int64_t col, std::string_view s) {
        if (s.size() > kMaxBytes || col >= kColumns) return Value::text(s);
        Table& table = tableOf(col);
        if (table.off) return Value::text(s);
        return lookup(table, col, s, hash(s));
    }

    // A field of a block's column whose text value is still to be made.
    struct Pending {
        std::uint64_t hash;
        std::uint32_t index;       // of the value among the column's values
        std::uint32_t begin, end;  // the bytes from the start of the block
    };
    // values[item.index] = text(col, item's bytes) for the n items in order, into values that are
    // blank. The slots and entries the lookups of a large table read are fetched ahead, so that their
    // cache misses overlap.
    [[gnu::noinline]] void texts(std::int64_t col, const char* base, Pending* items, size_t n, Value* values) {
        Table* table = col < kColumns ? &tableOf(col) : nullptr;
        // A table of a few thousand entries stays in cache: its lookups need no fetching ahead.
        const bool ahead = table && !table->off && table->entries.size() > kCachedEntries;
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
                if (const std::uint32_t slot = table->slots[item.hash & mask])
                    __builtin_prefetch(&table->entries[(slot & kIndexMask) - 1]);
            }
        }
        // The slots are blank, so each value is made in place.
        for (size_t k = 0; k < n; ++k) {
            const Pending& item = items[k];
            const std::string_view s(base + item.begin, item.end - item.begin);
            Value* const value = values + item.index;
            if (!table || table->off || s.size() > kMaxBytes)
                new (value) Value(Value::text(s));
            else
                new (value) Value(lookup(*table, col, s, ahead ? item.hash : hash(s)));
        }
    }

    // Adds the copies handed out so far to the reference counts of their texts.
    void countCopies() noexcept {
        for (const std::uint32_t at : tallied_) {
            Entry& e = tables_[at >> kIndexBits].entries[at & kIndexMask];
            e.value.countCopies(e.uncounted);
            e.uncounted = 0;
        }
        tallied_.clear();
    }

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
        std::uint32_t hits = 0, misses = 0;  // lookups of the current window, once the table is full
        bool growing = true;
        bool off = false;
    };

    Table& tableOf(std::int64_t col) {
        if (static_cast<size_t>(col) >= tables_.size()) tables_.resize(static_cast<size_t>(col) + 1);
        Table& table = tables_[static_cast<size_t>(col)];
        if (!table.off && table.slots.empty()) table.slots.assign(kInitialSlots, 0);
        return table;
    }
    // The text value of s (at most kMaxBytes, hash h) from the table of column col, which is on.
    [[gnu::always_inline]] inline Value lookup(Table& table, std::int64_t col, std::string_view s,
                                               std::uint64_t h) {
        const std::uint32_t tag = static_cast<std::uint32_t>(h >> (64 - kTagBits)) << kIndexBits;
        const size_t mask = table.slots.size() - 1;
        size_t i = static_cast<size_t>(h) & mask;
        while (const std::uint32_t slot = table.slots[i]) {
            if ((slot & ~kIndexMask) == tag) {
                const std::uint32_t index = (slot & kIndexMask) - 1;
                Entry& known = table.entries[index];
                if (known.size == s.size() && sameBytes(known.bytes, s.data(), s.size())) {
                    ++table.hits;
                    if (known.uncounted++ == 0)
                        tallied_.push_back(static_cast<std::uint32_t>(col) << kIndexBits | index);
                    return Value::uncountedCopy(known.value);
                }
            }
            i = (i + 1) & mask;
        }
        return miss(table, s, i, tag);
    }
    // A text not in the table, whose free slot is i.
    [[gnu::noinline]] Value miss(Table& table, std::string_view s, size_t i, std::uint32_t tag) {
        Value fresh = Value::text(s);
        if (table.growing) {
            table.slots[i] = tag | static_cast<std::uint32_t>(table.entries.size() + 1);
            Entry& e = table.entries.emplace_back();
            e.value = fresh;
            e.size = static_cast<std::uint8_t>(s.size());
            std::memcpy(e.bytes, s.data(), s.size());
            ++entries_;
            if (table.entries.size() == kMaxEntries || entries_ >= kMaxTotalEntries) {
                table.growing = false;
                table.hits = 0;
            } else if (2 * table.entries.size() > table.slots.size())
                rehash(table);
        } else {
            ++table.misses;
            if (table.hits + table.misses >= kWindow) {
                if (table.misses > kWindow / 2) {
                    // Mostly new texts: the table would only cost.
                    countCopies();
                    entries_ -= table.entries.size();
                    table = Table();
                    table.off = true;
                } else {
                    table.hits = table.misses = 0;
                }
            }
        }
        return fresh;
    }
    void rehash(Table& table) {
        std::vector<std::uint32_t> slots(table.slots.size() * 2, 0);
        const size_t mask = slots.size() - 1;
        for (size_t k = 0; k < table.entries.size(); ++k) {
            const Entry& e = table.entries[k];
            const std::uint64_t h = hash(std::string_view(e.bytes, e.size));
            size_t i = static_cast<size_t>(h) & mask;
            while (slots[i]) i = (i + 1) & mask;
            slots[i] = (static_cast<std::uint32_t>(h >> (64 - kTagBits)) << kIndexBits) |
                       static_cast<std::uint32_t>(k + 1);
        }
        table.slots = std::move(slots);
    }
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
    // The entries whose copies are not all counted: column << kIndexBits | index.
    std::vector<std::uint32_t> tallied_;
};

// The cells of one column within the current chunk of rows, handed to the store together.
struct ColumnRun {
    std::array<std::uint64_t, DiduzCore::CellStore::kChunkWords> present{};  // by row offset in the chunk
    DiduzCore::CellStore::ChunkValues values;
    std::vector<std::int32_t> styles;  // parallel to values once a cell of the run has a style
    std::int64_t chunk = 0;            // row >> kChunkShift of the run's rows
    bool styled = false;
};

class Parser {
  public:
    Parser(std::string_view bytes, std::uint8_t delimiter, const CSVReadOptions& options, bool decimalComma,
           DiduzCore::Workbook& workbook, DiduzCore::CellStore& cells, const ProgressFunction& progress,
           LoadMeter& meter)
        : bytes_(bytes),
          delimiter_(delimiter),
          options_(options),
          decimalComma_(decimalComma),
          workbook_(workbook),
          progress_(progress),
          meter_(meter),
          cells_(cells) {}

    ~Parser() {
        texts_.countCopies();
        if (slab_) slab_->seal();
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void run();
    std::int64_t formulaErrors() const { return formulaErrors_; }

  private:
    enum class FieldKind : std::uint8_t { value, text, formula };
    // Bit i of `any` for a delimiter, line feed, carriage return or quote at q[i]; bit i of `quotes`
    // for a quote.
    struct Marks {
        std::uint64_t any, quotes;
    };
    // The bytes of a field from the start of its block.
    struct Span {
        std::uint32_t begin, end;
    };
    // The fields of one column of a block and the cells they make, built whole.
    struct BlockColumn {
        std::array<std::uint64_t, DiduzCore::CellStore::kChunkWords> present{};  // non-empty fields, by row
        std::array<std::uint64_t, DiduzCore::CellStore::kChunkWords> quoted{};
        std::array<Span, DiduzCore::CellStore::kChunkRows> spans;  // valid where present
        DiduzCore::CellStore::ChunkValues values;
        std::vector<std::int32_t> styles;
    };

    std::int32_t style(int slot, const char* code);
    std::int32_t styleOfSlot(int slot);
    [[gnu::always_inline]] inline FieldKind classify(std::string_view content, bool quoted, Value& value,
                                                     int& styleSlot);
    void store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted);
    [[gnu::always_inline]] inline Marks marks(const char* q, const char* end) const;
    bool tokenizeBlock(const char* p, const char*& blockEnd);
    bool readBlock(const char*& p, std::int64_t row);
    bool abandonBlock();
    void storeText(std::int64_t row, std::int64_t col, std::string_view content);
    void storeFormula(std::int64_t row, std::int64_t col, std::string_view content);
    [[gnu::always_inline]] inline bool quickValue(std::string_view s, Value& value, int& styleSlot);
    [[gnu::always_inline]] inline bool daySerial(int year, int month, int day, double& serial);
    [[gnu::always_inline]] inline bool blockNumber(const char* s, size_t n, double& value, int& styleSlot);
    [[gnu::noinline]] FieldKind generalField(std::string_view content, bool quoted, Value& value, int& styleSlot) {
        return classify(content, quoted, value, styleSlot);
    }
    bool readColumn(size_t col, BlockColumn& column, const char* p, size_t count, std::int64_t& textBytes);
    void put(std::int64_t row, std::int64_t col, Value&& value, std::int32_t styleId);
    void flush(std::int64_t col);
    void flushAll();
    [[gnu::always_inline]] inline const char* runEnd(const char* q, const char* end) const;

    std::string_view bytes_;
    std::uint8_t delimiter_;
    const CSVReadOptions& options_;
    bool decimalComma_;
    DiduzCore::Workbook& workbook_;
    const ProgressFunction& progress_;
    LoadMeter& meter_;
    DiduzCore::CellStore& cells_;
    std::int64_t formulaErrors_ = 0;
    std::string scratch_;
    std::array<std::int32_t, 4> styleSlots_{-1, -1, -1, -1};
    std::int64_t columnLimit_ = 0;
    TextCache texts_;
    std::vector<ColumnRun> runs_;
    std::vector<std::int64_t> pending_;  // columns whose run holds cells
    int monthsYear_ = -1;                // the year of monthStart_ and monthDays_
    std::array<double, 13> monthStart_{};
    std::array<std::int64_t, 13> monthDays_{};
    // Rows wider than this are left to the row loop, which needs no memory by the column.
    static constexpr size_t kBlockColumns = 512;
    std::int64_t blockWidth_ = 0;  // the widest row of the block being read
    // Whether the byte after a field of a block (a delimiter, line end or quote) is never a digit.
    const bool digitsEndFields_ = !isDigit(delimiter_);
    const bool keepLeadingZeros_ = options_.keepLeadingZeros;
    const char point_ = decimalComma_ ? ',' : '.';
    const bool inferTypes_ = options_.inferTypes;
    const bool quotedFieldsAreText_ = options_.quotedFieldsAreText;
    const bool parseFormulas_ = options_.parseFormulas;
    std::vector<BlockColumn> blockColumns_;
    std::array<TextCache::Pending, DiduzCore::CellStore::kChunkRows> pendingTexts_;  // of one column
    alignas(Value) std::array<unsigned char, DiduzCore::CellStore::kChunkRows * sizeof(Value)> staging_;
    // The storage of the chunks that blocks make, for large files (see DiduzCore::ValueSlab).
    std::shared_ptr<DiduzCore::ValueSlab> slab_;
    // Files from 16 MiB on; slabs of 32 MiB (with their alignment page, more than the C library ever
    // serves from its heap, so each is mapped on its own and unmapped when its last chunk goes).
    static constexpr size_t kSlabFileBytes = size_t{16} << 20;
    static constexpr size_t kSlabBytes = size_t{32} << 20;
    // The storage for `count` values of a block's column.
    [[gnu::always_inline]] inline DiduzCore::CellStore::ChunkValues chunkValues(size_t count);
};

DiduzCore::CellStore::ChunkValues Parser::chunkValues(size_t count) {
    if (bytes_.size() >= kSlabFileBytes && (!slab_ || slab_->room() < count * sizeof(Value))) {
        if (slab_) slab_->seal();
        slab_ = DiduzCore::ValueSlab::make(kSlabBytes);
    }
    DiduzCore::CellStore::ChunkValues values{DiduzCore::SlabAllocator<Value>(slab_)};
    values.reserve(count);  // exactly: the chunk takes this storage over
    return values;
}

std::int32_t Parser::styleOfSlot(int slot) {
    static constexpr const char* codes[4] = {CSVReader::dateCode, CSVReader::dateTimeCode,
                                             CSVReader::timeCode, CSVReader::percentCode};
    return style(slot, codes[slot]);
}

std::int32_t Parser::style(int slot, const char* code) {
    auto& id = styleSlots_[static_cast<size_t>(slot)];
    if (id < 0) {
        DiduzCore::CellStyle s;
        s.numberFormat = code;
        id = workbook_.styles.intern(s);
    }
    return id;
}

// Rows arrive in ascending order, so every cell lands below the others of its column; the cells of
// a chunk of rows wait in their column's run and reach the store together.
[[gnu::always_inline]] inline void Parser::put(std::int64_t row, std::int64_t col, Value&& value,
                                               std::int32_t styleId) {
    if (static_cast<size_t>(col) >= runs_.size()) runs_.resize(static_cast<size_t>(col) + 1);
    ColumnRun& run = runs_[static_cast<size_t>(col)];
    if (run.values.empty()) {
        pending_.push_back(col);
        run.chunk = row >> DiduzCore::CellStore::kChunkShift;
    }
    const auto offset = static_cast<unsigned>(row & (DiduzCore::CellStore::kChunkRows - 1));
    run.present[offset >> 6] |= std::uint64_t{1} << (offset & 63);
    run.values.push_back(std::move(value));
    if (styleId != 0 && !run.styled) {
        run.styles.assign(run.values.size() - 1, 0);
        run.styled = true;
    }
    if (run.styled) run.styles.push_back(styleId);
}

// A full run hands its storage to the store and the next run of the column reserves as many
// cells; a run with spare room is copied into storage of its exact size.
void Parser::flush(std::int64_t col) {
    ColumnRun& run = runs_[static_cast<size_t>(col)];
    const size_t n = run.values.size();
    const bool handedOver = run.values.capacity() == n;
    cells_.appendChunk(col, run.chunk, run.present, run.values, run.styles);
    if (handedOver) run.values.reserve(n);
    run.present = {};
    run.styles.clear();
    run.styled = false;
}

void Parser::flushAll() {
    for (std::int64_t col : pending_)
        if (!runs_[static_cast<size_t>(col)].values.empty()) flush(col);
    pending_.clear();
}

void Parser::storeText(std::int64_t row, std::int64_t col, std::string_view content) {
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    meter_.addCellText(static_cast<std::int64_t>(content.size()));
    put(row, col, texts_.text(col, content), 0);
}

void Parser::storeFormula(std::int64_t row, std::int64_t col, std::string_view content) {
    std::optional<DiduzCore::Expr> expr;
    try {
        expr = DiduzCore::FormulaParser::parse(content, decimalComma_ ? DiduzCore::FormulaSyntax::semicolon
                                                                      : DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzIOError&) {
        throw;
    } catch (const std::exception&) {
        ++formulaErrors_;
    }
    if (!expr) return storeText(row, col, content);
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    // The formula cell goes to the store at once, after the cells above it in its column.
    if (static_cast<size_t>(col) < runs_.size() && !runs_[static_cast<size_t>(col)].values.empty())
        flush(col);
    cells_.set(row, col, Cell(Value(), std::make_shared<DiduzCore::Formula>(std::move(*expr))));
}

// The common shapes of fields, read without the general inference: plain decimals (an optional
// minus, at most 15 integer digits, an optional fraction, an optional percent sign) and dates
// "yyyy-m-d". Gives the same cell as the general inference or false, which sends the field there.
[[gnu::always_inline]] inline bool Parser::quickValue(std::string_view s, Value& value, int& styleSlot) {
    const char* p = s.data();
    const char* e = p + s.size();
    const std::uint8_t first = static_cast<std::uint8_t>(*p);
    if (!isDigit(first) && first != '-') return false;
    bool percent = false;
    if (e[-1] == '%') {
        --e;
        if (e == p || e[-1] == ' ') return false;
        percent = true;
    }
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    std::uint64_t mantissa = 0;
    while (p < e && isDigit(static_cast<std::uint8_t>(*p)))
        mantissa = mantissa * 10 + static_cast<std::uint8_t>(*p++ - '0');
    const size_t intDigits = static_cast<size_t>(p - digits);
    if (intDigits == 0 || intDigits >= 16) return false;
    if (p == e) {
        if (options_.keepLeadingZeros && intDigits >= 2 && *digits == '0') return false;
        double v = static_cast<double>(mantissa);  // at most 15 digits: exact
        if (negative) v = -v;
        if (percent) {
            v /= 100;
            styleSlot = 3;
        }
        value = Value::num(v);
        return true;
    }
    const char dec = decimalComma_ ? ',' : '.';
    if (*p == dec || ((*p == 'e' || *p == 'E') && !percent)) {
        const char* point = nullptr;
        size_t fracDigits = 0;
        if (*p == dec) {
            point = p++;
            const char* const fraction = p;
            while (p < e && isDigit(static_cast<std::uint8_t>(*p)))
                mantissa = mantissa * 10 + static_cast<std::uint8_t>(*p++ - '0');
            fracDigits = static_cast<size_t>(p - fraction);
        }
        // Digits beyond 15 overflow the exact mantissa; the exponent is kept bounded.
        const bool exactMantissa = intDigits + fracDigits <= 15;
        std::int64_t exponent = 0;
        if (p != e) {
            // An exponent: "e" or "E", an optional sign and at least one digit, to the end.
            if (percent || (*p != 'e' && *p != 'E')) return false;
            ++p;
            bool negativeExponent = false;
            if (p < e && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p == e) return false;
            while (p < e && isDigit(static_cast<std::uint8_t>(*p))) {
                if (exponent < 100'000) exponent = exponent * 10 + (*p - '0');
                ++p;
            }
            if (p != e) return false;
            if (negativeExponent) exponent = -exponent;
        }
        if (options_.keepLeadingZeros && intDigits >= 2 && *digits == '0') return false;
        double v = 0;
        const std::int64_t scale = exponent - static_cast<std::int64_t>(fracDigits);
        if (exactMantissa && scale >= -22 && scale <= 22) {
            // Both operands exact: one correctly rounded operation, the value the text denotes.
            const auto& pow10 = powersOfTen();
            v = scale < 0 ? static_cast<double>(mantissa) / pow10[static_cast<size_t>(-scale)]
                          : static_cast<double>(mantissa) * pow10[static_cast<size_t>(scale)];
        } else {
            const size_t length = static_cast<size_t>(e - digits);
            char local[64];
            const char* text = digits;
            if (decimalComma_ && point) {
                if (length > sizeof local) return false;
                std::memcpy(local, digits, length);
                local[point - digits] = '.';
                text = local;
            }
            auto r = std::from_chars(text, text + length, v);
            if (r.ec != std::errc() || r.ptr != text + length) return false;
        }
        if (negative) v = -v;
        if (percent) {
            v /= 100;
            styleSlot = 3;
        }
        value = Value::num(v);
        return true;
    }
    // "yyyy-m-d": a date from serial 1 on, otherwise text.
    if (negative || percent || intDigits != 4 || *p != '-' || s.size() < 8 || s.size() > 10) return false;
    const char* q = p + 1;
    int month = 0, day = 0, n = 0;
    while (q < e && isDigit(static_cast<std::uint8_t>(*q)) && n < 3) month = month * 10 + (*q++ - '0'), ++n;
    if (n == 0 || n > 2 || q == e || *q != '-') return false;
    ++q;
    n = 0;
    while (q < e && isDigit(static_cast<std::uint8_t>(*q)) && n < 3) day = day * 10 + (*q++ - '0'), ++n;
    if (n == 0 || n > 2 || q != e) return false;
    const int year =
        (digits[0] - '0') * 1000 + (digits[1] - '0') * 100 + (digits[2] - '0') * 10 + (digits[3] - '0');
    double serial;
    if (!daySerial(year, month, day, serial)) return false;
    value = Value::num(serial);
    styleSlot = 0;
    return true;
}

// The serial of a date of the file ("yyyy-m-d"), or false when it is no date from serial 1 on.
[[gnu::always_inline]] inline bool Parser::daySerial(int year, int month, int day, double& serial) {
    if (month < 1 || month > 12 || day < 1) return false;
    if (year == 1900 && month == 2 && day == 29) {
        serial = 60;
        return true;
    }
    if (year != monthsYear_) [[unlikely]] {
        // The calendar of one year, kept while the dates stay in it: a date is its month's first
        // serial plus the day.
        for (int m = 1; m <= 12; ++m) {
            monthStart_[static_cast<size_t>(m)] = DiduzCore::DateSerial::serial(year, m, 1, false);
            monthDays_[static_cast<size_t>(m)] = DiduzCore::DateSerial::daysInMonth(year, m);
        }
        monthsYear_ = year;
    }
    if (day > monthDays_[static_cast<size_t>(month)]) return false;
    serial = monthStart_[static_cast<size_t>(month)] + static_cast<double>(day - 1);
    return serial >= 1;
}

// What a non-empty field becomes: a value (with the style slot of its number format, or -1), a text or
// a formula.
[[gnu::always_inline]] inline Parser::FieldKind Parser::classify(std::string_view content, bool quoted,
                                                                 Value& value, int& styleSlot) {
    using K = CSVReader::Inferred::Kind;
    if (!inferTypes_ || (quoted && quotedFieldsAreText_)) return FieldKind::text;
    if (parseFormulas_ && content[0] == '=' && content.size() >= 2) return FieldKind::formula;
    // A field that starts with a letter is text unless it may spell TRUE or FALSE.
    if (const std::uint8_t lower = static_cast<std::uint8_t>(content[0]) | 0x20;
        lower >= 'a' && lower <= 'z') {
        if (!((content.size() == 4 || content.size() == 5) && (lower == 't' || lower == 'f')))
            return FieldKind::text;
        char upper[5];
        for (size_t i = 0; i < content.size(); ++i) {
            const char c = content[i];
            upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
        const std::string_view u(upper, content.size());
        if (u != "TRUE" && u != "FALSE") return FieldKind::text;
        value = Value::boolean(u == "TRUE");
        return FieldKind::value;
    }
    if (quickValue(content, value, styleSlot)) return FieldKind::value;
    const auto kind = CSVReader::inferredKind(content, decimalComma_, options_.keepLeadingZeros);
    switch (kind.kind) {
        case K::number:
            value = Value::num(kind.number);
            break;
        case K::percent:
            value = Value::num(kind.number);
            styleSlot = 3;
            break;
        case K::date:
            value = Value::num(kind.number);
            styleSlot = 0;
            break;
        case K::dateTime:
            value = Value::num(kind.number);
            styleSlot = 1;
            break;
        case K::time:
            value = Value::num(kind.number);
            styleSlot = 2;
            break;
        case K::boolean:
            value = Value::boolean(kind.boolean);
            break;
        case K::error:
            value = Value::error(kind.error);
            break;
        case K::text:
            return FieldKind::text;
    }
    return FieldKind::value;
}

// The common numbers of a block, read in one pass without the general inference's checks: decimals
// [-]D[.D][%] and [-]D[.D]e[+-]E with one to fifteen digits before any exponent, and dates
// "yyyy-m-d". Takes a field of n bytes whose next byte is a delimiter, line end or quote (never a
// digit, see digitsEndFields_), so that runs of digits stop without a bound check. Gives the value
// quickValue gives, or false for any other field, which then takes the general reading.
[[gnu::always_inline]] inline bool Parser::blockNumber(const char* s, size_t n, double& value, int& styleSlot) {
    const char* p = s;
    const char* const e = s + n;
    const bool negative = *p == '-';
    p += negative;
    const char* const digits = p;
    std::uint64_t mantissa = 0;  // wraps past 19 digits, and is only used for at most 15
    unsigned d;
    while ((d = static_cast<unsigned>(static_cast<std::uint8_t>(*p)) - '0') < 10) {
        mantissa = mantissa * 10 + d;
        ++p;
    }
    const auto intDigits = static_cast<size_t>(p - digits);
    if (intDigits == 0) return false;
    if (p == e) {
        // An integer: at most fifteen digits, so exact.
        if (intDigits > 15 || (keepLeadingZeros_ && intDigits >= 2 && *digits == '0')) return false;
        const auto v = static_cast<double>(mantissa);
        value = negative ? -v : v;
        return true;
    }
    size_t fracDigits = 0;
    std::int64_t exponent = 0;
    bool percent = false;
    {
        if (*p == point_) {
            const char* const fraction = ++p;
            while ((d = static_cast<unsigned>(static_cast<std::uint8_t>(*p)) - '0') < 10) {
                mantissa = mantissa * 10 + d;
                ++p;
            }
            fracDigits = static_cast<size_t>(p - fraction);
        } else if (*p == '-' && intDigits == 4 && !negative && n >= 8 && n <= 10) {
            // "yyyy-m-d": one or two digits for the month and for the day.
            const char* q = p + 1;
            int month = 0, day = 0;
            const char* const monthAt = q;
            while (q < e && (d = static_cast<unsigned>(static_cast<std::uint8_t>(*q)) - '0') < 10)
                month = month * 10 + static_cast<int>(d), ++q;
            if (q - monthAt < 1 || q - monthAt > 2 || q == e || *q != '-') return false;
            const char* const dayAt = ++q;
            while (q < e && (d = static_cast<unsigned>(static_cast<std::uint8_t>(*q)) - '0') < 10)
                day = day * 10 + static_cast<int>(d), ++q;
            if (q - dayAt < 1 || q - dayAt > 2 || q != e) return false;
            double serial;
            if (!daySerial(static_cast<int>(mantissa), month, day, serial)) return false;
            value = serial;
            styleSlot = 0;
            return true;
        }
        if (p < e) {
            if (*p == '%' && p + 1 == e) {
                percent = true;
                ++p;
            } else if (*p == 'e' || *p == 'E') {
                // An exponent: an optional sign and at least one digit, to the end.
                ++p;
                bool negativeExponent = false;
                if (p < e && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
                const char* const exponentDigits = p;
                while ((d = static_cast<unsigned>(static_cast<std::uint8_t>(*p)) - '0') < 10) {
                    if (exponent < 100'000) exponent = exponent * 10 + d;
                    ++p;
                }
                if (p == exponentDigits) return false;
                if (negativeExponent) exponent = -exponent;
            }
        }
        if (p != e) return false;
    }
    if (intDigits + fracDigits > 15) return false;
    if (keepLeadingZeros_ && intDigits >= 2 && *digits == '0') return false;
    // Both operands exact: one correctly rounded operation, the value the text denotes.
    const std::int64_t scale = exponent - static_cast<std::int64_t>(fracDigits);
    if (scale < -22 || scale > 22) return false;
    const auto& pow10 = powersOfTen();
    double v = scale < 0 ? static_cast<double>(mantissa) / pow10[static_cast<size_t>(-scale)]
                         : static_cast<double>(mantissa) * pow10[static_cast<size_t>(scale)];
    if (negative) v = -v;
    if (percent) {
        v /= 100;
        styleSlot = 3;
    }
    value = v;
    return true;
}

// Reads the fields of one column of a block (count of them, from p) into its values and styles,
// and charges their texts to textBytes. False when the block must take the row loop: a formula, a
// text over the limit or a style not yet made.
bool Parser::readColumn(size_t col, BlockColumn& column, const char* p, size_t count, std::int64_t& textBytes) {
    const std::int64_t maxText = meter_.budget().maxCellTextBytes;
    const bool infer = inferTypes_, quotedText = quotedFieldsAreText_;
    // The values are made in staging_ (numbers and blanks, which own nothing, until texts() below) and
    // then moved to the chunk's storage.
    Value* const out = reinterpret_cast<Value*>(staging_.data());
    size_t made = 0;
    bool styled = false;
    size_t pendingCount = 0;
    for (size_t w = 0; w < column.present.size(); ++w) {
        const std::uint64_t quotedWord = column.quoted[w];
        for (std::uint64_t bits = column.present[w]; bits; bits &= bits - 1) {
            const int bit = std::countr_zero(bits);
            const Span span = column.spans[w * 64 + static_cast<size_t>(bit)];
            const char* const s = p + span.begin;
            const size_t n = span.end - span.begin;
            int styleSlot = -1;
            bool text = !infer || (quotedText && ((quotedWord >> bit) & 1));
            if (text) {
                new (out + made++) Value();
            } else {
                const std::uint8_t first = static_cast<std::uint8_t>(s[0]);
                const std::uint8_t lower = first | 0x20;
                double number;
                if ((isDigit(first) || first == '-') && digitsEndFields_ && blockNumber(s, n, number, styleSlot)) {
                    new (out + made++) Value(Value::num(number));
                } else if (lower >= 'a' && lower <= 'z') {
                    // A text, unless it spells TRUE or FALSE in any case (the mask clears bit 5, which
                    // folds exactly the ASCII letters to upper case for these bytes).
                    std::uint32_t word = 0;
                    if (n == 4 || n == 5) {
                        std::memcpy(&word, s, 4);
                        word &= 0xDFDFDFDFu;
                    }
                    if (n == 4 && word == 0x45555254u) {  // "TRUE"
                        new (out + made++) Value(Value::boolean(true));
                    } else if (n == 5 && word == 0x534C4146u && (s[4] & 0xDF) == 'E') {  // "FALS" "E"
                        new (out + made++) Value(Value::boolean(false));
                    } else {
                        new (out + made++) Value();
                        text = true;
                    }
                } else {
                    Value& value = *new (out + made++) Value();
                    switch (generalField(std::string_view(s, n), (quotedWord >> bit) & 1, value, styleSlot)) {
                        case FieldKind::formula:
                            return false;
                        case FieldKind::text:
                            text = true;
                            break;
                        case FieldKind::value:
                            break;
                    }
                }
            }
            std::int32_t styleId = 0;
            if (text) {
                if (static_cast<std::int64_t>(n) > maxText) return false;
                textBytes += LoadMeter::chargedTextBytes(static_cast<std::int64_t>(n));
                // Made with the column's other texts below; blank until then.
                pendingTexts_[pendingCount++] = {0, static_cast<std::uint32_t>(made - 1), span.begin, span.end};
            } else if (styleSlot >= 0) {
                styleId = styleSlots_[static_cast<size_t>(styleSlot)];
                // A style is made in the order of the rows.
                if (styleId < 0) return false;
            }
            if (styleId != 0 && !styled) {
                column.styles.reserve(count);
                column.styles.assign(made - 1, 0);
                styled = true;
            }
            if (styled) column.styles.push_back(styleId);
        }
    }
    // The storage first, so that the moves below cannot fail. The values reach the column also when
    // making the texts fails partway: the parser counts and releases them as it does any others.
    column.values = chunkValues(count);
    const auto moveMade = [&] {
        column.values.insert(column.values.end(), std::make_move_iterator(out), std::make_move_iterator(out + made));
    };
    try {
        if (pendingCount > 0) texts_.texts(static_cast<std::int64_t>(col), p, pendingTexts_.data(), pendingCount, out);
    } catch (...) {
        moveMade();
        throw;
    }
    moveMade();
    return true;
}

// Turns a non-empty field into its cell, charges it to the meter and stores it.
void Parser::store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted) {
    if (col >= columnLimit_)
        throw DiduzIOError::tooLarge("A row has more than " + std::to_string(columnLimit_) +
                                     " columns, which does not fit in a sheet. Import the file with the data "
                                     "engine instead.");
    Value value;
    int styleSlot = -1;
    switch (classify(content, quoted, value, styleSlot)) {
        case FieldKind::text:
            return storeText(row, col, content);
        case FieldKind::formula:
            return storeFormula(row, col, content);
        case FieldKind::value:
            break;
    }
    const std::int32_t styleId = styleSlot < 0 ? 0 : styleOfSlot(styleSlot);
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    put(row, col, std::move(value), styleId);
}

// The end of an unquoted run: the next delimiter, line feed or carriage return, sixteen bytes at a
// time while that many remain.
[[gnu::always_inline]] inline const char* Parser::runEnd(const char* q, const char* end) const {
    const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter_));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - q >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, delim), _mm_cmpeq_epi8(x, lf)),
                                         _mm_cmpeq_epi8(x, cr));
        if (const int mask = _mm_movemask_epi8(hit)) return q + std::countr_zero(static_cast<unsigned>(mask));
        q += 16;
    }
    const char d = static_cast<char>(delimiter_);
    while (q < end && *q != d && *q != '\n' && *q != '\r') ++q;
    return q;
}

// The marks of the 64 bytes from q, or of the fewer that remain before end.
[[gnu::always_inline]] inline Parser::Marks Parser::marks(const char* q, const char* end) const {
    alignas(16) char tail[64];
    const size_t avail = static_cast<size_t>(end - q);
    const char* src = q;
    if (avail < 64) {
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, q, avail);
        src = tail;
    }
    const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter_));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i quote = _mm_set1_epi8('"');
    Marks m{0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
        const __m128i qs = _mm_cmpeq_epi8(x, quote);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, delim), _mm_cmpeq_epi8(x, lf)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, cr), qs));
        m.any |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
        m.quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(qs))) << (16 * k);
    }
    if (avail < 64) {
        const std::uint64_t valid = (std::uint64_t{1} << avail) - 1;
        m.any &= valid;
        m.quotes &= valid;
    }
    return m;
}

// Splits the kChunkRows rows from p into the fields of blockColumns_ (the first blockWidth_ of them)
// and sets blockEnd after the last row, the way the row loop of run() reads them. Gives false when
// the rows are not all plain: the data ends before the last row's line end, a row is wider than the
// column limit or kBlockColumns, or a quoted field holds a doubled quote, lacks its closing quote or has
// bytes after it.
bool Parser::tokenizeBlock(const char* p, const char*& blockEnd) {
    const char* const end = bytes_.data() + bytes_.size();
    const char delim = static_cast<char>(delimiter_);
    size_t width = 0;  // the widest row so far
    std::uint32_t row = 0;
    std::uint64_t rowMask = 1;  // the row's bit in its word of the bitmaps
    size_t col = 0;
    BlockColumn* column = blockColumns_.data();  // of col, once col < width
    const char* fieldStart = p;
    const char* base = p;
    Marks m = marks(base, end);
    while (true) {
        while (m.any == 0) {
            base += 64;
            if (base >= end) return false;
            m = marks(base, end);
        }
        const int bit = std::countr_zero(m.any);
        m.any &= m.any - 1;
        const char* c = base + bit;
        char ch = *c;
        bool rebase = false;
        const char* contentStart = fieldStart;
        const char* contentEnd = c;
        bool quoted = false;
        if (ch == '"') {
            if (c != fieldStart) continue;  // a quote within an unquoted field is an ordinary byte
            const std::uint64_t later = m.quotes & ~((std::uint64_t{2} << bit) - 1);
            const char* closing;
            if (later) {
                closing = base + std::countr_zero(later);
            } else {
                closing = static_cast<const char*>(std::memchr(c + 1, '"', static_cast<size_t>(end - c - 1)));
                if (!closing) return false;
            }
            c = closing + 1;
            if (c >= end) return false;
            ch = *c;
            if (ch != delim && ch != '\n' && ch != '\r') return false;
            contentStart = fieldStart + 1;
            contentEnd = closing;
            quoted = true;
            // The marks up to the byte after the closing quote are read; past the window, marks anew.
            const auto after = static_cast<size_t>(c - base);
            if (after < 63)
                m.any &= ~((std::uint64_t{2} << after) - 1);
            else
                rebase = true;
        }
        if (col >= width) {
            if (col >= static_cast<size_t>(columnLimit_) || col >= kBlockColumns) return false;
            if (col >= blockColumns_.size()) blockColumns_.resize(col + 1);
            column = blockColumns_.data() + col;
            column->present = {};
            column->quoted = {};
            width = col + 1;
            blockWidth_ = static_cast<std::int64_t>(width);
        }
        if (contentEnd != contentStart) {
            column->present[row >> 6] |= rowMask;
            if (quoted) column->quoted[row >> 6] |= rowMask;
            column->spans[row] = {static_cast<std::uint32_t>(contentStart - p),
                                  static_cast<std::uint32_t>(contentEnd - p)};
        }
        fieldStart = c + 1;
        // (A delimiter that ends the data leaves the row unfinished: the search for the next mark
        // runs past the end and gives up the block.)
        if (ch == delim) {
            ++col;
            ++column;
        } else {
            if (ch == '\r' && fieldStart < end && *fieldStart == '\n') {
                ++fieldStart;
                rebase = true;
            }
            col = 0;
            column = blockColumns_.data();
            // Offsets past 32 bits were cut short: such a block is left to the row loop.
            if (static_cast<size_t>(fieldStart - p) > std::numeric_limits<std::uint32_t>::max()) return false;
            if (++row == DiduzCore::CellStore::kChunkRows) {
                blockEnd = fieldStart;
                return true;
            }
            rowMask = std::uint64_t{1} << (row & 63);
            if (fieldStart >= end) return false;
        }
        if (rebase) {
            base = fieldStart;
            m = marks(base, end);
        }
    }
}

// Reads the kChunkRows rows from p, which start a chunk, column by column into whole chunks, when
// they read exactly as the row loop of run() would read them: every row plain (see tokenizeBlock),
// no formula, only number formats already in use and the meter's checks passing for the block. Gives
// false, having stored and charged nothing, otherwise; the row loop then reads the same rows.
// The values of an abandoned block are dropped: the copies of texts among them are counted first.
bool Parser::abandonBlock() {
    texts_.countCopies();
    return false;
}

bool Parser::readBlock(const char*& p, std::int64_t row) {
    const char* blockEnd = nullptr;
    if (!tokenizeBlock(p, blockEnd)) return false;
    const auto width = static_cast<size_t>(blockWidth_);
    std::int64_t cells = 0, textBytes = 0;
    for (size_t col = 0; col < width; ++col) {
        BlockColumn& column = blockColumns_[col];
        column.values.clear();
        column.styles.clear();
        size_t count = 0;
        for (const std::uint64_t w : column.present) count += static_cast<size_t>(std::popcount(w));
        if (count == 0) continue;
        if (!readColumn(col, column, p, count, textBytes)) return abandonBlock();
        cells += static_cast<std::int64_t>(count);
    }
    if (!meter_.tryAddBulk(cells, cells * LoadBudget::bytesPerValueCell + textBytes)) return abandonBlock();
    const std::int64_t chunk = row >> DiduzCore::CellStore::kChunkShift;
    for (size_t col = 0; col < width; ++col) {
        BlockColumn& column = blockColumns_[col];
        if (!column.values.empty())
            cells_.appendChunk(static_cast<std::int64_t>(col), chunk, column.present, column.values,
                               column.styles);
    }
    p = blockEnd;
    return true;
}

void Parser::run() {
    const std::int64_t rowLimit = options_.maxRows < 1 ? 0 : std::min(options_.maxRows, gridRows);
    columnLimit_ = std::min(options_.maxColumns, gridColumns);
    const char* const begin = bytes_.data();
    const char* const end = begin + bytes_.size();
    const char delim = static_cast<char>(delimiter_);
    const char* p = begin;
    std::int64_t row = 0;

    while (p < end) {
        if (row == rowLimit)
            throw DiduzIOError::tooLarge(
                "The file has more than " + std::to_string(std::min(options_.maxRows, gridRows)) +
                " rows, which does not fit in a sheet. Import it with the data engine (as "
                "a data table) instead of opening it as a spreadsheet.");
        if ((row & (DiduzCore::CellStore::kChunkRows - 1)) == 0) {
            flushAll();
            if (rowLimit - row >= DiduzCore::CellStore::kChunkRows && readBlock(p, row)) {
                row += DiduzCore::CellStore::kChunkRows;
                if (row % 4096 == 0) {
                    if (progress_)
                        progress_(static_cast<double>(p - begin) / static_cast<double>(bytes_.size()));
                    meter_.checkCancelled();
                }
                continue;
            }
        }
        std::int64_t col = 0;
        bool endOfData = false;
        while (true) {
            std::string_view content;
            bool quoted = false;
            if (p < end && *p == '"') {
                quoted = true;
                const char* start = p + 1;
                const char* q = start;
                bool inPlace = true;
                while (true) {
                    const char* quote =
                        static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
                    if (!quote) {
                        if (inPlace)
                            content = std::string_view(start, static_cast<size_t>(end - start));
                        else
                            scratch_.append(q, end);
                        p = end;
                        break;
                    }
                    if (quote + 1 < end && quote[1] == '"') {
                        if (inPlace) {
                            scratch_.assign(start, quote + 1);
                            inPlace = false;
                        } else {
                            scratch_.append(q, quote + 1);
                        }
                        q = quote + 2;
                        continue;
                    }
                    if (inPlace)
                        content = std::string_view(start, static_cast<size_t>(quote - start));
                    else
                        scratch_.append(q, quote);
                    p = quote + 1;
                    break;
                }
                const char* trailingEnd = runEnd(p, end);
                if (trailingEnd > p) {
                    if (inPlace) {
                        scratch_.assign(content.data(), content.size());
                        inPlace = false;
                    }
                    scratch_.append(p, trailingEnd);
                    p = trailingEnd;
                }
                if (!inPlace) content = scratch_;
            } else {
                const char* fieldEnd = runEnd(p, end);
                content = std::string_view(p, static_cast<size_t>(fieldEnd - p));
                p = fieldEnd;
            }
            if (!content.empty()) store(row, col, content, quoted);
            if (p >= end) {
                endOfData = true;
                break;
            }
            const char c = *p;
            if (c == delim) {
                ++p;
                if (p >= end) {
                    endOfData = true;
                    break;
                }
                ++col;
                continue;
            }
            // line end
            ++p;
            if (c == '\r' && p < end && *p == '\n') ++p;
            break;
        }
        ++row;
        if (row % 4096 == 0) {
            if (progress_) progress_(static_cast<double>(p - begin) / static_cast<double>(bytes_.size()));
            meter_.checkCancelled();
        }
        if (endOfData) break;
    }
    flushAll();
    texts_.countCopies();
}

}  // namespace

LoadResult CSVReader::load(std::span<const std::uint8_t> data, bool tsv, const std::string& diduzName,
                           const LoadOptions& options, const ProgressFunction& progress) {
    const CSVReadOptions& csv = options.csv;
    // Valid UTF-8 (the common case) is read in place; everything else is decoded into a copy.
    Decoded decoded{std::string(), TextEncoding::utf8};
    const std::string_view text = TextDecoding::text(data, csv.encoding, decoded).text;
    IssueCollector issues;
    if (decoded.encoding == TextEncoding::windows1252 && !csv.encoding)
        issues.add(CompatibilityIssue::Severity::info, "Encoding",
                   "The file is not valid UTF-8; it was read as Windows-1252.");

    auto workbook = std::make_shared<DiduzCore::Workbook>();
    auto sheet = workbook->addDiduz(diduzName);

    LoadMeter meter(options.budget, static_cast<std::int64_t>(data.size()), options.cancellation);
    meter.checkCancelled();

    std::uint8_t delimiter;
    if (csv.delimiter && csv.delimiter->size() == 1 && static_cast<std::uint8_t>((*csv.delimiter)[0]) < 0x80)
        delimiter = static_cast<std::uint8_t>((*csv.delimiter)[0]);
    else
        delimiter = tsv ? '\t' : sniffDelimiter(text);
    if (delimiter == '\n' || delimiter == '\r' || delimiter == '"') delimiter = ',';
    bool decimalComma;
    if (csv.decimalComma)
        decimalComma = *csv.decimalComma;
    else
        decimalComma = delimiter == ',' ? false : sniffDecimalComma(text, delimiter);

    Parser parser(text, delimiter, csv, decimalComma, *workbook, sheet->cells(), progress, meter);
    parser.run();

    if (parser.formulaErrors() > 0)
        issues.add(CompatibilityIssue::Severity::warning, "Formulas",
                   std::to_string(parser.formulaErrors()) +
                       " field(s) starting with \u201C=\u201D are not valid formulas and were kept as text.");
    if (progress) progress(1.0);
    return LoadResult(std::move(workbook), issues.result());
}

}  // namespace DiduzIO
