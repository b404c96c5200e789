#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Json.hpp"
#include "Platform/Secrets/FileSecretStore.hpp"

#include <filesystem>
#include <stdlib.h>

using namespace HalyxCore;

TEST(CredentialStore, NamesAccountsAndTrimsSecrets) {
    EXPECT_EQ(CredentialAccount::provider(ProviderKind::google), "provider.google");
    EXPECT_EQ(CredentialAccount::provider(ProviderKind::appleFoundation), "provider.appleFoundation");
    EXPECT_EQ(CredentialAccount::endpoint("A1-b2"), "endpoint.A1-b2");
    InMemoryCredentialStore store;
    store.setSecret("key\n", "provider.anthropic");
    EXPECT_EQ(store.secret("provider.anthropic"), "key");
    try {
        store.setSecret("   ", "provider.anthropic");
        ADD_FAILURE();
    } catch (const CredentialError& e) {
        EXPECT_STREQ(e.what(), "The key is empty.");
    }
    EXPECT_EQ(store.secret("provider.anthropic"), "key");
    // A key goes into a request head: anything outside printable ASCII is refused without being shown,
    // and the stored key stays.
    for (const char* unsendable : {"zk-AAAA1111\r\nX-Injected: yes", "zk-AAAA1111\nX", "zk-AAAA\t1111", "zk-AAAA1111\u00e9",
                                   "zk-AAAA\x7f" "1111"}) {
        try {
            store.setSecret(unsendable, "provider.anthropic");
            ADD_FAILURE() << unsendable;
        } catch (const CredentialError& e) {
            EXPECT_EQ(e.kind(), CredentialError::Kind::unsendable);
            EXPECT_EQ(std::string(e.what()).find("AAAA"), std::string::npos);
        }
    }
    EXPECT_EQ(store.secret("provider.anthropic"), "key");
    store.setSecret("x", "endpoint.b");
    EXPECT_EQ(store.accounts(), (std::vector<std::string>{"endpoint.b", "provider.anthropic"}));
    store.removeSecret("nothing.here");
}

TEST(EndpointProfile, ValidatesTheAddressAndEveryHeader) {
    EndpointProfile p{"ep", "Local", "http://192.168.1.4:8080/v1", std::nullopt, true, {{" X-Trace ", "abc"}}, Date{}};
    EXPECT_EQ(p.validated(), "http://192.168.1.4:8080/v1");
    const auto fails = [&](std::map<std::string, std::string> headers) {
        auto q = p;
        q.extraHeaders = std::move(headers);
        try {
            q.validated();
        } catch (const HalyxError& e) {
            return e.message();
        }
        return std::string();
    };
    EXPECT_EQ(fails({{"X Trace", "v"}}), "\u201CX Trace\u201D is not a valid header name.");
    EXPECT_EQ(fails({{"Authorization", "v"}}), "Put credentials in the API key field, not in the \u201CAuthorization\u201D header.");
    EXPECT_EQ(fails({{"Content-Length", "1"}}), "Put credentials in the API key field, not in the \u201CContent-Length\u201D header.");
    EXPECT_EQ(fails({{"X-A", "a\tb"}}), "Header values cannot contain line breaks or control characters.");
    p.allowInsecureHTTP = false;
    EXPECT_THROW(p.validated(), HalyxError);
    auto j = toJSON(p);
    EXPECT_EQ(decodeEndpointProfile(j), p);
    j.erase("extraHeaders");
    EXPECT_THROW(decodeEndpointProfile(j), Platform::JsonDecodeError);
}

TEST(PlatformCredentialStore, KeepsKeysInTheSecretStore) {
    char pattern[] = "/tmp/zelk-credentials-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    {
        PlatformCredentialStore store(std::make_shared<Platform::FileSecretStore>(folder), "zelk.ai.test");
        store.setSecret(" sk-123 ", CredentialAccount::provider(ProviderKind::openAI));
        EXPECT_EQ(store.secret("provider.openAI"), "sk-123");
        EXPECT_THROW(store.setSecret("sk-1\r\nX-Injected: yes", "provider.openAI"), CredentialError);
        EXPECT_EQ(store.secret("provider.openAI"), "sk-123");
        EXPECT_EQ(store.accounts(), std::vector<std::string>{"provider.openAI"});
        store.removeSecret("provider.openAI");
        EXPECT_FALSE(store.secret("provider.openAI"));
    }
    std::filesystem::remove_all(folder);
}
