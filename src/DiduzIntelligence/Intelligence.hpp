#pragma once

// The single entry point of the on-device assistant: every request (explain a formula or a statistics
// result, describe or document data, suggest formulas, review audit findings, suggest charts, plan a
// transformation, help with a script) is a call on one Intelligence. It checks that the model is available,
// chooses the answer language, assembles the instructions and the prompt (workbook text fenced as data),
// calls the backend, retries once within a reduced budget when the model reports its context window
// exceeded, checks what comes back, and turns every failure into an IntelligenceError.
//
// The object has no mutable state: its fields are fixed at creation, so calls from several threads are
// independent. Every operation blocks its caller while the model works (call them off the main thread); a
// streamed operation returns at once with a stream whose producer holds its own copies of what it needs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzIntelligence/AnswerStream.hpp"
#include "DiduzIntelligence/Backend.hpp"
#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence {

class Intelligence {
  public:
    // The nine request kinds, each carrying copies of what its prompt needs.
    struct ExplainFormula { FormulaContext context; };
    struct ExplainStatistics { std::vector<std::vector<std::string>> rows; std::string kind; };
    struct DescribeData { TableProfile profile; };
    struct DocumentSheet { SheetContext context; std::vector<AuditFindingSummary> audit; };
    struct SuggestFormulas { std::string request; SheetContext context; };
    struct ReviewForErrors {
        std::vector<AuditFindingSummary> findings;
        std::string sheetName;
        std::optional<std::string> usedRange;
        std::int64_t maxFindings = 20;
    };
    struct SuggestCharts { TableProfile profile; };
    struct TransformationPlan { std::string goal; TableProfile profile; };
    struct PythonHelp { std::string request; SheetContext context; std::optional<std::string> currentCode; };
    using Request = std::variant<ExplainFormula, ExplainStatistics, DescribeData, DocumentSheet, SuggestFormulas,
                                 ReviewForErrors, SuggestCharts, TransformationPlan, PythonHelp>;

    // The common part of every request's instructions.
    static const std::string& commonInstructions();
    // Prompt budgets: the first attempt and the one retry.
    static constexpr std::int64_t firstBudget = 6000;
    static constexpr std::int64_t reducedBudget = 2400;

    // `localeIdentifier` is an ICU locale identifier ("fr_FR"); the registry feeds the function catalogue.
    Intelligence(std::shared_ptr<LanguageModelBackend> backend, std::string localeIdentifier,
                 std::shared_ptr<DiduzCore::FunctionRegistry> registry);

    const std::optional<std::string>& debugMarker() const { return debugMarker_; }

    // Asked afresh on every call.
    IntelligenceAvailability availability() const;
    // English for an English locale (the backend is not asked), else the locale's language when the model
    // supports it, else an English fallback.
    AnswerLanguage answerLanguage() const;
    // The common text, the answer-language sentence, two line feeds and the task text.
    std::string instructions(const std::string& task) const;

    // The prompt of a request within a budget (rejected: the rejected-formula lines of a repair pass).
    static std::string prompt(const Request& request, const DiduzCore::FunctionRegistry& registry,
                              std::int64_t maxCharacters, const std::optional<std::string>& rejected = std::nullopt);
    std::string prompt(const Request& request, std::int64_t maxCharacters) const;

    // ---- streamed answers; they throw `unavailable` at once when the model cannot be used ----
    std::unique_ptr<AnswerStream> explainFormula(FormulaContext context) const;
    std::unique_ptr<AnswerStream> explainStatistics(std::vector<std::vector<std::string>> rows, std::string kind) const;
    std::unique_ptr<AnswerStream> describeDataStream(TableProfile profile) const;
    // Each element is a whole Markdown document whose purpose section is the model's answer so far.
    std::unique_ptr<AnswerStream> documentSheet(SheetContext context, std::vector<AuditFindingSummary> audit) const;

    // ---- checked answers ----
    // Up to four suggestions for the active cell of the context, valid ones first, each with its validation
    // against the context's own engine; one repair pass when none of the first ones is valid.
    std::vector<FormulaSuggestion> suggestFormulas(const std::string& request, const SheetContext& context) const;
    ErrorReview reviewForErrors(const std::vector<AuditFindingSummary>& findings, const SheetContext& context) const;
    DataDescription describeData(const TableProfile& profile) const;
    std::vector<ChartSuggestion> suggestCharts(const TableProfile& profile) const;
    std::vector<PlanStep> transformationPlan(const std::string& goal, const TableProfile& profile) const;
    PythonSuggestion pythonHelp(const std::string& request, const SheetContext& context,
                                const std::optional<std::string>& currentCode) const;

    // ---- answer parsing and checks ----
    static std::vector<std::pair<std::string, std::string>> parseSuggestions(const std::string& answer);
    static std::pair<std::string, std::string> parsePython(const std::string& answer);
    static DataDescription verify(const std::string& description, const TableProfile& profile);
    // Any failure as an IntelligenceError.
    static IntelligenceError normalise(std::exception_ptr error);

    // The interpreters the Python check tries; tests point it elsewhere.
    std::vector<std::string> pythonCandidates;

  private:
    using Wrap = std::function<std::string(const std::string&)>;
    // The streamed request: availability, instructions, then a producer that streams the prompt at 6000
    // characters and, when the model reports its context window exceeded before delivering anything, once
    // more at 2400. `wrap`, when given, turns each snapshot into the element yielded.
    std::unique_ptr<AnswerStream> stream(const std::string& task, Request request, Wrap wrap = {}) const;
    // The one-shot call shared by the structured and plain requests: availability, prompt at 6000 (2400 on
    // the one retry), the model call.
    nlohmann::json structuredCall(const Request& request, const std::string& task, const GenerationOptions& options) const;
    std::string plainCall(const Request& request, const std::string& task, const GenerationOptions& options) const;
    void requireAvailable() const;

    std::shared_ptr<LanguageModelBackend> backend_;
    std::string locale_;
    std::shared_ptr<DiduzCore::FunctionRegistry> registry_;
    std::optional<std::string> debugMarker_;
};

}  // namespace DiduzIntelligence
