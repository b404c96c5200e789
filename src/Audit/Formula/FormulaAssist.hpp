#pragma once

// The formula assist: for a formula being typed and a cursor in it, the innermost function call around the
// cursor with its signature and the parameter to highlight, and the ranked completions of the word ending
// at the cursor (functions, defined names, tables, table columns, sheets). Works on the highlighter's
// spans; positions are UTF-16 offsets. Pure: reads the text, the registry and, when given, the workbook
// (which must not change during the call).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace Audit {

class FormulaAssist {
  public:
    struct FunctionHint {
        std::string name;  // upper case, without "_XLFN." and similar prefixes
        std::int64_t argumentIndex = 0;
        bool isKnown = false;
        std::string signature;
        std::string summary;
        std::optional<std::string> category;
        std::vector<std::string> parameters;
        std::optional<std::int64_t> activeParameter;
        std::int64_t nameLocation = 0;

        friend bool operator==(const FunctionHint&, const FunctionHint&) = default;
    };

    enum class CandidateKind : std::uint8_t { function, definedName, table, tableColumn, sheet };

    struct Candidate {
        CandidateKind kind = CandidateKind::function;
        std::string text;
        std::string insertText;
        std::string detail;
        std::optional<std::string> category;

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    struct Completion {
        std::string prefix;
        std::int64_t replaceLocation = 0;
        std::int64_t replaceLength = 0;
        std::vector<Candidate> candidates;  // at most `limit`, in rank order

        friend bool operator==(const Completion&, const Completion&) = default;
    };

    struct Context {
        std::optional<FunctionHint> function;
        std::optional<Completion> completion;
        bool inString = false;

        friend bool operator==(const Context&, const Context&) = default;
    };

    FormulaAssist() = delete;

    // `cursor` is clamped into the text; a negative `limit` counts as 0.
    static Context context(std::string_view text, std::int64_t cursor, const DiduzCore::Workbook* workbook,
                           const DiduzCore::FunctionRegistry& registry, const DiduzCore::FormulaSyntax& syntax,
                           std::int64_t limit);
    // The parameter names between a signature's first "(" and last ")", split at every ",".
    static std::vector<std::string> parameters(std::string_view signature);
};

std::string_view toString(FormulaAssist::CandidateKind kind);
std::optional<FormulaAssist::CandidateKind> candidateKindFromString(std::string_view text);

void to_json(nlohmann::ordered_json& j, const FormulaAssist::FunctionHint& h);
void from_json(const nlohmann::ordered_json& j, FormulaAssist::FunctionHint& h);
void to_json(nlohmann::ordered_json& j, const FormulaAssist::Candidate& c);
void from_json(const nlohmann::ordered_json& j, FormulaAssist::Candidate& c);
void to_json(nlohmann::ordered_json& j, const FormulaAssist::Completion& c);
void from_json(const nlohmann::ordered_json& j, FormulaAssist::Completion& c);
void to_json(nlohmann::ordered_json& j, const FormulaAssist::Context& c);
void from_json(const nlohmann::ordered_json& j, FormulaAssist::Context& c);

}  // namespace Audit
