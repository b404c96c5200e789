#pragma once

// The JSON forms of the protocol's records, member by member. Encoders throw WireCodecError for a
// number that is not finite; decoders throw Platform::JsonDecodeError naming the fault.

#include <nlohmann/json.hpp>

#include "MLXRunnerProtocol/RunnerReply.hpp"
#include "MLXRunnerProtocol/RunnerRequest.hpp"

namespace MLXRunnerProtocol::Detail {

nlohmann::json toJSON(const RunnerRequest& r);
nlohmann::json toJSON(const RunnerReply& r);
RunnerRequest requestFromJSON(const nlohmann::json& j);
RunnerReply replyFromJSON(const nlohmann::json& j);

}  // namespace MLXRunnerProtocol::Detail
