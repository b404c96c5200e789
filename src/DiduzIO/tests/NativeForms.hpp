/*
 * Supplies the inputs that native package tests share: a workbook with varied content, a filled
 * record of preserved Excel parts, and writers that put a map of parts on disk as a folder or as
 * one archive. The writers copy the bytes as they stand and leave the manifest alone, so a test
 * can damage the map first and get the same damage in both forms. Expected values elsewhere rest
 * on this content, such as the sheet ids and attachment names, so changes here need matching
 * changes there.
 */
#pragma once

// The two on-disk forms of a native package, written from parts already built (and possibly damaged):
// the folder that earlier versions saved and the one file that saves write now.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "TestSupport/Cells.hpp"
#include "DiduzIO/Support/FileIO.hpp"

namespace NativeForms {

using namespace DiduzCore;
using namespace DiduzIO;
using TestSupport::cachedFormula;

// The length comes from the view: a literal with zero bytes must be wrapped in a std::string with
// an explicit length, or it ends at the first zero.
inline std::vector<std::uint8_t> bytes(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Every part as a file of a package folder, as the folder writer of earlier versions left it.
inline void writeFolder(const std::filesystem::path& dest, const DiduzIO::NativeFormat::Parts& parts) {
    std::filesystem::create_directories(dest);
    for (const auto& [path, content] : parts) {
        // An ofstream does not create folders, so the folder of sheets/1.cells has to exist before
        // the file is opened.
        std::filesystem::create_directories((dest / path).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(dest / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
}

// The parts as the package file the writer makes of them.
inline std::vector<std::uint8_t> fileBytes(const DiduzIO::NativeFormat::Parts& parts) {
    std::vector<std::uint8_t> joined;
    // The archive comes as a sequence of byte runs; joined in order they form the file.
    for (const auto& run : DiduzIO::NativeFormat::archive(parts, std::chrono::system_clock::now()))
        joined.insert(joined.end(), run.begin(), run.end());
    return joined;
}

// Replaces a file already at dest. Unlike writeFolder it creates no parent folder, so that must
// exist.
inline void writeFile(const std::filesystem::path& dest, std::span<const std::uint8_t> bytes) {
    std::ofstream(dest, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& dest, const DiduzIO::NativeFormat::Parts& parts) {
    writeFile(dest, fileBytes(parts));
}

// Three sheets (ids 1, 2 and 7) with values of every kind, formulas, styles, layout, names and
// attachments.
inline DiduzCore::WorkbookPtr richWorkbook() {
    auto wb = std::make_shared<Workbook>();
    auto a = wb->addSheet(std::string("Data"));
    auto b = wb->addSheet(std::string("Summary"));
    // Leaves a gap after ids 1 and 2, so code that takes a sheet's position for its id fails with
    // this workbook.
    wb->restoreNextSheetID(7);
    auto c = wb->addSheet(std::string("Notes \u00E9"));
    CellStyle bold;
    bold.bold = true;
    bold.numberFormat = "0.00%";
    // Cells refer to a style by the id that intern returns, so the styles are interned before
    // cells are set.
    std::int32_t boldID = wb->styles.intern(bold);
    CellStyle fill;
    fill.fill = RGBA{10, 20, 30, 255};
    std::int32_t fillID = wb->styles.intern(fill);

    auto& cells = a->cells();
    // Row r holds r * 1.5, so the SUM in B6 caches 1.5 * (0 + ... + 119) = 1.5 * 7140 = 10710, and
    // Data!A2*2 in the second sheet caches 1.5 * 2 = 3.
    for (std::int64_t r = 0; r < 120; ++r) cells.set(r, 0, Cell(Value::num(static_cast<double>(r) * 1.5)));
    cells.set(0, 1, Cell(Value::text("caf\u00E9 \u2603"), nullptr, boldID));
    cells.set(1, 1, Cell(Value::boolean(true)));
    cells.set(2, 1, Cell(Value::error(CellError::div0), nullptr, fillID));
    // Negative zero equals 0.0 in a comparison but differs in its sign bit, which an encoder could
    // lose.
    cells.set(3, 1, Cell(Value::num(-0.0)));
    // A blank cell that exists just for its style; it must not be dropped as empty.
    cells.set(4, 1, Cell(Value::blank(), nullptr, boldID));
    cells.set(5, 1, Cell(Value::blank(), cachedFormula("=SUM(A1:A120)", Value::num(10710))));
    cells.set(6, 1, Cell(Value::blank(), cachedFormula("=B1&\"!\"", Value::text("caf\u00E9 \u2603!"))));
    // Zero-based, this is XFD1048576, the last cell of an Excel grid.
    cells.set(1'048'575, 16'383, Cell(Value::text("far corner")));
    b->cells().set(0, 0, Cell(Value::blank(), cachedFormula("=Data!A2*2", Value::num(3))));

    SheetMeta& m = a->meta();
    m.colWidths[1] = 123.5;
    m.rowHeights[3] = 40;
    m.hiddenRows.insert(10, 12);
    m.hiddenCols.insert(5);
    m.merges.push_back(RangeRef(20, 0, 21, 2));
    m.frozenRows = 1;
    m.comments[CellRef(0, 1)] = CellComment("Ann", "check this", true, 86400.5);
    Hyperlink link;
    link.target = "https://example.com/a";
    m.hyperlinks[CellRef(1, 1)] = link;
    m.zoom = 1.25;
    m.tabColor = RGBA{200, 0, 0, 255};
    c->meta().isHidden = true;

    wb->setDefinedName(DefinedName("Total", "=Data!$B$6"));
    // Scoped to sheet id 2, which gives the name the key 2!RATE.
    DefinedName local("Rate", "=0.2", 2, std::string("VAT"));
    local.hidden = true;
    wb->setDefinedName(local);
    wb->attachments["figures/themes.json"] = bytes("{\"t\":1}");
    // The explicit length 3 keeps the leading zero byte.
    wb->attachments["audit/ignored.json"] = bytes(std::string("\x00\x01\xFF", 3));
    wb->properties.title = "Budget";
    wb->properties.author = "Ann";
    wb->activeSheet = 1;
    wb->defaultFontName = "Inter";
    wb->defaultFontSize = 11;
    wb->date1904 = true;
    return wb;
}

inline DiduzIO::PreservedParts fullPreserved() {
    PreservedParts p;
    p.sourceFormat = "xlsm";
    p.parts["xl/vbaProject.bin"] = bytes(std::string("\xD0\xCF\x11\xE0\x00\x00", 6));
    p.parts["xl/drawings/drawing1.xml"] = bytes("<xdr:wsDr/>");
    p.contentTypes["/xl/vbaProject.bin"] = "application/vnd.ms-office.vbaProject";
    p.defaultContentTypes["bin"] = "application/octet-stream";
    // Keyed by sheet id, matching ids 1 and 7 of richWorkbook. The two entries leave different
    // fields unset, so present and absent values both go through the encoding.
    p.sheets[1] =
        PreservedParts::SheetAttachments{std::string("xl/drawings/drawing1.xml"), {"p1", "p2"}, std::nullopt};
    p.sheets[7] = PreservedParts::SheetAttachments{std::nullopt, {}, std::string("Blatt7")};
    p.vbaProject = "xl/vbaProject.bin";
    p.workbookCodeName = "ThisWorkbook";
    p.externalLinks = {"xl/externalLinks/externalLink1.xml"};
    // The negative id and the target "odd" check that pairs are stored as given.
    p.pivotCaches = {{3, "xl/pivotCache/pivotCacheDefinition1.xml"}, {-2, "odd"}};
    p.customXML = {"customXml/item1.xml"};
    p.theme = "<a:theme/>";
    p.inventory = {{"macros", 1}, {"charts", 4}};
    return p;
}

}  // namespace NativeForms
