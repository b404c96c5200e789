// The custom autonomy rules: the list edits (each saved at once), the row controls and the rows' state.

#include <algorithm>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ProviderSettingsModel.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"

namespace AIModelsUI {

using DiduzAgent::AgentToolRisk;
using Action = DiduzAgent::AutonomyPolicy::Action;
using Match = DiduzAIHost::CustomAutonomyRule::Match;

namespace {

// Spaces and tabs only: a line break in a command identifier is left for the policy to ignore.
std::string stripSpacesAndTabs(std::string_view s) {
    // For a space, a tab, "range." and a space, the first kept character is at 2 and the last at
    // 7, so 7 - 2 + 1 = 6 characters are copied.
    const auto b = s.find_first_not_of(" \t");
    // Empty or blank input has no first character to keep; going on would make substr throw for a
    // start past the end.
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

}  // namespace

// The new rule goes to the end of the list with an empty value, which commitRuleValue fills in
// later. Its random id is what the other edits use to find it, so they still reach the right rule
// after the list has been reordered.
void ProviderSettingsModel::addCustomRule() {
    updateHost([](HostSettings& s) {
        s.customRules.push_back(Rule{Platform::Uuid::random(), Match::commandPrefix, "", Action::ask});
    });
}

void ProviderSettingsModel::removeCustomRule(const Platform::Uuid& id) {
    updateHost([&id](HostSettings& s) { std::erase_if(s.customRules, [&](const Rule& r) { return r.id == id; }); });
}

// Swaps the rule with the one offset places away and leaves those between them alone: with A, B,
// C, moving A by 2 gives C, B, A. An unknown id or a target outside the list changes nothing.
void ProviderSettingsModel::moveCustomRule(const Platform::Uuid& id, int offset) {
    updateHost([&id, offset](HostSettings& s) {
        auto& rules = s.customRules;
        const auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
        if (it == rules.end()) return;
        const auto i = static_cast<std::ptrdiff_t>(it - rules.begin());
        // The sum is signed so that moving the first rule up gives -1, which the range check below
        // catches, and not a huge unsigned index.
        const auto t = i + offset;
        if (t < 0 || t >= static_cast<std::ptrdiff_t>(rules.size())) return;
        std::swap(rules[static_cast<std::size_t>(i)], rules[static_cast<std::size_t>(t)]);
    });
}

// The setters for a single rule all go through here. The rule is looked up inside the update, in
// the settings being changed, so the edit lands on the current entry; when the id is no longer
// there, change is not called.
void ProviderSettingsModel::updateCustomRule(const Platform::Uuid& id, const std::function<void(Rule&)>& change) {
    updateHost([&id, &change](HostSettings& s) {
        const auto it = std::find_if(s.customRules.begin(), s.customRules.end(), [&](const Rule& r) { return r.id == id; });
        if (it != s.customRules.end()) change(*it);
    });
}

// What the value means depends on the match, so the two change together: a risk match starts at a
// valid risk, and a match on every call has no value. Switching between a command and a command
// prefix keeps the typed text.
void ProviderSettingsModel::setRuleMatch(const Platform::Uuid& id, Match match) {
    updateCustomRule(id, [match](Rule& r) {
        r.match = match;
        // This must be a risk that ruleRisks offers, so that ruleRows finds an entry to select.
        if (match == Match::risk) r.value = std::string(DiduzAgent::rawValue(AgentToolRisk::changesWorkbook));
        if (match == Match::any) r.value.clear();
    });
}

void ProviderSettingsModel::setRuleRisk(const Platform::Uuid& id, AgentToolRisk risk) {
    // The risk is stored as its raw text, the same form ruleRows compares with when it looks for
    // the selected entry.
    updateCustomRule(id, [risk](Rule& r) { r.value = std::string(DiduzAgent::rawValue(risk)); });
}

void ProviderSettingsModel::setRuleAction(const Platform::Uuid& id, Action action) {
    updateCustomRule(id, [action](Rule& r) { r.action = action; });
}

void ProviderSettingsModel::commitRuleValue(const Platform::Uuid& id, const std::string& text) {
    const std::string value = stripSpacesAndTabs(text);
    // Editing that finished on the stored value saves nothing.
    const auto& rules = host().customRules;
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
    // The rule may have been removed while its text was being edited; the late commit is then
    // dropped. The comparison uses the stripped text, so added blanks at the ends alone do not
    // cause a save.
    if (it == rules.end() || it->value == value) return;
    updateCustomRule(id, [&value](Rule& r) { r.value = value; });
}

std::vector<RuleRow> ProviderSettingsModel::ruleRows() const {
    const auto& rules = host().customRules;
    const auto risks = ruleRisks();
    std::vector<RuleRow> out;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        RuleRow row;
        row.rule = rules[i];
        row.accessibilityLabel = T("Rule %d", {static_cast<long long>(i + 1)});
        // These flags match the range check in moveCustomRule for steps of one; a single rule can
        // move neither way.
        row.canMoveUp = i > 0;
        row.canMoveDown = i + 1 < rules.size();
        // A new row starts with the text control, so the two command cases set only its texts, and
        // the other two replace the control.
        switch (rules[i].match) {
            case Match::command:
                row.placeholder = "range.write";
                row.valueDescription =
                    T("Rule %d: the command identifier, such as %@", {static_cast<long long>(i + 1), row.placeholder});
                break;
            case Match::commandPrefix:
                row.placeholder = "range.";
                row.valueDescription =
                    T("Rule %d: the start of command identifiers, such as %@", {static_cast<long long>(i + 1), row.placeholder});
                break;
            case Match::risk: {
                row.valueControl = RuleRow::ValueControl::risk;
                // The stored text is matched against the offered risks: the raw value of
                // usesNetwork gives index 2. A value that matches none leaves riskIndex absent, so
                // nothing is selected.
                for (std::size_t k = 0; k < risks.size(); ++k)
                    if (DiduzAgent::rawValue(risks[k].value) == rules[i].value) row.riskIndex = k;
                break;
            }
            case Match::any: row.valueControl = RuleRow::ValueControl::none; break;
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<Choice<Match>> ProviderSettingsModel::ruleMatches() {
    return {{T("Command"), Match::command},
            {T("Commands starting with"), Match::commandPrefix},
            {T("Kind of risk"), Match::risk},
            {T("Every call"), Match::any}};
}

// A row's riskIndex is a position in this list, so the picker has to show the entries in this
// order.
std::vector<Choice<AgentToolRisk>> ProviderSettingsModel::ruleRisks() {
    // The lowest risk, reading the workbook, is never asked about and is not offered.
    return {{T("Changes the workbook"), AgentToolRisk::changesWorkbook},
            {T("Writes files"), AgentToolRisk::writesFiles},
            {T("Uses the network"), AgentToolRisk::usesNetwork},
            {T("Runs code"), AgentToolRisk::executesCode},
            {T("Administration"), AgentToolRisk::administrative}};
}

std::vector<Choice<Action>> ProviderSettingsModel::ruleActions() {
    return {{T("Automatic"), Action::autoRun}, {T("Ask"), Action::ask}, {T("Refuse"), Action::deny}};
}

}  // namespace AIModelsUI
