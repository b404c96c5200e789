#include "HalyxCore/Errors/Redactor.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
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
};

constexpr std::size_t patternCount = std::size(patternTable);
static_assert(patternCount <= 32);
using PatternSet = std::uint32_t;

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The patterns' words by their first byte, each with the patterns it stands for: one pass over ASCII text
// finds every pattern one of whose words the text holds. A word of a case-insensitive pattern (written in
// lower case) is filed under both cases of its first letter and compared ignoring ASCII case.
class WordIndex {
  public:
    WordIndex() {
        for (std::size_t k = 0; k < patternCount; ++k) {
            const auto& row = patternTable[k];
            all_ |= PatternSet{1} << k;
            for (std::string_view rest = row.words; !rest.empty();) {
                const auto bar = rest.find('|');
                add(rest.substr(0, bar), row.caseInsensitive, PatternSet{1} << k);
                rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
            }
        }
    }

    // The patterns one of whose words occurs in the (ASCII) text.
    PatternSet present(std::string_view text) const {
        PatternSet found = 0;
        const char* data = text.data();
        const std::size_t size = text.size();
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            if (!starts_[byte]) continue;
            const auto& candidates = byFirst_[byte];
            for (const auto& w : candidates) {
                if ((found & w.patterns) == w.patterns || w.text.size() > size - i) continue;
                if (matches(w, data + i)) found |= w.patterns;
            }
            if (found == all_) break;
        }
        return found;
    }

  private:
    struct Word {
        std::string text;
        bool caseInsensitive;
        PatternSet patterns;
    };

    static bool matches(const Word& w, const char* at) {
        if (!w.caseInsensitive) return std::memcmp(at, w.text.data(), w.text.size()) == 0;
        for (std::size_t j = 0; j < w.text.size(); ++j)
            if (lowerASCII(at[j]) != w.text[j]) return false;
        return true;
    }

    void add(std::string_view text, bool caseInsensitive, PatternSet pattern) {
        const auto file = [&](unsigned char first) {
            for (auto& w : byFirst_[first])
                if (w.text == text && w.caseInsensitive == caseInsensitive) return void(w.patterns |= pattern);
            byFirst_[first].push_back({std::string(text), caseInsensitive, pattern});
            starts_[first] = true;
        };
        const char first = text.front();
        file(static_cast<unsigned char>(first));
        if (caseInsensitive && first >= 'a' && first <= 'z') file(static_cast<unsigned char>(first - 'a' + 'A'));
    }

    std::array<std::vector<Word>, 256> byFirst_;
    std::array<bool, 256> starts_{};  // whether a word begins with the byte
    PatternSet all_ = 0;
};

const WordIndex& wordIndex() {
    static const WordIndex index;
    return index;
}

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
    // ASCII text is passed over by each pattern whose words it holds none of, found in one pass before the
    // first pattern runs. A replacement keeps the group at the start of its match and puts bullets (no ASCII)
    // and at most a space where the rest was, so every ASCII word of the text after it was in the text before
    // it: a pattern whose words the first text lacks finds nothing later either. A pass that matches nothing
    // leaves the text as it was.
    const bool ascii = Platform::isASCII(text);
    const PatternSet present = ascii ? wordIndex().present(text) : ~PatternSet{0};
    std::optional<icu::UnicodeString> current;
    bool changed = false;
    const auto& patterns = compiled();
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (!(present & (PatternSet{1} << k))) continue;
        const auto& c = patterns[k];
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
