/*
 * Converts a RequestDiagnostic to a JSON object and back. The two functions share their key names
 * only by repeating them, so a renamed key has to change in both. Optional fields are written only
 * when set, and decoding leaves a field empty when its member is not found.
 */
#include "HalyxCore/Transport/Diagnostics.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxCore {

nlohmann::json toJSON(const RequestDiagnostic& d) {
    nlohmann::json j = {{"id", d.id},
                        {"provider", rawValue(d.provider)},
                        {"modelID", d.modelID},
                        {"startedAt", dateToJSON(d.startedAt)},
                        {"retryCount", d.retryCount}};
    // An unset field leaves its key out instead of writing null.
    if (d.httpStatus) j["httpStatus"] = *d.httpStatus;
    if (d.requestID) j["requestID"] = *d.requestID;
    if (d.timeToHeaders) j["timeToHeaders"] = *d.timeToHeaders;
    if (d.timeToFirstToken) j["timeToFirstToken"] = *d.timeToFirstToken;
    if (d.totalTime) j["totalTime"] = *d.totalTime;
    if (d.usage) j["usage"] = toJSON(*d.usage);
    if (d.stopReason) j["stopReason"] = rawValue(*d.stopReason);
    if (d.errorTitle) j["errorTitle"] = *d.errorTitle;
    return j;
}

RequestDiagnostic decodeRequestDiagnostic(const nlohmann::json& j) {
    namespace J = Platform::Json;
    RequestDiagnostic d;
    // The id, provider, model, start time and retry count are read with member instead of
    // optionalMember, matching toJSON, which writes these five for every record.
    d.id = J::getString(J::member(j, "id"));
    d.provider = decodeProviderKind(J::member(j, "provider"));
    d.modelID = J::getString(J::member(j, "modelID"));
    d.startedAt = decodeDate(J::member(j, "startedAt"));
    // The upper bound, 1 << 30 or 1073741824, fits in an int, so a value within the bounds
    // survives the cast.
    d.retryCount = static_cast<int>(J::getInteger(J::member(j, "retryCount"), 0, 1 << 30));
    if (const auto* m = J::optionalMember(j, "httpStatus")) d.httpStatus = static_cast<int>(J::getInteger(*m, 0, 999));
    if (const auto* m = J::optionalMember(j, "requestID")) d.requestID = J::getString(*m);
    if (const auto* m = J::optionalMember(j, "timeToHeaders")) d.timeToHeaders = J::getDouble(*m);
    if (const auto* m = J::optionalMember(j, "timeToFirstToken")) d.timeToFirstToken = J::getDouble(*m);
    if (const auto* m = J::optionalMember(j, "totalTime")) d.totalTime = J::getDouble(*m);
    if (const auto* m = J::optionalMember(j, "usage")) d.usage = decodeTokenUsage(*m);
    if (const auto* m = J::optionalMember(j, "stopReason")) d.stopReason = decodeStopReason(*m);
    if (const auto* m = J::optionalMember(j, "errorTitle")) d.errorTitle = J::getString(*m);
    return d;
}

}  // namespace HalyxCore
