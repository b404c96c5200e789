// GCC 12 reports the moves of the JSON variants inside these records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Autonomy/AutonomyPolicy.hpp"

#include <algorithm>
#include <array>

#include "DiduzAgent/Events/RunRecords.hpp"
#include "DiduzAgent/Text/AgentText.hpp"
#include "DiduzCommands/Core/Actors.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

namespace {

using Policy = AutonomyPolicy;
using DiduzCommands::CommandScope;

// The parameter first is the largest number of items to join, not a start index. Items a, b, c
// with first 2 and a comma separator give "a, b"; a first beyond the size joins them all.
std::string joined(const std::vector<std::string>& items, std::size_t first, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < first; ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

bool matches(const Policy::Rule::Match& match, const Policy::Involved& c) {
    // The branch taken depends on the alternative the variant holds. The last branch serves Any,
    // so an alternative added to Match without a branch of its own would match every command. An
    // empty prefix also matches every command.
    return std::visit(
        [&](const auto& m) -> bool {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Policy::Rule::Command>) return c.commandID == m.id;
            else if constexpr (std::is_same_v<T, Policy::Rule::CommandPrefix>)
                return c.commandID.starts_with(m.prefix);
            else if constexpr (std::is_same_v<T, Policy::Rule::Scope>) return c.scopes.contains(m.scope);
            else if constexpr (std::is_same_v<T, Policy::Rule::Risk>) return c.risk == m.risk;
            else return true;
        },
        match);
}

// Sets only what differs between levels. The other fields keep the struct defaults, so a preset
// starts with approval required for unsourced numbers and automatic approval suspended after
// flagged content.
Policy preset(Policy::Level level, DiduzCommands::ScopeSet scopes, bool grants) {
    Policy p;
    p.level = level;
    p.scopes = std::move(scopes);
    p.allowsRunGrants = grants;
    return p;
}

}  // namespace

// Without a preview the defaults are returned with previewMissing still true, so zero counts there
// mean unknown, not unchanged. The unsourced numbers are not derived here and stay empty.
ChangeFacts ChangeFacts::of(const std::optional<DiduzCommands::ChangeSet>& preview) {
    ChangeFacts f;
    if (!preview) return f;
    f.previewMissing = false;
    for (const auto& c : preview->cells) f.cells.push_back({c.sheet, c.cell});
    // The count is taken from the preview rather than from the listed cells, because a truncated
    // preview lists fewer cells than would change.
    f.cellCount = preview->cellCount;
    f.cellsTruncated = preview->cellsTruncated;
    for (const auto& s : preview->structural) {
        f.structuralKinds.insert(s.kind);
        if (s.sheet) f.nonCellSheets.insert(*s.sheet);
    }
    f.objectCount = static_cast<std::int64_t>(preview->objects.size());
    for (const auto& o : preview->objects) f.nonCellSheets.insert(o.sheet);
    // Only an increase counts: 2 errors before and 5 after give 3, while a change that removes
    // errors gives 0.
    f.newErrors = std::max<std::int64_t>(preview->recalculation.errorsAfter - preview->recalculation.errorsBefore, 0);
    return f;
}

std::set<std::string> ChangeFacts::sheets() const {
    std::set<std::string> out = nonCellSheets;
    for (const auto& c : cells) out.insert(c.sheet);
    return out;
}

PreauthorisedScope PreauthorisedScope::sheets(const std::vector<std::string>& names,
                                              std::optional<std::int64_t> maxCellsPerCall, bool allowStructuralChanges) {
    PreauthorisedScope s;
    // The list must exist even when names is empty: an empty list covers no sheet, whereas an
    // absent one would allow changes anywhere.
    s.areas.emplace();
    for (const auto& n : names) s.areas->push_back({n, std::nullopt});
    s.maxCellsPerCall = maxCellsPerCall;
    s.allowStructuralChanges = allowStructuralChanges;
    s.allowObjects = true;
    return s;
}

// Collects each reason that applies instead of stopping at the first, so an approval request can
// show them together. The checks on missing and truncated previews come first because they tell
// how far the remaining facts can be relied on.
std::vector<std::string> PreauthorisedScope::violations(const ChangeFacts& f) const {
    std::vector<std::string> out;
    if (f.previewMissing)
        out.push_back("the command cannot be previewed, so its effect cannot be checked against the preauthorised scope");
    // Cells missing from the list would escape the area check below, so truncation is a violation
    // in itself, even when no areas are set.
    if (f.cellsTruncated)
        out.push_back("the change touches more cells (" + std::to_string(f.cellCount) +
                      ") than a preview lists, so it cannot be checked cell by cell");
    // The limit is inclusive: with 5000 preauthorised, 5000 cells pass and 5001 do not.
    if (maxCellsPerCall && *maxCellsPerCall < f.cellCount)
        out.push_back(std::to_string(f.cellCount) + " cells would change; " + std::to_string(*maxCellsPerCall) +
                      " are preauthorised per call");
    if (!allowStructuralChanges && !f.structuralKinds.empty()) {
        const std::vector<std::string> kinds(f.structuralKinds.begin(), f.structuralKinds.end());
        out.push_back("structural change (" + joined(kinds, kinds.size(), ", ") + ") is not preauthorised");
    }
    if (!allowObjects && f.objectCount > 0) out.push_back("charts and objects are not preauthorised");
    if (areas) {
        struct Read {
            std::string sheet;
            std::optional<A1Box> box;
            bool whole = false;
        };
        std::vector<Read> read;
        for (const auto& a : *areas) {
            // Areas are prepared once, before the cell loop. Sheet names are lowered here and
            // again for each cell, so "Data" and "data" are the same sheet.
            Read r{Platform::toLower(a.sheet), std::nullopt, !a.range};
            // If this yields no box, the area is neither whole nor bounded and covers no cell, so
            // an unreadable range narrows the scope rather than widening it.
            if (a.range) r.box = A1Box::parse(*a.range);
            read.push_back(std::move(r));
        }
        std::vector<std::string> notes;
        for (const auto& c : f.cells) {
            const std::string sheet = Platform::toLower(c.sheet);
            // A cell reference that does not parse has no position, so only a whole-sheet area can
            // cover it.
            const auto at = A1Box::cell(c.cell);
            const bool inside = std::any_of(read.begin(), read.end(), [&](const Read& r) {
                if (r.sheet != sheet) return false;
                if (r.whole) return true;
                return at && r.box && r.box->contains(at->first, at->second);
            });
            if (!inside) notes.push_back(c.sheet + "!" + c.cell);
        }
        // Structural changes and objects are known only by sheet, not by position, so an area with
        // a range never covers them. With only B2:C9 of a sheet preauthorised, a chart on that
        // sheet is still reported.
        for (const auto& s : f.nonCellSheets) {
            const std::string sheet = Platform::toLower(s);
            if (!std::any_of(read.begin(), read.end(), [&](const Read& r) { return r.whole && r.sheet == sheet; }))
                notes.push_back(s);
        }
        if (!notes.empty()) {
            // At most six places are named and the rest counted: eight give six names followed by
            // "and 2 more".
            std::string reason = "outside the preauthorised area: " + joined(notes, 6, ", ");
            if (notes.size() > 6) reason += " and " + std::to_string(notes.size() - 6) + " more";
            out.push_back(std::move(reason));
        }
    }
    return out;
}

Json toJSON(const PreauthorisedScope& s) {
    Json out = Json::object();
    // Absent optionals are left out rather than written as empty values, so that decoding can tell
    // "anywhere" (no areas key) from "nowhere" (an empty list).
    if (s.areas) {
        Json areas = Json::array();
        for (const auto& a : *s.areas) {
            Json area = Json::object();
            // The sheet name is stored under this key, and decodePreauthorisedScope reads the same
            // one; they must change together.
            area["diduz"] = a.sheet;
            if (a.range) area["range"] = *a.range;
            areas.push_back(area);
        }
        out["areas"] = areas;
    }
    if (s.maxCellsPerCall) out["maxCellsPerCall"] = *s.maxCellsPerCall;
    out["allowStructuralChanges"] = s.allowStructuralChanges;
    out["allowObjects"] = s.allowObjects;
    return out;
}

PreauthorisedScope decodePreauthorisedScope(const Json& j) {
    namespace J = Platform::Json;
    PreauthorisedScope s;
    if (const Json* areas = J::optionalMember(j, "areas")) {
        s.areas = decodeList<PreauthorisedScope::Area>(*areas, [](const Json& a) {
            PreauthorisedScope::Area area{JsonForm::text(a, "diduz"), std::nullopt};
            if (const Json* r = J::optionalMember(a, "range")) area.range = J::getString(*r);
            return area;
        });
    }
    s.maxCellsPerCall = JsonForm::optionalInteger(j, "maxCellsPerCall");
    s.allowStructuralChanges = JsonForm::flag(j, "allowStructuralChanges");
    s.allowObjects = JsonForm::flag(j, "allowObjects");
    return s;
}

const DiduzCommands::ScopeSet& AutonomyPolicy::workbookScopes() {
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid.
    static const DiduzCommands::ScopeSet scopes = {CommandScope::workbookRead,  CommandScope::workbookWrite,
                                                   CommandScope::formulaExecute, CommandScope::dataQuery,
                                                   CommandScope::chartCreate,   CommandScope::analysisRun};
    return scopes;
}

AutonomyPolicy AutonomyPolicy::guided() { return preset(Level::guided, workbookScopes(), false); }
AutonomyPolicy AutonomyPolicy::balanced() { return preset(Level::balanced, workbookScopes(), true); }
AutonomyPolicy AutonomyPolicy::advanced(std::optional<PreauthorisedScope> scope) {
    auto p = preset(Level::advanced, workbookScopes(), false);
    // An absent scope is kept absent; evaluate then substitutes its own default limits.
    p.preauthorised = std::move(scope);
    return p;
}
AutonomyPolicy AutonomyPolicy::custom(DiduzCommands::ScopeSet scopes, std::vector<Rule> rules) {
    auto p = preset(Level::custom, std::move(scopes), false);
    p.rules = std::move(rules);
    return p;
}
AutonomyPolicy AutonomyPolicy::readOnly() {
    // Judged exactly as guided is; only the scopes differ.
    return preset(Level::guided, DiduzCommands::DiduzPermissionPolicy::readOnlyScopes(), false);
}

// The maximum relies on AgentToolRisk being declared from least to greatest risk. An empty list
// counts as a workbook change, not as a mere read.
AgentToolRisk AutonomyPolicy::risk(const std::vector<Involved>& involved) {
    if (involved.empty()) return AgentToolRisk::changesWorkbook;
    AgentToolRisk r = AgentToolRisk::readsWorkbook;
    for (const auto& i : involved) r = std::max(r, i.risk);
    return r;
}

// Works in three stages: rules, then the level if the rules did not settle the call, then checks
// that can still turn an automatic run into a question. A set pending means the call may run and
// holds the reason to report.
AutonomyPolicy::Verdict AutonomyPolicy::evaluate(const std::vector<Involved>& involved, const ChangeFacts& facts,
                                                 bool flaggedContent, const Granted& granted) const {
    const AgentToolRisk callRisk = risk(involved);
    std::optional<std::string> pending;
    if (!rules.empty()) {
        std::vector<const Rule*> matched;
        for (const auto& c : involved) {
            // The first matching rule wins, so order matters: an Any rule placed before a Command
            // rule hides it.
            auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return matches(r.match, c); });
            // Rules settle a call only when each involved command has a match; otherwise the level
            // judges the whole call.
            if (it == rules.end()) {
                matched.clear();
                break;
            }
            matched.push_back(&*it);
        }
        if (!matched.empty() && matched.size() == involved.size()) {
            // The strictest action wins across the commands: deny, then ask, then the limits of
            // the matched rules. Index i pairs each rule with its command because matched was
            // filled in the order of involved.
            for (std::size_t i = 0; i < matched.size(); ++i)
                if (matched[i]->action == Action::deny)
                    return Verdict::deny(involved[i].commandID + " is not allowed by the autonomy rules of this run.");
            if (std::any_of(matched.begin(), matched.end(), [](const Rule* r) { return r->action == Action::ask; }))
                return Verdict::ask({"the autonomy rules ask for an approval"});
            std::vector<std::string> reasons;
            for (const Rule* r : matched)
                if (r->within)
                    for (auto& v : r->within->violations(facts)) reasons.push_back(std::move(v));
            if (!reasons.empty()) return Verdict::ask(std::move(reasons));
            pending = "allowed by an autonomy rule";
        }
    }
    if (!pending) {
        if (callRisk >= AgentToolRisk::writesFiles)
            return Verdict::ask({Platform::toLower(label(callRisk)) + ": never automatic"});
        // Zero counts prove nothing when the preview is missing, hence the first condition.
        const bool changesNothing = !facts.previewMissing && facts.cellCount == 0 && facts.structuralKinds.empty() &&
                                    facts.objectCount == 0;
        if (changesNothing) {
            pending = "the call changes nothing";
        } else if (level == Level::guided || level == Level::custom) {
            return Verdict::ask({"changes the workbook"});
        } else if (level == Level::balanced) {
            if (facts.previewMissing) return Verdict::ask({"changes the workbook"});
            const auto sheets = facts.sheets();
            // Each command needs a grant that covers the sheets touched; a call with one ungranted
            // command is asked about as a whole. An unset granted function counts as no grant.
            for (const auto& c : involved)
                if (!granted || !granted(c.commandID, sheets)) return Verdict::ask({"changes the workbook"});
            pending = "covered by an approval given for the rest of the run";
        } else {
            // Used only when no scope was given: any sheet, up to 5000 cells per call, objects
            // allowed, structural changes not.
            PreauthorisedScope fallback;
            fallback.maxCellsPerCall = 5000;
            auto reasons = preauthorised.value_or(fallback).violations(facts);
            if (!reasons.empty()) return Verdict::ask(std::move(reasons));
            pending = "inside the preauthorised scope";
        }
    }
    // Reached by rule-based and level-based approvals alike, so an auto rule does not bypass these
    // checks. Both reasons are gathered before asking.
    std::vector<std::string> reasons;
    if (flaggedContent && suspendsAutoApprovalAfterInjectionFlag)
        reasons.push_back("the run has read content that looks like instructions; automatic approval is suspended");
    // Under the flag setting, unsourced numbers do not cause a question here.
    if (unsourcedNumbers == UnsourcedNumberPolicy::requireApproval && !facts.unsourcedNumbers.empty())
        reasons.push_back("writes numbers that come neither from your request nor from the workbook: " +
                          joined(facts.unsourcedNumbers, 8, ", "));
    if (!reasons.empty()) return Verdict::ask(std::move(reasons));
    return Verdict::autoRun(*pending);
}

namespace {
// Each array must follow the declaration order of its enum, since names are found by enumerator
// value and values by position. An enumerator added without a name would index past the end.
constexpr std::array<std::string_view, 4> levelNames = {"guided", "balanced", "advanced", "custom"};
constexpr std::array<std::string_view, 3> actionNames = {"auto", "ask", "deny"};
constexpr std::array<std::string_view, 2> unsourcedNames = {"flag", "requireApproval"};
// The comparison is exact and case-sensitive: "ask" gives position 1 and so Action::ask, while
// "Ask" gives no value.
template <class E, std::size_t N>
std::optional<E> fromNames(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}
}  // namespace

std::string_view rawValue(AutonomyPolicy::Level l) { return levelNames[static_cast<std::size_t>(l)]; }
std::optional<AutonomyPolicy::Level> autonomyLevelFromRaw(std::string_view t) {
    return fromNames<AutonomyPolicy::Level>(levelNames, t);
}
std::string_view rawValue(AutonomyPolicy::Action a) { return actionNames[static_cast<std::size_t>(a)]; }
std::optional<AutonomyPolicy::Action> autonomyActionFromRaw(std::string_view t) {
    return fromNames<AutonomyPolicy::Action>(actionNames, t);
}
std::string_view rawValue(AutonomyPolicy::UnsourcedNumberPolicy p) { return unsourcedNames[static_cast<std::size_t>(p)]; }
std::optional<AutonomyPolicy::UnsourcedNumberPolicy> unsourcedNumberPolicyFromRaw(std::string_view t) {
    return fromNames<AutonomyPolicy::UnsourcedNumberPolicy>(unsourcedNames, t);
}

}  // namespace DiduzAgent
