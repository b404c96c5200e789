#include "HalyxCore/Errors/Redactor.hpp"

#include <memory>
#include <mutex>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Platform/Text/Unicode.hpp"

namespace HalyxCore::Redactor {

namespace {

constexpr std::string_view bullets3 = "\u2022\u2022\u2022";

struct PatternRow {
    const char* pattern;
    const char* replacement;
    bool caseInsensitive;
};

// K = [A-Za-z0-9_-], A = [A-Za-z0-9], W = [A-Za-z0-9_], T = [A-Za-z0-9._~+/=-], V = [^\s"',;}].
// The vendor patterns only match where the key is not directly preceded by a character of K.
#define NOT_AFTER_K "(?<![A-Za-z0-9_\\-])"
constexpr PatternRow patternTable[] = {
    {NOT_AFTER_K "(sk-ant-)[A-Za-z0-9_\\-]{8,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(sk-or-v1-)[A-Za-z0-9]{8,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(sk-proj-)[A-Za-z0-9_\\-]{8,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(sk-)[A-Za-z0-9_\\-]{16,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(hf_)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(gsk_)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(xai-)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(csk-)[A-Za-z0-9]{16,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(mistr_)[A-Za-z0-9_]{16,}", "$1\u2022\u2022\u2022", false},
    {NOT_AFTER_K "(AIza)[A-Za-z0-9_\\-]{20,}", "$1\u2022\u2022\u2022", false},
    {"([?&]key=)[A-Za-z0-9_\\-]{8,}", "$1\u2022\u2022\u2022", true},
    {"((?:proxy-)?authorization[\"']?\\s*[:=]\\s*[\"']?[A-Za-z]{3,12}\\s+)[^\\s\"',;}]{6,}", "$1\u2022\u2022\u2022",
     true},
    {"\\b(bearer)\\s+(?=[A-Za-z0-9._~+/=\\-]*[0-9]|[A-Za-z0-9._~+/=\\-]{16})[A-Za-z0-9._~+/=\\-]{8,}",
     "$1 \u2022\u2022\u2022", true},
    {"((?:x-api-key|api-key|authorization|x-goog-api-key|proxy-authorization)[\"']?\\s*[:=]\\s*[\"']?)"
     "(?!(?:basic|bearer|token|digest)\\s)[^\\s\"',;}]{6,}",
     "$1\u2022\u2022\u2022", true},
    {"((?:api[_\\-]?key|access[_\\-]?token|session[_\\-]?token|refresh[_\\-]?token|client[_\\-]?secret|secret|"
     "password|passwd)[\"']?\\s*[:=]\\s*[\"']?)[^\\s\"',;}&]{6,}",
     "$1\u2022\u2022\u2022", true},
    {"((?:^|[?&\\s])(?:token|key|sig|signature)=)[A-Za-z0-9._~+/\\-]{8,}", "$1\u2022\u2022\u2022", true},
};
#undef NOT_AFTER_K

struct Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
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
            out.push_back({std::move(p), icu::UnicodeString::fromUTF8(row.replacement)});
        }
        return out;
    }();
    return table;
}

}  // namespace

std::string redact(std::string_view text) {
    if (text.empty()) return {};
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    for (const auto& c : compiled()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(c.pattern->matcher(current, status));
        if (U_FAILURE(status)) continue;
        icu::UnicodeString next = m->replaceAll(c.replacement, status);
        if (U_SUCCESS(status)) current = next;
    }
    std::string out;
    current.toUTF8String(out);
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
