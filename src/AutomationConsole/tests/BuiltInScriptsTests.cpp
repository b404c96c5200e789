/*
 * Checks the built-in scripts at three levels: their fixed data, which of them a registry lets the
 * console offer, and what happens when they run. The run test sends each request through the
 * fixture's executor to one shared set of workbooks, so what one script changes is there for the
 * next. It then asks for transactions that must be refused before any command goes out.
 */
#include <gtest/gtest.h>

#include "AutomationConsole/BuiltInScripts.hpp"
#include "AutomationConsole/ScriptRunner.hpp"
#include "DiduzCommands/tests/StandardFixture.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace AutomationConsole;
using Outcome = ScriptRunRecord::Outcome;

namespace {

TEST(BuiltInScripts, FixedIdsModesAndTheModelMatrix) {
    const auto& all = BuiltInScripts::all();
    // An ASSERT, since the indexing up to all[9] below needs ten entries.
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(Platform::toUpper(all[0].id.string()), "0A11C0DE-0000-4000-8000-000000000001");
    // The number in the id is written in decimal digits: the tenth script ends in 10, not in a
    // hexadecimal A.
    EXPECT_EQ(Platform::toUpper(all[9].id.string()), "0A11C0DE-0000-4000-8000-000000000010");
    for (const auto& s : all) {
        EXPECT_EQ(s.mode, CommandScript::RunMode::stepByStep);
        EXPECT_EQ(s.updatedAt, BuiltInScripts::epoch());
        EXPECT_TRUE(BuiltInScripts::isBuiltIn(s.id));
        // Every declared parameter is used, so its default applies.
        EXPECT_EQ(s.effectiveParameters().size(), s.parameters.size()) << s.name;
    }
    EXPECT_FALSE(BuiltInScripts::isBuiltIn(Platform::Uuid::random()));
    EXPECT_EQ(DiduzCommands::isoDateText(BuiltInScripts::epoch()), "2026-11-18T11:06:40Z");
    // Revenue already grows in Year 1, while operating expenses start at their assumption and grow
    // from Year 2. With a base of 100 and growth of 10%, revenue is 110, then 121. Each later year
    // refers to the column before it, and MAX(0, ...) keeps a loss from producing negative taxes.
    EXPECT_EQ(BuiltInScripts::modelMatrix(5),
              R"m([["","Year 1","Year 2","Year 3","Year 4","Year 5"],["Revenue","=Assumptions!$B$2*(1+Assumptions!$B$3)","=B2*(1+Assumptions!$B$3)","=C2*(1+Assumptions!$B$3)","=D2*(1+Assumptions!$B$3)","=E2*(1+Assumptions!$B$3)"],["Gross profit","=B2*Assumptions!$B$4","=C2*Assumptions!$B$4","=D2*Assumptions!$B$4","=E2*Assumptions!$B$4","=F2*Assumptions!$B$4"],["Operating expenses","=Assumptions!$B$5","=B4*(1+Assumptions!$B$6)","=C4*(1+Assumptions!$B$6)","=D4*(1+Assumptions!$B$6)","=E4*(1+Assumptions!$B$6)"],["EBIT","=B3-B4","=C3-C4","=D3-D4","=E3-E4","=F3-F4"],["Taxes","=MAX(0,B5)*Assumptions!$B$7","=MAX(0,C5)*Assumptions!$B$7","=MAX(0,D5)*Assumptions!$B$7","=MAX(0,E5)*Assumptions!$B$7","=MAX(0,F5)*Assumptions!$B$7"],["Net income","=B5-B6","=C5-C6","=D5-D6","=E5-E6","=F5-F6"],["Net margin","=B7/B2","=C7/C2","=D7/D2","=E7/E2","=F7/F2"]])m");
}

TEST(BuiltInScripts, OfferedWhenEveryCommandIsRegistered) {
    const auto standard = DiduzCommands::DiduzCommandRegistry::standard();
    std::vector<std::string> names;
    // The comparison below also fixes the order, so reordering the built-in scripts breaks this
    // test.
    for (const auto& s : BuiltInScripts::available(*standard)) names.push_back(s.name);
    // The standard set lacks the PDF commands.
    EXPECT_EQ(names, (std::vector<std::string>{"Create a financial model", "Import a CSV", "Clean missing values",
                                               "Run a regression", "Generate a dashboard", "Recalculate a workbook",
                                               "Audit formulas", "Build a DCF model", "Process multiple workbooks"}));
    EXPECT_FALSE(BuiltInScripts::supportsPDFExport(*standard));
    // A registry with no commands must offer nothing, which shows that the filter looks at the
    // registry passed in.
    DiduzCommands::DiduzCommandRegistry empty;
    EXPECT_TRUE(BuiltInScripts::available(empty).empty());
}

// Each offered script runs with its defaults on a small headless workbook, step by step and, where its
// lines allow, as one transaction undone in one step.
TEST(BuiltInScripts, RunWithTheirDefaults) {
    StandardFixture::Standard s;
    // Four data rows under a header, with one empty amount and one repeated row, written through
    // the same executor the scripts use.
    s.run("range.write", StandardFixture::json(R"j({"range": "A1", "values": [["category", "amount"], ["a", 1], ["a", null], ["b", 2], ["b", 2]]})j"));
    ScriptRunner runner(DiduzCommands::DiduzCommandRegistry::standard(), DiduzCommands::CommandActor::cli(),
                        [&](const DiduzCommands::CommandRequest& r) { return s.executor->run(r); });
    const ConsoleEnvironment env(s.book->id().rawValue, "Sheet1", "Sheet1!A1:B5", "Sheet1!A1");
    for (const auto& script : BuiltInScripts::available(*DiduzCommands::DiduzCommandRegistry::standard())) {
        if (script.id == BuiltInScripts::idOf(2)) continue;  // needs a file
        // No values are passed, so each parameter falls back to its default; a script whose
        // default is missing or unusable shows up here.
        const auto record = runner.run(script, {}, env);
        if (script.id == BuiltInScripts::idOf(4)) {
            // Its default regressor column holds the categories here: refused before anything is written.
            EXPECT_EQ(record.message, "Stopped at line 1: No row has a number in every column.");
            continue;
        }
        EXPECT_EQ(record.outcome, Outcome::succeeded) << script.name << ": " << record.message;
    }
    const auto created = s.run("workbook.list", JSONValue::object());
    // Counted after the whole loop: the fixture's workbook and one more. Another script that left
    // a new workbook in the list would make it three.
    EXPECT_EQ(created["workbooks"].arrayValue()->size(), 2u);  // the financial model's workbook
    // As one transaction: the auditor is no transaction step, and the financial model captures.
    const auto audited = runner.run(BuiltInScripts::all()[7], {}, env, CommandScript::RunMode::transaction);
    EXPECT_EQ(audited.message,
              "This script cannot run as one transaction: workbook.audit (line 1) cannot be a transaction step. Nothing was run.");
    const auto refused = runner.run(BuiltInScripts::all()[0], {}, env, CommandScript::RunMode::transaction);
    EXPECT_EQ(refused.outcome, Outcome::failed);
    EXPECT_TRUE(refused.message.starts_with("This script cannot run as one transaction: Line 2 captures")) << refused.message;
}

}  // namespace
