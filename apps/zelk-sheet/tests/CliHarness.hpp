// What the command-line tests share: running the built tool, files of their own, parsed output.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

namespace zelk_cli {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Waits (up to 10 s) until the process has a handler for SIGINT (its "SigCgt" mask in /proc), so that a
// Ctrl-C a test sends reaches the tool's own handling even on a busy machine.
inline void waitUntilItCatchesInterrupt(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:") && ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1)) return;
        usleep(10'000);
    }
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs the tool; `whileRunning`, when given, is called with the child's pid before the wait.
Outcome run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = nullptr);

// Runs the tool with its standard input and output on a pseudo-terminal (raw: bytes pass unchanged) and its
// standard error in a file; nothing when this machine gives no pseudo-terminal.
std::optional<Outcome> runOnTerminal(const std::vector<std::string>& args);

inline std::string writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
}

// A part of a workbook package that the workbook relates to: its name, the relationship's type (the last
// word of the standard type) and its content.
struct XLSXPart {
    std::string name, type, content;
};

// A workbook of one sheet "S1" as another program writes it: `sheetData` is the content of its sheetData
// element, `sheetExtra` what follows that element in the worksheet, `parts` further parts of the workbook and
// `sheetParts` parts that the sheet relates to, the first as "rIdS0" (a table is named in `sheetExtra` as
// `<tableParts><tablePart r:id="rIdS0"/></tableParts>`).
inline std::string writeXLSX(const std::filesystem::path& path, const std::string& sheetData,
                             const std::string& sheetExtra = {}, const std::vector<XLSXPart>& parts = {},
                             const std::vector<XLSXPart>& sheetParts = {}) {
    DiduzIO::ZipWriter zip;
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
            R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
            R"(</Types>)");
    zip.add("_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                           R"(<Relationship Id="rId1" Type=")" + rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    zip.add("xl/workbook.xml",
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" + rel +
                R"("><sheets><sheet name="S1" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       R"(<Relationship Id="rId1" Type=")" + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        rels += "<Relationship Id=\"rIdP" + std::to_string(i) + "\" Type=\"" + rel + parts[i].type + "\" Target=\"" +
                parts[i].name.substr(3) + "\"/>";
        zip.add(parts[i].name, parts[i].content);
    }
    zip.add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    if (!sheetParts.empty()) {
        std::string own = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
        for (std::size_t i = 0; i < sheetParts.size(); ++i) {
            own += "<Relationship Id=\"rIdS" + std::to_string(i) + "\" Type=\"" + rel + sheetParts[i].type +
                   "\" Target=\"../" + sheetParts[i].name.substr(3) + "\"/>";
            zip.add(sheetParts[i].name, sheetParts[i].content);
        }
        zip.add("xl/worksheets/_rels/sheet1.xml.rels", own + "</Relationships>");
    }
    zip.add("xl/worksheets/sheet1.xml",
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                rel.substr(0, rel.size() - 1) + R"("><sheetData>)" + sheetData +
                "</sheetData>" + sheetExtra + "</worksheet>");
    const std::vector<std::uint8_t> bytes = zip.finish();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// A workbook file with formulas, in the format its extension names (".zelksheet"; its folder is made): one
// sheet named after the file, whose cells are the comma-separated `lines`, a field starting with "=" being
// a formula (the tool itself reads such a field of a CSV file as text).
inline std::string writeFormulaBook(const std::filesystem::path& path, const std::string& lines) {
    DiduzIO::LoadOptions options;
    options.csv.parseFormulas = true;
    const auto read =
        DiduzIO::CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()),
                                 false, path.stem().string(), options);
    std::filesystem::create_directories(path.parent_path());
    DiduzIO::WorkbookWriter::save(
        *read.workbook, path,
        DiduzIO::FileFormats::fromExtension(path.extension().string().substr(1)).value());
    return path.string();
}

// The text of one part of a package file ("xl/worksheets/sheet1.xml"); empty when it has none.
inline std::string partOf(const std::filesystem::path& package, const std::string& name) {
    const std::string bytes = slurp(package.string());
    const DiduzIO::ZipArchive archive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!archive.contains(name)) return {};
    const std::vector<std::uint8_t> data = archive.data(name);
    return std::string(data.begin(), data.end());
}

inline nlohmann::json parsed(const Outcome& r) {
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
}

inline const std::string samples = ZELK_SAMPLES;
inline const std::string sales = samples + "/sales.csv";

// A folder of its own for every test that writes files.
class ZelkSheetFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelk-cli-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

}  // namespace zelk_cli
