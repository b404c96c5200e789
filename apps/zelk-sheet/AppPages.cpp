#include "AppPages.hpp"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "AppConnection.hpp"
#include "Platform/JsonNesting.hpp"
#include "Support.hpp"

namespace CLI {

namespace {

// Answers are received with this much room past their end (AppConnection), so that a page is parsed in
// place rather than copied into a padded buffer first.
static_assert(simdjson::SIMDJSON_PADDING <= 64);
// Digits are counted in words read in memory order.
static_assert(std::endian::native == std::endian::little);

namespace od = simdjson::ondemand;

// Deeper values are left to the general reader.
constexpr int kMaxDepth = 256;

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The length of the JSON integer at `p`, when it is one of at most 15 digits, which prints back as written
// (from 10^15 on a whole number prints as a double does); 0 for anything else, negative zero included (those
// take simdjson's number parser). The digits are counted eight at a time: the page has padding past its end,
// so reading ahead is safe.
[[gnu::always_inline]] inline std::size_t integerLength(const char* p) {
    const std::size_t sign = *p == '-' ? 1 : 0;
    std::size_t digits = 0;
    for (;;) {
        std::uint64_t w;
        std::memcpy(&w, p + sign + digits, 8);
        // A byte is a digit when its high half is 3 and adding 6 keeps it so; the lowest byte that is not
        // a digit is the first set byte (a carry out of a byte that is not a digit only reaches higher ones).
        constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0, three = 0x3030303030303030, six = 0x0606060606060606;
        const std::uint64_t notDigit = ((w & high) ^ three) | (((w + six) & high) ^ three);
        if (notDigit) {
            digits += static_cast<std::size_t>(std::countr_zero(notDigit)) / 8;
            break;
        }
        if ((digits += 8) > 15) return 0;
    }
    if (digits == 0 || digits > 15 || (p[sign] == '0' && (digits > 1 || sign))) return 0;
    return sign + digits;
}

// The length of the integer that `token` (a value's text up to the next structural character) holds, as
// integerLength gives it, when nothing but blanks follows it; 0 otherwise.
std::size_t plainInteger(std::string_view token) {
    const std::size_t end = integerLength(token.data());
    if (end == 0 || end > token.size()) return 0;
    for (std::size_t j = end; j < token.size(); ++j)
        if (!isBlank(token[j])) return 0;
    return end;
}

// Reads a value the page does not use, so that whatever it holds is checked as the general reader
// checks it: false when it is not valid JSON (or nested too deep, or a number past 64 bits).
bool readThrough(od::value value, int depth) {
    if (depth > kMaxDepth) return false;
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
        case od::json_type::array: {
            od::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS) return false;
            for (auto element : array) {
                od::value item;
                if (std::move(element).get(item) != simdjson::SUCCESS || !readThrough(item, depth + 1)) return false;
            }
            return true;
        }
        case od::json_type::object: {
            od::object object;
            if (value.get_object().get(object) != simdjson::SUCCESS) return false;
            for (auto member : object) {
                od::field field;
                std::string_view key;
                if (std::move(member).get(field) != simdjson::SUCCESS || field.unescaped_key().get(key) != simdjson::SUCCESS ||
                    !readThrough(field.value(), depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::number: {
            od::number number;
            return value.get_number().get(number) == simdjson::SUCCESS;
        }
        case od::json_type::string: {
            std::string_view text;
            return value.get_string().get(text) == simdjson::SUCCESS;
        }
        case od::json_type::boolean: {
            bool b = false;
            return value.get_bool().get(b) == simdjson::SUCCESS;
        }
        case od::json_type::null: {
            bool null = false;
            return value.is_null().get(null) == simdjson::SUCCESS && null;
        }
    }
    return false;
}

// A member the page uses that holds a string: its text, or none when it holds something else.
bool readString(od::value value, std::optional<std::string>& out) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        out = std::string(text);
        return true;
    }
    return readThrough(value, 1);
}

// The cell texts of a page, written through a pointer into a string whose size runs ahead of the text:
// a million cells are a million short appends.
class CellWriter {
  public:
    // The text is written after the first `start` bytes of `text`.
    CellWriter(std::string& text, std::size_t start, std::size_t expected) : text_(text) {
        text_.resize(start);
        grow(start, expected);
    }
    ~CellWriter() { text_.resize(used()); }

    // Room for `n` more bytes.
    void room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) < n) grow(used(), n);
    }
    void put(char c) {
        room(1);
        *at_++ = c;
    }
    void put(std::string_view s) {
        room(s.size());
        std::memcpy(at_, s.data(), s.size());
        at_ += s.size();
    }
    // `n` (at most 32) bytes of `from`, copied 32 at once (`from` has that many readable bytes).
    void putShort(const char* from, std::size_t n) {
        room(32);
        std::memcpy(at_, from, 32);
        at_ += n;
    }
    // A row's cells of plain integers: their text with the commas turned into tabs (room() made room).
    // Eight bytes at a time: `from` has readable bytes past its end, and room() left room past `n`.
    void putRow(const char* from, std::size_t n) {
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F, commas = 0x2C2C2C2C2C2C2C2C;
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, from + i, 8);
            // The high bit of each byte that is a comma, exactly; a comma xor 0x25 is a tab.
            const std::uint64_t t = w ^ commas;
            const std::uint64_t comma = ~(((t & low7) + low7) | t) & ~low7;
            w ^= (comma >> 7) * static_cast<std::uint64_t>(',' ^ '\t');
            std::memcpy(at_ + i, &w, 8);
        }
        at_ += n;
    }
    // Appends through the string itself, for the rarer cells.
    template <class Append>
    void through(Append&& append) {
        text_.resize(used());
        append(text_);
        grow(text_.size(), 64);
    }

  private:
    std::size_t used() const { return static_cast<std::size_t>(at_ - text_.data()); }
    // The text is the first `used` bytes; the string grows to hold `n` more. The bytes past the text are
    // written before they are read, so they are not filled first.
    void grow(std::size_t used, std::size_t n) {
        const std::size_t need = used + n + 64, capacity = text_.capacity();
        const std::size_t size = need <= capacity ? capacity : std::max(need, capacity * 2);
        text_.resize_and_overwrite(size, [](char*, std::size_t k) { return k; });
        at_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::string& text_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// One cell's text as appendCellText gives it for the same JSON value; false when the value is not valid
// JSON or is a number past 64 bits.
bool writeCell(od::value cell, CellWriter& out) {
    const std::string_view token = cell.raw_json_token();
    if (token.empty()) return false;
    switch (token.front()) {
        case 'n': {
            bool null = false;
            return cell.is_null().get(null) == simdjson::SUCCESS && null;
        }
        case 't':
        case 'f': {
            bool b = false;
            if (cell.get_bool().get(b) != simdjson::SUCCESS) return false;
            out.put(b ? std::string_view("TRUE") : std::string_view("FALSE"));
            return true;
        }
        case '"': {
            std::string_view text;
            if (cell.get_string().get(text) != simdjson::SUCCESS) return false;
            if (text.find_first_of("\t\n\r\\") == std::string_view::npos) out.put(text);
            else out.put(escapedCell(std::string(text)));
            return true;
        }
        case '[':
        case '{': {
            std::string_view raw;
            if (token.front() == '[') {
                od::array array;
                if (cell.get_array().get(array) != simdjson::SUCCESS || array.raw_json().get(raw) != simdjson::SUCCESS)
                    return false;
            } else {
                od::object object;
                if (cell.get_object().get(object) != simdjson::SUCCESS || object.raw_json().get(raw) != simdjson::SUCCESS)
                    return false;
            }
            // Skipped over, not yet checked: the general reader checks it and gives the cell's text (one
            // nested too deep for printing is left to the general reader, which refuses it).
            Platform::JsonNesting::Scanner nesting(kMaxDepth);
            if (!nesting.feed(raw)) return false;
            const auto value = nlohmann::json::parse(raw, nullptr, false);
            if (value.is_discarded()) return false;
            out.through([&](std::string& text) { appendCellText(text, value); });
            return true;
        }
        default: break;
    }
    if (const std::size_t n = plainInteger(token)) {
        // Checked here in full: the value's text is its printed form.
        out.putShort(token.data(), n);
        return true;
    }
    od::number number;
    if (cell.get_number().get(number) != simdjson::SUCCESS) return false;
    if (number.get_number_type() == od::number_type::floating_point_number) {
        // The parser of the simdjson Debian ships (3.0) misreads a number of more than 19 significant digits
        // ("123456789012345680.0" as 0, "0.1234567890123456789012" as 0.0017): the double is read from the
        // text itself, and a text that does not read whole is left to the general reader.
        std::size_t length = token.size();
        while (length > 0 && isBlank(token[length - 1])) --length;
        double x = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + length, x);
        if (ec != std::errc() || end != token.data() + length) return false;
        out.through([&](std::string& text) { appendNumber(text, x); });
        return true;
    }
    out.through([&](std::string& text) {
        switch (number.get_number_type()) {
            case od::number_type::signed_integer: appendWhole(text, number.get_int64()); break;
            case od::number_type::unsigned_integer: appendWhole(text, number.get_uint64()); break;
            case od::number_type::floating_point_number: appendNumber(text, number.get_double()); break;
        }
    });
    return true;
}

// A row whose text is exactly "[", then integers of at most 15 digits (negative zero excepted) joined by
// commas, then "]": its cells written as their own text, joined by tabs. False, with nothing written, for
// any other text (blanks included), which is then read value by value. `row` has readable bytes past its end
// (the page's padding).
bool writeIntegerRow(std::string_view row, CellWriter& out, std::uint32_t& count) {
    if (row.size() < 2 || row.front() != '[' || row.back() != ']') return false;
    if (row.size() == 2) {
        count = 0;
        return true;
    }
    // Checked in full first: a row that is not all plain integers must leave nothing written.
    const char* p = row.data() + 1;
    const char* const end = row.data() + row.size() - 1;
    std::uint32_t n = 0;
    for (;;) {
        const std::size_t length = integerLength(p);
        if (length == 0 || length > static_cast<std::size_t>(end - p)) return false;
        p += length;
        ++n;
        if (p == end) break;
        if (*p != ',') return false;
        ++p;
    }
    out.room(row.size() + 8);
    out.putRow(row.data() + 1, row.size() - 2);
    count = n;
    return true;
}

// One row's cells read value by value: false when one is not valid JSON or is a number past 64 bits.
bool writeRowCells(od::array values, CellWriter& out, std::uint32_t& count) {
    count = 0;
    for (auto item : values) {
        od::value cell;
        if (std::move(item).get(cell) != simdjson::SUCCESS) return false;
        if (count++) out.put('\t');
        if (!writeCell(cell, out)) return false;
    }
    return true;
}

// The member holding the cells: a matrix becomes `cells`; anything else is read through and leaves
// `isMatrix` false. A row of plain integers is taken from its text at once; any other row is read again,
// from its own text, value by value. `bufferEnd`: the end of the room of the answer holding `value`.
bool readCells(od::value value, PageText& cells, bool& isMatrix, std::size_t expected, const char* bufferEnd) {
    od::array rows;
    if (value.get_array().get(rows) != simdjson::SUCCESS) return readThrough(value, 1);
    isMatrix = true;
    cells.cells.clear();
    CellWriter out(cells.text, cells.start, expected);
    // The rows that are not plain integers, parsed on their own (the parser keeps its buffers).
    static od::parser rowParser;
    for (auto element : rows) {
        od::value row;
        if (std::move(element).get(row) != simdjson::SUCCESS) return false;
        od::array values;
        if (!isMatrix || row.get_array().get(values) != simdjson::SUCCESS) {
            isMatrix = false;  // not a matrix: no cells, but the rest is still read through
            if (!readThrough(row, 2)) return false;
            continue;
        }
        std::string_view raw;
        if (values.raw_json().get(raw) != simdjson::SUCCESS) return false;
        if (!cells.cells.empty()) out.put('\n');
        std::uint32_t count = 0;
        if (!writeIntegerRow(raw, out, count)) {
            const std::size_t room = static_cast<std::size_t>(bufferEnd - raw.data());
            if (rowParser.capacity() < raw.size() &&
                rowParser.allocate(std::max<std::size_t>(2 * raw.size(), 4096)) != simdjson::SUCCESS)
                return false;
            od::document document;
            od::array again;
            const char* rest = nullptr;
            if (rowParser.iterate(raw.data(), raw.size(), room).get(document) != simdjson::SUCCESS ||
                document.get_array().get(again) != simdjson::SUCCESS || !writeRowCells(again, out, count) ||
                document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
                return false;
        }
        cells.cells.push_back(count);
    }
    return true;
}

}  // namespace

std::vector<std::vector<std::string>> PageText::rows() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(cells.size());
    std::size_t at = start;
    for (const std::uint32_t count : cells) {
        auto& row = out.emplace_back();
        row.reserve(count);
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::size_t end = std::min(text.find_first_of(j + 1 == count ? "\n" : "\t", at), text.size());
            row.emplace_back(text, at, end - at);
            at = end + 1;
        }
        if (count == 0) ++at;  // the empty row's line feed
    }
    return out;
}

void TextGrid::reserveFor(std::size_t need, std::size_t pageRows) {
    if (text_.capacity() >= need) return;
    // Room for twice what the pages so far give per row, over the rows of the whole range: later pages
    // often have longer cells than the first, and room that is never written costs nothing.
    std::size_t room = 2 * need;
    if (whole && rows_ + pageRows) {
        const std::size_t rows = static_cast<std::size_t>(whole->r1 - whole->r0 + 1);
        room = std::max(room, need / (rows_ + pageRows) * 2 * rows);
    }
    text_.reserve(std::min(room, std::max(need, std::size_t(256) << 20)));
}

void TextGrid::append(const PageText& page) {
    if (page.cells.empty()) return;
    const std::string_view own = std::string_view(page.text).substr(page.start);
    reserveFor(text_.size() + 1 + own.size(), page.cells.size());
    if (rows_) text_ += '\n';
    text_ += own;
    rows_ += page.cells.size();
    lastRows_ = page.cells.size();
}

bool TextGrid::continues(const std::optional<std::string>& range) const {
    std::optional<DiduzCore::RangeRef> at;
    if (range) at = DiduzCore::RangeRef::fromA1(*range);
    return !whole || !at || (at->c0 == whole->c0 && at->r0 - whole->r0 == static_cast<std::int64_t>(rows_));
}

PageText& TextGrid::lend() {
    lent_.cells.clear();
    lent_.text.clear();
    lentSize_ = text_.size();
    if (!grid_) {
        // Room for a page like the last one, as append() makes it.
        if (rows_) reserveFor(text_.size() + 1 + text_.size() / rows_ * lastRows_, lastRows_);
        lent_.text = std::move(text_);
        if (rows_) lent_.text += '\n';
    }
    lent_.start = lent_.text.size();
    return lent_;
}

void TextGrid::takeBack(const std::optional<std::string>& range, bool matrix) {
    if (grid_) {
        if (matrix) add(range, lent_);
        return;
    }
    text_ = std::move(lent_.text);
    if (!matrix || lent_.cells.empty()) {
        text_.resize(lentSize_);
        return;
    }
    if (continues(range)) {
        rows_ += lent_.cells.size();
        lastRows_ = lent_.cells.size();
        return;
    }
    // The page lands elsewhere: its text is taken out again and placed by the grid.
    PageText page{text_.substr(lent_.start), std::move(lent_.cells), 0};
    text_.resize(lentSize_);
    add(range, page);
}

void TextGrid::add(const std::optional<std::string>& range, const PageText& page) {
    if (!grid_) {
        if (continues(range)) {
            append(page);
            return;
        }
        // The rows so far become grid rows; a row of no cells comes back as one empty cell, which the grid
        // shows and extends alike.
        grid_.emplace();
        grid_->whole = whole;
        std::size_t start = 0;
        for (std::size_t r = 0; r < rows_; ++r) {
            const std::size_t end = std::min(text_.find('\n', start), text_.size());
            auto& row = grid_->rows.emplace_back();
            for (std::size_t from = start;;) {
                const std::size_t tab = std::min(text_.find('\t', from), end);
                row.emplace_back(text_, from, tab - from);
                if (tab == end) break;
                from = tab + 1;
            }
            start = end + 1;
        }
        text_.clear();
    }
    auto rows = page.rows();
    grid_->add(range, rows);
}

std::string TextGrid::take() {
    if (!grid_) return std::move(text_);
    std::string text;
    for (std::size_t i = 0; i < grid_->rows.size(); ++i) {
        if (i) text += '\n';
        const auto& row = grid_->rows[i];
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j) text += '\t';
            text += row[j];
        }
    }
    return text;
}

TextPage textPageOf(const nlohmann::json& output, const char* member) {
    auto string = [&](const char* name) -> std::optional<std::string> {
        if (output.contains(name) && output[name].is_string()) return output[name].get<std::string>();
        return std::nullopt;
    };
    TextPage page{string("range"), string("fullRange"), string("nextCursor"),
                  output.contains("hasMore") && output["hasMore"] == true, std::nullopt};
    if (!output.contains(member) || !output[member].is_array()) return page;
    const auto& matrix = output[member];
    if (!std::all_of(matrix.begin(), matrix.end(), [](const nlohmann::json& r) { return r.is_array(); })) return page;
    auto& cells = page.cells.emplace();
    for (const auto& row : matrix) {
        cells.addRow(static_cast<std::uint32_t>(row.size()));
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j) cells.text += '\t';
            appendCellText(cells.text, row[j]);
        }
    }
    return page;
}

bool textPage(const std::string& body, const char* member, TextPage& page) {
    PageText& cells = page.cells ? *page.cells : page.cells.emplace();
    cells.start = 0;
    bool matrix = false;
    if (!textPage(body, member, page, cells, matrix)) return false;
    if (!matrix) page.cells.reset();
    return true;
}

bool textPage(const std::string& body, const char* member, TextPage& page, PageText& cells, bool& matrix) {
    // One parser for every page of the run: it keeps its buffers.
    static od::parser parser;
    if (body.capacity() < body.size() + simdjson::SIMDJSON_PADDING) return false;
    // Pages grow a little as a read goes on: room for twice the page, so that the parser's buffers are
    // allocated (and their pages faulted in) about once rather than again for each larger page.
    if (parser.capacity() < body.size() && parser.allocate(2 * body.size()) != simdjson::SUCCESS) return false;
    od::document document;
    od::object envelope;
    if (parser.iterate(body.data(), body.size(), body.capacity()).get(document) != simdjson::SUCCESS ||
        document.get_object().get(envelope) != simdjson::SUCCESS)
        return false;
    page.range.reset();
    page.fullRange.reset();
    page.nextCursor.reset();
    page.hasMore = false;
    bool ok = false;
    bool& isMatrix = matrix;
    isMatrix = false;
    // Each member the page uses once: a member given twice is left to the general reader, which keeps the
    // last.
    enum Seen : unsigned { kOk = 1, kResult = 2, kOutput = 4, kRange = 8, kFull = 16, kCursor = 32, kMore = 64, kCells = 128 };
    unsigned seen = 0;
    auto first = [&](Seen s) {
        if (seen & s) return false;
        seen |= s;
        return true;
    };
    for (auto entry : envelope) {
        od::field field;
        std::string_view key;
        if (std::move(entry).get(field) != simdjson::SUCCESS || field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
        if (key == "ok") {
            if (!first(kOk) || field.value().get_bool().get(ok) != simdjson::SUCCESS || !ok) return false;
        } else if (key == "result") {
            od::object result;
            if (!first(kResult) || field.value().get_object().get(result) != simdjson::SUCCESS) return false;
            for (auto resultMember : result) {
                od::field r;
                if (std::move(resultMember).get(r) != simdjson::SUCCESS || r.unescaped_key().get(key) != simdjson::SUCCESS) return false;
                if (key != "output") {
                    if (!readThrough(r.value(), 2)) return false;
                    continue;
                }
                od::object output;
                if (!first(kOutput) || r.value().get_object().get(output) != simdjson::SUCCESS) return false;
                for (auto outputMember : output) {
                    od::field o;
                    if (std::move(outputMember).get(o) != simdjson::SUCCESS || o.unescaped_key().get(key) != simdjson::SUCCESS)
                        return false;
                    bool read = true;
                    if (key == "range") read = first(kRange) && readString(o.value(), page.range);
                    else if (key == "fullRange") read = first(kFull) && readString(o.value(), page.fullRange);
                    else if (key == "nextCursor") read = first(kCursor) && readString(o.value(), page.nextCursor);
                    else if (key == "hasMore") {
                        read = first(kMore);
                        if (read && o.value().get_bool().get(page.hasMore) != simdjson::SUCCESS) {
                            page.hasMore = false;
                            read = readThrough(o.value(), 3);
                        }
                    } else if (key == member) {
                        read = first(kCells) && readCells(o.value(), cells, isMatrix, body.size(),
                                                          body.data() + body.capacity());
                    } else {
                        read = readThrough(o.value(), 3);
                    }
                    if (!read) return false;
                }
            }
        } else if (!readThrough(field.value(), 1)) {
            return false;
        }
    }
    // Nothing may follow the envelope.
    const char* rest = nullptr;
    if (document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return false;
    return (seen & kOk) && (seen & kOutput);
}

}  // namespace CLI
