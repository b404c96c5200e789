#include "DiduzAPIHost/AutomationPreferences.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace DiduzAPIHost {

std::shared_ptr<AutomationPreferences> AutomationPreferences::inMemory(std::map<std::string, std::any> initial) {
    struct Box {
        std::mutex mutex;
        std::map<std::string, std::any> values;
    };
    auto box = std::make_shared<Box>();
    box->values = std::move(initial);
    return std::make_shared<AutomationPreferences>(
        [box](const std::string& name) -> std::optional<std::any> {
            std::lock_guard lock(box->mutex);
            auto it = box->values.find(name);
            if (it == box->values.end()) return std::nullopt;
            return it->second;
        },
        [box](const std::string& name, std::optional<std::any> value) {
            std::lock_guard lock(box->mutex);
            if (value) {
                box->values[name] = std::move(*value);
            } else {
                box->values.erase(name);
            }
        });
}

const ScopePreset& ScopePreset::readOnly() {
    static const ScopePreset p{"readOnly", {TokenScope::workbookRead, TokenScope::formulaExecute}};
    return p;
}

const ScopePreset& ScopePreset::readWrite() {
    static const ScopePreset p{"readWrite", {TokenScope::workbookRead, TokenScope::workbookWrite, TokenScope::formulaExecute}};
    return p;
}

const ScopePreset& ScopePreset::analyst() {
    static const ScopePreset p{"analyst",
                               {TokenScope::workbookRead, TokenScope::workbookWrite, TokenScope::formulaExecute,
                                TokenScope::dataQuery, TokenScope::chartCreate, TokenScope::analysisRun}};
    return p;
}

const ScopePreset& ScopePreset::fullWithoutAdmin() {
    static const ScopePreset p = [] {
        ScopePreset full{"full", {}};
        for (TokenScope s : AutomationHTTP::allTokenScopes()) {
            if (!isSensitive(s)) full.scopes.insert(s);
        }
        return full;
    }();
    return p;
}

const std::vector<ScopePreset>& ScopePreset::all() {
    static const std::vector<ScopePreset> presets{readOnly(), readWrite(), analyst(), fullWithoutAdmin()};
    return presets;
}

const std::set<TokenScope>& sensitiveScopes() {
    static const std::set<TokenScope> s{TokenScope::adminManage, TokenScope::pythonExecute, TokenScope::workflowRun,
                                        TokenScope::aiRun};
    return s;
}

bool isSensitive(TokenScope scope) { return sensitiveScopes().contains(scope); }

const std::vector<TokenScope>& scopeDisplayOrder() {
    static const std::vector<TokenScope> order{
        TokenScope::workbookRead, TokenScope::workbookWrite, TokenScope::formulaExecute, TokenScope::dataQuery,
        TokenScope::analysisRun,  TokenScope::chartCreate,   TokenScope::exportCreate,   TokenScope::workflowRun,
        TokenScope::pythonExecute, TokenScope::aiRun,        TokenScope::adminManage};
    return order;
}

std::optional<std::uint16_t> PortProbe::firstFree(std::uint16_t after) {
    for (int i = 0; i < 50; ++i) {
        const auto candidate = static_cast<std::uint16_t>(after + 1 + i);
        if (candidate == 0) return std::nullopt;  // ran past 65535
        if (candidate < 1024) continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(candidate);
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (bound) return candidate;
    }
    return std::nullopt;
}

}  // namespace DiduzAPIHost
