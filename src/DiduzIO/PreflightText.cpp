// The reports of the one-sheet text formats: CSV, TSV, JSON and JSON Lines.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <tuple>
#include <unordered_map>

#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzCore/Model/PrintSettings.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"
#include "DiduzIO/TextEncoding.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO {

using DiduzCore::Value;
using Severity = CompatibilityIssue::Severity;

namespace {

// Serials from 0 up to (not including) this one are written as dates by the text writers.
constexpr double dateSerialLimit = 2'958'466;

// The same conversion as in the other source file; both sit in unnamed namespaces, so the two
// definitions do not clash when linked.
std::string decimal(std::int64_t n) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, result.ptr);
}

// Whether a spreadsheet application could take the text for a formula when it opens the file.
bool isFormulaLike(std::string_view t) {
    if (t.empty()) return false;
    const char c = t.front();
    if (c == '=' || c == '@' || c == '\t' || c == '\r') return true;
    if (c == '+' || c == '-') return !DecimalNumber::parse(t).has_value();
    return false;
}

// Whether the sheet and the workbook hold nothing of layout or settings that a one-sheet text file
// leaves out.
bool hasOnlyDefaultLayout(const DiduzCore::Workbook& workbook, const DiduzCore::Sheet& sheet) {
    const DiduzCore::SheetMeta& m = sheet.meta();
    // A default-constructed meta supplies the values to compare with, so a changed default needs
    // no edit here.
    static const DiduzCore::SheetMeta fresh;
    if (!m.hiddenRows.empty() || !m.hiddenCols.empty() || !m.filteredRows.empty()) return false;
    if (!m.rowOutline.empty() || !m.colOutline.empty() || !m.collapsedRows.empty() ||
        !m.collapsedCols.empty())
        return false;
    if (m.frozenRows != fresh.frozenRows || m.frozenCols != fresh.frozenCols ||
        m.showGridlines != fresh.showGridlines || m.showHeadings != fresh.showHeadings ||
        m.zoom != fresh.zoom)
        return false;
    if (m.autoFilter || !Preflight::hasDefaultPrintSettings(m.print) || m.tabColor || m.isHidden || m.isProtected) return false;
    const DiduzCore::WorkbookProperties& p = workbook.properties;
    // A creation or modification time alone is enough to make the answer false.
    if (!p.title.empty() || !p.author.empty() || !p.subject.empty() || !p.keywords.empty() ||
        !p.comments.empty() || p.created || p.modified)
        return false;
    return workbook.attachments.empty() && !workbook.date1904;
}

// Remembers per style id whether its number format shows a date, a time or both.
class DateStyles {
  public:
    // Keeps a reference to the style table, which must outlive this object.
    explicit DateStyles(const DiduzCore::StyleTable& styles) : styles_(styles) {}

    // The first question about a style classifies its number format and later ones are answered
    // from the map. The map is filled without a lock, so an instance must stay on one thread; the
    // style id must belong to the table.
    bool isDate(std::int32_t style) {
        if (auto it = known_.find(style); it != known_.end()) return it->second;
        const auto kind = NumberFormats::kind(styles_[style].numberFormat);
        const bool date = kind == NumberFormats::Kind::date || kind == NumberFormats::Kind::time ||
                          kind == NumberFormats::Kind::dateTime;
        known_.emplace(style, date);
        return date;
    }

  private:
    const DiduzCore::StyleTable& styles_;
    std::unordered_map<std::int32_t, bool> known_;
};

// The ISO text a raw CSV export writes for a date-formatted serial does not name the same serial.
bool losesDateFraction(double x, bool date1904) {
    std::string text;
    if (x < 1) {
        text = ISODate::text(x, date1904, true);
        text = text.size() > 11 ? text.substr(11) : std::string();
    } else {
        text = ISODate::text(x, date1904, false);
        if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    }
    // Decided by a round trip: text that cannot be parsed, or that gives a serial differing even
    // in the last bit, counts as a loss.
    const auto back = ISODate::serial(text, date1904);
    return !back || *back != x;
}

bool readsBackAs(std::string_view displayed, double x) {
    using Kind = CSVReader::Inferred::Kind;
    // The displayed text is read with a decimal point, never a decimal comma.
    const auto inferred = CSVReader::inferredKind(displayed, false, true);
    switch (inferred.kind) {
        case Kind::number:
        case Kind::percent:
        case Kind::date:
        case Kind::dateTime:
        case Kind::time:
            return inferred.number == x;
        default:
            return false;
    }
}

// The cell as a text file shows it: with its effective style, its row's or column's when it has none.
DiduzCore::CellView withLayoutStyle(const DiduzCore::SheetMeta& layout, std::int64_t row, std::int64_t col,
                                    const DiduzCore::CellView& cell) {
    // Only the style differs from the given view; the stored cell is not touched.
    return DiduzCore::CellView{cell.value, cell.formula, DiduzCore::effectiveStyle(layout, row, col, cell.style), cell.isSpill};
}

// What the raw values of a sheet would lose in a text file, counted cell by cell.
struct CellTally {
    // The settings shared by all cells of one export. It holds references to the style table and
    // the render function, so both must outlive the tally. Worker threads read one instance
    // together and nothing writes to it.
    struct Context {
        const DiduzCore::StyleTable& styles;
        bool date1904, formulasAsText, displayed, testEncoding, decimalComma;
        TextEncoding encoding;
        const std::function<std::string(const DiduzCore::Cell&, const DiduzCore::CellStyle&)>& render;
    };
    // The order of these fields matters: the CSV report unpacks them by position.
    struct Counts {
        std::int64_t arrays = 0, nonFinite = 0, fineDates = 0, imprecise = 0, typedLooking = 0,
                     formulaLike = 0, unencodable = 0;
    };
    Counts counts;

    void add(const Context& c, DateStyles& dateStyles, const DiduzCore::CellView& cell) {
        // A formula with a blank result is not skipped here, since it is still a cell with
        // content.
        if (!cell.formula && cell.value.isBlank()) return;
        if (cell.formula && c.formulasAsText) return;  // its value is not written
        const Value& v = cell.computed();
        // Declared outside the branch because the reference chosen below, and any text view taken
        // from it, may point into this object.
        Value item;
        const bool whole = v.isArray() || v.isLambda();
        if (whole) {
            ++counts.arrays;
            // Only the first item is written, so the checks that follow look at that item and not
            // at the whole array.
            item = v.scalar();
        }
        const Value& s = whole ? item : v;
        if (s.isText()) {
            // Lives as long as the view taken from it on the next lines; an inner scope would
            // leave that view dangling.
            std::string shown;
            if (c.displayed) shown = c.render(DiduzCore::Cell(cell), c.styles[cell.style]);
            const std::string_view t = c.displayed ? std::string_view(shown) : s.textView();
            // The two counters exclude each other, and the formula test goes first. Text with a
            // sign that parses as a number fails it and reaches the type test instead.
            if (isFormulaLike(t))
                ++counts.formulaLike;
            else if (CSVReader::inferredKind(t, c.decimalComma, true).kind != CSVReader::Inferred::Kind::text)
                ++counts.typedLooking;
            // Independent of the tests above, so one text can be counted here as well.
            if (c.testEncoding && !TextEncodings::canEncode(t, c.encoding)) ++counts.unencodable;
        } else if (s.isNumber()) {
            const double x = s.asNumber();
            if (c.displayed) {
                const std::string d = c.render(DiduzCore::Cell(cell), c.styles[cell.style]);
                // In displayed mode NaN ends up here, because it equals nothing and cannot read
                // back as itself; the nonFinite counter stays at 0.
                if (!readsBackAs(d, x)) ++counts.imprecise;
                if (c.testEncoding && !TextEncodings::canEncode(d, c.encoding)) ++counts.unencodable;
            } else if (!std::isfinite(x)) {
                // Tested before the date check, so that check sees finite numbers only.
                ++counts.nonFinite;
            } else if (cell.style != 0 && x >= 0 && x < dateSerialLimit && dateStyles.isDate(cell.style) &&
                       losesDateFraction(x, c.date1904)) {
                // Reached only in raw mode, for a styled cell whose serial lies in the range
                // written as a date. The cheap comparisons run before the style lookup, and the
                // round trip comes last.
                ++counts.fineDates;
            }
        }
    }

    // Each counter has to be summed here. One left out would stay at 0 for raw exports, which go
    // through the parallel path, yet still work for displayed ones, which do not.
    void merge(const CellTally& other) {
        counts.arrays += other.counts.arrays;
        counts.nonFinite += other.counts.nonFinite;
        counts.fineDates += other.counts.fineDates;
        counts.imprecise += other.counts.imprecise;
        counts.typedLooking += other.counts.typedLooking;
        counts.formulaLike += other.counts.formulaLike;
        counts.unencodable += other.counts.unencodable;
    }
};

// Every cell's value of a large sheet is read (each formula's record a cache miss), so the counting runs
// on the pool's threads, a band of rows of one column per item, and the counts are summed.
CellTally tallyInParallel(const DiduzCore::CellStore& store, const DiduzCore::SheetMeta& layout,
                          const CellTally::Context& context) {
    constexpr std::int64_t bandRows = 65'536;
    // The division has to come out even, or the rows after the last full band would belong to no
    // item.
    constexpr std::int64_t bands = DiduzCore::Limits::maxRows / bandRows;
    const std::vector<std::int64_t> columns = store.columnIndexes();
    const std::size_t items = columns.size() * static_cast<std::size_t>(bands);
    // One tally for each item, so threads never write to the same counters.
    std::vector<CellTally> tallies(items);
    // Below 65,536 cells no helpers are asked for, as handing out the work would cost more than it
    // saves.
    const std::size_t helpers = store.count() < 65'536 ? 0 : 7;
    Platform::forEach(Platform::ThreadPool::shared(), items, helpers, [&](std::size_t i) {
        // Consecutive items are the bands of one column. If there were 16 bands, item 35 would be
        // the column at position 2 and band 3, covering rows 196,608 to 262,143.
        const std::int64_t col = columns[i / bands], band = static_cast<std::int64_t>(i) % bands;
        // Created anew for each item, because its map must not be shared between threads.
        DateStyles dateStyles(context.styles);
        store.forEach(DiduzCore::RangeRef(band * bandRows, col, band * bandRows + bandRows - 1, col),
                      [&](std::int64_t row, std::int64_t c, const DiduzCore::CellView& cell) {
                          tallies[i].add(context, dateStyles, withLayoutStyle(layout, row, c, cell));
                      });
    });
    // The counters are plain integer sums, so the order of merging does not matter.
    CellTally total;
    for (const CellTally& t : tallies) total.merge(t);
    return total;
}

// Null for an index outside the workbook and also for an empty entry in the sheet list. The
// workbook keeps ownership of the sheet.
const DiduzCore::Sheet* sheetAt(const DiduzCore::Workbook& workbook, std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(workbook.sheets.size())) return nullptr;
    return workbook.sheets[static_cast<std::size_t>(index)].get();
}

// The checks every one-sheet text format shares, then the sheet the format writes (none when the
// index names no sheet).
const DiduzCore::Sheet* sharedChecks(const DiduzCore::Workbook& workbook,
                                     std::optional<std::int64_t> sheetIndex, const std::string& format,
                                     IssueCollector& into, bool formulasAsText = false) {
    // The index is limited once and then used for both the checks and the returned sheet, so the
    // report describes the sheet it names.
    const std::int64_t index = Preflight::targetSheet(workbook, sheetIndex);
    Preflight::singleSheetText(workbook, index, format, into, formulasAsText);
    return sheetAt(workbook, index);
}

}  // namespace

// ---- shared single-sheet checks ----

void Preflight::protectionKeys(const DiduzCore::Workbook& workbook, DiduzCore::ProtectionKey::Kind written,
                               IssueCollector& into) {
    using Severity = CompatibilityIssue::Severity;
    for (const auto& sheet : workbook.sheets) {
        const auto& m = sheet->meta();
        // A key left on a sheet that is not protected is ignored, and so is protection without a
        // password: neither has a password to lose.
        if (m.isProtected && m.protectionKey && m.protectionKey->kind != written)
            into.add(Severity::loss, "Sheet protection",
                     "The protection password is not kept; the sheet stays protected without a password.",
                     sheet->name());
    }
    // Evaluated from left to right: protection and key must both exist before the kind is read.
    if (workbook.protection && workbook.protection->key && workbook.protection->key->kind != written)
        into.add(Severity::loss, "Workbook protection",
                 "The protection password is not kept; the workbook stays protected without a password.");
}

bool Preflight::hasDefaultPrintSettings(const DiduzCore::PrintSettings& print) {
    static const DiduzCore::PrintSettings defaults;
    // Works on a copy, so margins that count as default can be replaced before the comparison
    // without touching the caller's settings.
    DiduzCore::PrintSettings p = print;
    // A hundredth of a point absorbs the rounding left by converting inches to points.
    const auto near = [](double a, double b) { return std::fabs(a - b) < 0.01; };
    // In points: left and right, top and bottom, header and footer.
    for (const auto& [side, edge, band] : {std::tuple{50.4, 54.0, 21.6}, std::tuple{54.0, 72.0, 36.0}})
        if (near(p.marginLeft, side) && near(p.marginRight, side) && near(p.marginTop, edge) &&
            near(p.marginBottom, edge) && near(p.headerMargin, band) && near(p.footerMargin, band)) {
            // All six margins must fit the same set; a mixture of the two sets is not accepted.
            // Each value is inches times 72, so 0.7 becomes 50.4.
            p.marginLeft = defaults.marginLeft, p.marginRight = defaults.marginRight;
            p.marginTop = defaults.marginTop, p.marginBottom = defaults.marginBottom;
            p.headerMargin = defaults.headerMargin, p.footerMargin = defaults.footerMargin;
        }
    // Compares everything else too, so familiar margins do not hide another changed setting.
    return p == defaults;
}

void Preflight::singleSheetText(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex,
                                std::string_view format, IssueCollector& into, bool formulasAsText) {
    const std::string name(format);
    std::int64_t others = 0;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto& sheet = workbook.sheets[i];
        // Sheets without cells are not counted, as leaving them out loses no values.
        if (static_cast<std::int64_t>(i) != sheetIndex && sheet && sheet->cells().count() > 0) ++others;
    }
    if (others > 0)
        into.add(Severity::loss, "Sheets",
                 name + " holds a single sheet: " + decimal(others) + " other sheet" +
                     (others == 1 ? " is" : "s are") + " not exported.");

    const DiduzCore::Sheet* target = sheetAt(workbook, sheetIndex);
    // The other sheets are reported even when the index names no sheet; the remaining checks need
    // one.
    if (!target) return;
    const DiduzCore::Sheet& sheet = *target;
    const DiduzCore::SheetMeta& m = sheet.meta();

    // A formula written as text survives, so that case is only information. Otherwise the formula
    // is gone and just its value remains, which is a loss.
    const std::int64_t formulas = sheet.cells().formulaCount();
    if (formulas > 0 && formulasAsText) {
        into.add(Severity::info, "Formulas",
                 decimal(formulas) +
                     " formula(s) are written as their text; their current values are not "
                     "stored and are computed again when the file is read with formulas.",
                 sheet.name());
    } else if (formulas > 0) {
        const bool one = formulas == 1;
        into.add(Severity::loss, "Formulas",
                 decimal(formulas) + (one ? " formula is" : " formulas are") + " exported as " +
                     (one ? "its current value." : "their current values."),
                 sheet.name());
    }
    // The style table belongs to the whole workbook, so formats used only on another sheet raise
    // this as well; the issue therefore carries no sheet name. The remaining conditions look at
    // the target sheet alone.
    if (workbook.styles.count() > 1 || !m.merges.empty() || !m.conditionalFormats.empty() ||
        !m.colWidths.empty() || !m.rowHeights.empty() || !m.colStyles.empty() || !m.rowStyles.empty())
        into.add(Severity::info, "Formatting",
                 "Cell formats, merged cells, sizes and conditional formats are not part of " + name + ".");
    // One issue stands for all of these features, however many are present.
    if (!m.tables.empty() || !m.validations.empty() || !m.comments.empty() || !m.hyperlinks.empty() ||
        !m.objects.empty())
        into.add(Severity::loss, "Sheet features",
                 "Tables, validation rules, comments, hyperlinks and objects are not part of " + name + ".",
                 sheet.name());
    if (!workbook.names.empty())
        into.add(Severity::loss, "Defined names", "Defined names are not part of " + name + ".");
    // Also raised by workbook-wide settings such as document properties, attachments or the 1904
    // date system.
    if (!hasOnlyDefaultLayout(workbook, sheet))
        into.add(Severity::info, "Layout and settings",
                 "Only the cell values of the sheet are exported: hidden rows and columns (their cells are "
                 "exported like the others), groups, frozen panes, filters, view and print settings, sheet "
                 "protection, document properties and attachments are not part of " +
                     name + ".",
                 sheet.name());
}

// ---- CSV and TSV ----

std::vector<CompatibilityIssue> Preflight::csv(const DiduzCore::Workbook& workbook, bool tsv,
                                               const CSVWriteOptions& options) {
    IssueCollector issues;
    // Without sheets there is nothing to lose, so the report is empty.
    if (workbook.sheets.empty()) return {};
    const std::string format = tsv ? "TSV" : "CSV";
    const bool formulasAsText = options.formulaCells == CSVWriteOptions::FormulaCells::formulas;
    const DiduzCore::Sheet* target =
        sharedChecks(workbook, options.sheetIndex, format, issues, formulasAsText);
    // Returns what the shared checks found, such as other sheets that are left out.
    if (!target) return issues.result();
    const DiduzCore::Sheet& sheet = *target;

    const bool displayed = options.values == CSVWriteOptions::Values::asDisplayed;
    // Only these two single-byte encodings are tested here; for any other choice the unencodable
    // counter stays at 0.
    const bool testEncoding =
        options.encoding == TextEncoding::latin1 || options.encoding == TextEncoding::windows1252;
    // Filled only for a displayed export. The tally calls render in that mode alone, so a raw
    // export never reaches the unset formatter.
    CSVWriteOptions::Formatter formatter;
    if (displayed) formatter = CSVWriter::renderer(options, workbook.date1904);
    // A caller's formatter that fails shows nothing here; the export itself reports the failure.
    const std::function<std::string(const DiduzCore::Cell&, const DiduzCore::CellStyle&)> render =
        [&](const DiduzCore::Cell& cell, const DiduzCore::CellStyle& style) -> std::string {
        // Whatever the formatter throws ends here, which keeps the promise that a preflight never
        // throws.
        try {
            return formatter(cell, style);
        } catch (...) {
            return {};
        }
    };
    // Displayed text already has its final form, so the option is ignored there, in line with
    // readsBackAs.
    const bool decimalComma = displayed ? false : options.decimalComma;

    // Initialised by position with five adjacent booleans: swapping two of them would still
    // compile and give wrong counts.
    const CellTally::Context context{workbook.styles, workbook.date1904, formulasAsText,   displayed,
                                     testEncoding,    decimalComma,      options.encoding, render};
    CellTally tally;
    if (displayed) {
        // A caller's formatter is called on this thread only.
        DateStyles dateStyles(workbook.styles);
        sheet.cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
            tally.add(context, dateStyles, withLayoutStyle(sheet.meta(), row, col, cell));
        });
    } else {
        // No caller code runs in raw mode, so the cells can be divided among threads.
        tally = tallyInParallel(sheet.cells(), sheet.meta(), context);
    }
    // Bound by position, so the names must follow the order of the fields in Counts.
    const auto [arrays, nonFinite, fineDates, imprecise, typedLooking, formulaLike, unencodable] =
        tally.counts;

    const std::string& at = sheet.name();
    // The counters are split by mode: imprecise is raised only for displayed values, nonFinite and
    // fineDates only for raw ones.
    if (displayed) {
        issues.add(Severity::info, "Values",
                   "Values are exported as displayed (number formats applied), not as stored.", at);
        if (imprecise >= 1)
            issues.add(Severity::loss, "Values",
                       decimal(imprecise) + " number" + (imprecise == 1 ? "" : "s") +
                           " would not read back as the same value from the displayed text (rounded, "
                           "abbreviated or formatted). Export raw values to keep full precision.",
                       at);
    } else {
        if (nonFinite > 0)
            issues.add(Severity::loss, "Numbers",
                       decimal(nonFinite) +
                           " value(s) that are not finite numbers (NaN or infinity) are written as text.",
                       at);
        if (fineDates >= 1)
            issues.add(
                Severity::info, "Dates",
                decimal(fineDates) +
                    " date or time value(s) are written to the millisecond; finer fractions are rounded.",
                at);
    }
    if (arrays > 0)
        issues.add(Severity::loss, "Array values",
                   decimal(arrays) +
                       " cell(s) holding a whole array or a function value are written with their first item "
                       "only.",
                   at);
    // Applies in both modes, to the text that would be written: rendered text when displayed,
    // stored text otherwise.
    if (typedLooking >= 1)
        issues.add(
            Severity::warning, "Types",
            decimal(typedLooking) +
                " text value(s) look like numbers, dates, times, booleans or error "
                "codes. " +
                format +
                " does not record types: a program reading the file will see them as such values (text "
                "with leading zeros such as \u201C007\u201D is kept as text by Zelk Vedur).",
            at);
    // The count is the same either way. With neutralize the file's text changes and the user is
    // informed; without it the text stays exact and the user is warned.
    if (formulaLike > 0) {
        if (options.formulaText == CSVWriteOptions::FormulaText::neutralize)
            issues.add(Severity::info, "Formula-like text",
                       decimal(formulaLike) +
                           " text value(s) starting with =, +, -, @, a tab or a carriage return are prefixed "
                           "with an apostrophe so that spreadsheet applications do not run them; the file no "
                           "longer holds the exact text.",
                       at);
        else
            issues.add(
                Severity::warning, "Formula-like text",
                decimal(formulaLike) +
                    " text value(s) start with =, +, -, @, a tab or a carriage return. They are written "
                    "unchanged; Excel or LibreOffice may run them as formulas when opening the file. "
                    "Turn on \u201Cneutralise formulas\u201D if the file is meant for a spreadsheet "
                    "application and the content is not trusted.",
                at);
    }
    // The counter holds cells, not characters, so the message gives no number.
    if (unencodable > 0)
        issues.add(Severity::loss, "Encoding",
                   "Some characters do not exist in " +
                       std::string(TextEncodings::rawValue(options.encoding)) + " and are replaced.");
    return issues.result();
}

// ---- JSON and JSON Lines ----

std::vector<CompatibilityIssue> Preflight::json(const DiduzCore::Workbook& workbook, bool lines,
                                                const JSONWriteOptions& options) {
    IssueCollector issues;
    if (workbook.sheets.empty()) return {};
    const std::string format = lines ? "JSON Lines" : "JSON";
    const DiduzCore::Sheet* target = sharedChecks(workbook, options.sheetIndex, format, issues);
    if (!target) return issues.result();
    const DiduzCore::Sheet& sheet = *target;

    const bool objects = options.shape == JSONWriteOptions::Shape::objects;
    DateStyles dateStyles(workbook.styles);
    std::int64_t arrays = 0, nonFinite = 0, datesAsText = 0, errors = 0, nonTextHeaders = 0;
    // Starts at -1 so that a sheet without content gives a width of 0, equal to its empty list of
    // headers.
    std::int64_t widest = -1;
    std::vector<std::string> headerNames;
    // A single pass on the calling thread gathers all counters, since the lambda changes local
    // variables without a lock.
    sheet.cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
        if (!cell.formula && cell.value.isBlank()) return;
        // Updated before the header row returns, so a column that has only a header still counts
        // towards the width.
        widest = std::max(widest, col);
        const Value& v = cell.computed();
        Value item;
        const bool whole = v.isArray() || v.isLambda();
        if (whole) {
            ++arrays;
            // Errors, numbers and headers are then judged by the first item, so an array starting
            // with an error counts in both arrays and errors.
            item = v.scalar();
        }
        const Value& s = whole ? item : v;
        // For objects the first row becomes property names, so its errors, non-finite numbers and
        // dates are not counted as values; arrays in it already were.
        if (objects && row == 0) {
            headerNames.push_back(s.description());
            if (!s.isText()) ++nonTextHeaders;
            return;
        }
        if (s.isError()) {
            ++errors;
        } else if (s.isNumber()) {
            // The date check runs only for finite numbers and uses the effective style, so a date
            // format set on the row or column counts too.
            const double x = s.asNumber();
            if (!std::isfinite(x))
                ++nonFinite;
            else if (const std::int32_t style = DiduzCore::effectiveStyle(sheet.meta(), row, col, cell.style);
                     options.datesAsISO8601 && style != 0 && x >= 0 && x < dateSerialLimit && dateStyles.isDate(style))
                ++datesAsText;
        }
    });

    const std::string& at = sheet.name();
    if (objects) {
        // Fewer header cells than columns means some column has no name: data reaching column D
        // (index 3) with three headers gives 3 < 4.
        bool completed = static_cast<std::int64_t>(headerNames.size()) < widest + 1;
        if (!completed) {
            // The keys are views into headerNames, which must not change while this map exists.
            std::unordered_map<std::string_view, int> seen;
            for (const std::string& h : headerNames) {
                if (h.empty() || !seen.emplace(h, 0).second) {
                    completed = true;
                    break;
                }
            }
        }
        // Ordinary headers, all text, unique and complete, add no issue.
        if (completed || nonTextHeaders >= 1) {
            std::string detail = "The first row provides the property names";
            // The parts are joined by semicolons, so either condition can appear alone or both
            // together in one sentence.
            if (completed) detail += "; empty or repeated names are completed";
            if (nonTextHeaders >= 1)
                detail +=
                    "; " + decimal(nonTextHeaders) + " value(s) of that row that are not text become text";
            detail += ".";
            issues.add(Severity::info, "Header row", std::move(detail), at);
        }
    }
    // Stays at 0 when the option to write dates as ISO text is off.
    if (datesAsText > 0)
        issues.add(
            Severity::info, "Dates",
            decimal(datesAsText) +
                " date or time value(s) are written as ISO 8601 text; they are read back as text, not as "
                "dates.",
            at);
    if (errors > 0)
        issues.add(Severity::loss, "Errors",
                   decimal(errors) + " error value(s) are written as text (JSON has no error type).", at);
    // JSON has no notation for NaN or infinity, so the value itself is lost, whereas an error
    // keeps its text.
    if (nonFinite > 0)
        issues.add(Severity::loss, "Numbers",
                   decimal(nonFinite) +
                       " value(s) that are not finite numbers (NaN or infinity) are written as null.",
                   at);
    if (arrays > 0)
        issues.add(Severity::loss, "Array values",
                   decimal(arrays) +
                       " cell(s) holding a whole array or a function value are written with their first item "
                       "only.",
                   at);
    return issues.result();
}

}  // namespace DiduzIO
