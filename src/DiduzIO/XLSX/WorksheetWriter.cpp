/*
 * Builds the XML of one worksheet part, along with the relationships, tables, charts and drawing
 * that go with it. Control starts in write, which appends elements to s_ in the fixed order the
 * worksheet schema demands, collects side parts in out_ and hands out_ back. printPart then
 * streams the part itself as head_, the cells and s_, so it has to run after write. The helpers
 * share s_, and those that point at other parts get their ids from addRel.
 */
#include "DiduzIO/XLSX/WorksheetWriter.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/ProtectionAttributes.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/XLSXCharts.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::firstScalars;
using XLSXDetail::appendInt;
using XLSXDetail::appendNumber;

namespace {

// Excel's limit on the text of one cell, counted in UTF-16 units and not in bytes or characters.
constexpr std::size_t kMaxUTF16 = 32'767;
// The most pieces of the part's text held before they are deflated at once: the cells' bands have them
// deflated wave by wave, alongside the printing of the next wave, long before this (see printCells).
constexpr std::size_t kHeldPieces = 48;

// Rows and columns count from zero and both ends are inclusive, so the last row allowed is maxRows
// - 1. Reversed ranges fail too.
bool inGrid(const RangeRef& r) {
    return r.r0 >= 0 && r.r0 <= r.r1 && r.r1 < Limits::maxRows && r.c0 >= 0 && r.c0 <= r.c1 && r.c1 < Limits::maxCols;
}

bool overlaps(const RangeRef& a, const RangeRef& b) { return a.intersects(b); }

// A length in inches as stored, negative ones included: printing bounds it, not the file.
double inch(double points) {
    if (!std::isfinite(points)) return 0;
    // Rounds to six decimals: 54 points gives 0.75 and 50 points gives 0.694444.
    return std::round(points / 72 * 1e6) / 1e6;
}

}  // namespace

std::string WorksheetWriter::limited(std::string_view text) {
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so a short byte size settles the
    // matter without counting.
    if (text.size() <= kMaxUTF16 || Platform::utf16Length(text) <= kMaxUTF16) return std::string(text);
    const std::size_t cut = Platform::byteOffsetOfUTF16(text, kMaxUTF16);
    std::string out(text.substr(0, cut));
    // A character outside the basic plane takes two units. If the limit falls between them, the
    // cut lands one unit short, and U+FFFD, a single unit, fills the gap without passing the
    // limit.
    if (Platform::utf16OffsetOfByte(text, cut) < kMaxUTF16) out += "\xEF\xBF\xBD";
    return out;
}

// Ids run from rId1 in order of the calls. The caller must write the returned id into its r:id
// attribute, since that is what ties the element to its target.
std::string WorksheetWriter::addRel(std::string type, std::string target, bool external) {
    std::string id = "rId" + std::to_string(++relCount_);
    out_.rels.push_back({id, std::move(type), std::move(target), external});
    return id;
}

WorksheetOutput WorksheetWriter::write() {
    const CellStore& store = sheet_.cells();
    const SheetMeta& meta = sheet_.meta();
    ZipArchive::validate(partPath());
    s_ += OPC::declaration;
    s_ += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    writeSheetPr(meta);
    const auto used = store.usedRange(false);
    // A sheet with no used range still gets a dimension, A1.
    s_ += "<dimension ref=\"" + (used ? used->a1() : std::string("A1")) + "\"/>";
    writeView(meta);
    writeFormatPr(meta);
    writeCols(meta);
    // The schema places the cell data here, after the columns and before the protection, so what
    // is appended from here on belongs behind the cells.
    planCells(store, meta);
    if (meta.isProtected) {
        // The permissions the file was read with; a sheet protected here protects its objects and
        // scenarios too.
        s_ += "<sheetProtection";
        // The password's hash as the file read gave it: without it anyone could switch the protection off.
        if (meta.protectionKey)
            XLSXDetail::appendProtectionKey(s_, *meta.protectionKey, XLSXDetail::ProtectionKeyNames::sheet);
        s_ += " sheet=\"1\"";
        // Permissions that were read replace the two defaults entirely, with 1 for locked and 0
        // for allowed.
        if (protectionPermissions_) {
            for (const auto& [name, locked] : *protectionPermissions_)
                s_ += " " + name + (locked ? "=\"1\"" : "=\"0\"");
        } else {
            s_ += " objects=\"1\" scenarios=\"1\"";
        }
        s_ += "/>";
    }
    // The same filtered list serves the filter check and the table parts below, so a table that is
    // dropped here cannot suppress the sheet's filter.
    const auto kept = Preflight::tables(meta.tables).kept;
    if (meta.autoFilter && inGrid(*meta.autoFilter) &&
        std::none_of(kept.begin(), kept.end(), [&](const TableDef& t) { return overlaps(t.range, *meta.autoFilter); }))
        s_ += "<autoFilter ref=\"" + meta.autoFilter->a1() + "\"/>";
    writeMerges(meta);
    writeConditionalFormats(meta);
    writeValidations(meta);
    writeHyperlinks(meta);
    writePrint(meta);
    // A worksheet can hold one drawing element, so a kept drawing and newly written charts exclude
    // each other.
    if (attachments_ && attachments_->drawing) {
        const auto id = addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing",
                               OPC::relativeTarget(partPath(), *attachments_->drawing), false);
        s_ += "<drawing r:id=\"" + id + "\"/>";
    } else {
        writeCharts();
    }
    writeComments(meta);
    if (!kept.empty()) {
        s_ += "<tableParts count=\"" + std::to_string(kept.size()) + "\">";
        // Each table is a copy, so claiming it leaves the sheet's own definition alone. The claim
        // comes before tableXML so that the XML is made from the claimed table.
        for (TableDef table : kept) {
            ctx_.claimTable(table);
            const std::string path = "xl/tables/table" + std::to_string(nextTableNumber_++) + ".xml";
            out_.tables.emplace_back(path, tableXML(table));
            const auto id = addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/table",
                                   OPC::relativeTarget(partPath(), path), false);
            s_ += "<tablePart r:id=\"" + id + "\"/>";
        }
        s_ += "</tableParts>";
    }
    // Pivot tables are tied to the sheet by the relationship alone; no element names them, so the
    // returned id is dropped.
    if (attachments_)
        for (const auto& p : attachments_->pivotTables)
            addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotTable",
                   OPC::relativeTarget(partPath(), p), false);
    s_ += "</worksheet>";
    // Moving out_ away makes this a one-time call. The text in s_ stays behind for printPart.
    return std::move(out_);
}

// The sheet must not change between write and this call: the dimension was taken from the same
// cells that are printed here.
ZipWriter::Entry WorksheetWriter::printPart() {
    ZipWriter::EntryStream part(partPath(), kHeldPieces, kPartDeflateLevel);
    part.write(std::move(head_));
    // A moved-from string has an unspecified value; this makes it empty for certain.
    head_ = {};
    printCells(sheet_.cells(), sheet_.meta(), part);
    part.write(std::move(s_));
    s_ = {};
    return part.finish();
}

void WorksheetWriter::writeSheetPr(const SheetMeta& meta) {
    const bool code = attachments_ && attachments_->codeName;
    // fitToPage is what makes readers follow the page counts in pageSetup instead of the scale, so
    // this test has to agree with the one in writePrint.
    const bool fit = meta.print.fitToWidth || meta.print.fitToHeight;
    if (!meta.tabColor && !fit && !code) return;
    s_ += "<sheetPr";
    if (code) s_ += " codeName=\"" + XMLText::escape(*attachments_->codeName) + "\"";
    s_ += '>';
    if (meta.tabColor) s_ += "<tabColor rgb=\"FF" + meta.tabColor->hexString() + "\"/>";
    if (fit) s_ += "<pageSetUpPr fitToPage=\"1\"/>";
    s_ += "</sheetPr>";
}

void WorksheetWriter::writeView(const SheetMeta& meta) {
    s_ += "<sheetViews><sheetView";
    if (!meta.showGridlines) s_ += " showGridLines=\"0\"";
    if (!meta.showHeadings) s_ += " showRowColHeaders=\"0\"";
    if (selected_) s_ += " tabSelected=\"1\"";
    if (std::isfinite(meta.zoom)) {
        // Bounds the zoom before the cast, so a huge value cannot overflow: 1.25 gives 125, 0.05
        // gives 10 and 9 gives 400. 100 is the default and is left out.
        const std::int64_t z = meta.zoom >= 4 ? 400 : static_cast<std::int64_t>(std::round(std::max(meta.zoom, 0.1) * 100));
        if (z >= 10 && z <= 400 && z != 100) {
            s_ += " zoomScale=\"" + std::to_string(z) + "\" zoomScaleNormal=\"" + std::to_string(z) + "\"";
        }
    }
    s_ += " workbookViewId=\"0\"";
    // Stopping one short of the grid leaves at least one row and column unfrozen, so topLeftCell
    // names a real cell.
    const std::int64_t R = std::clamp<std::int64_t>(meta.frozenRows, 0, Limits::maxRows - 1);
    const std::int64_t C = std::clamp<std::int64_t>(meta.frozenCols, 0, Limits::maxCols - 1);
    if (R <= 0 && C <= 0) {
        s_ += "/></sheetViews>";
        return;
    }
    // The active pane is the one that scrolls. Two frozen rows and one frozen column give
    // bottomRight with topLeftCell B3.
    const char* pane = R <= 0 ? "topRight" : C <= 0 ? "bottomLeft" : "bottomRight";
    s_ += "><pane";
    if (C > 0) s_ += " xSplit=\"" + std::to_string(C) + "\"";
    if (R > 0) s_ += " ySplit=\"" + std::to_string(R) + "\"";
    s_ += " topLeftCell=\"" + A1::columnName(C) + std::to_string(R + 1) + "\" activePane=\"" + pane +
          "\" state=\"frozen\"/>";
    if (R > 0 && C > 0) s_ += "<selection pane=\"topRight\"/><selection pane=\"bottomLeft\"/>";
    s_ += std::string("<selection pane=\"") + pane + "\"/></sheetView></sheetViews>";
}

void WorksheetWriter::writeFormatPr(const SheetMeta& meta) {
    s_ += "<sheetFormatPr defaultColWidth=\"";
    // Zero, negative and non-finite sizes fall back to Excel's defaults.
    const bool widthOK = meta.defaultColWidth > 0 && std::isfinite(meta.defaultColWidth);
    appendNumber(s_, SheetUnits::columnWidthForPoints(
                         widthOK ? meta.defaultColWidth : SheetUnits::excelDefaultColumnWidthPoints, ctx_.digitWidth));
    s_ += "\" defaultRowHeight=\"";
    const bool heightOK = meta.defaultRowHeight > 0 && std::isfinite(meta.defaultRowHeight);
    appendNumber(s_, heightOK ? std::min(meta.defaultRowHeight, 409.5) : SheetUnits::excelDefaultRowHeightPoints);
    s_ += "\" customHeight=\"1\"";
    // Finds the deepest outline level, capped at the format's limit of 7: levels 1 and 3 give 3,
    // and 9 gives 7. An empty map gives 0, which leaves the attribute out.
    auto level = [](const std::map<std::int64_t, std::int64_t>& m) {
        std::int64_t mx = 0;
        for (const auto& [k, v] : m) mx = std::max(mx, v);
        return std::min<std::int64_t>(mx, 7);
    };
    if (const auto l = level(meta.rowOutline); l > 0) s_ += " outlineLevelRow=\"" + std::to_string(l) + "\"";
    if (const auto l = level(meta.colOutline); l > 0) s_ += " outlineLevelCol=\"" + std::to_string(l) + "\"";
    s_ += "/>";
}

void WorksheetWriter::writeMerges(const SheetMeta& meta) {
    const auto kept = Preflight::merges(meta.merges).kept;
    // mergeCells needs at least one child, so the element is skipped when nothing is kept.
    if (kept.empty()) return;
    s_ += "<mergeCells count=\"" + std::to_string(kept.size()) + "\">";
    for (const auto& m : kept) s_ += "<mergeCell ref=\"" + m.a1() + "\"/>";
    s_ += "</mergeCells>";
}

void WorksheetWriter::writeHyperlinks(const SheetMeta& meta) {
    std::string body;
    std::map<std::string, std::string> ids;
    std::int64_t written = 0;
    for (const auto& [cell, link] : meta.hyperlinks) {  // CellRef orders by row, then column
        if (!cell.isValid()) continue;
        // Excel's limit of links per sheet. Skipped links don't count towards it.
        if (written >= 65'530) break;
        // Splits at the first #: "book.xlsx#Sheet1!A1" gives a file and a place in it, while
        // "#Sheet1!A1" leaves the address empty and needs no relationship.
        const auto hash = link.target.find('#');
        const std::string address = link.target.substr(0, hash);
        const std::string location = hash == std::string::npos ? std::string() : link.target.substr(hash + 1);
        // Tested before addRel, so a link that is too long leaves no stray relationship behind.
        if (Platform::utf16Length(address) > 2079) continue;
        body += "<hyperlink ref=\"" + cell.a1() + "\"";
        if (!address.empty()) {
            // Links to the same address share one relationship.
            auto it = ids.find(address);
            if (it == ids.end())
                it = ids.emplace(address, addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
                                                 address, true))
                         .first;
            body += " r:id=\"" + it->second + "\"";
        }
        if (!location.empty()) body += " location=\"" + XMLText::escape(location) + "\"";
        // Cut first and escaped after, so the cut cannot split an entity such as &amp; and the
        // limit counts real characters.
        if (link.tooltip && !link.tooltip->empty()) body += " tooltip=\"" + XMLText::escape(firstScalars(*link.tooltip, 255)) + "\"";
        if (link.display && !link.display->empty()) body += " display=\"" + XMLText::escape(*link.display) + "\"";
        body += "/>";
        ++written;
    }
    // Gathered in body because only now is it known whether any link was written; an empty
    // hyperlinks element is not allowed.
    if (written > 0) s_ += "<hyperlinks>" + body + "</hyperlinks>";
}

void WorksheetWriter::writePrint(const SheetMeta& meta) {
    const PrintSettings& p = meta.print;
    if (p.centerHorizontally || p.centerVertically || p.showHeadings || p.showGridlines) {
        s_ += "<printOptions";
        if (p.centerHorizontally) s_ += " horizontalCentered=\"1\"";
        if (p.centerVertically) s_ += " verticalCentered=\"1\"";
        if (p.showHeadings) s_ += " headings=\"1\"";
        if (p.showGridlines) s_ += " gridLines=\"1\"";
        s_ += "/>";
    }
    auto m = [this](const char* name, double pt) {
        s_ += ' ';
        s_ += name;
        s_ += "=\"";
        appendNumber(s_, inch(pt));
        s_ += '"';
    };
    s_ += "<pageMargins";
    m("left", p.marginLeft);
    m("right", p.marginRight);
    m("top", p.marginTop);
    m("bottom", p.marginBottom);
    m("header", p.headerMargin);
    m("footer", p.footerMargin);
    s_ += "/><pageSetup";
    const auto& papers = SheetUnits::papers();
    // A paper is looked up by name, ignoring case, and then by size. If both fail, paperSize is
    // left out.
    std::optional<int> code;
    for (const auto& paper : papers) {
        std::string a(paper.name), b(p.paperName);
        std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
        if (a == b) {
            code = paper.code;
            break;
        }
    }
    if (!code) {
        // Puts the short side first, so 842 by 595 points is compared as 595 by 842; orientation
        // is written separately. Each side may be off by less than 2 points.
        const double w = std::min(p.paperWidthPt, p.paperHeightPt), h = std::max(p.paperWidthPt, p.paperHeightPt);
        for (const auto& paper : papers)
            if (std::fabs(paper.w - w) < 2 && std::fabs(paper.h - h) < 2) {
                code = paper.code;
                break;
            }
    }
    if (code) s_ += " paperSize=\"" + std::to_string(*code) + "\"";
    // Scale and page counts are alternatives: one set direction is enough to leave the scale out.
    if (!p.fitToWidth && !p.fitToHeight) {
        // Written as stored, also outside the 10 to 400 that printing bounds it to.
        if (p.scalePercent >= 0 && p.scalePercent <= 0xFFFF'FFFFLL && p.scalePercent != 100)
            s_ += " scale=\"" + std::to_string(p.scalePercent) + "\"";
    } else {
        // A direction that is not set becomes 1 page, and a negative count becomes 0, which means
        // as many pages as needed.
        s_ += " fitToWidth=\"" + std::to_string(p.fitToWidth ? std::max<std::int64_t>(*p.fitToWidth, 0) : 1) + "\"";
        s_ += " fitToHeight=\"" + std::to_string(p.fitToHeight ? std::max<std::int64_t>(*p.fitToHeight, 0) : 1) + "\"";
    }
    s_ += p.landscape ? " orientation=\"landscape\"/>" : " orientation=\"portrait\"/>";
    if (!p.header.empty() || !p.footer.empty()) {
        s_ += "<headerFooter>";
        if (!p.header.empty()) s_ += "<oddHeader>" + XMLText::escape(firstScalars(p.header, 255)) + "</oddHeader>";
        if (!p.footer.empty()) s_ += "<oddFooter>" + XMLText::escape(firstScalars(p.footer, 255)) + "</oddFooter>";
        s_ += "</headerFooter>";
    }
    // The list is taken by value, so filtering and sorting leave the settings alone. Rows 20, 0
    // and 5 become 5 and 20 with a count of 2.
    auto breaks = [this](const char* element, std::vector<std::int64_t> list, std::int64_t maxID, const char* other) {
        std::erase_if(list, [maxID](std::int64_t v) { return v < 1 || v > maxID; });
        if (list.empty()) return;
        std::sort(list.begin(), list.end());
        const std::string n = std::to_string(list.size());
        s_ += std::string("<") + element + " count=\"" + n + "\" manualBreakCount=\"" + n + "\">";
        for (auto v : list) s_ += "<brk id=\"" + std::to_string(v) + "\" max=\"" + other + "\" man=\"1\"/>";
        s_ += std::string("</") + element + ">";
    };
    // max is the last zero-based index across the break: a row break spans all columns, a column
    // break all rows.
    breaks("rowBreaks", p.rowBreaks, Limits::maxRows - 1, "16383");
    breaks("colBreaks", p.colBreaks, Limits::maxCols - 1, "1048575");
}

// The sheet's chart objects that a registered source can describe, in one drawing part. A sheet that keeps
// the drawing it was loaded with writes that one instead (the save report says so).
void WorksheetWriter::writeCharts() {
    // placed and relIDs grow together, so the same index gives a chart object and its
    // relationship.
    std::vector<DiduzCore::SheetObject> placed;
    std::vector<std::string> relIDs;
    // The number is only borrowed here and is taken further down once a chart exists, so a sheet
    // without charts uses up none.
    const std::string drawing = "xl/drawings/drawing" + std::to_string(ctx_.nextDrawing) + ".xml";
    for (const auto& object : sheet_.meta().objects) {
        const auto chart = XLSXCharts::describe(object, ctx_.workbook());
        if (!chart || !*chart) continue;
        const std::string path = "xl/charts/chart" + std::to_string(ctx_.nextChart++) + ".xml";
        out_.charts.emplace_back(path, XLSXCharts::chartXML(**chart));
        // These ids belong to the drawing's own relationships and start again at rId1, apart from
        // those addRel gives out for the sheet.
        relIDs.push_back("rId" + std::to_string(relIDs.size() + 1));
        out_.drawingRels.push_back({relIDs.back(), "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart",
                                    OPC::relativeTarget(drawing, path), false});
        placed.push_back(object);
    }
    if (placed.empty()) return;
    ++ctx_.nextDrawing;
    out_.drawing.emplace(drawing, XLSXCharts::drawingXML(sheet_, placed, relIDs));
    const auto id = addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing",
                           OPC::relativeTarget(partPath(), drawing), false);
    s_ += "<drawing r:id=\"" + id + "\"/>";
}

}  // namespace DiduzIO
