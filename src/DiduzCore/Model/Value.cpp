/*
 * Implements the value of a cell or formula: a kind tag with a payload, where texts, arrays and
 * lambdas sit in reference-counted blocks. Creating a text value also computes a key that ignores
 * ASCII case. The coercions switch on the kind, use the first item of an array and hand errors
 * back as the unexpected result. There are two notions of sameness: operator== and hash() tell
 * upper from lower case and must agree with each other, while TextOrder and compareValues ignore
 * case.
 */
#include "DiduzCore/Model/Value.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Collator.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

// =============================================================================================
// CellError
// =============================================================================================
namespace {
// Both tables are indexed by the numeric value of CellError, so their order must follow the enum,
// and a new error needs an entry in each. Index 7, for example, gives "#SPILL!" and code 9.
constexpr std::string_view kErrorTexts[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",  "#NAME?",
                                            "#NUM!",  "#N/A",    "#SPILL!", "#CALC!", "#CIRC!"};
constexpr int kTypeCodes[] = {1, 2, 3, 4, 5, 6, 7, 9, 14, 15};
}  // namespace

std::string_view toString(CellError e) noexcept {
    return kErrorTexts[static_cast<int>(e)];
}

// The match is exact, so "#n/a" in lower case finds nothing.
std::optional<CellError> cellErrorFromString(std::string_view text) noexcept {
    for (CellError e : allCellErrors)
        if (kErrorTexts[static_cast<int>(e)] == text) return e;
    return std::nullopt;
}

int typeCode(CellError e) noexcept {
    return kTypeCodes[static_cast<int>(e)];
}

namespace {
// The plain and the ordered JSON types are different classes, so a template gives both from_json
// overloads one body.
template <class J>
void cellErrorFromJson(const J& j, CellError& e) {
    e = Platform::Json::getEnum<CellError>(j, cellErrorFromString, "CellError");
}
}  // namespace

void to_json(nlohmann::json& j, const CellError& e) {
    j = std::string(toString(e));
}
void from_json(const nlohmann::json& j, CellError& e) {
    cellErrorFromJson(j, e);
}
void to_json(nlohmann::ordered_json& j, const CellError& e) {
    j = std::string(toString(e));
}
void from_json(const nlohmann::ordered_json& j, CellError& e) {
    cellErrorFromJson(j, e);
}

// =============================================================================================
// SharedText
// =============================================================================================
SharedText::Rep* SharedText::Rep::make(std::string_view text) {
    // Header, bytes and terminating NUL share one allocation, while the stored size leaves the NUL
    // out: "abc" takes the header plus 4 bytes and has size 3. The count starts at 1, which is the
    // caller's reference.
    void* mem = ::operator new(sizeof(Rep) + text.size() + 1);
    Rep* rep = new (mem) Rep{{1}, Platform::isASCII(text), false, text.size()};
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (!text.empty()) std::memcpy(rep->chars(), text.data(), text.size());
    rep->chars()[text.size()] = '\0';
    return rep;
}

void SharedText::Rep::destroy(Rep* rep) noexcept {
    // The block was built by placement new in raw memory larger than Rep, so the destructor and
    // the release of the memory are separate steps; a plain delete would not match the allocation.
    rep->~Rep();
    ::operator delete(static_cast<void*>(rep));
}

// The shared empty text: never counted, never freed. The terminating NUL follows the header.
constinit TextStorage::EmptyText TextStorage::emptyText{{{1}, true, true, 0}, '\0'};

SharedText::SharedText(std::string_view text) : rep_(text.empty() ? Rep::empty() : Rep::make(text)) {}

// One ASCII byte is one UTF-16 unit, so the stored size answers without a scan. Other text has to
// be decoded.
std::size_t SharedText::utf16Length() const noexcept {
    return rep_->ascii ? rep_->size : Platform::utf16Length(view());
}

// =============================================================================================
// Value: storage
// =============================================================================================
struct Value::ArrayBox {
    std::atomic<std::uint32_t> refs{1};
    ArrayValue value;
};

struct Value::LambdaBox {
    std::atomic<std::uint32_t> refs{1};
    std::shared_ptr<const LambdaValue> lambda;
};

// Relaxed order is enough, because the caller already holds a reference and the box can't go away
// meanwhile. Text takes the default branch, so its count is not touched here.
void Value::retainBox() const noexcept {
    switch (kind_) {
        case Kind::array:
            payload_.array->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        case Kind::lambda:
            payload_.lambda->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void Value::releaseBox() noexcept {
    switch (kind_) {
        case Kind::array:
            // fetch_sub returns the count before the subtraction, so 1 means this was the last
            // reference. The acquire and release order makes what other threads did with the box
            // happen before its deletion.
            if (payload_.array->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete payload_.array;
            break;
        case Kind::lambda:
            if (payload_.lambda->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete payload_.lambda;
            break;
        default:
            break;
    }
}

// =============================================================================================
// Value: constructors and accessors
// =============================================================================================
Value Value::text(std::string_view s) {
    return text(SharedText(s));
}

namespace {

// The largest length that fits the 16 bits of foldLength_.
constexpr std::size_t kFoldKeyMaxBytes = 0xFFFF;

// The 32-bit hash of the ASCII-lower-cased form of n pure-ASCII bytes.
std::uint32_t foldHashASCII(const char* p, std::size_t n) noexcept {
    // The length goes into the starting value because the last word is padded with zeros;
    // otherwise "a" and "a" followed by a NUL would hash alike. Words are read in the machine's
    // byte order, so the result is for use in memory, not for storing.
    constexpr std::uint64_t mul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0x2545F4914F6CDD1Dull ^ (n * mul);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ Platform::asciiLower8(w)) * mul;
        h ^= h >> 29;
    }
    // The remaining 1 to 7 bytes go into a zeroed word. A text of 11 bytes takes one full word and
    // then 3 bytes here.
    if (i < n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = (h ^ Platform::asciiLower8(w)) * mul;
        h ^= h >> 29;
    }
    h *= mul;
    // Multiplication carries upwards, so the high half depends on more of the input than the low
    // half.
    return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

// Packs the parts that text() stores for a value: the flag 1 from bit 8, the length from bit 16
// and the hash from bit 32. A lowered "sum" thus adds 0x100 and 0x30000 below its hash. Both
// places must use the same hash and length limit, or a lookup by tag would miss equal texts.
// Different texts can share a tag, since the hash has only 32 bits.
std::uint64_t Value::foldTagOfLowered(std::string_view lowered) noexcept {
    if (lowered.size() > kFoldKeyMaxBytes || !Platform::isASCII(lowered)) return unkeyedTextTag;
    return unkeyedTextTag | (std::uint64_t{1} << 8) | (static_cast<std::uint64_t>(lowered.size()) << 16) |
           (static_cast<std::uint64_t>(foldHashASCII(lowered.data(), lowered.size())) << 32);
}

Value Value::text(SharedText s) noexcept {
    Value v;
    v.kind_ = Kind::text;
    // The reference held by s passes over without a change of count. Unless s is pointed elsewhere
    // before its destructor runs, the block would be released while the value still uses it.
    v.payload_.text = s.rep_;
    s.rep_ = SharedText::Rep::empty();  // ownership moved into the value
    const SharedText::Rep& rep = *v.payload_.text;
    // Non-ASCII text and text above 65535 bytes get no key and leave the fold fields as the
    // default constructor set them.
    if (rep.ascii && rep.size <= kFoldKeyMaxBytes) {
        v.foldFlags_ = 1;
        v.foldLength_ = static_cast<std::uint16_t>(rep.size);
        v.foldHash_ = foldHashASCII(rep.chars(), rep.size);
    }
    return v;
}

Value Value::array(ArrayValue a) {
    auto* box = new ArrayBox;
    // The new box starts with a count of 1, which becomes the reference of the returned value, so
    // no retain follows.
    box->value = std::move(a);
    Value v;
    v.kind_ = Kind::array;
    v.payload_.array = box;
    return v;
}

Value Value::lambda(std::shared_ptr<const LambdaValue> l) {
    auto* box = new LambdaBox;
    box->lambda = std::move(l);
    Value v;
    v.kind_ = Kind::lambda;
    v.payload_.lambda = box;
    return v;
}

std::optional<SharedText> Value::textValue() const noexcept {
    if (kind_ != Kind::text) return std::nullopt;
    // The added count belongs to the returned SharedText, which gives it back when it is
    // destroyed.
    payload_.text->retain();
    return SharedText(payload_.text);
}

std::optional<bool> Value::boolValue() const noexcept {
    if (kind_ == Kind::boolean) return payload_.boolean;
    return std::nullopt;
}

std::optional<CellError> Value::errorValue() const noexcept {
    if (kind_ == Kind::error) return payload_.error;
    return std::nullopt;
}

// The pointer is borrowed: it stays valid only while this value or a copy of it keeps the box
// alive.
const ArrayValue* Value::arrayValue() const noexcept {
    return kind_ == Kind::array ? &payload_.array->value : nullptr;
}

std::shared_ptr<const LambdaValue> Value::lambdaValue() const noexcept {
    return kind_ == Kind::lambda ? payload_.lambda->lambda : nullptr;
}

// Unlike textValue(), this gives an empty text for other kinds, so the caller can't tell them from
// a text that is empty.
SharedText Value::sharedText() const noexcept {
    if (kind_ != Kind::text) return SharedText();
    payload_.text->retain();
    return SharedText(payload_.text);
}

// There is no check of the kind: the caller must already know that this is an array.
const ArrayValue& Value::asArray() const noexcept {
    return payload_.array->value;
}

// Unwraps one level only: if the first item is itself an array, it comes back as it is, whereas
// num() and str() go on into it. An empty array gives a default value.
Value Value::scalar() const {
    if (kind_ != Kind::array) return *this;
    const ArrayValue& a = payload_.array->value;
    return a.items().empty() ? Value() : a.items().front();
}

// =============================================================================================
// Value: coercions
// =============================================================================================
std::expected<double, CellError> Value::numOfOtherKind() const {
    switch (kind_) {
        case Kind::number:
            return payload_.number;
        case Kind::text: {
            auto n = parseNumber(textView());
            if (!n) return std::unexpected(CellError::value);
            return *n;
        }
        case Kind::boolean:
            return payload_.boolean ? 1.0 : 0.0;
        case Kind::error:
            return std::unexpected(payload_.error);
        case Kind::array: {
            const ArrayValue& a = payload_.array->value;
            if (a.items().empty()) return 0.0;
            return a.items().front().num();
        }
        case Kind::lambda:
            return std::unexpected(CellError::calc);
        case Kind::blank:
            return 0.0;
    }
    return 0.0;
}

std::expected<std::int64_t, CellError> Value::integer() const {
    auto n = num();
    if (!n) return std::unexpected(n.error());
    double x = *n;
    // The limit lies just below 2^53, up to which a double holds each whole number exactly, and
    // keeps the cast within the 64-bit range. 9e15 itself gives #NUM!.
    if (!std::isfinite(x) || !(std::fabs(x) < 9e15)) return std::unexpected(CellError::num);
    // Cuts towards zero, so -2.7 becomes -2, not -3.
    return static_cast<std::int64_t>(std::trunc(x));
}

std::expected<std::string, CellError> Value::str() const {
    switch (kind_) {
        case Kind::number:
            return generalString(payload_.number);
        case Kind::text:
            return std::string(textView());
        case Kind::boolean:
            return std::string(payload_.boolean ? "TRUE" : "FALSE");
        case Kind::error:
            return std::unexpected(payload_.error);
        case Kind::array: {
            const ArrayValue& a = payload_.array->value;
            if (a.items().empty()) return std::string();
            return a.items().front().str();
        }
        case Kind::lambda:
            return std::unexpected(CellError::calc);
        case Kind::blank:
            return std::string();
    }
    return std::string();
}

std::expected<bool, CellError> Value::truth() const {
    switch (kind_) {
        case Kind::number:
            return payload_.number != 0.0;  // NaN counts as true
        case Kind::text: {
            // Only the two whole words count, in any case. "1" is #VALUE! here although num()
            // reads it as 1, and blanks around the word are not trimmed.
            std::string upper = Platform::toUpper(textView());
            if (upper == "TRUE") return true;
            if (upper == "FALSE") return false;
            return std::unexpected(CellError::value);
        }
        case Kind::boolean:
            return payload_.boolean;
        case Kind::error:
            return std::unexpected(payload_.error);
        case Kind::array: {
            const ArrayValue& a = payload_.array->value;
            if (a.items().empty()) return false;
            return a.items().front().truth();
        }
        case Kind::lambda:
            return std::unexpected(CellError::calc);
        case Kind::blank:
            return false;
    }
    return false;
}

// Differs from str() in that it can't return an error: an error value and a lambda become their
// error text.
std::string Value::description() const {
    switch (kind_) {
        case Kind::number:
            return generalString(payload_.number);
        case Kind::text:
            return std::string(textView());
        case Kind::boolean:
            return payload_.boolean ? "TRUE" : "FALSE";
        case Kind::error:
            return std::string(toString(payload_.error));
        case Kind::array: {
            const ArrayValue& a = payload_.array->value;
            return a.items().empty() ? std::string() : a.items().front().description();
        }
        case Kind::lambda:
            return "#CALC!";
        case Kind::blank:
            return std::string();
    }
    return std::string();
}

// =============================================================================================
// Numeric text
// =============================================================================================
std::optional<double> Value::parseNumber(std::string_view text) {
    // Decorations come off from the outside in, in a fixed order: spaces, percent sign, brackets,
    // dollar sign. "($1,234.50)" gives -1234.5 and "(5)%" gives -0.05, but "(5%)" fails because
    // its percent sign is inside the brackets, and "-$5" fails because the dollar sign is not
    // first.
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    bool percent = false;
    if (t.back() == '%') {
        percent = true;
        t.remove_suffix(1);
    }
    bool negate = false;
    if (!t.empty() && t.front() == '(' && t.back() == ')' && t.size() >= 2) {
        negate = true;
        t.remove_prefix(1);
        t.remove_suffix(1);
    }
    if (!t.empty() && t.front() == '$') t.remove_prefix(1);
    // Inputs such as "%", "$" or "()" have nothing left by now, and front() below needs a
    // character.
    if (t.empty()) return std::nullopt;
    {
        // Shuts out words such as "inf" and "nan", a bare exponent such as "E5" and a leading
        // comma.
        char c = t.front();
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    std::string joined;
    // Commas are accepted only as thousands separators before the decimal point. Each piece after
    // the first must be exactly three digits: "1,234,567.5" becomes "1234567.5", while "12,34" is
    // no number. The length of the first piece is not limited, so "1234,567" passes.
    if (t.find(',') != std::string_view::npos) {
        std::string_view intPart = t;
        std::optional<std::string_view> remainder;
        if (auto dot = t.find('.'); dot != std::string_view::npos) {
            intPart = t.substr(0, dot);
            remainder = t.substr(dot + 1);
        }
        std::size_t pieces = 0;
        std::string_view rest = intPart;
        while (true) {
            auto comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            if (pieces > 0) {
                if (piece.size() != 3) return std::nullopt;
                for (char c : piece)
                    if (c < '0' || c > '9') return std::nullopt;
            }
            joined.append(piece);
            ++pieces;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // A single piece means that the comma stands after the point, as in "1.5,000".
        if (pieces < 2) return std::nullopt;
        if (remainder) {
            joined.push_back('.');
            joined.append(*remainder);
        }
        // From here t points into joined, which is why that string is declared outside this block.
        t = joined;
    }
    // Checks the characters once more after joining. This rejects a comma left in the fraction, as
    // in "1,234.5,6", and forms such as "0x1F" before the parser sees them.
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'))
            return std::nullopt;
    }
    auto value = Platform::parseDouble(t);
    // A number too large for a double, such as "1e999", is no number, whether the parser reports
    // it as a failure or as infinity.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    double x = *value;
    if (percent) x /= 100.0;
    if (negate) x = -x;
    return x;
}

namespace {
void stripTrailingZeros(std::string& s) {
    // Without a point the zeros are part of the number: "100" must not become "1". The text must
    // have no exponent either, or "1.5E+20" would lose its last digit.
    if (s.find('.') == std::string::npos) return;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
}
}  // namespace

std::string Value::generalString(double x) {
    // Negative zero also compares equal to 0 and so prints without a sign. Taking zero out here
    // also keeps it away from the range test and the logarithm below.
    if (x == 0.0) return "0";
    if (!std::isfinite(x)) return "#NUM!";
    const double a = std::fabs(x);
    // Very large and very small numbers use scientific form with 14 decimals, which is 15
    // significant digits. 1.5e20 gives the mantissa 1.50000000000000, then "1.5E+20" once the
    // zeros are gone.
    if (a >= 1e15 || a < 1e-9) {
        std::string s = Platform::formatDouble(x, 'E', 14);
        auto e = s.find('E');
        std::string mantissa = s.substr(0, e);
        std::string exponent = e == std::string::npos ? std::string() : s.substr(e + 1);
        stripTrailingZeros(mantissa);
        // The exponent is put together anew so that it has a sign and at least two digits whatever
        // form it arrived in: -9 is written as "-09".
        const char sign = !exponent.empty() && exponent.front() == '-' ? '-' : '+';
        std::size_t start = 0;
        while (start < exponent.size() && (exponent[start] == '+' || exponent[start] == '-')) ++start;
        std::string digits = exponent.substr(start);
        if (digits.size() < 2) digits.insert(0, "0");
        return mantissa + "E" + sign + digits;
    }
    if (x == std::round(x)) return Platform::formatDouble(x, 'f', 0);
    std::string s = Platform::formatDouble(x, 'G', 15);
    // The 'G' format changes to an exponent for small numbers, and also when rounding lifts a
    // number to 1e15. Both are printed again in fixed form.
    if (a < 1e-4 || s.find('E') != std::string::npos) {
        double lg = std::floor(std::log10(a));
        // Picks the decimals that leave 15 significant digits. For 0.00001234 the floored
        // logarithm is -5, so 19 decimals are printed and the zeros stripped, giving "0.00001234".
        // Near 1e15 the result may be -1, which the next line raises to 0.
        int n = 14 - static_cast<int>(lg);
        if (n < 0) n = 0;
        if (n > 30) n = 30;
        s = Platform::formatDouble(x, 'f', n);
    }
    stripTrailingZeros(s);
    return s;
}

// =============================================================================================
// Equality and hashing
// =============================================================================================
namespace {
bool textsEqual(std::string_view a, bool aASCII, std::string_view b, bool bASCII) {
    if (a == b) return true;
    // Two different ASCII texts can't be equivalent. With just one ASCII text the full test is
    // still needed, because the Kelvin sign, for one, is canonically equivalent to the letter K.
    if (aASCII && bASCII) return false;
    return Platform::canonicallyEquivalent(a, b);
}

std::size_t textHash(std::string_view s, bool ascii) {
    // Texts that compare equal must hash alike, so non-ASCII text is normalized first: an accented
    // letter written as one code point or as two gives the same bytes. ASCII text is already in
    // that form.
    if (ascii) return Platform::hashBytes(s);
    return Platform::hashBytes(Platform::toNFC(s));
}
}  // namespace

// Values of different kinds are never equal, so blank differs from both 0 and an empty text. A NaN
// number does not equal even itself.
bool operator==(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::number:
            return a.payload_.number == b.payload_.number;
        case Value::Kind::text:
            if (a.payload_.text == b.payload_.text) return true;
            return textsEqual(a.textView(), a.payload_.text->ascii, b.textView(), b.payload_.text->ascii);
        case Value::Kind::boolean:
            return a.payload_.boolean == b.payload_.boolean;
        case Value::Kind::error:
            return a.payload_.error == b.payload_.error;
        case Value::Kind::array:
            // The pointer test saves a walk through the items. It also makes arrays that share a
            // box equal even when they contain NaN.
            return a.payload_.array == b.payload_.array || a.payload_.array->value == b.payload_.array->value;
        case Value::Kind::lambda:
            // Lambdas are equal only when they are the same object. The boxes are not compared,
            // since two boxes can hold the same lambda.
            return a.payload_.lambda->lambda.get() == b.payload_.lambda->lambda.get();
        case Value::Kind::blank:
            return true;
    }
    return false;
}

std::size_t Value::hash() const {
    switch (kind_) {
        case Kind::blank:
            return Platform::hashMix(0, std::uint64_t{0});
        case Kind::number: {
            // Negative zero equals zero but has other bits, so both are hashed as positive zero.
            double x = payload_.number == 0.0 ? 0.0 : payload_.number;
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            return Platform::hashMix(Platform::hashMix(0, std::uint64_t{1}), bits);
        }
        case Kind::text:
            return Platform::hashMix(Platform::hashMix(0, std::uint64_t{2}),
                                     static_cast<std::uint64_t>(textHash(textView(), payload_.text->ascii)));
        case Kind::boolean:
            return Platform::hashMix(Platform::hashMix(0, std::uint64_t{3}),
                                     static_cast<std::uint64_t>(payload_.boolean));
        case Kind::error:
            return Platform::hashMix(
                Platform::hashMix(0, std::uint64_t{4}),
                static_cast<std::uint64_t>(Platform::hashBytes(toString(payload_.error))));
        case Kind::array:
            return Platform::hashMix(Platform::hashMix(0, std::uint64_t{5}),
                                     static_cast<std::uint64_t>(payload_.array->value.hash()));
        case Kind::lambda:
            // Hashes the address, in line with the identity test in operator==, so the result is
            // good only within one run.
            return Platform::hashMix(
                Platform::hashMix(0, std::uint64_t{6}),
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(payload_.lambda->lambda.get())));
    }
    return 0;
}

// =============================================================================================
// ArrayValue
// =============================================================================================
ArrayValue::ArrayValue(std::int64_t rows, std::int64_t cols, std::vector<Value> items)
    : rows_(rows), cols_(cols), items_(std::move(items)) {
    // The division finds an overflow before rows * cols is computed in the last test. A shape with
    // a zero side is allowed if there are no items.
    if (rows < 0 || cols < 0 || (cols != 0 && rows > std::numeric_limits<std::int64_t>::max() / cols) ||
        static_cast<std::int64_t>(items_.size()) != rows * cols)
        throw std::invalid_argument("ArrayValue: the item count must equal rows x cols");
}

ArrayValue ArrayValue::repeating(std::int64_t rows, std::int64_t cols, const Value& value) {
    // The shape is tested here as well because the product and the vector are made before the
    // constructor can check them.
    if (rows < 0 || cols < 0 || (cols != 0 && rows > std::numeric_limits<std::int64_t>::max() / cols))
        throw std::invalid_argument("ArrayValue: rows x cols must be non-negative");
    return ArrayValue(rows, cols, std::vector<Value>(static_cast<std::size_t>(rows * cols), value));
}

ArrayValue ArrayValue::fromRow(std::vector<Value> items) {
    // The size is read before the move, since the order in which arguments are evaluated would
    // otherwise decide what it is.
    auto n = static_cast<std::int64_t>(items.size());
    return ArrayValue(1, n, std::move(items));
}

ArrayValue ArrayValue::fromColumn(std::vector<Value> items) {
    auto n = static_cast<std::int64_t>(items.size());
    return ArrayValue(n, 1, std::move(items));
}

ArrayValue ArrayValue::fromRows(const std::vector<std::vector<Value>>& rows) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    std::vector<Value> items;
    items.reserve(rows.size() * width);
    for (const auto& r : rows) {
        items.insert(items.end(), r.begin(), r.end());
        // Pads a short row with default values to the width of the longest. Rows of 3 and 1 items
        // give a 2 x 3 array whose last two places are filled this way.
        items.resize(items.size() + (width - r.size()));
    }
    return ArrayValue(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(width),
                      std::move(items));
}

const Value& ArrayValue::operator()(std::int64_t r, std::int64_t c) const noexcept {
    // Items lie row after row: with 3 columns, row 1 and column 2 is index 5. Indexes are not
    // checked, so the caller must keep them within the shape.
    return items_[static_cast<std::size_t>(r * cols_ + c)];
}

Value& ArrayValue::operator()(std::int64_t r, std::int64_t c) noexcept {
    return items_[static_cast<std::size_t>(r * cols_ + c)];
}

std::vector<Value> ArrayValue::row(std::int64_t r) const {
    auto begin = items_.begin() + static_cast<std::ptrdiff_t>(r * cols_);
    return std::vector<Value>(begin, begin + static_cast<std::ptrdiff_t>(cols_));
}

std::vector<Value> ArrayValue::column(std::int64_t c) const {
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(rows_));
    for (std::int64_t r = 0; r < rows_; ++r) out.push_back(items_[static_cast<std::size_t>(r * cols_ + c)]);
    return out;
}

ArrayValue ArrayValue::transposed() const {
    std::vector<Value> out;
    out.reserve(items_.size());
    // Walks the columns in the outer loop so that each becomes a row: a 2 x 3 array of 1 to 6
    // turns into 3 x 2 with 1, 4, 2, 5, 3, 6.
    for (std::int64_t j = 0; j < cols_; ++j)
        for (std::int64_t i = 0; i < rows_; ++i)
            out.push_back(items_[static_cast<std::size_t>(i * cols_ + j)]);
    return ArrayValue(cols_, rows_, std::move(out));
}

bool operator==(const ArrayValue& a, const ArrayValue& b) {
    return a.rows_ == b.rows_ && a.cols_ == b.cols_ && a.items_ == b.items_;
}

std::size_t ArrayValue::hash() const {
    // The shape is hashed too, which tells a 1 x 4 array from a 2 x 2 array of the same items.
    std::size_t h = Platform::hashMix(0, rows_);
    h = Platform::hashMix(h, cols_);
    h = Platform::hashMix(h, static_cast<std::uint64_t>(items_.size()));
    for (const Value& v : items_) h = Platform::hashMix(h, static_cast<std::uint64_t>(v.hash()));
    return h;
}

// =============================================================================================
// Ordering
// =============================================================================================
namespace TextOrder {

namespace {

// Tailoring that gives every ASCII character a primary weight in the order of the ASCII fast path
// (bytes compared with lower-case letters counted as upper case): controls, space and the
// punctuation up to "/" before the digits, ":" to "@" between digits and letters, "[" to "`" and
// "{" to DEL after the letters. Without it the collator puts all punctuation before the digits and
// ignores control characters, so mixed ASCII and non-ASCII texts would not sort consistently.
std::string asciiTailoring() {
    // Quotes a character so that the rule parser takes it literally; an apostrophe is written as
    // two. The rules contain a real NUL character, so they must be passed on with their length.
    auto lit = [](int c) {
        if (c == '\'') return std::string("''");
        std::string s = "'";
        s.push_back(static_cast<char>(c));
        s.push_back('\'');
        return s;
    };
    std::string rules = "&[before 1]0";
    for (int c = 0x00; c <= 0x2F; ++c) rules += "<" + lit(c);
    rules += "&9";
    for (int c = 0x3A; c <= 0x40; ++c) rules += "<" + lit(c);
    rules += "&z";
    for (int c = 0x5B; c <= 0x60; ++c) rules += "<" + lit(c);
    for (int c = 0x7B; c <= 0x7F; ++c) rules += "<" + lit(c);
    return rules;
}

const Platform::Collator& collation() {
    // Built on first use and then shared, because compiling collation rules is costly. C++ makes
    // this initialization thread-safe.
    static const Platform::Collator instance("en", asciiTailoring(), Platform::Collator::Strength::tertiary);
    return instance;
}

inline unsigned char foldASCII(unsigned char c) {
    // Folding to upper case matters for the order: "_" lies between "Z" and "a", so it sorts after
    // the letters, as in the tailored rules.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

int compareASCII(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = foldASCII(static_cast<unsigned char>(a[i]));
        unsigned char y = foldASCII(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // When one text is the start of the other, the shorter comes first: "ab" before "ABC".
    return a.size() < b.size() ? -1 : 1;
}

int compareGeneral(std::string_view a, std::string_view b) {
    int r = collation().compareCaseFolded(a, b);
    if (r != 0) return r;
    // The collator can rate different texts as equal. Comparing their lowered and normalized forms
    // gives such pairs a fixed order, and 0 is left for texts that differ at most in case or
    // composition.
    std::string la = Platform::toNFC(Platform::toLower(a));
    std::string lb = Platform::toNFC(Platform::toLower(b));
    if (la == lb) return 0;
    return la < lb ? -1 : 1;  // UTF-8 byte order is code-point order
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
    if (Platform::isASCII(a) && Platform::isASCII(b)) return compareASCII(a, b);
    return compareGeneral(a, b);
}

int compare(const SharedText& a, const SharedText& b) {
    return compareTexts(a.view(), a.isASCII(), b.view(), b.isASCII());
}

// For callers that already know whether each text is ASCII, which saves the scan that compare()
// makes. A wrong flag would send non-ASCII bytes down the bytewise path.
int compareTexts(std::string_view a, bool aASCII, std::string_view b, bool bASCII) {
    if (aASCII && bASCII) return compareASCII(a, b);
    return compareGeneral(a, b);
}

bool equal(std::string_view a, std::string_view b) {
    // The cheap tests come first, and the collator is asked only when they don't settle it. Case
    // is ignored, so "ABC" equals "abc" here but not under Value's operator==.
    if (a == b) return true;
    if (Platform::isASCII(a) && Platform::isASCII(b)) return compareASCII(a, b) == 0;
    return Platform::canonicallyEquivalent(a, b) || compareGeneral(a, b) == 0;
}

bool equal(const SharedText& a, const SharedText& b) {
    if (a.sameStorage(b) || a.view() == b.view()) return true;
    if (a.isASCII() && b.isASCII()) return compareASCII(a.view(), b.view()) == 0;
    return Platform::canonicallyEquivalent(a.view(), b.view()) || compareGeneral(a.view(), b.view()) == 0;
}

}  // namespace TextOrder

namespace {
int classOf(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number:
        case Value::Kind::blank:
            return 0;
        case Value::Kind::text:
            return 1;
        case Value::Kind::boolean:
            return 2;
        default:
            return 3;
    }
}
inline int cmpDouble(double a, double b) {
    // A NaN on either side gives 0, as neither comparison holds.
    return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

int compareValues(const Value& a, const Value& b) {
    using K = Value::Kind;
    const K ka = a.kind();
    const K kb = b.kind();
    // A blank takes on the type of the other side: an empty text, FALSE or zero. These cases must
    // precede the class test, where a blank ranks with the numbers and would come before an empty
    // text instead of equalling it.
    if (ka == K::text && kb == K::blank) return a.textView().empty() ? 0 : 1;
    if (ka == K::blank && kb == K::text) return b.textView().empty() ? 0 : -1;
    if (ka == K::boolean && kb == K::blank) return a.asBool() ? 1 : 0;
    if (ka == K::blank && kb == K::boolean) return b.asBool() ? -1 : 0;
    if (ka == K::blank && kb == K::blank) return 0;
    const int ca = classOf(a);
    const int cb = classOf(b);
    // Across classes only the rank counts: any number is less than any text, and any text less
    // than FALSE.
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
        case 0: {
            // A blank in this class stands for 0, so it is greater than -5.
            double x = ka == K::number ? a.asNumber() : 0.0;
            double y = kb == K::number ? b.asNumber() : 0.0;
            return cmpDouble(x, y);
        }
        case 1:
            return TextOrder::compareTexts(a.textView(), a.textIsASCII(), b.textView(), b.textIsASCII());
        case 2:
            return a.asBool() == b.asBool() ? 0 : (a.asBool() ? 1 : -1);
        default:
            // Errors, arrays and lambdas all compare as equal to one another.
            return 0;
    }
}

// Unlike classOf(), this sets blanks apart from numbers, in the last class together with arrays
// and lambdas, and gives errors a class of their own.
int sortClass(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number:
            return 0;
        case Value::Kind::text:
            return 1;
        case Value::Kind::boolean:
            return 2;
        case Value::Kind::error:
            return 3;
        default:
            return 4;
    }
}

}  // namespace DiduzCore
