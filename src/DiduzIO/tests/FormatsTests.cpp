/*
 * Checks how a path is matched to a file format, using real files, folders and ZIP archives
 * written into a temporary directory. The first tests cover the tables of names, extensions and
 * capabilities. The rest call detect(), which lets recognised content override the file name and
 * falls back to the extension when the content settles nothing. The last test covers the overload
 * that also returns the bytes it had to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

using namespace DiduzIO;
using DiduzCore::Workbook;
namespace fs = std::filesystem;

namespace {

// Owns one directory for the length of a test and deletes it with all its contents at the end, so
// the paths it hands out are good only while it lives.
class TempDir {
  public:
    TempDir() {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // apart the directories of one process.
        path_ = fs::temp_directory_path() /
                ("zelk-formats-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Binary mode and the explicit length write the bytes unchanged, zero bytes included. The
    // temporary stream closes at the end of its statement, so the file is complete before its path
    // is returned.
    fs::path file(const std::string& name, std::string_view bytes) const {
        fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // The items are small files whose content is a mere "x": for folders the tests depend on the
    // names inside.
    fs::path dir(const std::string& name, std::initializer_list<const char*> items = {}) const {
        fs::path p = path_ / name;
        fs::create_directories(p);
        for (const char* item : items) std::ofstream(p / item) << "x";
        return p;
    }
    // Entries are written in the order given, which matters where detection goes by the first one.
    fs::path zip(const std::string& name,
                 std::initializer_list<std::pair<const char*, std::string>> entries) const {
        ZipWriter w;
        for (const auto& [n, data] : entries) w.add(n, std::string_view(data));
        auto bytes = w.finish();
        return file(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    static inline int counter_ = 0;
};

}  // namespace

// The raw value of a format doubles as its file extension, so changing one without the other fails
// here.
TEST(FileFormatTest, NamesRawValuesAndCapabilities) {
    EXPECT_EQ(FileFormats::allCases.size(), 11u);
    for (FileFormat f : FileFormats::allCases) {
        EXPECT_EQ(FileFormats::fromRawValue(FileFormats::rawValue(f)), f);
        EXPECT_EQ(FileFormats::fileExtension(f), FileFormats::rawValue(f));
        // These three are recognised, so that they can be named to the user, but neither read nor
        // written.
        bool refused = f == FileFormat::xls || f == FileFormat::numbers || f == FileFormat::xlsb;
        EXPECT_EQ(FileFormats::canRead(f), !refused);
        EXPECT_EQ(FileFormats::canWrite(f), !refused);
    }
    EXPECT_EQ(FileFormats::displayName(FileFormat::zelksheet), "Zelk Vedur document");
    EXPECT_EQ(FileFormats::displayName(FileFormat::xls), "Excel 97-2003 workbook (.xls)");
    // Raw values are matched exactly, extensions without regard to case.
    EXPECT_FALSE(FileFormats::fromRawValue("XLSX"));
    EXPECT_EQ(FileFormats::fromExtension("XLSX"), FileFormat::xlsx);
}

// Templates and variants map to the format of their family, such as "xltx" to xlsx and "fods" to
// ods. "txt" and an empty extension settle nothing.
TEST(FileFormatTest, ExtensionTable) {
    const std::pair<const char*, std::optional<FileFormat>> cases[] = {
        {"zelksheet", FileFormat::zelksheet},
        {"xltx", FileFormat::xlsx},
        {"xltm", FileFormat::xlsm},
        {"xlt", FileFormat::xls},
        {"xlsb", FileFormat::xlsb},
        {"tab", FileFormat::tsv},
        {"ots", FileFormat::ods},
        {"fods", FileFormat::ods},
        {"ndjson", FileFormat::jsonl},
        {"Numbers", FileFormat::numbers},
        {"txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [ext, format] : cases) EXPECT_EQ(FileFormats::fromExtension(ext), format) << ext;
}

TEST(FileFormatTest, DetectsTextFilesAndFallsBackToExtension) {
    TempDir t;
    // An empty file has no content to judge, so its extension decides, and "bin" is not a known
    // one.
    EXPECT_EQ(FileFormats::detect(t.file("empty.csv", "")), FileFormat::csv);
    EXPECT_EQ(FileFormats::detect(t.file("empty.bin", "")), std::nullopt);
    // The byte-order mark is skipped before the first character is looked at, so the bracket is
    // found.
    EXPECT_EQ(FileFormats::detect(t.file("bom.txt", "\xEF\xBB\xBF[1,2]")), FileFormat::json);
    EXPECT_EQ(FileFormats::detect(t.file("obj", "\n {\"a\":1}")), FileFormat::json);
    // Eight leading spaces hide the bracket from detection, while the newline and space of the
    // case before do not.
    EXPECT_EQ(FileFormats::detect(t.file("spaces.txt", "        [1]")), std::nullopt);
    EXPECT_EQ(FileFormats::detect(t.file("notes.txt", "hello")), std::nullopt);
    EXPECT_EQ(FileFormats::detect(t.file("data.json", "a,b")), FileFormat::json);  // extension decides
    // A path that does not exist is no error here: its extension alone is used.
    EXPECT_EQ(FileFormats::detect(t.path() / "missing.tsv"), FileFormat::tsv);
    EXPECT_EQ(FileFormats::detect(t.path() / "missing"), std::nullopt);
    // The leading eight bytes outweigh the name. The length 12 is those eight plus the four
    // letters of "rest".
    EXPECT_EQ(
        FileFormats::detect(t.file("old.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12))),
        FileFormat::xls);
}

// A document package may be a folder or an archive. Folders are told by a marker file inside or,
// when empty, by an extension that belongs to a package format.
TEST(FileFormatTest, DetectsPackagesByContent) {
    TempDir t;
    EXPECT_EQ(FileFormats::detect(t.dir("a.zelksheet", {"manifest.json"})), FileFormat::zelksheet);
    EXPECT_EQ(FileFormats::detect(t.dir("b", {"workbook.json"})), FileFormat::zelksheet);
    EXPECT_EQ(FileFormats::detect(t.dir("c.zelksheet")), FileFormat::zelksheet);
    EXPECT_EQ(FileFormats::detect(t.dir("d.numbers")), FileFormat::numbers);
    EXPECT_EQ(FileFormats::detect(t.dir("e", {"Index.zip"})), FileFormat::numbers);
    // A workbook of this format is a file, so a folder with its extension is nothing known.
    EXPECT_EQ(FileFormats::detect(t.dir("f.xlsx")), std::nullopt);

    // A package file by its first entry, whatever its name; a hand-made archive of the tree by its parts.
    const auto built = NativeFormat::build(Workbook(std::vector<std::string>{"S"})).parts;
    // The archive comes as a series of byte runs, which make up the file only when joined in
    // order.
    std::string file;
    for (const auto& run : NativeFormat::archive(built, std::chrono::system_clock::now())) file.append(run.begin(), run.end());
    EXPECT_TRUE(NativeFormat::hasArchiveSignature(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
    for (const char* name : {"g.zelksheet", "g", "g.xlsx", "g.csv"})
        EXPECT_EQ(FileFormats::detect(t.file(name, file)), FileFormat::zelksheet) << name;
    // The extension "bin" says nothing, so the two part names alone must decide.
    EXPECT_EQ(FileFormats::detect(t.zip("h.bin", {{"manifest.json", "{}"}, {"workbook.json", "{}"}})), FileFormat::zelksheet);
    EXPECT_EQ(FileFormats::detect(t.zip("i.zelksheet", {{"mimetype", "application/x-zelksheet"}})), FileFormat::zelksheet);
    // An OpenDocument file named as a workbook is what its content says.
    EXPECT_EQ(FileFormats::detect(t.zip("j.zelksheet", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}})),
              FileFormat::ods);
}

TEST(FileFormatTest, DetectsZipContainers) {
    TempDir t;
    const std::string ct = "<Types/>";
    EXPECT_EQ(FileFormats::detect(t.zip("a.csv", {{"[Content_Types].xml", ct}, {"xl/workbook.xml", "<w/>"}})),
              FileFormat::xlsx);
    // The parts are those of the plain workbook above; here the extension tips the choice to the
    // macro format.
    EXPECT_EQ(
        FileFormats::detect(t.zip("b.xlsm", {{"[Content_Types].xml", ct}, {"xl/workbook.xml", "<w/>"}})),
        FileFormat::xlsm);
    // Part names are matched without regard to case.
    EXPECT_EQ(FileFormats::detect(t.zip("c.bin", {{"[Content_Types].xml", ct}, {"XL/Workbook.xml", "<w/>"}})),
              FileFormat::xlsx);
    // A binary workbook part makes it xlsb, although the name says xlsx.
    EXPECT_EQ(FileFormats::detect(t.zip("d.xlsx", {{"[Content_Types].xml", ct}, {"xl/workbook.bin", "b"}})),
              FileFormat::xlsb);
    // The macro part outweighs the xlsx extension.
    EXPECT_EQ(FileFormats::detect(t.zip(
                  "e.xlsx",
                  {{"[Content_Types].xml", ct}, {"xl/workbook.xml", "<w/>"}, {"xl/vbaProject.bin", "v"}})),
              FileFormat::xlsm);
    // The content types part alone is not enough: a text document has it too, and without a
    // workbook part no format is given.
    EXPECT_EQ(
        FileFormats::detect(t.zip("f.docx", {{"[Content_Types].xml", ct}, {"word/document.xml", "<d/>"}})),
        std::nullopt);
    EXPECT_EQ(FileFormats::detect(t.zip("g.zip", {{"Index/Document.iwa", "x"}})), FileFormat::numbers);
    EXPECT_EQ(
        FileFormats::detect(t.zip("h", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}})),
        FileFormat::ods);
    EXPECT_EQ(FileFormats::detect(
                  t.zip("i", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet-template"}})),
              FileFormat::ods);
    // The padding makes the entry 346 bytes long. It is then not taken as a media type, and the
    // csv extension decides.
    std::string big = "application/vnd.oasis.opendocument.spreadsheet" + std::string(300, ' ');
    EXPECT_EQ(FileFormats::detect(t.zip("j.csv", {{"mimetype", big}})), FileFormat::csv);
    // a ZIP is never sniffed as JSON, and a broken one falls back to its extension
    EXPECT_EQ(FileFormats::detect(t.zip("k", {{"data.json", "[1]"}})), std::nullopt);
    EXPECT_EQ(FileFormats::detect(t.file("broken.ods", "PK\x03\x04garbage")), FileFormat::ods);
}

// The bytes of a file read whole to look into it as an archive come back with the format, so that a load
// does not read the file again; nothing comes back for files detection did not read whole.
TEST(FileFormatTest, DetectionHandsBackTheBytesOfAnArchive) {
    TempDir t;
    // Reads the file independently of the code under test. Stream buffer iterators skip no
    // whitespace, so the bytes are exact.
    const auto contents = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        fs::path file;
        std::optional<FileFormat> format;
        // True also for an archive that matches no format: it was read whole all the same. The
        // damaged one gives nothing back.
        bool handsBack;
    };
    const Case cases[] = {
        {t.zip("a.xlsx", {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<w/>"}}), FileFormat::xlsx, true},
        {t.zip("b.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}), FileFormat::ods, true},
        {t.zip("c", {{"data.json", "[1]"}}), std::nullopt, true},
        {t.file("d.ods", "PK\x03\x04garbage"), FileFormat::ods, false},
        {t.file("e.csv", "a,b\n1,2\n"), FileFormat::csv, false},
        {t.dir("f.zelksheet", {"manifest.json"}), FileFormat::zelksheet, false},
        {t.path() / "missing.xlsx", FileFormat::xlsx, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        std::optional<std::vector<std::uint8_t>> bytes = std::vector<std::uint8_t>{1, 2, 3};  // left from before
        EXPECT_EQ(FileFormats::detect(c.file, bytes), c.format);
        // Both overloads must agree on the format.
        EXPECT_EQ(FileFormats::detect(c.file), c.format);
        // Ends the test on a mismatch, so the optional is not dereferenced below while empty.
        ASSERT_EQ(bytes.has_value(), c.handsBack);
        if (c.handsBack) {
            EXPECT_EQ(*bytes, contents(c.file));
        }
    }
}
