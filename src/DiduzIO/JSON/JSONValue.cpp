/*
 * Writes a JSONValue back as compact JSON text. The append functions add to one string handed down
 * through the recursion, so nested values need no temporary strings; text() and escape() merely
 * start with an empty one. The recursion goes as deep as the value is nested, with no limit of its
 * own.
 */
#include "DiduzIO/JSON/JSONValue.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace DiduzIO {

void JSONValue::appendNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    // Below 9e18 a whole number fits int64_t, whose maximum is about 9.22e18, so the cast is
    // defined.
    if (d == std::trunc(d) && std::fabs(d) < 9e18) {
        // The cast to an integer would drop the sign of zero.
        if (d == 0 && std::signbit(d)) {
            out += "-0";
            return;
        }
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
        out.append(buf, r.ptr);
        return;
    }
    // Keeps fixed notation to magnitudes where it stays short enough for buf: 0.0001 is written as
    // such, 0.00001 as 1e-05.
    const bool scientific = std::fabs(d) < 1e-4 || std::fabs(d) >= 9e18;
    const auto r = std::to_chars(buf, buf + sizeof buf, d,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed);
    out.append(buf, r.ptr);
}

void JSONValue::appendEscaped(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as controls.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Ordinary bytes are copied in runs, each flushed when a byte needs escaping. In a"b the
        // quote flushes "a", and "b" follows after the loop.
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

std::string JSONValue::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendEscaped(out, text);
    return out;
}

void JSONValue::appendText(std::string& out) const {
    // The case numbers are the positions of the alternatives in Storage, with Null falling to the
    // default; reordering the variant means renumbering them.
    switch (v_.index()) {
        case 0:
            out += std::get<bool>(v_) ? "true" : "false";
            break;
        case 1:
            appendNumber(out, std::get<double>(v_));
            break;
        case 2:
            appendEscaped(out, std::get<std::string>(v_));
            break;
        case 3: {
            out += '[';
            bool first = true;
            for (const auto& e : std::get<Array>(v_)) {
                if (!first) out += ',';
                first = false;
                e.appendText(out);
            }
            out += ']';
            break;
        }
        case 4: {
            out += '{';
            bool first = true;
            for (const auto& [k, v] : std::get<Object>(v_)) {
                if (!first) out += ',';
                first = false;
                appendEscaped(out, k);
                out += ':';
                v.appendText(out);
            }
            out += '}';
            break;
        }
        default:
            out += "null";
    }
}

std::string JSONValue::text() const {
    std::string out;
    appendText(out);
    return out;
}

}  // namespace DiduzIO
