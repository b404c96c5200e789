/*
 * Decides which audit findings the pane shows and sorts them into groups. A finding passes on its
 * severity, then its ignored state, then a text search; groups() runs apply() first and so only
 * sees findings that passed. The search text is trimmed, then both sides go through the same
 * folding, which is what lets a plain substring search ignore case and accents. Nothing is cached,
 * so each call works from the filter's current fields and the findings handed in.
 */
#include "FeatureAudit/Auditor/FindingsFilter.hpp"

#include <algorithm>
#include <cstdio>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Text/Unicode.hpp"

namespace FeatureAudit {

using Audit::AuditFinding;
using Audit::AuditSeverity;

std::string_view toString(FindingsFilter::Grouping g) {
    switch (g) {
    case FindingsFilter::Grouping::severity: return "severity";
    case FindingsFilter::Grouping::rule: return "rule";
    case FindingsFilter::Grouping::sheet: return "diduz";
    }
    return "severity";
}

// Compares against toString's own output, so each name is written once. A grouping added to the
// enum must also join this list, or its name will not parse.
std::optional<FindingsFilter::Grouping> groupingFromString(std::string_view raw) {
    for (auto g : {FindingsFilter::Grouping::severity, FindingsFilter::Grouping::rule, FindingsFilter::Grouping::sheet})
        if (toString(g) == raw) return g;
    return std::nullopt;
}

// Folds case first, then decomposes, then drops the combining marks. É becomes é, which splits
// into e plus U+0301, and only e is kept.
std::string foldForSearch(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase();
    // Without the normalizer the text comes back with case folded only, so accents then count in a
    // match.
    if (U_FAILURE(status)) {
        std::string out;
        return folded.toUTF8String(out);
    }
    icu::UnicodeString decomposed = nfd->normalize(folded, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // A character outside the BMP takes two UTF-16 units; stepping by one would land in the
        // middle of its pair.
        i += U16_LENGTH(c);
    }
    std::string out;
    return stripped.toUTF8String(out);
}

namespace {

std::string trimSpaces(std::string_view text) {
    // Spaces and tabs only (Unicode space separators and U+0009); line breaks stay.
    auto isSpace = [](char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; };
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!isSpace(Platform::decodeUTF8(text, i))) break;
        begin = i;
    }
    // UTF-8 can't be decoded backwards, so step back over continuation bytes (10xxxxxx) to the
    // lead byte first. For "a" plus U+00A0 (C2 A0), start moves from A0 to C2, the pair decodes as
    // a space and end drops from 3 to 1.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!isSpace(Platform::decodeUTF8(text, i))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

bool FindingsFilter::matches(const AuditFinding& f, const IgnoredFindings& ignored) const {
    if (!severities.contains(f.severity)) return false;
    if (!showIgnored && ignored.ignores(f)) return false;
    const std::string query = trimSpaces(search);
    // A search of nothing but blanks is trimmed to empty and filters nothing out.
    if (query.empty()) return true;
    const std::string needle = foldForSearch(query);
    for (std::string_view hay : {std::string_view(Audit::title(f.rule)), std::string_view(f.location()),
                                 std::string_view(f.evidence), std::string_view(f.explanation),
                                 std::string_view(f.recommendedAction)}) {
        if (foldForSearch(hay).find(needle) != std::string::npos) return true;
    }
    return false;
}

std::vector<AuditFinding> FindingsFilter::apply(const std::vector<AuditFinding>& findings,
                                                const IgnoredFindings& ignored) const {
    std::vector<AuditFinding> out;
    for (const auto& f : findings)
        if (matches(f, ignored)) out.push_back(f);
    return out;
}

// A group is created only when a finding needs it, so none is empty. Severity and sheet groups
// keep the order of first appearance, which depends on the order of the findings passed in.
std::vector<FindingsFilter::Group> FindingsFilter::groups(const std::vector<AuditFinding>& findings,
                                                          const IgnoredFindings& ignored) const {
    std::vector<Group> out;
    for (const auto& f : apply(findings, ignored)) {
        std::string key, title;
        std::optional<AuditSeverity> severity;
        switch (grouping) {
        case Grouping::severity:
            key = title = std::string(Audit::toString(f.severity));
            severity = f.severity;
            break;
        case Grouping::rule:
            key = std::string(Audit::toString(f.rule));
            title = std::string(Audit::title(f.rule));
            break;
        // Findings without a sheet share one group whose id and title are empty.
        case Grouping::sheet: key = title = f.sheet.value_or(""); break;
        }
        auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.id == key; });
        if (it == out.end()) {
            out.push_back(Group{key, title, severity, {}});
            // push_back may have reallocated the vector, so the iterator has to be taken again
            // before use.
            it = out.end() - 1;
        }
        it->findings.push_back(f);
    }
    if (grouping == Grouping::rule) {
        auto highest = [](const Group& g) {
            int h = Audit::rank(AuditSeverity::info);
            for (const auto& f : g.findings) h = std::max(h, Audit::rank(f.severity));
            return h;
        };
        // An error rule with 1 finding comes before a warning rule with 5, which comes before a
        // warning rule with 2. Titles are compared in NFC, so composed and decomposed spellings
        // rank alike; full ties keep their first-appearance order.
        std::stable_sort(out.begin(), out.end(), [&](const Group& a, const Group& b) {
            if (highest(a) != highest(b)) return highest(a) > highest(b);
            if (a.findings.size() != b.findings.size()) return a.findings.size() > b.findings.size();
            return Platform::toNFC(a.title) < Platform::toNFC(b.title);
        });
        // A rule group takes the severity of its worst finding. The cast relies on Audit::rank
        // returning the enumerator's own numeric value.
        for (auto& g : out)
            if (!g.findings.empty()) g.severity = static_cast<AuditSeverity>(highest(g));
    }
    return out;
}

}  // namespace FeatureAudit
