#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace DiduzIO {

/// The file layer's JSON document model. Objects keep their members in document order, repeated
/// keys included; numbers are doubles only. Immutable once built; shareable between threads.
class JSONValue {
  public:
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    using Array = std::vector<JSONValue>;
    using Member = std::pair<std::string, JSONValue>;
    using Object = std::vector<Member>;

    JSONValue() : v_(Null{}) {}
    static JSONValue null() { return JSONValue(); }
    static JSONValue boolean(bool b) { return JSONValue(Storage(b)); }
    static JSONValue number(double d) { return JSONValue(Storage(d)); }
    static JSONValue string(std::string s) { return JSONValue(Storage(std::move(s))); }
    static JSONValue array(Array a) { return JSONValue(Storage(std::move(a))); }
    static JSONValue object(Object o) { return JSONValue(Storage(std::move(o))); }

    bool isNull() const { return std::holds_alternative<Null>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isNumber() const { return std::holds_alternative<double>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isArray() const { return std::holds_alternative<Array>(v_); }
    bool isObject() const { return std::holds_alternative<Object>(v_); }

    bool asBool() const { return std::get<bool>(v_); }
    double asNumber() const { return std::get<double>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    const Array& asArray() const { return std::get<Array>(v_); }
    const Object& asObject() const { return std::get<Object>(v_); }

    /// Compact JSON text: no whitespace, non-finite numbers as null, members in stored order.
    std::string text() const;
    void appendText(std::string& out) const;
    /// The text as a quoted JSON string: quote and backslash escaped, tab, line feed and carriage
    /// return as \t \n \r, other controls as \u00XX; everything else as UTF-8.
    static std::string escape(std::string_view text);
    static void appendEscaped(std::string& out, std::string_view text);
    /// A number as JSON writes it: integers below 9e18 plainly ("-0" for negative zero), else the
    /// shortest text that reads back; "null" for NaN and infinities.
    static void appendNumber(std::string& out, double d);

    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.v_ == b.v_; }

  private:
    using Storage = std::variant<bool, double, std::string, Array, Object, Null>;
    explicit JSONValue(Storage s) : v_(std::move(s)) {}
    Storage v_;
};

}  // namespace DiduzIO
