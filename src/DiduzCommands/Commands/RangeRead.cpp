// range.read: one page of a range's values, formulas, display texts and styles.

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Core/ChangeSetBuilder.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzCommands::RangeCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using K = CommandSchema::Kind;

namespace {

constexpr std::int64_t cancellationRows = 1024;  // rows between two looks at the token

// The two offsets of a cursor: decimal integers between colons (empty pieces dropped, others ignored).
std::optional<std::pair<std::int64_t, std::int64_t>> readCursor(std::string_view text, std::int64_t height,
                                                                std::int64_t width) {
    // Collects every piece that parses as an integer; how many there are and whether they fit the
    // range is judged once, after the loop.
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // The test includes the end of the text, so a cursor ending in a colon gets one last, empty
    // piece and then leaves through the break.
    while (start <= text.size()) {
        const std::size_t colon = text.find(':', start);
        const std::string_view piece = text.substr(start, colon == std::string_view::npos ? text.npos : colon - start);
        if (!piece.empty())
            if (auto n = Platform::parseInt64(piece)) numbers.push_back(*n);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // Needs exactly two offsets, row first, both counted from zero. For a range 50 rows high, row
    // offset 49 is the last one accepted and 50 is refused, so a cursor from a taller range does
    // not start a page beyond the end.
    if (numbers.size() != 2 || numbers[0] < 0 || numbers[1] < 0 || numbers[0] >= height || numbers[1] >= width)
        return std::nullopt;
    return std::pair(numbers[0], numbers[1]);
}

// The range and cursor members are required but nullable: an empty sheet or a last page still
// returns them, as null. The matrices are optional because each appears only when its switch is
// on.
CommandSchema outputSchema() {
    // Wraps an item schema in two arrays, the outer one for rows and the inner one for the cells
    // of a row.
    auto matrix = [](CommandSchema item, std::optional<std::string> description = {}) {
        return CommandSchema::array(CommandSchema::array(std::move(item)), std::move(description));
    };
    return CommandSchema::object(
        {P::required("diduzId", CommandSchema::integer()), P::required("diduz", CommandSchema::string()),
         P::required("range", CommandSchema::string("The page returned.").orNull()),
         P::required("fullRange", CommandSchema::string("The whole (clipped) range requested.").orNull()),
         P::required("rows", CommandSchema::integer()), P::required("columns", CommandSchema::integer()),
         P::required("totalCells", CommandSchema::integer("Cells in fullRange.")),
         P::optional("values", matrix(Fields::cellValue(), "Row-major matrix.")),
         P::optional("formulas", matrix(CommandSchema::string().orNull())),
         P::optional("display", matrix(CommandSchema::string())),
         P::optional("styles", matrix(CommandSchema::openObject().orNull())),
         P::required("nextCursor", CommandSchema::string().orNull()),
         P::required("nextRange", CommandSchema::string().orNull()), P::required("hasMore", CommandSchema::boolean())},
        {}, true);
}

// Which matrices the caller wants. readBody uses these flags both to skip the work for a matrix
// and to leave its member out of the answer.
struct Switches {
    bool values, formulas, display, styles;
};

// Finds the full range, works out the page shape and its offset, reads that page cell by cell, and
// then describes the following page. Nothing is kept between calls: the cursor carries the
// position, and the range and page size are worked out again each time.
JSONValue readBody(const JSONValue& input, WorkbookScope& scope) {
    scope.settleUnlessStored();
    std::int64_t sheetIndex = 0;
    std::optional<RangeRef> full;
    // An explicit range may name its own sheet, so resolveRange returns the sheet together with
    // the range. Without one, the sheet comes from the diduz member and the range is what that
    // sheet uses. Either way the result may be empty.
    if (const std::string* text = input["range"].stringValue()) {
        auto [s, r] = scope.resolveRange(*text, input["diduz"], "$.range");
        sheetIndex = s;
        full = scope.clipped(r, s, true);
    } else {
        sheetIndex = scope.sheetIndex(input["diduz"]);
        full = scope.workbook.sheets[static_cast<std::size_t>(sheetIndex)]->cells().usedRange(true);
    }
    JSONValue out = scope.sheetJSON(sheetIndex);
    JSONValue::Object& o = *out.mutableObject();
    // The comparisons differ on purpose with the defaults: values is on unless it is exactly
    // false, while the other three are off unless exactly true. This matches the defaults in the
    // schema of read().
    const Switches on{input["values"] != JSONValue(false), input["formulas"] == JSONValue(true),
                      input["display"] == JSONValue(true), input["styles"] == JSONValue(true)};
    // Adds only the requested matrices. On the empty path a requested matrix therefore shows up as
    // an empty array instead of going missing.
    auto addMatrices = [&](JSONValue::Array values, JSONValue::Array formulas, JSONValue::Array display,
                           JSONValue::Array styles) {
        if (on.values) o.emplace("values", std::move(values));
        if (on.formulas) o.emplace("formulas", std::move(formulas));
        if (on.display) o.emplace("display", std::move(display));
        if (on.styles) o.emplace("styles", std::move(styles));
    };
    // Nothing to read still gives a complete answer, with null ranges, zero counts and no next
    // page. It has to return here because everything below dereferences the full range.
    if (!full) {
        o.emplace("range", JSONValue());
        o.emplace("fullRange", JSONValue());
        o.emplace("rows", 0);
        o.emplace("columns", 0);
        o.emplace("totalCells", 0);
        addMatrices({}, {}, {}, {});
        o.emplace("nextCursor", JSONValue());
        o.emplace("nextRange", JSONValue());
        o.emplace("hasMore", false);
        return out;
    }
    const std::int64_t height = full->rows(), width = full->cols();
    const std::int64_t maxCells = input["maxCells"].intValue().value_or(2000);
    // Held between 1 and the scope's read limit. The lower bound keeps the page at least one cell
    // wide, so the division below cannot be by zero.
    const std::int64_t pageSize = std::max<std::int64_t>(1, std::min(maxCells, scope.limits.maxReadCells));
    // Pages take whole rows when a row fits. A page size of 2000 over 30 columns gives 2000 / 30 =
    // 66 rows, or 1980 cells. Over 5000 columns the page is 2000 wide and one row high, and a row
    // is split across several pages.
    const std::int64_t pageWidth = std::min(pageSize, width);
    const std::int64_t pageHeight = std::max<std::int64_t>(1, pageSize / pageWidth);
    std::int64_t rowOffset = 0, colOffset = 0;
    // The cursor holds offsets into the full range, not sheet coordinates; the page size is not
    // part of it and comes from this call's maxCells.
    if (const std::string* cursor = input["cursor"].stringValue()) {
        auto offsets = readCursor(*cursor, height, width);
        if (!offsets) {
            throw DiduzCommandError::invalidInput("The cursor \u201C" + *cursor + "\u201D does not belong to this range.",
                                                  "$.cursor");
        }
        std::tie(rowOffset, colOffset) = *offsets;
    }
    // Turns offsets into sheet coordinates and cuts the page off at the edges of the full range.
    // It serves both this page and nextRange, so the two follow the same rule.
    auto pageAt = [&](std::int64_t ro, std::int64_t co) {
        const std::int64_t r0 = full->r0 + ro, c0 = full->c0 + co;
        return RangeRef(r0, c0, std::min(r0 + pageHeight - 1, full->r1), std::min(c0 + pageWidth - 1, full->c1));
    };
    const RangeRef page = pageAt(rowOffset, colOffset);
    // Moves right until the row band is finished, then down to the first column of the next band.
    // With a page size of 2000 over 5000 columns and 3 rows, the cursors run 0:2000, 0:4000, 1:0.
    // A step is taken only while cells remain on that side, so the new offsets pass the bounds
    // test in readCursor.
    std::optional<std::pair<std::int64_t, std::int64_t>> next;
    if (page.c1 < full->c1) {
        next = std::pair(rowOffset, colOffset + pageWidth);
    } else if (page.r1 < full->r1) {
        next = std::pair(rowOffset + pageHeight, std::int64_t{0});
    }

    const Sheet& sheet = *scope.workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    JSONValue::Array values, formulas, display, styles;
    const auto rowCount = static_cast<std::size_t>(page.rows()), colCount = static_cast<std::size_t>(page.cols());
    if (on.values) values.reserve(rowCount);
    if (on.formulas) formulas.reserve(rowCount);
    if (on.display) display.reserve(rowCount);
    if (on.styles) styles.reserve(rowCount);
    for (std::int64_t r = page.r0; r <= page.r1; ++r) {
        // Counted from the top of the page, so the first row is checked as well and even a short
        // page looks at the token once.
        if ((r - page.r0) % cancellationRows == 0) scope.checkCancelled();
        JSONValue::Array vr, fr, dr, sr;
        if (on.values) vr.reserve(colCount);
        if (on.formulas) fr.reserve(colCount);
        if (on.display) dr.reserve(colCount);
        if (on.styles) sr.reserve(colCount);
        for (std::int64_t c = page.c0; c <= page.c1; ++c) {
            const auto cell = sheet.cells().find(r, c);
            // A position without a stored cell reads as a blank value, so the matrices stay
            // rectangular.
            const Value v = cell ? cell->computed().scalar() : Value();
            if (on.values) vr.push_back(ChangeSetBuilder::json(v));
            if (on.formulas) {
                // The stored expression is written out again in canonical syntax, with "=" put in
                // front. Cells without a formula give null, which keeps them apart from any
                // formula text.
                fr.push_back(cell && cell->formula ? JSONValue("=" + cell->formula->expr().formulaText(FormulaSyntax::canonical))
                                                   : JSONValue());
            }
            // The style is looked up by position, not through the cell, so places without a stored
            // cell get one too. It is skipped when neither output needs it.
            if (on.display || on.styles) {
                const CellStyle& style = scope.workbook.styles[sheet.styleID(r, c)];
                if (on.display) {
                    // Blanks give an empty string without going through the formatter. Other
                    // values are rendered with fixed en-US conventions, so the text does not vary
                    // with the user's locale. The workbook's date1904 flag is passed on because
                    // the same serial number means a different day in each date system.
                    dr.push_back(v.isBlank() ? JSONValue("")
                                             : JSONValue(DiduzFormat::NumberFormat::renderCached(
                                                             style.numberFormat, v, DiduzFormat::FormatLocale::enUS(),
                                                             scope.workbook.date1904)
                                                             .text));
                }
                // Default formatting becomes null here, where styleJSON would return an empty
                // object.
                if (on.styles) sr.push_back(style == CellStyle::defaultStyle() ? JSONValue() : styleJSON(style));
            }
        }
        if (on.values) values.emplace_back(std::move(vr));
        if (on.formulas) formulas.emplace_back(std::move(fr));
        if (on.display) display.emplace_back(std::move(dr));
        if (on.styles) styles.emplace_back(std::move(sr));
    }
    o.emplace("range", page.a1());
    o.emplace("fullRange", full->a1());
    o.emplace("rows", page.rows());
    o.emplace("columns", page.cols());
    // Counts the full range, not the page; rows and columns above describe the page only.
    o.emplace("totalCells", height * width);
    addMatrices(std::move(values), std::move(formulas), std::move(display), std::move(styles));
    // All three members derive from the same optional, so they agree. For 100 rows by 30 columns
    // at page size 2000, the first page gives "66:0", and nextRange covers the remaining 34 rows.
    // The text is row offset, colon, column offset, the form readCursor parses.
    o.emplace("hasMore", next.has_value());
    o.emplace("nextCursor", next ? JSONValue(std::to_string(next->first) + ":" + std::to_string(next->second)) : JSONValue());
    o.emplace("nextRange", next ? JSONValue(pageAt(next->first, next->second).a1()) : JSONValue());
    return out;
}

}  // namespace

// The defaults declared here are repeated as fallbacks in readBody, for maxCells and for the four
// switches, so a change to one needs the same change in the other. The cursor is checked in the
// body, because its limits depend on the resolved range.
const DiduzCommandPtr& read() {
    static const DiduzCommandPtr command = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "range.read", "Read a range",
            "Reads computed values and, on request, formulas, display text and styles. Output is paginated: at most "
            "maxCells cells per call; pass nextCursor to get the following page. Whole-row and whole-column references "
            "are clipped to the used range.",
            Fields::input({Fields::sheet(),
                           P::optional("range", Fields::range("Range to read. Default: the used range of the sheet.")),
                           P::optional("values", CommandSchema::boolean("Include computed values.").withDefault(true)),
                           P::optional("formulas", CommandSchema::boolean("Include formulas as canonical text (=SUM(A1:A3)); "
                                                                          "null for cells without a formula.")
                                                       .withDefault(false)),
                           P::optional("display", CommandSchema::boolean("Include the text shown in the grid (number "
                                                                         "format applied, en-US conventions).")
                                                      .withDefault(false)),
                           P::optional("styles", CommandSchema::boolean("Include the non-default formatting of each cell.")
                                                     .withDefault(false)),
                           P::optional("maxCells", CommandSchema::integer("Cells per page.", 1).withDefault(2000)),
                           P::optional("cursor", CommandSchema::string("nextCursor of the previous page.", 1))}),
            outputSchema(), {CommandScope::workbookRead}, CommandSideEffect::readOnly,
            Detail::Capabilities{false, false, true, true, true}),
        readBody);
    return command;
}

}  // namespace DiduzCommands::RangeCommands
