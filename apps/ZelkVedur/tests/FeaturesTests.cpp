// The providers the desktop window takes from the formula intelligence and rule engines: formula assist
// as the formula bar's strip reads it, and conditional effects as the grid paints them.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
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
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Vedur1", "Sums"}), false,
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

    EXPECT_FALSE(f.assist("=\"SU"));  // inside a text literal there is nothing to offer
    // A sheet already typed in full is not offered again.
    const auto typed = f.assist("=Sums");
    if (typed) {
        for (const auto& c : typed->candidates) EXPECT_FALSE(c.text == "Sums" && c.kind == "diduz");
    }
}

TEST(WindowProviders, ConditionalRulesBecomeTheEffectsTheGridPaints) {
    ProviderFixture f;
    f.session->perform("Rules", MutationOrigin::interface, [&](CalcEngine& e) {
        e.setInput(0, 0, 0, "5", f.session->parser());
        e.setInput(0, 1, 0, "-5", f.session->parser());
        e.editMeta(0, [](DiduzMeta& m) {
            DiffStyle style;
            style.fill = RGBA(0x11, 0x22, 0x33, 0xFF);
            style.bold = true;
            m.conditionalFormats.push_back(
                ConditionalFormat({RangeRef(0, 0, 1, 0)}, ConditionalRuleKind::cellIs("greaterThan", {"0"}), style, 1));
        });
    });
    f.session->recalculateAndWait(false);
    const auto effects = f.session->read([&] {
        return f.workspace.effectsProvider->effects(f.session->workbook(), f.session->engine(), 0, RangeRef(0, 0, 9, 3), 0);
    });
    ASSERT_EQ(effects.size(), 1u);
    const auto& [cell, effect] = *effects.begin();
    EXPECT_EQ(cell, (CellRef{0, 0}));
    EXPECT_EQ(effect.fill, RGBA(0x11, 0x22, 0x33, 0xFF));
    EXPECT_EQ(effect.bold, std::optional<bool>(true));
}

}  // namespace
