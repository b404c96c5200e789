/*
 * Turns a formula being typed into the content of the suggestion strip and puts a chosen
 * suggestion back into the text. The provider's answer from currentAssist feeds shows, chips and
 * highlighted, and pick uses the same answer's replace range to edit the text through the session.
 * Nothing is stored here, so an assist should still belong to the current edit text when it
 * reaches pick. The replace range counts UTF-16 units, while highlighted returns bytes.
 */
#include "DiduzUI/Bars/AssistStripModel.hpp"

#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI::AssistStrip {

std::optional<FormulaAssist> currentAssist(WorkbookSession& session) {
    if (!session.isEditing.get() || !session.editText.get().starts_with("=")) return std::nullopt;
    auto& provider = session.workspace().formulaAssist;
    if (!provider) return std::nullopt;
    const std::string text = session.editText.get();
    // The position handed over is the text's length in UTF-16 units, so the answer is for the end
    // of the text.
    return provider(text, static_cast<int>(Platform::utf16Length(text)), session);
}

bool shows(const WorkbookSession& session, const std::optional<FormulaAssist>& assist) {
    return !session.editError.get() && assist && (assist->signature || !assist->candidates.empty());
}

std::vector<FormulaAssist::Candidate> chips(const FormulaAssist& assist) {
    const std::size_t n = std::min<std::size_t>(assist.candidates.size(), 12);
    return std::vector<FormulaAssist::Candidate>(assist.candidates.begin(), assist.candidates.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string_view symbol(std::string_view kind) {
    if (kind == "function") return "function";
    if (kind == "table") return "tablecells";
    if (kind == "diduz") return "square.on.square";
    return "tag";
}

std::optional<Span> highlighted(const std::string& signature, std::optional<int> argumentIndex) {
    if (!argumentIndex) return std::nullopt;
    const std::size_t open = signature.find('('), close = signature.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::vector<std::string> pieces;
    const std::string inner = signature.substr(open + 1, close - open - 1);
    for (std::size_t s = 0;;) {
        const std::size_t comma = inner.find(',', s);
        pieces.push_back(inner.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
        if (comma == std::string::npos) break;
        s = comma + 1;
    }
    // The loop pushes at least one piece, so size() - 1 cannot wrap. A negative index counts as 0
    // and one past the end stays on the last piece: for "F(a, b)" index 5 gives piece 1, "b" once
    // trimmed.
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(*argumentIndex, 0)), pieces.size() - 1);
    std::string piece = pieces[index];
    const auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
    piece.erase(piece.begin(), std::find_if(piece.begin(), piece.end(), notSpace));
    piece.erase(std::find_if(piece.rbegin(), piece.rend(), notSpace).base(), piece.end());
    if (piece.empty()) return std::nullopt;
    const std::size_t at = signature.find(piece);
    if (at == std::string::npos) return std::nullopt;
    return Span{at, piece.size()};
}

bool pick(WorkbookSession& session, const FormulaAssist& assist, const FormulaAssist::Candidate& candidate) {
    const std::u16string text = Platform::toUTF16(session.editText.get());
    // The text may have shrunk since the assist was made, and substr throws when its start lies
    // past the end.
    if (assist.replaceStart < 0 || assist.replaceLength < 0 ||
        static_cast<std::size_t>(assist.replaceStart) + static_cast<std::size_t>(assist.replaceLength) > text.size())
        return false;
    const std::u16string insertion = Platform::toUTF16(candidate.text + (candidate.kind == "function" ? "(" : ""));
    // With "=SU", start 1, length 2 and the function SUM, the result is "=SUM(".
    const std::u16string next = text.substr(0, static_cast<std::size_t>(assist.replaceStart)) + insertion +
                                text.substr(static_cast<std::size_t>(assist.replaceStart + assist.replaceLength));
    if (next == text) return false;
    session.userEdited(Platform::fromUTF16(next));
    return true;
}

}  // namespace DiduzUI::AssistStrip
