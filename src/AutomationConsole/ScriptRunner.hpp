#pragma once

// Runs command scripts: splits the substituted source into numbered console lines, checks a script, says
// whether it can run as one transaction, and runs it as one `transaction.run` command (all lines or
// nothing) or step by step (one command a line, with captures, loops, previews and expected revisions).
// A run never throws: every problem becomes the outcome, message and steps of its record.
//
// The runner executes nothing itself: every request goes to the execute function its creator gives (the
// command executor of the console's host). A run blocks the calling thread while a command runs, so
// callers run it on a worker, never on the main thread where window commands run. A run's cancellation
// token is checked before every step and passed on with every request, so a command that has not
// committed when it fires commits nothing.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AutomationConsole/CommandScript.hpp"
#include "AutomationConsole/ConsoleResolver.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"

namespace AutomationConsole {

class ScriptRunner {
  public:
    using Execute = std::function<DiduzCommands::DiduzCommandResult(const DiduzCommands::CommandRequest&)>;
    using Values = std::map<std::string, std::string, std::less<>>;
    using StepObserver = std::function<void(const ScriptStepRecord&)>;

    // One command line of a script.
    struct Parsed {
        std::int64_t number = 0;  // counted from 1 over every line, blank and comment lines included
        std::string text;         // trimmed of blanks at both ends
        ConsoleLine line;
    };

    ScriptRunner(DiduzCommands::DiduzCommandRegistryPtr registry, DiduzCommands::CommandActor actor, Execute execute);

    const DiduzCommands::DiduzCommandRegistry& registry() const { return *registry_; }
    const DiduzCommands::CommandActor& actor() const { return actor_; }

    // Throws ConsoleError ("Line N: " + the parser's message).
    static std::vector<Parsed> parse(std::string_view source);
    // Empty when the script passes (values substituted leniently).
    std::vector<ConsoleError> check(const CommandScript& script, const Values& values) const;
    TransactionEligibility transactionEligibility(const CommandScript& script, const Values& values) const;

    // `mode` absent: the script's own. `onStep` is called on the running thread after each record is added.
    ScriptRunRecord run(const CommandScript& script, const Values& values, const ConsoleEnvironment& environment,
                        std::optional<CommandScript::RunMode> mode = std::nullopt, const StepObserver& onStep = {},
                        DiduzCommands::CancellationTokenPtr cancellation = nullptr) const;

  private:
    struct Ending {
        ScriptRunRecord::Outcome outcome;
        std::string message;
    };
    TransactionEligibility eligibility(const std::vector<Parsed>& lines) const;
    Ending runTransaction(const CommandScript& script, const std::vector<Parsed>& lines, const ConsoleEnvironment& env,
                          std::vector<ScriptStepRecord>& steps, const StepObserver& onStep,
                          const DiduzCommands::CancellationTokenPtr& cancellation) const;
    Ending runStepByStep(const std::vector<Parsed>& lines, const ConsoleEnvironment& env, std::vector<ScriptStepRecord>& steps,
                         const StepObserver& onStep, const DiduzCommands::CancellationTokenPtr& cancellation) const;
    std::string titleOf(const std::string& command) const;

    DiduzCommands::DiduzCommandRegistryPtr registry_;
    DiduzCommands::CommandActor actor_;
    Execute execute_;
};

}  // namespace AutomationConsole
