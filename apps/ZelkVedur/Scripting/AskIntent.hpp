#pragma once

// "Ask Zelk AI": one question about an open workbook, answered by the application's assistant as one
// text. The action only chooses the workbook and turns failures into its error; choosing the model,
// refusing cloud models, reading the workbook without changing it and answering are the assistant's.
// Choosing the workbook reads the command centre's directory (main thread); asking blocks (a worker).

#include <memory>
#include <optional>
#include <string>

#include "Scripting/WorkbookIntents.hpp"

namespace ZelkVedur::Scripting {

// What the action puts its question to: the AI services of the application.
class Assistant {
  public:
    virtual ~Assistant() = default;
    // Worker thread. The question as the caller gave it (the assistant trims and checks it) and the id of
    // an open workbook. Answers the text; a refusal throws an exception whose what() is its message.
    virtual std::string ask(const std::string& question, const std::string& workbook) = 0;
};

// The assistant of a build without the AI host: every question is refused with `message`.
class UnavailableAssistant final : public Assistant {
  public:
    static constexpr const char* message = "The AI assistant is not available in this build of Zelk Vedur.";
    std::string ask(const std::string&, const std::string&) override;
};

namespace AskIntent {

// Main thread. The given workbook when it is open (unknown: IntentError(workbook_not_found) naming the
// id), else the front one (none: WorkbookIntents::noWorkbookMessage). The workbook is chosen before the
// question is looked at, so with none open even an empty question fails that way.
std::string targetWorkbook(const std::optional<std::string>& entity,
                           const std::function<std::optional<std::string>()>& frontWorkbook,
                           const DiduzHost::AppWorkbookDirectory& directory);

// Worker thread. The assistant's answer unchanged; any failure becomes an IntentError with its message.
std::string run(Assistant& assistant, const std::string& question, const std::string& workbook);

}  // namespace AskIntent

}  // namespace ZelkVedur::Scripting
