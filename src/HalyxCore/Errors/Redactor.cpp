#include "HalyxCore/Errors/Redactor.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Platform/Text/Unicode.hpp"

namespace HalyxCore::Redactor {

namespace {

constexpr std::string_view bullets3 = "\u2022\u2022\u2022";

// words: literal words one of which every match of the pattern holds, separated by "|" (lower-case where the
// pattern is case-insensitive). ASCII text that holds none of them is passed over by that pattern.
struct PatternRow {
    const char* pattern;
    const char* replacement;
    bool caseInsensitive;
    const char* words;
};

// K = [A-Za-z0-9_-], A = [A-Za-z0-9], W = [A-Za-z0-9_], T = [A-Za-z0-9._~+/=-], V = [^\s"',;}].
// The vendor patterns only match where the key is not directly preceded by a character of K.
#define NOT_AFTER_K "(?<![A-Za-z0-9_\\-])"
constexpr PatternRow patternTable[] = {
    {NOT_AFTER_K "(sk-ant-)[A-Za-z0-9_\\-]{8,}", "$1\u2022\u2022\u2022", false, "sk-ant-"},
    {NOT_AFTER_K "(sk-or-v1-)[A-Za-z0-9]{8,}", "$1\u2022\u2022\u2022", false, "sk-or-v1-"},
    {NOT_AFTER_K "(sk-proj-)[A-Za-z0-9_\\-]{8,}", "$1\u2022\u2022\u2022", false, "sk-proj-"},
    {NOT_AFTER_K "(sk-)[A-Za-z0-9_\\-]{16,}", "$1\u2022\u2022\u2022", false, "sk-"},
    {NOT_AFTER_K "(hf_)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false, "hf_"},
    {NOT_AFTER_K "(gsk_)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false, "gsk_"},
    {NOT_AFTER_K "(xai-)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false, "xai-"},
    {NOT_AFTER_K "(csk-)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false, "csk-"},
    {NOT_AFTER_K "(mistr_)[A-Za-z0-9_]{16,}", "$1\u2022\u2022\u2022", false, "mistr_"},
    {NOT_AFTER_K "(AIza)[A-Za-z0-9_\\-]{20,}", "$1\u2022\u2022\u2022", false, "AIza"},
    {"([?&]key=)[A-Za-z0-9_\\-]{8,}", "$1\u2022\u2022\u2022", true, "key="},
    {"((?:proxy-)?authorization[\"']?\\s*[:=]\\s*[\"']?[A-Za-z]{3,12}\\s+)[^\\s\"',;}]{6,}", "$1\u2022\u2022\u2022",
     true, "authorization"},
    {"\\b(bearer)\\s+(?=[A-Za-z0-9._~+/=\\-]*[0-9]|[A-Za-z0-9._~+/=\\-]{16})[A-Za-z0-9._~+/=\\-]{8,}",
     "$1 \u2022\u2022\u2022", true, "bearer"},
    {"((?:x-api-key|api-key|authorization|x-goog-api-key|proxy-authorization)[\"']?\\s*[:=]\\s*[\"']?)"
     "(?!(?:basic|bearer|token|digest)\\s)[^\\s\"',;}]{6,}",
     "$1\u2022\u2022\u2022", true, "api-key|authorization"},
    {"((?:api[_\\-]?key|access[_\\-]?token|session[_\\-]?token|refresh[_\\-]?token|client[_\\-]?secret|secret|"
     "password|passwd)[\"']?\\s*[:=]\\s*[\"']?)[^\\s\"',;}&]{6,}",
     "$1\u2022\u2022\u2022", true, "api|token|secret|password|passwd"},
    {"((?:^|[?&\\s])(?:token|key|sig|signature)=)[A-Za-z0-9._~+/\\-]{8,}", "$1\u2022\u2022\u2022", true, "token=|key=|sig=|signature="},
};
#undef NOT_AFTER_K

struct Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
    bool caseInsensitive;
    std::vector<std::string> words;
};

const std::vector<Compiled>& compiled() {
    static const std::vector<Compiled> table = [] {
        std::vector<Compiled> out;
        for (const auto& row : patternTable) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(row.pattern), row.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                parseError, status));
            // The patterns are constants of this file; one that does not compile is a programming error.
            if (U_FAILURE(status)) std::abort();
            std::vector<std::string> words;
            for (std::string_view rest = row.words; !rest.empty();) {
                const auto bar = rest.find('|');
                words.emplace_back(rest.substr(0, bar));
                rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
            }
            out.push_back({std::move(p), icu::UnicodeString::fromUTF8(row.replacement), row.caseInsensitive, std::move(words)});
        }
        return out;
    }();
    return table;
}

}  // namespace

std::string redact(std::string_view text) {
    if (text.empty()) return {};
    // ASCII text stays ASCII apart from the bullets of a replacement, which match no ASCII literal in any
    // case, so each pass is passed over where the text holds none of its words. A pass that matches nothing
    // leaves the text as it was.
    const bool ascii = Platform::isASCII(text);
    std::string plain(ascii ? text : std::string_view());  // the current text, of ASCII text
    std::string lower = ascii ? Platform::toLower(text) : std::string();
    std::optional<icu::UnicodeString> current;
    bool changed = false;
    for (const auto& c : compiled()) {
        if (ascii && !Platform::holdsAnyWord(c.caseInsensitive ? lower : plain, c.words)) continue;
        if (!current) current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(c.pattern->matcher(*current, status));
        if (U_FAILURE(status) || !m->find(0, status) || U_FAILURE(status)) continue;
        icu::UnicodeString next;
        do m->appendReplacement(next, c.replacement, status);
        while (U_SUCCESS(status) && m->find());
        m->appendTail(next);
        m.reset();
        if (U_FAILURE(status)) continue;
        *current = std::move(next);
        changed = true;
        if (ascii) {
            plain.clear();
            current->toUTF8String(plain);
            lower = Platform::toLower(plain);
        }
    }
    // Text that is not ASCII always goes through the conversion, which replaces malformed sequences.
    if (!changed && ascii) return std::string(text);
    std::string out;
    current->toUTF8String(out);
    return out;
}

const std::set<std::string, std::less<>>& sensitiveHeaders() {
    static const std::set<std::string, std::less<>> names{"authorization", "x-api-key",  "api-key",        "proxy-authorization",
                                                          "cookie",        "set-cookie", "x-goog-api-key"};
    return names;
}

std::vector<std::pair<std::string, std::string>> redactHeaders(
    const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        if (sensitiveHeaders().contains(Platform::toLower(name)))
            out.emplace_back(name, std::string(bullets3));
        else
            out.emplace_back(name, redact(value));
    }
    return out;
}

std::map<std::string, std::string> redactHeaders(const std::map<std::string, std::string>& headers) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : headers)
        out[name] = sensitiveHeaders().contains(Platform::toLower(name)) ? std::string(bullets3) : redact(value);
    return out;
}

std::string mask(std::string_view key) {
    auto begin = key.find_first_not_of(" \t\r\n\v\f");
    if (begin == std::string_view::npos) return "\u2022\u2022\u2022\u2022";
    auto end = key.find_last_not_of(" \t\r\n\v\f");
    const std::string_view k = key.substr(begin, end - begin + 1);
    const auto bounds = Platform::graphemeBoundaries(k);
    const std::size_t count = bounds.size() - 1;
    std::string out;
    if (count < 13) {
        for (std::size_t i = 0; i < std::max<std::size_t>(count, 4); ++i) out += "\u2022";
        return out;
    }
    std::size_t keep = 0;
    const auto starts = [&](std::string_view p) { return k.starts_with(p); };
    if (starts("sk-ant-")) keep = 7;
    else if (starts("sk-or-")) keep = 6;
    else if (starts("sk-")) keep = 3;
    else if (starts("xai-") || starts("csk-")) keep = 4;
    else if (starts("mistr_")) keep = 6;
    else if (starts("AIza")) keep = 4;
    out = std::string(k.substr(0, bounds[keep]));
    for (int i = 0; i < 8; ++i) out += "\u2022";
    out += k.substr(bounds[count - 4]);
    return out;
}

}  // namespace HalyxCore::Redactor
