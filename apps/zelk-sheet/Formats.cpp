/*
 * Turns a file path into the format that a command reads or writes, and answers what each format
 * can carry. Writing goes by the extension alone, since the target may not exist yet, while
 * reading asks detection about the file itself. Both end in a CLIError with a message for the user
 * when no format fits, so callers receive a usable value or nothing. The readers and writers have
 * to be installed before files are loaded or saved.
 */
#include "Formats.hpp"

#include <string>

#include "DiduzIO/FormatRegistration.hpp"
#include "FeatureCharts/Core/ChartXLSX.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Support.hpp"

namespace CLI {

void installFileFormats() {
    DiduzIO::registerFileFormats();
    FeatureCharts::ChartXLSX::install();
}

bool isUnwritable(DiduzIO::FileFormat format) {
    return format == DiduzIO::FileFormat::xls || format == DiduzIO::FileFormat::numbers ||
           format == DiduzIO::FileFormat::xlsb;
}

bool keepsPreservedParts(DiduzIO::FileFormat format) {
    return format == DiduzIO::FileFormat::xlsx || format == DiduzIO::FileFormat::xlsm ||
           format == DiduzIO::FileFormat::zelksheet;
}

DiduzIO::FileFormat writableFormat(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    // extension() keeps the leading dot, which the comparisons below leave out: "Book.XLTX" gives
    // ".XLTX", then "XLTX", then "xltx", and so is written as xlsx.
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    extension = Platform::toLower(extension);
    std::optional<DiduzIO::FileFormat> format;
    if (extension == "xltx") {
        format = DiduzIO::FileFormat::xlsx;
    } else if (extension == "xltm") {
        format = DiduzIO::FileFormat::xlsm;
    } else if (extension == "xlt") {
        // Mapped to a format that cannot be written, so that the user reads the advice to use xlsx
        // and not that the extension is unknown.
        format = DiduzIO::FileFormat::xls;
    } else if (extension == "tab") {
        format = DiduzIO::FileFormat::tsv;
    } else if (extension == "ots" || extension == "fods") {
        format = DiduzIO::FileFormat::ods;
    } else if (extension == "ndjson") {
        format = DiduzIO::FileFormat::jsonl;
    } else {
        format = DiduzIO::FileFormats::fromRawValue(extension);
    }
    if (!format)
        throw CLIError{1, "Cannot tell the format of “" + url.filename().string() +
                              "”. Writable formats: xlsx, xlsm, ods, csv, tsv, json, jsonl, zelksheet."};
    // Must follow the test for an empty format, because it dereferences it.
    if (isUnwritable(*format))
        throw CLIError{1, std::string(DiduzIO::FileFormats::displayName(*format)) +
                              " cannot be written. Use xlsx instead."};
    return *format;
}

DiduzIO::FileFormat readableFormat(const std::filesystem::path& url) {
    if (auto format = DiduzIO::FileFormats::detect(url)) return *format;
    throw CLIError{
        1, "The format of “" + url.filename().string() +
               "” is not recognised. Readable formats: Zelk Vedur, XLSX, XLSM, ODS, CSV, TSV, JSON, JSON "
               "Lines."};
}

}  // namespace CLI
