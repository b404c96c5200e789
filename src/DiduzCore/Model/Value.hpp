#pragma once

// The value a cell holds and every formula, operator and worksheet function produces.

#include <array>
#include <cmath>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace DiduzCore {

// ---------------------------------------------------------------------------------------------
// CellError: the ten error values. The raw value of a case is its text.
// ---------------------------------------------------------------------------------------------
enum class CellError : std::uint8_t { null, div0, value, ref, name, num, na, spill, calc, circular };

// The ten cases in declaration order.
inline constexpr std::array<CellError, 10> allCellErrors = {
    CellError::null, CellError::div0, CellError::value, CellError::ref,  CellError::name,
    CellError::num,  CellError::na,   CellError::spill, CellError::calc, CellError::circular};

// "#NULL!", "#DIV/0!", ... (static storage).
std::string_view toString(CellError e) noexcept;
// Exactly one of the ten texts, case-sensitively; nothing for any other text.
std::optional<CellError> cellErrorFromString(std::string_view text) noexcept;
// The number that error-type queries report: 1..7, 9, 14, 15.
int typeCode(CellError e) noexcept;

// JSON form: the text as a JSON string; any other string fails to decode.
void to_json(nlohmann::json& j, const CellError& e);
void from_json(const nlohmann::json& j, CellError& e);
void to_json(nlohmann::ordered_json& j, const CellError& e);
void from_json(const nlohmann::ordered_json& j, CellError& e);

// ---------------------------------------------------------------------------------------------
// SharedText: an immutable, reference-counted UTF-8 string that knows whether it is pure ASCII
// (computed once). Copies share the storage.
// ---------------------------------------------------------------------------------------------
class SharedText {
  public:
    SharedText() noexcept;  // the empty text
    explicit SharedText(std::string_view text);
    SharedText(const SharedText& other) noexcept;
    SharedText(SharedText&& other) noexcept;
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    ~SharedText();

    std::string_view view() const noexcept;
    operator std::string_view() const noexcept { return view(); }
    const char* data() const noexcept;
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // True when every byte is below 0x80.
    bool isASCII() const noexcept;
    // UTF-16 code units of the text (its byte count when it is ASCII).
    std::size_t utf16Length() const noexcept;
    std::string str() const { return std::string(view()); }

    // Whether both share one storage (a cheap identity test, not text equality).
    bool sameStorage(const SharedText& other) const noexcept { return rep_ == other.rep_; }

    struct Rep;

  private:
    friend class Value;
    explicit SharedText(Rep* rep) noexcept : rep_(rep) {}
    Rep* rep_;
};

// The storage of a text: a counted header followed by the bytes and a terminating NUL. The shared
// empty text is immortal: never counted, never freed.
struct SharedText::Rep {
    std::atomic<std::uint32_t> refs;
    bool ascii;
    bool immortal;
    std::size_t size;

    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }

    static Rep* make(std::string_view text);
    static Rep* empty() noexcept;
    void retain(std::uint32_t n = 1) noexcept {
        if (!immortal) refs.fetch_add(n, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (!immortal && refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(this);
    }
    static void destroy(Rep* rep) noexcept;
};

namespace TextStorage {
struct EmptyText {
    SharedText::Rep rep;
    char nul;
};
extern EmptyText emptyText;
}  // namespace TextStorage

inline SharedText::Rep* SharedText::Rep::empty() noexcept {
    return &TextStorage::emptyText.rep;
}
inline SharedText::SharedText() noexcept : rep_(Rep::empty()) {}
inline SharedText::SharedText(const SharedText& other) noexcept : rep_(other.rep_) {
    rep_->retain();
}
inline SharedText::SharedText(SharedText&& other) noexcept : rep_(other.rep_) {
    other.rep_ = Rep::empty();
}
inline SharedText& SharedText::operator=(const SharedText& other) noexcept {
    if (rep_ != other.rep_) {
        other.rep_->retain();
        rep_->release();
        rep_ = other.rep_;
    }
    return *this;
}
inline SharedText& SharedText::operator=(SharedText&& other) noexcept {
    if (this != &other) {
        rep_->release();
        rep_ = other.rep_;
        other.rep_ = Rep::empty();
    }
    return *this;
}
inline SharedText::~SharedText() {
    rep_->release();
}
inline std::string_view SharedText::view() const noexcept {
    return {rep_->chars(), rep_->size};
}
inline const char* SharedText::data() const noexcept {
    return rep_->chars();
}
inline std::size_t SharedText::size() const noexcept {
    return rep_->size;
}
inline bool SharedText::isASCII() const noexcept {
    return rep_->ascii;
}

class Value;
class ArrayValue;
// Defined in DiduzCore/Engine/LambdaValue.hpp (it needs the expression tree and operands); a Value only
// shares the object and compares it by identity.
class LambdaValue;

// ---------------------------------------------------------------------------------------------
// Value: a compact tagged value (16 bytes). Texts, arrays and lambdas are shared, immutable payloads.
// No Value ever holds NaN or an infinity: Value::num turns them into error(num).
// ---------------------------------------------------------------------------------------------
class Value {
  public:
    // The cases, in declaration order.
    enum class Kind : std::uint8_t { number, text, boolean, error, array, lambda, blank };

    Value() noexcept : kind_(Kind::blank) { payload_.bits = 0; }
    // Copies and moves of numbers, booleans, errors and blanks touch no shared payload and stay inline.
    Value(const Value& other) noexcept {
        copyTag(other);
        if (isBoxed()) retain();
    }
    Value(Value&& other) noexcept {
        copyTag(other);
        other.kind_ = Kind::blank;
        other.payload_.bits = 0;
    }
    Value& operator=(const Value& other) noexcept {
        if (this != &other) {
            if (other.isBoxed()) other.retain();
            if (isBoxed()) release();
            copyTag(other);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            if (isBoxed()) release();
            copyTag(other);
            other.kind_ = Kind::blank;
            other.payload_.bits = 0;
        }
        return *this;
    }
    ~Value() {
        if (isBoxed()) release();
    }

    // Constructors. num() of NaN or of an infinity gives error(num); -0 stays -0.
    static Value num(double x) noexcept;
    static Value text(std::string_view s);
    static Value text(SharedText s) noexcept;
    static Value text(const char* s) { return text(std::string_view(s)); }
    static Value text(const std::string& s) { return text(std::string_view(s)); }
    static Value boolean(bool b) noexcept;
    static Value error(CellError e) noexcept;
    static Value array(ArrayValue a);
    static Value lambda(std::shared_ptr<const LambdaValue> l);
    static Value blank() noexcept { return Value(); }

    Kind kind() const noexcept { return kind_; }
    bool isNumber() const noexcept { return kind_ == Kind::number; }
    bool isText() const noexcept { return kind_ == Kind::text; }
    bool isBool() const noexcept { return kind_ == Kind::boolean; }
    bool isError() const noexcept { return kind_ == Kind::error; }
    bool isArray() const noexcept { return kind_ == Kind::array; }
    bool isLambda() const noexcept { return kind_ == Kind::lambda; }
    bool isBlank() const noexcept { return kind_ == Kind::blank; }

    // Payload accessors: the payload when the value is of that case, otherwise nothing. None converts.
    std::optional<double> numberValue() const noexcept;
    std::optional<SharedText> textValue() const noexcept;
    std::optional<bool> boolValue() const noexcept;
    std::optional<CellError> errorValue() const noexcept;
    // The array of an array value (valid while this value or a copy of it lives), else nullptr.
    const ArrayValue* arrayValue() const noexcept;
    // The lambda object of a lambda value, else nullptr.
    std::shared_ptr<const LambdaValue> lambdaValue() const noexcept;

    // Unchecked accessors: the caller has tested the case first.
    double asNumber() const noexcept { return payload_.number; }
    bool asBool() const noexcept { return payload_.boolean; }
    CellError asError() const noexcept { return payload_.error; }
    // The text of a text value; the empty view for any other case.
    std::string_view textView() const noexcept;
    // Whether the text of a text value is pure ASCII (true for any other case); known without scanning.
    bool textIsASCII() const noexcept;
    // The shared text of a text value; the empty text for any other case.
    SharedText sharedText() const noexcept;
    // For loaders that hand out many copies of one text: a copy of a text value that shares its storage
    // without counting the reference, and the counting of `n` such copies at once (through the original
    // or any copy). Until they are counted, the copies must not be destroyed or assigned over.
    static Value uncountedCopy(const Value& text) noexcept {
        Value v;
        v.copyTag(text);
        return v;
    }
    void countCopies(std::uint32_t n) const noexcept {
        if (kind_ == Kind::text) payload_.text->retain(n);
    }
    // Asks the processor to bring a text value's shared storage into cache ahead of reading it (scans of
    // many texts overlap the cache misses this way); nothing for any other case.
    void prefetchText() const noexcept {
        if (kind_ == Kind::text) __builtin_prefetch(payload_.text);
    }

    // The fold tag: the kind and, for a text, a small comparison key kept in the value itself, as one word,
    // so that a scan for one text passes over most cells without reading their text. A pure-ASCII text of
    // fewer than 65,536 bytes is keyed by its length and a 32-bit hash of its ASCII-lower-cased bytes: two
    // such texts equal but for ASCII letter case have equal tags. Every other text has `unkeyedTextTag`.
    // Only the tags of texts are meaningful (their kind is in the low byte).
    std::uint64_t foldTag() const noexcept {
        return static_cast<std::uint64_t>(kind_) | (static_cast<std::uint64_t>(foldFlags_) << 8) |
               (static_cast<std::uint64_t>(foldLength_) << 16) |
               (static_cast<std::uint64_t>(foldHash_) << 32);
    }
    // The tag a text whose ASCII-lower-cased form is `lowered` has; `unkeyedTextTag` when `lowered` is not
    // pure ASCII or has 65,536 bytes or more.
    static std::uint64_t foldTagOfLowered(std::string_view lowered) noexcept;
    static constexpr std::uint64_t unkeyedTextTag = static_cast<std::uint64_t>(Kind::text);
    const ArrayValue& asArray() const noexcept;

    // For an array: its first item, or blank when it has no items; any other value unchanged.
    Value scalar() const;

    // Coercions: the result, or the CellError the conversion raises.
    std::expected<double, CellError> num() const;
    // num() truncated toward zero; error(num) unless finite with magnitude below 9e15.
    std::expected<std::int64_t, CellError> integer() const;
    std::expected<std::string, CellError> str() const;
    std::expected<bool, CellError> truth() const;

    // Display text; never fails.
    std::string description() const;

    // The numeric-text rule used by every coercion of text to number.
    static std::optional<double> parseNumber(std::string_view text);
    // The general text of a number (no number format).
    static std::string generalString(double x);

    // Exact equality: same case; numbers by IEEE comparison; texts by canonical equivalence with case
    // significant; arrays item by item; lambdas by identity.
    friend bool operator==(const Value& a, const Value& b);
    std::size_t hash() const;

  private:
    struct ArrayBox;
    struct LambdaBox;
    union Payload {
        std::uint64_t bits;
        double number;
        bool boolean;
        CellError error;
        SharedText::Rep* text;
        ArrayBox* array;
        LambdaBox* lambda;
    };
    // Whether the value holds a shared payload (text, array, lambda).
    bool isBoxed() const noexcept {
        return kind_ == Kind::text || kind_ == Kind::array || kind_ == Kind::lambda;
    }
    // Texts are counted inline; arrays and lambdas out of line.
    void retain() const noexcept {
        if (kind_ == Kind::text)
            payload_.text->retain();
        else
            retainBox();
    }
    void release() noexcept {
        if (kind_ == Kind::text)
            payload_.text->release();
        else
            releaseBox();
    }
    void retainBox() const noexcept;
    void releaseBox() noexcept;
    std::expected<double, CellError> numOfOtherKind() const;
    // The payload and every tag field, as the two words they fill (a copy field by field costs five
    // loads and five stores).
    void copyTag(const Value& other) noexcept {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    }

    Payload payload_;
    Kind kind_;
    // The text fold key (see foldTag), read only while the value is a text (a value moved from keeps
    // stale bits): bit 0 of the flags set for a keyed text.
    std::uint8_t foldFlags_ = 0;
    std::uint16_t foldLength_ = 0;
    std::uint32_t foldHash_ = 0;
};

static_assert(sizeof(Value) == 16, "Value is meant to stay two words");

inline Value Value::num(double x) noexcept {
    if (!std::isfinite(x)) [[unlikely]]
        return error(CellError::num);
    Value v;
    v.kind_ = Kind::number;
    v.payload_.number = x;
    return v;
}
inline Value Value::boolean(bool b) noexcept {
    Value v;
    v.kind_ = Kind::boolean;
    v.payload_.boolean = b;
    return v;
}
inline Value Value::error(CellError e) noexcept {
    Value v;
    v.kind_ = Kind::error;
    v.payload_.error = e;
    return v;
}
inline std::optional<double> Value::numberValue() const noexcept {
    if (kind_ == Kind::number) return payload_.number;
    return std::nullopt;
}
inline bool Value::textIsASCII() const noexcept {
    return kind_ != Kind::text || payload_.text->ascii;
}
inline std::string_view Value::textView() const noexcept {
    if (kind_ != Kind::text) return {};
    return {payload_.text->chars(), payload_.text->size};
}
inline std::expected<double, CellError> Value::num() const {
    if (kind_ == Kind::number) return payload_.number;
    return numOfOtherKind();
}

// ---------------------------------------------------------------------------------------------
// ArrayValue: a rectangular array stored row by row.
// ---------------------------------------------------------------------------------------------
class ArrayValue {
  public:
    ArrayValue() = default;  // 0 x 0
    // Requires items.size() == rows * cols (throws std::invalid_argument otherwise).
    ArrayValue(std::int64_t rows, std::int64_t cols, std::vector<Value> items);
    // rows x cols copies of one value; requires the product to be non-negative.
    static ArrayValue repeating(std::int64_t rows, std::int64_t cols, const Value& value);
    // A 1 x n array.
    static ArrayValue fromRow(std::vector<Value> items);
    // An n x 1 array.
    static ArrayValue fromColumn(std::vector<Value> items);
    // From a sequence of rows; shorter rows are filled up with blank to the longest row's width.
    static ArrayValue fromRows(const std::vector<std::vector<Value>>& rows);

    std::int64_t rows() const noexcept { return rows_; }
    std::int64_t cols() const noexcept { return cols_; }
    std::int64_t count() const noexcept { return static_cast<std::int64_t>(items_.size()); }
    const std::vector<Value>& items() const noexcept { return items_; }
    std::vector<Value>& mutableItems() noexcept { return items_; }

    // The item at flat index row * cols + col (only the flat index matters).
    const Value& operator()(std::int64_t r, std::int64_t c) const noexcept;
    Value& operator()(std::int64_t r, std::int64_t c) noexcept;

    // The cols items of row r; the rows items of column c.
    std::vector<Value> row(std::int64_t r) const;
    std::vector<Value> column(std::int64_t c) const;
    ArrayValue transposed() const;

    friend bool operator==(const ArrayValue& a, const ArrayValue& b);
    std::size_t hash() const;

  private:
    std::int64_t rows_ = 0;
    std::int64_t cols_ = 0;
    std::vector<Value> items_;
};

// The total order used by sorting and the comparison operators: -1, 0 or 1.
int compareValues(const Value& a, const Value& b);

// The class of a value in sorted output: numbers 0, texts 1, booleans 2, errors 3; blanks, arrays and lambdas
// 4 (always last, whatever the direction).
int sortClass(const Value& v);

// Text collation: case-insensitive, English.
namespace TextOrder {
// -1, 0 or 1.
int compare(std::string_view a, std::string_view b);
int compare(const SharedText& a, const SharedText& b);
// As compare, with the all-ASCII flags of both texts already known.
int compareTexts(std::string_view a, bool aASCII, std::string_view b, bool bASCII);
// Identical, canonically equivalent, or compare() == 0.
bool equal(std::string_view a, std::string_view b);
bool equal(const SharedText& a, const SharedText& b);
}  // namespace TextOrder

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::Value> {
    std::size_t operator()(const DiduzCore::Value& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::ArrayValue> {
    std::size_t operator()(const DiduzCore::ArrayValue& v) const { return v.hash(); }
};
