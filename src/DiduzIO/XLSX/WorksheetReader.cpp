#include "DiduzIO/XLSX/WorksheetReader.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/SheetDataScan.hpp"
#include "DiduzIO/XLSX/Detail/StretchStore.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::firstScalars;
using Severity = CompatibilityIssue::Severity;
using XLSXDetail::isTrue;
using XLSXDetail::parseInt;

namespace {

// Longest formula text kept while reading: the character cap of the file form, in UTF-8 bytes at
// most four each. A longer text stops growing here and is refused by the parse.
constexpr double kMaxRowHeight = 409.5;

constexpr std::int64_t kFormulaBytesCap = FormulaCompat::maxFileFormulaLength * 4 + 4;

// Formulas parsed together on the pool: enough for every thread to have a few thousand, few enough that
// the cells waiting with them stay small.
constexpr std::size_t kFormulaBatch = 16384;

}  // namespace

WorksheetReader::WorksheetReader(Inputs inputs) : in_(std::move(inputs)) {
    sheetName_ = in_.sheet ? in_.sheet->name() : in_.name;
    if (in_.registry) intersections_.emplace(*in_.registry);
    meta_.defaultColWidth = SheetUnits::defaultColumnPoints(8, in_.maximumDigitWidth);
    meta_.defaultRowHeight = SheetUnits::excelDefaultRowHeightPoints;
}

std::string WorksheetReader::location() const { return sheetName_ + "!" + CellRef(row_, col_).a1(); }

void WorksheetReader::append(std::string& into, std::string_view piece, std::int64_t cap) {
    if (static_cast<std::int64_t>(into.size() + piece.size()) > cap) {
        if (&into == &formulaText_) {
            // Kept short of the cap: the parse then refuses the formula as too long.
            into.append(piece.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(0, cap - static_cast<std::int64_t>(into.size())))));
            return;
        }
        in_.meter->addCellText(static_cast<std::int64_t>(into.size() + piece.size()));  // throws
    }
    into.append(piece);
}

void WorksheetReader::text(std::string_view piece) {
    const std::int64_t textCap = in_.meter->budget().maxCellTextBytes;
    switch (collecting_) {
        case Collect::value:
        case Collect::inlineText: append(valueText_, piece, textCap); break;
        case Collect::formula: append(formulaText_, piece, kFormulaBytesCap); break;
        default: append(aux_, piece, textCap); break;
    }
}

void WorksheetReader::start(std::string_view name, const XMLAttributes& a) {
    ++depth_;
    content_.start(name, a);
    if (name == "c") {
        startCell(a);
    } else if (name == "v") {
        collecting_ = Collect::value;
        hasValue_ = true;
    } else if (name == "f") {
        if (extDepth_ >= 1) {
            if (!dv_) aux_.clear();  // in an extension validation the formula continues its formula1 or formula2
            collecting_ = Collect::aux;
        } else {
            startFormula(a);
        }
    } else if (name == "row") {
        startRow(a);
    } else if (name == "t") {
        if (cellType_ == CellType::inlineString && !skipCell_) {
            collecting_ = Collect::inlineText;
            hasValue_ = true;
        }
    } else if (name == "rPh") {
        ++inlinePhonetic_;
    } else {
        if (!inCell_) flushPending();
        startOther(name, a);
    }
}

void WorksheetReader::end(std::string_view name) {
    if (name == "c") {
        endCell();
    } else if (name == "v" || name == "f") {
        collecting_ = Collect::none;
    } else if (name == "t") {
        if (collecting_ == Collect::inlineText) collecting_ = Collect::none;
    } else if (name == "rPh") {
        if (inlinePhonetic_ > 0) --inlinePhonetic_;
    } else if (name == "row") {
        reportRowProgress();
    } else {
        if (!inCell_) flushPending();
        endOther(name);
    }
    content_.end();
    --depth_;
}

void WorksheetReader::reportRowProgress() {
    if (in_.progress && in_.expectedBytes >= 1 && row_ >= 0 && row_ % 1024 == 0)
        in_.progress(std::min(static_cast<double>(cellsSeen_) * 28.0 / static_cast<double>(in_.expectedBytes), 1.0));
}

void WorksheetReader::startRow(const XMLAttributes& a) {
    in_.meter->tick();
    skipRow_ = false;
    if (auto r = a.find("r")) {
        const auto n = parseInt(*r);
        if (!n || *n < 1 || *n > Limits::maxRows) {
            skipRow_ = true;
            flushPending();
            issues.add(Severity::loss, "Cells",
                       "A row with an invalid number (\u201C" + firstScalars(*r, 24) +
                           "\u201D) was dropped with its cells; it was not moved to another row.",
                       sheetName_);
        } else {
            row_ = *n - 1;
        }
    } else {
        ++row_;
    }
    col_ = -1;
    if (skipRow_) return;
    if (row_ >= Limits::maxRows) throw DiduzIOError::corrupted(sheetName_, "more rows than the grid allows");
    if (!(a.size() == 1 && a.contains("r"))) rowAttributes(a);
}

void WorksheetReader::rowAttributes(const XMLAttributes& a) {
    content_.row(a);
    if (auto ht = XLSXDetail::parseDouble(a.value("ht")); ht && *ht >= 0) {
        // Heights beyond the format's largest are clamped, so a crafted value cannot mislead layout.
        const double h = std::min(*ht, kMaxRowHeight);
        if (isTrue(a.value("customHeight")) || std::fabs(h - meta_.defaultRowHeight) > 0.01)
            meta_.rowHeights[row_] = XLSXDetail::round4(h);
    }
    if (isTrue(a.value("hidden"))) meta_.hiddenRows.insert(row_);
    if (auto lvl = parseInt(a.value("outlineLevel")); lvl && *lvl > 0) meta_.rowOutline[row_] = std::min<std::int64_t>(*lvl, 7);
    if (isTrue(a.value("collapsed"))) meta_.collapsedRows.insert(row_);
    // A row's own format, the default one (0) included, wins over its columns' formats.
    if (isTrue(a.value("customFormat")))
        if (auto s = a.find("s")) {
            const auto id = style(*s);
            // An index the styles part does not define is reported and read as no format of the row's own.
            if (const auto xf = parseInt(*s);
                id != 0 || (xf && *xf >= 0 && *xf < static_cast<std::int64_t>(in_.styles->xfToStyle.size())))
                meta_.rowStyles[row_] = id;
        }
}

std::int32_t WorksheetReader::style(std::string_view xf) {
    if (xf.empty()) return 0;
    const auto i = parseInt(xf);
    if (i == 0) return 0;
    if (!i || *i < 0 || *i >= static_cast<std::int64_t>(in_.styles->xfToStyle.size())) {
        content_.undefinedFormat();
        return 0;
    }
    return in_.styles->xfToStyle[static_cast<std::size_t>(*i)];
}

void WorksheetReader::startCell(const XMLAttributes& a) {
    const auto r = a.find("r");
    const auto s = a.find("s");
    // An index that does not parse is one the styles part cannot define.
    beginCell(r, r ? XLSXDetail::cellPosition(*r) : std::nullopt,
              s ? std::optional<std::int64_t>(parseInt(*s).value_or(-1)) : std::nullopt,
              XLSXDetail::valueTypeOf(a.value("t")), a.contains("cm"));
}

void WorksheetReader::beginCell(std::optional<std::string_view> r, std::optional<XLSXDetail::CellPosition> at,
                                std::optional<std::int64_t> xf, CellType type, bool cm) {
    inCell_ = true;
    skipCell_ = skipRow_;
    bool own = false;
    if (r) {
        if (at) {
            if (!skipRow_) {
                row_ = at->row;
                col_ = at->col;
            }
        } else if (!skipCell_) {
            skipCell_ = own = true;
        }
    } else {
        ++col_;
    }
    if (!skipCell_ && (row_ < 0 || row_ >= Limits::maxRows || col_ >= Limits::maxCols)) skipCell_ = own = true;
    if (own) {
        ++droppedCells_;
        if (droppedCells_ <= 20) {
            flushPending();
            issues.add(Severity::loss, "Cells",
                       "A cell with an invalid reference (\u201C" + (r ? firstScalars(*r, 24) : std::string("none")) +
                           "\u201D) was dropped; it was not moved to another cell.",
                       sheetName_);
        }
    }
    cellXf_ = -1;
    cellStyle_ = 0;
    if (xf && *xf >= 0 && *xf < static_cast<std::int64_t>(in_.styles->xfToStyle.size())) {
        cellXf_ = *xf;
        cellStyle_ = in_.styles->xfToStyle[static_cast<std::size_t>(*xf)];
    } else if (xf && *xf != 0 && !skipCell_) {
        content_.undefinedFormat();
    }
    cellType_ = type;
    cellHasCM_ = cm;
    hasValue_ = hasFormula_ = false;
    valueText_.clear();
}

void WorksheetReader::startFormula(const XMLAttributes& a) {
    beginFormula(a.find("ref"), parseInt(a.value("si")).value_or(-1), XLSXDetail::formulaTypeOf(a.value("t")));
    collecting_ = Collect::formula;
}

void WorksheetReader::beginFormula(std::optional<std::string_view> ref, std::int64_t si, FormulaKind kind) {
    hasFormula_ = true;
    formulaText_.clear();
    if (ref) formulaRef_ = std::string(*ref);
    else formulaRef_.reset();
    formulaSI_ = si;
    formulaKind_ = kind;
}

std::int32_t WorksheetReader::dateStyle(std::int32_t base) {
    if (auto it = dateStyleCache_.find(base); it != dateStyleCache_.end()) return it->second;
    if (!in_.styleLookup || !in_.internStyle) return base;
    CellStyle s = in_.styleLookup(base);
    s.numberFormat = "yyyy-mm-dd hh:mm:ss";
    const std::int32_t id = in_.internStyle(s);
    dateStyleCache_.emplace(base, id);
    return id;
}

Value WorksheetReader::cellValue() {
    if (!hasValue_) return Value::blank();
    const std::string_view text = valueText();
    switch (cellType_) {
        case CellType::number: {
            if (text.empty()) return Value::blank();
            if (prepared_) {
                if (prepared_->hasNumber) return Value::num(prepared_->number);
            } else if (auto v = DecimalNumber::parse(text)) {
                return Value::num(*v);
            }
            in_.meter->addCellText(static_cast<std::int64_t>(text.size()));
            issues.add(Severity::warning, "Numbers",
                       "A numeric cell holds a value that is not a decimal number; it was kept as text.", location());
            return Value::text(text);
        }
        case CellType::shared: {
            const auto i = parseInt(text);
            if (!i || *i < 0 || *i >= static_cast<std::int64_t>(in_.strings->size()))
                throw DiduzIOError::corrupted(sheetName_,
                                              "shared string index out of range at " + CellRef(row_, col_).a1());
            return (*in_.strings)[static_cast<std::size_t>(*i)];
        }
        case CellType::formulaString:
        case CellType::inlineString:
            in_.meter->addCellText(static_cast<std::int64_t>(text.size()));
            return Value::text(XMLText::ooxmlUnescape(text));
        case CellType::boolean: return XLSXDetail::booleanValue(text);
        case CellType::error: return XLSXDetail::errorValue(text);
        case CellType::isoDate: {
            if (auto serial = ISODate::serial(text, in_.date1904)) {
                const bool isDate = cellXf_ >= 0 && cellXf_ < static_cast<std::int64_t>(in_.styles->xfIsDate.size()) &&
                                    in_.styles->xfIsDate[static_cast<std::size_t>(cellXf_)];
                if (!isDate) cellStyle_ = dateStyle(cellStyle_);
                return Value::num(*serial);
            }
            if (!text.empty()) {
                in_.meter->addCellText(static_cast<std::int64_t>(text.size()));
                issues.add(Severity::warning, "Dates",
                           "A date that does not exist or lies before 1900 (" + firstScalars(text, 32) +
                               ") was kept as text.",
                           location());
            }
            return Value::text(text);
        }
    }
    return Value::blank();
}

// A cell waits with the pending batch from the first formula to parse on, so that everything is stored
// in the order of the file once the batch is parsed.
void WorksheetReader::endCell() {
    collecting_ = Collect::none;
    inCell_ = false;
    if (skipCell_) {
        skipCell_ = false;
        return;
    }
    const bool parses = parsesFormulaText();
    if (!parses && pending_.empty()) {
        storeCell();
        return;
    }
    pending_.push_back(takeCell());
    pending_.back().parse = parses;
    if (parses && ++pendingTexts_ >= kFormulaBatch) flushPending();
}

bool WorksheetReader::parsesFormulaText() const {
    return hasFormula_ && formulaKind_ != FormulaKind::dataTable && !formulaText_.empty();
}

WorksheetReader::PendingCell WorksheetReader::takeCell() {
    PendingCell c;
    c.row = row_;
    c.col = col_;
    c.cellType = cellType_;
    c.cellStyle = cellStyle_;
    c.cellXf = cellXf_;
    c.cellHasCM = cellHasCM_;
    c.hasValue = hasValue_;
    c.hasFormula = hasFormula_;
    c.valueText = std::exchange(valueText_, {});
    c.formulaText = std::exchange(formulaText_, {});
    c.formulaKind = formulaKind_;
    c.formulaRef = formulaRef_;
    c.formulaSI = formulaSI_;
    return c;
}

void WorksheetReader::restoreCell(PendingCell& c) {
    row_ = c.row;
    col_ = c.col;
    cellType_ = c.cellType;
    cellStyle_ = c.cellStyle;
    cellXf_ = c.cellXf;
    cellHasCM_ = c.cellHasCM;
    hasValue_ = c.hasValue;
    hasFormula_ = c.hasFormula;
    valueText_ = std::move(c.valueText);
    formulaText_ = std::move(c.formulaText);
    formulaKind_ = c.formulaKind;
    formulaRef_ = std::move(c.formulaRef);
    formulaSI_ = c.formulaSI;
}

// The texts are parsed on the pool's threads, each carving the trees from blocks of its own; the cells are
// then stored one by one on this thread exactly as endCell would have stored them (issues, shared formulas,
// spills and the load meter in the order of the file), the parser's result or failure standing in for the
// parse. The reader's fields of the cell being read when the batch is flushed are kept aside meanwhile.
void WorksheetReader::flushPending() {
    if (pending_.empty()) return;
    std::vector<PendingCell> batch = std::move(pending_);
    pending_.clear();
    pendingTexts_ = 0;
    std::vector<std::size_t> texts;
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (batch[i].parse) texts.push_back(i);
    const Platform::WorkPlan plan = Platform::WorkPlan::of(texts.size(), 1024);
    if (formulaBlocks_.size() < plan.threads) formulaBlocks_.resize(plan.threads);
    for (auto& blocks : formulaBlocks_)
        if (!blocks) blocks = std::make_unique<NodeBlocks>();
    Platform::splitWork(plan, [&](std::size_t thread, std::size_t, std::size_t begin, std::size_t end) {
        const NodeBlocks::Scope scope(*formulaBlocks_[thread]);
        for (std::size_t i = begin; i < end; ++i) {
            PendingCell& c = batch[texts[i]];
            try {
                c.parsed = FormulaCompat::parseFileFormula(c.formulaText);
            } catch (...) {
                c.failure = std::current_exception();  // met again where the cell is stored
            }
        }
    });
    PendingCell live = takeCell();
    struct Replay {
        WorksheetReader& r;
        PendingCell& live;
        ~Replay() {
            r.replaying_ = nullptr;
            r.restoreCell(live);
        }
    } replay{*this, live};
    for (PendingCell& c : batch) {
        restoreCell(c);
        replaying_ = &c;
        storeCell();
    }
}

// The parse of the current cell's formula text: the batch's or the scanner's result while their cells are
// stored.
Expr WorksheetReader::parsedFormula() {
    if (prepared_ && prepared_->failure) std::rethrow_exception(prepared_->failure);
    if (replaying_ && replaying_->parse) {
        if (replaying_->failure) std::rethrow_exception(replaying_->failure);
        return std::move(*replaying_->parsed);
    }
    return FormulaCompat::parseFileFormula(formulaText());
}

void WorksheetReader::storeCell() {
    ++cellsSeen_;
    in_.meter->addCells(1, hasFormula_ ? LoadBudget::bytesPerFormulaCell : LoadBudget::bytesPerValueCell);
    Value value = cellValue();
    if (hasFormula_) {
        if (FormulaPtr f = makeFormula(value)) {
            store_.appendCell(row_, col_, Cell(Value::blank(), std::move(f), cellStyle_, false));
            return;
        }
    }
    if (value.isBlank()) {
        if (cellStyle_ != 0) store_.append(row_, col_, Value::blank(), cellStyle_);
        return;
    }
    bool spill = false;
    if (!spillAreas_.empty()) {
        std::erase_if(spillAreas_, [this](const RangeRef& r) { return r.r1 < row_; });
        for (const auto& r : spillAreas_)
            if (r.contains(row_, col_)) spill = true;
    }
    if (spill) store_.appendCell(row_, col_, Cell(std::move(value), nullptr, cellStyle_, true));
    else store_.append(row_, col_, std::move(value), cellStyle_);
}

FormulaPtr WorksheetReader::makeFormula(const Value& cached) {
    Expr expr;
    FormulaPtr f;
    bool callsUnknown = false;
    const std::string_view text = formulaText();
    if (formulaKind_ == FormulaKind::shared && text.empty()) {
        const auto it = shared_.find(formulaSI_);
        if (it == shared_.end()) {
            issues.add(Severity::loss, "Formulas", "A shared formula refers to a missing master; the cached value was kept.",
                       location());
            return nullptr;
        }
        expr = it->second.expr;
        callsUnknown = it->second.callsUnknown;
        if (row_ != it->second.row || col_ != it->second.col)
            expr = RefTransform::shift(row_ - it->second.row, col_ - it->second.col).apply(expr, sheetName_);
    } else if (formulaKind_ == FormulaKind::dataTable) {
        issues.add(Severity::loss, "Data tables",
                   "What-if data table formulas are not supported; the cached values were kept.", location());
        return nullptr;
    } else if (text.empty()) {
        // No formula: Excel writes an empty <f ca="1"/> into each cell that a volatile dynamic array
        // spills into, beside the value. The cell belongs to its anchor's spill, which computes it again.
        return nullptr;
    } else {
        in_.meter->addCellText(static_cast<std::int64_t>(text.size()));
        // A record the scanner made holds the expression; its nodes are only read where they are needed.
        if (prepared_ && prepared_->record) f = std::move(prepared_->record);
        try {
            if (!f) expr = parsedFormula();
        } catch (const std::exception& e) {
            ++extras.unparsedFormulas;
            static const std::regex otherWorkbook(R"(\[\d+\])");
            if (text.find('[') != std::string::npos && std::regex_search(text.begin(), text.end(), otherWorkbook)) {
                issues.add(Severity::loss, "Formulas",
                           "A formula referring to another workbook cannot be evaluated; its cached value was kept as "
                           "a constant.",
                           location());
            } else {
                const auto* pe = dynamic_cast<const ParseError*>(&e);
                issues.add(Severity::loss, "Formulas",
                           "A formula could not be read (" + (pe ? pe->message() : std::string(e.what())) +
                               "); the cell keeps its last value as a constant and no longer recalculates.",
                           location());
                unparsedCells.push_back(location());
            }
            return nullptr;
        }
        if (in_.registry && !(prepared_ && prepared_->allKnown)) callsUnknown = checkFunctions(f ? f->expr() : expr);
        // A function this program lacks keeps the prefix the file gave it, to be written back with it.
        if (callsUnknown && text.find('_') != std::string_view::npos) {
            const Expr& parsed = f ? f->expr() : expr;
            Expr named = FormulaCompat::withFilePrefixes(parsed, text, unknownInFormula_);
            if (!named.sameNode(parsed)) {
                expr = std::move(named);
                f.reset();
            }
        }
        // A plain formula without the dynamic-array mark is one whose producer intersects implicitly.
        if (intersections_ && formulaKind_ != FormulaKind::array && !cellHasCM_ &&
            ImpliedIntersection::mayNeedIntersection(text)) {
            const Expr& parsed = f ? f->expr() : expr;
            Expr read = intersections_->add(parsed);
            if (!read.sameNode(parsed)) {
                expr = std::move(read);
                f.reset();
            }
        }
        if (formulaKind_ == FormulaKind::shared && formulaSI_ >= 0)
            shared_[formulaSI_] = {f ? f->expr() : expr, row_, col_, callsUnknown};
    }
    // A record the scanner made is still blank, and written only for another value: this thread has not
    // touched it yet, and reading it to assign a blank costs a cache miss per formula.
    const bool fresh = f != nullptr;
    if (!f) f = DiduzCore::makeFormula(std::move(expr));
    if (!fresh || !cached.isBlank()) f->value = cached;
    // As the import report promises: the value the file stored stays until the formula is edited (an
    // evaluation could only give #NAME?). A formula stored without a value has nothing to keep.
    if (callsUnknown && !cached.isBlank()) f->keepsStoredValue = true;
    if (formulaKind_ == FormulaKind::array) {
        if (!cellHasCM_) ++extras.legacyArrayFormulas;
        if (formulaRef_)
            if (auto r = RangeRef::fromA1(*formulaRef_); r && r->r0 == row_ && r->c0 == col_) {
                if (r->count() > 1) {
                    f->spill = *r;
                    f->fillsArea = !cellHasCM_;
                    spillAreas_.push_back(*r);
                } else if (!cellHasCM_) {
                    // A legacy array formula of one cell shows the first item of its result.
                    f->spill = *r;
                    f->fillsArea = true;
                }
            }
    }
    return f;
}

bool WorksheetReader::checkFunctions(const Expr& expr) {
    std::vector<const std::string*> unknown;
    expr.walk([this, &unknown](const Expr& e) {
        const auto* call = e.getIf<Expr::Call>();
        if (!call) return;
        auto it = knownFunctionCache_.find(call->name);
        if (it == knownFunctionCache_.end()) {
            const bool known = in_.registry->lookup(call->name) != nullptr || in_.knownNames.contains(call->name) ||
                               FormulaCompat::engineSpecialForms().contains(call->name);
            it = knownFunctionCache_.emplace(call->name, known).first;
        }
        if (!it->second) unknown.push_back(&call->name);
    });
    unknownInFormula_.clear();
    if (unknown.empty()) return false;
    // A call of a name that LET or LAMBDA binds in the formula calls the LAMBDA bound to it.
    const std::set<std::string> bound = FormulaCompat::boundNames(expr);
    bool any = false;
    for (const std::string* name : unknown)
        if (!bound.contains(*name)) ++unknownFunctions[*name], any = true, unknownInFormula_.insert(*name);
    return any;
}

void WorksheetReader::finish() {
    complete();
    moveInto(*in_.sheet);
}

void WorksheetReader::complete() {
    flushPending();
    applyColumnRuns();
    applyFitToPage();
    if (droppedCells_ > 20)
        issues.add(Severity::loss, "Cells",
                   std::to_string(droppedCells_) + " cells with an invalid reference were dropped in total.", sheetName_);
    extras.cellCount = store_.count();
    if (meta_.autoFilter && extras.hasFilterCriteria) {
        const auto& f = *meta_.autoFilter;
        const std::int64_t first = f.r0 + 1, last = std::max(f.r0 + 1, f.r1);
        for (const auto& run : meta_.hiddenRows.runs()) {
            const std::int64_t lo = std::max(run.first, first), hi = std::min(run.last, last);
            if (lo <= hi) meta_.filteredRows.insert(lo, hi);
        }
        for (const auto& run : meta_.filteredRows.runs()) meta_.hiddenRows.remove(run.first, run.last);
    }
}

void WorksheetReader::moveInto(Sheet& sheet) {
    sheet.data.cells = std::move(store_);
    sheet.data.meta = std::move(meta_);
}

}  // namespace DiduzIO
