// The provider settings model section by section: keys and their masks, the endpoint editor's saves,
// connection tests and model lists, loading, the default model picker and router preview, the host
// settings with their bindings and numeric fields, and the custom autonomy rules.

#include <gtest/gtest.h>

#include "AIModelsUI/HostSettingBindings.hpp"
#include "AIModelsUI/Localization.hpp"
#include "support/ProviderSettingsFakes.hpp"

namespace {

using namespace ProviderSettingsTesting;
using DiduzAIHost::AIHostSettings;
using Kind = EndpointSaveResult::Kind;
using Match = DiduzAIHost::CustomAutonomyRule::Match;

TEST(ProviderSettingsKeys, AStoredKeyShowsOnlyMaskedAndGoesWithItsListing) {
    Bench b;
    auto& s = *b.services;
    b.model->message.set("an old failure");
    const std::string key = "  sk-proj-abcdefghijklmnopqrstuvwxyz1234\n";
    ASSERT_TRUE(b.saveKey(key, openAI()));
    EXPECT_EQ(s.keys.secret("provider.openAI"), "sk-proj-abcdefghijklmnopqrstuvwxyz1234");
    EXPECT_EQ(b.model->message(), std::nullopt);
    EXPECT_EQ(s.announcements, 1);
    const auto mask = b.model->masked().at("openAI");
    EXPECT_TRUE(mask.ends_with("1234")) << mask;
    EXPECT_EQ(mask.find("abcdefgh"), std::string::npos) << mask;
    const auto row = b.model->cloudRows().at(0);
    EXPECT_EQ(b.model->badges(row).at(0), (Badge{"Key " + mask, "key.fill", Tone::accent}));
    EXPECT_EQ(b.model->statusText(row), "Key stored");

    // A blank key is refused with the store's reason and changes nothing.
    EXPECT_FALSE(b.saveKey(" \n", ProviderIdentity(ProviderKind::anthropic)));
    EXPECT_EQ(b.model->message(), "The key is empty.");
    EXPECT_FALSE(b.model->masked().contains("anthropic"));

    // A key saved elsewhere shows when the change notice arrives, a short one as bullets only.
    s.keys.setSecret("x", "provider.google");
    postModelsDidChange();
    b.settle();
    EXPECT_EQ(b.model->masked().at("google"), "••••");

    s.cached["openAI"] = listing(openAI(), {"gpt-a"});
    b.model->reload();
    b.settle();
    ASSERT_TRUE(b.model->listings().contains("openAI"));
    b.removeKey(openAI());
    EXPECT_FALSE(b.model->masked().contains("openAI"));
    EXPECT_FALSE(b.model->listings().contains("openAI"));
    EXPECT_EQ(s.forgotten, std::vector<std::string>{"openAI"});

    // A key store that refuses the removal keeps the key and says so.
    s.keys.failRemove = true;
    b.removeKey(ProviderIdentity(ProviderKind::google));
    EXPECT_TRUE(b.model->masked().contains("google"));
    ASSERT_TRUE(b.model->message());
    EXPECT_NE(b.model->message()->find("refused"), std::string::npos);
}

TEST(ProviderSettingsKeys, ProvidersTurnOnAndOffAndKeepTheirPreferences) {
    Bench b;
    auto& s = *b.services;
    b.model->setEnabled(false, openAI());
    EXPECT_FALSE(b.model->cloudRows().at(0).isEnabled);
    EXPECT_EQ(b.model->badges(b.model->cloudRows().at(0)).at(0).text, "Turned off");
    b.model->setPreferences(openAI(), [](DiduzAI::ProviderPreferences& p) { p.defaultModelID = "gpt-a"; });
    EXPECT_EQ(s.store->current().preferences(openAI()).defaultModelID, "gpt-a");
    EXPECT_FALSE(s.store->current().preferences(openAI()).enabled);

    s.failProviderWrites = true;
    b.model->setEnabled(true, openAI());
    EXPECT_EQ(b.model->message(), "The AI settings could not be saved: disk full");
    EXPECT_FALSE(b.model->cloudRows().at(0).isEnabled);
}

TEST(ProviderSettingsEndpoints, TheEditorsSavesFollowTheDraft) {
    Bench b;
    auto& s = *b.services;
    // A name of white space stores nothing, not even the key.
    const auto unnamed = b.model->saveEndpoint({std::nullopt, " \t\n", "https://lab.example.com/v1", "", "sk-lab-0123456789"});
    EXPECT_EQ(unnamed, EndpointSaveResult::failed("Give the endpoint a name."));
    EXPECT_TRUE(s.keys.accounts().empty());

    const auto saved = b.model->saveEndpoint({std::nullopt, " Lab ", "https://lab.example.com/v1", "  ", "sk-lab-0123456789"});
    ASSERT_EQ(saved.kind, Kind::saved);
    const auto row = b.model->endpointRows().at(0);
    EXPECT_EQ(b.model->draft(row), (EndpointDraft{saved.text, "Lab", "https://lab.example.com/v1", "", ""}));
    EXPECT_EQ(b.model->endpoint(row)->defaultModelID, std::nullopt);

    // Saving the edit with an empty key keeps the stored key.
    auto edit = b.model->draft(row);
    edit.defaultModelID = " llama-3 ";
    EXPECT_EQ(b.model->saveEndpoint(edit), EndpointSaveResult::saved(saved.text));
    EXPECT_EQ(s.keys.secret("endpoint." + saved.text), "sk-lab-0123456789");
    EXPECT_EQ(s.store->current().endpoints.at(0).defaultModelID, "llama-3");

    // A draft whose endpoint was removed meanwhile becomes a new endpoint.
    b.model->removeEndpoint(saved.text);
    const auto again = b.model->saveEndpoint(edit);
    ASSERT_EQ(again.kind, Kind::saved);
    EXPECT_NE(again.text, saved.text);

    // Addresses the endpoint policy refuses come back with its sentence, and nothing is stored.
    for (const std::string url : {"lab server", "https://user:secret@lab.example.com/v1", "ftp://lab.example.com"}) {
        const auto refused = b.model->saveEndpoint({std::nullopt, "Bad", url, "", "sk-bad-0123456789"});
        EXPECT_EQ(refused.kind, Kind::failed) << url;
        EXPECT_FALSE(refused.text.empty());
        EXPECT_EQ(refused.text.find("secret"), std::string::npos) << refused.text;
    }
    EXPECT_EQ(s.store->current().endpoints.size(), 1u);
    EXPECT_TRUE(s.keys.accounts().empty()) << "no key of a refused endpoint stays";

    // Approving a public host is refused and approves nothing; loopback needs no approval.
    const auto publicHost = b.model->approveInsecureHost("example.com", {std::nullopt, "Pub", "http://example.com/v1", "", ""});
    EXPECT_EQ(publicHost.kind, Kind::failed);
    EXPECT_TRUE(b.model->approvedInsecureHosts().empty());
    EXPECT_EQ(b.model->saveEndpoint({std::nullopt, "Local", "http://127.0.0.1:8080/v1", "", ""}).kind, Kind::saved);

    // An approved host shows, can be revoked, and the plain-HTTP row says so.
    const EndpointDraft lan{std::nullopt, "LAN", "http://192.168.1.20/v1", "", ""};
    EXPECT_EQ(b.model->approveInsecureHost("192.168.1.20", lan).kind, Kind::saved);
    EXPECT_EQ(b.model->approvedInsecureHosts(), std::vector<std::string>{"192.168.1.20"});
    const auto lanRow = b.model->endpointRows().back();
    EXPECT_EQ(b.model->badges(lanRow).back(), (Badge{"Plain HTTP", "lock.open", Tone::warn}));
    EXPECT_EQ(b.model->badges(lanRow).front().text, "No key needed");
    b.model->revokeInsecureHost("192.168.1.20");
    EXPECT_TRUE(b.model->approvedInsecureHosts().empty());

    // Removing an unknown endpoint is reported.
    b.model->removeEndpoint("nope");
    ASSERT_TRUE(b.model->message());
    EXPECT_NE(b.model->message()->find("nope"), std::string::npos);
}

TEST(ProviderSettingsConnections, OneTestAndOneRefreshPerProviderAtATime) {
    Bench b;
    auto& s = *b.services;
    int tests = 0;
    s.onTest = [&](const ProviderIdentity& identity) {
        ++tests;
        ConnectionDiagnostic d;
        d.identity = identity;
        d.outcome = ConnectionDiagnostic::Outcome::invalidKey;
        d.message = "The provider rejected the API key.";
        d.httpStatus = 401;
        d.modelCount = 1204;
        d.duration = 0.25;
        return d;
    };
    b.model->test(openAI());
    b.model->test(openAI());
    EXPECT_EQ(b.model->testing(), std::set<std::string>{"openAI"});
    b.settle();
    EXPECT_EQ(tests, 1);
    EXPECT_TRUE(b.model->testing().empty());
    const auto card = b.model->diagnosticCard("openAI");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->tone, Tone::warn);
    EXPECT_EQ(card->title, "Key rejected");
    EXPECT_EQ(card->symbol, "key.slash.fill");
    EXPECT_EQ(card->figures, (std::vector<Figure>{{"Models", "1,204"}, {"HTTP", "401"}, {"Duration", "250 ms"}}));
    EXPECT_EQ(b.model->statusText(b.model->cloudRows().at(0)), "No key, Key rejected");

    // A failed refresh keeps the listing and records why; a later success replaces both.
    s.cached["openAI"] = listing(openAI(), {"gpt-old"});
    b.model->reload();
    b.settle();
    bool fail = true;
    s.onModels = [&](const ProviderIdentity& identity) {
        if (fail) throw HalyxCore::HalyxError::network("The connection was lost.");
        return listing(identity, {"gpt-new"});
    };
    b.model->discover(openAI());
    b.model->discover(openAI());
    b.settle();
    EXPECT_EQ(b.model->listings().at("openAI").models.at(0).info.displayName, "gpt-old");
    ASSERT_TRUE(b.model->discoveryErrors().contains("openAI"));
    EXPECT_TRUE(b.model->discovering().empty());
    fail = false;
    const int announced = s.announcements;
    b.model->discover(openAI());
    b.settle();
    EXPECT_EQ(b.model->listings().at("openAI").models.at(0).info.displayName, "gpt-new");
    EXPECT_FALSE(b.model->discoveryErrors().contains("openAI"));
    EXPECT_EQ(s.announcements, announced + 1);
}

// A refusal given in Local Only goes as soon as the mode changes, from this page or from another writer:
// the row no longer says "Not allowed" nor shows the Local Only note once cloud models are allowed, and a
// result that did reach the provider stays.
TEST(ProviderSettingsConnections, RefusalsGoWithThePrivacyModeTheyWereGivenIn) {
    Bench b;
    auto& s = *b.services;
    const std::string refusal =
        "Zelk Vedur is in Local Only mode: nothing is sent to OpenAI until the user allows cloud models in "
        "the app.";
    const ProviderIdentity anthropic(ProviderKind::anthropic);
    s.onTest = [&](const ProviderIdentity& identity) {
        ConnectionDiagnostic d;
        d.identity = identity;
        d.outcome = ConnectionDiagnostic::Outcome::invalidKey;
        d.message = identity == openAI() ? refusal : "The provider rejected the API key.";
        d.sent = identity != openAI();
        return d;
    };
    s.onModels = [&](const ProviderIdentity&) -> ModelListing {
        throw HalyxCore::HalyxError::forbidden(refusal);
    };
    b.model->setPrivacyMode(DiduzAgent::AgentPrivacyMode::localOnly);
    b.model->test(openAI());
    b.model->test(anthropic);
    b.model->discover(openAI());
    b.settle();
    ASSERT_EQ(b.model->discoveryErrors().at("openAI"), refusal);
    ASSERT_TRUE(b.model->diagnosticCard("openAI"));

    b.model->setPrivacyMode(DiduzAgent::AgentPrivacyMode::cloudWithDisclosure);
    EXPECT_TRUE(b.model->discoveryErrors().empty());
    EXPECT_FALSE(b.model->diagnosticCard("openAI"));
    ASSERT_TRUE(b.model->diagnosticCard("anthropic")) << "a result the provider gave is kept";
    EXPECT_EQ(b.model->diagnosticCard("anthropic")->title, "Key rejected");

    // The same when another writer (the sidebar's privacy menu) changes the mode.
    b.model->setPrivacyMode(DiduzAgent::AgentPrivacyMode::localOnly);
    b.model->discover(openAI());
    b.settle();
    ASSERT_TRUE(b.model->discoveryErrors().contains("openAI"));
    s.hostStore->update(
        [](AIHostSettings& h) { h.privacyMode = DiduzAgent::AgentPrivacyMode::cloudWithDisclosure; });
    b.settle();
    EXPECT_EQ(b.model->host().privacyMode, DiduzAgent::AgentPrivacyMode::cloudWithDisclosure);
    EXPECT_TRUE(b.model->discoveryErrors().empty());
}

TEST(ProviderSettingsLoading, ReloadFillsTheFactsThatNeedTheBackground) {
    auto services = std::make_shared<FakeServices>();
    services->mlxReason = "The model helper is not installed.";
    services->installed = 3;
    DiduzAIHost::ModelChoice apple;
    apple.descriptor.info.ref = HalyxCore::ModelRef(ProviderKind::appleFoundation, "system");
    apple.descriptor.info.contextLength = 4096;
    apple.agentSupport = {DiduzAIHost::AgentSupport::Kind::jsonActions, ""};
    services->offered.local.push_back(apple);
    Bench b(services);
    EXPECT_EQ(b.model->mlxUnavailableReason(), "The model helper is not installed.");
    EXPECT_EQ(b.model->installedLocalModels(), 3);
    EXPECT_EQ(b.model->routerPreview().loading, true);
    int redraws = 0;
    auto watch = b.model->changed.subscribe([&] { ++redraws; });
    b.model->refreshStores();
    EXPECT_EQ(redraws, 0) << "nothing new, nothing redrawn";

    b.model->reload();
    b.settle();
    EXPECT_EQ(b.model->appleContextWindow(), 4096);
    EXPECT_EQ(b.model->appleAgentSupport()->kind, DiduzAIHost::AgentSupport::Kind::jsonActions);
    EXPECT_FALSE(b.model->appleAvailability()->isAvailable());
    EXPECT_EQ(b.model->spentTodayText(), "$0.25");
    EXPECT_FALSE(b.model->routerPreview().loading);
    EXPECT_GT(redraws, 0);
}

// The on-device status follows the models installed: an install or a removal announced elsewhere (the
// model manager) asks the on-device model's readiness again, as the assistant asks it.
TEST(ProviderSettingsLoading, TheOnDeviceStatusFollowsInstallsAndRemovals) {
    auto services = std::make_shared<FakeServices>();
    services->onDeviceReason = DiduzIntelligence::UnavailableReason::Kind::modelNotReady;
    Bench b(services);
    b.model->reload();
    b.settle();
    ASSERT_TRUE(b.model->appleAvailability());
    EXPECT_FALSE(b.model->appleAvailability()->isAvailable());

    services->installed = 6;
    services->onDeviceModel = "Tiny Chat";
    postModelsDidChange();
    b.settle();
    EXPECT_EQ(b.model->installedLocalModels(), 6);
    ASSERT_TRUE(b.model->appleAvailability()->isAvailable());
    EXPECT_EQ(b.model->appleAvailability()->modelDescription(), "Tiny Chat");

    services->installed = 0;
    services->onDeviceModel.reset();
    postModelsDidChange();
    b.settle();
    EXPECT_FALSE(b.model->appleAvailability()->isAvailable());
    EXPECT_EQ(b.model->appleAvailability()->reason()->kind(),
              DiduzIntelligence::UnavailableReason::Kind::modelNotReady);
}

TEST(ProviderSettingsRouting, ThePickerKeepsAStoredDefaultThatIsNotOfferedNow) {
    Bench b;
    auto& s = *b.services;
    using Section = ModelPickerEntry::Section;
    const auto sections = [&] {
        std::vector<Section> out;
        for (const auto& e : b.model->defaultModelPicker().entries) out.push_back(e.section);
        return out;
    };
    EXPECT_EQ(sections(), std::vector<Section>{Section::none});
    EXPECT_EQ(b.model->defaultModelPicker().selection, "");

    // A default set while no choices are known yet.
    b.model->setDefaultModel(std::string("openAI||gpt-x"));
    EXPECT_EQ(sections(), (std::vector<Section>{Section::none, Section::unavailable}));
    EXPECT_EQ(b.model->defaultModelPicker().entries[1].text, "gpt-x (not available now)");
    EXPECT_EQ(b.model->defaultModelPicker().selection, "openAI||gpt-x");

    DiduzAIHost::ModelChoice cloud;
    cloud.descriptor.info.ref = HalyxCore::ModelRef(ProviderKind::openAI, "gpt-x");
    cloud.descriptor.info.displayName = "GPT X";
    cloud.providerName = "OpenAI";
    s.offered.cloud.push_back(cloud);
    b.model->reload();
    b.settle();
    EXPECT_EQ(sections(), (std::vector<Section>{Section::none, Section::cloud}));
    EXPECT_EQ(b.model->defaultModelPicker().entries[1].text, "OpenAI \u00B7 GPT X");

    // "None" clears it; every change refreshes the preview.
    const auto routes = s.routed.size();
    b.model->setDefaultModel(std::string());
    EXPECT_EQ(s.store->current().defaultModel, std::nullopt);
    b.model->setRouterMode(DiduzAI::RouterMode::privacyFirst);
    EXPECT_EQ(b.model->settings().routerMode, DiduzAI::RouterMode::privacyFirst);
    b.settle();
    EXPECT_EQ(s.routed.size(), routes + 2);
    EXPECT_EQ(ProviderSettingsModel::routerModeDescription(DiduzAI::RouterMode::privacyFirst),
              "On device whenever possible; never a cloud model for workbook data.");
}

TEST(ProviderSettingsRouting, ThePreviewSaysWhatWasChosenAndWhatWasSetAside) {
    Bench b;
    DiduzAI::RouterDecision d;
    d.choice = DiduzAI::RouterCandidate(HalyxCore::ModelRef(ProviderKind::mlx, "tiny"), "Tiny", {});
    d.reasons = {DiduzAI::RouterReason::Kind::runsOnDevice};
    d.rejected = {{HalyxCore::ModelRef(ProviderKind::openAI, "gpt-a"),
                   {DiduzAI::RouterReason::cloudForbiddenByMode(DiduzAI::RouterMode::localOnly),
                    DiduzAI::RouterReason::Kind::priceUnknown}}};
    b.model->routerDecision.set(d);
    const auto preview = b.model->routerPreview();
    ASSERT_TRUE(preview.chosen);
    EXPECT_EQ(*preview.chosen, (RouterPreview::Chosen{ProviderKind::mlx, "Tiny", true}));
    EXPECT_EQ(preview.reasons, std::vector<std::string>{d.reasons[0].text()});
    EXPECT_EQ(preview.setAsideTitle, "1 model(s) set aside");
    EXPECT_EQ(preview.setAside.at(0).reasons, d.rejected[0].reasons[0].text() + " " + d.rejected[0].reasons[1].text());

    d.choice.reset();
    d.rejected.clear();
    b.model->routerDecision.set(d);
    EXPECT_FALSE(b.model->routerPreview().chosen);
    EXPECT_TRUE(b.model->routerPreview().setAsideTitle.empty());
}

TEST(ProviderSettingsHost, ABindingWritesOnlyItsFieldOverWhatTheStoreHoldsNow) {
    Bench b;
    auto& s = *b.services;
    // Another writer (the sidebar) changes a field after the page read the settings; the page follows
    // once the notice reaches its main thread.
    s.hostStore->update([](AIHostSettings& h) { h.apiAgentAutonomy = DiduzAIHost::APIAgentAutonomy::guided; });
    EXPECT_EQ(b.model->host().apiAgentAutonomy, DiduzAIHost::APIAgentAutonomy::readOnly);
    b.main.runAll();
    EXPECT_EQ(b.model->host().apiAgentAutonomy, DiduzAIHost::APIAgentAutonomy::guided);
    auto python = hostBinding(*b.model, &AIHostSettings::agentPython);
    std::vector<bool> seen;
    auto watch = python.observe([&](bool on) { seen.push_back(on); });
    EXPECT_TRUE(python.set(false));
    EXPECT_EQ(s.hostStore->current().apiAgentAutonomy, DiduzAIHost::APIAgentAutonomy::guided);
    EXPECT_FALSE(s.hostStore->current().agentPython);
    EXPECT_EQ(b.model->host(), s.hostStore->current());
    EXPECT_EQ(seen, std::vector<bool>{false});

    auto strategy = hostBinding(*b.model, &AIHostSettings::contextStrategy);
    strategy.set(HalyxCore::TruncationStrategy::strict);
    hostBinding(*b.model, &AIHostSettings::apiAgentAutonomy).set(DiduzAIHost::APIAgentAutonomy::balanced);
    EXPECT_EQ(b.model->host().contextStrategy, HalyxCore::TruncationStrategy::strict);
    EXPECT_EQ(DiduzAIHost::decodeHostSettings(TestSupport::readText(s.hostStore->fileURL()))->contextStrategy,
              HalyxCore::TruncationStrategy::strict);

    // A write the store refuses: the message says why and the control springs back.
    s.failHostWrites = true;
    EXPECT_FALSE(python.set(true));
    EXPECT_FALSE(python.get());
    EXPECT_EQ(b.model->message(), "The AI host settings could not be saved: No space left on device.");
    EXPECT_EQ(seen, std::vector<bool>{false});

    // The privacy mode refreshes the preview even when it could not be saved.
    const auto routes = s.routed.size();
    b.model->setPrivacyMode(DiduzAgent::AgentPrivacyMode::cloudWithDisclosure);
    b.settle();
    EXPECT_EQ(s.routed.size(), routes + 1);
    EXPECT_FALSE(s.routed.back().privacy.cloudAllowed);
    s.failHostWrites = false;

    b.model->deleteConversations();
    EXPECT_TRUE(b.model->conversationsDeleted());
    EXPECT_EQ(s.conversationsRemoved, 1);
    b.model->setPersistConversations(false);
    EXPECT_FALSE(b.model->conversationsDeleted());
    EXPECT_FALSE(b.model->host().persistConversations);
}

TEST(ProviderSettingsHost, NumberFieldsStoreOnlyFiniteValuesInTheirRange) {
    struct Case {
        HostNumber field;
        std::optional<double> typed;
        bool written;
        std::optional<double> stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {HostNumber::temperature, 2.5, false, 0.7},   {HostNumber::temperature, 0.0, true, 0.0},
        {HostNumber::temperature, 2.0, true, 2.0},    {HostNumber::temperature, std::nullopt, true, std::nullopt},
        {HostNumber::temperature, nan, false, 0.7},   {HostNumber::costPerDay, inf, false, std::nullopt},
        {HostNumber::maxOutputTokens, 15, false, std::nullopt}, {HostNumber::maxOutputTokens, 2048.7, true, 2048},
        {HostNumber::maxOutputTokens, 1e6, true, 1e6}, {HostNumber::cellsPerCall, std::nullopt, true, 5000},
        {HostNumber::cellsPerCall, 0, false, 5000},   {HostNumber::cellsPerCall, 1.9, true, 1},
        {HostNumber::costPerDay, 0, true, 0},         {HostNumber::costPerRequest, 100'001, false, std::nullopt},
    };
    for (const auto& c : cases) {
        Bench b;
        b.model->updateHost([](AIHostSettings& h) { h.temperature = 0.7; });
        EXPECT_EQ(b.model->setNumber(c.field, c.typed), c.written) << static_cast<int>(c.field);
        EXPECT_EQ(b.model->number(c.field), c.stored) << static_cast<int>(c.field);
    }
    EXPECT_EQ(ProviderSettingsModel::numberField(HostNumber::maxOutputTokens).minimum, 16);
    EXPECT_EQ(ProviderSettingsModel::numberFields().size(), 5u);
}

TEST(ProviderSettingsRules, RulesAreEditedInPlaceAndAValueIsCommittedOnlyWhenEditingEnds) {
    Bench b;
    auto& s = *b.services;
    b.model->updateHost([](AIHostSettings& h) { h.customRules.clear(); });
    b.model->addCustomRule();
    b.model->addCustomRule();
    b.model->addCustomRule();
    auto rows = b.model->ruleRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].rule.match, Match::commandPrefix);
    EXPECT_EQ(rows[2].rule.action, DiduzAgent::AutonomyPolicy::Action::ask);
    EXPECT_EQ(rows[2].placeholder, "range.");
    EXPECT_EQ(rows[2].accessibilityLabel, "Rule 3");
    EXPECT_EQ(rows[2].valueDescription, "Rule 3: the start of command identifiers, such as range.");
    EXPECT_EQ((std::vector<bool>{rows[0].canMoveUp, rows[0].canMoveDown, rows[2].canMoveDown}),
              (std::vector<bool>{false, true, false}));
    const auto first = rows[0].rule.id, second = rows[1].rule.id;

    // The identifier is saved once, when its editing finished, without the spaces and tabs around it.
    b.model->setRuleAction(first, DiduzAgent::AutonomyPolicy::Action::autoRun);
    b.model->commitRuleValue(first, " \trange.write\t ");
    EXPECT_EQ(s.hostStore->current().customRules[0].value, "range.write");

    // Moves beyond either end change nothing; a move by one exchanges neighbours.
    b.model->moveCustomRule(first, -1);
    b.model->moveCustomRule(rows[2].rule.id, +1);
    EXPECT_EQ(b.model->ruleRows()[0].rule.id, first);
    b.model->moveCustomRule(second, -1);
    EXPECT_EQ(b.model->ruleRows()[0].rule.id, second);
    EXPECT_EQ(b.model->ruleRows()[1].accessibilityLabel, "Rule 2");

    // Switching the match: risk takes the lowest offered risk, every call empties the value, and a risk
    // value the picker does not offer selects nothing.
    b.model->setRuleMatch(first, Match::risk);
    auto row = b.model->ruleRows()[1];
    EXPECT_EQ(row.rule.value, "changesWorkbook");
    EXPECT_EQ(row.valueControl, RuleRow::ValueControl::risk);
    EXPECT_EQ(row.riskIndex, 0u);
    b.model->setRuleRisk(first, DiduzAgent::AgentToolRisk::readsWorkbook);
    EXPECT_EQ(b.model->ruleRows()[1].riskIndex, std::nullopt);
    b.model->setRuleMatch(first, Match::command);
    EXPECT_EQ(b.model->ruleRows()[1].rule.value, "readsWorkbook");
    b.model->setRuleMatch(first, Match::any);
    EXPECT_EQ(b.model->ruleRows()[1].valueControl, RuleRow::ValueControl::none);
    EXPECT_EQ(b.model->ruleRows()[1].rule.value, "");

    b.model->removeCustomRule(first);
    b.model->removeCustomRule(Platform::Uuid::random());
    EXPECT_EQ(b.model->ruleRows().size(), 2u);
    EXPECT_EQ(s.hostStore->current().customRules.size(), 2u);
}

}  // namespace
