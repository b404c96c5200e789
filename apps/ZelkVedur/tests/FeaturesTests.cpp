// The providers the desktop window takes from the formula intelligence engine: formula assist as the
// formula bar's strip reads it. (The conditional effects are the audit feature's, tested with it.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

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
    explicit ProviderFixture(const std::function<void(Workbook&)>& build = {}) {
        DiduzEngine::bootstrap();
        ZelkVedur::registerWindowProviders(workspace);
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        auto workbook = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1", "Sums"});
        if (build) build(*workbook);
        session = WorkbookSession::create(workbook, false, "en_US", services);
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
        sheet = sheet || (c.text == "Sums!" && c.kind == "diduz");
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
}

// Every kind of chip inserts what a formula writes, so that the entry parses and gives its value once
// the user types on: a sheet with its "!" (quoted where its name needs it), a table column with its "]",
// a table and a defined name as they are named, a function with its "(".
TEST(WindowProviders, EveryKindOfChipInsertsTextThatParses) {
    ProviderFixture f([](Workbook& wb) {
        wb.addSheet("My Sheet");
        wb.addSheet("Summary");
        wb.sheets[2]->cells().set(0, 0, Cell(Value::num(5)));
        wb.sheets[3]->cells().set(0, 0, Cell(Value::num(7)));
        Sheet& first = *wb.sheets[0];
        first.cells().set(0, 0, Cell(Value::text("Item")));
        first.cells().set(0, 1, Cell(Value::text("Amount")));
        for (int r = 1; r <= 2; ++r) {
            first.cells().set(r, 0, Cell(Value::text(r == 1 ? "a" : "b")));
            first.cells().set(r, 1, Cell(Value::num(10.0 * r)));
        }
        TableDef sales;
        sales.name = "Sales";
        sales.range = RangeRef(0, 0, 2, 1);
        sales.columns = {TableColumn("Item", {}, {}), TableColumn("Amount", {}, {})};
        first.meta().tables.push_back(sales);
        wb.setDefinedName(DefinedName("Margin", "0.25"));
    });
    auto& wb = f.session->workbook();

    const struct {
        const char* typed;
        const char* chip;  // the chip's text, which it inserts
        const char* kind;
        const char* typedOn;
        const char* entry;  // what the cell then holds
        double value;
    } cases[] = {
        {"=my", "'My Sheet'!", "diduz", "A1", "='My Sheet'!A1", 5},
        {"=1+su", "Summary!", "diduz", "A1", "=1+Summary!A1", 8},
        {"=SUM(Sales[Am", "Amount]", "table", ")", "=SUM(Sales[Amount])", 30},
        {"=SUM(Sales[@Am", "Amount]", "table", ")", "=SUM(Sales[@Amount])", std::nan("")},
        {"=SUM(sal", "Sales", "table", "[Amount])", "=SUM(Sales[Amount])", 30},
        {"=marg", "Margin", "name", "*4", "=Margin*4", 1},
        {"=rou", "ROUND", "function", "2.5,0)", "=ROUND(2.5,0)", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        f.session->select(RangeRef::fromA1("D1").value());
        f.session->beginEdit(std::string(), false);
        f.session->userEdited(c.typed);
        const auto assist = AssistStrip::currentAssist(*f.session);
        ASSERT_TRUE(assist);
        const auto chips = AssistStrip::chips(*assist);
        const auto chip =
            std::find_if(chips.begin(), chips.end(), [&](const auto& x) { return x.text == c.chip; });
        ASSERT_NE(chip, chips.end());
        EXPECT_EQ(chip->kind, c.kind);
        ASSERT_TRUE(AssistStrip::pick(*f.session, *assist, *chip));
        f.session->userEdited(f.session->editText.get() + c.typedOn);
        EXPECT_EQ(f.session->editText.get(), c.entry);
        ASSERT_TRUE(f.session->commitEdit()) << f.session->editError.get().value_or("");
        f.session->recalculateAndWait(false);
        const Value v = f.session->read([&] { return wb.sheets[0]->value(0, 3); });
        if (std::isnan(c.value)) {
            EXPECT_TRUE(v.isError()) << "an @ reference outside the table's rows";
        } else {
            ASSERT_TRUE(v.isNumber()) << v.description();
            EXPECT_DOUBLE_EQ(v.asNumber(), c.value);
        }
    }

    // A name, sheet or column already typed in full is not offered again; its completed form is.
    for (const auto& [typed, absent, offered] :
         {std::tuple{"=Sums", "Sums", "Sums!"}, std::tuple{"=Margin", "Margin", ""},
          std::tuple{"=Sales[Amount", "Amount", "Amount]"}}) {
        const auto a = f.assist(typed);
        bool sawOffered = false;
        for (const auto& c : a ? a->candidates : std::vector<FormulaAssist::Candidate>{}) {
            EXPECT_NE(c.text, absent) << typed;
            sawOffered = sawOffered || c.text == offered;
        }
        EXPECT_EQ(sawOffered, *offered != 0) << typed;
    }
}

}  // namespace
