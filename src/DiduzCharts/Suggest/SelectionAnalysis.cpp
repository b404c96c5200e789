// Where the data of a selection lie and what they hold: trimmed bounds, header row, category
// column, column types and orientation.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Suggest/ChartSuggest.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCharts {

using DiduzCore::Value;
using Type = SelectionAnalysis::ColumnType;

std::string_view toString(Type t) {
    switch (t) {
        case Type::numeric: return "numeric";
        case Type::date: return "date";
        case Type::text: return "text";
        case Type::empty: return "empty";
    }
    return "empty";
}

std::optional<Type> columnTypeFrom(std::string_view raw) {
    // Matches against toString, so both directions share one set of spellings; the comparison is
    // exact, including case.
    for (Type t : {Type::numeric, Type::date, Type::text, Type::empty})
        if (toString(t) == raw) return t;
    return std::nullopt;
}

namespace {

// Limits the rows read for column types and label detection, so a very long column is judged by
// its beginning.
constexpr std::int64_t examinedRows = 2000;

// Whole numbers rising by one constant step: years (1800 ... 2200) by any step, else by 1.
bool looksLikeLabels(const std::vector<double>& v) {
    if (v.size() < 2) return false;
    for (double x : v)
        if (x != std::round(x)) return false;
    const double step = v[1] - v[0];
    // 1990, 2000, 2010 pass as years with step 10 and 5, 6, 7 pass with step 1, but 10, 20, 30
    // fail. Repeated or falling values fail at once.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(v[i] - v[i - 1] > 0) || v[i] - v[i - 1] != step) return false;
    const bool years = std::all_of(v.begin(), v.end(), [](double x) { return x >= 1800 && x <= 2200; });
    return years || step == 1;
}

}  // namespace

// Works in stages that build on each other: trim the bounds, find the header row, type each column
// below it, then decide on the category column and the orientation. Bounds cover the whole
// selection, while types come from the examined rows only.
std::optional<SelectionAnalysis> ChartSuggest::analyze(const DiduzCore::AreaRef& area,
                                                       const DiduzCore::Workbook& workbook) {
    if (area.sheet < 0 || area.sheet >= static_cast<std::int64_t>(workbook.sheets.size())) return std::nullopt;
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(area.sheet)];
    const auto used = sheet.cells().usedRange(true);
    if (!used) return std::nullopt;
    const auto overlap = used->intersection(area.range);
    if (!overlap) return std::nullopt;
    // Inverted bounds that the first non-blank cell replaces; r1 still at -1 afterwards means that
    // nothing was found.
    std::int64_t r0 = INT64_MAX, c0 = INT64_MAX, r1 = -1, c1 = -1;
    sheet.cells().forEach(*overlap, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
        // A cell that exists but computes to blank does not widen the range.
        if (cell.computed().isBlank()) return;
        r0 = std::min(r0, row);
        r1 = std::max(r1, row);
        c0 = std::min(c0, col);
        c1 = std::max(c1, col);
    });
    if (r1 < 0) return std::nullopt;
    auto value = [&](std::int64_t r, std::int64_t c) { return sheet.value(r, c).scalar(); };

    SelectionAnalysis a;
    a.range = DiduzCore::RangeRef(r0, c0, r1, c1);
    // A header row needs only texts among its non-blank cells and at least one number in the 50
    // rows below. Without the second condition a table made purely of text would lose its first
    // row to the headers.
    if (r1 > r0) {
        bool any = false, allText = true;
        for (std::int64_t c = c0; c <= c1; ++c) {
            const Value v = value(r0, c);
            if (v.isBlank()) continue;
            any = true;
            if (!v.isText()) allText = false;
        }
        bool number = false;
        for (std::int64_t r = r0 + 1; !number && r <= std::min(r0 + 50, r1); ++r)
            for (std::int64_t c = c0; !number && c <= c1; ++c) number = value(r, c).isNumber();
        a.hasHeaderRow = any && allText && number;
    }
    const std::int64_t first = a.hasHeaderRow ? r0 + 1 : r0;
    const std::int64_t last = std::min(first + examinedRows - 1, r1);
    for (std::int64_t c = c0; c <= c1; ++c) {
        std::int64_t n = 0, d = 0, o = 0;
        for (std::int64_t r = first; r <= last; ++r) {
            const Value v = value(r, c);
            if (v.isBlank()) continue;
            if (!v.isNumber()) {
                ++o;
                continue;
            }
            ++n;
            // Dates are stored as numbers and told apart only by their cell's number format.
            if (AxisFormatter::isDateCode(workbook.styles[sheet.styleID(r, c)].numberFormat)) ++d;
        }
        const std::int64_t total = n + o;
        // Blanks do not count. With 10 values, 8 numbers are enough for a numeric column, so a few
        // stray texts do no harm; it is a date column when more than half of its numbers have a
        // date format, 6 of 10 but not 5.
        a.columnTypes.push_back(total == 0 ? Type::empty
                                : static_cast<double>(n) >= 0.8 * static_cast<double>(total) ? (n < 2 * d ? Type::date : Type::numeric)
                                                                                            : Type::text);
        std::string header;
        if (a.hasHeaderRow) {
            const Value v = value(r0, c);
            header = v.isNumber() ? Value::generalString(v.asNumber())
                     : v.isText() ? std::string(v.textView())
                     : v.isBlank() ? std::string()
                                   : v.description();
        }
        a.headers.push_back(std::move(header));
    }
    a.dataRows = r1 - first + 1;
    // The first column can only label something if a numeric column follows; a lone column of
    // years remains data.
    const bool otherNumeric =
        a.columnTypes.size() > 1 && std::any_of(a.columnTypes.begin() + 1, a.columnTypes.end(), [](Type t) { return t == Type::numeric; });
    if (otherNumeric) {
        switch (a.columnTypes[0]) {
            case Type::date:
                a.hasCategoryColumn = a.categoryIsDate = true;
                break;
            case Type::text:
                a.hasCategoryColumn = true;
                break;
            // Possible despite the trimming, when the column holds only its header or its values
            // start after the examined rows.
            case Type::empty:
                break;
            case Type::numeric: {
                std::vector<double> numbers;
                for (std::int64_t r = first; r <= last; ++r)
                    if (const Value v = value(r, c0); v.isNumber()) numbers.push_back(v.asNumber());
                // A numeric first column is ambiguous, so only evenly rising numbers such as years
                // or row numbers count as labels.
                a.hasCategoryColumn = looksLikeLabels(numbers);
                break;
            }
        }
    }
    const auto numericSeries = std::count_if(a.columnTypes.begin() + (a.hasCategoryColumn ? 1 : 0), a.columnTypes.end(),
                                             [](Type t) { return t == Type::numeric; });
    // A short, wide table is read along its rows: 3 rows under 12 numeric columns qualify, while 7
    // rows, or as many rows as numeric columns, do not.
    a.seriesInRows = a.hasHeaderRow && a.hasCategoryColumn && a.columnTypes[0] == Type::text && a.dataRows < 7 &&
                     a.dataRows < numericSeries;
    return a;
}

}  // namespace DiduzCharts
