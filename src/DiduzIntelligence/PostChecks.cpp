/*
 * Decodes the model's JSON into raw shapes and holds reviews, charts and plans against what the
 * grounding really contains. The decoders only settle shape and types; the checks then work on
 * values, matching names, dropping or flagging what does not fit and numbering what remains. A
 * review or chart that fails is left out and reported, while a plan step with a known operation is
 * kept and carries its problems as issues. Of the three checks, only the plan carries state from
 * one entry to the next that changes what a later entry may name.
 */
#include "DiduzIntelligence/PostChecks.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "DiduzIntelligence/Backend.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence::PostChecks {

namespace R = JSONRead;

namespace {
std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }
}  // namespace

// Only findingId is required within an item. The path p carries the item's index into each read,
// so that a failure can be tied to its element; one bad item ends the whole decode.
RawReview RawReview::decode(const nlohmann::json& j) {
    R::object(j, "");
    RawReview out;
    out.overview = R::optionalString(j, "overview", "");
    const auto& items = R::array(j, "items", "");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string p = R::join("items", std::to_string(i));
        const auto& e = R::object(items[i], p);
        out.items.push_back({R::string(e, "findingId", p), R::optionalInteger(e, "priority", p),
                             R::optionalString(e, "explanation", p), R::optionalString(e, "suggestedFix", p)});
    }
    return out;
}

RawCharts RawCharts::decode(const nlohmann::json& j) {
    R::object(j, "");
    RawCharts out;
    const auto& charts = R::array(j, "charts", "");
    for (std::size_t i = 0; i < charts.size(); ++i) {
        const std::string p = R::join("charts", std::to_string(i));
        const auto& e = R::object(charts[i], p);
        out.charts.push_back({R::string(e, "kind", p), R::optionalString(e, "title", p), R::optionalString(e, "x", p),
                              R::optionalStrings(e, "y", p), R::optionalString(e, "rationale", p)});
    }
    return out;
}

RawPlan RawPlan::decode(const nlohmann::json& j) {
    R::object(j, "");
    RawPlan out;
    const auto& steps = R::array(j, "steps", "");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string p = R::join("steps", std::to_string(i));
        const auto& e = R::object(steps[i], p);
        out.steps.push_back({R::string(e, "operation", p), R::optionalStrings(e, "columns", p),
                             R::optionalStrings(e, "newColumns", p), R::optionalString(e, "detail", p)});
    }
    return out;
}

// Items are matched to findings by trimmed id, ordered by the model's priority and then
// renumbered. Ids that match no finding are reported once each in rejectedIDs.
ErrorReview review(const RawReview& raw, const std::vector<AuditFindingSummary>& findings, std::int64_t total) {
    std::set<std::string> known;
    for (const auto& f : findings) known.insert(f.id);
    ErrorReview out;
    struct Kept {
        ErrorReview::Item item;
        std::pair<std::int64_t, std::size_t> rank;
    };
    std::vector<Kept> kept;
    std::map<std::string, std::pair<std::int64_t, std::size_t>> firstRank;
    for (std::size_t i = 0; i < raw.items.size(); ++i) {
        const auto& r = raw.items[i];
        const std::string id = Detail::trimFully(r.findingId);
        // A missing priority counts as the largest integer and so sorts last, and the index breaks
        // ties. Priorities none, 2, 2 give ranks (max,0), (2,1), (2,2), so the second and third
        // items come out before the first.
        const auto rank = std::make_pair(r.priority.value_or(std::numeric_limits<std::int64_t>::max()), i);
        // The first mention of an id wins: a repeat is ignored even when it has a smaller priority
        // or a fuller text.
        const bool seen = firstRank.contains(id);
        if (!seen) firstRank[id] = rank;
        if (known.contains(id)) {
            if (!seen)
                kept.push_back({{id, 0, Detail::trimFully(r.explanation.value_or("")), Detail::trimFully(r.suggestedFix.value_or(""))}, rank});
        } else if (std::find(out.rejectedIDs.begin(), out.rejectedIDs.end(), id) == out.rejectedIDs.end()) {
            out.rejectedIDs.push_back(id);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.rank < b.rank; });
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The model's own numbers may have gaps or repeats, so the output gets 1, 2, 3 and so on
        // by sorted position, replacing the 0 set when the item was kept.
        kept[i].item.priority = static_cast<std::int64_t>(i + 1);
        out.items.push_back(std::move(kept[i].item));
    }
    out.overview = Detail::trimFully(raw.overview.value_or(""));
    // This counts the findings handed in, not the items the model answered with.
    out.reviewedCount = static_cast<std::int64_t>(findings.size());
    out.totalFindings = total;
    return out;
}

// A candidate ends in one of three ways: accepted, rejected with its first problem as the message,
// or dropped silently as a duplicate of an accepted chart.
ChartResult charts(const std::vector<ChartCandidate>& items, const TableProfile& profile) {
    ChartResult out;
    for (const auto& item : items) {
        const std::string wanted = Platform::toLower(Detail::trim(item.kind));
        std::optional<ChartKind> kind;
        for (ChartKind k : allChartKinds())
            if (Platform::toLower(toString(k)) == wanted) {
                kind = k;
                break;
            }
        if (!kind) {
            out.rejected.push_back("unknown chart kind " + q(item.kind));
            continue;
        }
        const std::string name(toString(*kind));
        std::optional<std::string> x;
        std::optional<TableProfile::Column> xColumn;
        // A blank x is treated like a missing one, not as an unknown column.
        if (item.x && !Detail::trim(*item.x).empty()) {
            xColumn = profile.column(*item.x);
            if (!xColumn) {
                out.rejected.push_back(name + ": column " + q(*item.x) + " does not exist");
                continue;
            }
            // From here on the profile's spelling is used, so that the duplicate test below
            // compares resolved names and not the model's variants.
            x = xColumn->name;
        }
        std::vector<TableProfile::Column> ys;
        std::optional<std::string> problem;
        for (const auto& y : item.y) {
            auto c = profile.column(y);
            if (!c) {
                problem = name + ": column " + q(y) + " does not exist";
                break;
            }
            // A column named twice in y is kept once, at its first place; the comparison is by
            // resolved name.
            if (std::none_of(ys.begin(), ys.end(), [&](const auto& have) { return have.name == c->name; })) ys.push_back(*c);
        }
        // Either an x or one y is enough to pass here; only a candidate with neither is refused.
        if (!problem && !x && ys.empty()) problem = name + ": no columns";
        // Only a heatmap may have y columns that are not numeric.
        if (!problem && *kind != ChartKind::heatmap)
            for (const auto& c : ys)
                if (!c.isNumeric()) {
                    problem = name + ": column " + q(c.name) + " is not numeric";
                    break;
                }
        // A scatter chart needs a numeric x as well, if it has one; for the other kinds the type
        // of x is not checked.
        if (!problem && *kind == ChartKind::scatter && xColumn && !xColumn->isNumeric())
            problem = "scatter: column " + q(xColumn->name) + " is not numeric";
        if (problem) {
            out.rejected.push_back(*problem);
            continue;
        }
        ChartSuggestion s;
        // The id is the zero-based position in accepted. A duplicate is given the same number but
        // never stored, so the next chart takes it and the ids have no gaps.
        s.id = static_cast<std::int64_t>(out.accepted.size());
        s.kind = *kind;
        s.title = Detail::trim(item.title);
        s.x = x;
        for (const auto& c : ys) s.y.push_back(c.name);
        s.rationale = Detail::trim(item.rationale);
        // Title and rationale do not count towards equality, but the order of y does: A, B and B,
        // A are two different charts.
        const bool duplicate = std::any_of(out.accepted.begin(), out.accepted.end(),
                                           [&](const ChartSuggestion& a) { return a.kind == s.kind && a.x == s.x && a.y == s.y; });
        if (!duplicate) out.accepted.push_back(std::move(s));
    }
    return out;
}

namespace {
// Reduces a name to its letters so that spacing, punctuation and case do not matter: "Remove
// Duplicates" and "remove_duplicates" both become "removeduplicates".
std::string lettersLower(std::string_view s) {
    std::u32string out;
    for (char32_t c : Detail::scalars(Platform::toLower(s)))
        if (Detail::isLetter(c)) out.push_back(c);
    return Detail::utf8(out);
}
// Blank names vanish here, which shortens the list and so affects the count comparison for rename.
std::vector<std::string> cleaned(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (auto t = Detail::trim(n); !t.empty()) out.push_back(std::move(t));
    return out;
}
}  // namespace

// Walks the steps in order while available tracks the columns that exist so far, held in lower
// case; each lookup, erase and insert must lower the name too.
PlanResult plan(const std::vector<PlanCandidate>& steps, const TableProfile& profile) {
    PlanResult out;
    std::set<std::string> available;
    for (const auto& c : profile.columns) available.insert(Platform::toLower(c.name));
    for (const auto& raw : steps) {
        std::optional<PlanOperation> op;
        const std::string wanted = lettersLower(raw.operation);
        for (PlanOperation o : allPlanOperations())
            if (lettersLower(toString(o)) == wanted) {
                op = o;
                break;
            }
        if (!op) {
            out.rejected.push_back("unknown operation " + q(raw.operation));
            continue;
        }
        PlanStep step;
        // Numbering follows the kept steps from 1, so a known, an unknown and a known operation
        // give ids 1 and 2.
        step.id = static_cast<std::int64_t>(out.steps.size() + 1);
        step.operation = *op;
        step.columns = cleaned(raw.columns);
        step.newColumns = cleaned(raw.newColumns);
        step.detail = Detail::trimFully(raw.detail);
        // Tested before this step changes the set, so a step cannot refer to a column that it
        // creates itself.
        for (const auto& c : step.columns)
            if (!available.contains(Platform::toLower(c))) step.issues.push_back("Column " + q(c) + " does not exist at this step.");
        // These three operations may name no column at all; the others get an issue when the
        // cleaned list is empty.
        const bool needsColumns = *op != PlanOperation::filter && *op != PlanOperation::removeDuplicates && *op != PlanOperation::calculatedColumn;
        if (step.columns.empty() && needsColumns) step.issues.push_back("No column is named for this step.");
        if (*op == PlanOperation::rename && step.newColumns.size() != step.columns.size())
            step.issues.push_back("A new name is needed for each renamed column.");
        // Old names must go before new ones are added. Renaming "a" to "A" erases and then inserts
        // the same key; the other way round the column would be lost to later steps.
        if (*op == PlanOperation::rename)
            for (const auto& c : step.columns) available.erase(Platform::toLower(c));
        // New names become available for any operation and even when the step has issues, so one
        // faulty step does not make later uses of its result look wrong too.
        for (const auto& c : step.newColumns) available.insert(Platform::toLower(c));
        out.steps.push_back(std::move(step));
    }
    return out;
}

}  // namespace DiduzIntelligence::PostChecks
