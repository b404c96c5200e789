#include "DiduzAutomation/Steps/WorkflowFormats.hpp"

#include "DiduzAutomation/Engine/RunContext.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation::WorkflowFormats {

using DiduzIO::FileFormat;

std::optional<FileFormat> fileFormat(std::string_view input) {
    static const std::vector<std::pair<std::string_view, FileFormat>> table = {
        {"zelksheet", FileFormat::zelksheet}, {"xlsx", FileFormat::xlsx},   {"xltx", FileFormat::xlsx},
        {"xlsm", FileFormat::xlsm},           {"xltm", FileFormat::xlsm},   {"xls", FileFormat::xls},
        {"xlt", FileFormat::xls},             {"csv", FileFormat::csv},     {"tsv", FileFormat::tsv},
        {"tab", FileFormat::tsv},             {"ods", FileFormat::ods},     {"ots", FileFormat::ods},
        {"fods", FileFormat::ods},            {"json", FileFormat::json},   {"jsonl", FileFormat::jsonl},
        {"ndjson", FileFormat::jsonl},        {"numbers", FileFormat::numbers}, {"xlsb", FileFormat::xlsb}};
    std::string text(input);
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, format] : table)
        if (name == text) return format;
    return std::nullopt;
}

namespace {
std::string extensionOf(const std::filesystem::path& p) {
    const std::string e = p.extension().string();
    return e.empty() ? e : e.substr(1);
}
}  // namespace

FileFormat readable(const std::filesystem::path& location, std::string_view explicitText) {
    if (!explicitText.empty()) {
        if (const auto f = fileFormat(explicitText)) return *f;
        throw WorkflowError::step("\u201C" + std::string(explicitText) + "\u201D is not a known format.");
    }
    if (const auto f = DiduzIO::FileFormats::detect(location)) return *f;
    if (const auto f = fileFormat(extensionOf(location))) return *f;
    throw WorkflowError::step("The format of \u201C" + location.filename().string() +
                              "\u201D is not recognised. Readable formats: Zelk Vedur, XLSX, XLSM, ODS, CSV, TSV, JSON, JSON Lines.");
}

FileFormat writable(const std::filesystem::path& location, std::string_view explicitText) {
    const auto f = fileFormat(explicitText.empty() ? extensionOf(location) : std::string(explicitText));
    if (!f)
        throw WorkflowError::step("Cannot tell the format of \u201C" + location.filename().string() +
                                  "\u201D. Writable formats: xlsx, xlsm, ods, csv, tsv, json, jsonl, zelksheet.");
    if (*f == FileFormat::xls || *f == FileFormat::numbers || *f == FileFormat::xlsb)
        throw WorkflowError::step(std::string(DiduzIO::FileFormats::displayName(*f)) + " cannot be written. Use xlsx instead.");
    return *f;
}

std::string describe(const DiduzIO::CompatibilityIssue& issue) {
    using S = DiduzIO::CompatibilityIssue::Severity;
    const char* word = issue.severity == S::info ? "info" : issue.severity == S::warning ? "warning" : "loss";
    std::string out = std::string("[") + word + "] " + issue.feature + ": " + issue.detail;
    if (issue.location) out += " (" + *issue.location + ")";
    return out;
}

std::string sheetName(const std::filesystem::path& file, const DiduzCore::Workbook* workbook) {
    std::string name;
    for (const char c : file.stem().string())
        if (std::string_view(":\\/?*[]'").find(c) == std::string_view::npos) name += c;
    // The first 28 characters (code points), cut at a character boundary.
    std::size_t count = 0, at = 0;
    while (at < name.size() && count < 28) {
        ++at;
        while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
        ++count;
    }
    name = trimBlanks(name.substr(0, at));
    if (name.empty()) name = "Data";
    if (!workbook || !workbook->sheetIndex(name)) return name;
    for (int n = 2;; ++n) {
        const std::string candidate = name + " " + std::to_string(n);
        if (!workbook->sheetIndex(candidate)) return candidate;
    }
}

}  // namespace DiduzAutomation::WorkflowFormats
