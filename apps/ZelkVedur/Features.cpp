#include "Features.hpp"

#include <map>
#include <memory>

#include "Audit/Formula/FormulaAssist.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace ZelkVedur {

namespace {

constexpr std::int64_t assistLimit = 24;

std::string kindText(Audit::FormulaAssist::CandidateKind kind) {
    using Kind = Audit::FormulaAssist::CandidateKind;
    switch (kind) {
    case Kind::function: return "function";
    case Kind::definedName: return "name";
    case Kind::sheet: return "diduz";
    case Kind::table:
    case Kind::tableColumn: return "table";
    }
    return "name";
}

std::optional<DiduzUI::FormulaAssist> assist(const std::string& text, int cursor, DiduzUI::WorkbookSession& session) {
    const auto context = session.read([&] {
        return Audit::FormulaAssist::context(text, cursor, &session.workbook(), *DiduzCore::FunctionRegistry::standard(),
                                             session.syntax(), assistLimit);
    });
    if (context.inString || (!context.function && !context.completion)) return std::nullopt;
    DiduzUI::FormulaAssist out;
    if (const auto& completion = context.completion) {
        out.replaceStart = static_cast<int>(completion->replaceLocation);
        out.replaceLength = static_cast<int>(completion->replaceLength);
        for (const auto& c : completion->candidates) {
            const std::string kind = kindText(c.kind);
            // A chip inserts what a formula writes: a sheet quoted as needed and followed by "!", a table
            // column followed by "]". A function's name gains its "(" when picked.
            const std::string& text = kind == "function" ? c.text : c.insertText;
            // Completing a name with itself offers nothing; a function typed in full still gains its "(".
            if (kind != "function" && text == completion->prefix) continue;
            out.candidates.push_back(DiduzUI::FormulaAssist::Candidate{text, c.detail, kind});
        }
    }
    if (const auto& hint = context.function; hint && hint->isKnown) {
        out.signature = hint->signature;
        if (!hint->summary.empty()) out.summary = hint->summary;
        // The strip marks the parameter that the cursor's argument fills: past the parameters it is the one
        // that repeats ("number2" of SUM(number1, [number2], …), never the "…"), and none when the call
        // already has more arguments than the function takes.
        if (hint->activeParameter) out.argumentIndex = static_cast<int>(*hint->activeParameter);
    }
    return out;
}

}  // namespace

void registerWindowProviders(DiduzUI::Workspace& workspace) {
    if (!workspace.formulaAssist) workspace.formulaAssist = assist;
}

}  // namespace ZelkVedur
