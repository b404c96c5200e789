/*
 * Turns the texts typed into workflow steps into sheet indexes, rectangles, columns and file
 * paths, and holds the workbook and engines those refer to. The sheet, range and column lookups
 * throw until workbook and calc are set, which adopt() does together. A range text passes through
 * SheetRangeText::parse, then sheetIndex, and is cut to the sheet's used cells when it has no
 * bounds of its own; publish leaves a result in the last.* variables. Paths run through the output
 * stage: writeURL hands out a staged path, and readURL returns that staged file when a step reads
 * the same final path.
 */
#include "DiduzAutomation/Engine/RunContext.hpp"

#include <algorithm>
#include <charconv>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {

namespace fs = std::filesystem;
using DiduzCore::RangeRef;

WorkflowError noWorkbook() {
    return WorkflowError::step(
        "No workbook is open at this point. Add \u201COpen workbook\u201D, \u201CNew workbook\u201D or \u201CImport file "
        "into sheet\u201D before this step.");
}

std::string trimBlanks(std::string_view text) {
    // The second loop stops at b, so a text of blanks only ends with b equal to e and gives an
    // empty string. Line breaks are not blanks here and stay.
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return std::string(text.substr(b, e - b));
}

std::optional<DiduzCore::CellRef> parseWholeCell(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string_view t = text.substr(b, e - b);
    // Declared out here because t becomes a view into it below, so it has to live until parseCell
    // and the check of its result are done.
    std::string absolute;  // the text without its "$" signs, made only when it has some
    if (t.find('$') != std::string_view::npos) {
        for (const char c : t)
            if (c != '$') absolute += c;
        t = absolute;
    }
    const auto parsed = DiduzCore::A1::parseCell(t);
    // Anything left after the cell makes the text more than one reference: "$B$7" passes as B7,
    // while "B7:C9" leaves a rest and gives nothing.
    if (!parsed || !parsed->rest.empty()) return std::nullopt;
    const DiduzCore::CellRef cell(parsed->row, parsed->col);
    return cell.isValid() ? std::optional(cell) : std::nullopt;
}

namespace {
const std::string badRange(std::string_view text) {
    return "\u201C" + std::string(text) + "\u201D is not a valid range (examples: Data!A1:C20, Data!A:C, Data!*).";
}
}  // namespace

std::optional<SheetRangeText> SheetRangeText::parse(std::string_view input) {
    const std::string text = trimBlanks(input);
    if (text.empty()) return std::nullopt;
    SheetRangeText out;
    std::string part = text;
    // The last "!" separates sheet from cells, because a quoted sheet name may hold one itself:
    // 'Q1!new'!A1 splits into 'Q1!new' and A1.
    const auto bang = text.rfind('!');
    if (bang != std::string::npos) {
        std::string sheet = text.substr(0, bang);
        part = text.substr(bang + 1);
        if (sheet.size() > 1 && sheet.front() == '\'' && sheet.back() == '\'') {
            std::string inner = sheet.substr(1, sheet.size() - 2), unq;
            // Undoes the doubling of apostrophes inside a quoted name: on a pair, one is copied
            // and the index skips the other, so 'It''s' becomes It's.
            for (std::size_t i = 0; i < inner.size(); ++i) {
                unq += inner[i];
                if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
            }
            sheet = unq;
        }
        // Reached by "!A1" and by "''!A1". A missing sheet is expressed by leaving out.sheet
        // unset, never by an empty name.
        if (sheet.empty()) return std::nullopt;
        out.sheet = sheet;
    }
    // With range left unset, "Data!*" and "Data!" both mean the used area of Data, and a lone "*"
    // means that of the active sheet.
    if (part == "*" || part.empty()) return out;
    const auto r = RangeRef::fromA1(part);
    if (!r) return std::nullopt;
    out.range = r;
    return out;
}

std::optional<std::string> SheetRangeText::problem(std::string_view text) {
    // A text with "{{" can't be judged until its variables are filled in, so it passes here and
    // range() parses the final text.
    if (text.find("{{") != std::string_view::npos || parse(text)) return std::nullopt;
    return badRange(text);
}

namespace {
// Every run reads typed input the same way (en_US_POSIX, 1900 dates): one parser, built once.
const DiduzCore::InputParser& runParser() {
    // The function-local static is initialised once even when runs start on several threads, and
    // it lives until the program ends, so the reference each context keeps in parser_ stays valid.
    static const DiduzCore::InputParser parser(DiduzCore::InputLocale::named("en_US_POSIX"), false);
    return parser;
}
}  // namespace

// The run starts without a workbook. Both host and cancel are dereferenced later without a null
// test, so they must be set.
RunContext::RunContext(WorkflowHostPtr host, CancelFlagPtr cancel, WorkflowVariables::Values vars)
    : variables(std::move(vars)),
      host_(std::move(host)),
      cancel_(std::move(cancel)),
      parser_(runParser()) {}

RunContext::~RunContext() { releaseData(); }

void RunContext::adopt(DiduzCore::WorkbookPtr book, std::optional<fs::path> url,
                       std::optional<DiduzIO::PreservedParts> parts, bool trust) {
    // Comes before the standard function registry is handed to the new calculation engine below.
    DiduzEngine::bootstrap();
    // sheetIndex clamps the active sheet to 0 … count - 1, which needs at least one sheet.
    if (book->sheets.empty()) book->addSheet("Sheet1");
    workbook = book;
    calc = std::make_shared<DiduzCore::CalcEngine>(book, DiduzCore::FunctionRegistry::standard(), trust);
    preserved = std::move(parts);
    workbookURL = std::move(url);
    // Reads the member, since url has been moved from. A file Sales.xlsx gives "Sales"; the title
    // counts only without a file, and "Workbook" stands in when the chosen name is empty.
    std::string name = workbookURL ? workbookURL->stem().string() : book->properties.title;
    variables["workbook"] = name.empty() ? "Workbook" : name;
}

void RunContext::requireWorkbook() const {
    if (!workbook || !calc) throw noWorkbook();
}

std::int64_t RunContext::sheetIndex(const std::string& name, bool create) {
    requireWorkbook();
    auto& book = *workbook;
    const auto count = static_cast<std::int64_t>(book.sheets.size());
    // An empty name means the active sheet; the clamp keeps a stored index that is out of bounds
    // from reaching the sheets vector.
    if (name.empty()) return std::clamp<std::int64_t>(book.activeSheet, 0, count - 1);
    if (const auto found = book.sheetIndex(name)) return *found;
    if (create) {
        if (!DiduzCore::Workbook::isValidSheetName(name))
            throw WorkflowError::step("\u201C" + name + "\u201D is not a valid sheet name (31 characters at most, none of : \\ / ? * [ ]).");
        const std::int64_t active = book.activeSheet;
        const std::int64_t at = calc->addSheet(name, std::nullopt, DiduzCore::CalcEngine::Activation::keepActive);
        // Puts back the active sheet noted before the insertion, so that texts without a sheet
        // name go on meaning the same sheet after a step has created one.
        book.activeSheet = std::min<std::int64_t>(active, static_cast<std::int64_t>(book.sheets.size()) - 1);
        return at;
    }
    std::string names;
    for (const auto& s : book.sheets) names += (names.empty() ? "" : ", ") + s->name();
    throw WorkflowError::step("There is no sheet named \u201C" + name + "\u201D. Sheets: " + names + ".");
}

std::pair<std::int64_t, RangeRef> RunContext::range(const std::string& text) {
    const auto parsed = SheetRangeText::parse(text);
    // problem() returns nothing for a text that still holds "{{", even though parse refused it, so
    // the fallback message is needed.
    if (!parsed) throw WorkflowError::step(SheetRangeText::problem(text).value_or("Invalid range \u201C" + text + "\u201D."));
    const std::int64_t sheet = sheetIndex(parsed->sheet.value_or(""), false);
    requireWorkbook();
    const DiduzCore::Sheet& v = *workbook->sheets[static_cast<std::size_t>(sheet)];
    const auto used = v.cells().usedRange(true);
    if (!parsed->range) {
        if (!used) throw WorkflowError::step("Sheet \u201C" + v.name() + "\u201D is empty.");
        return {sheet, *used};
    }
    const RangeRef r = *parsed->range;
    // Whole columns or rows are cut to the used area: with used cells A1:F40, Data!A:C gives
    // A1:C40. A bounded rectangle is returned as typed below, even where it reaches past the used
    // cells.
    if (r.isWholeColumns() || r.isWholeRows()) {
        const auto cut = used ? r.intersection(*used) : std::nullopt;
        if (!cut) throw WorkflowError::step(trimBlanks(text) + " holds no data.");
        return {sheet, *cut};
    }
    return {sheet, r};
}

std::pair<std::int64_t, RangeRef> RunContext::boundedRange(const std::string& text) {
    const auto found = range(text);
    const std::int64_t cells = found.second.count();
    // Counted after range() has cut whole columns and rows, so Data!A:C is measured by its used
    // cells. Exactly maxStepCells cells still pass. The message spells the limit out and has to
    // change together with the constant.
    if (cells > maxStepCells)
        throw WorkflowError::step(describe(found.first, found.second) + " has " + std::to_string(cells) +
                                  " cells; a step works on at most 2000000 cells.");
    return found;
}

std::string RunContext::describe(std::int64_t sheet, const RangeRef& r) const {
    if (!workbook || sheet < 0 || sheet >= static_cast<std::int64_t>(workbook->sheets.size())) return r.a1();
    const std::string& name = workbook->sheets[static_cast<std::size_t>(sheet)]->name();
    // The test for an empty quoted form makes the first call fill the cache, as describedName_
    // also starts empty. This const method writes to the cache, so it must not be called from two
    // threads at once.
    if (name != describedName_ || describedQuoted_.empty()) {
        describedQuoted_ = DiduzCore::FormulaPrinter::quoteSheet(name);
        describedName_ = name;
    }
    std::string out;
    if (r.isSingleCell()) {
        // One cell, the common case: its column letters and row number written in place.
        out.reserve(describedQuoted_.size() + 12);
        out.append(describedQuoted_).append(1, '!').append(DiduzCore::A1::columnName(r.c0));
        char digits[24];
        // Rows are counted from 0 inside and from 1 in the text, so r0 = 6 prints 7. A 64-bit
        // number needs at most 20 characters, which fits the buffer, and to_chars adds no
        // terminator, hence the append up to ptr.
        out.append(digits, std::to_chars(digits, digits + sizeof digits, r.r0 + 1).ptr);
        return out;
    }
    const std::string cells = r.a1();
    out.reserve(describedQuoted_.size() + 1 + cells.size());
    out.append(describedQuoted_).append(1, '!').append(cells);
    return out;
}

StepOutput RunContext::publish(const RangeRef& r, std::int64_t sheet) {
    const std::string text = describe(sheet, r);
    variables["last.range"] = text;
    // The bare sheet name, without the quotes that last.range may carry; empty when the index is
    // out of bounds.
    variables["last.diduz"] = workbook && sheet >= 0 && sheet < static_cast<std::int64_t>(workbook->sheets.size())
                                  ? workbook->sheets[static_cast<std::size_t>(sheet)]->name()
                                  : "";
    variables["last.rows"] = std::to_string(r.rows());
    return StepOutput{StepOutput::Kind::range, "Range", text};
}

void RunContext::settle() {
    if (!calc || !calc->hasPendingWork()) return;
    // The callback holds its own copy of the flag pointer and lets the recalculation notice a
    // cancel while it runs. A cancelled one is turned into a failure, so that the step doesn't go
    // on with cells that are only partly recalculated.
    const auto stats = calc->recalculate(nullptr, [flag = cancel_] { return flag->isCancelled(); });
    if (stats.cancelled) throw WorkflowError::cancelled();
}

void RunContext::checkCancelled() const {
    if (cancel_->isCancelled()) throw WorkflowError::cancelled();
}

// Tries three readings in order: header text, position within the range, column letters. A header
// "2" or "B" therefore wins over the second column or column B. The sheet index is used unchecked
// and must come from sheetIndex or range.
std::int64_t RunContext::column(const std::string& input, const RangeRef& r, std::int64_t sheet, bool hasHeader) {
    const std::string text = trimBlanks(input);
    requireWorkbook();
    const DiduzCore::Sheet& v = *workbook->sheets[static_cast<std::size_t>(sheet)];
    if (hasHeader) {
        const std::string want = Platform::caseFold(text);
        for (std::int64_t c = r.c0; c <= r.c1; ++c) {
            const auto cell = v.cell(r.r0, c);
            // Compares the computed value, so a header made by a formula matches by its result.
            // With equal headers the leftmost one wins.
            const std::string shown = cell ? cell->computed().scalar().description() : "";
            if (Platform::caseFold(shown) == want) return c;
        }
    }
    std::string digits = text;
    // from_chars refuses a leading "+", so it is dropped. A "-" stays, so "-2" parses as -2 and
    // fails the test for n >= 1.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits = digits.substr(digits[0] == '+' ? 1 : 0);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole text must be digits, so "2a" falls through to the letters, as does a number too
    // large for 64 bits. Positions count from the range's first column: with c0 = 4, "2" gives 5.
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= r.cols())
        return r.c0 + n - 1;
    // Letters name a column of the sheet, not a position in the range, and count only when that
    // column lies inside the range.
    if (const auto letters = DiduzCore::A1::columnIndex(text); letters && *letters >= r.c0 && *letters <= r.c1) return *letters;
    throw WorkflowError::step("Column \u201C" + text + "\u201D was not found in " + describe(sheet, r) + ".");
}

fs::path RunContext::readURL(const std::string& input, const std::string& label, bool wantsFolder) {
    const std::string text = trimBlanks(input);
    if (text.empty()) throw WorkflowError::step(label + ": no path was given.");
    const fs::path url = WorkflowPaths::resolve(text, host_->baseDirectory());
    // Asked before the existence check, because an output staged earlier in the run may not exist
    // yet at its final path.
    if (const auto staged = stage_.staged(url)) return *staged;
    if (!host_->isAuthorized(url, FileAccess::read)) throw WorkflowError::notAuthorized(url.string(), false);
    std::error_code ec;
    // The error_code form reports a missing path as a status instead of throwing, so the step can
    // fail with its own message.
    const auto status = fs::status(url, ec);
    if (!fs::exists(status)) throw WorkflowError::step(label + " not found: " + url.string());
    if (wantsFolder && !fs::is_directory(status)) throw WorkflowError::step(url.string() + " is not a folder.");
    // A FIFO or device would block the run or stream without end: only files and folders are read.
    if (!fs::is_regular_file(status) && !fs::is_directory(status))
        throw WorkflowError::step(label + ": " + url.string() + " is not a regular file.");
    return url;
}

std::pair<fs::path, fs::path> RunContext::writeURL(const std::string& input, const std::string& label) {
    const std::string text = trimBlanks(input);
    if (text.empty()) throw WorkflowError::step(label + ": no path was given.");
    const fs::path final = WorkflowPaths::resolve(text, host_->baseDirectory());
    if (!host_->isAuthorized(final, FileAccess::write)) throw WorkflowError::notAuthorized(final.string(), true);
    std::error_code ec;
    // A folder whose extension is .zelksheet, in any letter case, is accepted as a target; other
    // existing folders are refused.
    if (fs::is_directory(fs::status(final, ec)) && Platform::caseFold(final.extension().string()) != ".zelksheet")
        throw WorkflowError::step(final.string() + " is a folder; give a file name.");
    // Later steps get the final path, not the staged one, which goes only to the caller as the
    // first of the pair.
    variables["last.path"] = final.string();
    return {stage_.stage(final), final};
}

DiduzData::DataEngine& RunContext::data() {
    // The returned reference is good until releaseData(); a call after that opens a new engine.
    if (dataEngine_) return *dataEngine_;
    DiduzData::DataEngineOptions options;
    options.maxMaterializedCells = 2'000'000;
    options.sqliteViewTimeout = 120;
    dataEngine_ = DiduzData::DataEngine::open(std::nullopt, options);
    // The hook holds the engine only weakly, and removing it waits for a running interrupt, so a cancel
    // from another thread never reaches an engine that is being destroyed. Reads on the reader connection
    // (row counts, previews) are interrupted too.
    std::weak_ptr<DiduzData::DataEngine> weak = dataEngine_;
    dataHook_ = cancel_->addHook([weak] {
        if (const auto engine = weak.lock()) {
            engine->interrupt();
            engine->interruptReads();
        }
    });
    return *dataEngine_;
}

std::string RunContext::datasetName(const std::string& name) {
    auto& engine = data();
    // An exact match wins over one that differs in case, so with both "Sales" and "SALES" present
    // each can still be reached.
    if (name.empty() || engine.exists(name)) return name;
    const std::string folded = Platform::caseFold(name);
    for (const auto& d : engine.datasets())
        if (Platform::caseFold(d.name) == folded) return d.name;
    return name;
}

void RunContext::releaseData() {
    // The hook goes first, while the engine still exists. Clearing dataHook_ afterwards makes a
    // second call harmless, which matters because the destructor calls this again after an
    // explicit release.
    if (dataHook_) cancel_->removeHook(*dataHook_);
    dataHook_.reset();
    dataEngine_.reset();
}

}  // namespace DiduzAutomation
