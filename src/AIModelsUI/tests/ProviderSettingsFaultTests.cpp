// The provider settings model where it used to go wrong: an endpoint saved twice after a refused key,
// writes finishing out of order, results arriving after the page closed, a key left behind by a removed
// endpoint, numbers from a provider that do not fit, and settings files that cannot be read.

#include <gtest/gtest.h>

#include "support/ProviderSettingsFakes.hpp"

namespace {

using namespace ProviderSettingsTesting;
using Kind = EndpointSaveResult::Kind;
using DiduzAgent::AgentPrivacyMode;

constexpr const char* labKey = "sk-lab-0123456789abcdef";

EndpointDraft newDraft(std::string url, std::string key = labKey) {
    return EndpointDraft{std::nullopt, "Lab server", std::move(url), "", std::move(key)};
}

std::vector<std::string> endpointAccounts(FakeServices& s) {
    std::vector<std::string> out;
    for (const auto& a : s.keys.accounts())
        if (a.starts_with("endpoint.")) out.push_back(a);
    return out;
}

TEST(ProviderSettingsFaults, ARefusedKeyStoresNoEndpointSoSavingAgainMakesOnlyOne) {
    Bench b;
    auto& s = *b.services;
    s.keys.failSet = true;
    const auto draft = newDraft("https://lab.example.com/v1");
    const auto refused = b.model->saveEndpoint(draft);
    EXPECT_EQ(refused.kind, Kind::failed);
    EXPECT_NE(refused.text.find("refused"), std::string::npos) << refused.text;
    EXPECT_TRUE(s.store->current().endpoints.empty());
    EXPECT_EQ(s.announcements, 0);
    EXPECT_EQ(b.model->message(), std::nullopt) << "the editor reports, not the page";

    // The editor still holds a draft without an id; Save again.
    s.keys.failSet = false;
    const auto saved = b.model->saveEndpoint(draft);
    ASSERT_EQ(saved.kind, Kind::saved);
    ASSERT_EQ(s.store->current().endpoints.size(), 1u);
    EXPECT_EQ(s.store->current().endpoints[0].id, saved.text);
    EXPECT_EQ(s.keys.secret("endpoint." + saved.text), labKey);
    EXPECT_EQ(b.model->endpointRows().size(), 1u);
}

TEST(ProviderSettingsFaults, AnEndpointTheStoreRefusesLeavesTheKeyStoreAsItWas) {
    Bench b;
    auto& s = *b.services;
    // A new endpoint: refused by the policy, and no key is left under any endpoint account.
    const auto publicHTTP = b.model->saveEndpoint(newDraft("http://203.0.113.9/v1"));
    EXPECT_EQ(publicHTTP.kind, Kind::failed);
    EXPECT_NE(publicHTTP.text.find("Plain HTTP"), std::string::npos) << publicHTTP.text;
    EXPECT_TRUE(endpointAccounts(s).empty());

    // Awaiting approval is a refusal too until the approval is given; then the key goes in with it.
    const auto draft = newDraft("http://192.168.1.20:8080/v1");
    const auto ask = b.model->saveEndpoint(draft);
    EXPECT_EQ(ask, EndpointSaveResult::needsApproval("192.168.1.20"));
    EXPECT_TRUE(endpointAccounts(s).empty());
    const auto approved = b.model->approveInsecureHost(ask.text, draft);
    ASSERT_EQ(approved.kind, Kind::saved);
    EXPECT_EQ(s.keys.secret("endpoint." + approved.text), labKey);

    // An existing endpoint edited into a refused address with a new key keeps its old key.
    auto edit = b.model->draft(b.model->endpointRows().at(0));
    edit.baseURL = "http://203.0.113.9/v1";
    edit.key = "sk-new-9876543210fedcba";
    EXPECT_EQ(b.model->saveEndpoint(edit).kind, Kind::failed);
    EXPECT_EQ(s.keys.secret("endpoint." + approved.text), labKey);
    EXPECT_EQ(s.store->current().endpoints.at(0).baseURL, "http://192.168.1.20:8080/v1");
}

TEST(ProviderSettingsFaults, QuickChangesAreStoredInTheOrderMadeAndTheLatestPreviewWins) {
    Bench b;
    b.settle();  // the start's sweep of the key store
    auto& s = *b.services;
    b.model->setPrivacyMode(AgentPrivacyMode::cloudWithDisclosure);
    b.model->setPrivacyMode(AgentPrivacyMode::localOnly);
    EXPECT_EQ(s.hostStore->current().privacyMode, AgentPrivacyMode::localOnly);
    const auto file = DiduzAIHost::decodeHostSettings(TestSupport::readText(s.hostStore->fileURL()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->privacyMode, AgentPrivacyMode::localOnly);
    EXPECT_EQ(b.model->host().privacyMode, AgentPrivacyMode::localOnly);

    // The two previews finish the other way round: the one for Local Only (started last) stays.
    ASSERT_EQ(b.background.size(), 2u);
    b.background.runLast();
    b.main.runAll();
    b.background.runFirst();
    b.main.runAll();
    ASSERT_TRUE(b.model->routerDecision());
    EXPECT_EQ(b.model->routerDecision()->reasons.at(0).kind, DiduzAI::RouterReason::Kind::runsOnDevice);
    EXPECT_FALSE(s.routed.at(0).privacy.cloudAllowed) << "the one run first was computed for Local Only";
}

TEST(ProviderSettingsFaults, ResultsForARemovedKeyOrEndpointAreDropped) {
    Bench b;
    auto& s = *b.services;
    ASSERT_TRUE(b.saveKey("sk-proj-abcdefghijklmnop1234", openAI()));
    s.onModels = [](const ProviderIdentity& identity) { return listing(identity, {"gpt-a"}); };
    b.model->test(openAI());
    b.model->discover(openAI());
    b.removeKey(openAI());
    EXPECT_TRUE(b.model->testing().empty());
    EXPECT_TRUE(b.model->discovering().empty());
    EXPECT_FALSE(b.model->diagnostics().contains("openAI"));
    EXPECT_FALSE(b.model->listings().contains("openAI"));

    const auto saved = b.model->saveEndpoint(newDraft("https://lab.example.com/v1"));
    const ProviderIdentity lab(ProviderKind::custom, saved.text);
    b.model->test(lab);
    b.model->removeEndpoint(saved.text);
    b.settle();
    EXPECT_TRUE(b.model->diagnostics().empty());
    EXPECT_TRUE(b.model->rows().size() == 10u);
}

TEST(ProviderSettingsFaults, WorkThatOutlivesThePageDoesNothing) {
    auto services = std::make_shared<FakeServices>();
    int tests = 0;
    services->onTest = [&](const ProviderIdentity& identity) {
        ++tests;
        ConnectionDiagnostic d;
        d.identity = identity;
        return d;
    };
    ManualExecutor main, background;
    {
        auto model = ProviderSettingsModel::make(services, main, background);
        model->test(openAI());
        model->reload();
    }  // the page closed before any of it began
    background.runAll();
    main.runAll();
    EXPECT_EQ(tests, 0);

    // Work under way when the page closes finishes, and its result goes nowhere.
    auto model = ProviderSettingsModel::make(services, main, background);
    int notified = 0;
    auto watch = model->diagnostics.observe([&](const auto&) { ++notified; });
    model->test(openAI());
    background.runAll();
    EXPECT_EQ(tests, 1);
    model->close();
    main.runAll();
    EXPECT_EQ(notified, 0);
    model.reset();
    background.runAll();
    main.runAll();
}

TEST(ProviderSettingsFaults, AKeyThatCannotBeRemovedIsReportedAndRemovedAtTheNextStart) {
    auto services = std::make_shared<FakeServices>();
    Bench b(services);
    const auto saved = b.model->saveEndpoint(newDraft("https://lab.example.com/v1"));
    ASSERT_EQ(saved.kind, Kind::saved);
    services->keys.failRemove = true;
    b.model->removeEndpoint(saved.text);
    EXPECT_TRUE(services->store->current().endpoints.empty());
    ASSERT_TRUE(b.model->message());
    EXPECT_NE(b.model->message()->find("could not be removed"), std::string::npos) << *b.model->message();
    EXPECT_EQ(b.model->message()->find(labKey), std::string::npos);
    EXPECT_EQ(endpointAccounts(*services).size(), 1u);

    // The next start removes keys whose endpoint is gone, and only those.
    services->keys.failRemove = false;
    services->keys.setSecret("sk-openai-abcdefghijklmnop", "provider.openAI");
    const auto kept = b.model->saveEndpoint(newDraft("https://kept.example.com/v1", "sk-kept-abcdefghijkl"));
    // Another instance of the application adds an endpoint this one's store has not read.
    DiduzAI::ProviderSettingsStore other(services->dir.path);
    HalyxCore::EndpointProfile theirs;
    theirs.id = "theirs-1";
    theirs.name = "Theirs";
    theirs.baseURL = "https://theirs.example.com/v1";
    other.upsertEndpoint(theirs);
    services->keys.setSecret("sk-theirs-abcdefghijkl", "endpoint.theirs-1");
    Bench next(services);
    next.settle();
    EXPECT_EQ(endpointAccounts(*services), (std::vector<std::string>{"endpoint." + kept.text, "endpoint.theirs-1"}));
    EXPECT_TRUE(services->keys.secret("provider.openAI"));
}

TEST(ProviderSettingsFaults, UnreadableSettingsFilesAreReportedAndNothingStoredIsLost) {
    auto services = std::make_shared<FakeServices>([](const std::filesystem::path& dir) {
        TestSupport::writeText(dir / "ai-providers.json", "{\"version\": 1, \"endpoints\": [");
        TestSupport::writeText(dir / "ai-host.json", "{\"apiAgentAutonomy\": \"everything\"}");
    });
    services->keys.setSecret("sk-lab-0123456789abcdef", "endpoint.lab-1");
    Bench b(services);
    ASSERT_TRUE(b.model->message());
    EXPECT_NE(b.model->message()->find("ai-providers.json"), std::string::npos);
    EXPECT_NE(b.model->message()->find("ai-host.json"), std::string::npos);
    // The endpoint's key waits for the file to be repaired rather than being swept as an orphan.
    EXPECT_TRUE(services->keys.secret("endpoint.lab-1"));
    // The host file the store would overwrite at its first save is kept aside first.
    EXPECT_TRUE(b.model->setNumber(HostNumber::temperature, 1.0));
    EXPECT_EQ(TestSupport::readText(services->dir.path / "ai-host.json.corrupt"), "{\"apiAgentAutonomy\": \"everything\"}");
    EXPECT_EQ(TestSupport::readText(services->dir.path / "ai-providers.json.corrupt"), "{\"version\": 1, \"endpoints\": [");
}

TEST(ProviderSettingsFaults, DiagnosticFiguresFromAProviderAreRangeChecked) {
    struct Case {
        std::optional<double> retryAfter;
        double duration;
        std::string retry, took;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {0.2, 1.5, "1 s", "1500 ms"},
        {30, 0.0004, "30 s", "0 ms"},
        {0.0, 0.0005, "0 s", "1 ms"},  // halves away from zero
        {-5, -1, "0 s", "0 ms"},
        {1e300, 1e300, "2147483647 s", "2147483647 ms"},
        {inf, nan, "\u2014", "\u2014"},
        {nan, inf, "\u2014", "\u2014"},
    };
    for (const auto& c : cases) {
        ConnectionDiagnostic d;
        d.outcome = ConnectionDiagnostic::Outcome::rateLimited;
        d.retryAfter = c.retryAfter;
        d.duration = c.duration;
        const auto card = ProviderSettingsModel::diagnosticCard(d);
        ASSERT_EQ(card.figures.size(), 2u);
        EXPECT_EQ(card.figures[0], (Figure{"Retry after", c.retry})) << *c.retryAfter;
        EXPECT_EQ(card.figures[1], (Figure{"Duration", c.took})) << c.duration;
    }
    ConnectionDiagnostic credit;
    credit.remainingCreditUSD = nan;
    EXPECT_EQ(ProviderSettingsModel::diagnosticCard(credit).figures.at(0), (Figure{"Credit left", "\u2014"}));
}

}  // namespace
