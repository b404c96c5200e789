/*
 * Splits a question into two steps: a check that the target workbook is open, then a blocking call
 * to the assistant. The id returned by the first is an argument of the second.
 */
#include "Scripting/AskIntent.hpp"

#include <stdexcept>

namespace ZelkVedur::Scripting {

std::string UnavailableAssistant::ask(const std::string&, const std::string&) { throw std::runtime_error(message); }

namespace AskIntent {

std::string targetWorkbook(const std::optional<std::string>& entity,
                           const std::function<std::optional<std::string>()>& frontWorkbook,
                           const DiduzHost::AppWorkbookDirectory& directory) {
    const std::string id = WorkbookIntents::targetWorkbook(entity, frontWorkbook);
    // An id can name a workbook that is no longer open, so the directory is asked before the
    // assistant is.
    if (!directory.handle(DiduzCommands::WorkbookID{id}))
        throw IntentError(DiduzCommandError::Code::workbookNotFound, "No open workbook has the id \u201C" + id + "\u201D.");
    return id;
}

std::string run(Assistant& assistant, const std::string& question, const std::string& workbook) {
    try {
        return assistant.ask(question, workbook);
    } catch (const IntentError&) {
        // Passed on untouched, so its own code survives instead of turning into unsupported.
        throw;
    } catch (const std::exception& e) {
        // The assistant's refusals reach the caller in its own words.
        throw IntentError(DiduzCommandError::Code::unsupported, e.what());
    }
}

}  // namespace AskIntent

}  // namespace ZelkVedur::Scripting
