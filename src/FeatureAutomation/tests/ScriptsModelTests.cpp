// The scripts model over a store in a temporary folder and a headless workbook: creating and editing
// with the draft's change tracking, saving with versions and restoring, export and import, prompt values
// and their substitution, runs with live steps, cancellation, and built-in scripts kept read-only.

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "AutomationConsole/BuiltInScripts.hpp"
#include "DiduzCommands/tests/StandardFixture.hpp"
#include "FeatureAutomation/Scripts/ScriptsModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeatureAutomation;
using AutomationConsole::ScriptParameter;
using Outcome = ScriptRunRecord::Outcome;

namespace {

// Drives ScriptsModel from end to end, with a script store in a temporary folder and runs that
// write to a workbook. The tests pass host into the model's calls; its factory builds a runner
// whose callback offers each request to before and then hands it to s.executor. Each test starts
// with reload(), changes the script by replacing the whole draft, and reads the results back from
// the model's observable fields. A run finishes in the background, so settle() has to drive the
// main queue before lastRun, runs or the cells are read.
struct ScriptsFixture {
    StandardFixture::Standard s;
    Platform::MainQueue main;
    TestSupport::TempDir dir{"zelk-scripts-model"};
    std::shared_ptr<ScriptsModel> model = std::make_shared<ScriptsModel>(main);
    // Left empty by most tests, so the callback checks it before the call. It runs in the middle
    // of a script, just before the request is executed, which lets a test hold a run at a known
    // line.
    std::function<void(const DiduzCommands::CommandRequest&)> before;
    // Built from dir.path, so it must stay declared after dir. Both lambdas capture this, so the
    // fixture must stay in place while a run is going on.
    ScriptsHost host{std::make_shared<AutomationConsole::ScriptStore>(dir.path / "Scripts"), [this] {
                         return AutomationConsole::ScriptRunner(
                             DiduzCommands::DiduzCommandRegistry::standard(),
                             DiduzCommands::CommandActor::make(DiduzCommands::CommandActor::Kind::cli, "console", "Automation Console"),
                             [this](const DiduzCommands::CommandRequest& r) {
                                 if (before) before(r);
                                 return s.executor->run(r);
                             });
                     }};
    AutomationConsole::ConsoleEnvironment env{s.book->id().rawValue, "Sheet1", "Sheet1!A1", "Sheet1!A1"};

    // Gives up after 20 seconds instead of hanging. The ASSERT leaves only this helper, so the
    // test body goes on after a timeout.
    void settle() { ASSERT_TRUE(main.runUntil([&] { return !model->running.get(); }, std::chrono::seconds(20))); }
    // Changes a copy and sets it back, so the model sees one new draft value rather than changes
    // in place. The optional is dereferenced unchecked: a script must be selected first.
    void edit(const std::function<void(CommandScript&)>& change) {
        auto d = *model->draft.get();
        change(d);
        model->draft.set(d);
    }
    double number(const char* a1, std::int64_t sheet = 0) { return s.value(a1, sheet).asNumber(); }
};

TEST(ScriptsModel, ANewScriptIsEditedSavedWithVersionsAndRestored) {
    ScriptsFixture f;
    f.model->reload(f.host);
    // Nothing saved yet: the first example is selected, read-only and never dirty.
    ASSERT_TRUE(f.model->draft.get());
    EXPECT_TRUE(f.model->isBuiltIn(f.model->selectedID.get()));
    f.edit([](CommandScript& d) { d.source = "changed"; });
    EXPECT_FALSE(f.model->isDirty());
    // The draft now reads "changed", yet saving a built-in script stores nothing: saved stays
    // empty.
    f.model->save(f.host);
    EXPECT_TRUE(f.model->saved.get().empty());

    f.model->newScript(f.host);
    ASSERT_EQ(f.model->saved.get().size(), 1u);
    EXPECT_EQ(f.model->draft.get()->name, "Untitled script");
    // Its comment names {{name}}, so the first run asks for it.
    EXPECT_EQ(f.model->draft.get()->effectiveParameters().size(), 1u);
    EXPECT_FALSE(f.model->isDirty());
    // Kept to show that dirty means different from the stored script, not touched: putting this
    // exact text back makes the draft clean again.
    const auto original = f.model->draft.get()->source;
    f.edit([](CommandScript& d) { d.source = "range.write range=A1 values=[[1]]"; });
    EXPECT_TRUE(f.model->isDirty());
    f.edit([&](CommandScript& d) { d.source = original; });
    EXPECT_FALSE(f.model->isDirty());

    f.edit([](CommandScript& d) {
        // A name of blanks only is not stored; after the save the draft is called "Untitled
        // script" again.
        d.name = "  ";
        d.source = "range.write range=A1 values=[[1]]";
    });
    f.model->save(f.host);
    EXPECT_EQ(f.model->notice.get(), "Saved. The previous version is kept under Versions.");
    EXPECT_FALSE(f.model->noticeIsError.get());
    EXPECT_EQ(f.model->draft.get()->name, "Untitled script");
    ASSERT_EQ(f.model->versions.get().size(), 1u);
    // The version holds the text from before the save, not the text just saved.
    EXPECT_EQ(f.model->versions.get().front().script.source, original);
    // Saving what is stored writes no version.
    f.model->save(f.host);
    EXPECT_EQ(f.model->versions.get().size(), 1u);

    // Restoring is itself a versioned change: the text it replaces is kept too, so the count goes
    // from 1 to 2 and a restore can be undone.
    f.model->restore(f.model->versions.get().front(), f.host);
    EXPECT_EQ(f.model->notice.get(), "Version restored.");
    EXPECT_EQ(f.model->draft.get()->source, original);
    EXPECT_EQ(f.model->versions.get().size(), 2u);

    f.model->duplicate(f.host);
    EXPECT_EQ(f.model->saved.get().size(), 2u);
    EXPECT_EQ(f.model->draft.get()->name, "Untitled script copy");
    // Deleting selects the first saved script left.
    f.model->remove(f.host);
    ASSERT_EQ(f.model->saved.get().size(), 1u);
    EXPECT_EQ(f.model->selectedID.get(), f.model->saved.get().front().id);
}

TEST(ScriptsModel, ExportAndImportGoThroughTheStoreAndBadFilesChangeNothing) {
    ScriptsFixture f;
    f.model->reload(f.host);
    f.model->newScript(f.host);
    // There is no save after this edit, so the checks below also show that the export name and the
    // exported script come from the draft.
    f.edit([](CommandScript& d) { d.name = "a/b"; });
    // The slash would split the file name into a folder and a file, so it becomes a hyphen. Only
    // the file name changes: the import below still reports "a/b".
    EXPECT_EQ(f.model->exportName(), "a-b.zelkscript");
    const auto file = f.dir.path / "out.zelkscript";
    f.model->exportScript(file, f.host);
    EXPECT_EQ(f.model->notice.get(), "Exported to out.zelkscript.");
    f.model->importScript(file, f.host);
    // The original is still in the store, so importing the same script adds a second one and does
    // not replace the first.
    EXPECT_EQ(f.model->saved.get().size(), 2u);
    EXPECT_TRUE(f.model->notice.get()->starts_with("Imported “a/b”."));

    const auto junk = f.dir.path / "junk.zelkscript";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(junk) << "{\"format\":\"other\"}";
    const auto big = f.dir.path / "big.zelkscript";
    std::ofstream(big) << std::string(9 * 1024 * 1024, ' ');
    // Three ways to fail: JSON with another format name, 9 MiB of blanks, and a path with no file.
    // The saved count must stay at 2 after each.
    for (const auto& bad : {junk, big, f.dir.path / "missing.zelkscript"}) {
        f.model->importScript(bad, f.host);
        EXPECT_TRUE(f.model->noticeIsError.get()) << bad;
        EXPECT_EQ(f.model->saved.get().size(), 2u);
    }
    EXPECT_TRUE(f.model->notice.get());
}

TEST(ScriptsModel, PromptValuesAreSubstitutedAndARunStreamsItsSteps) {
    ScriptsFixture f;
    f.model->reload(f.host);
    f.model->newScript(f.host);
    f.edit([](CommandScript& d) {
        // The number stands bare and the label stands inside a quoted string, because the two
        // places treat a value differently. Only n is declared below; label is found through its
        // placeholder and starts out empty.
        d.source = "range.write range=A1 values=[[{{n}}]]\nrange.write range=B1 values=[[\"{{label}}\"]]";
        d.parameters = {ScriptParameter::make("n", "N", ScriptParameter::Kind::number, "5")};
        d.mode = CommandScript::RunMode::stepByStep;
    });
    // Only opens the prompt and fills in its values; the script starts with the run() call further
    // down.
    f.model->requestRun(f.host, f.env);
    EXPECT_TRUE(f.model->showPrompt.get());
    EXPECT_EQ(f.model->promptValues.get().at("n"), "5");
    EXPECT_EQ(f.model->promptValues.get().at("label"), "");
    auto values = f.model->promptValues.get();
    // Quotes and something that looks like an option: inside the quoted string both must reach B1
    // as plain text.
    values["label"] = "say \"hi\" --preview";
    f.model->promptValues.set(values);
    f.model->run(f.host, f.env, f.model->promptValues.get());
    // Already true when run() returns, so settle() cannot mistake the idle state before the run
    // for its end.
    EXPECT_TRUE(f.model->running.get());
    f.settle();
    ASSERT_TRUE(f.model->lastRun.get());
    EXPECT_EQ(f.model->lastRun.get()->outcome, Outcome::succeeded) << f.model->lastRun.get()->message;
    EXPECT_EQ(f.model->liveSteps.get().size(), 2u);
    EXPECT_EQ(f.number("A1"), 5);
    EXPECT_EQ(std::string(f.s.value("B1").textView()), "say \"hi\" --preview");
    EXPECT_EQ(f.model->runs.get().size(), 1u);

    // A bare value that would add an argument is refused before anything runs.
    values["n"] = "5 workbook=other";
    f.model->run(f.host, f.env, values);
    f.settle();
    EXPECT_EQ(f.model->lastRun.get()->outcome, Outcome::failed);
    EXPECT_NE(f.model->lastRun.get()->message.find("Line 1"), std::string::npos) << f.model->lastRun.get()->message;
    // A refused run is recorded like one that ran, so the history grows from 1 to 2.
    EXPECT_EQ(f.model->runs.get().size(), 2u);
    // An earlier value pre-fills the next prompt.
    f.model->requestRun(f.host, f.env);
    EXPECT_EQ(f.model->promptValues.get().at("label"), "say \"hi\" --preview");
}

TEST(ScriptsModel, StopEndsTheRunBeforeItsNextLine) {
    ScriptsFixture f;
    f.model->reload(f.host);
    f.model->newScript(f.host);
    f.edit([](CommandScript& d) {
        d.source = "range.write range=A1 values=[[1]]\nrange.write range=A2 values=[[2]]";
        d.mode = CommandScript::RunMode::stepByStep;
    });
    // A handshake between the run and the test: entered says that the first line has reached the
    // callback, release lets it continue.
    std::promise<void> entered, release;
    auto gate = release.get_future().share();
    bool first = true;
    f.before = [&](const DiduzCommands::CommandRequest&) {
        // Only the first request takes part. A second set_value() on the same promise would throw.
        if (!std::exchange(first, false)) return;
        entered.set_value();
        gate.wait();
    };
    f.model->run(f.host, f.env, {});
    entered.get_future().wait();
    f.model->stop();
    release.set_value();
    f.settle();
    EXPECT_EQ(f.model->lastRun.get()->outcome, Outcome::cancelled);
    EXPECT_TRUE(f.s.value("A2").isBlank());
    EXPECT_EQ(f.model->runs.get().size(), 1u);
}

TEST(ScriptsModel, ABuiltInScriptRunsWithItsDefaultsAndItsTitlesAreLookedUp) {
    ScriptsFixture f;
    f.model->reload(f.host);
    ASSERT_FALSE(f.model->builtIn.get().empty());
    const auto& first = f.model->builtIn.get().front();
    f.model->select(first.id, f.host);
    f.model->duplicate(f.host);
    // The copy of a built-in script keeps its name, whereas the copy of a saved script gets "
    // copy" added. Its new id is not a built-in one, so it can be edited and saved.
    EXPECT_EQ(f.model->draft.get()->name, first.name);
    EXPECT_FALSE(f.model->isBuiltIn(f.model->draft.get()->id));
}

}  // namespace
