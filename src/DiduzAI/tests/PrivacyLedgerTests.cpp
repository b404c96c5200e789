/*
 * Checks the gate that decides whether workbook data may go to a provider, and the ledger that
 * keeps usage records as lines of JSON in a file. The gate test is one long sequence on a single
 * gate and a hand-moved clock: approvals made early are later aged, revoked and blocked by Local
 * Only, so its steps cannot be reordered freely. The ledger tests append through record(),
 * sometimes damage the file directly, and then read it back as records, summaries, speeds or
 * costs. Ledgers get their own temporary folder in each test, so no records carry over between
 * them.
 */
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DiduzAI/Detail/Files.hpp"
#include "DiduzAI/Privacy.hpp"
#include "DiduzAI/UsageLedger.hpp"
#include "Platform/Json.hpp"
#include "support/AITesting.hpp"

using namespace DiduzAI;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;
using K = PrivacyRefusal::Kind;

namespace {

// A new random id is drawn on each call, so two approvals share a disclosure only where a test
// passes the same one again. The default of 1000 characters is the limit that the size cases
// probe.
DataDisclosure disclosure(ProviderIdentity to, std::int64_t characters = 1000) {
    return DataDisclosure(Platform::Uuid::random(), std::move(to), {{DataDisclosure::ItemKind::range, "Sheet1", "A1:B2", {}}}, 4,
                          characters, AITesting::at(0));
}

// Turns a refusal into its kind and a pass into nullopt, so both outcomes fit one comparison. Any
// other exception escapes and fails the test.
std::optional<K> refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const PrivacyRefusal& r) {
        return r.kind();
    }
    return std::nullopt;
}

// The defaults feed the sums checked later: 10 input tokens and a cost of 0.01 per record. The
// speed is absent unless given, and an error text makes the record count as failed.
UsageRecord record(double startedAt, ModelRef model, std::optional<double> speed = std::nullopt,
                   std::optional<std::string> error = std::nullopt,
                   HalyxCore::CostEstimate cost = {0.01, HalyxCore::CostEstimate::Basis::estimatedFromUsage, "2026-01-01"}) {
    // The purpose is 50 characters long on purpose, ten more than the ledger keeps, so the cut
    // shows in the written line.
    return UsageRecord::make(Platform::Uuid::random(), AITesting::at(startedAt), model, std::nullopt,
                             HalyxCore::TokenUsage::make(10, 5), 1.5, 0.2, speed, HalyxCore::StopReason::endOfTurn,
                             std::move(error), cost, false, std::nullopt, std::string(50, 'p'));
}

}  // namespace

TEST(PrivacyGate, ChecksInOrderAndServesApprovalsForTheirLifetime) {
    AITesting::ManualClock clock;
    PrivacyGate gate(clock.fn());
    const ProviderIdentity openAI(ProviderKind::openAI), e1(ProviderKind::custom, "E1"), e2(ProviderKind::custom, "E2");
    const auto approval = gate.approve(disclosure(openAI), 300);
    // Both flags say that workbook data is included; only this one carries an approval, which
    // separates a missing approval from a wrong one.
    const auto flag = WorkbookDataFlag::included(approval);
    const auto noApproval = WorkbookDataFlag::included(std::nullopt);
    struct Case {
        const char* name;
        WorkbookDataFlag flag;
        ProviderIdentity to;
        bool allows;
        std::optional<std::int64_t> characters;
        std::optional<K> refused;
    };
    // The first check that fails decides the answer. A request without data, or one to an
    // on-device provider, passes although the provider setting is false and 99999 characters are
    // claimed. With both the provider's permission and the approval missing, the provider's
    // refusal is the one reported. A size of 1000 equals the approved amount and passes, 1001 is
    // refused, and an unstated size is not held to the limit.
    const Case cases[] = {
        {"no data", WorkbookDataFlag::none(), openAI, false, 99999, std::nullopt},
        {"on device", noApproval, ProviderIdentity(ProviderKind::mlx), false, 99999, std::nullopt},
        {"provider forbids first", noApproval, openAI, false, std::nullopt, K::providerForbidsWorkbookData},
        {"no approval", noApproval, openAI, true, std::nullopt, K::disclosureRequired},
        {"other destination", flag, ProviderIdentity(ProviderKind::google), true, std::nullopt, K::destinationMismatch},
        {"equal size", flag, openAI, true, 1000, std::nullopt},
        {"one more", flag, openAI, true, 1001, K::exceedsDisclosure},
        {"no size", flag, openAI, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal([&] { gate.check(c.flag, c.to, c.allows, c.characters); }), c.refused) << c.name;
    try {
        gate.check(flag, openAI, true, 1001);
    } catch (const PrivacyRefusal& r) {
        EXPECT_EQ(r.message(), "This request holds 1001 characters of workbook data; you approved 1000.");
    }
    try {
        // Two custom endpoints are different destinations even though they share a provider kind.
        // The message uses only the display name, which is why the same words appear twice in it.
        gate.check(WorkbookDataFlag::included(gate.approve(disclosure(e1), 300)), e2, true, std::nullopt);
    } catch (const PrivacyRefusal& r) {
        EXPECT_EQ(r.message(), "The data sharing you approved was for Custom endpoint, not Custom endpoint.");
    }

    // A tenth of a second is left of the 300 granted at the top, so the approval still holds.
    clock.advance(299.9);
    EXPECT_FALSE(refusal([&] { gate.check(flag, openAI, true, 10); }));
    clock.advance(0.1);  // at the very instant of expiry
    EXPECT_EQ(refusal([&] { gate.check(flag, openAI, true, 10); }), K::approvalExpired);
    // A lifetime of zero is expired from the start, because reaching the expiry instant already
    // counts as expired.
    EXPECT_EQ(refusal([&] { gate.check(WorkbookDataFlag::included(gate.approve(disclosure(openAI), 0)), openAI, true, 1); }),
              K::approvalExpired);
    // No lifetime means no expiry: the approval still passes after a billion seconds.
    const auto forever = gate.approve(disclosure(openAI), std::nullopt);
    clock.advance(1e9);
    EXPECT_FALSE(refusal([&] { gate.check(WorkbookDataFlag::included(forever), openAI, true, 1); }));
    // Revoked (even when also expired) is "no longer valid"; two approvals of one disclosure share it.
    const auto again = gate.approve(approval.disclosure(), 300);
    // By now the first approval is long past its 300 seconds. Getting "not recognised" rather than
    // "expired" shows that revocation is looked at before the lifetime.
    gate.revoke(again);
    EXPECT_EQ(refusal([&] { gate.check(flag, openAI, true, 1); }), K::approvalNotRecognised);
    gate.revokeAll();
    EXPECT_EQ(refusal([&] { gate.check(WorkbookDataFlag::included(forever), openAI, true, 1); }), K::approvalNotRecognised);

    // The constructor raises negative counts to zero, but decoding does not: a cellCount of -5 in
    // the JSON comes back as -5.
    const DataDisclosure negative(Platform::Uuid::random(), openAI, {}, -5, -1, AITesting::at(0));
    EXPECT_EQ(negative.cellCount, 0);
    auto j = toJSON(negative);
    j["cellCount"] = -5;
    EXPECT_EQ(decodeDataDisclosure(j).cellCount, -5);
    // An item holding nothing but its kind makes the whole decode throw instead of giving a
    // half-filled disclosure.
    j["items"] = nlohmann::json::parse(R"([{"kind":"table"}])");
    EXPECT_THROW(decodeDataDisclosure(j), Platform::JsonDecodeError);

    // Local Only: no request of any kind passes to a destination off this computer, approved or not.
    const auto approved = WorkbookDataFlag::included(gate.approve(disclosure(openAI), 300));
    // The approval was taken before the switch goes on and is accepted again after it goes off, so
    // Local Only suspends approvals without revoking them.
    gate.setLocalOnly(true);
    // The flag without data matters here: it passes the gate in normal mode, so its refusal shows
    // that Local Only is judged ahead of that shortcut.
    for (const auto& f : {WorkbookDataFlag::none(), approved})
        for (const auto& to : {openAI, e1}) EXPECT_EQ(refusal([&] { gate.check(f, to, true, 1); }), K::localOnly) << to.id();
    EXPECT_FALSE(refusal([&] { gate.check(noApproval, ProviderIdentity(ProviderKind::mlx), true, 1); }));
    // This check looks at the destination alone and takes no data flag or size.
    EXPECT_FALSE(refusal([&] { gate.checkDestination(ProviderIdentity(ProviderKind::appleFoundation)); }));
    try {
        gate.checkDestination(openAI);
        ADD_FAILURE();
    } catch (const PrivacyRefusal& r) {
        EXPECT_EQ(r.message(), "Zelk Vedur is in Local Only mode: nothing is sent to OpenAI until the user allows cloud models in the app.");
    }
    gate.setLocalOnly(false);
    EXPECT_FALSE(refusal([&] { gate.check(approved, openAI, true, 1); }));
}

TEST(UsageLedger, AppendsOwnerOnlyLinesAndSkipsWhatDoesNotDecode) {
    AITesting::TempFolder folder;
    // The test does not make the "AI" subfolder itself. The time zone is fixed so that day groups
    // do not depend on the machine.
    UsageLedger ledger(folder.path / "AI", "UTC");
    EXPECT_TRUE(ledger.records().empty());
    // An id joins day, provider and model with bars; a total has none of the three, so only the
    // bars remain.
    EXPECT_EQ(ledger.total().id(), "||");
    const ModelRef m(ProviderKind::openAI, "gpt");
    // The start carries 0.7 of a second, which is dropped on writing: the line says 14:05:09 and
    // reads back as 1741356309.
    ledger.append(record(1741356309.7, m, 30));
    struct stat st{};
    ASSERT_EQ(::stat(ledger.fileURL().c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string good = *Detail::readFile(ledger.fileURL());
    EXPECT_NE(good.find(R"("startedAt":"2025-03-07T14:05:09Z")"), std::string::npos);
    EXPECT_NE(good.find(std::string(R"("purpose":")") + std::string(40, 'p') + "\""), std::string::npos);

    // Hand-edited and foreign lines are skipped alone: a fraction or a huge number where an integer
    // belongs, a missing key, an unknown provider, a date in another form.
    std::string edited = good;
    // The newline is taken off so that the altered copies can be built from the bare line and
    // ended again one by one.
    edited.pop_back();
    // The text to replace must occur in the line, since replace() throws when find() comes back
    // empty-handed.
    const auto replace = [&](std::string from, std::string to) {
        std::string s = edited;
        s.replace(s.find(from), from.size(), to);
        return s + "\n";
    };
    // The leading newline adds an empty line. 2.5e20 lies beyond the 64-bit integer range of about
    // 9.2e18, and the 2000 open brackets check that deep, unfinished nesting costs only its own
    // line.
    std::ofstream(ledger.fileURL(), std::ios::app)
        << "\n" << "not json\n" << replace("\"inputTokens\":10", "\"inputTokens\":1.5")
        << replace("\"inputTokens\":10", "\"inputTokens\":2.5e20") << replace("\"modelID\":\"gpt\",", "")
        << replace("\"provider\":\"openAI\"", "\"provider\":\"acme\"") << replace("2025-03-07T14:05:09Z", "yesterday")
        << std::string(2000, '[') << "\n";
    // A good record after the bad lines must still be found, so the count is two: the first and
    // this one.
    ledger.append(record(1741356400, m, 10));
    const auto all = ledger.records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].startedAt, AITesting::at(1741356309));
    EXPECT_EQ(all[0].purpose->size(), 40u);

    // A record that cannot be written leaves the file as it was.
    const auto before = *Detail::readFile(ledger.fileURL());
    // JSON has no form for infinity, so encoding throws, and the file must then be the same byte
    // for byte.
    EXPECT_THROW(ledger.append(record(0, m, std::numeric_limits<double>::infinity())), Detail::NonFiniteNumber);
    EXPECT_EQ(*Detail::readFile(ledger.fileURL()), before);
}

// A write that failed part-way leaves half a line; the next append must not glue its record to it.
TEST(UsageLedger, ATornLineLosesOnlyItself) {
    AITesting::TempFolder folder;
    UsageLedger ledger(folder.path, "UTC");
    const ModelRef m(ProviderKind::mlx, "local");
    ledger.append(record(100, m));
    EXPECT_EQ(ledger.records().size(), 1u);
    const std::string line = *Detail::readFile(ledger.fileURL());
    // Half a line is added without a newline, as an interrupted write would leave it.
    std::ofstream(ledger.fileURL(), std::ios::app) << line.substr(0, line.size() / 2);
    EXPECT_EQ(ledger.records().size(), 1u);
    // The new record has to start on a line of its own. Joined to the half line, both would be
    // unreadable and the count would stay at one.
    ledger.append(record(200, m));
    const auto all = ledger.records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].startedAt, AITesting::at(200));
    // A file replaced by a shorter one is read again from its start.
    std::ofstream(ledger.fileURL(), std::ios::trunc) << line;
    EXPECT_EQ(ledger.records().size(), 1u);
    std::filesystem::remove(ledger.fileURL());
    // A deleted file reads as empty; records seen earlier must not linger.
    EXPECT_TRUE(ledger.records().empty());
}

TEST(UsageLedger, PeriodsSummariesAndMedians) {
    AITesting::TempFolder folder;
    UsageLedger ledger(folder.path, "UTC");
    // The first two share a model name under different providers, and the last two differ only in
    // their endpoint, so grouping and lookup can be told apart.
    const ModelRef a(ProviderKind::openAI, "m"), b(ProviderKind::anthropic, "m"), e1(ProviderKind::custom, "x", std::string("E1")),
        e2(ProviderKind::custom, "x", std::string("E2"));
    const double day = 1741305600;  // 2025-03-07T00:00:00Z
    ledger.append(record(day, a, 30));
    ledger.append(record(day + 10, a, 10));
    // A failed call still counts as a request and adds its 0.01, giving three requests and 0.03
    // for the first day, but its speed is ignored.
    ledger.append(record(day + 20, a, 20, "Network problem"));
    ledger.append(record(day + 86400, b, 40, std::nullopt, {std::nullopt, HalyxCore::CostEstimate::Basis::estimatedFromUsage, {}}));
    ledger.append(record(day + 86400, e1, std::nullopt, std::nullopt, {std::nullopt, HalyxCore::CostEstimate::Basis::reportedByProvider, {}}));
    ledger.append(record(day + 86400, e2, std::nullopt, std::nullopt, HalyxCore::CostEstimate::onDevice()));

    // The start of a period is included and its end is not: of the records at 10 and 20 seconds
    // only the first is returned, and equal bounds return nothing.
    EXPECT_EQ(ledger.records(AITesting::at(day + 10), AITesting::at(day + 20)).size(), 1u);
    EXPECT_TRUE(ledger.records(AITesting::at(day), AITesting::at(day)).empty());
    const auto days = ledger.summary(UsageLedger::Grouping::day);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].id(), "2025-03-07||");
    EXPECT_EQ(days[0].requests, 3);
    EXPECT_EQ(days[0].failedRequests, 1);
    EXPECT_NEAR(days[0].estimatedCostUSD, 0.03, 1e-12);
    const auto models = ledger.summary(UsageLedger::Grouping::model);
    ASSERT_EQ(models.size(), 3u);  // the two endpoints serving "x" fall into one group
    EXPECT_EQ(models[1].id(), "|custom|x");
    EXPECT_EQ(models[1].requests, 2);
    const auto total = ledger.total();
    EXPECT_EQ(total.requests, 6);
    EXPECT_EQ(total.requestsWithUnknownCost, 1);  // estimated without an amount; reported without one is not unknown
    EXPECT_EQ(total.inputTokens, 60);
    // Groups are ordered by id, so anthropic comes first although its record was appended after
    // those of openAI.
    EXPECT_EQ(ledger.summary(UsageLedger::Grouping::provider)[0].id(), "|anthropic|");
    EXPECT_EQ(decodeUsageSummary(toJSON(total)), total);

    auto latency = ledger.latencyObservations(20);
    EXPECT_EQ(latency[a].medianTokensPerSecond, 20);  // 30 and 10; the failed call is left out
    EXPECT_EQ(latency[a].sampleCount, 2);
    // With no measured speed the median is absent, not zero.
    EXPECT_EQ(latency[e1].medianTokensPerSecond, std::nullopt);
    // The first five records have no speed and the other twenty run from 5 to 24. The earlier
    // record with speed 40 starts a day later but was appended before them, so it falls out: the
    // last twenty go by append order. The median is (14 + 15) / 2 = 14.5.
    for (int i = 0; i < 25; ++i) ledger.append(record(day + i, b, i < 5 ? std::nullopt : std::optional<double>(i)));
    latency = ledger.latencyObservations(20);
    EXPECT_EQ(latency[b].sampleCount, 20);
    EXPECT_EQ(latency[b].medianTokensPerSecond, 14.5);  // 5 ... 24 of the last twenty
    latency = ledger.latencyObservations(0);
    EXPECT_EQ(latency[a].sampleCount, 0);
    EXPECT_FALSE(latency[a].medianTokensPerSecond);
}

TEST(UsageLedger, KnownCostSinceAddsWhatWasAppendedAndMatchesTheTotal) {
    AITesting::TempFolder folder;
    UsageLedger ledger(folder.path, "UTC");
    const ModelRef m(ProviderKind::openAI, "m");
    const double day = 1741305600;
    // The reference value: the known cost of the full total from the same start, against which
    // knownCostSince must agree.
    const auto knownSince = [&](double from) { return ledger.total(AITesting::at(from)).knownCostUSD(); };
    ledger.append(record(day - 10, m));
    ledger.append(record(day + 5, m));
    ledger.append(record(day + 6, m, std::nullopt, std::nullopt, HalyxCore::CostEstimate::onDevice()));
    // The record before the day is left out and the on-device one adds nothing, so 0.01 remains.
    EXPECT_NEAR(ledger.knownCostSince(AITesting::at(day)), 0.01, 1e-12);
    // Appended after the question: a record of the day counts, one that started before it does not.
    ledger.append(record(day + 7, m, std::nullopt, std::nullopt, {0.5, HalyxCore::CostEstimate::Basis::reportedByProvider, {}}));
    ledger.append(record(day - 1, m));
    ledger.append(record(day + 8, m));
    // The starts move back and forth, so a sum kept for one start must not leak into another. From
    // the day it is 0.01 + 0 + 0.5 + 0.01 = 0.52, from ten seconds earlier 0.54, from second 8
    // just 0.01, and from second 9 nothing.
    for (const double from : {day, day - 10, day + 8, day + 9})
        EXPECT_NEAR(ledger.knownCostSince(AITesting::at(from)), knownSince(from), 1e-12) << from - day;
    EXPECT_NEAR(ledger.knownCostSince(AITesting::at(day)), 0.52, 1e-12);
}
