/*
 * Serves the audit panes' texts from one process-wide state: an installed table source, the table
 * picked from the preferred languages, and an optional forced table. A lookup reads the forced
 * table if there is one, otherwise the preferred one, and falls back to the English key. install
 * and use get their tables through table, which checks the language; format, the type titles and
 * the severity labels end in the same string lookup.
 */
#include "FeatureAudit/Support/AuditLocalization.hpp"

#include <atomic>
#include <cctype>
#include <mutex>

namespace FeatureAudit {

namespace {

struct State {
    std::mutex sourceLock;  // guards `source` (installed once, read on a forced switch)
    AuditLocalization::Source source;
    std::atomic<std::shared_ptr<const AuditLocalization::Table>> preferred;
    // Null means that no language is forced; forced English is a table without strings, not null.
    std::atomic<std::shared_ptr<const AuditLocalization::Table>> forced;
};

State& state() {
    static State s;
    return s;
}

std::string twoLetters(std::string_view code) {
    std::string out;
    // std::tolower is undefined for negative values, so a byte above 127 must pass through
    // unsigned char first.
    for (char c : code.substr(0, 2)) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::shared_ptr<const AuditLocalization::Table> AuditLocalization::table(std::string_view language) {
    if (language.size() < 2) return nullptr;
    // Copied under the lock and called after its release, so a slow source holds nobody up and one
    // that calls back into this class cannot deadlock.
    Source source;
    {
        std::lock_guard guard(state().sourceLock);
        source = state().source;
    }
    if (!source) return nullptr;
    auto t = source(twoLetters(language));
    // The table must serve the language asked for, whatever the source chose.
    if (!t || twoLetters(t->language) != twoLetters(language)) return nullptr;
    return t;
}

void AuditLocalization::install(Source source, const std::vector<std::string>& preferred) {
    {
        std::lock_guard guard(state().sourceLock);
        state().source = std::move(source);
    }
    // The lock must be released by now, since table takes the same non-recursive mutex. With
    // {"en-US", "de-DE"} the loop stops at once and English stays; with {"pt-BR", "de-CH"} and
    // only a German table it ends on German.
    std::shared_ptr<const Table> chosen;
    for (const auto& code : preferred) {
        if (twoLetters(code) == "en") break;  // English is the keys themselves
        if ((chosen = table(code))) break;
    }
    state().preferred.store(chosen);
    // A table forced earlier came from the former source, so it does not outlive it.
    state().forced.store(nullptr);
}

// A key that the forced table lacks gives the English key, not the preferred table's text. The
// local shared pointer keeps the table alive through the lookup even if another thread switches
// languages.
std::string AuditLocalization::string(std::string_view key) {
    auto t = state().forced.load();
    if (!t) t = state().preferred.load();
    if (t)
        if (auto it = t->strings.find(key); it != t->strings.end() && !it->second.empty()) return it->second;
    return std::string(key);
}

std::string AuditLocalization::format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return DiduzUI::formatString(string(key), args);
}

bool AuditLocalization::use(std::optional<std::string_view> language) {
    if (!language) {
        state().forced.store(nullptr);
        return true;
    }
    if (twoLetters(*language) == "en") {
        // Null here would bring the preferred table back, so English is forced with an empty table
        // in which each lookup misses.
        state().forced.store(std::make_shared<const Table>(Table{"en", {}}));
        return true;
    }
    auto t = table(*language);
    if (!t) return false;
    state().forced.store(std::move(t));
    return true;
}

std::string AuditLocalization::language() {
    auto t = state().forced.load();
    if (!t) t = state().preferred.load();
    return t ? t->language : "en";
}

std::optional<std::string> AuditRuleTitles::title(std::string_view rawValue) {
    if (auto rule = Audit::auditRuleFromString(rawValue)) return std::string(Audit::title(*rule));
    return std::nullopt;
}

std::string typeTitle(Audit::InferredColumnType t) {
    using K = Audit::InferredColumnType;
    switch (t) {
        case K::empty:
            return T("Empty");
        case K::number:
            return T("Number");
        case K::integer:
            return T("Whole number");
        case K::date:
            return T("Date");
        case K::text:
            return T("Text");
        case K::boolean:
            return T("Boolean");
        case K::mixed:
            return T("Mixed");
    }
    return {};
}

std::string_view symbol(Audit::AuditSeverity s) {
    switch (s) {
    case Audit::AuditSeverity::info: return "info.circle.fill";
    case Audit::AuditSeverity::warning: return "exclamationmark.triangle.fill";
    case Audit::AuditSeverity::error: return "xmark.octagon.fill";
    }
    return "info.circle.fill";
}

std::string label(Audit::AuditSeverity s) {
    switch (s) {
    case Audit::AuditSeverity::info: return T("Information");
    case Audit::AuditSeverity::warning: return T("Warning");
    case Audit::AuditSeverity::error: return T("Error");
    }
    return T("Information");
}

std::string pluralLabel(Audit::AuditSeverity s) {
    switch (s) {
    case Audit::AuditSeverity::info: return T("Information");
    case Audit::AuditSeverity::warning: return T("Warnings");
    case Audit::AuditSeverity::error: return T("Errors");
    }
    return T("Information");
}

}  // namespace FeatureAudit
