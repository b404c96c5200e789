/*
 * Text is masked in two passes, first by the shared HalyxCore patterns and then by a regex for
 * name-and-value assignments, while a JSON tree is walked recursively and masked by member name as
 * well as by string content. The one-line summary builds on that walk, so it is put together from
 * values already masked. The pattern, the replacement and the word set are function-local statics,
 * built on first use and only read afterwards.
 */
#include "HalyxAgents/Safety/AuditRedactor.hpp"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "HalyxAgents/Safety/BoundedRegex.hpp"
#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::AuditRedactor {

using HalyxCore::JSONValue;

namespace {

// Group 1 takes in the name, the separator and an opening quote, so that a replacement can keep
// them and drop the value. In api_key = "abcdef123" the value ends at the closing quote. The
// lookbehind keeps monkey=abcdef from matching at its key, and a value of fewer than six
// characters is left alone.
const CompiledRegex& assignment() {
    static const CompiledRegex pattern = compileRegex(
        R"((?i)(?<![A-Za-z0-9])((?:[A-Za-z0-9]+[_\-])*(?:token|key|apikey|passwd|pwd|passphrase|auth|authorization|cookie|credentials?)["']?\s*[:=]\s*["']?)[^\s"',;}&]{6,})");
    return pattern;
}

// The case mappings stand in where the Unicode property is missing; a character that maps to
// itself both ways, such as a digit, is neither upper nor lower.
bool isUpper(UChar32 c) { return u_isUUppercase(c) || (u_toupper(c) == c && u_tolower(c) != c); }
bool isLower(UChar32 c) { return u_isULowercase(c) || (u_tolower(c) == c && u_toupper(c) != c); }
bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// userApi_key gives user, Api and key, while APIKey stays one word because its K follows a
// capital.
std::vector<std::string> wordsOf(std::string_view name) {
    std::vector<std::string> words;
    std::string current;
    char32_t last = 0;
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = Platform::decodeUTF8(name, i);
        if (!isLetterOrNumber(UChar32(c))) {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
            continue;
        }
        // last can still hold a letter from before a separator; the test for an empty current
        // keeps that from pushing an empty word.
        if (isUpper(UChar32(c)) && !current.empty() && isLower(UChar32(last))) {
            words.push_back(std::move(current));
            current.clear();
        }
        Platform::appendUTF8(current, c);
        last = c;
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::string cutString(const std::string& text, std::size_t maxLength) {
    const auto cut = cutCharacters(text, maxLength);
    if (!cut.cut) return text;
    // The note is added to the prefix, so a cut result can be longer than maxLength.
    return cut.prefix + "\u2026 (" + std::to_string(cut.count) + " characters)";
}

}  // namespace

// Entries are in lower case because isSensitive lowers a word before it looks it up.
const std::set<std::string, std::less<>>& sensitiveWords() {
    static const std::set<std::string, std::less<>> words{
        "key",    "apikey", "token",      "password",    "passwd", "pwd",        "secret",    "authorization",
        "auth",   "credential", "credentials", "cookie", "bearer", "passphrase", "signature", "session"};
    return words;
}

namespace {

// Whether ASCII text can hold an assignment: every match holds one of these words, and in ASCII text the
// case-insensitive match of an ASCII literal is ASCII. Other text is always searched.
bool mayHoldAssignment(std::string_view text) {
    if (!Platform::isASCII(text)) return true;
    static constexpr std::string_view words[] = {"token", "key", "passwd", "pwd", "passphrase", "auth", "cookie", "credential"};
    return Platform::holdsAnyWord(Platform::toLower(text), words);
}

}  // namespace

std::string redact(std::string_view text) {
    std::string out = HalyxCore::Redactor::redact(text);
    const auto& pattern = assignment();
    // Without a compiled pattern the result of the first pass stands. The word check spares other
    // ASCII text the conversion to UTF-16 and the search.
    if (!pattern || !mayHoldAssignment(out)) return out;
    static const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8("$1\u2022\u2022\u2022");
    std::string result;
    replaceAll(*pattern, icu::UnicodeString::fromUTF8(out), replacement).toUTF8String(result);
    return result;
}

bool isSensitive(std::string_view fieldName) {
    const auto& set = sensitiveWords();
    std::string joined;
    for (const auto& w : wordsOf(fieldName)) {
        std::string lower = Platform::toLower(w);
        if (set.contains(lower)) return true;
        joined += lower;
    }
    // This catches a sensitive word that was itself split: passPhrase gives pass and phrase,
    // neither of them in the set, but joined they are passphrase.
    return !joined.empty() && set.contains(joined);
}

JSONValue redact(const JSONValue& value, std::size_t maxStringLength) {
    if (const auto* o = value.objectValue()) {
        JSONValue::Object out;
        // A sensitive name masks its whole value without descending, so an object or array below
        // it is hidden too.
        for (const auto& [name, member] : *o)
            out.emplace(name, isSensitive(name) && !member.isNull() ? JSONValue(mask) : redact(member, maxStringLength));
        return JSONValue(std::move(out));
    }
    if (const auto* a = value.arrayValue()) {
        JSONValue::Array out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(redact(e, maxStringLength));
        return JSONValue(std::move(out));
    }
    // Redaction comes before the cut, since a key cut in half might no longer fit a pattern. The
    // length in the note is then that of the redacted text.
    if (const auto* s = value.stringValue()) return JSONValue(cutString(redact(*s), maxStringLength));
    return value;
}

std::string summary(std::string_view toolName, const JSONValue& arguments) {
    const JSONValue redacted = redact(arguments, 120);
    const auto* o = redacted.objectValue();
    // Arguments that are no object, or an empty one, leave just the tool's name.
    if (!o || o->empty()) return "Run " + std::string(toolName);
    std::string text = "Run " + std::string(toolName) + " with ";
    int parts = 0;
    for (const auto& [name, value] : *o) {  // byte order of UTF-8 is the order of scalar values
        if (parts == 6) break;
        std::string shown;
        if (const auto* s = value.stringValue()) {
            shown = *s;
            for (auto& ch : shown)
                if (ch == '\n') ch = ' ';
        } else {
            shown = value.serialized();
        }
        text += (parts++ ? ", " : "") + name + ": " + shown;
    }
    return ellipsized(text, 400);
}

}  // namespace HalyxAgents::AuditRedactor
