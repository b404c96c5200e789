/*
 * Turns a value into text for failure messages, calling itself for the items of an array.
 */
#include "TestSupport/Show.hpp"

#include <charconv>
#include <cstdint>

namespace TestSupport {

std::string show(const DiduzCore::Value& v) {
    if (v.isBlank()) return "<blank>";
    if (v.isText()) return "\"" + std::string(v.textView()) + "\"";
    if (v.isNumber()) {
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.asNumber());
        // to_chars writes no terminating null, so the end comes from r.ptr.
        return std::string(buf, r.ptr);
    }
    if (!v.isArray()) return v.description();
    const DiduzCore::ArrayValue& a = v.asArray();
    std::string s = "{";
    // Semicolons go between rows and commas between columns: 1, 2 over 3, "a" gives {1,2;3,"a"}.
    for (std::int64_t i = 0; i < a.rows(); ++i) {
        if (i) s += ";";
        for (std::int64_t j = 0; j < a.cols(); ++j) {
            if (j) s += ",";
            s += show(a(i, j));
        }
    }
    return s + "}";
}

}  // namespace TestSupport
