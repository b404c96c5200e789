/*
 * Reads the switched-off rules from the workbook's JSON attachment, edits them in memory and
 * writes them back. Loading sorts each entry into usable rules or raw text, and saving merges both
 * lists under the sheet's key. Changes made by add and remove reach the workbook only through
 * save.
 */
#include "FeatureAudit/Rules/DisabledRules.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Sheet.hpp"

namespace FeatureAudit {

using DiduzCore::ConditionalFormat;
using Json = nlohmann::ordered_json;

namespace {

bool onGrid(const ConditionalFormat& rule) {
    for (const auto& r : rule.ranges)
        if (!(0 <= r.r0 && r.r0 <= r.r1 && r.r1 <= 1'048'575 && 0 <= r.c0 && r.c0 <= r.c1 && r.c1 <= 16'383)) return false;
    // A rule without ranges applies nowhere and counts as off the grid. The check on the stored
    // text lets an empty list through, so this line is what refuses it.
    return !rule.ranges.empty();
}

// The stored ranges as they stand: the model's own reading may put corners in order, which would turn
// a crafted range into an acceptable one.
bool storedOnGrid(const Json& j) {
    for (const auto& r : j.at("ranges")) {
        const auto r0 = r.at("r0").get<std::int64_t>(), r1 = r.at("r1").get<std::int64_t>();
        const auto c0 = r.at("c0").get<std::int64_t>(), c1 = r.at("c1").get<std::int64_t>();
        if (!(0 <= r0 && r0 <= r1 && r1 <= 1'048'575 && 0 <= c0 && c0 <= c1 && c1 <= 16'383)) return false;
    }
    return true;
}

}  // namespace

bool DisabledRules::same(const ConditionalFormat& a, const ConditionalFormat& b) {
    // Works on copies with both priorities set to 0, so a field later added to the rule's equality
    // is compared here as well.
    ConditionalFormat x = a, y = b;
    x.priority = y.priority = 0;
    return x == y;
}

DisabledRules DisabledRules::load(const DiduzCore::Workbook& workbook) {
    DisabledRules store;
    const auto it = workbook.attachments.find(attachmentKey);
    if (it == workbook.attachments.end()) return store;
    try {
        const Json doc = Json::parse(it->second.begin(), it->second.end());
        for (const auto& [key, list] : doc.at("byDiduz").items())
            for (const auto& entry : list) {
                ConditionalFormat rule = ConditionalFormat::fromJSON(entry);
                if (storedOnGrid(entry) && onGrid(rule)) store.bySheet[key].push_back(std::move(rule));
                else store.unusable[key].push_back(entry.dump());
            }
    } catch (const std::exception&) {
        // Returns a fresh store, not the one partly filled before the exception.
        return DisabledRules{};
    }
    return store;
}

void DisabledRules::save(DiduzCore::Workbook& workbook) const {
    try {
        nlohmann::json all = nlohmann::json::object();  // sorted members at every level
        for (const auto& [key, list] : unusable)
            for (const auto& raw : list) all[key].push_back(nlohmann::json::parse(raw));
        // The trip through text replaces invalid UTF-8 first; the dump of the whole document then
        // meets only valid strings.
        for (const auto& [key, list] : bySheet)
            for (const auto& rule : list)
                all[key].push_back(nlohmann::json::parse(rule.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        // A key appears only when an entry is pushed, so a sheet whose list was emptied by remove
        // does not keep the attachment alive.
        if (all.empty()) {
            workbook.attachments.erase(attachmentKey);
            return;
        }
        const std::string text = nlohmann::json{{"byDiduz", all}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        workbook.attachments[attachmentKey] = std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception& e) {
        std::clog << "disabled rules not saved: " << e.what() << '\n';  // the stored bytes stay as they were
    }
}

std::vector<ConditionalFormat> DisabledRules::rules(const DiduzCore::Sheet& sheet) const {
    std::vector<ConditionalFormat> out;
    const auto it = bySheet.find(std::to_string(sheet.id()));
    if (it == bySheet.end()) return out;
    for (const auto& stored : it->second) {
        bool active = false;
        // Compared without priority, so a rule active again at another priority is still left out
        // of the list.
        for (const auto& rule : sheet.meta().conditionalFormats) active = active || same(rule, stored);
        if (!active) out.push_back(stored);
    }
    return out;
}

void DisabledRules::add(const ConditionalFormat& rule, std::int64_t sheetID) {
    auto& list = bySheet[std::to_string(sheetID)];
    // The first copy wins: adding a rule stored with priority 3 again with priority 5 leaves the
    // 3.
    for (const auto& r : list)
        if (same(r, rule)) return;
    list.push_back(rule);
}

void DisabledRules::remove(const ConditionalFormat& rule, std::int64_t sheetID) {
    // Uses find rather than the index operator so that removing from an unknown sheet does not
    // create an empty list.
    const auto it = bySheet.find(std::to_string(sheetID));
    if (it != bySheet.end()) std::erase_if(it->second, [&](const auto& r) { return same(r, rule); });
}

}  // namespace FeatureAudit
