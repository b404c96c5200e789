#pragma once

// The user's AI provider configuration in one owner-only JSON document, ai-providers.json in the AI
// folder: which providers are on and with which preferences, the custom endpoints, the hosts approved for
// plain HTTP, the default model and the router mode. Every change is validated and saved before it is
// visible; no API key ever enters the document.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzAI/Credentials.hpp"
#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxCore/Domain/Messages.hpp"

namespace DiduzAI {

enum class RouterMode {
    manual,
    localOnly,
    cloudPreferred,
    fastestCompatible,
    lowestEstimatedCost,
    bestAvailableCapability,
    privacyFirst,
};

std::string_view rawValue(RouterMode mode) noexcept;
std::optional<RouterMode> routerModeFromRaw(std::string_view text) noexcept;
std::string_view title(RouterMode mode) noexcept;
// The two modes under which no cloud model may be used.
bool forbidsCloud(RouterMode mode) noexcept;
std::span<const RouterMode> allRouterModes() noexcept;

struct ProviderPreferences {
    bool enabled = true;
    std::optional<std::string> defaultModelID;
    std::optional<HalyxCore::ReasoningEffort> defaultReasoning;
    std::optional<std::int64_t> defaultMaxOutputTokens;
    bool allowWorkbookData = true;
    bool denyDataCollection = false;
    friend bool operator==(const ProviderPreferences&, const ProviderPreferences&) = default;
};

nlohmann::json toJSON(const ProviderPreferences& p);
ProviderPreferences decodeProviderPreferences(const nlohmann::json& j);

struct ProviderSettings {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::map<std::string, ProviderPreferences> providers;  // by ProviderIdentity::id()
    std::vector<HalyxCore::EndpointProfile> endpoints;
    std::vector<std::string> approvedInsecureHosts;
    std::optional<HalyxCore::ModelRef> defaultModel;
    RouterMode routerMode = RouterMode::manual;

    // The stored entry, or the defaults.
    ProviderPreferences preferences(const ProviderIdentity& identity) const;
    const HalyxCore::EndpointProfile* endpoint(std::string_view id) const;
    // How the user knows a destination: a custom endpoint by the name given to it (while it is
    // configured and named), any other by its provider's name.
    std::string destinationName(const ProviderIdentity& identity) const;
    friend bool operator==(const ProviderSettings&, const ProviderSettings&) = default;
};

// The file form: sorted keys, endpoint dates as ISO 8601 text. Decoding throws Platform::JsonDecodeError.
nlohmann::json toJSON(const ProviderSettings& s);
ProviderSettings decodeProviderSettings(const nlohmann::json& j);

struct ProviderStatus {
    ProviderIdentity identity;
    std::string displayName;
    bool isEnabled = true;
    bool hasCredential = false;
    bool requiresCredential = true;
    ProviderPreferences preferences;

    std::string id() const { return identity.id(); }
    bool isUsable() const noexcept { return isEnabled && (hasCredential || !requiresCredential); }
    friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;
};

class ProviderSettingsError : public std::runtime_error {
  public:
    enum class Kind { endpointPolicy, insecureHostNotApproved, secretInSettings, unknownEndpoint, storage };
    static ProviderSettingsError endpointPolicy(std::string message);
    static ProviderSettingsError insecureHostNotApproved(std::string host);
    static ProviderSettingsError secretInSettings(std::string label);
    static ProviderSettingsError unknownEndpoint(std::string id);
    static ProviderSettingsError storage(std::string message);

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    friend bool operator==(const ProviderSettingsError& a, const ProviderSettingsError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

  private:
    ProviderSettingsError(Kind kind, std::string text, const std::string& message)
        : std::runtime_error(message), kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

class ProviderSettingsStore {
  public:
    static constexpr std::string_view fileName = "ai-providers.json";

    // Reads the file once: a missing file gives the defaults, one that does not decode is moved aside to
    // "ai-providers.json.corrupt" and the defaults are used. Never writes the file.
    // beforeRename: called with the complete temporary file just before each save puts it in place
    // (tests stop the process there).
    explicit ProviderSettingsStore(std::filesystem::path directory,
                                   std::function<void(const std::filesystem::path&)> beforeRename = {});

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
    ProviderSettings current() const;
    // The ten keyed cloud providers, then one row per custom endpoint.
    std::vector<ProviderStatus> statuses(HalyxCore::CredentialStore& credentials) const;

    // Each setter saves the whole document or throws ProviderSettingsError and changes nothing.
    void setEnabled(bool enabled, const ProviderIdentity& identity);
    void setPreferences(const ProviderPreferences& preferences, const ProviderIdentity& identity);
    void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model);
    void setRouterMode(RouterMode mode);
    void approveInsecureHost(const std::string& host);
    void revokeInsecureHost(const std::string& host);
    HalyxCore::EndpointProfile upsertEndpoint(const HalyxCore::EndpointProfile& endpoint);
    void removeEndpoint(const std::string& id);

    // The host a base address connects to, as the HTTP library's URL parser gives it, lower-cased; nothing
    // when the text does not parse or has no host.
    static std::optional<std::string> host(std::string_view baseURL);
    static bool isPlainHTTP(std::string_view baseURL);
    static bool isLoopback(std::string_view host);

  private:
    void update(const std::function<void(ProviderSettings&)>& change);
    static HalyxCore::EndpointProfile normalised(const HalyxCore::EndpointProfile& endpoint,
                                                 const std::vector<std::string>& approved);
    static void validate(const ProviderSettings& settings);
    static void validate(const HalyxCore::EndpointProfile& endpoint, bool policy);
    void write(const ProviderSettings& settings) const;

    std::filesystem::path fileURL_;
    std::function<void(const std::filesystem::path&)> beforeRename_;
    mutable std::mutex lock_;
    ProviderSettings settings_;
};

}  // namespace DiduzAI
