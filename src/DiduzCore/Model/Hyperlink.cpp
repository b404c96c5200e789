/*
 * Hashes a cell link and converts it to and from JSON; the free functions let nlohmann's own
 * conversions reach the member versions.
 */
#include "DiduzCore/Model/Hyperlink.hpp"

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

std::size_t Hyperlink::hash() const {
    return RecordHasher().add(target).add(tooltip).add(display).value();
}

nlohmann::ordered_json Hyperlink::toJSON() const {
    Json j = Json::object();
    // The target is written even when empty, while tooltip and display appear just when set, so an
    // empty tooltip stays distinct from none.
    j["target"] = target;
    if (tooltip) j["tooltip"] = *tooltip;
    if (display) j["display"] = *display;
    return j;
}

Hyperlink Hyperlink::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    Hyperlink h;
    h.target = stringMember(j, "target", path);
    h.tooltip = optionalString(j, "tooltip", path);
    h.display = optionalString(j, "display", path);
    return h;
}

void to_json(nlohmann::ordered_json& j, const Hyperlink& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, Hyperlink& v) {
    v = Hyperlink::fromJSON(j);
}

}  // namespace DiduzCore
