#include "DiduzAutomation/Store/WorkflowText.hpp"

#include <string_view>

#include "DiduzAutomation/Model/Detail/WorkflowCoding.hpp"
#include "DiduzAutomation/Model/JSONValue.hpp"
#include "Platform/Crypto.hpp"

namespace DiduzAutomation {

std::string WorkflowTextCache::compact(const Workflow& workflow) {
    // The compact writer puts an object's members in key order with nothing between them, and an array's
    // elements with a comma between each two: the document's text is its text without steps with the
    // steps' own texts written into the empty list. Every quote inside a string is escaped, so the
    // member below is found nowhere but where the writer put it.
    static constexpr std::string_view emptySteps = "\"steps\":[]";
    const std::string head = writeJSON(workflow.toJSONWithoutSteps(), false);
    const std::size_t at = head.find(emptySteps);
    if (at == std::string::npos) return workflow.jsonData(false);  // not the layout above: write it whole
    const std::size_t open = at + emptySteps.size() - 1;  // the "]" of the empty list

    std::unordered_map<std::string, Entry> next;
    next.reserve(workflow.steps.size());
    std::string out;
    out.reserve(head.size() + (items_.empty() ? 0 : workflow.steps.size() * (items_.begin()->second.text.size() + 1)));
    out.append(head, 0, open);
    bool first = true;
    for (const WorkflowItem& item : workflow.steps) {
        if (!first) out += ',';
        first = false;
        std::string id = item.id.string();
        auto kept = items_.extract(id);
        if (!kept.empty() && identical(kept.mapped().item, item)) {
            out += kept.mapped().text;
            next.insert(std::move(kept));
            continue;
        }
        Entry fresh{item, writeJSON(Detail::writeItem(item), false)};
        out += fresh.text;
        next.try_emplace(std::move(id), std::move(fresh));
    }
    out.append(head, open);
    items_ = std::move(next);
    return out;
}

std::optional<std::string> WorkflowTextCache::digest(const Workflow& workflow) {
    try {
        return Platform::sha256Hex(compact(workflow));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace DiduzAutomation
