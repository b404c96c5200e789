/*
 * Turns worksheet fragments and named XML parts into a workbook in memory and puts it through the
 * real reader. package() fills a map from part name to text, zip() writes it as archive bytes, and
 * the load() overloads hand those bytes to XLSXReader::read, so a test can step in with parts or
 * with bytes. show() and hasIssue() reduce the loaded result to something easy to compare, while
 * unzip() goes the other way, from archive bytes to parts.
 */
#pragma once

// Small XLSX packages built in memory for the reader's tests: the parts by name, zipped and loaded.

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

namespace DiduzIO::XLSXTesting {

using namespace DiduzCore;
using Parts = std::map<std::string, std::string>;

inline const std::string kMain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

// A minimal package around the given worksheets (sheet1.xml ...), with optional extra parts.
inline Parts package(const std::vector<std::string>& sheets, Parts extra = {}, std::string workbookExtra = {}) {
    Parts p;
    p["[Content_Types].xml"] = R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                               R"(<Default Extension="xml" ContentType="application/xml"/>)"
                               R"(<Override PartName="/xl/workbook.xml" ContentType=")" + kMain + R"("/></Types>)";
    p["_rels/.rels"] = R"(<Relationships><Relationship Id="rId1" Type="http://x/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    std::string wb = R"(<workbook xmlns:r="r"><sheets>)", rels = "<Relationships>";
    // Numbering starts at 1 and ties the parts together: sheets[0] becomes sheet S1, relationship
    // rId1 and worksheets/sheet1.xml. The fragment goes in unescaped, so it must already be row
    // markup.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        wb += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        p["xl/worksheets/sheet" + n + ".xml"] = "<worksheet><sheetData>" + sheets[i] + "</sheetData></worksheet>";
    }
    // The workbook links shared strings or styles only when extra holds the part under exactly
    // this name, so no relationship points to nothing.
    if (extra.contains("xl/sharedStrings.xml"))
        rels += R"(<Relationship Id="rIdS" Type="http://x/sharedStrings" Target="sharedStrings.xml"/>)";
    if (extra.contains("xl/styles.xml")) rels += R"(<Relationship Id="rIdY" Type="http://x/styles" Target="styles.xml"/>)";
    p["xl/workbook.xml"] = wb + "</sheets>" + workbookExtra + "</workbook>";
    p["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    // Extras go in last, so one with a generated name, such as xl/workbook.xml, replaces the
    // generated part.
    for (auto& [k, v] : extra) p[k] = v;
    return p;
}

inline std::vector<std::uint8_t> zip(const Parts& parts) {
    ZipWriter w;
    // Parts is an ordered map, so entries are written in the order of their names, not in the
    // order a test set them.
    for (const auto& [name, text] : parts) w.add(name, text);
    return w.finish();
}

inline LoadResult load(const std::vector<std::uint8_t>& bytes, LoadOptions options = {}) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    return XLSXReader::read(ZipArchive(bytes), options, nullptr, size);
}
// The parts of a package, by name.
inline Parts unzip(const std::vector<std::uint8_t>& bytes) {
    ZipArchive a(bytes);
    Parts out;
    for (const auto& e : a.entries()) {
        const auto d = a.data(e);
        out[e.name] = std::string(d.begin(), d.end());
    }
    return out;
}

inline LoadResult load(const Parts& parts, LoadOptions options = {}) { return load(zip(parts), options); }

// Keeps the kinds apart in the string: the number 5 gives 5, the text 5 gives '5 and a blank gives
// nothing. a1 must be a valid reference, since ref is dereferenced straight away.
inline std::string show(const Sheet& s, const char* a1) {
    const auto ref = CellRef::fromA1(a1);
    const Value v = s.value(ref->row, ref->col);
    switch (v.kind()) {
        case Value::Kind::number: {
            char buf[32];
            // %g keeps six significant digits, so 0.1 + 0.2 shows as 0.3 and 1234567 as
            // 1.23457e+06.
            std::snprintf(buf, sizeof buf, "%g", v.asNumber());
            return buf;
        }
        case Value::Kind::text: return "'" + std::string(v.textView());
        case Value::Kind::boolean: return v.asBool() ? "TRUE" : "FALSE";
        case Value::Kind::error: return std::string(toString(v.asError()));
        case Value::Kind::blank: return "";
        default: return "?";
    }
}

inline bool hasIssue(const LoadResult& r, std::string_view detailPart) {
    for (const auto& i : r.issues)
        if (i.detail.find(detailPart) != std::string::npos) return true;
    return false;
}

}  // namespace DiduzIO::XLSXTesting
