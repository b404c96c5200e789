// The password hashes of protected sheets and workbooks: read from Excel packages and OpenDocument files,
// kept through the native document, written back into the format they came from (and reported as lost
// where another format cannot carry them), never checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/ODS/ODSPreflight.hpp"
#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "XLSXTestPackage.hpp"

namespace DiduzIO {
namespace {

using namespace XLSXTesting;

// The sheet and workbook protection elements Excel writes: the 16-bit hash of earlier versions, and the
// salted, iterated hash of later ones.
struct ExcelCase {
    const char* sheetProtection;
    const char* workbookProtection;
    ProtectionKey sheetKey;
    ProtectionKey workbookKey;
};

ProtectionKey legacy(const char* hash) {
    ProtectionKey k;
    k.legacyHash = hash;
    return k;
}

ProtectionKey iterated(const char* algorithm, const char* hash, const char* salt, std::int64_t spinCount) {
    ProtectionKey k;
    k.algorithm = algorithm;
    k.hash = hash;
    k.salt = salt;
    k.spinCount = spinCount;
    return k;
}

const ExcelCase excelCases[] = {
    {R"(<sheetProtection password="DAA7" sheet="1" objects="1" scenarios="1"/>)",
     R"(<workbookProtection workbookPassword="CC1A" lockStructure="1"/>)", legacy("DAA7"), legacy("CC1A")},
    {R"(<sheetProtection algorithmName="SHA-512" hashValue="q0Zx+Vh/w==" saltValue="c2FsdA==" spinCount="100000" )"
     R"(sheet="1" objects="1" scenarios="1"/>)",
     R"(<workbookProtection workbookAlgorithmName="SHA-512" workbookHashValue="Ym9vaw==" )"
     R"(workbookSaltValue="cGVwcGVy" workbookSpinCount="100000" lockStructure="1" lockWindows="1"/>)",
     iterated("SHA-512", "q0Zx+Vh/w==", "c2FsdA==", 100000), iterated("SHA-512", "Ym9vaw==", "cGVwcGVy", 100000)},
};

Parts excelPackage(const ExcelCase& c) {
    Parts parts = package({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
    std::string& sheet = parts["xl/worksheets/sheet1.xml"];
    sheet.insert(sheet.rfind("</worksheet>"), c.sheetProtection);
    std::string& book = parts["xl/workbook.xml"];
    book.insert(book.find("<sheets>"), c.workbookProtection);
    return parts;
}

bool reports(const std::vector<CompatibilityIssue>& issues, std::string_view feature) {
    return std::ranges::any_of(issues, [&](const CompatibilityIssue& i) { return i.feature == feature; });
}

// Read, written back and read again, directly and through the native document, an Excel file's
// protection keeps its hashes. Reading warns that the sheet's password is not asked for here; the save
// says nothing more.
TEST(ProtectionKeys, ExcelHashesSurviveReadingAndWritingBack) {
    for (const ExcelCase& c : excelCases) {
        const LoadResult read = load(excelPackage(c));
        EXPECT_TRUE(std::ranges::any_of(read.issues, [](const CompatibilityIssue& i) {
            return i.feature == "Sheet protection" && i.severity == CompatibilityIssue::Severity::warning;
        })) << c.sheetProtection;
        const Sheet& sheet = *read.workbook->sheets[0];
        EXPECT_TRUE(sheet.meta().isProtected);
        EXPECT_EQ(sheet.meta().protectionKey, c.sheetKey) << c.sheetProtection;
        ASSERT_TRUE(read.workbook->protection) << c.workbookProtection;
        EXPECT_EQ(read.workbook->protection->key, c.workbookKey) << c.workbookProtection;
        EXPECT_TRUE(read.workbook->protection->lockStructure);

        const XLSXWriter::Output written = XLSXWriter::data(*read.workbook, false, SaveOptions(), nullptr);
        EXPECT_FALSE(reports(written.issues, "Sheet protection")) << c.sheetProtection;
        const Parts parts = unzip(written.data);
        EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find(c.sheetProtection), std::string::npos)
            << parts.at("xl/worksheets/sheet1.xml");
        EXPECT_NE(parts.at("xl/workbook.xml").find(c.workbookProtection), std::string::npos) << parts.at("xl/workbook.xml");

        const LoadResult again = load(written.data);
        EXPECT_EQ(again.workbook->sheets[0]->meta().protectionKey, c.sheetKey);
        EXPECT_EQ(again.workbook->protection, read.workbook->protection);

        const LoadResult native = NativeFormat::read(NativeFormat::build(*read.workbook).parts);
        EXPECT_EQ(native.workbook->sheets[0]->meta().protectionKey, c.sheetKey);
        EXPECT_EQ(native.workbook->protection, read.workbook->protection);
    }
    // The lock of a shared workbook's change history is not carried, and the report says so.
    Parts shared = package({""});
    std::string& book = shared["xl/workbook.xml"];
    book.insert(book.find("<sheets>"), R"(<workbookProtection lockRevision="1" revisionsPassword="ABCD"/>)");
    const LoadResult read = load(shared);
    EXPECT_TRUE(reports(read.issues, "Workbook protection"));
    EXPECT_FALSE(read.workbook->protection);
    // A hash on an element that protects nothing is no password to keep: protecting the sheet here later
    // must not bring one back.
    Parts open = package({""});
    open["xl/worksheets/sheet1.xml"] = R"(<worksheet><sheetData/><sheetProtection sheet="0" password="DAA7"/></worksheet>)";
    EXPECT_FALSE(load(open).workbook->sheets[0]->meta().protectionKey);
}

// An OpenDocument table protected as LibreOffice protects it, in a document whose structure is protected.
std::vector<std::uint8_t> odsPackage() {
    const std::string content =
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
        R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
        R"(xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0">)"
        R"(<office:body><office:spreadsheet table:structure-protected="true" table:protection-key="Ym9vaw==" )"
        R"(table:protection-key-digest-algorithm="http://www.w3.org/2000/09/xmldsig#sha256">)"
        R"(<table:table table:name="Locked" table:protected="true" table:protection-key="c2hlZXQ=" )"
        R"(table:protection-key-digest-algorithm="http://www.w3.org/2000/09/xmldsig#sha256" )"
        R"(loext:protection-key-digest-algorithm-2="http://www.w3.org/2000/09/xmldsig#sha1">)"
        R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)"
        R"(</table:table></office:spreadsheet></office:body></office:document-content>)";
    ZipWriter zip;
    zip.add("mimetype", std::string_view("application/vnd.oasis.opendocument.spreadsheet"), false);
    zip.add("content.xml", content);
    return zip.finish();
}

LoadResult loadODS(const std::vector<std::uint8_t>& bytes) {
    const ZipArchive archive(bytes);
    return ODSReader::load(archive, LoadOptions(), static_cast<std::int64_t>(bytes.size()));
}

TEST(ProtectionKeys, OpenDocumentKeysSurviveReadingAndWritingBack) {
    const LoadResult read = loadODS(odsPackage());
    const SheetMeta& meta = read.workbook->sheets[0]->meta();
    ASSERT_TRUE(meta.protectionKey);
    EXPECT_EQ(meta.protectionKey->kind, ProtectionKey::Kind::odf);
    EXPECT_EQ(meta.protectionKey->hash, "c2hlZXQ=");
    EXPECT_EQ(meta.protectionKey->algorithm, "http://www.w3.org/2000/09/xmldsig#sha256");
    EXPECT_EQ(meta.protectionKey->secondAlgorithm, "http://www.w3.org/2000/09/xmldsig#sha1");
    ASSERT_TRUE(read.workbook->protection);
    EXPECT_TRUE(read.workbook->protection->lockStructure);
    EXPECT_EQ(read.workbook->protection->key->hash, "Ym9vaw==");
    // Every attribute of either protection is carried, so reading reports no loss of them.
    for (const auto& i : read.issues)
        EXPECT_NE(i.severity, CompatibilityIssue::Severity::loss) << i.feature << ": " << i.detail;

    const ODSWriter::Output written = ODSWriter::data(*read.workbook);
    EXPECT_FALSE(reports(written.issues, "Sheet protection"));
    EXPECT_FALSE(reports(written.issues, "Workbook protection"));
    const std::string content = unzip(written.data).at("content.xml");
    EXPECT_NE(content.find(R"(<table:table table:name="Locked" table:style-name="ta1" table:protected="true" )"
                           R"(table:protection-key="c2hlZXQ=" )"
                           R"(table:protection-key-digest-algorithm="http://www.w3.org/2000/09/xmldsig#sha256" )"
                           R"(loext:protection-key-digest-algorithm-2="http://www.w3.org/2000/09/xmldsig#sha1">)"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find(R"(<office:spreadsheet table:structure-protected="true" table:protection-key="Ym9vaw==" )"),
              std::string::npos)
        << content;
    const LoadResult again = loadODS(written.data);
    EXPECT_EQ(again.workbook->sheets[0]->meta().protectionKey, meta.protectionKey);
    EXPECT_EQ(again.workbook->protection, read.workbook->protection);

    const LoadResult native = NativeFormat::read(NativeFormat::build(*read.workbook).parts);
    EXPECT_EQ(native.workbook->sheets[0]->meta().protectionKey, meta.protectionKey);
    EXPECT_EQ(native.workbook->protection, read.workbook->protection);
}

// The two formats hash different texts with different algorithms, so neither can carry the other's
// key: a conversion keeps the protection, writes no password and says so as a loss.
TEST(ProtectionKeys, AKeyOfTheOtherFormatIsReportedLostAndNotWritten) {
    const LoadResult fromExcel = load(excelPackage(excelCases[0]));
    const ODSWriter::Output ods = ODSWriter::data(*fromExcel.workbook);
    EXPECT_TRUE(reports(ods.issues, "Sheet protection"));
    EXPECT_TRUE(reports(ods.issues, "Workbook protection"));
    const std::string content = unzip(ods.data).at("content.xml");
    EXPECT_NE(content.find(R"(table:protected="true">)"), std::string::npos) << content;
    EXPECT_EQ(content.find("protection-key"), std::string::npos) << content;

    const LoadResult fromODS = loadODS(odsPackage());
    const XLSXWriter::Output xlsx = XLSXWriter::data(*fromODS.workbook, false, SaveOptions(), nullptr);
    EXPECT_TRUE(reports(xlsx.issues, "Sheet protection"));
    EXPECT_TRUE(reports(xlsx.issues, "Workbook protection"));
    const Parts parts = unzip(xlsx.data);
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find(R"(<sheetProtection sheet="1" objects="1" scenarios="1"/>)"),
              std::string::npos);
    EXPECT_NE(parts.at("xl/workbook.xml").find(R"(<workbookProtection lockStructure="1"/>)"), std::string::npos);

    // A sheet no longer protected writes no key, and reports none.
    Workbook& book = *fromExcel.workbook;
    book.sheets[0]->meta().isProtected = false;
    book.protection.reset();
    const ODSWriter::Output plain = ODSWriter::data(book);
    EXPECT_FALSE(reports(plain.issues, "Sheet protection"));
    EXPECT_EQ(unzip(plain.data).at("content.xml").find("protect"), std::string::npos);
}

}  // namespace
}  // namespace DiduzIO
