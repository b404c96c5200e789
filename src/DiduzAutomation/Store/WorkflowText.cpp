#include "DiduzAutomation/Store/WorkflowText.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "DiduzAutomation/Model/Detail/WorkflowCoding.hpp"
#include "DiduzAutomation/Model/JSONValue.hpp"
#include "Platform/Crypto.hpp"

namespace DiduzAutomation {

std::size_t WorkflowTextCache::IDHash::operator()(const Platform::Uuid& id) const noexcept {
    std::uint64_t h = 0;
    std::memcpy(&h, id.bytes().data(), sizeof h);
    return static_cast<std::size_t>(h);
}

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

    Table next;
    next.reserve(workflow.steps.size());
    std::string out;
    out.reserve(head.size() + (items_.empty() ? 0 : workflow.steps.size() * (items_.begin()->second.text.size() + 1)));
    out.append(head, 0, open);
    bool first = true;
    for (const WorkflowItem& item : workflow.steps) {
        if (!first) out += ',';
        first = false;
        auto kept = items_.extract(item.id);
        if (!kept.empty() && identical(kept.mapped().item, item)) {
            out += kept.mapped().text;
            next.insert(std::move(kept));
            continue;
        }
        Entry fresh{item, writeJSON(Detail::writeItem(item), false)};
        out += fresh.text;
        next.try_emplace(item.id, std::move(fresh));
    }
    out.append(head, open);
    items_ = std::move(next);
    return out;
}

WorkflowTextCache::Encoded WorkflowTextCache::encode(const Workflow& workflow) {
    std::string text = compact(workflow);
    if (!last_ || last_->text != text) last_ = Encoded{text, Platform::sha256Hex(text)};
    return Encoded{std::move(text), last_->digest};
}

std::optional<std::string> WorkflowTextCache::digest(const Workflow& workflow) {
    try {
        return encode(workflow).digest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace DiduzAutomation
