#pragma once

// The Console section of a window's studio: the line being typed with its completion and hint, the
// scrollback of lines run, the history of submitted lines (the newest 200, kept in the user defaults under
// "automation.console.history"), the values captured by "$name = command …" lines, and previews that
// Apply commits.
//
// Commands run only through the host's execute step (the API service's console runner, with the console
// as author). The model lives on the main thread and never waits there: each line runs on a worker, and
// its outcome is posted back to the main queue through a weak reference, so the outcome of a line whose
// window has closed is dropped (its effect on the workbook stands). Several lines may be in flight at
// once; each touches only its own entry.
//
// Apply commits exactly what the preview resolved (the same command and input, "@" and "$" values as they
// were then), with the preview's revision as the expected one, so a workbook that moved since makes Apply
// fail rather than write elsewhere.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AutomationConsole/ConsoleCompleter.hpp"
#include "AutomationConsole/ConsoleParser.hpp"
#include "AutomationConsole/ScriptRunner.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "Platform/Dispatch/Executor.hpp"

namespace DiduzAPIHost {
class AutomationAPIService;
}
namespace Platform {
class UserDefaults;
}

namespace FeatureAutomation {

using AutomationConsole::ConsoleCompletion;
using AutomationConsole::ConsoleEnvironment;
using AutomationConsole::ConsoleError;

// Where the console's and the scripts' commands go: the registry that lines resolve against and the
// execute step (blocking; called on a worker).
struct ConsoleHost {
    DiduzCommands::DiduzCommandRegistryPtr registry;
    AutomationConsole::ScriptRunner::Execute execute;

    // The service's registry and console runner.
    static ConsoleHost of(const DiduzAPIHost::AutomationAPIService& service);
};

struct ConsoleEntry {
    enum class State : std::uint8_t { running, succeeded, failed };
    std::int64_t id = 0;
    std::string text;
    State state = State::running;
    std::optional<DiduzCommands::DiduzCommandResult> result;
    std::optional<ConsoleError> error;
    std::chrono::system_clock::time_point startedAt;
    std::optional<AutomationConsole::ConsoleLine> line;  // a line that ran a command successfully
    bool applied = false;
    // Apply ran and was refused (the workbook moved, or the command failed): nothing was written.
    bool applyRefused = false;
    // What a preview resolved to; Apply commits this.
    std::optional<AutomationConsole::ConsoleInvocation> invocation;

    bool isPreview() const { return line && line->preview; }
    friend bool operator==(const ConsoleEntry&, const ConsoleEntry&) = default;
};

// How the scrollback changed: one entry appended or replaced (by index), or the whole list replaced.
struct ConsoleEntriesChange {
    enum class Kind : std::uint8_t { appended, updated, reset };
    Kind kind = Kind::reset;
    std::size_t index = 0;
};

class ConsoleModel : public std::enable_shared_from_this<ConsoleModel> {
  public:
    static constexpr std::size_t historyLimit = 200;
    static constexpr std::size_t completionLimit = 8;
    static constexpr std::string_view historyKey = "automation.console.history";

    // `defaults` (may be null: the history lives in memory only) is read now and written after every
    // submission; it must outlive the model. Outcomes are delivered through `mainQueue`.
    ConsoleModel(Platform::Executor& mainQueue, Platform::UserDefaults* defaults);

    // The store the studio's consoles keep their history in; none (memory only) until the application sets it.
    static Platform::UserDefaults*& historyDefaults();

    DiduzUI::Property<std::string> input;
    DiduzUI::Property<std::vector<std::string>> history;
    DiduzUI::Property<ConsoleCompletion> completion;
    DiduzUI::Property<std::int64_t> completionIndex{0};
    DiduzUI::Property<std::optional<ConsoleError>> hint;
    DiduzUI::Property<std::int64_t> focusToken{0};
    DiduzUI::Property<bool> showGrammar{false};

    // The scrollback, oldest first (a deque: appending never moves the entries already there); every
    // change is announced through entriesChanged.
    const std::deque<ConsoleEntry>& entries() const { return entries_; }
    DiduzUI::Signal<ConsoleEntriesChange> entriesChanged;
    // Empties the scrollback; captures stay.
    void clearEntries();
    const std::map<std::string, DiduzCommands::JSONValue, std::less<>>& bindings() const { return bindings_; }
    // Lines started whose outcome has not arrived yet.
    std::size_t inFlight() const { return inFlight_; }

    // Return: records the trimmed line in the history, then "clear" empties the scrollback, "help" shows
    // the grammar, and any other line runs. A blank input changes nothing.
    void submit(const ConsoleHost& host, const ConsoleEnvironment& environment);
    // Runs one line as a new entry (nothing in the input or history changes); returns at once.
    void run(const std::string& line, const ConsoleHost& host, const ConsoleEnvironment& environment);
    // Commits a preview entry's invocation as a new entry; nothing for an entry that is not a succeeded preview.
    void apply(const ConsoleEntry& entry, const ConsoleHost& host);
    // After every edit of the input: the candidates for its end and the problem of the line, if any.
    void refresh(const DiduzCommands::DiduzCommandRegistry& registry, const ConsoleEnvironment& environment);
    bool acceptCompletion();
    bool moveCompletion(int step);
    void historyUp();
    void historyDown();

  private:
    ConsoleEnvironment withBindings(const ConsoleEnvironment& environment) const;
    std::int64_t append(const std::string& text);
    void start(std::int64_t id, std::optional<AutomationConsole::ConsoleLine> line,
               AutomationConsole::ConsoleInvocation invocation, const ConsoleHost& host);
    void finish(std::int64_t id, const std::function<void(ConsoleEntry&)>& change);
    void fail(std::int64_t id, ConsoleError error);

    Platform::Executor& mainQueue_;
    Platform::UserDefaults* defaults_;
    std::deque<ConsoleEntry> entries_;
    std::optional<std::size_t> historyIndex_;
    std::string draft_;
    std::int64_t nextID_ = 1;
    std::size_t inFlight_ = 0;
    std::map<std::string, DiduzCommands::JSONValue, std::less<>> bindings_;
    // The entries that Apply started, each with the preview it commits.
    std::map<std::int64_t, std::int64_t> applying_;
};

// Whether a line holds nothing but spaces and tabs (a line break is text).
bool isBlank(std::string_view line);

// A command error, or any other error, as the console shows it: message, the input member at fault
// ("path" of the details) and the code.
ConsoleError consoleError(std::exception_ptr error);

}  // namespace FeatureAutomation
