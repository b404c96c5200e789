#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO {

/// Text functions of the XML writers.
struct XMLText {
    /// Element text and attribute values: tab, line feed and carriage return as character
    /// references, the quotation mark, ampersand and angle brackets as entities; other controls,
    /// U+FFFE and U+FFFF dropped. Text needing nothing is returned unchanged.
    static std::string escape(std::string_view text);
    /// Appends escape(text) to `out` without making a string of its own.
    static void appendEscaped(std::string& out, std::string_view text);
    /// How many scalars escape() drops.
    static int64_t unrepresentableCount(std::string_view text);
    /// OOXML's "_xHHHH_" notation for characters XML cannot hold, plus &amp; &lt; &gt;; a low line
    /// that would read as such an escape becomes "_x005F_".
    static std::string ooxmlEscape(std::string_view text);
    /// An attribute value in that notation: escape() of the text with its "_xHHHH_" escapes, so that
    /// the quotation mark is an entity too and the ampersand is escaped once.
    static std::string ooxmlAttribute(std::string_view text);
    /// Reverses ooxmlEscape's "_xHHHH_" notation (lower-case x only; surrogates left as written).
    static std::string ooxmlUnescape(std::string_view text);

  private:
    static std::string ooxmlNotation(std::string_view text, bool entities);
};

/// Appends ` name="value"` for a numeric attribute.
void attr(std::string& xml, std::string_view name, int64_t value);

/// The UTF-8 bytes of a finished XML text.
inline std::vector<uint8_t> utf8Data(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace DiduzIO
