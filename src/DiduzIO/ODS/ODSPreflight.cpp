// The ODS save report, and the registration of the ODS reader, writer and report.

#include "DiduzIO/ODS/ODSPreflight.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"
#include "DiduzIO/ODS/ODFDataStyles.hpp"
#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using Severity = CompatibilityIssue::Severity;

namespace {

bool isPlainGeneral(std::string_view code) {
    std::string lower(code);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.empty() || lower == "general";
}

constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;

bool inGrid(std::int64_t row, std::int64_t col) {
    return row >= 0 && row <= lastRow && col >= 0 && col <= lastCol;
}

class Report {
  public:
    explicit Report(const DiduzCore::Workbook& workbook) : workbook_(workbook) {}

    std::vector<CompatibilityIssue> run() {
        for (const auto& sheet : workbook_.sheets) sheetChecks(*sheet);
        workbookChecks();
        Preflight::protectionKeys(workbook_, DiduzCore::ProtectionKey::Kind::odf, issues_);
        if (workbook_.protection && workbook_.protection->lockWindows)
            issues_.add(Severity::loss, "Workbook protection", "The protection of the workbook's windows is not written to ODS.");
        return issues_.result();
    }

  private:
    void addText(std::string_view text) {
        const auto p = ODSWriter::textProblems(text);
        unstorable_ += p.unrepresentable;
        carriageReturns_ += p.carriageReturns;
    }

    void lookAt(std::int32_t id) {
        if (id <= 0 || id >= workbook_.styles.count() || !seenStyles_.insert(id).second) return;
        const DiduzCore::CellStyle& st = workbook_.styles[id];
        // Every code but General itself is written or reported: General with a colour or a condition
        // ("[Red]General") is a format of its own.
        bool unpadded = false;
        if (!isPlainGeneral(st.numberFormat) && !ODFDataStyleWriter::xml("N", st.numberFormat, &unpadded))
            unconvertible_.insert(st.numberFormat);
        else if (unpadded)
            unpadded_.insert(st.numberFormat);
        using DiduzCore::HAlign;
        using DiduzCore::UnderlineStyle;
        using DiduzCore::VAlign;
        if (st.underline == UnderlineStyle::singleAccounting || st.underline == UnderlineStyle::doubleAccounting)
            accounting_ = true;
        if (st.hAlign == HAlign::centerContinuous || st.hAlign == HAlign::distributed ||
            st.vAlign == VAlign::justify || st.vAlign == VAlign::distributed)
            alignment_ = true;
    }

    void sheetChecks(const DiduzCore::Sheet& sheet) {
        const std::string& name = sheet.name();
        const auto& m = sheet.meta();
        auto loss = [&](std::string feature, std::string detail) { issues_.add(Severity::loss, std::move(feature), std::move(detail), name); };
        if (!DiduzCore::Workbook::isValidSheetName(name))
            loss("Sheet names", "\u201C" + name + "\u201D is not a valid sheet name; saving will fail until it is renamed.");
        if (!seenNames_.insert(Platform::toLower(name)).second)
            loss("Sheet names", "Two sheets are named \u201C" + name + "\u201D; saving will fail until one is renamed.");
        addText(name);
        if (!m.conditionalFormats.empty()) loss("Conditional formatting", "Conditional formats are not written to ODS.");
        if (!m.validations.empty()) loss("Data validation", "Validation rules are not written to ODS.");
        if (!m.tables.empty())
            loss("Tables",
                 "Tables are written as plain ranges in ODS; the name of each is kept as a named range of "
                 "its data rows.");
        for (const auto& table : m.tables)
            if (!isValidDefinedName(table.name) && workbook_.table(table.name) &&
                workbook_.table(table.name)->table == table)
                loss("Tables", "The name of the table \u201C" + table.name +
                                   "\u201D is not a name OpenDocument can hold; formulas that use it give "
                                   "#NAME? there.");
        if (m.autoFilter) loss("AutoFilter", "The sheet filter is not written to ODS.");
        if (!m.filteredRows.empty())
            issues_.add(Severity::warning, "AutoFilter",
                        "Rows hidden by the filter are written as filtered rows without the filter: it no longer controls them.", name);
        if (!m.objects.empty()) loss("Objects", "Embedded objects (charts, images\u2026) are not written to ODS.");
        // The print range and the rows and columns repeated on each page are written with the table; the
        // rest of the page setup is not.
        DiduzCore::PrintSettings unwritten = m.print;
        if (const auto& a = m.print.printArea; a && inGrid(a->r0, a->c0) && inGrid(a->r1, a->c1) && a->r0 <= a->r1 && a->c0 <= a->c1)
            unwritten.printArea.reset();
        for (auto [range, last] : {std::pair{&unwritten.repeatRows, lastRow - 1}, std::pair{&unwritten.repeatCols, lastCol - 1}})
            if (*range && (*range)->lowerBound >= 0 && (*range)->lowerBound <= (*range)->upperBound &&
                (*range)->upperBound <= last && (*range)->count() <= 65'536)
                range->reset();
        if (!Preflight::hasDefaultPrintSettings(unwritten)) loss("Page setup", "Print settings are not written to ODS.");
        if (!m.showHeadings)
            issues_.add(Severity::info, "View", "The \u201Chide row and column headings\u201D setting is not written to ODS.", name);
        bool threaded = false;
        for (const auto& [ref, comment] : m.comments) {
            if (!inGrid(ref.row, ref.col)) continue;
            if (!comment.isNote) threaded = true;
            addText(comment.text);
            addText(comment.author);
        }
        if (threaded)
            issues_.add(Severity::warning, "Comments",
                        "Threaded comments are written as notes (author, date and text are kept, the conversation "
                        "thread is not).",
                        name);
        hyperlinkChecks(sheet);
        mergeChecks(sheet);
        for (const auto& [col, style] : m.colStyles) lookAt(style);
        for (const auto& [row, style] : m.rowStyles) lookAt(style);
        cellChecks(sheet);
    }

    void hyperlinkChecks(const DiduzCore::Sheet& sheet) {
        std::int64_t onEmpty = 0, losingTexts = 0;
        for (const auto& [ref, link] : sheet.meta().hyperlinks) {
            if (!inGrid(ref.row, ref.col)) continue;
            const DiduzCore::Value v = sheet.value(ref.row, ref.col).scalar();
            if (v.isBlank() || (v.isText() && v.textView().empty())) {
                ++onEmpty;
                continue;
            }
            if (link.display && !link.display->empty()) ++losingTexts;
            addText(link.target);
            if (link.tooltip) addText(*link.tooltip);
        }
        if (onEmpty > 0)
            issues_.add(Severity::loss, "Hyperlinks",
                        Platform::formatInt(onEmpty) +
                            " hyperlink(s) on empty cells are not written to ODS (a link needs the text of its cell).",
                        sheet.name());
        if (losingTexts > 0)
            issues_.add(Severity::loss, "Hyperlinks",
                        "The alternative display text of " + Platform::formatInt(losingTexts) +
                            " hyperlink(s) is not written to ODS.",
                        sheet.name());
    }

    void mergeChecks(const DiduzCore::Sheet& sheet) {
        const auto decision = Preflight::merges(sheet.meta().merges);
        for (const auto& r : decision.overlapping)
            issues_.add(Severity::loss, "Merged cells", "An overlapping merged range is dropped.", sheet.name() + "!" + r.a1());
        if (!decision.invalid.empty())
            issues_.add(Severity::loss, "Merged cells",
                        Platform::formatInt(static_cast<std::int64_t>(decision.invalid.size())) +
                            " merged range(s) outside the grid are dropped.",
                        sheet.name());
        if (ODSWriter::writableMerges(decision.kept).size() < decision.kept.size())
            issues_.add(Severity::loss, "Merged cells", "Very large merged ranges are not written.", sheet.name());
    }

    bool isDate(std::int32_t style) const {
        if (style < 0 || style >= workbook_.styles.count()) return false;
        const auto kind = NumberFormats::kind(workbook_.styles[style].numberFormat);
        return kind == NumberFormats::Kind::date || kind == NumberFormats::Kind::dateTime;
    }

    void cellChecks(const DiduzCore::Sheet& sheet) {
        sheet.cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
            if (!inGrid(row, col)) return;
            auto at = [&] { return sheet.name() + "!" + DiduzCore::A1::columnName(col) + Platform::formatInt(row + 1); };
            if (cell.style != 0) lookAt(cell.style);
            if (cell.formula && !OpenFormula::isExpressible(cell.formula->expr()))
                issues_.add(Severity::loss, "Formulas",
                            "A formula cannot be expressed in OpenFormula (structured reference, spill reference or "
                            "LAMBDA); its value is written instead.",
                            at());
            else if (cell.formula && !cell.formula->spill &&
                     OpenFormula::cellFormula(cell.formula->expr(), intersections_).dropsIntersection)
                issues_.add(Severity::loss, "Formulas",
                            "An intersection (@) inside a formula has no OpenFormula form; the formula is written "
                            "without it and may give a whole range where it gave one value.",
                            at());
            const DiduzCore::Value& v = cell.computed();
            if (v.isNumber() && !std::isfinite(v.asNumber()))
                issues_.add(Severity::loss, "Numbers", "A value that is not a finite number (NaN or infinity) is written as #NUM!.", at());
            else if (v.isNumber() && ODSWriter::isFictitiousLeapDay(v.asNumber(), workbook_.date1904) &&
                     isDate(DiduzCore::effectiveStyle(sheet.meta(), row, col, cell.style)))
                issues_.add(Severity::warning, "Dates",
                            "29 February 1900, a day the 1900 date system counts but the calendar does not have, "
                            "is written as its serial number 60, which other programs show as 28 February 1900.",
                            at());
            else if (v.isText())
                addText(v.textView());
            else if (v.isArray())
                issues_.add(Severity::loss, "Array values", "A cell holding a whole array is written with its first item only.", at());
            else if (v.isLambda())
                issues_.add(Severity::loss, "LAMBDA values", "A cell holding a function value is written as #CALC!.", at());
        });
    }

    void workbookChecks() {
        std::vector<const DiduzCore::DefinedName*> names;
        for (const auto& [key, name] : workbook_.names) names.push_back(&name);
        std::stable_sort(names.begin(), names.end(), [](auto* a, auto* b) { return a->name < b->name; });
        bool scoped = false, hiddenOrComment = false;
        for (const auto* n : names) {
            if (n->scopeSheetID) {
                scoped = true;
                continue;
            }
            if (n->hidden || (n->comment && !n->comment->empty())) hiddenOrComment = true;
            if (!isValidDefinedName(n->name)) {
                issues_.add(Severity::loss, "Defined names", "\u201C" + n->name + "\u201D is not a valid name and is not written.");
                continue;
            }
            bool ok = false;
            try {
                ok = OpenFormula::fromExpr(DiduzCore::FormulaParser::parse(n->formula, DiduzCore::FormulaSyntax::canonical))
                         .has_value();
            } catch (const DiduzCore::ParseError&) {
            }
            if (!ok)
                issues_.add(Severity::loss, "Defined names",
                            "The name \u201C" + n->name + "\u201D cannot be expressed in OpenFormula and is not written.");
        }
        if (scoped) issues_.add(Severity::loss, "Defined names", "Sheet-scoped names are not written to ODS.");
        if (hiddenOrComment)
            issues_.add(Severity::loss, "Defined names", "The comment and the hidden flag of defined names are not written to ODS.");
        int listed = 0;
        for (const auto& code : unconvertible_) {
            if (++listed > 20) break;
            issues_.add(Severity::loss, "Number formats",
                        "The number format \u201C" + code + "\u201D has no OpenDocument conversion; the cells are written with the general format.");
        }
        for (const auto& code : unpadded_) {
            if (++listed > 20) break;
            issues_.add(Severity::loss, "Number formats",
                        "The number format \u201C" + code + "\u201D is written without the spaces its ? digits pad with; its digits show unpadded.");
        }
        if (accounting_)
            issues_.add(Severity::info, "Formatting", "Accounting underlines are written as ordinary underlines in ODS.");
        if (alignment_)
            issues_.add(Severity::info, "Alignment",
                        "Distributed, fill and centre-across-selection alignments are written as justified, default or "
                        "centred; vertical justification is written as bottom alignment.");
        if (unstorable_ > 0)
            issues_.add(Severity::loss, "Text",
                        Platform::formatInt(unstorable_) +
                            " control character(s) that OpenDocument cannot store are removed from text, comments, names or links.");
        if (carriageReturns_ > 0)
            issues_.add(Severity::info, "Line breaks",
                        Platform::formatInt(carriageReturns_) +
                            " carriage return(s) (CR, CR LF) are written as plain line breaks: the lines are kept, the exact "
                            "line-ending characters are not.");
        if (!workbook_.attachments.empty())
            issues_.add(Severity::loss, "Attachments", "Attached documents exist only in the Zelk Vedur format.");
        if (workbook_.date1904)
            issues_.add(Severity::warning, "Date system", "The 1904 date system is converted: dates keep their calendar value.");
    }

    const DiduzCore::Workbook& workbook_;
    IssueCollector issues_;
    DiduzCore::ImpliedIntersection intersections_{*DiduzCore::FunctionRegistry::standard()};
    std::unordered_set<std::string> seenNames_;
    std::unordered_set<std::int32_t> seenStyles_;
    std::set<std::string> unconvertible_;
    std::set<std::string> unpadded_;  // written with optional digits for the ones padded with spaces
    std::int64_t unstorable_ = 0, carriageReturns_ = 0;
    bool accounting_ = false, alignment_ = false;
};

}  // namespace

std::vector<CompatibilityIssue> odsPreflight(const DiduzCore::Workbook& workbook) {
    return Report(workbook).run();
}

void registerODSFormat() {
    WorkbookReader::registerODSReader([](const ZipArchive& archive, const LoadOptions& options,
                                         const ProgressFunction& progress, std::int64_t sourceBytes) {
        return ODSReader::load(archive, options, sourceBytes, progress);
    });
    WorkbookWriter::registerODSWriter([](const DiduzCore::Workbook& workbook, bool, const SaveOptions& options,
                                         const PreservedParts*) {
        auto out = ODSWriter::data(workbook, options);
        return WorkbookWriter::Output{std::move(out.data), std::move(out.issues), {}};
    });
    WorkbookWriter::registerPreflight(FileFormat::ods, [](const DiduzCore::Workbook& workbook, const SaveOptions&,
                                                          const PreservedParts*) { return odsPreflight(workbook); });
}

}  // namespace DiduzIO
