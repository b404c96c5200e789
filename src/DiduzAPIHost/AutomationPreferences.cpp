/*
 * Builds settings objects whose read and write callbacks carry values as std::any, so the code
 * using them need not know which backing it was given. The two backings agree through the value
 * types: what the settings-store writer accepts, its reader turns back into the same C++ type. An
 * absent optional means "no such setting" on reading and "remove it" on writing. The scope tables
 * are function-local statics, built on first use and shared by reference afterwards. The sensitive
 * set drives the broadest preset, so a change to that set also changes what the preset grants.
 */
#include "DiduzAPIHost/AutomationPreferences.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "Platform/UserDefaults.hpp"

namespace DiduzAPIHost {

std::shared_ptr<AutomationPreferences> AutomationPreferences::inMemory(std::map<std::string, std::any> initial) {
    // Both callbacks hold the box by shared pointer, so the values live as long as either callback
    // or a copy of it. The mutex lets them be called from different threads, and a read hands out
    // a copy.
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

// The callbacks keep a reference to the store, which must therefore outlive the returned object;
// the prefix is copied into each.
std::shared_ptr<AutomationPreferences> AutomationPreferences::userDefaults(Platform::UserDefaults& store, std::string prefix) {
    using Json = nlohmann::json;
    using Grants = std::vector<std::map<std::string, std::string>>;
    return std::make_shared<AutomationPreferences>(
        [&store, prefix](const std::string& name) -> std::optional<std::any> {
            const auto json = store.getJSON(prefix + name);
            if (!json) return std::nullopt;
            if (json->is_boolean()) return std::any(json->get<bool>());
            if (json->is_number_integer()) return std::any(json->get<std::int64_t>());
            if (auto texts = store.getStringList(prefix + name)) return std::any(*texts);
            if (!json->is_array()) return std::any(*json);
            Grants grants;
            for (const auto& e : *json) {
                // One element that does not fit decides for the whole array: [{"a":"b"}, 5] comes
                // back as raw JSON, not as a list with one map. A caller casting to the map list
                // then gets no match instead of a shortened list.
                if (!e.is_object()) return std::any(*json);
                std::map<std::string, std::string> m;
                for (const auto& [k, v] : e.items()) {
                    if (!v.is_string()) return std::any(*json);
                    m[k] = v.get<std::string>();
                }
                grants.push_back(std::move(m));
            }
            return std::any(std::move(grants));
        },
        [&store, prefix](const std::string& name, std::optional<std::any> value) {
            const std::string key = prefix + name;
            if (!value) {
                store.remove(key);
            } else if (const auto* b = std::any_cast<bool>(&*value)) {
                store.setBool(key, *b);
            } else if (const auto* i = std::any_cast<std::int64_t>(&*value)) {
                store.setInt(key, *i);
            } else if (const auto* texts = std::any_cast<std::vector<std::string>>(&*value)) {
                store.setStringList(key, *texts);
            } else if (const auto* grants = std::any_cast<Grants>(&*value)) {
                Json list = Json::array();
                for (const auto& g : *grants) list.push_back(Json(g));
                store.setJSON(key, list);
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
        // Starts from the complete scope list and subtracts, so a newly added scope joins this
        // preset unless it is also put into sensitiveScopes().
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
    // Written by hand, with the four sensitive scopes last; a new scope must be added here too.
    static const std::vector<TokenScope> order{
        TokenScope::workbookRead, TokenScope::workbookWrite, TokenScope::formulaExecute, TokenScope::dataQuery,
        TokenScope::analysisRun,  TokenScope::chartCreate,   TokenScope::exportCreate,   TokenScope::workflowRun,
        TokenScope::pythonExecute, TokenScope::aiRun,        TokenScope::adminManage};
    return order;
}

std::optional<std::uint16_t> PortProbe::firstFree(std::uint16_t after) {
    for (int i = 0; i < 50; ++i) {
        // The sum is computed as int and then narrowed, so 65536 becomes 0. After 65530 the loop
        // tries 65531 to 65535 and then stops.
        const auto candidate = static_cast<std::uint16_t>(after + 1 + i);
        if (candidate == 0) return std::nullopt;  // ran past 65535
        // Skipped ports still use up tries: after 1000, the ports 1001 to 1023 are passed over and
        // only 1024 to 1050 are probed.
        if (candidate < 1024) continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(candidate);
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        // The probing socket is already closed here, so the port is not reserved and a later bind
        // can still fail.
        if (bound) return candidate;
    }
    return std::nullopt;
}

}  // namespace DiduzAPIHost
