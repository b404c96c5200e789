// The worksheet reader's elements other than cells: sheet properties, views, sizes, columns, merges,
// the filter, protection, hyperlinks, print settings and the references to other parts.

#include <algorithm>
#include <cmath>

#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/ProtectionAttributes.hpp"
#include "DiduzIO/XLSX/Detail/Tables.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "DiduzIO/XLSX/WorksheetReader.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using Severity = CompatibilityIssue::Severity;
using XLSXDetail::isTrue;
using XLSXDetail::parseDouble;
using XLSXDetail::parseInt;
using XLSXDetail::round4;

namespace {

// The largest sizes the format can hold; values from files are clamped to them (and must be finite).
constexpr double kMaxColumnUnits = 255;
constexpr double kMaxRowHeight = 409.5;

// A frozen split: a finite value above 0, capped and truncated; anything else is 0.
std::int64_t split(std::string_view text, std::int64_t cap) {
    const auto v = parseDouble(text);
    if (!v || *v <= 0) return 0;
    // The cap is applied while the value is still a double, because converting a double too large
    // for the integer type is undefined. A split of 2.9 gives 2, and 0.5 passes the test above yet
    // truncates to 0, so nothing is frozen.
    return static_cast<std::int64_t>(std::min(*v, static_cast<double>(cap)));
}

// A margin is kept as the file gives it, negative or wider than the paper: printing bounds it. Only a
// length that is no finite number of points reads as the default.
double margin(const XMLAttributes& a, std::string_view name, double fallbackInches) {
    // Inches become points at 72 to the inch, so 0.7 gives 50.4. The finite check comes after the
    // multiplication because a huge but finite number of inches can still overflow to infinity
    // here.
    const double points = round4(parseDouble(a.value(name)).value_or(fallbackInches) * 72);
    return std::isfinite(points) ? points : round4(fallbackInches * 72);
}

}  // namespace

// Rule elements get the first chance, and a name startRule takes goes no further. The rest of the
// chain runs one branch per element, so the order matters where a branch also tests state, as the
// filter criteria do. Names that match no branch are ignored.
void WorksheetReader::startOther(std::string_view name, const XMLAttributes& a) {
    if (startRule(name, a)) return;
    if (name == "extLst") {
        // A depth rather than a flag, so nested extension lists unwind correctly in endOther. The
        // autoFilter branch reads it to keep a filter inside an extension from replacing the
        // sheet's own range.
        ++extDepth_;
    } else if (name == "sheetPr") {
        if (auto v = a.find("codeName")) extras.codeName = std::string(*v);
        else extras.codeName.reset();
    } else if (name == "tabColor") {
        meta_.tabColor = in_.colors.resolve(a);
    } else if (name == "pageSetUpPr") {
        // Only remembered here: the page counts arrive with pageSetup, and applyFitToPage combines
        // the two once that element or the whole sheet ends.
        fitToPage_ = isTrue(a.value("fitToPage"));
    } else if (name == "sheetView") {
        // An attribute that is absent leaves the current setting alone. With several views, the
        // last one that gives an attribute decides it.
        if (auto v = a.find("showGridLines")) meta_.showGridlines = isTrue(*v);
        if (auto v = a.find("showRowColHeaders")) meta_.showHeadings = isTrue(*v);
        // The file gives a percentage and the sheet keeps a factor, so 125 becomes 1.25. Values
        // outside 10 to 400 are ignored, not clamped.
        if (auto z = parseDouble(a.value("zoomScale")); z && *z >= 10 && *z <= 400) meta_.zoom = *z / 100;
        if (isTrue(a.value("rightToLeft")))
            issues.add(Severity::loss, "Sheet direction",
                       "A sheet laid out right to left is read left to right, and will be saved so.", sheetName_);
    } else if (name == "pane") {
        const auto state = a.value("state");
        if (state == "frozen" || state == "frozenSplit") {
            // Stopping one short of the grid's size leaves at least one column, and below one row,
            // that is not frozen.
            meta_.frozenCols = split(a.value("xSplit"), Limits::maxCols - 1);
            meta_.frozenRows = split(a.value("ySplit"), Limits::maxRows - 1);
        }
    } else if (name == "sheetFormatPr") {
        if (auto h = parseDouble(a.value("defaultRowHeight")); h && *h > 0)
            meta_.defaultRowHeight = round4(std::min(*h, kMaxRowHeight));
        if (auto w = parseDouble(a.value("defaultColWidth")); w && *w > 0) {
            // The width is kept in file units as well as in points, since column() compares each
            // column's width with it. It therefore has to be read before the col elements it
            // should apply to.
            defaultColWidthUnits_ = std::min(*w, kMaxColumnUnits);
            meta_.defaultColWidth = SheetUnits::columnPoints(*defaultColWidthUnits_, in_.digitWidth);
        } else if (auto b = parseDouble(a.value("baseColWidth")); b && *b >= 0 && *b <= kMaxColumnUnits) {
            // The base width counts only when no usable defaultColWidth was given. The points it
            // yields are converted back to units on the next line, so that column() compares like
            // with like.
            meta_.defaultColWidth = SheetUnits::defaultColumnPoints(*b, in_.maximumDigitWidth);
            defaultColWidthUnits_ = SheetUnits::columnWidthForPoints(meta_.defaultColWidth, in_.digitWidth);
        }
    } else if (name == "col") {
        column(a);
    } else if (name == "mergeCell") {
        const std::string_view ref = a.value("ref");
        // A valid range of a single cell merges nothing, so it is neither stored nor reported.
        // Only text that does not parse as a range reaches the report below.
        if (auto r = RangeRef::fromA1(ref); r && r->count() > 1) {
            in_.meter->addBytes(LoadBudget::bytesPerValueCell);
            meta_.merges.push_back(*r);
        } else if (!r && !badMergeReported_) {
            // One report a sheet: a damaged file may hold many.
            badMergeReported_ = true;
            issues.add(Severity::loss, "Merged cells",
                       "A merged range that is no range of the grid (\u201C" +
                           XLSXDetail::firstScalars(ref, 40) + "\u201D) was dropped.",
                       sheetName_);
        }
    } else if (name == "autoFilter") {
        if (extDepth_ < 1)
            if (auto r = RangeRef::fromA1(a.value("ref"))) meta_.autoFilter = *r;
        // Set even inside an extension list, where the range itself is skipped, so criteria found
        // there are still noted. It holds just 0 or 1, and endOther resets it.
        autoFilterDepth_ = 1;
    } else if (autoFilterDepth_ > 0 && XLSXDetail::isFilterCriterion(name)) {
        extras.hasFilterCriteria = true;
    } else if (name == "sheetProtection") {
        // The attribute defaults to false: an element with only the permissions (Gnumeric writes
        // selectLockedCells="1" alone) does not protect the sheet.
        meta_.isProtected = isTrue(a.value("sheet"));
        if (a.contains("password") || a.contains("hashValue")) extras.hasProtectionPassword = true;
        // The password's hash, written back by a save (never checked here); a sheet the element does not
        // protect has no password to keep, and protecting it here must not bring one back.
        if (meta_.isProtected) meta_.protectionKey = XLSXDetail::readProtectionKey(a, XLSXDetail::ProtectionKeyNames::sheet);
        // The permissions, so that a save protects the sheet as the file did (another program's default
        // leaves objects and scenarios unprotected, and may allow selecting locked cells or not).
        PreservedParts::ProtectionPermissions kept;
        // Only permissions present in the element are recorded, which keeps an explicit false
        // distinct from an absent attribute. The loop variable hides the element name of the same
        // spelling.
        for (std::string_view name : PreservedParts::protectionPermissionNames)
            if (auto v = a.find(name)) kept.emplace_back(name, isTrue(*v));
        extras.protectionPermissions = std::move(kept);
    } else if (name == "hyperlink") {
        hyperlink(a);
    } else if (name == "printOptions") {
        // Unlike the sheetView settings, these four are overwritten whenever the element appears,
        // whichever attributes it carries.
        meta_.print.showGridlines = isTrue(a.value("gridLines"));
        meta_.print.showHeadings = isTrue(a.value("headings"));
        meta_.print.centerHorizontally = isTrue(a.value("horizontalCentered"));
        meta_.print.centerVertically = isTrue(a.value("verticalCentered"));
    } else if (name == "pageMargins") {
        meta_.print.marginLeft = margin(a, "left", 0.7);
        meta_.print.marginRight = margin(a, "right", 0.7);
        meta_.print.marginTop = margin(a, "top", 0.75);
        meta_.print.marginBottom = margin(a, "bottom", 0.75);
        meta_.print.headerMargin = margin(a, "header", 0.3);
        meta_.print.footerMargin = margin(a, "footer", 0.3);
    } else if (name == "pageSetup") {
        pageSetup(a);
    } else if (name == "headerFooter") {
        // Both flags sit on the parent's start tag, so they are known by the time endOther closes
        // the even and first page texts and decides whether their loss is worth a report.
        differentOddEven_ = isTrue(a.value("differentOddEven"));
        differentFirst_ = isTrue(a.value("differentFirst"));
    } else if (name == "evenHeader" || name == "evenFooter" || name == "firstHeader" || name == "firstFooter") {
        collecting_ = Collect::aux;
        aux_.clear();
    } else if (name == "oddHeader" || name == "oddFooter") {
        collecting_ = Collect::aux;
        aux_.clear();
        // The choice is stored because the text is complete only at the end tag, where endOther
        // uses it to pick the header or the footer as destination.
        inHeader_ = name == "oddHeader";
        inFooter_ = !inHeader_;
    } else if (name == "rowBreaks") {
        inRowBreaks_ = true;
    } else if (name == "colBreaks") {
        inColBreaks_ = true;
    } else if (name == "brk") {
        // The enclosing element decides whether the id is a row or a column, and a break outside
        // both is not stored. An id of 0 or one past the last inner boundary is dropped, while the
        // meter still ticks for those that are too large.
        if (auto id = parseInt(a.value("id")); id && *id >= 1) {
            if (inRowBreaks_ && *id <= Limits::maxRows - 1) meta_.print.rowBreaks.push_back(*id);
            else if (inColBreaks_ && *id <= Limits::maxCols - 1) meta_.print.colBreaks.push_back(*id);
            in_.meter->tick();
        }
    } else if (name == "drawing") {
        if (auto v = a.find("id")) extras.drawingRelID = std::string(*v);
    } else if (name == "legacyDrawing") {
        if (auto v = a.find("id")) extras.legacyDrawingRelID = std::string(*v);
    } else if (name == "tablePart") {
        // A sheet may list several table parts, so their ids accumulate, whereas a repeated
        // drawing or legacyDrawing id replaces the earlier one.
        if (auto v = a.find("id")) extras.tableRelIDs.emplace_back(*v);
    } else if (name == "controls") {
        extras.hasControls = true;
    } else if (name == "oleObjects") {
        extras.hasOLE = true;
    } else if (name == "picture") {
        extras.hasPicture = true;
    } else if (name == "sparklineGroups") {
        extras.hasSparklines = true;
    } else if (name == "slicerList") {
        extras.hasSlicers = true;
    }
}

void WorksheetReader::endOther(std::string_view name) {
    if (endRule(name)) return;
    if (name == "extLst") {
        if (extDepth_ > 0) --extDepth_;
    } else if (name == "autoFilter") {
        autoFilterDepth_ = 0;
    } else if (name == "evenHeader" || name == "evenFooter" || name == "firstHeader" || name == "firstFooter") {
        // Another page's header or footer counts only where the sheet says it differs, and when it holds
        // something (some producers write all six, empty).
        if (!aux_.empty() && (name.starts_with("even") ? differentOddEven_ : differentFirst_))
            issues.add(Severity::loss, "Page setup",
                       "Headers and footers of even or first pages are not loaded and will be dropped on save.", sheetName_);
        // The text is discarded whether or not it was reported. Clearing it and ending collection
        // keeps it out of the next header or footer.
        aux_.clear();
        collecting_ = Collect::none;
    } else if (name == "oddHeader" || name == "oddFooter") {
        (inHeader_ ? meta_.print.header : meta_.print.footer) = aux_;
        aux_.clear();
        collecting_ = Collect::none;
        inHeader_ = inFooter_ = false;
    } else if (name == "rowBreaks") {
        inRowBreaks_ = false;
    } else if (name == "colBreaks") {
        inColBreaks_ = false;
    } else if (name == "pageSetup" || name == "worksheet") {
        // The end of the worksheet is handled too because a sheet may ask for fitting without
        // having a pageSetup element. When both occur, the second call just writes the same values
        // again.
        applyFitToPage();
    }
}

void WorksheetReader::applyFitToPage() {
    if (!fitToPage_) return;
    // Only a missing count becomes 1; a 0 from the file is kept. With fitToWidth="1" and
    // fitToHeight="0" the result is 1 and 0, and with neither attribute it is 1 and 1.
    meta_.print.fitToWidth = fitWidth_.value_or(1);
    meta_.print.fitToHeight = fitHeight_.value_or(1);
}

void WorksheetReader::pageSetup(const XMLAttributes& a) {
    meta_.print.landscape = a.value("orientation") == "landscape";
    if (auto code = parseInt(a.value("paperSize"))) {
        const auto& papers = SheetUnits::papers();
        // Name, width and height are taken together from one table entry. A code not in the table
        // leaves all three as they were and adds a note.
        const auto it = std::find_if(papers.begin(), papers.end(), [&](const auto& p) { return p.code == *code; });
        if (it != papers.end()) {
            meta_.print.paperName = std::string(it->name);
            meta_.print.paperWidthPt = it->w;
            meta_.print.paperHeightPt = it->h;
        } else {
            issues.add(Severity::info, "Page setup",
                       "Paper size code " + std::to_string(*code) + " is not known; Letter is used.", sheetName_);
        }
    }
    // A scale outside what printing uses (10 to 400) is kept as the file gives it: printing bounds it.
    if (auto s = parseInt(a.value("scale")); s && *s >= 0) meta_.print.scalePercent = *s;
    // Page counts beyond what a printer could produce are clamped rather than kept.
    auto pages = [&](std::string_view n) -> std::optional<std::int64_t> {
        // 40000 becomes 32767 and -1 becomes 0. Missing or unreadable text stays empty instead, so
        // that applyFitToPage can tell it from 0 and supply its own default.
        if (auto v = parseInt(a.value(n))) return std::clamp<std::int64_t>(*v, 0, 32'767);
        return std::nullopt;
    };
    fitWidth_ = pages("fitToWidth");
    fitHeight_ = pages("fitToHeight");
}

void WorksheetReader::column(const XMLAttributes& a) {
    const auto mn = parseInt(a.value("min")), mx = parseInt(a.value("max"));
    if (!mn || !mx || *mn < 1 || *mx < *mn) return;
    // The file counts columns from 1 with both ends included, so min 2 and max 5 become 1 to 4.
    // Capping max at the grid makes the narrowing casts below fit, and a run that starts beyond
    // the grid ends up with c1 below c0 and is dropped.
    const std::int64_t c0 = *mn - 1, c1 = std::min<std::int64_t>(*mx, Limits::maxCols) - 1;
    if (c1 < c0) return;
    ColRun run;
    run.c0 = static_cast<std::int32_t>(c0);
    run.c1 = static_cast<std::int32_t>(c1);
    if (auto w = parseDouble(a.value("width")); w && *w >= 0) {
        const double width = std::min(*w, kMaxColumnUnits);
        // Without a default width from sheetFormatPr, the reference is the width of 8 characters,
        // converted to the same units as the file's value.
        const double reference = defaultColWidthUnits_.value_or(SheetUnits::columnWidthForPoints(
            SheetUnits::defaultColumnPoints(8, in_.maximumDigitWidth), in_.digitWidth));
        // A width within 0.01 of the default is not stored unless the file marks it custom. With a
        // default of 9.14, 9.145 is left out and 9.2 is kept.
        if (isTrue(a.value("customWidth")) || std::fabs(width - reference) > 0.01)
            run.width = SheetUnits::columnPoints(width, in_.digitWidth);
    }
    run.hidden = isTrue(a.value("hidden"));
    run.collapsed = isTrue(a.value("collapsed"));
    run.outline = static_cast<std::uint8_t>(std::clamp<std::int64_t>(parseInt(a.value("outlineLevel")).value_or(0), 0, 7));
    run.style = style(a.value("style"));
    // A run that changes nothing is not stored. A width of 0 or more counts as set, which is the
    // same test applyColumnRuns uses.
    if (run.outline > 0 || run.width >= 0 || run.style != 0 || run.hidden || run.collapsed) {
        in_.meter->tick();
        colRuns_.push_back(run);
    }
}

void WorksheetReader::applyColumnRuns() {
    if (colRuns_.empty()) return;
    // next[c]: the first column at or after c still without the property; path compression makes
    // every column cost one assignment however the runs overlap.
    std::vector<std::int32_t> next(Limits::maxCols + 1);
    auto assign = [&](auto has, auto set) {
        // The three passes share this vector, so each must start with every column free again.
        for (std::int32_t i = 0; i <= Limits::maxCols; ++i) next[static_cast<std::size_t>(i)] = i;
        auto find = [&](std::int32_t c) {
            std::int32_t root = c;
            while (next[static_cast<std::size_t>(root)] != root) root = next[static_cast<std::size_t>(root)];
            // The second walk points every column on the path straight at the root, so later
            // searches skip the whole filled stretch.
            while (next[static_cast<std::size_t>(c)] != root) {
                const std::int32_t n = next[static_cast<std::size_t>(c)];
                next[static_cast<std::size_t>(c)] = root;
                c = n;
            }
            return root;
        };
        // Going backwards lets the last run win, since a filled column is never set again. If 0 to
        // 9 is followed by 5 to 6, the later run takes 5 and 6 first, then the earlier one fills 0
        // to 4, jumps to 7 and ends at 9.
        for (auto it = colRuns_.rbegin(); it != colRuns_.rend(); ++it) {
            if (!has(*it)) continue;
            for (std::int32_t c = find(it->c0); c <= it->c1; c = find(c)) {
                set(*it, c);
                next[static_cast<std::size_t>(c)] = c + 1;
            }
        }
    };
    // Each property is resolved on its own, so a later run that lacks a width does not hide the
    // width an earlier run gave the same column.
    assign([](const ColRun& r) { return r.width >= 0; }, [this](const ColRun& r, std::int32_t c) { meta_.colWidths[c] = r.width; });
    assign([](const ColRun& r) { return r.style != 0; }, [this](const ColRun& r, std::int32_t c) { meta_.colStyles[c] = r.style; });
    assign([](const ColRun& r) { return r.outline > 0; }, [this](const ColRun& r, std::int32_t c) { meta_.colOutline[c] = r.outline; });
    auto sweep = [&](auto flag, IndexSet& into) {
        // Flags are united rather than overridden: a column is in the set if at least one run
        // flags it. Runs 2 to 4 and 4 to 6 add 1 at 2 and 4 and subtract 1 at 5 and 7, so the
        // depth stays positive from 2 to 6 and one range is inserted.
        std::vector<std::int32_t> diff(Limits::maxCols + 1, 0);
        for (const auto& r : colRuns_)
            if (flag(r)) {
                ++diff[static_cast<std::size_t>(r.c0)];
                --diff[static_cast<std::size_t>(r.c1) + 1];
            }
        std::int32_t depth = 0, start = -1;
        // The loop includes the index just past the grid, where the depth falls back to 0, so a
        // range reaching the last column is closed as well.
        for (std::int32_t c = 0; c <= Limits::maxCols; ++c) {
            depth += diff[static_cast<std::size_t>(c)];
            if (depth > 0 && start < 0) start = c;
            if (depth <= 0 && start >= 0) {
                into.insert(start, c - 1);
                start = -1;
            }
        }
    };
    sweep([](const ColRun& r) { return r.hidden; }, meta_.hiddenCols);
    sweep([](const ColRun& r) { return r.collapsed; }, meta_.collapsedCols);
    colRuns_.clear();
}

void WorksheetReader::hyperlink(const XMLAttributes& a) {
    const auto range = RangeRef::fromA1(a.value("ref"));
    if (!range) return;
    std::string target;
    // An id with no matching relationship leaves the target empty, and the link can then still be
    // made from its location alone.
    if (auto id = a.find("id"))
        if (auto it = in_.rels.find(std::string(*id)); it != in_.rels.end()) target = it->second.target;
    // The location becomes the fragment: "book.xlsx" with "Sheet2!A1" gives "book.xlsx#Sheet2!A1",
    // and with no target it gives "#Sheet2!A1". A target that already has a fragment keeps its
    // own.
    if (auto loc = a.value("location"); !loc.empty() && target.find('#') == std::string::npos)
        target += "#" + std::string(loc);
    if (target.empty()) return;
    Hyperlink link(std::move(target));
    if (auto t = a.find("tooltip")) link.tooltip = std::string(*t);
    if (auto d = a.find("display")) link.display = std::string(*d);
    const std::int64_t n = range->count();
    const std::int64_t remaining = in_.meter->budget().maxHyperlinkCellsPerSheet - hyperlinkCells_;
    // The sheet's cell count and the load's byte budget are charged together and before the links
    // are stored.
    auto charge = [&](std::int64_t cells) {
        hyperlinkCells_ += cells;
        in_.meter->addBytes(cells * LoadBudget::bytesPerHyperlink);
    };
    // Each cell gets its own copy of the link, so expansion is bounded: A1:D1024 is exactly 4096
    // cells and is expanded, while A1:D1025 goes to its first cell only. Where ranges overlap, the
    // later link replaces the earlier one.
    if (n <= 4096 && n <= remaining) {
        charge(n);
        for (std::int64_t r = range->r0; r <= range->r1; ++r)
            for (std::int64_t c = range->c0; c <= range->c1; ++c) meta_.hyperlinks[CellRef(r, c)] = link;
        return;
    }
    // Only a single cell is dropped for lack of budget, with one report a sheet. A larger range
    // falls through and still keeps its first cell.
    if (n == 1 && remaining < 1) {
        if (!hyperlinkLimitReported_) {
            hyperlinkLimitReported_ = true;
            issues.add(Severity::loss, "Hyperlinks",
                       "The sheet has more than " + std::to_string(in_.meter->budget().maxHyperlinkCellsPerSheet) +
                           " hyperlink cells; the rest were not loaded.",
                       sheetName_);
        }
        return;
    }
    const CellRef first = range->topLeft();
    // Replacing a link already on that cell adds no entry, so it is not charged again.
    if (!meta_.hyperlinks.contains(first)) charge(1);
    meta_.hyperlinks[first] = std::move(link);
    issues.add(Severity::info, "Hyperlinks",
               "A hyperlink covering a very large range (or exceeding the hyperlink budget of the sheet) was "
               "attached to its first cell only.",
               sheetName_ + "!" + range->a1());
}

}  // namespace DiduzIO
