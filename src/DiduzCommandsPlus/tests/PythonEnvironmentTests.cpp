// python.environment through the executor: the interpreters the host finds, restricted mode's state, who may
// ask for unrestricted runs, and one discovery shared until a refresh.

#include <gtest/gtest.h>

#include <atomic>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzPython/Sandbox.hpp"

namespace {

using namespace DiduzCommands;

DiduzPython::PythonInterpreter fake(std::string path, std::string version) {
    DiduzPython::PythonInterpreter p;
    p.path = p.executable = std::move(path);
    p.version = std::move(version);
    p.source = DiduzPython::PythonInterpreter::Source::venv;
    p.isVirtualEnv = true;
    p.packages = {{"numpy", "1.26.4"}};
    return p;
}

struct Environment {
    std::shared_ptr<std::atomic<int>> discoveries = std::make_shared<std::atomic<int>>(0);
    DiduzCommandRegistryPtr registry = DiduzCommandRegistry::standard();

    explicit Environment(std::vector<DiduzPython::PythonInterpreter> found) {
        DiduzCommandsPlus::PlusCommandsHost host;
        host.python.discover = [found, counter = discoveries] {
            ++*counter;
            return found;
        };
        host.python.allowUnrestricted = [](const CommandActor& actor) { return actor.kind == CommandActor::Kind::ui; };
        DiduzCommandsPlus::registerPlusCommands(*registry, host);
    }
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
    auto out = env.run(JSONValue::object());
    EXPECT_EQ(out["available"].boolValue(), true);
    EXPECT_EQ(*out["interpreter"]["path"].stringValue(), "/home/u/venv/bin/python3");
    EXPECT_EQ(*out["interpreter"]["source"].stringValue(), "venv");
    EXPECT_EQ(*out["interpreter"]["packages"]["numpy"].stringValue(), "1.26.4");
    EXPECT_EQ(out["interpreters"].arrayValue()->size(), 2u);
    EXPECT_EQ(out["unrestrictedAllowed"].boolValue(), false);
    EXPECT_EQ(env.run(JSONValue::object(), CommandActor::ui())["unrestrictedAllowed"].boolValue(), true);
    EXPECT_EQ(out["limits"]["maxConcurrentRuns"].intValue(), 4);
    const auto problem = DiduzPython::Sandbox::unavailabilityReason();
    EXPECT_EQ(out["restrictedModeAvailable"].boolValue(), !problem);
    EXPECT_EQ(out["restrictedModeProblem"].stringValue() != nullptr, problem.has_value());

    env.run(JSONValue::object());
    EXPECT_EQ(env.discoveries->load(), 1);
    env.run(JSONValue::object({{"refresh", JSONValue(true)}}));
    EXPECT_EQ(env.discoveries->load(), 2);
}

TEST(PythonEnvironment, WithoutAnInterpreterNothingIsAvailable) {
    Environment env({});
    auto out = env.run(JSONValue::object());
    EXPECT_EQ(out["available"].boolValue(), false);
    EXPECT_TRUE(out["interpreter"].isNull());
    EXPECT_EQ(out["restrictedModeAvailable"].boolValue(), false);
}
