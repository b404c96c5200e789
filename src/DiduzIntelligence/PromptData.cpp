/*
 * Prepares workbook text for a prompt, either as one quoted value or as a fenced block. Both paths
 * handle control characters first and break up markers afterwards, because dropping an invisible
 * character can bring brackets together that were apart. Lengths are measured at different points:
 * a quoted value is clipped before escaping, a block is cut after neutralising.
 */
#include "DiduzIntelligence/PromptData.hpp"

#include <unicode/uchar.h>

#include "DiduzIntelligence/Detail/Text.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence::PromptData {

namespace {

bool changedByFlatten(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Each of these must also be in changedByFlatten, since flattenOne is called only for characters
// that pass that test.
bool becomesSpace(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// What flattening makes of one scalar it changes: a space, or nothing.
void flattenOne(char32_t c, std::string& out) {
    if (becomesSpace(c)) out.push_back(' ');
    // Bidirectional controls and other Cc scalars are dropped.
}

bool needsFlatten(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F) return true;
            ++i;
            continue;
        }
        // decodeUTF8 moves i past the sequence it reads, which is what advances the loop here.
        if (changedByFlatten(Platform::decodeUTF8(text, i))) return true;
    }
    return false;
}

}  // namespace

std::int64_t overhead() {
    // The three line breaks follow the opening marker, the body and the closing marker.
    static const std::int64_t value = static_cast<std::int64_t>(Detail::length(openingMarker) + Detail::length(closingMarker)) + 3;
    return value;
}

std::string flatten(std::string_view text) {
    if (!needsFlatten(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = Platform::decodeUTF8(text, i);
        if (changedByFlatten(c)) flattenOne(c, out);
        else out.append(text.substr(at, i - at));
    }
    return out;
}

std::string neutralise(std::string_view input) {
    std::string text = Detail::replaceCaseless(input, "WORKBOOK_DATA", "WORKBOOK-DATA");
    if (text.find("<<<") == std::string::npos && text.find(">>>") == std::string::npos) return text;
    const auto bounds = Platform::graphemeBoundaries(text);
    std::string out;
    out.reserve(text.size() + 8);
    // A space never equals a bracket, so the first bracket starts a new run.
    std::string_view previous = " ";
    int run = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::string_view ch = std::string_view(text).substr(bounds[k], bounds[k + 1] - bounds[k]);
        if (ch == "<" || ch == ">") {
            if (ch == previous) {
                if (++run == 3) {
                    out.push_back('\\');
                    // The bracket after the backslash is the first of a new run, hence 1 and not
                    // 0: five "<" become "<<\<<\<".
                    run = 1;
                }
            } else {
                run = 1;
            }
            previous = ch;
        } else {
            previous = " ";
            run = 0;
        }
        out.append(ch);
    }
    return out;
}

std::string quoted(std::string_view text, std::int64_t limit) {
    std::string value = flatten(text);
    // Clipping first keeps an escape pair from being cut in half. The result can therefore exceed
    // the limit: with limit 3, a"b becomes six characters including the outer quotes.
    if (static_cast<std::int64_t>(Detail::length(value)) > limit) value = Detail::clip(value, limit);
    std::string escaped;
    escaped.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else escaped.push_back(c);
    }
    // Neutralising comes after escaping so that the backslashes it adds are not doubled.
    return "\"" + neutralise(escaped) + "\"";
}

std::string block(std::string_view text, std::int64_t maxCharacters) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = Platform::decodeUTF8(text, i);
        // Must be tested before changedByFlatten, which would turn it into a space. A carriage
        // return before it still becomes one.
        if (c == U'\n') cleaned.push_back('\n');
        else if (changedByFlatten(c)) flattenOne(c, cleaned);
        else cleaned.append(text.substr(at, i - at));
    }
    std::string body = neutralise(cleaned);
    const std::int64_t room = std::max<std::int64_t>(0, maxCharacters - overhead());
    if (static_cast<std::int64_t>(Detail::length(body)) > room) {
        // With maxCharacters 200 the room is 110 and the note takes 20, leaving 90 characters of
        // text. The note is plain ASCII, so its byte size equals its length.
        const std::int64_t keep = room - static_cast<std::int64_t>(truncationNote.size());
        body = (keep > 0 ? Detail::prefix(body, static_cast<std::size_t>(keep)) : std::string()) + std::string(truncationNote);
    }
    // The closing marker needs a line of its own, even after an empty or truncated body.
    if (body.empty() || body.back() != '\n') body.push_back('\n');
    return std::string(openingMarker) + "\n" + body + std::string(closingMarker) + "\n";
}

}  // namespace DiduzIntelligence::PromptData
