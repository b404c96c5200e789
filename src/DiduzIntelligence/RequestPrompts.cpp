// The prompt of every request kind within a character budget: which renderings go in, in which order, under
// which labels, and how the budget is shared between them.

#include "DiduzIntelligence/ContextRendering.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzIntelligence/PromptData.hpp"
#include "DiduzIntelligence/Prompts.hpp"

namespace DiduzIntelligence {

namespace {

// Clipping is done on the result of this, so a limit such as 600 counts the text as it will be
// sent.
std::string prepared(std::string_view userText) { return PromptData::neutralise(PromptData::flatten(userText)); }
// Signed, so that budget subtractions can go below zero instead of wrapping round to a huge size.
std::int64_t len(std::string_view s) { return static_cast<std::int64_t>(Detail::length(s)); }

template <class E>
std::string names(const std::vector<E>& all) {
    std::string out;
    for (std::size_t i = 0; i < all.size(); ++i) out += (i ? ", " : "") + std::string(toString(all[i]));
    return out;
}

// std::visit picks the overload for the request kind, so a kind added to Request needs one here
// before the code compiles. The registry and the rejected text are held by reference, which is
// enough for the one visit the builder lives for.
struct PromptBuilder {
    const DiduzCore::FunctionRegistry& registry;
    std::int64_t m;
    const std::optional<std::string>& rejected;

    std::string operator()(const Intelligence::ExplainFormula& r) const { return ContextRendering::rendered(r.context, m); }
    std::string operator()(const Intelligence::ExplainStatistics& r) const {
        const std::string k = Detail::clip(prepared(r.kind), 80);
        // The rows are rendered to the block's limit less its overhead, so the wrapping still fits
        // in m - 100. The 100 kept back cover the first line, at most 8 + 80 + 1 = 89 characters.
        return "Result: " + k + "\n" +
               PromptData::block(ReportRendering::text(r.rows, m - 100 - PromptData::overhead()), m - 100);
    }
    std::string operator()(const Intelligence::DescribeData& r) const { return ContextRendering::rendered(r.profile, m); }
    std::string operator()(const Intelligence::DocumentSheet& r) const { return ContextRendering::rendered(r.context, m, true); }
    std::string operator()(const Intelligence::SuggestFormulas& r) const {
        const std::string req = Detail::clip(prepared(r.request), 600);
        const std::string c = FunctionCatalog::text(req, registry, m / 3);
        const std::string j = rejected ? "\nRejected formulas:\n" + *rejected : std::string();
        // The context gets what the other parts leave. With m = 6000, a catalog of 2000, a request
        // of 600 and nothing rejected, that is 6000 - 2000 - 600 - 80 = 3320; the 80 leave room
        // for the line feeds and the request label.
        const std::int64_t budget = m - len(c) - len(req) - len(j) - 80;
        return ContextRendering::rendered(r.context, budget, false) + "\n" + c + "\nRequest: " + req + j;
    }
    std::string operator()(const Intelligence::ReviewForErrors& r) const {
        // No findings give an empty prompt, without even the sheet line.
        if (r.findings.empty()) return {};
        const std::string h = "Sheet " + PromptData::quoted(r.sheetName, 64) + ", used range " + r.usedRange.value_or("empty") +
                              ".\nFindings of the auditor:\n";
        // A negative limit counts as 0, and the smaller of limit and list size keeps the end
        // iterator inside the list.
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, r.maxFindings));
        std::vector<AuditFindingSummary> sent(r.findings.begin(), r.findings.begin() + static_cast<std::ptrdiff_t>(std::min(n, r.findings.size())));
        // The heading shares the block with the findings, so its length comes off their budget as
        // well.
        const std::string f = FindingRendering::text(sent, m - 120 - PromptData::overhead() - len(h));
        return PromptData::block(h + f, m);
    }
    std::string operator()(const Intelligence::SuggestCharts& r) const {
        return ContextRendering::rendered(r.profile, m - 200) + "Allowed chart kinds: " + names(allChartKinds());
    }
    std::string operator()(const Intelligence::TransformationPlan& r) const {
        const std::string g = Detail::clip(prepared(r.goal), 600);
        return ContextRendering::rendered(r.profile, m - len(g) - 400) + "Allowed operations: " + names(allPlanOperations()) +
               "\nGoal: " + g;
    }
    std::string operator()(const Intelligence::PythonHelp& r) const {
        const std::string req = Detail::clip(prepared(r.request), 600);
        std::string e;
        if (r.currentCode) {
            std::string code = *r.currentCode;
            // The cut is marked with a Python comment, so the note itself reads as part of the
            // code. The code then passes through neutralise alone, without the flatten step that
            // prepared adds for ordinary user text.
            if (len(code) > 2500) code = Detail::prefix(code, 2500) + "\n# … (truncated)";
            e = PromptData::neutralise(code);
        }
        const std::int64_t b = m - 812 - len(e) - len(req) - 200;
        // Long editor code can use up the budget, so the context keeps a floor of 400. With m =
        // 4000, code of 2500 and a request of 300, b is 4000 - 812 - 2500 - 300 - 200 = 188, and
        // 400 is used.
        std::string out = ContextRendering::rendered(r.context, b > 400 ? b : 400, false) + std::string(ZelkAPI::reference()) + "\n\n";
        if (!Detail::trimFully(e).empty()) out += "\nCode currently in the editor:\n" + e + "\n";
        return out + "\nRequest: " + req;
    }
};

}  // namespace

std::string Intelligence::prompt(const Request& request, const DiduzCore::FunctionRegistry& registry, std::int64_t maxCharacters,
                                 const std::optional<std::string>& rejected) {
    return std::visit(PromptBuilder{registry, maxCharacters, rejected}, request);
}

}  // namespace DiduzIntelligence
