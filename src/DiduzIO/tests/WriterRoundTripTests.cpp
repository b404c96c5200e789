// Every writer writes back what it was given, or says what it could not: each workbook another program made
// (the fixtures of every module) and each workbook generated here, read, saved as .xlsx, .ods and .zelksheet
// as a user saves it (the save's report first, then the file), and read again, is the same workbook, or the
// save reported each difference as a loss of its feature. The parts kept from an Excel file come back too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "TestSupport/PlainBook.hpp"
#include "TestSupport/TempDir.hpp"

namespace DiduzIO {
namespace {

namespace fs = std::filesystem;
using DiduzCore::CellComment;
using DiduzCore::CellRef;
using DiduzCore::CellStyle;
using DiduzCore::DataValidation;
using DiduzCore::DefinedName;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using Severity = CompatibilityIssue::Severity;

// What a line of the comparison is about (the first key found in it), and the features whose loss accounts
// for it. A difference of a kind not listed here is never accounted for.
struct Accounted {
    std::string_view key;
    std::vector<std::string_view> features;
};
const std::vector<Accounted>& accounted() {
    static const std::vector<std::string_view> cells = {
        "Formulas",      "Functions", "Numbers",   "Text",        "Values", "Array values",
        "LAMBDA values", "Errors",    "Grid size", "Text length", "Cells"};
    static const std::vector<Accounted> table = {
        {" formula:", cells},
        {" value:", cells},
        {" literal:", cells},
        {" spill:", cells},
        {" isSpill:", cells},
        {": only in ", cells},
        {" style:", {"Styles", "Number formats", "Fonts", "Borders", "Fills", "Alignment", "Cell styles"}},
        {" merges:", {"Merged cells"}},
        {" tables:", {"Tables"}},
        {" conditionalFormats:", {"Conditional formatting"}},
        {" validations:", {"Data validation"}},
        {" comments:", {"Comments", "Notes"}},
        {" hyperlinks:", {"Hyperlinks"}},
        {" autoFilter:", {"AutoFilter", "Filters"}},
        {" print:", {"Page setup", "Print ranges"}},
        {" objects:", {"Objects", "Charts"}},
        {" isProtected:", {"Sheet protection"}},
        {" protectionKey:", {"Sheet protection"}},
        {"protection:", {"Workbook protection"}},
        {"names:", {"Defined names"}},
        {" name:", {"Sheet names"}},
        {"sheet count:", {"Sheets"}},
        {"attachments:", {"Attachments"}},
        {"properties:", {"Document properties"}},
    };
    return table;
}

std::set<std::string> lossFeatures(const std::vector<CompatibilityIssue>& issues) {
    std::set<std::string> out;
    for (const auto& i : issues)
        if (i.severity == Severity::loss) out.insert(i.feature);
    return out;
}

std::string joined(const std::set<std::string>& features) {
    std::string out;
    for (const auto& f : features) out += (out.empty() ? "" : ", ") + f;
    return out.empty() ? "none" : out;
}

struct Source {
    std::string name;
    std::function<LoadResult(const fs::path& scratch)> load;
};

// The workbook files under every module's test fixtures: those other programs made, and those made to
// look as they make them.
std::vector<Source> fixtureFiles() {
    const fs::path root = fs::path(ZELK_TEST_FIXTURES).parent_path().parent_path().parent_path();
    std::vector<fs::path> files;
    for (const auto& module : fs::directory_iterator(root)) {
        const fs::path fixtures = module.path() / "tests" / "fixtures";
        if (!fs::is_directory(fixtures)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm" || ext == ".ods"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Source> out;
    for (const auto& f : files)
        out.push_back({fs::relative(f, root).string(),
                       [f](const fs::path&) { return WorkbookReader::load(f, std::nullopt); }});
    return out;
}

// A workbook holding one of each thing a user makes: values of every kind, formulas, styles, merges whose
// hidden cells hold content, names, validations (one without alerts), notes, a table, protection and groups.
LoadResult generated() {
    TestSupport::PlainBook b;
    DiduzCore::Workbook& wb = *b.wb;
    b.set(0, 0, Value::text("Item"));
    b.set(0, 1, Value::text("Amount"));
    b.set(0, 2, Value::text("When"));
    for (int r = 1; r <= 4; ++r) {
        b.set(r, 0, Value::text("item " + std::to_string(r)));
        b.set(r, 1, Value::num(r * 2.5));
        b.set(r, 2, Value::num(45000 + r), "yyyy-mm-dd");
    }
    b.set(5, 0, Value::boolean(true));
    b.set(5, 1, Value::num(0.125), "0.0%");
    b.formula(6, 1, "SUM(B2:B5)", Value::num(25));
    b.formula(6, 2, "IF(B7>20,\"big\",\"small\")", Value::text("big"));
    CellStyle bold;
    bold.bold = true;
    bold.fill = DiduzCore::RGBA(0xFFFF00FF);
    bold.hAlign = DiduzCore::HAlign::center;
    const std::int32_t boldID = wb.styles.intern(bold);
    b.sheet->cells().set(0, 4, DiduzCore::Cell(Value::text("Title"), nullptr, boldID));
    // E1:F2 merged, F1 hidden by it and still used by G1.
    b.formula(0, 5, "B2*100", Value::num(250));
    b.formula(0, 6, "E1&F1", Value::text("Title250"));
    auto& meta = b.sheet->meta();
    meta.merges.push_back(RangeRef(0, 4, 1, 5));
    DataValidation quiet({RangeRef(1, 1, 4, 1)}, DataValidation::Kind::decimal, "greaterThan", "0");
    quiet.showErrorMessage = false;
    quiet.showInputMessage = false;
    DataValidation strict({RangeRef(1, 3, 4, 3)}, DataValidation::Kind::whole, "between", "1", "9");
    strict.errorTitle = "Out of range";
    strict.promptMessage = "1 to 9";
    meta.validations = {quiet, strict};
    meta.comments[CellRef{1, 0}] = CellComment("Ann", "first item");
    meta.rowOutline = {{2, 1}, {3, 1}};
    meta.isProtected = true;
    auto other = wb.addSheet("Lists");
    other->cells().set(0, 0, DiduzCore::Cell(Value::text("Name")));
    other->cells().set(0, 1, DiduzCore::Cell(Value::text("Score")));
    for (int r = 1; r <= 3; ++r) {
        other->cells().set(r, 0, DiduzCore::Cell(Value::text(std::string(1, static_cast<char>('a' + r)))));
        other->cells().set(r, 1, DiduzCore::Cell(Value::num(r * 10)));
    }
    DiduzCore::TableDef table(1, "Scores", RangeRef(0, 0, 3, 1),
                              {DiduzCore::TableColumn("Name"), DiduzCore::TableColumn("Score")});
    other->meta().tables.push_back(table);
    wb.names[DefinedName::key("Rate", std::nullopt)] = DefinedName("Rate", "0.05");
    wb.names[DefinedName::key("Amounts", std::nullopt)] = DefinedName("Amounts", "S!$B$2:$B$5");
    DiduzCore::WorkbookProtection protection;
    protection.lockStructure = true;
    wb.protection = protection;
    return LoadResult(b.wb, {});
}

// Workbooks drawn from a seed: cells of every kind of value, formulas over them, styles mixed from a few
// choices, merges over cells that hold content, a note and a rule now and then.
LoadResult drawn(unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TestSupport::PlainBook b;
    DiduzCore::Workbook& wb = *b.wb;
    const char* formats[] = {"General", "0.00", "#,##0", "0%", "yyyy-mm-dd", "h:mm", "@", "0.00E+00"};
    const char* texts[] = {"plain",  "two words",     "line\nbreak",    " edge ",
                           "a&b<c>", "\u00e9t\u00e9", "=not a formula", ""};
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 6; ++c) {
            if (pick(4) == 0) continue;
            CellStyle style;
            style.bold = pick(3) == 0;
            style.italic = pick(4) == 0;
            if (pick(4) == 0) style.fill = DiduzCore::RGBA(static_cast<std::uint32_t>(random() | 0xFF));
            if (pick(5) == 0) style.hAlign = DiduzCore::HAlign::right;
            if (pick(6) == 0) style.wrap = true;
            if (pick(6) == 0)
                style.borders.bottom =
                    DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, DiduzCore::RGBA::black};
            Value v;
            switch (pick(6)) {
                case 0:
                    v = Value::num(pick(2000) - 1000);
                    break;
                case 1:
                    v = Value::num((pick(100000) - 50000) / 64.0);
                    break;
                case 2:
                    v = Value::text(texts[pick(8)]);
                    break;
                case 3:
                    v = Value::boolean(pick(2) == 0);
                    break;
                case 4:
                    v = Value::error(pick(2) == 0 ? DiduzCore::CellError::div0 : DiduzCore::CellError::na);
                    break;
                default:
                    v = Value::num(40000 + pick(4000));
                    style.numberFormat = formats[pick(8)];
                    break;
            }
            if (v.isText() && v.textView().empty()) continue;
            b.sheet->cells().set(r, c, DiduzCore::Cell(v, nullptr, wb.styles.intern(style)));
        }
    b.formula(12, 0, "SUM(A1:A12)", Value::num(0));
    b.formula(12, 1, "COUNTA(A1:F12)", Value::num(0));
    b.formula(12, 2, "IFERROR(A1/B1,\"none\")", Value::text("none"));
    auto& meta = b.sheet->meta();
    // Merges over content: two blocks that never overlap.
    meta.merges = {RangeRef(pick(5), 0, 5 + pick(2), 1), RangeRef(pick(5), 3, 6 + pick(3), 4 + pick(2))};
    if (pick(2) == 0) meta.comments[CellRef{pick(12), 5}] = CellComment("Bo", "note " + std::to_string(seed));
    DataValidation rule({RangeRef(0, 5, 11, 5)}, DataValidation::Kind::whole, "between", "0", "100");
    rule.showErrorMessage = pick(2) == 0;
    rule.showInputMessage = pick(2) == 0;
    rule.errorStyle = pick(2) == 0 ? "stop" : "warning";
    meta.validations = {rule};
    for (int r = 2; r < 2 + pick(4); ++r) meta.rowOutline[r] = 1;
    wb.names[DefinedName::key("Total", std::nullopt)] = DefinedName("Total", "S!$A$13");
    return LoadResult(b.wb, {});
}

std::vector<Source> sources() {
    std::vector<Source> out = fixtureFiles();
    out.push_back({"generated workbook", [](const fs::path&) { return generated(); }});
    for (unsigned seed = 1; seed <= 8; ++seed)
        out.push_back({"workbook drawn from seed " + std::to_string(seed),
                       [seed](const fs::path&) { return drawn(seed); }});
    return out;
}

// A format code as it shows: a backslash before a character that shows as itself anyway says nothing
// ("yyyy\\-mm\\-dd" is "yyyy-mm-dd").
std::string shownFormat(const std::string& code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '\\' && i + 1 < code.size() &&
            std::string_view("-/:() +$").find(code[i + 1]) != std::string_view::npos)
            continue;
        out += code[i];
    }
    return out;
}

// Sizes as they show: the size most lines have as the default, and the others listed (a file may list every
// column at one width and give a default that none has; another gives that width as the default).
void shownSizes(std::map<std::int64_t, double>& sizes, double& fallback, std::int64_t lines) {
    std::map<double, std::int64_t> counts;
    for (const auto& [line, size] : sizes) ++counts[size];
    counts[fallback] += lines - static_cast<std::int64_t>(sizes.size());
    const double common = std::max_element(counts.begin(), counts.end(), [](const auto& x, const auto& y) {
                              return x.second < y.second;
                          })->first;
    // Lines at the old default are fewer than those at the common size, which are all listed: few to add.
    if (common != fallback)
        for (std::int64_t line = 0; line < lines; ++line) sizes.try_emplace(line, fallback);
    std::erase_if(sizes, [&](const auto& entry) { return entry.second == common; });
    fallback = common;
}

// The workbook as a reader sees it, in the forms that mean the same: each cell with the style it shows (its
// own, or its row's or column's, which the writers name on the cell itself) and none where that is all it
// has, number formats as they show, sizes as they show, merges in reading order, names relative to the cell
// that uses them as they read from A1, and a page setup the writers take as nobody's choice as the default
// one.
DiduzCore::WorkbookPtr shown(const DiduzCore::Workbook& source) {
    auto wb = source.clone();
    for (const auto& sheet : wb->sheets) {
        auto& meta = sheet->meta();
        std::vector<std::tuple<std::int64_t, std::int64_t, std::optional<DiduzCore::Cell>>> changes;
        sheet->cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& c) {
            CellStyle style = wb->styles[DiduzCore::effectiveStyle(meta, row, col, c.style)];
            style.numberFormat = shownFormat(style.numberFormat);
            const std::int32_t id = wb->styles.intern(style);
            if (!c.formula && c.value.isBlank()) {
                changes.emplace_back(row, col, std::nullopt);
                return;
            }
            auto cell = sheet->cells().cell(row, col);
            cell->style = id;
            changes.emplace_back(row, col, std::move(cell));
        });
        for (auto& [row, col, cell] : changes) sheet->cells().set(row, col, std::move(cell));
        meta.rowStyles.clear();
        meta.colStyles.clear();
        // Merges never overlap, so their order says nothing; a writer may list them row by row.
        std::sort(meta.merges.begin(), meta.merges.end(), [](const RangeRef& x, const RangeRef& y) {
            return std::tie(x.r0, x.c0, x.r1, x.c1) < std::tie(y.r0, y.c0, y.r1, y.c1);
        });
        shownSizes(meta.colWidths, meta.defaultColWidth, DiduzCore::Limits::maxCols);
        shownSizes(meta.rowHeights, meta.defaultRowHeight, DiduzCore::Limits::maxRows);
        if (Preflight::hasDefaultPrintSettings(meta.print)) {
            DiduzCore::PrintSettings plain;
            plain.printArea = meta.print.printArea;
            plain.repeatRows = meta.print.repeatRows;
            plain.repeatCols = meta.print.repeatCols;
            meta.print = plain;
        }
    }
    // A table's name means its data rows to the formulas that use it, as a name of those cells does: a format
    // that writes tables as plain cells keeps the name so.
    for (const auto& sheet : wb->sheets)
        for (const auto& table : sheet->meta().tables) {
            const auto data = table.dataRange();
            const auto first = wb->table(table.name);
            if (!data || wb->definedName(table.name) || !first || !(first->table == table)) continue;
            auto cell = [](std::int64_t row, std::int64_t col) {
                return "$" + DiduzCore::A1::columnName(col) + "$" + std::to_string(row + 1);
            };
            std::string quoted;
            for (const char c : sheet->name()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            const std::string text =
                DiduzCore::FormulaParser::parse("'" + quoted + "'!" + cell(data->r0, data->c0) + ":" +
                                                cell(data->r1, data->c1))
                    .formulaText(DiduzCore::FormulaSyntax::canonical);
            DiduzCore::DefinedName name(table.name, text);
            name.base = CellRef{data->r0, data->c0};
            wb->names[DiduzCore::DefinedName::key(table.name, std::nullopt)] = name;
        }
    // A name relative to the cell that uses it, as it reads from A1: one format keeps its base cell, another
    // counts from A1, and both point to the same cells from every cell.
    for (auto& [key, name] : wb->names)
        if (name.base && (name.base->row != 0 || name.base->col != 0)) try {
                const DiduzCore::Expr moved = DiduzCore::movedRelative(
                    DiduzCore::FormulaParser::parse(name.formula), -name.base->row, -name.base->col);
                name.formula = moved.formulaText(DiduzCore::FormulaSyntax::canonical);
                name.base = CellRef{0, 0};
            } catch (const std::exception&) {
                // A formula that does not parse stays as it was written.
            }
    // The native default font is written as the family it stands for on this system.
    if (source.defaultFontName == DiduzCore::Workbook::nativeDefaultFontName) wb->defaultFontName.clear();
    return wb;
}

// Whether a line says only that a formula reads differently in a form that computes the same: OpenFormula
// has no logical constants, so TRUE and FALSE travel through an .ods as the functions TRUE() and FALSE().
bool sameFormula(const std::string& line) {
    const auto at = line.find(" formula: ");
    const auto ne = line.find(" \xE2\x89\xA0 ");
    if (at == std::string::npos || ne == std::string::npos) return false;
    auto plain = [](std::string f) {
        for (const char* k : {"TRUE()", "FALSE()"})
            for (std::size_t p = f.find(k); p != std::string::npos; p = f.find(k))
                f.erase(p + std::strlen(k) - 2, 2);
        return f;
    };
    return plain(line.substr(at + 10, ne - at - 10)) == plain(line.substr(ne + 5));
}

// One source saved in one format and read back: the lines that no loss of the save accounts for.
std::vector<std::string> unaccounted(const LoadResult& first, FileFormat format, const fs::path& path) {
    const PreservedParts* kept = first.preserved ? &*first.preserved : nullptr;
    const bool keepsParts =
        format == FileFormat::xlsx || format == FileFormat::xlsm || format == FileFormat::zelksheet;
    std::vector<CompatibilityIssue> report = WorkbookWriter::preflight(*first.workbook, format, {}, kept);
    const auto written = WorkbookWriter::save(*first.workbook, path, format, {}, keepsParts ? kept : nullptr);
    report.insert(report.end(), written.begin(), written.end());
    const std::set<std::string> lost = lossFeatures(report);
    const LoadResult second = WorkbookReader::load(path, std::nullopt);

    std::vector<std::string> out;
    WorkbookCompareOptions options;
    options.maxDifferences = 200;
    const auto a = shown(*first.workbook), b = shown(*second.workbook);
    if (a->defaultFontName.empty()) b->defaultFontName.clear();
    for (const std::string& line : WorkbookDiff::differences(*a, *b, options)) {
        if (sameFormula(line)) continue;
        bool ok = false;
        for (const Accounted& a : accounted())
            if (line.find(a.key) != std::string::npos) {
                ok = std::any_of(a.features.begin(), a.features.end(),
                                 [&](std::string_view f) { return lost.contains(std::string(f)); });
                break;
            }
        if (!ok) out.push_back(line + "  (losses reported: " + joined(lost) + ")");
    }
    // Reading our own file back loses nothing that the first reading or the save did not.
    std::set<std::string> before = lossFeatures(first.issues);
    before.insert(lost.begin(), lost.end());
    for (const auto& f : lossFeatures(second.issues))
        if (!before.contains(f)) out.push_back("reading the file written reports a loss of " + f);
    // The parts kept from an Excel file come back where the format keeps them; elsewhere the save said so.
    if (kept && kept->isPresent()) {
        if (keepsParts) {
            for (const auto& [name, bytes] : kept->parts)
                if (!second.preserved || !second.preserved->parts.contains(name) ||
                    second.preserved->parts.at(name) != bytes)
                    out.push_back("the kept part " + name + " is not written back");
        } else if (!kept->parts.empty() && !lost.contains("Preserved content") &&
                   kept->inventory.size() > 0) {
            out.push_back("the kept parts are dropped without a loss reported");
        }
    }
    return out;
}

class WriterRoundTrip : public ::testing::TestWithParam<FileFormat> {
  protected:
    static void SetUpTestSuite() { registerFileFormats(); }
};

TEST_P(WriterRoundTrip, EveryWorkbookComesBackOrItsLossesAreReported) {
    const FileFormat format = GetParam();
    TestSupport::TempDir scratch("zelk-round-trip");
    const std::vector<Source> all = sources();
    ASSERT_GE(all.size(), 20u);  // the fixtures were found
    int n = 0;
    for (const Source& source : all) {
        SCOPED_TRACE(source.name);
        const LoadResult first = source.load(scratch.path);
        const fs::path path =
            scratch / ("copy" + std::to_string(++n) + "." + std::string(FileFormats::rawValue(format)));
        std::vector<std::string> lines;
        try {
            lines = unaccounted(first, format, path);
        } catch (const std::exception& e) {
            lines.push_back(std::string("the save or the reading back failed: ") + e.what());
        }
        std::string shown;
        for (const auto& l : lines) shown += "\n  " + l;
        EXPECT_TRUE(lines.empty()) << source.name << " as " << FileFormats::rawValue(format) << ":" << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterRoundTrip,
                         ::testing::Values(FileFormat::xlsx, FileFormat::ods, FileFormat::zelksheet),
                         [](const ::testing::TestParamInfo<FileFormat>& info) {
                             return std::string(FileFormats::rawValue(info.param));
                         });

}  // namespace
}  // namespace DiduzIO
