/*
 * Writes the three flags into a JSON object and reads them back by the same keys, so a key renamed
 * on one side alone breaks the round trip.
 */
#include "MLXRunnerProtocol/ThinkingSupport.hpp"

#include "Platform/Json.hpp"

namespace MLXRunnerProtocol {

nlohmann::json toJSON(const ThinkingSupport& t) {
    return {{"supported", t.supported}, {"toggleable", t.toggleable}, {"defaultOn", t.defaultOn}};
}

ThinkingSupport thinkingSupportFromJSON(const nlohmann::json& j) {
    namespace PJ = Platform::Json;
    return {PJ::getBool(PJ::member(j, "supported")), PJ::getBool(PJ::member(j, "toggleable")),
            PJ::getBool(PJ::member(j, "defaultOn"))};
}

}  // namespace MLXRunnerProtocol
