/*
 * Names the file formats and works out which one a file has. detect() goes by content first: the
 * entries of a folder, then the leading bytes, and for a ZIP archive the names in its directory.
 * The extension decides where the content says nothing, and it also settles some ties, such as a
 * macro workbook without macros. For ZIP archives other than native packages the bytes read are
 * handed back, so the caller need not read the file again.
 */
#include "DiduzIO/FileFormat.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO::FileFormats {

// fromRawValue() searches these names in reverse, so each must be unique.
std::string_view rawValue(FileFormat format) {
    switch (format) {
        case FileFormat::zelksheet:
            return "zelksheet";
        case FileFormat::xlsx:
            return "xlsx";
        case FileFormat::xlsm:
            return "xlsm";
        case FileFormat::xls:
            return "xls";
        case FileFormat::csv:
            return "csv";
        case FileFormat::tsv:
            return "tsv";
        case FileFormat::ods:
            return "ods";
        case FileFormat::json:
            return "json";
        case FileFormat::jsonl:
            return "jsonl";
        case FileFormat::numbers:
            return "numbers";
        case FileFormat::xlsb:
            return "xlsb";
    }
    return "csv";
}

std::string_view displayName(FileFormat format) {
    switch (format) {
        case FileFormat::zelksheet:
            return "Zelk Vedur document";
        case FileFormat::xlsx:
            return "Excel workbook (.xlsx)";
        case FileFormat::xlsm:
            return "Excel macro-enabled workbook (.xlsm)";
        case FileFormat::xls:
            return "Excel 97-2003 workbook (.xls)";
        case FileFormat::csv:
            return "Comma-separated values (.csv)";
        case FileFormat::tsv:
            return "Tab-separated values (.tsv)";
        case FileFormat::ods:
            return "OpenDocument spreadsheet (.ods)";
        case FileFormat::json:
            return "JSON (.json)";
        case FileFormat::jsonl:
            return "JSON Lines (.jsonl)";
        case FileFormat::numbers:
            return "Apple Numbers document";
        case FileFormat::xlsb:
            return "Excel binary workbook (.xlsb)";
    }
    return "";
}

// These three are still recognised by detect(), which lets a caller name the format it has to
// refuse.
bool canRead(FileFormat format) {
    return format != FileFormat::xls && format != FileFormat::numbers && format != FileFormat::xlsb;
}

// The case must match, and a format absent from allCases is not found.
std::optional<FileFormat> fromRawValue(std::string_view raw) {
    for (FileFormat f : allCases)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

// Expects the extension without its dot, in any case: "XLTX" gives xlsx. Only ASCII letters are
// folded, so the result does not depend on the locale.
std::optional<FileFormat> fromExtension(std::string_view extension) {
    std::string e(extension);
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    struct Row {
        std::string_view ext;
        FileFormat format;
    };
    // Keys must be lower case, since the input is lowered before the comparison. Templates share
    // the format of their workbooks.
    static constexpr Row table[] = {
        {"zelksheet", FileFormat::zelksheet},
        {"xlsx", FileFormat::xlsx},
        {"xltx", FileFormat::xlsx},
        {"xlsm", FileFormat::xlsm},
        {"xltm", FileFormat::xlsm},
        {"xls", FileFormat::xls},
        {"xlt", FileFormat::xls},
        {"xlsb", FileFormat::xlsb},
        {"csv", FileFormat::csv},
        {"tsv", FileFormat::tsv},
        {"tab", FileFormat::tsv},
        {"ods", FileFormat::ods},
        {"ots", FileFormat::ods},
        {"fods", FileFormat::ods},
        {"json", FileFormat::json},
        {"jsonl", FileFormat::jsonl},
        {"ndjson", FileFormat::jsonl},
        {"numbers", FileFormat::numbers},
    };
    for (const Row& r : table)
        if (r.ext == e) return r.format;
    return std::nullopt;
}

namespace {

// Drops the dot that fromExtension() does not expect: "Book.XLSX" gives "XLSX". A name such as
// ".csv" has no extension by the rules of std::filesystem and gives an empty string.
std::string pathExtension(const std::filesystem::path& url) {
    std::string ext = url.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return ext;
}

// Only `name` is lowered, so `suffix` must be given in lower case; "xl/vbaProject.bin" then
// matches "vbaproject.bin".
bool lowerEndsWith(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != suffix[i]) return false;
    }
    return true;
}

// The format the entries of a ZIP archive show.
std::optional<FileFormat> zipFormat(const ZipArchive& archive, std::optional<FileFormat> byExtension) {
    const auto& entries = archive.entries();
    if (archive.contains("[Content_Types].xml")) {
        // An archive holding both workbook parts is not taken for xlsb but goes on to the tests
        // below.
        if (archive.contains("xl/workbook.bin") && !archive.contains("xl/workbook.xml"))
            return FileFormat::xlsb;
        // A macro project in any folder makes it xlsm, even if the file is named .xlsx.
        for (const auto& e : entries)
            if (lowerEndsWith(e.name, "vbaproject.bin")) return FileFormat::xlsm;
        // Any entry under "xl/" will do, as the workbook part may have another name.
        bool xl = archive.contains("xl/workbook.xml");
        for (const auto& e : entries)
            if (!xl && e.name.starts_with("xl/")) xl = true;
        // A file named .xlsm without a macro project keeps its format; with any other extension,
        // even .csv, it is xlsx.
        if (xl) return byExtension == FileFormat::xlsm ? FileFormat::xlsm : FileFormat::xlsx;
        // Content types without an "xl/" folder do not show a workbook, so only the extension is
        // left to go by.
        return byExtension;
    }
    // A package file whose "mimetype" is not first (the tree zipped by hand): its manifest tells.
    if (archive.entry(NativeFormat::manifestPath) && archive.entry(NativeFormat::workbookPath) &&
        !archive.contains("mimetype"))
        return FileFormat::zelksheet;
    for (const auto& e : entries)
        if (e.name.starts_with("Index/") && e.name.ends_with(".iwa")) return FileFormat::numbers;
    if (archive.contains("Index.zip")) return FileFormat::numbers;
    // The size test comes before the entry is unpacked, so at most a short text is expected from
    // it.
    if (auto mime = archive.entry("mimetype"); mime && mime->uncompressedSize <= 255) {
        try {
            auto data = archive.data(*mime);
            std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
            // Invalid UTF-8 bytes can never be part of the ASCII marker, so a byte search is exact.
            if (text.find("opendocument.spreadsheet") != std::string_view::npos) return FileFormat::ods;
            // The native type must match in full, while the search above also accepts longer
            // types, such as that of an OpenDocument template.
            if (text == NativeFormat::mimeType) return FileFormat::zelksheet;
        } catch (...) {
            // a damaged mimetype entry says nothing
        }
    }
    return byExtension;
}

// The file's bytes are handed back in `bytes` when they opened as an archive.
std::optional<FileFormat> detectZip(const std::filesystem::path& url, std::optional<FileFormat> byExtension,
                                    std::optional<std::vector<std::uint8_t>>& bytes) {
    // Sizes and ratios are left unlimited, so a very large or highly compressed archive is not
    // turned away while its format is being found. zipFormat() goes by entry names and unpacks
    // nothing but a small "mimetype".
    ZipLimits limits;
    limits.maxEntries = 100'000;
    limits.maxEntrySize = INT64_MAX;
    limits.maxTotalSize = INT64_MAX;
    limits.maxCompressionRatio = std::numeric_limits<double>::infinity();
    limits.maxTotalCompressionRatio = std::numeric_limits<double>::infinity();
    limits.ratioFloor = 33'554'432;
    limits.totalRatioFloor = 268'435'456;
    // The file is mapped while its entries are looked at; its bytes are read, and handed back, only for
    // a format whose reader takes the archive whole (a native package reads the entries it lists alone).
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(ZipArchive::mapped(url, limits));
    } catch (...) {
        // The leading bytes looked like a ZIP but it did not open: the extension decides and
        // `bytes` stays empty.
        return byExtension;
    }
    const std::optional<FileFormat> format = zipFormat(*archive, byExtension);
    // Also holds when no format was found, so `bytes` can be filled although the result is
    // nullopt. The read is outside the try: an exception from it reaches the caller instead of
    // falling back to the extension.
    if (format != FileFormat::zelksheet) {
        archive.reset();  // only its directory was read
        bytes = FileIO::readAll(url);
    }
    return format;
}

}  // namespace

std::optional<FileFormat> detect(const std::filesystem::path& url) {
    std::optional<std::vector<std::uint8_t>> bytes;
    return detect(url, bytes);
}

// The tests run from the most specific to the least: the native signature has to come before the
// general ZIP test, and the extension comes last.
std::optional<FileFormat> detect(const std::filesystem::path& url, std::optional<std::vector<std::uint8_t>>& bytes) {
    // Clears what an earlier call left, since most paths out of here do not fill it.
    bytes.reset();
    const std::optional<FileFormat> byExtension = fromExtension(pathExtension(url));
    std::error_code ec;
    auto status = std::filesystem::status(url, ec);
    // A path that does not exist yet gets the format of its extension: "new.csv" gives csv.
    if (ec || !std::filesystem::exists(status)) return byExtension;
    if (std::filesystem::is_directory(status)) {
        // With an error code, exists() does not throw on a file system error; the entry then
        // counts as absent.
        auto has = [&](const char* name) {
            std::error_code e2;
            return std::filesystem::exists(url / name, e2);
        };
        if (has("manifest.json") || has("workbook.json")) return FileFormat::zelksheet;
        if (has("Index.zip") || has("Index")) return FileFormat::numbers;
        // Only these two formats can be folders, so a folder called "data.csv" gives nullopt
        // rather than csv.
        if (byExtension == FileFormat::numbers || byExtension == FileFormat::zelksheet) return byExtension;
        return std::nullopt;
    }
    // The signature and JSON tests below need only this prefix; detectZip() opens the file itself.
    // If it cannot be read, the extension decides.
    auto head = FileIO::readPrefix(url, 38 + NativeFormat::mimeType.size());
    if (!head) return byExtension;
    const std::vector<std::uint8_t>& b = *head;
    // A package file says what it is in its first entry; nothing more needs reading.
    if (NativeFormat::hasArchiveSignature(b)) return FileFormat::zelksheet;
    if (b.size() >= 4 && b[0] == 0x50 && b[1] == 0x4B && (b[2] == 0x03 || b[2] == 0x05) &&
        (b[3] == 0x04 || b[3] == 0x06))
        return detectZip(url, byExtension, bytes);
    static constexpr std::uint8_t ole2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Content wins over the name here too: such a file called "old.csv" is reported as xls.
    if (b.size() >= 8 && std::equal(b.begin(), b.begin() + 8, ole2)) return FileFormat::xls;
    // JSON is looked for only without a known extension, so a .csv file that starts with "[" stays
    // csv.
    if (!byExtension) {
        // JSON is sniffed from the first 8 bytes only: a text file indented further is not taken for it.
        for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 8); ++i) {
            const std::uint8_t c = b[i];
            // Blanks and the bytes of a UTF-8 byte order mark are passed over. A mark and four
            // spaces leave "{" as the eighth byte, which is still seen; with a fifth space it is
            // not.
            if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xEF || c == 0xBB || c == 0xBF)
                continue;
            if (c == '{' || c == '[') return FileFormat::json;
            return std::nullopt;
        }
        // Reached for an empty file or when the bytes looked at were all skipped.
        return std::nullopt;
    }
    return byExtension;
}

}  // namespace DiduzIO::FileFormats
