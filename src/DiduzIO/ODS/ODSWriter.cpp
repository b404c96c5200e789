// The package of an OpenDocument spreadsheet: sheet-name checks, the parts and the archive.

#include "DiduzIO/ODS/ODSWriter.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/ODFDataStyles.hpp"
#include "DiduzIO/ODS/ODSPreflight.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

namespace {

// Both root() and manifestXML() begin with this text. It has to be the very first thing in a part,
// because XML allows nothing before the declaration.
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// root() puts this straight after an element name, so it starts with a space. A prefix used in a
// part but not declared here makes that part ill-formed for a namespace-aware reader; the manifest
// is the exception and declares its own.
constexpr std::string_view namespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
    " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\""
    " xmlns:gnm=\"http://www.gnumeric.org/odf-extension/1.0\""
    " xmlns:tableooo=\"http://openoffice.org/2009/table\""
    " office:version=\"1.3\"";

// Returns an opened root element without its end tag. The caller appends the matching one, as
// stylesXML() does with "</office:document-styles>".
std::string root(std::string_view element) {
    std::string out(declaration);
    out += "<";
    out += element;
    out += namespaces;
    out += ">";
    return out;
}

// data() runs this before it writes anything, so a bad workbook fails early. Later steps lean on
// it: namedExpressions() takes the first sheet without asking whether there is one.
void checkSheetNames(const DiduzCore::Workbook& workbook) {
    if (workbook.sheets.empty())
        throw DiduzIOError::invalidWorkbook("A workbook needs at least one sheet to be saved as ODS.");
    std::unordered_set<std::string> seen;
    for (const auto& sheet : workbook.sheets) {
        const std::string& name = sheet->name();
        if (!DiduzCore::Workbook::isValidSheetName(name))
            throw DiduzIOError::invalidWorkbook("\u201C" + name +
                                                "\u201D is not a valid sheet name (1\u201331 characters, none of : \\ / ? * [ ]).");
        // Names are compared in lower case, so "Data" and "DATA" count as a repeat. The message
        // still shows the name as the sheet spells it.
        if (!seen.insert(Platform::toLower(name)).second)
            throw DiduzIOError::invalidWorkbook("Two sheets are named \u201C" + name + "\u201D; sheet names must be unique.");
    }
}

// A table is written as plain cells; formulas that use it by its name ("=SUM(Prices)") keep their meaning
// through a named range of its data rows under the same name, unless a name of the workbook already has it
// (which those formulas use instead).
std::string tableNames(const DiduzCore::Workbook& workbook) {
    std::string out;
    for (const auto& sheet : workbook.sheets) {
        // The "$" makes the sheet part absolute and quoteSheet() adds apostrophes where they are
        // needed: a sheet called My Data gives "$'My Data'.".
        const std::string prefix = "$" + OpenFormula::quoteSheet(sheet->name()) + ".";
        for (const auto& table : sheet->meta().tables) {
            const auto data = table.dataRange();
            // A table whose name is not kept, or which has no data rows, gets no range and raises
            // no error.
            if (!ODSWriter::keepsTableName(workbook, table) || !data) continue;
            // Rows and columns count from 0 in the model and rows from 1 in an address, so row 1,
            // column 0 becomes "$A$2".
            auto cell = [](std::int64_t row, std::int64_t col) {
                return "$" + DiduzCore::A1::columnName(col) + "$" + Platform::formatInt(row + 1);
            };
            const std::string first = prefix + cell(data->r0, data->c0);
            // Data rows B2:B9 on Sheet1 give the base "$Sheet1.$B$2" and the range
            // "$Sheet1.$B$2:.$B$9". The second corner has only its dot, which means the same
            // sheet.
            out += "<table:named-range table:name=\"" + XMLText::escape(table.name) +
                   "\" table:base-cell-address=\"" + XMLText::escape(first) +
                   "\" table:cell-range-address=\"" +
                   XMLText::escape(first + ":." + cell(data->r1, data->c1)) + "\"/>";
        }
    }
    return out;
}

// Writes the names of the workbook and then the ranges that stand for tables. A name that cannot
// be written is skipped, so one bad name does not stop the save.
std::string namedExpressions(const DiduzCore::Workbook& workbook) {
    // The pointers lead to the workbook's own entries, so the names must not change while this
    // list is in use.
    std::vector<std::pair<std::string, const DiduzCore::DefinedName*>> names;
    for (const auto& [key, name] : workbook.names) names.emplace_back(Platform::toNFC(name.name), &name);
    // The order follows the normalized spelling, byte by byte, and equal spellings keep the
    // workbook's order. The normalized text serves only for sorting; the name is written as the
    // workbook spells it.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // front() needs at least one sheet, which checkSheetNames() has made sure of by the time
    // data() gets here.
    const std::string sheet = "$" + OpenFormula::quoteSheet(workbook.sheets.front()->name()) + ".";
    std::string out;
    for (const auto& [sortKey, name] : names) {
        if (name->scopeSheetID || !isValidDefinedName(name->name)) continue;
        DiduzCore::Expr expr;
        try {
            // The formula goes through the expression tree, as its stored text is in the model's
            // syntax and not in OpenFormula. Text that does not parse drops the name.
            expr = DiduzCore::FormulaParser::parse(name->formula, DiduzCore::FormulaSyntax::canonical);
        } catch (const DiduzCore::ParseError&) {
            continue;
        }
        // Nothing comes back when some part of the formula has no OpenFormula form, a LAMBDA for
        // example.
        const auto text = OpenFormula::fromExpr(expr);
        if (!text) continue;
        // LibreOffice leaves a named expression without a base cell unresolved (#NAME?), so one is given:
        // the name's own, from which its relative references count, else the first cell of the first sheet,
        // against which the absolute references mean the same.
        const DiduzCore::CellRef at = name->base && name->base->isValid() ? *name->base : DiduzCore::CellRef();
        // A base at row 2, column 1 gives "$Sheet1.$B$3" when the first sheet is Sheet1.
        const std::string base = sheet + "$" + DiduzCore::A1::columnName(at.col) + "$" + Platform::formatInt(at.row + 1);
        out += "<table:named-expression table:name=\"" + XMLText::escape(name->name) + "\" table:base-cell-address=\"" +
               XMLText::escape(base) + "\" table:expression=\"" + XMLText::escape(*text) + "\"/>";
    }
    // Table ranges share the element with the names. The two cannot clash, because
    // keepsTableName() refuses a table whose name the workbook already defines.
    out += tableNames(workbook);
    if (out.empty()) return out;
    return "<table:named-expressions>" + out + "</table:named-expressions>";
}

// data() calls this after the sheets are written, so the context passed to fontFaces() is already
// filled.
std::string stylesXML(const DiduzCore::Workbook& workbook, const ODSWriter::Context& context) {
    std::string out = root("office:document-styles");
    out += "<office:font-face-decls>" + ODSWriter::fontFaces(workbook, context) + "</office:font-face-decls><office:styles>";
    // The system face is named as the family the grid draws it in (SheetUnits::drawnFontFamily).
    out += "<style:default-style style:family=\"table-cell\"><style:text-properties style:font-name=\"" +
           XMLText::escape(SheetUnits::drawnFontFamily(workbook.defaultFontName)) + "\" fo:font-size=\"" + ODF::numberText(workbook.defaultFontSize) +
           "pt\"/></style:default-style>";
    // This style sets nothing of its own, so cells using it show the font and size of the default
    // style above.
    out += "<style:style style:name=\"Default\" style:family=\"table-cell\"/>";
    out += "</office:styles></office:document-styles>";
    return out;
}

// The entries must match the parts data() adds to the archive: a new part there needs an entry
// here. The "/" entry gives the type of the whole package, with the same text as the "mimetype"
// part.
std::string manifestXML() {
    std::string out(declaration);
    out += "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">";
    out += "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>";
    for (const char* part : {"content.xml", "styles.xml", "meta.xml", "settings.xml"})
        out += std::string("<manifest:file-entry manifest:full-path=\"") + part + "\" manifest:media-type=\"text/xml\"/>";
    out += "</manifest:manifest>";
    return out;
}

}  // namespace

bool ODSWriter::keepsTableName(const DiduzCore::Workbook& workbook, const DiduzCore::TableDef& table) {
    if (!isValidDefinedName(table.name) || workbook.definedName(table.name)) return false;
    // The lookup by name yields one table, and the definitions are compared by value. A second
    // table that shares the name but differs in its definition is therefore refused.
    const auto first = workbook.table(table.name);
    return first && first->table == table;
}

NumberFormats::Kind ODSWriter::Context::kind(std::int32_t style) {
    // Style 0 is answered without touching the style list. Other values index that list with no
    // range check here, so callers pass only what isValidStyle() accepts.
    if (style == 0) return NumberFormats::Kind::general;
    if (auto it = styleKind_.find(style); it != styleKind_.end()) return it->second;
    // A code with no OpenDocument form is written without a data style, so the cell shows in the general
    // format: its value is written as a plain number, not as the date or time the code would make of it.
    const std::string& code = workbook.styles[style].numberFormat;
    // The call to xml() is only a test of whether the code can be written; its result is thrown
    // away, so the name "N" does not reach the output.
    const auto k =
        ODFDataStyleWriter::xml("N", code) ? NumberFormats::kind(code) : NumberFormats::Kind::general;
    styleKind_.emplace(style, k);
    return k;
}

// The key is the exact number, so widths that differ in the last bit get separate styles. Names
// count from the map's size: the first width is "co1", the next new one "co2". The returned
// reference stays valid as the map grows, since std::map does not move its entries.
const std::string& ODSWriter::Context::colStyle(double width) {
    auto it = colStyles.find(width);
    if (it == colStyles.end())
        it = colStyles.emplace(width, "co" + Platform::formatInt(static_cast<std::int64_t>(colStyles.size()) + 1)).first;
    return it->second;
}

const std::string& ODSWriter::Context::rowStyle(double height) {
    auto it = rowStyles.find(height);
    if (it == rowStyles.end())
        it = rowStyles.emplace(height, "ro" + Platform::formatInt(static_cast<std::int64_t>(rowStyles.size()) + 1)).first;
    return it->second;
}

// Checks the names, collects the issues, writes the sheets, then builds the declarations from what
// the sheets used and packs everything. The context carries the styles from one step to the next,
// so the sheets have to be written before the font faces and automatic styles are asked for.
ODSWriter::Output ODSWriter::data(const DiduzCore::Workbook& workbook, const SaveOptions& options) {
    checkSheetNames(workbook);
    Context context(workbook);
    context.issues.add(odsPreflight(workbook));
    // The tables are written first, into the buffer that becomes the whole part; the declarations,
    // which depend on the styles the tables use, are put in front of them afterwards. The buffer is
    // sized up front with room for them, so the large text is moved once within it, never copied
    // into a second one.
    std::int64_t cells = 0;
    for (const auto& sheet : workbook.sheets) cells += sheet->cells().count();
    std::string content;
    // For 1,000 cells this reserves 136,000 + 1,048,576 = 1,184,576 bytes. The estimate stops
    // growing at 10,000,000 cells, but the string can still grow past it.
    content.reserve(static_cast<std::size_t>(std::min<std::int64_t>(cells, 10'000'000) * 136) + (1 << 20));
    for (const auto& sheet : workbook.sheets) writeSheet(*sheet, context, content);
    // OpenDocument places the named expressions after the tables inside the spreadsheet element.
    content += namedExpressions(workbook);
    content += "</office:spreadsheet></office:body></office:document-content>";
    std::string head = root("office:document-content");
    head += "<office:font-face-decls>" + fontFaces(workbook, context) + "</office:font-face-decls>";
    head += "<office:automatic-styles>" + automaticStyles(context) + "</office:automatic-styles>";
    // The tag is left open so that the protection attributes can still be added. The ">" in front
    // of the calculation settings closes it.
    head += "<office:body><office:spreadsheet";
    if (workbook.protection) {
        if (workbook.protection->lockStructure) head += " table:structure-protected=\"true\"";
        if (workbook.protection->key) ODF::appendProtectionKey(head, *workbook.protection->key);
    }
    // Criteria and lookups match as this system's functions do: "*" and "?" as wildcards, not regular
    // expressions, and letters without regard to case. OpenDocument's defaults are the other way round.
    head += "><table:calculation-settings table:case-sensitive=\"false\" "
            "table:automatic-find-labels=\"false\" table:use-regular-expressions=\"false\" "
            "table:use-wildcards=\"true\"/>";
    content.insert(0, head);

    // An OpenDocument package has its "mimetype" entry first and uncompressed, which lets a
    // program tell the type from the leading bytes. Adding another part before it would break
    // that.
    ZipWriter zip;
    zip.add("mimetype", std::string_view("application/vnd.oasis.opendocument.spreadsheet"), false);
    zip.add("content.xml", content);
    content = {};
    zip.add("styles.xml", stylesXML(workbook, context));
    zip.add("meta.xml", metaXML(workbook, options));
    zip.add("settings.xml", settingsXML(workbook));
    zip.add("META-INF/manifest.xml", manifestXML());
    return Output{zip.finish(), context.issues.result()};
}

std::string ODSWriter::metaXML(const DiduzCore::Workbook& workbook, const SaveOptions& options) {
    const auto& p = workbook.properties;
    std::string out = root("office:document-meta") + "<office:meta>";
    // Only the text is escaped, so the element name must be a fixed literal that is valid XML.
    auto element = [&](std::string_view name, std::string_view text) {
        out += "<";
        out += name;
        out += ">" + XMLText::escape(text) + "</";
        out += name;
        out += ">";
    };
    // The generator is written even when it is empty, whereas the properties below are left out
    // when they have no value.
    element("meta:generator", options.applicationName);
    if (!p.title.empty()) element("dc:title", p.title);
    if (!p.subject.empty()) element("dc:subject", p.subject);
    if (!p.comments.empty()) element("dc:description", p.comments);
    if (!p.author.empty()) element("meta:initial-creator", p.author);
    if (!p.keywords.empty()) element("meta:keyword", p.keywords);
    if (p.created) element("meta:creation-date", ODF::isoUTC(*p.created));
    if (p.modified) element("dc:date", ODF::isoUTC(*p.modified));
    out += "</office:meta></office:document-meta>";
    return out;
}

// Describes a single view with one entry for each sheet, found by the sheet's name. It depends on
// the workbook alone, so it can run before or after the sheets are written.
std::string ODSWriter::settingsXML(const DiduzCore::Workbook& workbook) {
    // The value goes in unescaped. Numbers and fixed words need no escaping, but a sheet name
    // does, as the "ActiveTable" item shows.
    auto item = [](std::string_view name, std::string_view type, std::string_view value) {
        return "<config:config-item config:name=\"" + std::string(name) + "\" config:type=\"" + std::string(type) +
               "\">" + std::string(value) + "</config:config-item>";
    };
    std::string out = root("office:document-settings");
    out += "<office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
           "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>";
    out += item("ViewId", "string", "view1");
    out += "<config:config-item-map-named config:name=\"Tables\">";
    for (const auto& sheet : workbook.sheets) {
        const auto& m = sheet->meta();
        // A negative count is written as 0, the same as no frozen rows.
        const std::string r = Platform::formatInt(std::max<std::int64_t>(m.frozenRows, 0));
        const std::string c = Platform::formatInt(std::max<std::int64_t>(m.frozenCols, 0));
        std::int64_t zoom = 100;
        // A zoom that is infinite or not a number keeps the 100 percent set above.
        if (std::isfinite(m.zoom)) {
            // The zoom is held between 0.1 and 4: 10 becomes 400 percent, 0 becomes 10 percent,
            // and 1.25 stays at 125.
            const double z = m.zoom >= 4 ? 4 : std::max(m.zoom, 0.1);
            // Adding a half before floor() rounds to the nearest percent. In doubles 0.29 * 100
            // falls just under 29, and a bare cast would give 28.
            zoom = static_cast<std::int64_t>(std::floor(z * 100 + 0.5));
        }
        out += "<config:config-item-map-entry config:name=\"" + XMLText::escape(sheet->name()) + "\">";
        out += item("HorizontalSplitMode", "short", m.frozenCols >= 1 ? "2" : "0");
        out += item("VerticalSplitMode", "short", m.frozenRows >= 1 ? "2" : "0");
        // The split position is the number of frozen columns or rows, and also the zero-based
        // index where the scrolling pane starts. With two frozen rows, the split is 2 and the
        // lower pane begins at index 2, the third row.
        out += item("HorizontalSplitPosition", "int", c);
        out += item("VerticalSplitPosition", "int", r);
        out += item("PositionLeft", "int", "0");
        out += item("PositionRight", "int", c);
        out += item("PositionTop", "int", "0");
        out += item("PositionBottom", "int", r);
        out += item("ZoomValue", "int", Platform::formatInt(zoom));
        out += item("ShowGrid", "boolean", m.showGridlines ? "true" : "false");
        out += "</config:config-item-map-entry>";
    }
    out += "</config:config-item-map-named>";
    const auto count = static_cast<std::int64_t>(workbook.sheets.size());
    // An index outside the list falls back to the first sheet: 5 in a workbook of 3 sheets gives
    // 0.
    const std::int64_t active = workbook.activeSheet >= 0 && workbook.activeSheet < count ? workbook.activeSheet : 0;
    // Without sheets there is nothing to name, so the item is left out. This matters because the
    // method can be called without the checks data() makes.
    if (count > 0) out += item("ActiveTable", "string", XMLText::escape(workbook.sheets[static_cast<std::size_t>(active)]->name()));
    out += "</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings>"
           "</office:document-settings>";
    return out;
}

}  // namespace DiduzIO
