#pragma once

// The "web_fetch" tool: one public https page as readable text, after approval of its website. The
// download goes through a host-supplied fetcher; the tool checks the address before approval, hands the
// fetcher a check for every redirect, and re-checks where the redirects ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HalyxAgents/Builtin/WebPolicy.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents {

struct WebFetchRequest {
    WebURL url;
    std::int64_t maxBytes = 0;
    double timeout = 20;
    // Nothing when the address may be visited, else the reason; callable from any thread.
    std::function<std::optional<std::string>(const WebURL&)> validate;
    Platform::CancellationToken token;
};

struct WebFetchResponse {
    int status = 0;
    std::string contentType;
    std::string body;
    WebURL finalURL;
    bool truncated = false;
};

class WebFetching {
  public:
    virtual ~WebFetching() = default;
    // Throws what it likes; its errors reach the tool's caller unchanged.
    virtual WebFetchResponse fetch(const WebFetchRequest& request) = 0;
};

class WebFetchTool final : public AgentTool {
  public:
    WebFetchTool(std::shared_ptr<WebFetching> fetcher, WebHostPolicy policy, std::int64_t maxBytes,
                 std::int64_t maxCharacters, double timeout);

    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::sendsDataExternally; }
    void preflight(const HalyxCore::JSONValue& arguments) const override;
    std::optional<std::string> approvalScope(const HalyxCore::JSONValue& arguments) const override;
    std::optional<std::string> approvalSummary(const HalyxCore::JSONValue& arguments) const override;
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

    // The URL argument, trimmed; throws ToolError for one that is missing, has white space inside, does
    // not parse or has no host.
    static WebURL url(const HalyxCore::JSONValue& arguments);
    static bool sameSite(std::string_view a, std::string_view b);

  private:
    std::shared_ptr<WebFetching> fetcher_;
    WebHostPolicy policy_;
    std::int64_t maxBytes_, maxCharacters_;
    double timeout_;
};

}  // namespace HalyxAgents
