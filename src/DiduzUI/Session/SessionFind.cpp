// Find and Replace All of the workbook session.

#include <algorithm>

#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
// Searches the cells of the active sheet or of all sheets for a text and rewrites the matching
// ones. Replacing starts from the same search, takes each hit up again in the live sheet, builds
// the text that stands for its content, substitutes every occurrence and hands the result to the
// engine as new input. The search compares what a cell shows or its formula text, while the
// replacement works on input text, so the two can differ for one cell.
constexpr std::size_t findLimit = 100'000;

// Every occurrence of `needle` in `text` replaced; case-insensitively compares lower-cased copies. An
// empty needle replaces nothing.
std::string replaceEvery(const std::string& text, const std::string& needle, const std::string& replacement,
                         bool matchCase) {
    if (needle.empty()) return text;
    const std::string foldedNeedle = Platform::toLower(needle);
    if (matchCase) {
        std::string out;
        std::size_t from = 0;
        // The search goes on behind the whole match, so matches never overlap: "aaa" with needle
        // "aa" and replacement "b" gives "ba".
        for (std::size_t at; (at = text.find(needle, from)) != std::string::npos; from = at + needle.size())
            out.append(text, from, at - from).append(replacement);
        return out.append(text, from);
    }
    const std::string lowered = Platform::toLower(text);
    if (lowered.size() == text.size()) {  // byte positions agree: the usual case
        std::string out;
        std::size_t from = 0;
        // Matches are located in the lowered copy but cut out of the original, so the text between
        // them keeps its case.
        for (std::size_t at; (at = lowered.find(foldedNeedle, from)) != std::string::npos; from = at + foldedNeedle.size())
            out.append(text, from, at - from).append(replacement);
        return out.append(text, from);
    }
    // Lower-casing changed byte lengths, so walk the original text code point by code point and
    // compare the folded form of the stretch that starts there.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        // The matching stretch may have fewer or more bytes than the needle, so a span of lengths
        // is tried, shortest first. A needle of 3 bytes tries 2 to 16 bytes.
        for (std::size_t len = needle.size() / 2 + 1, j = i; j <= text.size() && len <= 4 * needle.size() + 4; ++len) {
            j = i + len;
            if (j > text.size()) break;
            if (Platform::toLower(std::string_view(text).substr(i, len)) == foldedNeedle) {
                out += replacement;
                i = j;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // The decoder is called only to move `next` past one code point, so its original bytes are
        // copied whole.
        std::size_t next = i;
        (void)Platform::decodeUTF8(text, next);
        out.append(text, i, next - i);
        i = next;
    }
    return out;
}
}  // namespace

// Hits come sheet by sheet, by row and then column within each. An empty text finds nothing, and
// without matchCase both sides are lower-cased before they are compared.
std::vector<FindHit> WorkbookSession::find(const std::string& text, const FindOptions& options) {
    std::vector<FindHit> result;
    if (text.empty()) return result;
    const std::string needle = options.matchCase ? text : Platform::toLower(text);
    const auto count = static_cast<std::int64_t>(workbook_->sheets.size());
    std::vector<std::int64_t> sheets;
    if (options.allSheets)
        for (std::int64_t s = 0; s < count; ++s) sheets.push_back(s);
    else
        sheets.push_back(sheetIndex());
    for (std::int64_t s : sheets) {
        std::vector<CellRef> hits;
        {
            // The lock covers the scan of one sheet and is released before its hits are sorted.
            std::lock_guard guard(engine_->lock());
            const Sheet& sheet = *workbook_->sheets[static_cast<std::size_t>(s)];
            sheet.cells().forEachAll([&](std::int64_t row, std::int64_t col, const CellView& v) {
                std::string shown;
                // With inFormulas a formula cell is tested by its formula text alone, not by its
                // result; cells without a formula are still tested by what they show.
                if (v.formula && options.inFormulas) {
                    shown = "=" + v.formula->expr().formulaText(parser_->syntax());
                } else {
                    if (!v.formula && v.value.isBlank()) return;
                    Cell cell(v);
                    // displayText gets nothing but the cell, so the style that holds at this row
                    // and column has to be put into the copy first.
                    cell.style = effectiveStyle(sheet.meta(), row, col, cell.style);
                    shown = displayText(cell);
                }
                if (!options.matchCase) shown = Platform::toLower(shown);
                if (options.wholeCell ? shown == needle : shown.find(needle) != std::string::npos)
                    hits.push_back(CellRef{row, col});
            });
        }
        std::sort(hits.begin(), hits.end(), [](const CellRef& a, const CellRef& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        for (const auto& c : hits) result.push_back(FindHit{s, c});
        // The limit is checked between sheets, so the result can exceed it: a sheet with 150,000
        // hits is returned in full and the sheets after it are not searched.
        if (result.size() > findLimit) break;
    }
    return result;
}

// Returns the number of changed cells, not of occurrences: a cell that holds the text three times
// counts once.
std::int64_t WorkbookSession::replaceAll(const std::string& text, const std::string& replacement,
                                         const FindOptions& options) {
    const auto matches = find(text, options);
    if (matches.empty()) return 0;
    const InputParser parser = *parser_;
    return perform("Replace All", MutationOrigin::interface, [&](CalcEngine& engine) {
        std::int64_t changed = 0;
        for (const auto& hit : matches) {
            const Sheet& sheet = *workbook_->sheets[static_cast<std::size_t>(hit.sheet)];
            auto cell = sheet.cell(hit.cell.row, hit.cell.col);
            if (!cell || cell->isSpill) continue;
            // Without inFormulas the hit came from the formula's shown result, which is no text
            // that could be replaced in the formula.
            if (cell->formula && !options.inFormulas) continue;
            if (!EditRules::canEditContent(*workbook_, hit.sheet, hit.cell)) continue;
            // A formula's text with every mark it has, so that a replacement keeps what the rest means.
            const std::string before = cell->formula ? "=" + cell->formula->expr().formulaText(parser.syntax())
                                                     : engine.inputText(hit.sheet, hit.cell.row, hit.cell.col,
                                                                        parser.syntax());
            const std::string after = replaceEvery(before, text, replacement, options.matchCase);
            // A hit on the shown text may have no occurrence in the input text; such a cell is
            // neither entered again nor counted.
            if (after == before) continue;
            try {
                engine.setInput(hit.sheet, hit.cell.row, hit.cell.col, after, parser);
                // Counted only after setInput returns, so an entry that throws does not add to the
                // total.
                ++changed;
            } catch (const std::exception&) {
                // Input that no longer parses leaves the cell as it was.
            }
        }
        return changed;
    });
}

}  // namespace DiduzUI
