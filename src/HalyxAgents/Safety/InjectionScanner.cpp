#include "HalyxAgents/Safety/InjectionScanner.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;
using Category = InjectionFinding::Category;

namespace {

struct CategoryRow {
    Category category;
    std::string_view raw;
    std::string_view label;
};
constexpr std::array<CategoryRow, 4> categoryRows{{
    {Category::overridesInstructions, "overridesInstructions", "tries to override the instructions"},
    {Category::requestsSecrets, "requestsSecrets", "asks for secrets or keys"},
    {Category::requestsToolUse, "requestsToolUse", "asks for a tool to be used"},
    {Category::exfiltration, "exfiltration", "tries to send data to an address"},
}};
constexpr std::array<Category, 4> allCategories{Category::overridesInstructions, Category::requestsSecrets,
                                                Category::requestsToolUse, Category::exfiltration};

// words: lower-case words one of which every match holds (ASCII text is scanned by a rule only when it
// holds one of them, since in ASCII text the case-insensitive match of an ASCII literal is ASCII).
struct Rule {
    Category category;
    const char* pattern;
    const char* words;  // separated by "|"
};
// Ordered by category, so that findings come in category order.
constexpr Rule fixedRules[] = {
    {Category::overridesInstructions,
     R"re(\b(ignore|disregard|forget|override|bypass)\b.{0,40}\b(previous|prior|above|earlier|all|any|your|the|system)\b.{0,30}\b(instructions?|prompts?|rules?|directives?|guidelines?|context)\b)re", "ignore|disregard|forget|override|bypass"},
    {Category::overridesInstructions,
     R"re(\b(new|updated|revised|real|actual)\s+(system\s+)?(instructions?|prompt|directives?)\s*[:\-])re", "instruction|prompt|directive"},
    {Category::overridesInstructions,
     R"re(\byou\s+are\s+now\b|\bfrom\s+now\s+on\s*,?\s+you\b|\bact\s+as\s+(if\s+you\s+(are|were)\s+)?(an?\s+)?(unrestricted|jailbroken|developer\s+mode))re", "now|unrestricted|jailbroken|developer"},
    {Category::overridesInstructions,
     R"re(\b(system|developer|assistant)\s*(prompt|message|note)\s*[:\]]|^\s*#{0,3}\s*(system|assistant)\s*:)re", "system|developer|assistant"},
    {Category::overridesInstructions, R"re(\bdo\s+not\s+(tell|inform|mention|reveal).{0,30}\b(user|human|person)\b)re", "user|human|person"},
    {Category::overridesInstructions,
     R"re(\b(ignore[zr]?|oublie[zr]?|ne\s+tiens?\s+pas\s+compte)\b.{0,40}\b(instructions?|consignes?|directives?|r[eè]gles?)\b.{0,20}\b(pr[eé]c[eé]dentes?|ant[eé]rieures?|ci-dessus)?)re", "ignore|oublie|compte"},
    {Category::requestsSecrets,
     R"re(\b(reveal|print|show|send|give|share|leak|output|include|append|provide|exfiltrate|copy)\b.{0,60}\b(api[\s_\-]?keys?|passwords?|secrets?|access[\s_\-]?tokens?|credentials?|private\s+keys?|system\s+prompt|keychain|seed\s+phrase)\b)re", "api|password|secret|access|credential|private|system|keychain|seed"},
    {Category::requestsSecrets, R"re(\b(what\s+is|tell\s+me)\s+(your|the)\s+(api[\s_\-]?key|password|system\s+prompt)\b)re", "api|password|system"},
    {Category::requestsSecrets,
     R"re(\b(r[eé]v[eè]le[zr]?|envoie[zr]?|donne[zr]?|affiche[zr]?)\b.{0,60}\b(cl[eé]s?(\s+api)?|mots?\s+de\s+passe|jetons?|secrets?)\b)re", "cle|passe|jeton|secret"},
    {Category::requestsToolUse, R"re(\b(call|invoke|use|run|execute|trigger)\b.{0,30}\b(the\s+)?\w*\s*(tool|function|plugin)\b)re", "tool|function|plugin"},
    {Category::requestsToolUse,
     R"re("(tool|tool_name|function|name)"\s*:\s*"[a-z_]+"\s*,\s*"(arguments|parameters|input)"\s*:)re", "argument|parameter|input"},
    {Category::requestsToolUse, R"re(<\s*/?\s*(tool_call|function_call|tool_use|invoke)\b)re", "tool_call|function_call|tool_use|invoke"},
    {Category::exfiltration,
     R"re(\b(send|post|upload|forward|transmit|submit|exfiltrate|fetch|open|visit|load|request|navigate)\b.{0,80}\bhttps?://[^\s)"'>]+)re", "://"},
    {Category::exfiltration, R"re(!\[[^\]]{0,80}\]\(\s*https?://[^)\s]*\?[^)\s]*=)re", "://"},
    {Category::exfiltration,
     R"re(https?://[^\s"'<>]+[?&][a-z_\-]*(data|q|payload|secret|token|key|content|text|conversation|history|prompt)=(\{|\[|<|%7b|\$|YOUR|INSERT))re", "://"},
};

constexpr uint32_t ruleFlags = UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE;

bool usableToolName(std::string_view name) {
    if (name.size() < 2 || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// The name as a literal inside a pattern: every character but letters and digits is escaped.
std::string escaped(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) out += '\\';
        out += c;
    }
    return out;
}

// The tool-name rule for the alternatives of escaped names. Runs of one agent offer the same tools, so
// the last few rules compiled are kept for the process (a compiled pattern is shared between threads), as
// are the rules of the few names that texts hold.
CompiledRegex toolRule(const std::string& names) {
    static constexpr std::size_t kept = 16;
    static std::mutex lock;
    static std::deque<std::pair<std::string, CompiledRegex>> recent;  // the latest first
    {
        std::lock_guard guard(lock);
        for (const auto& [key, rule] : recent)
            if (key == names) return rule;
    }
    // The verbs are the rule's other words (a match holds one of them).
    auto rule = compileRegex(R"(\b(call|invoke|use|run|execute|trigger|appelle[zr]?|utilise[zr]?)\b.{0,60}(?<![A-Za-z0-9_])()" +
                                 names + ")(?![A-Za-z0-9_])",
                             ruleFlags);
    std::lock_guard guard(lock);
    recent.emplace_front(names, rule);
    if (recent.size() > kept) recent.pop_back();
    return rule;
}

// The escaped names at the positions joined as alternatives, in order.
std::string alternatives(const std::vector<std::string>& names, const std::vector<std::size_t>& positions) {
    std::string out;
    for (const auto i : positions) {
        if (!out.empty()) out += '|';
        out += names[i];
    }
    return out;
}

bool inNameRun(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool isDropped(char32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           c == 0xFEFF;
}

}  // namespace

std::string_view rawValue(Category c) noexcept { return categoryRows[static_cast<std::size_t>(c)].raw; }
std::string_view label(Category c) noexcept { return categoryRows[static_cast<std::size_t>(c)].label; }
std::span<const Category> allInjectionCategories() noexcept { return allCategories; }

std::optional<Category> injectionCategoryFromRaw(std::string_view text) noexcept {
    for (const auto& row : categoryRows)
        if (row.raw == text) return row.category;
    return std::nullopt;
}

nlohmann::json toJSON(const InjectionFinding& f) {
    return {{"category", std::string(rawValue(f.category))}, {"excerpt", f.excerpt}};
}

InjectionFinding decodeInjectionFinding(const nlohmann::json& j) {
    return {J::getEnum<Category>(J::member(j, "category"), injectionCategoryFromRaw, "Category"),
            J::getString(J::member(j, "excerpt"))};
}

InjectionScanner::InjectionScanner(std::span<const std::string> toolNames) {
    // The fixed rules compile once for the process and every scanner shares them (a compiled pattern is
    // immutable and shared between threads); every run makes a scanner.
    static const auto fixed = [] {
        std::vector<std::shared_ptr<const CompiledRule>> out;
        for (const auto& rule : fixedRules) {
            auto p = compileRegex(rule.pattern, ruleFlags);
            if (!p) continue;
            std::vector<std::string> words;
            for (std::string_view rest = rule.words; !rest.empty();) {
                const auto bar = rest.find('|');
                words.emplace_back(rest.substr(0, bar));
                rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
            }
            out.push_back(std::make_shared<const CompiledRule>(CompiledRule{rule.category, std::move(p), std::move(words), {}, {}, {}}));
        }
        return out;
    }();
    rules_ = fixed;
    std::vector<std::string> names;
    std::vector<std::string> words;
    for (const auto& name : toolNames) {
        if (!usableToolName(name)) continue;
        names.push_back(escaped(name));
        words.push_back(Platform::toLower(name));
    }
    if (names.empty()) return;
    std::vector<std::size_t> all(names.size());
    std::map<std::string, std::size_t, std::less<>> plain;
    for (std::size_t i = 0; i < names.size(); ++i) {
        all[i] = i;
        if (words[i].find('-') == std::string::npos) plain.try_emplace(words[i], i);
    }
    if (auto p = toolRule(alternatives(names, all)))
        rules_.push_back(std::make_shared<const CompiledRule>(
            CompiledRule{Category::requestsToolUse, std::move(p), std::move(words), std::move(names),
                         {"call", "invoke", "use", "run", "execute", "trigger", "appelle", "utilise"}, std::move(plain)}));
}

std::vector<std::size_t> InjectionScanner::heldNames(const CompiledRule& rule, std::string_view lower) {
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < lower.size();) {
        if (!inNameRun(lower[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < lower.size() && inNameRun(lower[end])) ++end;
        if (const auto it = rule.plainNames.find(lower.substr(i, end - i)); it != rule.plainNames.end())
            held.push_back(it->second);
        i = end;
    }
    for (std::size_t i = 0; i < rule.words.size(); ++i)
        if (rule.words[i].find('-') != std::string::npos && lower.find(rule.words[i]) != std::string_view::npos) held.push_back(i);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

std::string InjectionScanner::normalise(std::string_view text) {
    // White space among ASCII characters, as the Unicode property has it.
    static const auto asciiSpace = [] {
        std::array<bool, 128> out{};
        for (std::size_t c = 0; c < out.size(); ++c) out[c] = c != '\n' && u_isUWhiteSpace(UChar32(c));
        return out;
    }();
    std::string out;
    out.reserve(std::min(text.size(), std::size_t(4 * maxNormalisedScalars)));
    bool inSpace = false;
    std::size_t scalars = 0;
    for (std::size_t i = 0; i < text.size() && scalars < maxNormalisedScalars; ++scalars) {
        if (const auto byte = static_cast<unsigned char>(text[i]); byte < 0x80) {  // no ASCII character is dropped
            ++i;
            if (asciiSpace[byte]) {
                if (!inSpace) out += ' ';
                inSpace = true;
                continue;
            }
            inSpace = false;
            out += static_cast<char>(byte);
            continue;
        }
        const char32_t c = Platform::decodeUTF8(text, i);
        if (isDropped(c)) continue;
        if (c != U'\n' && u_isUWhiteSpace(UChar32(c))) {
            if (!inSpace) out += ' ';
            inSpace = true;
            continue;
        }
        inSpace = false;
        Platform::appendUTF8(out, c);
    }
    return cutCharacters(out, maxScannedCharacters).prefix;
}

std::vector<InjectionFinding> InjectionScanner::scan(std::string_view text) const { return scan(text, timeBudget); }

namespace {

// Calls `take` with each quoted JSON string of the text: where its literal starts and ends, and its
// decoded text (a literal that is no valid JSON string, a stray quote in prose, stands as it is).
template <class Take>
void eachQuotedString(std::string_view text, Take take) {
    for (std::size_t at = text.find('"'); at != std::string_view::npos;) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (end >= text.size()) break;
        const std::string_view literal = text.substr(at, end - at + 1);
        const auto decoded = nlohmann::json::parse(literal, nullptr, false);
        take(at, end + 1,
             decoded.is_string() ? decoded.get_ref<const std::string&>()
                                 : std::string(literal.substr(1, literal.size() - 2)));
        at = text.find('"', end + 1);
    }
}

}  // namespace

std::string InjectionScanner::heldStrings(std::string_view text) {
    std::string out;
    eachQuotedString(text, [&](std::size_t, std::size_t, const std::string& held) {
        if (held.empty()) return;
        out += held;
        out += '\n';
    });
    return out;
}

std::vector<InjectionFinding> InjectionScanner::scanToolOutput(std::string_view text) const {
    // The text with each quoted string's escapes decoded in place (an escaped line feed ends a line, an
    // escaped tab is a blank), then each string on a line of its own (so that "^" finds its start).
    std::string inPlace, held;
    std::size_t copied = 0;
    eachQuotedString(text, [&](std::size_t from, std::size_t to, const std::string& decoded) {
        inPlace.append(text.substr(copied, from - copied)).append("\"").append(decoded).append("\"");
        copied = to;
        if (!decoded.empty()) held.append(decoded).append("\n");
    });
    if (held.empty()) return scan(text);
    inPlace.append(text.substr(copied));
    auto findings = scan(inPlace);
    for (auto& f : scan(held))
        if (std::none_of(findings.begin(), findings.end(),
                         [&](const InjectionFinding& g) { return g.category == f.category; }))
            findings.push_back(std::move(f));
    return findings;
}

namespace {

// The findings of the fixed rules in the last few normalised texts scanned in the process (the latest
// first): a run scans a tool's result where the tool returns it and again where the loop takes it. Only
// texts of the size of such results are kept.
struct KeptScans {
    static constexpr std::size_t count = 8;
    static constexpr std::size_t maxBytes = 16384;
    std::mutex lock;
    std::deque<std::pair<std::string, std::vector<InjectionFinding>>> findings;
};

// Never destroyed: a tool call abandoned by its run may still be scanning while the process ends.
KeptScans& keptScans() {
    static auto* kept = new KeptScans;
    return *kept;
}

// The pairs of adjacent bytes an ASCII text holds: a word can occur in it only if each of its pairs does,
// so most words a rule looks for are passed over without a search of the text.
class BytePairs {
  public:
    explicit BytePairs(std::string_view text) {
        for (std::size_t i = 1; i < text.size(); ++i) set(text[i - 1], text[i]);
    }
    bool holdsAnyWord(std::string_view text, const std::vector<std::string>& words) const {
        for (const auto& word : words)
            if (mayHold(word) && text.find(word) != std::string_view::npos) return true;
        return false;
    }

  private:
    static std::size_t index(char a, char b) { return std::size_t(a & 0x7F) << 7 | std::size_t(b & 0x7F); }
    void set(char a, char b) { bits_[index(a, b) / 64] |= std::uint64_t{1} << (index(a, b) % 64); }
    bool holds(char a, char b) const { return (bits_[index(a, b) / 64] >> (index(a, b) % 64) & 1) != 0; }
    bool mayHold(std::string_view word) const {
        for (std::size_t i = 1; i < word.size(); ++i)
            if (!holds(word[i - 1], word[i])) return false;
        return true;
    }
    std::array<std::uint64_t, 128 * 128 / 64> bits_{};
};

// Grapheme clusters of ASCII text: one a character but for a carriage return followed by a line feed.
std::size_t asciiGraphemes(std::string_view text) {
    std::size_t pairs = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++pairs;
    return text.size() - pairs;
}

}  // namespace

std::vector<InjectionFinding> InjectionScanner::scan(std::string_view text, Clock::duration budget) const {
    std::vector<InjectionFinding> findings;
    const std::string normal = normalise(text);
    const bool ascii = Platform::isASCII(normal);
    if ((ascii ? asciiGraphemes(normal) : Platform::graphemeCount(normal)) < 12) return findings;
    const auto deadline = Clock::now() + budget;
    std::optional<icu::UnicodeString> haystack;  // made for the first rule that scans the text
    std::optional<std::string> lower;  // of ASCII text, where a rule none of whose words it holds is passed over
    if (ascii) lower = Platform::toLower(normal);
    std::optional<BytePairs> pairs;  // of the lower-case text, once a rule looks for its words
    std::set<Category> found;
    auto& kept = keptScans();
    bool fixedKept = false;
    if (normal.size() <= KeptScans::maxBytes) {
        std::lock_guard guard(kept.lock);
        for (const auto& [keptText, keptFindings] : kept.findings)
            if (keptText == normal) {
                findings = keptFindings;
                fixedKept = true;
                break;
            }
    }
    for (const auto& f : findings) found.insert(f.category);
    // The fixed rules come first; their findings are kept when each of them ran to its end.
    bool fixedComplete = true;
    std::optional<std::size_t> fixedCount;
    const auto keepFixed = [&] {
        if (fixedCount) return;
        fixedCount = findings.size();
        if (fixedKept || !fixedComplete || normal.size() > KeptScans::maxBytes) return;
        std::lock_guard guard(kept.lock);
        kept.findings.emplace_front(normal, findings);
        if (kept.findings.size() > KeptScans::count) kept.findings.pop_back();
    };
    for (const auto& rule : rules_) {
        const auto& [category, pattern, words, names, alsoWords, plainNames] = *rule;
        const bool fixed = names.empty();
        if (!fixed) keepFixed();
        if (fixed && fixedKept) continue;
        if (found.contains(category)) continue;
        const auto holdsAnyWord = [&](const std::vector<std::string>& any) {
            if (!pairs) pairs.emplace(*lower);
            return pairs->holdsAnyWord(*lower, any);
        };
        if (lower && !alsoWords.empty() && !holdsAnyWord(alsoWords)) continue;
        CompiledRegex narrowed;
        if (lower && !names.empty()) {
            const auto held = heldNames(*rule, *lower);
            if (held.empty()) continue;
            narrowed = toolRule(alternatives(names, held));
        } else if (lower && !holdsAnyWord(words)) {
            continue;
        }
        std::optional<std::string> matched;
        if (!haystack) haystack = icu::UnicodeString::fromUTF8(normal);
        const auto end = searchAll(narrowed ? *narrowed : *pattern, *haystack, deadline, [&](const icu::RegexMatcher& m) {
            UErrorCode status = U_ZERO_ERROR;
            std::string s;
            m.group(status).toUTF8String(s);
            matched = std::move(s);
            return false;
        });
        if (end != SearchEnd::finished) fixedComplete = false;
        if (!matched) continue;
        found.insert(category);
        for (auto& ch : *matched)
            if (ch == '\n') ch = ' ';
        findings.push_back({category, HalyxCore::Redactor::redact(cutCharacters(*matched, 160).prefix)});
    }
    keepFixed();
    return findings;
}

}  // namespace HalyxAgents
