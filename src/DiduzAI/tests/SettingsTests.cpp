#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DiduzAI/Credentials.hpp"
#include "DiduzAI/Detail/Files.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "Platform/Json.hpp"
#include "support/AITesting.hpp"

using namespace DiduzAI;
using HalyxCore::EndpointProfile;
using HalyxCore::ProviderKind;

namespace {

std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

EndpointProfile endpoint(std::string id, std::string url) {
    EndpointProfile e;
    e.id = std::move(id);
    e.name = " Box ";
    e.baseURL = std::move(url);
    e.createdAt = AITesting::at(1700000000.75);
    return e;
}

}  // namespace

TEST(ProviderIdentity, IdsAccountsAndJSON) {
    struct Case {
        ProviderIdentity identity;
        const char *id, *account, *json;
    };
    const Case cases[] = {
        {ProviderIdentity(ProviderKind::openAI, "A1"), "openAI", "provider.openAI", R"({"kind":"openAI"})"},
        {ProviderIdentity(ProviderKind::custom, "A1"), "custom|A1", "endpoint.A1", R"({"endpointID":"A1","kind":"custom"})"},
        {ProviderIdentity(ProviderKind::custom), "custom", "provider.custom", R"({"kind":"custom"})"},
        // A stored record keeps what it holds.
        {decodeProviderIdentity(nlohmann::json::parse(R"({"kind":"google","endpointID":"x","other":1})")), "google|x",
         "provider.google", R"({"endpointID":"x","kind":"google"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.identity.id(), c.id);
        EXPECT_EQ(c.identity.credentialAccount(), c.account);
        EXPECT_EQ(toJSON(c.identity).dump(), c.json);
    }
    EXPECT_TRUE(ProviderIdentity(ProviderKind::mlx).isLocal());
    EXPECT_FALSE(ProviderIdentity(ProviderKind::custom).isLocal());
    for (const char* bad : {R"({"kind":"nope"})", R"({"endpointID":"x"})", R"({"kind":"mlx","endpointID":3})"})
        EXPECT_THROW(decodeProviderIdentity(nlohmann::json::parse(bad)), Platform::JsonDecodeError) << bad;
}

TEST(Credentials, PresenceAndMaskingNeverHandOutTheKey) {
    HalyxCore::InMemoryCredentialStore store;
    store.setSecret("  sk-proj-abcdefghijklmnop1234 \n", "provider.openAI");
    EXPECT_EQ(store.secret("provider.openAI"), "sk-proj-abcdefghijklmnop1234");
    EXPECT_TRUE(hasSecret(store, "provider.openAI"));
    EXPECT_FALSE(hasSecret(store, "provider.google"));
    const auto masked = maskedSecret(store, "provider.openAI");
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->find("abcdefgh"), std::string::npos);
    EXPECT_TRUE(masked->ends_with("1234"));
    EXPECT_FALSE(maskedSecret(store, "provider.google"));
    EXPECT_THROW(store.setSecret(" \n", "provider.openAI"), HalyxCore::CredentialError);
    EXPECT_EQ(store.secret("provider.openAI"), "sk-proj-abcdefghijklmnop1234");

    struct Broken : HalyxCore::InMemoryCredentialStore {
        std::optional<std::string> secret(const std::string&) override { throw HalyxCore::CredentialError::store(-1); }
        std::vector<std::string> accounts() override { throw HalyxCore::CredentialError::store(-1); }
    } broken;
    EXPECT_FALSE(hasSecret(broken, "provider.openAI"));
    EXPECT_FALSE(maskedSecret(broken, "provider.openAI"));
}

TEST(ProviderSettingsStore, StartsFromDefaultsAndWritesAnOwnerOnlyFileOnTheFirstChange) {
    AITesting::TempFolder folder;
    const auto dir = folder.path / "AI";
    ProviderSettingsStore store(dir);
    EXPECT_EQ(store.current(), ProviderSettings{});
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
    store.setEnabled(false, ProviderIdentity(ProviderKind::google));
    EXPECT_EQ(modeOf(store.fileURL()), 0600u);
    EXPECT_EQ(modeOf(dir), 0700u);
    const auto j = nlohmann::json::parse(*Detail::readFile(store.fileURL()));
    EXPECT_EQ(j.dump(), R"({"approvedInsecureHosts":[],"endpoints":[],"providers":{"google":{"allowWorkbookData":true,)"
                        R"("denyDataCollection":false,"enabled":false}},"routerMode":"manual","version":1})");
    ProviderSettingsStore again(dir);
    EXPECT_EQ(again.current(), store.current());
}

TEST(ProviderSettingsStore, UnreadableFilesAreMovedAsideAndNothingStoredIsLost) {
    const char* bad[] = {"not json", R"({"version":1,"endpoints":[],"approvedInsecureHosts":[],"routerMode":"manual"})",
                         R"({"version":1,"providers":{},"endpoints":[],"approvedInsecureHosts":[],"routerMode":"fast"})",
                         R"({"version":1.5,"providers":{},"endpoints":[],"approvedInsecureHosts":[],"routerMode":"manual"})",
                         R"({"version":1,"providers":{"x":{}},"endpoints":[],"approvedInsecureHosts":[],"routerMode":"manual"})"};
    for (const char* text : bad) {
        AITesting::TempFolder folder;
        std::ofstream(folder.path / "ai-providers.json") << text;
        ProviderSettingsStore store(folder.path);
        EXPECT_EQ(store.current(), ProviderSettings{}) << text;
        EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
        EXPECT_EQ(*Detail::readFile(folder.path / "ai-providers.json.corrupt"), text);
    }
    // A deep file is refused before the parser recurses into it.
    AITesting::TempFolder folder;
    std::ofstream(folder.path / "ai-providers.json") << std::string(100000, '[');
    EXPECT_EQ(ProviderSettingsStore(folder.path).current(), ProviderSettings{});
    // A newer version that is otherwise valid is read and written back as version 1.
    std::ofstream(folder.path / "ai-providers.json")
        << R"({"version":7,"providers":{"openAI":{}},"endpoints":[],"approvedInsecureHosts":[],"routerMode":"privacyFirst","x":1})";
    ProviderSettingsStore store(folder.path);
    EXPECT_EQ(store.current().routerMode, RouterMode::privacyFirst);
    EXPECT_EQ(store.current().version, 7);
    store.setRouterMode(RouterMode::manual);
    EXPECT_EQ(nlohmann::json::parse(*Detail::readFile(store.fileURL()))["version"], 1);
}

TEST(ProviderSettingsStore, AKillBetweenWriteAndRenameLeavesTheOldFile) {
    AITesting::TempFolder folder;
    {
        ProviderSettingsStore store(folder.path);
        store.setRouterMode(RouterMode::localOnly);
    }
    const auto before = *Detail::readFile(folder.path / "ai-providers.json");
    const pid_t child = ::fork();
    if (child == 0) {
        ProviderSettingsStore store(folder.path, [](const std::filesystem::path&) { ::_exit(0); });
        store.setRouterMode(RouterMode::cloudPreferred);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(*Detail::readFile(folder.path / "ai-providers.json"), before);
    EXPECT_EQ(ProviderSettingsStore(folder.path).current().routerMode, RouterMode::localOnly);
}

TEST(ProviderSettingsStore, PlainHTTPGoesOnlyToLoopbackOrApprovedLocalHosts) {
    AITesting::TempFolder folder;
    ProviderSettingsStore store(folder.path);
    // Loopback needs no approval; https never keeps the flag; the second is floored.
    auto stored = store.upsertEndpoint(endpoint("A", " http://127.0.0.1:8080/v1 "));
    EXPECT_TRUE(stored.allowInsecureHTTP);
    EXPECT_EQ(stored.name, "Box");
    EXPECT_EQ(stored.createdAt, AITesting::at(1700000000));
    auto secure = endpoint("B", "https://api.example.com/v1");
    secure.allowInsecureHTTP = true;
    EXPECT_FALSE(store.upsertEndpoint(secure).allowInsecureHTTP);

    EXPECT_EQ(message([&] { store.upsertEndpoint(endpoint("C", "http://192.168.1.20/v1")); }),
              "Plain HTTP to \u201C192.168.1.20\u201D must be approved first. Only loopback is allowed without approval.");
    store.approveInsecureHost("  192.168.1.20\t");
    store.approveInsecureHost("192.168.1.20");
    EXPECT_EQ(store.current().approvedInsecureHosts, std::vector<std::string>{"192.168.1.20"});
    EXPECT_TRUE(store.upsertEndpoint(endpoint("C", "http://192.168.1.20/v1")).allowInsecureHTTP);

    // Public hosts, and forms the HTTP library would read as another address, are never approved.
    for (const char* host : {"example.com", "8.8.8.8", "010.0.0.1", "172.016.0.1", "192.168.001.20"})
        EXPECT_EQ(message([&] { store.approveInsecureHost(host); }),
                  std::string("Plain HTTP is only allowed for servers on your local network. Use https for \u201C") + host + "\u201D.")
            << host;
    EXPECT_NE(message([&] { store.upsertEndpoint(endpoint("D", "http://010.0.0.1/v1")); }), "");
    EXPECT_EQ(message([&] { store.upsertEndpoint(endpoint("D", "ftp://files.example.com")); }),
              "Only https (or local http) endpoints are supported.");
    EXPECT_EQ(message([&] { store.upsertEndpoint(endpoint("D", "http://8.8.8.8/v1")); }),
              "Plain HTTP sends your prompts and key unencrypted. Use https, or explicitly allow insecure HTTP for a server on "
              "your own network.");

    // Revoking leaves the endpoint, off and without the flag; later saves still pass.
    store.revokeInsecureHost("192.168.1.20");
    const auto s = store.current();
    EXPECT_EQ(s.endpoints.size(), 3u);
    EXPECT_FALSE(s.endpoint("C")->allowInsecureHTTP);
    EXPECT_FALSE(s.preferences(ProviderIdentity(ProviderKind::custom, "C")).enabled);
    store.setRouterMode(RouterMode::fastestCompatible);
    store.revokeInsecureHost("localhost");
    EXPECT_TRUE(store.current().endpoint("A")->allowInsecureHTTP);
    // Same id keeps its place; a new one goes last.
    store.upsertEndpoint(endpoint("A", "https://a.example.com"));
    EXPECT_EQ(store.current().endpoints.front().id, "A");
}

TEST(ProviderSettingsStore, RefusesCredentialsAndUnknownEndpointsWithoutSaving) {
    AITesting::TempFolder folder;
    ProviderSettingsStore store(folder.path);
    store.upsertEndpoint(endpoint("A", "https://a.example.com"));
    const auto before = *Detail::readFile(store.fileURL());
    auto withKey = endpoint("B", "https://b.example.com/v1?key=sk-abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(message([&] { store.upsertEndpoint(withKey); }),
              "\u201CBase URL\u201D looks like a credential. Put keys in the API key field; they are stored in the keyring.");
    auto header = endpoint("B", "https://b.example.com");
    header.extraHeaders["X-Team"] = "Bearer abcdefghijklmnop1234";
    EXPECT_EQ(ProviderSettingsError::Kind::secretInSettings, [&] {
        try {
            store.upsertEndpoint(header);
        } catch (const ProviderSettingsError& e) {
            return e.kind();
        }
        return ProviderSettingsError::Kind::storage;
    }());
    // Every text of an endpoint that is kept in the file: a key in any of them is refused by its field's label.
    struct Field {
        const char* label;
        void (*put)(EndpointProfile&, const std::string&);
    };
    const Field fields[] = {
        {"Name", [](EndpointProfile& e, const std::string& key) { e.name = key; }},
        {"Default model id", [](EndpointProfile& e, const std::string& key) { e.defaultModelID = key; }},
    };
    for (const auto& f : fields) {
        auto e = endpoint("B", "https://b.example.com");
        f.put(e, "sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123");
        EXPECT_EQ(message([&] { store.upsertEndpoint(e); }),
                  std::string("\u201C") + f.label + "\u201D looks like a credential. Put keys in the API key field; they are stored in the keyring.");
    }
    EXPECT_EQ(message([&] { store.setDefaultModel(HalyxCore::ModelRef(ProviderKind::openAI, "sk-ant-api03-abcdefghijklmnopqrstuvwxyz")); }),
              "\u201CDefault model\u201D looks like a credential. Put keys in the API key field; they are stored in the keyring.");
    EXPECT_EQ(message([&] { store.removeEndpoint("Z"); }), "No custom endpoint with id Z.");
    EXPECT_EQ(*Detail::readFile(store.fileURL()), before);

    store.setDefaultModel(HalyxCore::ModelRef(ProviderKind::custom, "m", std::string("A")));
    store.setEnabled(false, ProviderIdentity(ProviderKind::custom, "A"));
    store.removeEndpoint("A");
    EXPECT_FALSE(store.current().defaultModel);
    EXPECT_TRUE(store.current().providers.empty());
}

TEST(ProviderSettingsStore, StatusRowsAndAFailedSave) {
    AITesting::TempFolder folder;
    ProviderSettingsStore store(folder.path);
    HalyxCore::InMemoryCredentialStore keys;
    keys.setSecret("sk-abcdefghijklmnopqrstuv", "provider.anthropic");
    store.upsertEndpoint(endpoint("E", "https://e.example.com"));
    store.setEnabled(false, ProviderIdentity(ProviderKind::openAI));
    const auto rows = store.statuses(keys);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].displayName, "OpenAI");
    EXPECT_FALSE(rows[0].isUsable());
    EXPECT_TRUE(rows[1].isUsable());
    EXPECT_FALSE(rows[2].isUsable());  // no key
    EXPECT_EQ(rows[10].displayName, "Box");
    EXPECT_TRUE(rows[10].isUsable());  // an endpoint needs no key

    // A folder that cannot be made (a file stands in its way), whatever rights the test runs with.
    std::ofstream(folder.path / "blocker") << "x";
    ProviderSettingsStore blocked(folder.path / "blocker" / "AI");
    EXPECT_TRUE(message([&] { blocked.setRouterMode(RouterMode::localOnly); }).starts_with("The AI settings could not be saved: "));
    EXPECT_EQ(blocked.current().routerMode, RouterMode::manual);
}
