#pragma once

// The record of one provider request, and the hook that receives each response head. The system provides
// no sink; a caller that wants diagnostics passes one to the providers it builds.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"

namespace HalyxCore {

struct RequestDiagnostic {
    std::string id;  // a UUID
    ProviderKind provider = ProviderKind::openAI;
    std::string modelID;
    Date startedAt;
    std::optional<int> httpStatus;
    std::optional<std::string> requestID;
    std::optional<double> timeToHeaders;
    std::optional<double> timeToFirstToken;
    std::optional<double> totalTime;
    int retryCount = 0;
    std::optional<TokenUsage> usage;
    std::optional<StopReason> stopReason;
    std::optional<std::string> errorTitle;
    friend bool operator==(const RequestDiagnostic&, const RequestDiagnostic&) = default;
};

nlohmann::json toJSON(const RequestDiagnostic& d);
RequestDiagnostic decodeRequestDiagnostic(const nlohmann::json& j);

class DiagnosticsSink {
  public:
    virtual ~DiagnosticsSink() = default;
    // Once per send, as soon as the head has arrived and before its status is looked at. attempt: 0 for
    // the first send, counting resends after a repaired request. Must not throw.
    virtual void record(ProviderKind provider, const std::string& modelID, int httpStatus,
                        const std::optional<std::string>& requestID, double timeToHeaders, int attempt) = 0;
};

}  // namespace HalyxCore
