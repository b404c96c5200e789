#include "DiduzIO/CSV/CSVReader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/JSON/UTF8.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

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

std::string_view asView(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::string transcode(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    if (auto text = TextEncodings::toUTF8(bytes, encoding)) return std::move(*text);
    if (encoding == TextEncoding::windows1252) {
        if (auto text = TextEncodings::toUTF8(bytes, TextEncoding::latin1)) return std::move(*text);
    }
    throw DiduzIOError::corrupted(
        "text", "the file cannot be decoded as " + std::string(TextEncodings::rawValue(encoding)));
}

bool hasPrefix(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> mark) {
    if (d.size() < mark.size()) return false;
    size_t i = 0;
    for (std::uint8_t b : mark)
        if (d[i++] != b) return false;
    return true;
}

}  // namespace

// ---- encodings ----

bool CSVReader::isValidUTF8(std::string_view bytes) {
    const size_t n = bytes.size();
    size_t i = 0, consumed = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = UTF8::sequenceLength(bytes, i, consumed);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

CSVReader::Decoded CSVReader::decode(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced) {
    auto acceptUTF8 = [](std::span<const std::uint8_t> d) {
        std::string_view s = asView(d);
        if (isValidUTF8(s)) return Decoded{std::string(s), TextEncoding::utf8};
        return Decoded{UTF8::decodeLossy(s), TextEncoding::utf8};
    };
    if (forced) {
        switch (*forced) {
            case TextEncoding::utf8:
            case TextEncoding::utf8BOM:
                return acceptUTF8(hasPrefix(data, {0xEF, 0xBB, 0xBF}) ? data.subspan(3) : data);
            case TextEncoding::utf16LE:
                return {transcode(hasPrefix(data, {0xFF, 0xFE}) ? data.subspan(2) : data, *forced), *forced};
            case TextEncoding::utf16BE:
                return {transcode(hasPrefix(data, {0xFE, 0xFF}) ? data.subspan(2) : data, *forced), *forced};
            case TextEncoding::windows1252:
            case TextEncoding::latin1:
                return {transcode(data, *forced), *forced};
        }
    }
    if (hasPrefix(data, {0xEF, 0xBB, 0xBF})) return acceptUTF8(data.subspan(3));
    if (hasPrefix(data, {0xFF, 0xFE}))
        return {transcode(data.subspan(2), TextEncoding::utf16LE), TextEncoding::utf16LE};
    if (hasPrefix(data, {0xFE, 0xFF}))
        return {transcode(data.subspan(2), TextEncoding::utf16BE), TextEncoding::utf16BE};
    size_t sample = data.size() > 4096 ? 4096 : (data.size() & ~size_t{1});
    if (sample >= 8) {
        size_t odd = 0, even = 0;
        for (size_t i = 0; i < sample; ++i)
            if (data[i] == 0) ++((i & 1) ? odd : even);
        if (10 * odd > 3 * sample && 20 * even < sample)
            return {transcode(data, TextEncoding::utf16LE), TextEncoding::utf16LE};
        if (10 * even > 3 * sample && 20 * odd < sample)
            return {transcode(data, TextEncoding::utf16BE), TextEncoding::utf16BE};
    }
    if (isValidUTF8(asView(data))) return {std::string(asView(data)), TextEncoding::utf8};
    return {transcode(data, TextEncoding::windows1252), TextEncoding::windows1252};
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

// Shares the storage of texts that repeat within a column: per column a small table of the first
// short texts seen, one per slot of their hash, so a column of a few hundred distinct values costs
// one allocation per distinct value. A slot, once taken, is never replaced, and a column whose
// texts rarely repeat stops being looked up after its first few thousand texts.
class TextCache {
  public:
    DiduzCore::SharedText text(std::int64_t col, std::string_view s) {
        if (s.size() > kMaxBytes || col >= kColumns) return DiduzCore::SharedText(s);
        if (static_cast<size_t>(col) >= tables_.size()) tables_.resize(static_cast<size_t>(col) + 1);
        auto& table = tables_[static_cast<size_t>(col)];
        if (!table) table = std::make_unique<Table>();
        if (table->off) return DiduzCore::SharedText(s);
        std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
        for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
        h |= 1;  // 0 marks a free slot
        Slot& slot = table->slots[static_cast<size_t>((h ^ (h >> 29)) & (kSlots - 1))];
        if (slot.hash == h && slot.text.view() == s) {
            ++table->hits;
            return slot.text;
        }
        DiduzCore::SharedText fresh(s);
        if (slot.hash == 0) {
            slot.hash = h;
            slot.text = fresh;
        }
        if (++table->misses == kTrial && table->hits < kTrial) {
            table->off = true;  // mostly distinct texts: the table would only cost
            table->slots = {};
        }
        return fresh;
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        DiduzCore::SharedText text;
    };
    static constexpr size_t kSlots = 1024;
    static constexpr size_t kMaxBytes = 40;
    static constexpr std::int64_t kColumns = 256;
    static constexpr std::uint32_t kTrial = 4096;
    struct Table {
        std::array<Slot, kSlots> slots;
        std::uint32_t hits = 0, misses = 0;
        bool off = false;
    };
    std::vector<std::unique_ptr<Table>> tables_;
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

    void run();
    std::int64_t formulaErrors() const { return formulaErrors_; }

  private:
    std::int32_t style(int slot, const char* code);
    void store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted);
    void storeText(std::int64_t row, std::int64_t col, std::string_view content);
    void storeFormula(std::int64_t row, std::int64_t col, std::string_view content);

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
};

std::int32_t Parser::style(int slot, const char* code) {
    auto& id = styleSlots_[static_cast<size_t>(slot)];
    if (id < 0) {
        DiduzCore::CellStyle s;
        s.numberFormat = code;
        id = workbook_.styles.intern(s);
    }
    return id;
}

void Parser::storeText(std::int64_t row, std::int64_t col, std::string_view content) {
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    meter_.addCellText(static_cast<std::int64_t>(content.size()));
    cells_.append(row, col, Value::text(texts_.text(col, content)));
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
    cells_.set(row, col, Cell(Value(), std::make_shared<DiduzCore::Formula>(std::move(*expr))));
}

// Turns a non-empty field into its cell, charges it to the meter and stores it.
void Parser::store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted) {
    using K = CSVReader::Inferred::Kind;
    if (col >= columnLimit_)
        throw DiduzIOError::tooLarge("A row has more than " + std::to_string(columnLimit_) +
                                     " columns, which does not fit in a sheet. Import the file with the data "
                                     "engine instead.");
    if (!options_.inferTypes || (quoted && options_.quotedFieldsAreText)) return storeText(row, col, content);
    if (options_.parseFormulas && content[0] == '=' && content.size() >= 2)
        return storeFormula(row, col, content);
    const auto kind = CSVReader::inferredKind(content, decimalComma_, options_.keepLeadingZeros);
    Value value;
    std::int32_t styleId = 0;
    switch (kind.kind) {
        case K::number:
            value = Value::num(kind.number);
            break;
        case K::percent:
            value = Value::num(kind.number);
            styleId = style(3, CSVReader::percentCode);
            break;
        case K::date:
            value = Value::num(kind.number);
            styleId = style(0, CSVReader::dateCode);
            break;
        case K::dateTime:
            value = Value::num(kind.number);
            styleId = style(1, CSVReader::dateTimeCode);
            break;
        case K::time:
            value = Value::num(kind.number);
            styleId = style(2, CSVReader::timeCode);
            break;
        case K::boolean:
            value = Value::boolean(kind.boolean);
            break;
        case K::error:
            value = Value::error(kind.error);
            break;
        case K::text:
            return storeText(row, col, content);
    }
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    // Rows arrive in ascending order, so every cell lands below the others of its column.
    cells_.append(row, col, std::move(value), styleId);
}

void Parser::run() {
    const std::int64_t rowLimit = options_.maxRows < 1 ? 0 : std::min(options_.maxRows, gridRows);
    columnLimit_ = std::min(options_.maxColumns, gridColumns);
    const char* const begin = bytes_.data();
    const char* const end = begin + bytes_.size();
    const char delim = static_cast<char>(delimiter_);
    const char* p = begin;
    std::int64_t row = 0;

    // Finds the end of an unquoted run: the next delimiter, line feed or carriage return.
    std::array<bool, 256> stops{};
    stops[static_cast<std::uint8_t>(delim)] = stops['\n'] = stops['\r'] = true;
    auto runEnd = [&](const char* q) {
        while (q < end && !stops[static_cast<std::uint8_t>(*q)]) ++q;
        return q;
    };

    while (p < end) {
        if (row == rowLimit)
            throw DiduzIOError::tooLarge(
                "The file has more than " + std::to_string(std::min(options_.maxRows, gridRows)) +
                " rows, which does not fit in a sheet. Import it with the data engine (as "
                "a data table) instead of opening it as a spreadsheet.");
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
                const char* trailingEnd = runEnd(p);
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
                const char* fieldEnd = runEnd(p);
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
}

}  // namespace

LoadResult CSVReader::load(std::span<const std::uint8_t> data, bool tsv, const std::string& diduzName,
                           const LoadOptions& options, const ProgressFunction& progress) {
    const CSVReadOptions& csv = options.csv;
    // Valid UTF-8 (the common case) is read in place; everything else is decoded into a copy.
    Decoded decoded{std::string(), TextEncoding::utf8};
    std::string_view text;
    {
        std::span<const std::uint8_t> body = data;
        const bool utf8Path =
            !csv.encoding || *csv.encoding == TextEncoding::utf8 || *csv.encoding == TextEncoding::utf8BOM;
        const bool bom = hasPrefix(data, {0xEF, 0xBB, 0xBF});
        if (bom && utf8Path) body = data.subspan(3);
        const bool otherMark = !bom && (hasPrefix(data, {0xFF, 0xFE}) || hasPrefix(data, {0xFE, 0xFF}));
        bool inPlace = utf8Path && (csv.encoding || !otherMark) && isValidUTF8(asView(body));
        if (inPlace && !csv.encoding && !bom) {
            // Without a mark the UTF-16 heuristic comes first.
            size_t sample = data.size() > 4096 ? 4096 : (data.size() & ~size_t{1});
            for (size_t i = 0; i < sample && inPlace; ++i) inPlace = data[i] != 0;
        }
        if (inPlace) {
            text = asView(body);
        } else {
            decoded = decode(data, csv.encoding);
            text = decoded.text;
        }
    }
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
