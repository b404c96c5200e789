#pragma once
// The chat route's request and workbook context: the parsed and checked chat body, the ranges read for
// the prompt with what they disclose, and the mapping of the model layer's refusals and failures to API
// errors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Response.hpp"
#include "DiduzAI/GenerationTypes.hpp"
#include "DiduzAutomationServer/Authorization.hpp"

namespace DiduzAutomationServer::AIContext {

struct ChatBody {
    std::optional<HalyxCore::ModelRef> model;
    std::optional<std::string> system;
    std::vector<HalyxCore::PromptMessage> messages;
    bool stream = false;
    DiduzAI::RequestOptions options;
    std::vector<CommandJSON> context;  // one object per range
    std::optional<HTTPJSON::Object> disclosure;

    // The member names a body may hold.
    static const std::vector<std::string>& known();
    // Throws the invalid-input APIError of the first check that fails, with the offending JSON path.
    explicit ChatBody(const HTTPJSON& body);
};

struct WorkbookContext {
    std::string text;  // every range rendered, empty without ranges
    std::int64_t cells = 0;
    std::vector<DiduzAI::DataDisclosure::Item> items;
    std::vector<HTTPJSON> summaries;  // workbook, sheet, range, cells, formulas
};

// One range.read output rendered for the prompt: tab-separated rows under a "[Workbook data: …]" line,
// the formulas likewise when asked for.
std::string render(const CommandJSON& output, bool formulas);

}  // namespace DiduzAutomationServer::AIContext

namespace DiduzAutomationServer::AIErrors {
APIError refusal(const DiduzAI::GenerationRefusal& refusal);
APIError providerError(const HalyxCore::HalyxError& error);
}  // namespace DiduzAutomationServer::AIErrors
