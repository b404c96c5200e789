// Starter suggestions: the rules that turn facts into at most four suggestions, the facts read from a
// window (a bounded scan of the selection), the audit facts kept for the current revision only, and
// using a suggestion.

#include "FeatureAI/tests/SidebarFixture.hpp"

using namespace FeatureAI;
using namespace FeatureAITest;
using Suggestions::Facts;

namespace {
// Reduces suggestions to their ids in list order, so one EXPECT_EQ checks both which suggestions
// were made and how they are ranked.
std::vector<std::string> ids(const std::vector<Suggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
}
// The sheet, cell and range are fixed, which lets the prompt checks below spell out My Sheet!B2
// and B2:C9. The parameter order differs from that of Facts, where the cell count comes before the
// two flags.
Facts facts(bool formula, bool error, std::int64_t cells, std::int64_t numbers, bool empty) {
    return Facts{"My Sheet", "B2", "B2:C9", cells, formula, error, numbers, empty};
}
}  // namespace

TEST(Suggestions, RulesInOrderAtMostFour) {
    // Two errors and three warnings at revision 7: the title below counts both kinds, 2 + 3 = 5.
    const AuditSummary findings{2, 3, 7};
    // Neighbouring rows differ in one fact to pin a threshold: two numbers in 16 cells bring
    // add-totals, one does not, and an audit with no errors or warnings brings no review. The
    // fifth row meets the most rules, and neither review-audit nor summarize-sheet makes its four.
    struct Case {
        Facts f;
        std::optional<AuditSummary> audit;
        std::vector<std::string> expected;
    } cases[] = {
        {facts(true, true, 1, 0, false), std::nullopt, {"fix-error", "explain-formula", "summarize-sheet"}},
        {facts(false, false, 1, 0, false), findings, {"review-audit", "summarize-sheet"}},
        {facts(false, false, 16, 2, false), std::nullopt, {"describe-selection", "add-totals", "summarize-sheet"}},
        {facts(false, false, 16, 1, false), std::nullopt, {"describe-selection", "summarize-sheet"}},
        {facts(true, true, 16, 9, false), findings, {"fix-error", "explain-formula", "describe-selection", "add-totals"}},
        {facts(false, false, 1, 0, true), std::nullopt, {"build-table"}},
        {facts(false, false, 1, 0, false), AuditSummary{0, 0, 7}, {"summarize-sheet"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(Suggestions::make(c.f, c.audit)), c.expected);
    const auto made = Suggestions::make(facts(true, true, 16, 9, false), findings);
    EXPECT_EQ(made[0].prompt, "The cell My Sheet!B2 shows an error. Find the cause and propose a fix.");
    EXPECT_EQ(made[2].prompt, "Describe the data in My Sheet!B2:C9: what it contains, its types and anything unusual. Do not change the workbook.");
    EXPECT_EQ(Suggestions::make(facts(false, false, 1, 0, false), findings)[0].title, "Review 5 audit findings");
    // The prompt stops after "columns " for the user to complete, so this suggestion must not be
    // sent by itself.
    const auto table = Suggestions::make(facts(false, false, 1, 0, true), std::nullopt)[0];
    EXPECT_EQ(table.prompt, "Create a table on My Sheet with the columns ");
    EXPECT_FALSE(table.sendsImmediately);
}

TEST_F(SidebarFixture, FactsComeFromTheWindowWithABoundedScan) {
    session->select(range("A1:A6"), cell("A6"), 0);
    auto list = sidebar().suggestions();
    EXPECT_EQ(ids(list), (std::vector<std::string>{"explain-formula", "describe-selection", "add-totals", "summarize-sheet"}));
    const auto snap = *sidebar().workspace();
    EXPECT_EQ(Suggestions::gather(snap, *session).numericCellsInSelection, 5) << "A2:A5 and the sum";

    // A large selection counts only its top-left block and stops after 4,001 cells.
    session->perform("Fill", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        // Fills 300 × 60 = 18,000 cells with ones, far more than the scan limit, so the count
        // below is set by the limit and not by running out of numbers.
        for (int r = 0; r < 300; ++r)
            for (int c = 0; c < 60; ++c) e.setInput(1, r, c, "1", session->parser());
    });
    session->activateSheet(1);
    session->select(range("A1:CV1000"), cell("A1"), 1);
    const auto big = Suggestions::gather(*sidebar().workspace(), *session);
    EXPECT_EQ(big.numericCellsInSelection, 4001);
    // 10 × 10 cells, all inside the filled block and under the limit, so the count is exact.
    session->select(range("A1:J10"), cell("A1"), 1);
    EXPECT_EQ(Suggestions::gather(*sidebar().workspace(), *session).numericCellsInSelection, 100);
}

TEST_F(SidebarFixture, FactsAreReadUnderTheEnginesValueLock) {
    // A background pass publishing values holds the value lock: the scan waits for it instead of reading
    // cells that are being written.
    session->select(range("A1:A6"), cell("A6"), 0);
    // Taken before the thread starts, so that gather is the call that meets the held lock.
    const auto snap = *sidebar().workspace();
    std::atomic<bool> held{false}, released{false};
    std::thread pass([&] {
        std::lock_guard guard(session->engine().lock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set while the guard is still in scope: a gather that waits for the lock can return only
        // after this is true, while one that does not wait returns during the sleep and sees
        // false.
        released = true;
    });
    while (!held) std::this_thread::yield();
    const auto f = Suggestions::gather(snap, *session);
    // EXPECT and not ASSERT, because returning here would destroy a thread that is still joinable
    // and end the whole test program.
    EXPECT_TRUE(released) << "the facts were read while a pass held the values";
    pass.join();
    EXPECT_EQ(f.numericCellsInSelection, 5);
}

TEST_F(SidebarFixture, AuditFactsCountOnlyForTheirRevision) {
    int audits = 0;
    backend->commands = [&](const std::string& command, const DiduzCommands::JSONValue&) {
        if (command == "workbook.audit") ++audits;
        return DiduzCommands::JSONValue::object({{"counts", DiduzCommands::JSONValue::object({{"error", 2}, {"warning", 1}})}});
    };
    sidebar().refreshAudit();
    sidebar().refreshAudit();
    sidebar().refreshAudit();
    ASSERT_TRUE(wait([&] { return sidebar().audit.get().has_value(); }));
    // The first result is already in. Waiting a little longer gives a second or third audit the
    // time to show up in the counter.
    settle();
    EXPECT_EQ(audits, 1) << "a burst of refreshes runs one audit";
    EXPECT_EQ(sidebar().audit.get(), (AuditSummary{2, 1, backend->revision}));
    session->select(range("A2"), cell("A2"), 0);
    EXPECT_EQ(ids(sidebar().suggestions()), (std::vector<std::string>{"review-audit", "summarize-sheet"}));
    // Only the revision moves. No new audit runs, so the summary from the earlier revision no
    // longer matches.
    ++backend->revision;
    EXPECT_EQ(ids(sidebar().suggestions()), (std::vector<std::string>{"summarize-sheet"})) << "a stale audit is left out";
    sidebar().refreshAudit();
    // Waits for the revision and not for has_value(), which the first audit may already satisfy.
    ASSERT_TRUE(wait([&] { return sidebar().audit.get()->revision == backend->revision; }));
    EXPECT_EQ(audits, 2);
}

TEST_F(SidebarFixture, UsingASuggestionSendsOrFillsTheComposer) {
    const Suggestion draft{"build-table", "Build a table…", "plus", "Create a table on Data with the columns ", false};
    sidebar().use(draft);
    EXPECT_EQ(sidebar().draft.get(), draft.prompt);
    EXPECT_EQ(sidebar().focusToken.get(), 1);
    // Filling the composer must leave the conversation empty; only the second suggestion, whose
    // last field is true, adds a user message.
    EXPECT_TRUE(sidebar().items.get().empty());
    sidebar().use(Suggestion{"summarize-sheet", "Summarize this sheet", "doc.text", "Summarize Data.", true});
    EXPECT_EQ(sidebar().items.get()[0].as<ConversationItem::User>()->text, "Summarize Data.");
}
