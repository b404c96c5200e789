// The studio model without runs: the script library kept in the workbook's attachments, unique names,
// selection after a deletion, snippets, interpreters and the restricted-mode question.

#include <gtest/gtest.h>

#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"

namespace {

using namespace FeaturePython;
using namespace FeaturePython::Testing;
using Origin = PythonConsent::Origin;
using Review = PythonConsent::Review;

// Exercises the studio model's script list, interpreter choice and restricted switch, almost
// entirely without starting a script. The model keeps its scripts in the workbook, so several
// tests compare the model's list with what PythonScripts loads from the session. The fixture gives
// each test a fresh session, defaults file and support folder, and model(false) starts without
// adding a script. Interpreter probing and discovery finish later, so those tests pump the main
// queue before they look at the result.
struct Library : ::testing::Test, StudioFixture {};

// Keeps the model's own order, so comparing the result checks the order as well as the names.
std::vector<std::string> names(const PythonStudioModel& m) {
    std::vector<std::string> out;
    for (const auto& s : m.scripts()) out.push_back(s.name);
    return out;
}

TEST_F(Library, NewScriptsTakeTheNextFreeNameAndAreStoredInTheWorkbook) {
    auto m = model(false);
    const auto before = session->untrackedChanges();
    m->newScript();
    m->newScript();
    auto third = m->newScript();
    EXPECT_EQ(names(*m), (std::vector<std::string>{"Script", "Script 2", "Script 3"}));
    EXPECT_EQ(third.code, PythonSnippets::starter());
    // Three new scripts count as three untracked changes, and the next line shows that none of
    // them becomes an undo step.
    EXPECT_EQ(session->untrackedChanges(), before + 3);
    EXPECT_FALSE(session->canUndo());
    // Removing the middle script frees its name. The next script takes the gap, Script 2, rather
    // than counting on to Script 4.
    m->remove(m->scripts()[1].id);
    EXPECT_EQ(m->newScript().name, "Script 2");
    // Names collide regardless of case: script, script 2 and script 3 are taken by their
    // capitalised forms, so the suffix becomes 4. The requested lower-case spelling is kept.
    EXPECT_EQ(m->newScript(std::nullopt, std::string("script")).name, "script 4");
    // Three scripts, less one removed, plus two added.
    EXPECT_EQ(DiduzAutomation::PythonScripts::load(session->workbook()).size(), 4u);
    EXPECT_EQ(m->state(third.id), (PythonConsent::ScriptState{Origin::session, Review::none}));
}

TEST_F(Library, RenameTrimsKeepsEightyCharactersAndIgnoresBlanksAndTheSameName) {
    auto m = model();
    const auto id = m->scripts()[0].id;
    const auto edits = session->untrackedChanges();
    // Blank once trimmed, so the old name stays. Neither this call nor the one repeating the
    // current name may count as a change to the workbook.
    m->rename(id, "  \n ");
    m->rename(id, "analysis");
    EXPECT_EQ(session->untrackedChanges(), edits);
    // Trimming has to come before the cut to 80. Cutting first would keep the leading space and 79
    // letters, leaving a name of 79 after the trim.
    m->rename(id, " " + std::string(100, 'x') + " ");
    EXPECT_EQ(m->scripts()[0].name, std::string(80, 'x'));
    EXPECT_EQ(DiduzAutomation::PythonScripts::find(session->workbook(), id)->name, std::string(80, 'x'));
}

TEST_F(Library, DeletingTheSelectedScriptSelectsTheNextOrTheLast) {
    auto m = model(false);
    auto a = m->newScript(), b = m->newScript(), c = m->newScript();
    m->select(b.id);
    // With a, b, c in the list, removing b selects c, which moves into its place. Removing c, then
    // the last entry, falls back to a.
    m->remove(b.id);
    EXPECT_EQ(m->selectedID(), c.id);
    m->remove(c.id);
    EXPECT_EQ(m->selectedID(), a.id);
    const auto revision = m->documentRevision();
    auto d = m->newScript();
    m->select(a.id);
    m->remove(d.id);  // not the selected one
    EXPECT_EQ(m->selectedID(), a.id);
    // The counter must rise by exactly two over newScript, select and remove, so the three calls
    // may not each add one.
    EXPECT_EQ(m->documentRevision(), revision + 2);
    // The last script goes: the selection becomes empty instead of naming a deleted ID, and the
    // workbook holds no script either.
    m->remove(a.id);
    EXPECT_EQ(m->selectedID(), std::nullopt);
    EXPECT_TRUE(DiduzAutomation::PythonScripts::load(session->workbook()).empty());
}

TEST_F(Library, ScriptsOfTheWorkbookLoadInNameOrderAsWorkbookScriptsAndDuplicatesKeepTheirState) {
    // Saved straight into the workbook before the model exists, with beta first, so the order
    // expected below cannot simply be the order of saving.
    for (auto [name, code] : {std::pair{"beta", "b = 1\n"}, std::pair{"Alpha", "a = 1\n"}})
        DiduzAutomation::PythonScripts::save({Platform::Uuid::random().string(), name, code, 0}, session->workbook());
    auto m = model(false);
    EXPECT_EQ(names(*m), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(m->selectedID(), m->scripts()[0].id);
    // A script loaded from the workbook starts unreviewed, unlike one made through newScript.
    EXPECT_FALSE(m->isReviewed(m->scripts()[0].id));
    // Copies go to the end of the list instead of being sorted in, so index 0 is still Alpha for
    // the second call and the copies land at 2 and 3.
    m->duplicate(m->scripts()[0].id);
    m->duplicate(m->scripts()[0].id);
    EXPECT_EQ(m->scripts()[2].name, "Alpha copy");
    EXPECT_EQ(m->scripts()[3].name, "Alpha copy 2");
    // A copy keeps the origin of its source. If it counted as made in this window, duplicating
    // would skip the consent question for text that came with the workbook.
    EXPECT_EQ(m->state(m->scripts()[2].id).origin, Origin::workbook);
}

// A script made in the window runs without a consent sheet, so the sheet's Always Trust is never offered:
// the script list offers it, for the exact text, which a workflow's Python step then finds trusted.
TEST_F(Library, AScriptMadeHereCanBeTrustedForItsExactText) {
    auto m = model(false);
    auto made = m->newScript(std::string("x = 1\n"));
    // Reviewed and trusted are separate states: text made here counts as reviewed at once, but
    // trust needs the explicit call below.
    EXPECT_TRUE(m->isReviewed(made.id));
    EXPECT_FALSE(m->isTrusted(made.id));
    m->alwaysTrust(made.id);
    EXPECT_TRUE(m->isTrusted(made.id));
    // A second store over the same support folder sees only what alwaysTrust left there, not the
    // model's own state.
    DiduzPython::PythonTrust store(folder.path / "support");
    const auto id = DiduzAutomation::PythonScripts::workbookID(session->workbook(), false);
    EXPECT_FALSE(id.empty()) << "the workbook was given its identity";
    // Trust is looked up by the hash of the text, the workbook's ID and whether the run is
    // restricted. Changing the last argument alone is enough to lose it.
    EXPECT_TRUE(store.isTrusted(DiduzPython::codeHash("x = 1\n"), id, true));
    EXPECT_FALSE(store.isTrusted(DiduzPython::codeHash("x = 1\n"), id, false)) << "restricted runs only";
    m->userEdited("x = 2\n");
    EXPECT_FALSE(m->isTrusted(made.id)) << "a changed text is not the one trusted";
}

TEST_F(Library, SnippetsReplaceTheStarterOrABlankTextAndAreInsertedIntoOtherText) {
    auto m = model(false);
    // Picked by position, so reordering the snippets breaks this test; the name check below shows
    // it.
    const auto& histogram = PythonSnippets::all()[4];
    m->insertSnippet(histogram);  // nothing selected: a script of its own
    EXPECT_EQ(m->selected()->name, "Plot a histogram");
    EXPECT_EQ(m->selected()->code, histogram.code);
    m->newScript();
    m->insertSnippet(histogram);
    ASSERT_TRUE(m->pendingInsertion());
    // The new script still holds the starter text, so the insertion carries the marker in front of
    // the snippet. After the edit to x = 1 the same call yields the bare snippet.
    EXPECT_EQ(m->pendingInsertion()->text, std::string(PythonSnippets::replaceAllMarker) + histogram.code);
    m->userEdited("x = 1\n");
    m->insertSnippet(histogram);
    EXPECT_EQ(m->pendingInsertion()->text, histogram.code);
    EXPECT_EQ(m->selected()->code, "x = 1\n");  // the editor applies it and reports the edit
}

TEST_F(Library, InterpretersKeepTheStoredChoiceElsePreferPandasAndRejectOldPythons) {
    auto plain = fakeInterpreter("/usr/bin/python3"), withPandas = fakeInterpreter("/opt/py/bin/python3");
    withPandas.packages["pandas"] = "2.2.3";
    auto m = PythonStudioModel::create(session, environment());
    m->setInterpreters({plain, withPandas});
    // The plain interpreter comes first in the list, so the choice shows that pandas outweighs
    // position.
    EXPECT_EQ(m->interpreterPath(), "/opt/py/bin/python3");
    m->setInterpreterPath("/usr/bin/python3");
    // Both models share one defaults object, so the path set on the first is found by the second
    // and beats the preference for pandas.
    auto again = PythonStudioModel::create(session, environment());
    again->setInterpreters({plain, withPandas});
    EXPECT_EQ(again->interpreter()->path, "/usr/bin/python3");

    // The fake probe reports 3.8.10 for this path. The answer arrives through the main queue,
    // hence the wait for the alert, and the list must stay at two.
    again->addInterpreter("/opt/old/bin/python3.8");
    ASSERT_TRUE(main.runUntil([&] { return again->alert().has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(*again->alert(), "\u201C/opt/old/bin/python3.8\u201D is not a usable Python interpreter. Zelk Vedur needs Python 3.9 or later.");
    EXPECT_EQ(again->interpreters().size(), 2u);
    again->addInterpreter("/home/me/venv/bin/python");
    ASSERT_TRUE(main.runUntil([&] { return again->interpreters().size() == 3; }, std::chrono::seconds(5)));
    // An accepted interpreter goes to the front, becomes the current one and is saved as an extra
    // path. The rejected 3.8 path must not appear in the saved list.
    EXPECT_EQ(again->interpreters().front().path, "/home/me/venv/bin/python");
    EXPECT_EQ(again->interpreterPath(), "/home/me/venv/bin/python");
    EXPECT_EQ(defaults->getStringList(PythonStudioModel::extraPathsKey), (std::vector<std::string>{"/home/me/venv/bin/python"}));

    auto fresh = PythonStudioModel::create(session, environment());
    fresh->discoverIfNeeded();
    fresh->discoverIfNeeded();  // one search at a time
    ASSERT_TRUE(main.runUntil([&] { return fresh->hasDiscovered(); }, std::chrono::seconds(5)));
    // The fake search ignores the paths passed to it and returns one interpreter, so one is
    // expected even though an extra path is stored by now.
    EXPECT_EQ(fresh->interpreters().size(), 1u);
}

TEST_F(Library, LeavingRestrictedModeAsksOnceAnApplicationRunAndRestrictedRunsNeedTheSandbox) {
    // This flag is shared by all models in the process. It is reset here and again below so that
    // the result does not depend on which tests ran earlier.
    PythonStudioModel::unrestrictedConfirmedThisSession() = false;
    auto m = model();
    // The request only opens the question; the model stays restricted until confirmUnrestricted is
    // called.
    m->requestRestricted(false);
    EXPECT_TRUE(m->restricted());
    EXPECT_TRUE(m->showUnrestrictedConfirmation());
    m->confirmUnrestricted();
    EXPECT_FALSE(m->restricted());
    m->requestRestricted(true);
    auto other = model();
    // A different model in the same process switches at once, because the confirmation given on
    // the first one still counts.
    other->requestRestricted(false);
    EXPECT_FALSE(other->restricted());
    EXPECT_FALSE(other->showUnrestrictedConfirmation());
    PythonStudioModel::unrestrictedConfirmedThisSession() = false;

    auto env = environment();
    // A filled optional is the reason why restricted runs cannot start; the fixture's default
    // returns an empty one. The run has to stop with that reason and not fall back to an
    // unrestricted run, which the zero run count confirms.
    env.restrictedUnavailable = [] { return std::optional<std::string>("bubblewrap is not installed."); };
    auto refused = PythonStudioModel::create(session, env);
    refused->setInterpreters({fakeInterpreter()});
    refused->newScript();
    refused->run();
    EXPECT_EQ(refused->alert(), "Restricted mode is unavailable on this system, so the script was not run: bubblewrap is not installed.");
    EXPECT_EQ(runner->runs, 0);
}

}  // namespace
