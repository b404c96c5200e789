#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DiduzIO/JSON/JSONValue.hpp"

namespace DiduzIO {

/// A recursive-descent JSON parser over raw bytes. It may cover a slice [start, end) of a larger
/// buffer; every offset in its messages counts from the start of the whole buffer. Failures are
/// DiduzIOError.corrupted("JSON", message + " at byte " + offset). Nesting deeper than 64 levels
/// is refused. Accepts a leading '+', leading zeros, ".5" and "1.", raw control bytes in strings
/// and unknown escapes (read as the escaped byte itself).
class JSONParser {
  public:
    JSONParser(std::string_view buffer, size_t start, size_t end) : s_(buffer), pos_(start), end_(end) {}
    explicit JSONParser(std::string_view buffer) : JSONParser(buffer, 0, buffer.size()) {}

    JSONValue parseDocument();
    JSONValue value(int depth);
    std::string string();
    void literal(std::string_view text);
    uint32_t hex4();

    size_t offset() const { return pos_; }

    /// The value of a number's text (the bytes number() takes: an optional sign, digits, point and
    /// exponent) as number() reads it: out-of-range magnitudes become an infinity or zero. False
    /// when the text is not a number.
    static bool numberValue(std::string_view text, double& out);

  private:
    [[noreturn]] void fail(std::string_view message, size_t at) const;
    void skipWhitespace();
    JSONValue number();

    std::string_view s_;
    size_t pos_;
    size_t end_;
};

}  // namespace DiduzIO
