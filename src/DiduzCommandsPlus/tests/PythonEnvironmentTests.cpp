// python.environment through the executor: the interpreters the host finds, restricted mode's state, who may
// ask for unrestricted runs, and a new discovery on every call, which sees what changed since the last one.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzCommands;

// Builds an interpreter record with no program behind it. Whatever the path, it is marked as a
// virtual environment, which is why the reply's source is "venv" below. In the chained assignment
// executable takes the moved text first and path then copies it, so both hold the same value.
DiduzPython::PythonInterpreter fake(std::string path, std::string version) {
    DiduzPython::PythonInterpreter p;
    p.path = p.executable = std::move(path);
    p.version = std::move(version);
    p.source = DiduzPython::PythonInterpreter::Source::venv;
    p.isVirtualEnv = true;
    p.packages = {{"numpy", "1.26.4"}};
    return p;
}

// A registry whose discovery is replaced by a fixed list and a counter. Each run makes a new
// executor over the same registry, so a list remembered between calls would show as a count that
// is too low.
struct Environment {
    // Shared with the discovery callback, which the registered commands may hold longer than the
    // constructor runs; copies of the host options still add to the one count.
    std::shared_ptr<std::atomic<int>> discoveries = std::make_shared<std::atomic<int>>(0);
    DiduzCommandRegistryPtr registry = DiduzCommandRegistry::standard();

    explicit Environment(std::vector<DiduzPython::PythonInterpreter> found) {
        DiduzCommandsPlus::PlusCommandsHost host;
        // The list is captured by value because found is a constructor parameter and is gone when
        // the command later asks for it.
        host.python.discover = [found, counter = discoveries] {
            ++*counter;
            return found;
        };
        // Grants by kind of actor: the default cli actor of run() is refused and the ui actor is
        // allowed, so one environment gives both answers.
        host.python.allowUnrestricted = [](const CommandActor& actor) { return actor.kind == CommandActor::Kind::ui; };
        DiduzCommandsPlus::registerPlusCommands(*registry, host);
    }
    // The workbook directory is empty, so the command has to answer without any workbook. A
    // refused request leaves as an exception, which the empty identifier test catches.
    JSONValue run(JSONValue input, CommandActor actor = CommandActor::cli()) const {
        auto executor = DiduzCommandExecutor::make(registry, std::make_shared<HeadlessWorkbookDirectory>(),
                                                   DiduzPermissionPolicy::allowAll(), FileAccessPolicy::denyAll());
        return executor->run(CommandRequest::of("python.environment", std::move(input), actor, ExecutionMode::commit, std::nullopt))
            .output;
    }
};

}  // namespace

TEST(PythonEnvironment, DescribesTheInterpretersFoundBestFirst) {
    Environment env({fake("/home/u/venv/bin/python3", "3.12.1"), fake("/usr/bin/python3", "3.11.2")});
    // The first of the four discoveries counted at the end of this test.
    auto out = env.run(JSONValue::object());
    EXPECT_EQ(out["available"].boolValue(), true);
    // The reply's interpreter is the first element of the discovered list; both fakes stay in
    // interpreters.
    EXPECT_EQ(*out["interpreter"]["path"].stringValue(), "/home/u/venv/bin/python3");
    EXPECT_EQ(*out["interpreter"]["source"].stringValue(), "venv");
    EXPECT_EQ(*out["interpreter"]["packages"]["numpy"].stringValue(), "1.26.4");
    EXPECT_EQ(out["interpreters"].arrayValue()->size(), 2u);
    EXPECT_EQ(out["unrestrictedAllowed"].boolValue(), false);
    EXPECT_EQ(env.run(JSONValue::object(), CommandActor::ui())["unrestrictedAllowed"].boolValue(), true);
    // The host sets no limit here, so this is the default, the same four that the concurrency test
    // of python.execute reaches.
    EXPECT_EQ(out["limits"]["maxConcurrentRuns"].intValue(), 4);
    // Whether the sandbox works depends on the machine running the test, so the expected values
    // are computed. A problem text is present exactly when restricted mode is unavailable.
    const auto problem = DiduzPython::Sandbox::unavailabilityReason();
    EXPECT_EQ(out["restrictedModeAvailable"].boolValue(), !problem);
    EXPECT_EQ(out["restrictedModeProblem"].stringValue() != nullptr, problem.has_value());

    // Nothing is kept from one call to the next, with or without the older clients' refresh.
    env.run(JSONValue::object());
    env.run(JSONValue::object({{"refresh", JSONValue(false)}}));
    // Four runs, four discoveries: the cli call, the ui call, the plain repeat and the one with
    // refresh set to false.
    EXPECT_EQ(env.discoveries->load(), 4);
}

TEST(PythonEnvironment, WithoutAnInterpreterNothingIsAvailable) {
    Environment env({});
    auto out = env.run(JSONValue::object());
    EXPECT_EQ(out["available"].boolValue(), false);
    EXPECT_TRUE(out["interpreter"].isNull());
    // False even on a machine whose sandbox works, since there is no interpreter to run inside it.
    EXPECT_EQ(out["restrictedModeAvailable"].boolValue(), false);
}

// With the standard discovery over fixture folders: the user's chosen interpreter answers another version,
// the choice names an interpreter too old to use, and the one left is made writable by every user; each
// change is in the next answer, and the unsafe choice is said.
TEST(PythonEnvironment, EachCallSeesTheInterpretersAsTheyAreNow) {
    namespace D = DiduzPython::PythonDiscovery;
    // Every root below lies in this folder, so interpreters installed on the machine do not enter
    // the answers.
    TestSupport::TempDir dir("zelk-python-environment");
    D::Roots roots;
    roots.support = dir / "support";
    roots.home = dir / "home";
    roots.programFolders = {dir / "local"};
    // Nothing creates the folder "none", so this root finds no interpreter and the fallback has to
    // come from programFolders.
    roots.systemInterpreter = dir / "none" / "python3";
    // A program that answers the probe as an interpreter of `version` does.
    const auto interpreter = [&](const std::string& folder, const std::string& version) {
        const auto path = dir / folder / "python3";
        std::filesystem::create_directories(path.parent_path());
        const auto answer = nlohmann::json{{"version", version}, {"executable", path.string()}, {"real_executable", path.string()},
                                           {"prefix", (dir / folder).string()}, {"is_venv", false}}.dump();
        // The quoted heredoc word keeps the shell from expanding anything in the JSON. The mode
        // set next makes the file executable and leaves writing to its owner, the state that the
        // 0777 steps break.
        TestSupport::writeText(path, "#!/bin/sh\ncat <<'JSON'\n" + answer + "\nJSON\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    };
    // This folder is not among programFolders, so the interpreter is reached through the stored
    // choice, while "local" is reached through programFolders.
    const auto chosen = interpreter("chosen", "3.12.1");
    const auto local = interpreter("local", "3.11.2");
    D::setSelectedInterpreterPath(roots.support, chosen);

    DiduzCommandsPlus::PlusCommandsHost host;
    // With roots given and no discover callback, the standard discovery runs and starts the
    // fixture programs.
    host.python.discoveryRoots = roots;
    auto registry = DiduzCommandRegistry::standard();
    DiduzCommandsPlus::registerPlusCommands(*registry, host);
    // Returns the whole result, since the steps check the warnings as well as the output. The
    // registry is shared by all steps, so an answer kept from an earlier one would be noticed.
    const auto run = [&] {
        auto executor = DiduzCommandExecutor::make(registry, std::make_shared<HeadlessWorkbookDirectory>(),
                                                   DiduzPermissionPolicy::allowAll(), FileAccessPolicy::denyAll());
        return executor->run(CommandRequest::of("python.environment", JSONValue::object(), CommandActor::cli(), ExecutionMode::commit,
                                                std::nullopt));
    };

    // The steps build on each other: every change is made to the files and the choice that the
    // step before left, so their order matters.
    struct Step {
        const char* change;
        std::function<void()> make;
        std::string path, version;  // of the interpreter answered; empty: none
        const char* warning;        // part of the one warning; empty: none
    };
    const Step steps[] = {
        {"as found first", [] {}, chosen, "3.12.1", ""},
        {"the chosen interpreter's version changed", [&] { interpreter("chosen", "3.13.0"); }, chosen, "3.13.0", ""},
        {"the choice names a Python 3.8", [&] { D::setSelectedInterpreterPath(roots.support, interpreter("old", "3.8.18")); }, local,
         "3.11.2", ""},
        {"the choice is back, writable by every user",
         [&] {
             // The step before pointed the choice at "old", so it is set back first. The file
             // still answers 3.13.0 by now, yet the expected answer is local's 3.11.2.
             D::setSelectedInterpreterPath(roots.support, chosen);
             ::chmod(chosen.c_str(), 0777);
         },
         local, "3.11.2", " can be modified by every user of this computer."},
        {"the last one is writable by every user too", [&] { ::chmod(local.c_str(), 0777); }, "", "", "was not started"},
    };
    for (const auto& step : steps) {
        step.make();
        const auto result = run();
        const auto& out = result.output;
        if (step.path.empty()) {
            EXPECT_EQ(out["available"].boolValue(), false) << step.change;
            EXPECT_TRUE(out["interpreter"].isNull()) << step.change;
        } else {
            EXPECT_EQ(out["available"].boolValue(), true) << step.change;
            // A missing text is compared as the empty one, so a wrong reply fails the check
            // instead of dereferencing null.
            EXPECT_EQ(out["interpreter"]["path"].stringValue() ? *out["interpreter"]["path"].stringValue() : "", step.path) << step.change;
            EXPECT_EQ(out["interpreter"]["version"].stringValue() ? *out["interpreter"]["version"].stringValue() : "", step.version)
                << step.change;
            // Being passed over is not enough: the 3.8.18 interpreter must be absent from the list
            // too, also while the choice names it.
            for (auto& listed : *out["interpreters"].arrayValue())
                EXPECT_NE(*listed["version"].stringValue(), "3.8.18") << step.change << ": too old to be listed";
        }
        if (std::string(step.warning).empty()) {
            EXPECT_TRUE(result.warnings.empty()) << step.change << ": " << (result.warnings.empty() ? "" : result.warnings.front());
        } else {
            // Fatal, because front() on an empty list is undefined.
            ASSERT_EQ(result.warnings.size(), 1u) << step.change;
            EXPECT_NE(result.warnings.front().find(step.warning), std::string::npos) << result.warnings.front();
            // The warning names the chosen path in the last step too, where local is refused as
            // well.
            EXPECT_NE(result.warnings.front().find(chosen), std::string::npos) << result.warnings.front();
        }
    }
}

// The workbook field every command shares names a workbook by at least one character: the empty text is
// refused by the input's check, before any command looks for a workbook, in every command that takes it.
TEST(PythonEnvironment, TheEmptyWorkbookIdentifierIsRefusedByEveryCommand) {
    // An interpreter is present, so the refusal cannot come from a missing one.
    Environment env({fake("/usr/bin/python3", "3.11.2")});
    try {
        env.run(JSONValue::object({{"workbook", JSONValue("")}}));
        ADD_FAILURE() << "an empty workbook identifier was accepted";
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), DiduzCommandError::Code::invalidInput) << e.message();
        EXPECT_TRUE(e.message().starts_with("$.workbook: ")) << e.message();
    }
    // Checked against each schema directly, without running the commands. Other required fields
    // are missing too, so the check looks for one issue at $.workbook among possibly several.
    const JSONValue empty = JSONValue::object({{"workbook", JSONValue("")}});
    int taking = 0;
    for (const CommandDescriptor& d : env.registry->descriptors()) {
        const auto& props = d.inputSchema.properties;
        if (std::none_of(props.begin(), props.end(), [](const auto& p) { return p.name == "workbook"; }))
            continue;
        ++taking;
        const auto issues = d.inputSchema.issues(empty);
        EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [](const auto& i) {
            return i.path == "$.workbook";
        })) << d.id;
    }
    // Keeps the loop from passing without checking anything, should the field be renamed or the
    // registry come up nearly empty.
    EXPECT_GT(taking, 50);
}

// Each choice of python.execute's sheet is described, as the other commands' sheet fields are.
TEST(PythonEnvironment, TheSheetChoicesOfARunAreDescribed) {
    Environment env({});
    const auto command = env.registry->command("python.execute");
    ASSERT_TRUE(command);
    const auto& props = command->descriptor().inputSchema.properties;
    const auto sheet =
        std::find_if(props.begin(), props.end(), [](const auto& p) { return p.name == "diduz"; });
    // Fatal, since the iterator is dereferenced next.
    ASSERT_NE(sheet, props.end());
    ASSERT_EQ(sheet->schema.alternatives.size(), 2u);
    // A missing description and an empty one fail alike.
    for (const auto& alternative : sheet->schema.alternatives)
        EXPECT_FALSE(alternative.description.value_or("").empty())
            << CommandSchema::toString(alternative.kind);
}
