// Clipping of context texts and the labels of cells.

#include "DiduzIntelligence/ContextBuilder.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/PromptData.hpp"

namespace DiduzIntelligence::ContextBuilder {

namespace {
// The ellipsis counts towards the limit: "abcdefg" with limit 5 becomes "abcd…". Lengths are those
// of Detail::length.
std::string cut(std::string s, std::int64_t limit) {
    if (static_cast<std::int64_t>(Detail::length(s)) <= limit) return s;
    // Also keeps limit - 1 from going negative and turning into a huge size in the cast below.
    if (limit <= 1) return "…";
    return Detail::prefix(s, static_cast<std::size_t>(limit - 1)) + "…";
}
}  // namespace

// Neutralises before cutting, so the limit holds for the text that is returned. shorten() skips
// that step and is no substitute for this.
std::string clip(std::string_view text, std::int64_t limit) { return cut(PromptData::neutralise(PromptData::flatten(text)), limit); }

std::string shorten(std::string_view text, std::int64_t limit) { return cut(PromptData::flatten(text), limit); }

namespace {

// A text constant with something other than spaces: its text.
std::optional<std::string> labelText(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) {
    // Formula cells are refused even when their result is text. Surrounding spaces are tested for
    // but stay in the result.
    const auto cell = sheet.cells().find(row, col);
    if (!cell || cell->formula) return std::nullopt;
    const DiduzCore::Value v = sheet.value(row, col);
    if (!v.isText() || Detail::trim(v.textView()).empty()) return std::nullopt;
    return std::string(v.textView());
}

bool hasContent(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) {
    const auto cell = sheet.cells().find(row, col);
    return cell && cell->hasContent();
}

}  // namespace

std::optional<std::string> label(DiduzCore::CellRef cell, const DiduzCore::Sheet& sheet, std::int64_t maxCharacters, bool headersOnly) {
    if (headersOnly) {
        if (cell.row == 0) return std::nullopt;
        // Climbs the unbroken run of filled cells directly above and accepts only its top cell as
        // header. From row 5 with rows 2 to 4 filled and row 1 empty, it reads row 2; a number
        // there means no label.
        std::int64_t top = cell.row;
        while (top > 0 && hasContent(sheet, top - 1, cell.col)) --top;
        if (top == cell.row) return std::nullopt;
        if (auto t = labelText(sheet, top, cell.col)) return clip(*t, maxCharacters);
        return std::nullopt;
    }
    std::optional<std::string> rowLabel, header;
    // Nearest text to the left wins, at most 8 columns away: from column 10 it tries 9 down to 2.
    // Blanks, numbers and formulas are passed over.
    for (std::int64_t c = cell.col - 1; c >= std::max<std::int64_t>(0, cell.col - 8); --c)
        if (auto t = labelText(sheet, cell.row, c)) {
            rowLabel = clip(*t, maxCharacters);
            break;
        }
    for (std::int64_t r = cell.row - 1; r >= std::max<std::int64_t>(0, cell.row - 200); --r)
        if (auto t = labelText(sheet, r, cell.col)) {
            header = clip(*t, maxCharacters);
            break;
        }
    // Each part was clipped separately, so with a limit of 20 the joined label can reach 43
    // characters.
    if (rowLabel && header) return *rowLabel + " / " + *header;
    if (rowLabel) return rowLabel;
    return header;
}

}  // namespace DiduzIntelligence::ContextBuilder
