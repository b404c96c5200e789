// The providers the desktop window takes from the formula intelligence engine: formula assist as the
// formula bar's strip reads it. (The conditional effects are the audit feature's, tested with it.)

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/AssistStripModel.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Features.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

struct ProviderFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    ProviderFixture() {
        DiduzEngine::bootstrap();
        ZelkVedur::registerWindowProviders(workspace);
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Sheet1", "Sums"}), false,
                                          "en_US", services);
    }
    std::optional<FormulaAssist> assist(const std::string& text) {
        return workspace.formulaAssist(text, static_cast<int>(text.size()), *session);
    }
};

TEST(WindowProviders, FormulaAssistCompletesTheTokenAndDescribesTheCall) {
    ProviderFixture f;
    const auto completing = f.assist("=1+SU");
    ASSERT_TRUE(completing);
    ASSERT_FALSE(completing->candidates.empty());
    EXPECT_EQ(completing->replaceStart, 3);
    EXPECT_EQ(completing->replaceLength, 2);
    EXPECT_EQ(completing->candidates.front().kind, "function");
    bool sum = false, sheet = false;
    for (const auto& c : completing->candidates) {
        sum = sum || c.text == "SUM";
        sheet = sheet || (c.text == "Sums" && c.kind == "diduz");
    }
    EXPECT_TRUE(sum);
    EXPECT_TRUE(sheet);
    EXPECT_LE(completing->candidates.size(), 24u);

    const auto inCall = f.assist("=ROUND(1.5,");
    ASSERT_TRUE(inCall);
    ASSERT_TRUE(inCall->signature);
    EXPECT_TRUE(inCall->signature->starts_with("ROUND("));
    EXPECT_EQ(inCall->argumentIndex, std::optional<int>(1));
    // The strip marks the parameter an argument fills, not the argument's position.
    const struct {
        const char* text;
        std::optional<std::string> marked;
    } marks[] = {
        {"=SUM(1,2,3,4,", "[number2]"},                      // the repeated parameter, not "…"
        {"=SUMIFS(E2:E9,A2:A9,\"N\",B2:B9,", "criteria1"},  // past the listed pairs
        {"=ROUND(1,2,", std::nullopt},                       // one argument too many
        {"=IF(A1>0,", "value_if_true"},
    };
    for (const auto& m : marks) {
        const auto a = f.assist(m.text);
        ASSERT_TRUE(a && a->signature) << m.text;
        const auto span = DiduzUI::AssistStrip::highlighted(*a->signature, a->argumentIndex);
        EXPECT_EQ(span ? std::optional<std::string>(a->signature->substr(span->start, span->length)) : std::nullopt,
                  m.marked)
            << m.text << " in " << *a->signature;
    }

    EXPECT_FALSE(f.assist("=\"SU"));  // inside a text literal there is nothing to offer
    // A sheet already typed in full is not offered again.
    const auto typed = f.assist("=Sums");
    if (typed) {
        for (const auto& c : typed->candidates) EXPECT_FALSE(c.text == "Sums" && c.kind == "diduz");
    }
}

}  // namespace
