#pragma once

// The formula assist strip under the formula bar, as values: the current assist for the edit text
// (asked of the workspace's formula-assist provider for the end of the text), whether the strip shows,
// the chips it shows (at most 12, with their symbols), the highlighted part of a function signature, and
// picking a candidate into the edit text.

#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

namespace AssistStrip {

std::optional<FormulaAssist> currentAssist(WorkbookSession& session);
bool shows(const WorkbookSession& session, const std::optional<FormulaAssist>& assist);
// The chips: the first 12 candidates.
std::vector<FormulaAssist::Candidate> chips(const FormulaAssist& assist);
// The symbol name of a candidate's kind ("function", "tablecells", "square.on.square", "tag").
std::string_view symbol(std::string_view kind);
// The byte range of the signature to emphasise for the argument index, if any.
struct Span {
    std::size_t start = 0, length = 0;
    friend bool operator==(const Span&, const Span&) = default;
};
std::optional<Span> highlighted(const std::string& signature, std::optional<int> argumentIndex);
// Replaces the token with the candidate (functions gain "("); ignored when the text no longer reaches
// the replace range. True when the edit text changed.
bool pick(WorkbookSession& session, const FormulaAssist& assist, const FormulaAssist::Candidate& candidate);

}  // namespace AssistStrip

}  // namespace DiduzUI
