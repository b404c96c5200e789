/*
 * Turns the bytes between pos_ and end_ into a JSONValue tree. The methods share one cursor, pos_:
 * each starts reading there and leaves it just past what it consumed. parseDocument() skips a
 * byte-order mark, calls value() once and insists that nothing but whitespace follows. value()
 * picks the reader from the first byte and calls itself for array items and object members. Errors
 * leave through fail(), which throws, so no method returns a partial result.
 */
#include "DiduzIO/JSON/JSONParser.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

namespace {

// Bounds the recursion of value(). The root has depth 0, so 64 levels pass, and a scalar counts as
// a level: 64 nested empty brackets are read, but a 1 inside the innermost is refused.
constexpr int kMaxDepth = 63;

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// Decides only where a number's run of bytes ends; whether the run is well formed is left to
// numberValue(). Since 'i' and 'n' are not in the set, "inf" and "nan", which from_chars would
// accept, never reach it from number().
bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal exponent of the leading significant digit of a number text, for telling overflow
// from underflow when the value is out of range.
long magnitude(std::string_view t) {
    // Only the sign of the result matters to numberValue(). 123e400 gives 400 + 3 = 403 and
    // 0.001e400 gives 400 - 2 = 398, both overflow; 1e-400 gives -400 + 1 = -399, underflow.
    long exp = 0;
    const size_t e = t.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view x = t.substr(e + 1);
        bool neg = false;
        if (!x.empty() && (x[0] == '+' || x[0] == '-')) {
            neg = x[0] == '-';
            x.remove_prefix(1);
        }
        // Clamped at a billion after each digit, so an exponent of any length keeps its sign and
        // stays huge.
        for (char c : x) exp = std::min<long>(exp * 10 + (c - '0'), 1'000'000'000L);
        if (neg) exp = -exp;
        t = t.substr(0, e);
    }
    long intDigits = 0, leadingFractionZeros = 0;
    bool seenPoint = false, seenNonZero = false;
    for (char c : t) {
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0') seenNonZero = true;
            // Zeros before the first significant digit do not count, so 007 has one integer digit.
            if (!seenPoint && seenNonZero) ++intDigits;
            if (seenPoint && !seenNonZero) ++leadingFractionZeros;
        }
    }
    return exp + (intDigits > 0 ? intDigits : -leadingFractionZeros);
}

}  // namespace

void JSONParser::fail(std::string_view message, size_t at) const {
    throw DiduzIOError::corrupted("JSON", std::string(message) + " at byte " + std::to_string(at));
}

void JSONParser::skipWhitespace() {
    while (pos_ < end_ && isWhitespace(s_[pos_])) ++pos_;
}

// Expects start <= end <= buffer size from the constructor: the lengths are unsigned differences
// and reads are checked against end_ only. Empty or blank input fails in value() as an unexpected
// end.
JSONValue JSONParser::parseDocument() {
    if (end_ - pos_ > 2 && std::memcmp(s_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    JSONValue v = value(0);
    skipWhitespace();
    if (pos_ != end_) fail("unexpected content after the JSON value", pos_);
    return v;
}

// Skips whitespace before the value but not after it; callers do that before they look for a
// comma, a bracket or the end.
JSONValue JSONParser::value(int depth) {
    if (depth > kMaxDepth) fail("JSON is nested too deeply", pos_);
    skipWhitespace();
    if (pos_ >= end_) fail("unexpected end of JSON", end_);
    switch (s_[pos_]) {
        case '"':
            return JSONValue::string(string());
        case '[': {
            ++pos_;
            skipWhitespace();
            JSONValue::Array items;
            // The empty array is settled before the loop, because inside it a value must follow.
            // That is also why "[1,]" is refused: after the comma, ']' reaches number() and is an
            // invalid value.
            if (pos_ < end_ && s_[pos_] == ']') {
                ++pos_;
                return JSONValue::array(std::move(items));
            }
            for (;;) {
                items.push_back(value(depth + 1));
                skipWhitespace();
                if (pos_ >= end_) fail("unterminated array", end_);
                if (s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (s_[pos_] == ']') {
                    ++pos_;
                    return JSONValue::array(std::move(items));
                }
                fail("expected ',' or ']'", pos_);
            }
        }
        case '{': {
            ++pos_;
            skipWhitespace();
            JSONValue::Object members;
            if (pos_ < end_ && s_[pos_] == '}') {
                ++pos_;
                return JSONValue::object(std::move(members));
            }
            for (;;) {
                skipWhitespace();
                // Checked again after every comma, so "{"a":1,}" fails here. string() relies on
                // this test, as it does not look at the opening quote itself.
                if (pos_ >= end_ || s_[pos_] != '"') fail("expected a string key", std::min(pos_, end_));
                std::string key = string();
                skipWhitespace();
                if (pos_ >= end_ || s_[pos_] != ':') fail("expected ':'", std::min(pos_, end_));
                ++pos_;
                JSONValue v = value(depth + 1);
                members.emplace_back(std::move(key), std::move(v));
                skipWhitespace();
                if (pos_ >= end_) fail("unterminated object", end_);
                if (s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (s_[pos_] == '}') {
                    ++pos_;
                    return JSONValue::object(std::move(members));
                }
                fail("expected ',' or '}'", pos_);
            }
        }
        case 't':
            literal("true");
            return JSONValue::boolean(true);
        case 'f':
            literal("false");
            return JSONValue::boolean(false);
        case 'n':
            literal("null");
            return JSONValue::null();
        // Any other byte lands here too; one that cannot start a number gives an empty text and
        // the "invalid value" error.
        default:
            return number();
    }
}

// Does not look at the byte after the word: "truex" is read as true, and the caller then fails on
// the 'x'.
void JSONParser::literal(std::string_view text) {
    if (end_ - pos_ < text.size() || s_.substr(pos_, text.size()) != text) fail("invalid literal", pos_);
    pos_ += text.size();
}

uint32_t JSONParser::hex4() {
    if (end_ - pos_ < 4) fail("invalid \\u escape", pos_);
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
        const int d = hexDigit(s_[pos_ + k]);
        if (d < 0) fail("invalid \\u escape", pos_);
        v = v * 16 + static_cast<uint32_t>(d);
    }
    pos_ += 4;
    return v;
}

// Expects pos_ on the opening quote. A string without a backslash is decoded straight from the
// buffer; the first backslash switches to building the text in buf.
std::string JSONParser::string() {
    const size_t first = pos_ + 1;
    size_t i = first;
    while (i < end_ && s_[i] != '"' && s_[i] != '\\') ++i;
    if (i >= end_) fail("unterminated string", end_);
    if (s_[i] == '"') {
        pos_ = i + 1;
        return Platform::UTF8::decodeLossy(s_.substr(first, i - first));
    }
    std::string buf(s_.substr(first, i - first));
    pos_ = i;
    for (;;) {
        if (pos_ >= end_) fail("unterminated string", end_);
        const char c = s_[pos_];
        if (c == '"') {
            ++pos_;
            // Decoding waits until the whole string is collected, because the loop copies single
            // bytes and a multi-byte UTF-8 sequence makes sense only when complete.
            return Platform::UTF8::decodeLossy(buf);
        }
        if (c != '\\') {
            buf += c;
            ++pos_;
            continue;
        }
        if (pos_ + 1 >= end_) fail("unterminated string", end_);
        const char e = s_[pos_ + 1];
        // Moves past the backslash and its letter first, so that hex4() starts on the digits.
        pos_ += 2;
        switch (e) {
            case 'b':
                buf += '\x08';
                break;
            case 'f':
                buf += '\x0C';
                break;
            case 'n':
                buf += '\n';
                break;
            case 'r':
                buf += '\r';
                break;
            case 't':
                buf += '\t';
                break;
            case 'u': {
                uint32_t cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate needs a second escape, six bytes long, to form a character.
                    // Without one it becomes U+FFFD and the following bytes are read as usual.
                    if (end_ - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                        pos_ += 2;
                        const uint32_t low = hex4();
                        cp = low >= 0xDC00 && low <= 0xDFFF ? (cp - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000
                                                            : 0xFFFD;
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                Platform::appendUTF8(buf, static_cast<char32_t>(cp));
                break;
            }
            // Quote, backslash and slash stand for themselves.
            default:
                buf += e;
        }
    }
}

bool JSONParser::numberValue(std::string_view text, double& out) {
    // strtod's grammar in the C locale without locale dependence: an optional sign, then what
    // from_chars reads (which itself takes '-' but not '+').
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // Refuses a second sign: from_chars would take the '-' left in "--5", and the number would
    // come out as 5.
    if (body.empty() || body[0] == '+' || body[0] == '-') return false;
    double d = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    // The whole text must be used up: "1.2.3" stops at the second point and "1e" at the 'e', so
    // both are refused.
    if (r.ptr != body.data() + body.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Like strtod: overflow gives an infinity, underflow zero.
        d = magnitude(body) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    // The sign is applied last, so it also reaches infinities and zero: "-0" gives negative zero.
    out = negative ? -d : d;
    return true;
}

// Takes the longest run of number bytes and converts it as a whole, so "1-2" is one bad number,
// reported at the end of its run.
JSONValue JSONParser::number() {
    const size_t start = pos_;
    size_t i = start < end_ && s_[start] == '-' ? start + 1 : start;
    while (i < end_ && isNumberByte(s_[i])) ++i;
    double d = 0;
    if (!numberValue(s_.substr(start, i - start), d)) fail("invalid value", i);
    pos_ = i;
    return JSONValue::number(d);
}

}  // namespace DiduzIO
