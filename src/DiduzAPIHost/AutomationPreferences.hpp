#pragma once
// The API settings that outlive a run (enabled, port, allowed origins, folder grants) behind two callbacks,
// so the service behaves the same over the user's settings file or over memory only (a run with its own
// automation folder, such as a test); the token editor's scope presets; and the free-port probe offered
// when the configured port is taken.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AutomationHTTP/Tokens.hpp"

namespace Platform {
class UserDefaults;
}

namespace DiduzAPIHost {

using AutomationHTTP::TokenScope;

class AutomationPreferences {
  public:
    using Reader = std::function<std::optional<std::any>(const std::string& name)>;
    using Writer = std::function<void(const std::string& name, std::optional<std::any> value)>;

    AutomationPreferences(Reader read, Writer write) : read_(std::move(read)), write_(std::move(write)) {}
    // Over the user's settings under `prefix` + name ("automation.api." + "enabled"). Values are booleans,
    // 64-bit integers, lists of text and lists of text-to-text maps; other JSON reads as nothing.
    static std::shared_ptr<AutomationPreferences> userDefaults(Platform::UserDefaults& store, std::string prefix);
    // A private copy of `initial`; nothing is stored anywhere else.
    static std::shared_ptr<AutomationPreferences> inMemory(std::map<std::string, std::any> initial = {});

    std::optional<std::any> read(const std::string& name) const { return read_(name); }
    void write(const std::string& name, std::optional<std::any> value) const { write_(name, std::move(value)); }

  private:
    Reader read_;
    Writer write_;
};

struct ScopePreset {
    std::string id;
    std::set<TokenScope> scopes;
    static const ScopePreset& readOnly();
    static const ScopePreset& readWrite();
    static const ScopePreset& analyst();
    // Every scope that is not sensitive; id "full".
    static const ScopePreset& fullWithoutAdmin();
    static const std::vector<ScopePreset>& all();
    friend bool operator==(const ScopePreset&, const ScopePreset&) = default;
};

// admin:manage, python:execute, workflow:run and ai:run.
const std::set<TokenScope>& sensitiveScopes();
bool isSensitive(TokenScope scope);
const std::vector<TokenScope>& scopeDisplayOrder();

namespace PortProbe {
// The first of the 50 ports after `port` (skipping those below 1024) that 127.0.0.1 can bind now.
std::optional<std::uint16_t> firstFree(std::uint16_t after);
}  // namespace PortProbe

}  // namespace DiduzAPIHost
