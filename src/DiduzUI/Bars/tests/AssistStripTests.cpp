/*
 * Checks the formula assist strip against a real session whose assist provider is replaced by a
 * fixed one. The first test follows an edit from opening through picks to commit, each step
 * building on the edit text the previous one left. The second checks which part of a signature is
 * highlighted for an argument index.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Bars/AssistStripModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

// The services point at the queue and the workspace, so both are declared before the session and
// destroyed after the fixture lets go of it.
struct AssistFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    AssistFixture() {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
        // Offers the same 22 candidates for any text: SUM at index 0, Sales at 1, then SUM0 to
        // SUM19. The replaced range runs from just after "=" to the cursor.
        workspace.formulaAssist = [](const std::string& text, int cursor, WorkbookSession&) -> std::optional<FormulaAssist> {
            FormulaAssist a;
            for (int i = 0; i < 20; ++i) a.candidates.push_back({"SUM" + std::to_string(i), "adds", "function"});
            a.candidates.insert(a.candidates.begin(), {"SUM", "adds numbers", "function"});
            a.candidates.insert(a.candidates.begin() + 1, {"Sales", "a name", "name"});
            a.replaceStart = 1;
            a.replaceLength = cursor - 1;
            (void)text;
            return a;
        };
    }
};

TEST(AssistStripTest, ChipsAndPicks) {
    AssistFixture f;
    EXPECT_FALSE(AssistStrip::currentAssist(*f.session));  // not editing
    f.session->beginEdit(std::string("=SU"), false);
    auto assist = AssistStrip::currentAssist(*f.session);
    ASSERT_TRUE(assist);
    EXPECT_TRUE(AssistStrip::shows(*f.session, assist));
    // The strip caps the 22 candidates at 12 chips.
    EXPECT_EQ(AssistStrip::chips(*assist).size(), 12u);
    EXPECT_EQ(AssistStrip::symbol("diduz"), "square.on.square");
    EXPECT_EQ(AssistStrip::symbol("whatever"), "tag");
    EXPECT_TRUE(AssistStrip::pick(*f.session, *assist, assist->candidates[0]));
    // With the cursor at the end of "=SU", start 1 and length 2 cover "SU". The function name
    // replaces it and brings its opening parenthesis.
    EXPECT_EQ(f.session->editText.get(), "=SUM(");
    // A name is inserted without "("; one equal to the token leaves the session untouched.
    f.session->userEdited("=Sales");
    assist = AssistStrip::currentAssist(*f.session);
    // The revision is taken after the typing, so the comparison below sees only what the pick
    // does.
    const auto revision = f.session->revision.get();
    EXPECT_FALSE(AssistStrip::pick(*f.session, *assist, assist->candidates[1]));
    EXPECT_EQ(f.session->revision.get(), revision);
    // A stale range past the end of the text is ignored.
    FormulaAssist stale = *assist;
    // Start 1 plus 99 reaches far beyond the six characters of "=Sales".
    stale.replaceLength = 99;
    EXPECT_FALSE(AssistStrip::pick(*f.session, stale, stale.candidates[0]));
    f.session->commitEdit();
    EXPECT_FALSE(AssistStrip::shows(*f.session, AssistStrip::currentAssist(*f.session)));
}

TEST(AssistStripTest, HighlightedArgument) {
    const std::string sig = "IF(logical_test, value_if_true, value_if_false)";
    // Indexes count from 0 and a span is offset and length: "IF(" is 3 long, "logical_test, " 14,
    // so the second argument starts at 17.
    EXPECT_EQ(AssistStrip::highlighted(sig, 1), (AssistStrip::Span{17, 13}));
    // An index past the last argument stays on the last one.
    EXPECT_EQ(AssistStrip::highlighted(sig, 7), (AssistStrip::Span{32, 14}));
    EXPECT_EQ(AssistStrip::highlighted(sig, std::nullopt), std::nullopt);
    // Neither an empty argument list nor a text without a parenthesis has anything to highlight.
    EXPECT_EQ(AssistStrip::highlighted("NOW()", 0), std::nullopt);
    EXPECT_EQ(AssistStrip::highlighted("NOPAREN", 0), std::nullopt);
    // The first occurrence wins, also inside the function name.
    EXPECT_EQ(AssistStrip::highlighted("AB(A, B)", 0), (AssistStrip::Span{0, 1}));
}

}  // namespace
