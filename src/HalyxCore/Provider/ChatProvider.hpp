#pragma once

// The one interface behind which every model service sits, and the result of checking its configuration.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Domain/StreamEvent.hpp"
#include "HalyxCore/Provider/AsyncStream.hpp"

namespace HalyxCore {

using EventStream = AsyncStream<StreamEvent>;

// The weight of an event in a stream's buffer: its texts in bytes, plus a little for the event itself.
std::size_t eventWeight(const StreamEvent& e);

struct ConnectionStatus {
    bool ok = false;
    std::string detail;  // one sentence for the user
    std::optional<std::int64_t> modelCount;
    std::optional<double> remainingCreditUSD;
    Date checkedAt;
    friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};

nlohmann::json toJSON(const ConnectionStatus& s);
ConnectionStatus decodeConnectionStatus(const nlohmann::json& j);

class ChatProvider {
  public:
    virtual ~ChatProvider() = default;
    virtual ProviderKind kind() const = 0;
    // The models the service offers to this configuration. Throws HalyxError.
    virtual std::vector<ModelInfo> listModels() = 0;
    // Whether the provider can be used as configured. Throws HalyxError.
    virtual ConnectionStatus verify() = 0;
    // Returns at once; the events arrive in an order StreamValidator accepts, or the stream fails.
    // parent: the caller's token, whose cancellation cancels the stream.
    virtual EventStream stream(const GenerationRequest& request,
                               std::optional<Platform::CancellationToken> parent = std::nullopt) = 0;
    // The same for a request the caller gives up: a provider that keeps its request takes this one instead
    // of a copy (by default the request is passed to stream).
    virtual EventStream streamTaking(GenerationRequest request, std::optional<Platform::CancellationToken> parent = std::nullopt) {
        return stream(request, std::move(parent));
    }
};

}  // namespace HalyxCore
