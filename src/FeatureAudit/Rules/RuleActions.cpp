/*
 * Reads and changes the conditional formats of a sheet on behalf of the interface. Readers copy
 * the list or an ordering out of the session. Writers go through one of the two edit overloads,
 * which hand the live list to a callback inside a session step. Operations that insert, drop or
 * reorder rules work out a sequence of list positions with order() and let renumber() write it
 * back as priorities, while the list itself is not sorted. Switched-off rules live in a separate
 * DisabledRules store that is loaded, changed and saved around the sheet edit.
 */
#include "FeatureAudit/Rules/RuleActions.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureAudit/Rules/DisabledRules.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"

namespace FeatureAudit::RuleActions {

using DiduzCore::ConditionalFormat;
using Rules = std::vector<ConditionalFormat>;

namespace {

// Gives 1, 2, 3... to the rules in the order the sequence names their list positions. The counter
// advances only for positions that exist, so a stale position leaves no gap. A rule the sequence
// doesn't name keeps its old priority.
void renumber(Rules& rules, const std::vector<std::size_t>& sequence) {
    std::int64_t k = 1;
    for (std::size_t p : sequence)
        if (p < rules.size()) rules[p].priority = k++;
}

// Takes an explicit sheet index because replace() may have to edit a sheet that isn't the active
// one. Both lambdas capture by reference, so they are valid only while this call runs.
void edit(DiduzUI::WorkbookSession& session, std::int64_t sheet, const std::string& label,
          const std::function<void(Rules&)>& body) {
    session.perform(label, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) { body(meta.conditionalFormats); });
    });
}

void edit(DiduzUI::WorkbookSession& session, const std::string& label, const std::function<void(Rules&)>& body) {
    edit(session, session.sheetIndex(), label, body);
}

// A reorder renumbers priorities, so an edited rule is recognised by everything else.
bool sameIgnoringPriority(ConditionalFormat a, ConditionalFormat b) {
    // The arguments are copies, so clearing the priority here leaves the callers' rules untouched.
    a.priority = b.priority = 0;
    return a == b;
}

}  // namespace

// Sorts positions instead of rules, so the result can still index the list. Priorities {3, 1, 3}
// give {1, 0, 2}.
std::vector<std::size_t> order(const Rules& rules) {
    std::vector<std::size_t> out(rules.size());
    std::iota(out.begin(), out.end(), std::size_t{0});
    // std::sort isn't stable. The comparison by position settles equal priorities and makes the
    // result the same on each call.
    std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
        return rules[a].priority < rules[b].priority || (rules[a].priority == rules[b].priority && a < b);
    });
    return out;
}

// The lambda returns by value, so the list is copied inside the read and callers can go on using
// it after the sheet changes.
Rules rules(DiduzUI::WorkbookSession& session) { return session.read([&] { return session.sheet().meta().conditionalFormats; }); }

// An empty selection gives an empty list, which applyPreset() takes as nothing to do.
std::vector<DiduzCore::RangeRef> targetRanges(DiduzUI::WorkbookSession& session) {
    const auto selection = session.selection();
    if (selection.ranges.empty()) return {};
    if (selection.ranges.size() == 1 && selection.primary().isSingleCell()) return {session.currentRegion(selection.active)};
    return session.read([&] {
        std::vector<DiduzCore::RangeRef> out;
        for (const auto& r : selection.ranges) out.push_back(RangeMath::clipped(r, session.sheet()));
        return out;
    });
}

// Priorities {2, 1} have the order {1, 0}. With the new position 2 in front it becomes {2, 1, 0},
// so the new rule gets 1 and the old ones end at {3, 2}.
void add(const ConditionalFormat& rule, DiduzUI::WorkbookSession& session, std::optional<std::string> label) {
    edit(session, label ? *label : T("Add Conditional Format"), [&](Rules& list) {
        auto sequence = order(list);
        // The size before push_back is the position the new rule is about to take, so this must
        // run before the rule is appended.
        sequence.insert(sequence.begin(), list.size());
        list.push_back(rule);
        renumber(list, sequence);
    });
}

void applyPreset(RulePresets::Preset preset, DiduzUI::WorkbookSession& session) {
    const auto ranges = targetRanges(session);
    if (ranges.empty()) return;
    const std::string title = T(RulePresets::titleKey(preset));
    // The priority 1 passed here is provisional: add() renumbers the whole list, the new rule
    // included.
    add(RulePresets::rule(preset, ranges, 1), session, title);
    session.statusMessage.set(T("%@ applied to %@", {title, RangeMath::text(ranges)}));
}

// The search and the edit are two separate session calls. The search yields a sheet index and a
// list position, and the edit checks the position against the live list before writing. If several
// rules are equal to the original, the first one is replaced.
bool replace(const RuleOrigin& origin, const ConditionalFormat& rule, DiduzUI::WorkbookSession& session) {
    const auto found = session.read([&]() -> std::optional<std::pair<std::int64_t, std::size_t>> {
        // The stored identity is turned into an index at save time, since the sheet may have moved
        // or gone since the editor opened.
        const auto sheet = session.workbook().sheetIndex(origin.sheetID);
        if (!sheet) return std::nullopt;
        const auto& list = session.workbook().sheets[static_cast<std::size_t>(*sheet)]->meta().conditionalFormats;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return sameIgnoringPriority(r, origin.rule); });
        if (it == list.end()) return std::nullopt;
        return std::pair{*sheet, static_cast<std::size_t>(it - list.begin())};
    });
    if (!found) return false;
    edit(session, found->first, T("Edit Conditional Format"), [&](Rules& list) {
        if (found->second >= list.size()) return;
        ConditionalFormat copy = rule;
        // The priority comes from the live rule and not from the edited one, so a reorder made
        // while the editor was open survives the save.
        copy.priority = list[found->second].priority;
        list[found->second] = std::move(copy);
    });
    return true;
}

void remove(std::size_t position, DiduzUI::WorkbookSession& session) {
    // Checked before the edit so that a bad position opens no undo step. The check inside the
    // callback guards the list that is really changed.
    if (position >= rules(session).size()) return;
    edit(session, T("Delete Conditional Format"), [&](Rules& list) {
        if (position >= list.size()) return;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
        // Closes the gap left by the erased rule: remaining priorities {1, 3} become {1, 2}.
        renumber(list, order(list));
    });
}

// The rule is copied into the store and saved before it is erased from the sheet, because
// afterwards its position names another rule or none.
void disable(std::size_t position, DiduzUI::WorkbookSession& session) {
    const auto list = rules(session);
    if (position >= list.size()) return;
    DisabledRules store = DisabledRules::load(session.workbook());
    store.add(list[position], session.sheet().id());
    store.save(session.workbook());
    edit(session, T("Disable Conditional Format"), [&](Rules& rules) {
        if (position >= rules.size()) return;
        rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(position));
        renumber(rules, order(rules));
    });
}

std::vector<ConditionalFormat> disabled(DiduzUI::WorkbookSession& session) {
    return session.read([&] { return DisabledRules::load(session.workbook()).rules(session.sheet()); });
}

// The store entry isn't removed here; only forget() takes one out.
bool enable(const ConditionalFormat& rule, DiduzUI::WorkbookSession& session) {
    // Only a rule the store offers goes back: one whose ranges leave the grid never reaches the sheet.
    const auto offered = disabled(session);
    if (std::ranges::none_of(offered, [&](const auto& r) { return DisabledRules::same(r, rule); })) return false;
    // A rule switched on again comes last: one past the largest priority, the others keep theirs.
    edit(session, T("Enable Conditional Format"), [&](Rules& list) {
        // Starting at 0 gives the first rule of an empty list priority 1. With priorities {1, 2,
        // 5} the rule comes back as 6.
        std::int64_t last = 0;
        for (const auto& r : list) last = std::max(last, r.priority);
        ConditionalFormat back = rule;
        back.priority = last + 1;
        list.push_back(std::move(back));
    });
    return true;
}

void forget(const ConditionalFormat& rule, DiduzUI::WorkbookSession& session) {
    DisabledRules store = DisabledRules::load(session.workbook());
    store.remove(rule, session.sheet().id());
    store.save(session.workbook());
    session.noteUntrackedChange();
    // The store is no undo step, so no revision tells the views: the panes that list it hear it here.
    session.invalidate(false);
}

// Both arguments are places in the priority order, and the second is the place after the move.
// With order A B C D, moving 0 to 2 gives B C A D.
void move(std::size_t from, std::size_t to, DiduzUI::WorkbookSession& session) {
    auto sequence = order(rules(session));
    if (from == to || from >= sequence.size() || to >= sequence.size()) return;
    const std::size_t moved = sequence[from];
    sequence.erase(sequence.begin() + static_cast<std::ptrdiff_t>(from));
    // After the erase the sequence is one shorter, so the largest allowed target equals its size
    // and inserts at the end.
    sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(to), moved);
    edit(session, T("Reorder Conditional Formats"), [&](Rules& list) { renumber(list, sequence); });
}

// Takes a list position, not a priority place. The order doesn't change, so nothing is renumbered.
void setStopIfTrue(bool stop, std::size_t position, DiduzUI::WorkbookSession& session) {
    edit(session, T("Edit Conditional Format"), [&](Rules& list) {
        if (position < list.size()) list[position].stopIfTrue = stop;
    });
}

}  // namespace FeatureAudit::RuleActions
