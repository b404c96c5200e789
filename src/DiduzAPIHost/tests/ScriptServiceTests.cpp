/*
 * Takes one script through the service's scripting path against a fake workbook session. The
 * script is saved in the store, run by the script runner on a worker thread while the test thread
 * serves the app's queue, and its record is appended to the store and read back. Running and
 * recording are separate steps: the runner returns the record, and the caller hands it to the
 * store. The workbook's own history is read by the script itself, to show under which actor the
 * change was made.
 */
#include <gtest/gtest.h>

#include <future>

#include "AutomationConsole/BuiltInScripts.hpp"
#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzHost/tests/FakeSession.hpp"

using namespace DiduzAPIHost;
using namespace AutomationConsole;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The service's script runner runs saved scripts as the console, and its store keeps them in the
// automation folder.
TEST(ScriptService, RunsScriptsAsTheConsoleAndKeepsThemInTheAutomationFolder) {
    ServiceFixture::App app;
    auto session = std::make_shared<FakeSessions::FakeSession>();
    const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    app.build();
    const auto store = app.service->scripts();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->directory(), app.folder() / "Scripts");
    // The mask leaves just the permission bits; owner_all alone means that group and others have
    // no access.
    EXPECT_EQ(fs::status(store->directory()).permissions() & fs::perms::all, fs::perms::owner_all);

    CommandScript script;
    script.id = Platform::Uuid::random();
    script.name = "Fill";
    script.mode = CommandScript::RunMode::stepByStep;
    // The comment line is not a step, so two steps are reported. The parameter n turns {{n}} into
    // 42 before the write, and history.list comes second so that it sees that write.
    script.source = "# the front window's workbook\nrange.write range=A1 values=[[{{n}}]]\n$h = history.list";
    script.parameters = {ScriptParameter::make("n", "Amount", ScriptParameter::Kind::number)};
    script = store->save(script, std::chrono::system_clock::now());

    const auto runner = app.service->scriptRunner();
    EXPECT_EQ(runner.actor().displayName, "Automation Console");
    // On a worker, as the console runs scripts, while the main queue serves what must run there.
    std::vector<ScriptStepRecord> seen;
    // The step callback fills seen through a reference. It is read only after running.get(), when
    // the worker has finished, so it needs no lock.
    auto running = std::async(std::launch::async, [&] {
        return runner.run(script, {{"n", "42"}}, ConsoleEnvironment(window->id().rawValue, "Sheet1", std::nullopt, std::nullopt), std::nullopt, [&](const ScriptStepRecord& r) { seen.push_back(r); });
    });
    // Waiting on the future directly would leave the queue unserved while the script needs it. The
    // limit of 20 seconds turns a stuck run into a failure.
    ASSERT_TRUE(app.queue.runUntil([&] { return running.wait_for(0s) == std::future_status::ready; }, 20s));
    const auto record = running.get();
    ASSERT_EQ(record.outcome, ScriptRunRecord::Outcome::succeeded) << record.message;
    EXPECT_EQ(seen.size(), 2u);
    const JSONValue& history = *record.steps[1].output;
    // The list holds the change made by the first step; the name on it must be the console's and
    // not the user interface's.
    const auto* changes = history["changes"].arrayValue();
    ASSERT_TRUE(changes && !changes->empty()) << history.text();
    EXPECT_EQ(changes->back()["actor"]["displayName"], JSONValue("Automation Console")) << history.text();
    store->append(record);
    ASSERT_EQ(store->runs(script.id).size(), 1u);
    EXPECT_EQ(store->runs(script.id)[0].parameters.at("n"), "42");
    // The built-in scripts the centre's registry can run are offered.
    EXPECT_FALSE(BuiltInScripts::available(runner.registry()).empty());
    app.service->shutdown();
}

}  // namespace
