/*
 * Counts the pages of a PDF held in memory. Document starts at the last startxref, gathers object
 * positions from the chain of cross-reference sections into one table, then fetches the catalog
 * and the page-tree nodes through that table on demand and counts the leaves. Lexer parses values
 * both from the file and from decoded object streams, while inflate and unpredict decode the
 * stream data. The table has to be loaded before the tree is walked, and newer sections before
 * older ones, because the first entry stored for an object number stays. A problem at any depth is
 * thrown and becomes 0 in the public function.
 */
#include "DiduzAutomation/Output/PDFFacts.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Text/NumberText.hpp"

namespace DiduzAutomation::PDFFacts {

namespace {

// Anything the reader cannot follow ends the count with 0.
struct Unreadable {};
// Unwinds through all parser levels at once, so the helpers need no error results of their own.
[[noreturn]] void fail() {
    throw Unreadable{};
}

constexpr int maxNesting = 64;                       // arrays and dictionaries inside each other
constexpr int maxXrefSections = 64;                  // the /Prev chain of incremental updates
constexpr std::int64_t maxTreeNodes = 2'000'000;     // page-tree nodes visited
constexpr std::size_t maxInflated = 64u << 20;       // bytes of one decoded stream
constexpr std::int64_t maxXrefEntries = 16'000'000;  // entries of one cross-reference section

struct Obj;
using Array = std::vector<Obj>;
using Dict = std::vector<std::pair<std::string, Obj>>;

// One parsed value; kind tells which of the other fields hold something. Copies share the same
// array or dictionary, which makes copying out of the cache cheap but means a parsed value must
// not be modified.
struct Obj {
    enum class Kind : std::uint8_t {
        null,
        boolean,
        number,
        name,
        string,
        array,
        dict,
        ref
    } kind = Kind::null;
    double number = 0;
    std::string text;  // a name or a string
    std::shared_ptr<Array> array;
    std::shared_ptr<Dict> dict;
    std::int64_t refNum = 0;

    // Answers nullptr for a value that is not a dictionary as well as for a missing key, so
    // callers need not test the kind first. With duplicate keys the first one wins.
    const Obj* get(std::string_view key) const {
        if (kind != Kind::dict) return nullptr;
        for (const auto& [k, v] : *dict)
            if (k == key) return &v;
        return nullptr;
    }
    bool isName(std::string_view n) const { return kind == Kind::name && text == n; }
    // Drops a fraction toward zero (3.7 gives 3). The bound 9e15 lies just under 2^53, so whole
    // numbers within it are exact in a double and the cast cannot overflow.
    std::optional<std::int64_t> integer() const {
        if (kind != Kind::number || !std::isfinite(number) || std::abs(number) > 9e15) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
};

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
bool isRegular(char c) {
    return !isSpace(c) && !isDelimiter(c);
}

// The object syntax from one position of the bytes.
class Lexer {
  public:
    // A position equal to the size is accepted, since the reading methods test for the end
    // themselves; anything beyond it fails here, which also catches wild offsets taken from the
    // file.
    Lexer(std::string_view bytes, std::size_t pos) : b_(bytes), pos_(pos) {
        if (pos_ > b_.size()) fail();
    }
    std::size_t pos() const { return pos_; }

    void skipSpace() {
        while (pos_ < b_.size()) {
            if (isSpace(b_[pos_])) {
                ++pos_;
            } else if (b_[pos_] == '%') {
                while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }
    // Consumes the keyword when it stands next (followed by a delimiter or the end).
    bool keyword(std::string_view word) {
        skipSpace();
        if (b_.substr(pos_, word.size()) != word) return false;
        const std::size_t end = pos_ + word.size();
        // The word must end here: "objx" does not match "obj". On a mismatch only white space and
        // comments have been consumed, so the caller can try another keyword.
        if (end < b_.size() && isRegular(b_[end])) return false;
        pos_ = end;
        return true;
    }
    // Answers nothing, and stays before the digits, when there is no digit or a regular character
    // follows, as in "12.5" or "12R".
    std::optional<std::int64_t> unsignedInteger() {
        skipSpace();
        std::size_t p = pos_;
        std::int64_t v = 0;
        while (p < b_.size() && b_[p] >= '0' && b_[p] <= '9') {
            // Tested before the multiplication, so the result is at most 1,000,000,000,009 and
            // cannot overflow.
            if (v > 100'000'000'000LL) return std::nullopt;
            v = v * 10 + (b_[p] - '0');
            ++p;
        }
        if (p == pos_ || (p < b_.size() && isRegular(b_[p]))) return std::nullopt;
        pos_ = p;
        return v;
    }

    // Recursive descent over one value, leaving the position just after it. A stream's data is not
    // part of the value: the caller must look for the "stream" keyword itself, as streamData does.
    Obj value(int depth = 0) {
        if (depth > maxNesting) fail();
        skipSpace();
        if (pos_ >= b_.size()) fail();
        const char c = b_[pos_];
        Obj o;
        // Has to be tested before the single '<' below, which starts a hexadecimal string.
        if (c == '<' && peek(1) == '<') {
            pos_ += 2;
            o.kind = Obj::Kind::dict;
            o.dict = std::make_shared<Dict>();
            for (;;) {
                skipSpace();
                if (pos_ + 1 < b_.size() && b_[pos_] == '>' && b_[pos_ + 1] == '>') {
                    pos_ += 2;
                    return o;
                }
                // The key is read as an ordinary value and must turn out to be a name. Input that
                // ends inside the dictionary fails in this call, so the loop always terminates.
                Obj key = value(depth + 1);
                if (key.kind != Obj::Kind::name) fail();
                o.dict->emplace_back(std::move(key.text), value(depth + 1));
            }
        }
        if (c == '[') {
            ++pos_;
            o.kind = Obj::Kind::array;
            o.array = std::make_shared<Array>();
            for (;;) {
                skipSpace();
                if (pos_ < b_.size() && b_[pos_] == ']') {
                    ++pos_;
                    return o;
                }
                o.array->push_back(value(depth + 1));
            }
        }
        if (c == '/') {
            std::size_t p = pos_ + 1;
            while (p < b_.size() && isRegular(b_[p])) ++p;
            o.kind = Obj::Kind::name;
            // Stored without the slash and otherwise as written, #xx escapes included, so lookups
            // compare the raw spelling.
            o.text = std::string(b_.substr(pos_ + 1, p - pos_ - 1));
            pos_ = p;
            return o;
        }
        if (c == '(') return literalString();
        if (c == '<') {
            const std::size_t end = b_.find('>', pos_);
            if (end == std::string_view::npos) fail();
            pos_ = end + 1;
            // Strings are stepped over but their content is not kept, here and in literalString;
            // text stays empty.
            o.kind = Obj::Kind::string;
            return o;
        }
        if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return numberOrRef();
        // Both words give the same value: the kind is recorded, not which of the two it was.
        if (keyword("true") || keyword("false")) {
            o.kind = Obj::Kind::boolean;
            return o;
        }
        if (keyword("null")) return o;
        fail();
    }

  private:
    char peek(std::size_t ahead) const { return pos_ + ahead < b_.size() ? b_[pos_ + ahead] : '\0'; }

    // Finds the closing parenthesis by counting nesting: in "(a(b)c)" open goes 1, 2, 1, 0 and the
    // string ends at the last character. A backslash skips the character after it, so an escaped
    // parenthesis is not counted.
    Obj literalString() {
        int open = 0;
        for (; pos_ < b_.size(); ++pos_) {
            const char c = b_[pos_];
            if (c == '\\') {
                ++pos_;
            } else if (c == '(') {
                ++open;
            } else if (c == ')' && --open == 0) {
                ++pos_;
                Obj o;
                o.kind = Obj::Kind::string;
                return o;
            }
        }
        fail();
    }

    Obj numberOrRef() {
        std::size_t p = pos_;
        while (p < b_.size() &&
               (b_[p] == '+' || b_[p] == '-' || b_[p] == '.' || (b_[p] >= '0' && b_[p] <= '9')))
            ++p;
        const std::string_view text = b_.substr(pos_, p - pos_);
        // Read in the C syntax whatever the process locale is: strtod would stop at the "." where the
        // locale's decimal separator is a comma (the application runs in the user's locale).
        const std::optional<double> parsed = Platform::parseDouble(text);
        if (!parsed) fail();
        const double v = *parsed;
        pos_ = p;
        Obj o;
        o.kind = Obj::Kind::number;
        o.number = v;
        // "12 0 R" is a reference: look ahead for the generation and the R, else keep the number.
        if (text.find_first_of("+-.") == std::string::npos) {
            // In "[1 2 3]" the look-ahead after 1 consumes the 2 and finds no R, so the position
            // must be put back or the 2 would be lost from the array.
            const std::size_t save = pos_;
            if (unsignedInteger() && keyword("R")) {
                o.kind = Obj::Kind::ref;
                // The generation had to be present but is not kept: objects are looked up by
                // number alone.
                o.refNum = static_cast<std::int64_t>(v);
                return o;
            }
            pos_ = save;
        }
        return o;
    }

    // A view, not a copy: the bytes must outlive the lexer. Parsed values own their text and do
    // not depend on it.
    std::string_view b_;
    std::size_t pos_;
};

// Decodes a zlib stream chunk by chunk. Input that stops early is not an error here: what was
// decoded so far is returned, and the readers of the data check its length. Corrupt input fails.
std::string inflate(std::string_view in) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) fail();
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 0xFFFFFFFFu));
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        // The limit is tested after each chunk, so the output passes it by at most one buffer
        // before decoding stops.
        if (out.size() > maxInflated || (rc == Z_BUF_ERROR && z.avail_in == 0)) break;
    }
    // Must run before the checks below can throw, because z_stream has no destructor to free
    // zlib's state. That is why the loop only breaks on the size limit and the limit is tested
    // again afterwards.
    inflateEnd(&z);
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) fail();
    if (out.size() > maxInflated) fail();
    return out;
}

// Undoes the PNG row predictors (/Predictor 10 and above) of a decoded stream.
std::string unpredict(const std::string& data, std::int64_t columns, std::int64_t colors, std::int64_t bits) {
    if (columns < 1 || colors < 1 || bits < 1 || columns * colors * bits > 1'000'000) fail();
    // Distance in bytes to the same component of the pixel on the left: 3 for three colors of 8
    // bits, and 1 when a pixel is smaller than a byte.
    const std::size_t bpp = static_cast<std::size_t>(std::max<std::int64_t>(1, colors * bits / 8));
    const std::size_t row = static_cast<std::size_t>((columns * colors * bits + 7) / 8);
    std::string out;
    std::string prev(row, '\0'), cur(row, '\0');
    // Each row is preceded by a byte naming its filter: with 5 columns of 8 bits, 6 bytes are read
    // and 5 written. An incomplete last row is dropped, so 14 bytes give two rows.
    for (std::size_t at = 0; at + 1 + row <= data.size(); at += row + 1) {
        const auto type = static_cast<unsigned char>(data[at]);
        for (std::size_t i = 0; i < row; ++i) {
            const int x = static_cast<unsigned char>(data[at + 1 + i]);
            // a is the decoded byte to the left, b the one above and c the one above left. Left of
            // the first pixel and above the first row they count as 0.
            const int a = i >= bpp ? static_cast<unsigned char>(cur[i - bpp]) : 0;
            const int b = static_cast<unsigned char>(prev[i]);
            const int c = i >= bpp ? static_cast<unsigned char>(prev[i - bpp]) : 0;
            int v = x;
            if (type == 1)
                v = x + a;
            else if (type == 2)
                v = x + b;
            else if (type == 3)
                v = x + (a + b) / 2;
            else if (type == 4) {
                // The Paeth choice: the neighbour closest to a + b - c, with ties going to a, then
                // b. For a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is
                // added.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
            } else if (type != 0) {
                fail();
            }
            cur[i] = static_cast<char>(v & 0xFF);
        }
        out += cur;
        // The finished row becomes the one above. cur then holds an older row, which does no harm
        // because bytes are written from left to right before they are read as a.
        std::swap(prev, cur);
    }
    return out;
}

// Serves one count over bytes it does not own. The tables only grow while sections are read, and
// later lookups rely on them.
class Document {
  public:
    explicit Document(std::string_view bytes) : b_(bytes) {}

    std::int64_t pageCount() {
        // The marker may stand a little way into the bytes, but offsets are still taken from the
        // very beginning.
        const std::size_t header = b_.substr(0, 1024).find("%PDF-");
        if (header == std::string_view::npos) fail();
        // An incremental update appends its own startxref, so the last one leads to the newest
        // section. The 9 below is the length of the word.
        const std::size_t sx = b_.rfind("startxref");
        if (sx == std::string_view::npos) fail();
        Lexer at(b_, sx + 9);
        const auto offset = at.unsignedInteger();
        if (!offset) fail();
        readXref(static_cast<std::size_t>(*offset));
        if (!root_) fail();
        const Obj catalog = resolve(*root_);
        const Obj* pages = catalog.get("Pages");
        // The page tree must be given by reference, because walk recognises nodes by object
        // number.
        if (!pages || pages->kind != Obj::Kind::ref) fail();
        return walk(pages->refNum);
    }

  private:
    struct Entry {
        bool compressed = false;
        std::int64_t offset = 0;  // or the object stream's number
        std::int64_t index = 0;   // within the object stream
    };

    // Follows the chain from newest to oldest. An offset met twice would repeat forever, so it
    // fails, as does a chain longer than the limit.
    void readXref(std::size_t offset) {
        std::unordered_set<std::size_t> seen;
        std::optional<std::size_t> next = offset;
        for (int n = 0; next; ++n) {
            if (n >= maxXrefSections || !seen.insert(*next).second) fail();
            next = readSection(*next);
        }
    }

    // Reads one section (a table with its trailer, or a stream); answers the /Prev offset.
    std::optional<std::size_t> readSection(std::size_t offset) {
        Lexer lx(b_, offset);
        Obj trailer;
        if (lx.keyword("xref")) {
            while (!lx.keyword("trailer")) {
                // Each subsection starts with its first object number and a count, such as "3 2"
                // for objects 3 and 4. The declarators are evaluated from left to right, which the
                // reading order depends on.
                const auto first = lx.unsignedInteger(), count = lx.unsignedInteger();
                if (!first || !count || *count > maxXrefEntries) fail();
                for (std::int64_t i = 0; i < *count; ++i) {
                    const auto off = lx.unsignedInteger(), gen = lx.unsignedInteger();
                    if (!off || !gen) fail();
                    const bool used = lx.keyword("n");
                    if (!used && !lx.keyword("f")) fail();
                    // try_emplace keeps an entry that is already there, so an older section cannot
                    // replace the position given by a newer one.
                    if (used) entries_.try_emplace(*first + i, Entry{false, *off, 0});
                }
            }
            trailer = lx.value();
            // A hybrid file adds a cross-reference stream to its table. Reading it here, after the
            // table and before the /Prev section, ranks its entries between the two; the offset it
            // answers is dropped, so the chain follows the table's trailer.
            if (const Obj* hybrid = trailer.get("XRefStm"); hybrid && hybrid->integer())
                readSection(static_cast<std::size_t>(*hybrid->integer()));
        } else {
            // A cross-reference stream is an indirect object ("7 0 obj"), and its dictionary
            // doubles as the trailer.
            if (!lx.unsignedInteger() || !lx.unsignedInteger() || !lx.keyword("obj")) fail();
            trailer = lx.value();
            if (!trailer.get("Type") || !trailer.get("Type")->isName("XRef")) fail();
            readStreamEntries(trailer, streamData(trailer, lx));
        }
        // The first /Root found stays, so the newest section that has one decides the catalog.
        if (!root_)
            if (const Obj* root = trailer.get("Root"); root && root->kind == Obj::Kind::ref)
                root_ = root->refNum;
        if (const Obj* prev = trailer.get("Prev"); prev && prev->integer() && *prev->integer() >= 0)
            return static_cast<std::size_t>(*prev->integer());
        return std::nullopt;
    }

    // Rows are made of three big-endian fields whose byte widths /W gives. With widths 1, 2, 1 the
    // row 01 01 2C 00 is type 1, offset 300, index 0.
    void readStreamEntries(const Obj& dict, const std::string& data) {
        const Obj* w = dict.get("W");
        if (!w || w->kind != Obj::Kind::array || w->array->size() != 3) fail();
        std::int64_t width[3];
        for (int i = 0; i < 3; ++i) {
            const auto v = (*w->array)[static_cast<std::size_t>(i)].integer();
            // Eight bytes are the most that fit the 64-bit value built by field.
            if (!v || *v < 0 || *v > 8) fail();
            width[i] = *v;
        }
        const std::int64_t rowSize = width[0] + width[1] + width[2];
        // Rows without any bytes would never reach the end of the data, so the length check in the
        // loop could not stop it.
        if (rowSize == 0) fail();
        std::vector<std::int64_t> index;
        // /Index lists pairs of first number and count: 0 3 10 2 covers objects 0 to 2, 10 and 11.
        // Without it one range runs from 0 to /Size.
        if (const Obj* ix = dict.get("Index"); ix && ix->kind == Obj::Kind::array) {
            for (const Obj& v : *ix->array) {
                if (!v.integer()) fail();
                index.push_back(*v.integer());
            }
        } else if (const Obj* size = dict.get("Size"); size && size->integer()) {
            index = {0, *size->integer()};
        }
        if (index.size() % 2 != 0) fail();
        std::size_t at = 0;
        auto field = [&](std::int64_t n, std::int64_t fallback) {
            // A field of width 0 is absent from the rows and takes its default, which for the type
            // is 1, a plain offset.
            if (n == 0) return fallback;
            std::int64_t v = 0;
            for (std::int64_t k = 0; k < n; ++k) v = (v << 8) | static_cast<unsigned char>(data[at++]);
            return v;
        };
        for (std::size_t s = 0; s < index.size(); s += 2) {
            if (index[s + 1] < 0 || index[s + 1] > maxXrefEntries) fail();
            for (std::int64_t i = 0; i < index[s + 1]; ++i) {
                // Checks the whole row at once, because field reads without a bounds check.
                if (at + static_cast<std::size_t>(rowSize) > data.size()) fail();
                // field advances at, so the three calls must stay in this order. Rows of types
                // other than 1 and 2 are consumed without making an entry.
                const std::int64_t type = field(width[0], 1), a = field(width[1], 0), b = field(width[2], 0);
                if (type == 1)
                    entries_.try_emplace(index[s] + i, Entry{false, a, 0});
                else if (type == 2)
                    entries_.try_emplace(index[s] + i, Entry{true, a, b});
            }
        }
    }

    // The decoded data of the stream whose dictionary the lexer has just read.
    std::string streamData(const Obj& dict, Lexer& lx) {
        // The lexer must stand right after the dictionary, with nothing else read in between.
        if (!lx.keyword("stream")) fail();
        std::size_t start = lx.pos();
        // Skips one line end at most (CR LF, or either alone). skipSpace would be wrong here,
        // since the data itself may begin with bytes that look like white space.
        if (start < b_.size() && b_[start] == '\r') ++start;
        if (start < b_.size() && b_[start] == '\n') ++start;
        const Obj* lengthObj = dict.get("Length");
        if (!lengthObj) fail();
        // The length may be an object of its own. While the cross-reference is still being read,
        // it is found only if a section read so far lists it.
        std::optional<std::int64_t> length =
            lengthObj->kind == Obj::Kind::ref ? resolve(lengthObj->refNum).integer() : lengthObj->integer();
        if (!length || *length < 0 || static_cast<std::size_t>(*length) > b_.size() - start) fail();
        std::string data(b_.substr(start, static_cast<std::size_t>(*length)));
        // An array of one filter is treated as that filter. A longer or empty array is not a name,
        // so it fails below.
        const Obj* filter = dict.get("Filter");
        if (filter && filter->kind == Obj::Kind::array && filter->array->size() == 1)
            filter = &(*filter->array)[0];
        if (!filter) return data;
        if (!filter->isName("FlateDecode")) fail();
        data = inflate(data);
        const Obj* parms = dict.get("DecodeParms");
        if (parms && parms->kind == Obj::Kind::array && parms->array->size() == 1)
            parms = &(*parms->array)[0];
        if (!parms || parms->kind != Obj::Kind::dict) return data;
        auto param = [&](std::string_view key, std::int64_t fallback) {
            const Obj* v = parms->get(key);
            return v && v->integer() ? *v->integer() : fallback;
        };
        const std::int64_t predictor = param("Predictor", 1);
        if (predictor == 1) return data;
        // From 10 up the exact value does not matter, because each row names its own filter.
        if (predictor < 10) fail();
        return unpredict(data, param("Columns", 1), param("Colors", 1), param("BitsPerComponent", 8));
    }

    // Fetches an object once and then serves copies from the cache. resolving_ holds the numbers
    // being fetched: if object 5 lies in stream 8 and that stream's /Length is object 5, the
    // second request for 5 fails instead of recursing forever. The depth is bounded too.
    Obj resolve(std::int64_t num) {
        if (auto it = cache_.find(num); it != cache_.end()) return it->second;
        if (!resolving_.insert(num).second || resolving_.size() > 32) fail();
        const auto it = entries_.find(num);
        if (it == entries_.end()) fail();
        Obj o = it->second.compressed ? fromObjectStream(it->second.offset, it->second.index)
                                      : direct(it->second.offset);
        resolving_.erase(num);
        return cache_.emplace(num, std::move(o)).first->second;
    }

    Obj direct(std::int64_t offset) {
        if (offset < 0 || static_cast<std::size_t>(offset) >= b_.size()) fail();
        Lexer lx(b_, static_cast<std::size_t>(offset));
        if (!lx.unsignedInteger() || !lx.unsignedInteger() || !lx.keyword("obj")) fail();
        return lx.value();
    }

    // Many small objects share one stream, so the stream is decoded on first use and kept in
    // objectStreams_ under its number. The stream itself must lie directly in the file, not inside
    // another object stream.
    Obj fromObjectStream(std::int64_t streamNum, std::int64_t index) {
        auto it = objectStreams_.find(streamNum);
        if (it == objectStreams_.end()) {
            const auto entry = entries_.find(streamNum);
            if (entry == entries_.end() || entry->second.compressed) fail();
            const std::int64_t offset = entry->second.offset;
            if (offset < 0 || static_cast<std::size_t>(offset) >= b_.size()) fail();
            Lexer lx(b_, static_cast<std::size_t>(offset));
            if (!lx.unsignedInteger() || !lx.unsignedInteger() || !lx.keyword("obj")) fail();
            const Obj dict = lx.value();
            it = objectStreams_.emplace(streamNum, std::make_pair(dict, streamData(dict, lx))).first;
        }
        const auto& [dict, data] = it->second;
        const Obj* n = dict.get("N");
        const Obj* first = dict.get("First");
        if (!n || !first || !n->integer() || !first->integer() || index < 0 || index >= *n->integer()) fail();
        Lexer header(data, 0);
        std::int64_t offset = -1;
        // The data begins with pairs of object number and offset, which can only be read in
        // sequence. With the header "11 0 12 45 " and /First 11, index 1 gives offset 45, so the
        // object starts at 56.
        for (std::int64_t i = 0; i <= index; ++i) {
            const auto num = header.unsignedInteger(), off = header.unsignedInteger();
            if (!num || !off) fail();
            offset = *off;
        }
        const std::int64_t at = *first->integer() + offset;
        if (at < 0 || static_cast<std::size_t>(at) >= data.size()) fail();
        Lexer body(data, static_cast<std::size_t>(at));
        return body.value();
    }

    // Counts the leaves of the page tree; a node met twice is a loop.
    std::int64_t walk(std::int64_t rootNum) {
        std::unordered_set<std::int64_t> visited;
        // An explicit stack keeps a deep tree off the call stack. Nodes come out last kid first,
        // which does not affect the count.
        std::vector<std::int64_t> stack{rootNum};
        std::int64_t pages = 0;
        while (!stack.empty()) {
            const std::int64_t num = stack.back();
            stack.pop_back();
            if (!visited.insert(num).second || static_cast<std::int64_t>(visited.size()) > maxTreeNodes)
                fail();
            // Must be a copy: the cached value is erased on the next line while kids and type
            // still point into this one.
            const Obj node = resolve(num);
            cache_.erase(num);  // page objects are read once; keep the cache small
            const Obj* kids = node.get("Kids");
            const Obj* type = node.get("Type");
            // /Kids decides before /Type does: a node that has it is a branch and adds no page
            // itself, even when the array is empty. A node with neither /Kids nor the type Page
            // ends the whole count. The tree's own /Count is not consulted.
            if (kids) {
                if (kids->kind != Obj::Kind::array) fail();
                for (const Obj& kid : *kids->array) {
                    if (kid.kind != Obj::Kind::ref) fail();
                    stack.push_back(kid.refNum);
                }
            } else if (type && type->isName("Page")) {
                ++pages;
            } else {
                fail();
            }
        }
        return pages;
    }

    std::string_view b_;
    std::unordered_map<std::int64_t, Entry> entries_;
    std::unordered_map<std::int64_t, Obj> cache_;
    std::unordered_set<std::int64_t> resolving_;
    std::unordered_map<std::int64_t, std::pair<Obj, std::string>> objectStreams_;
    std::optional<std::int64_t> root_;
};

}  // namespace

// A readable document without pages gives 0 as well. Unreadable does not derive from
// std::exception, so it needs its own handler; the other one covers errors of the standard
// library, such as running out of memory.
std::int64_t pageCount(std::string_view bytes) {
    try {
        return Document(bytes).pageCount();
    } catch (const Unreadable&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace DiduzAutomation::PDFFacts
