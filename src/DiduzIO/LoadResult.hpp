#pragma once

// What a load returns: the workbook and everything the caller must know to present and save it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/TextEncoding.hpp"

namespace DiduzIO {

// Why the opened file must not be overwritten by a save.
struct SaveInPlaceHazard {
    struct Damaged {
        std::vector<std::string> parts;
        friend bool operator==(const Damaged&, const Damaged&) = default;
    };
    struct NewerVersion {
        std::int64_t found = 0;
        std::int64_t supported = 0;
        friend bool operator==(const NewerVersion&, const NewerVersion&) = default;
    };
    std::variant<Damaged, NewerVersion> payload;

    static SaveInPlaceHazard damaged(std::vector<std::string> parts) { return {Damaged{std::move(parts)}}; }
    static SaveInPlaceHazard newerVersion(std::int64_t found, std::int64_t supported) {
        return {NewerVersion{found, supported}};
    }
    friend bool operator==(const SaveInPlaceHazard&, const SaveInPlaceHazard&) = default;
};

// How a CSV or TSV file is written, as its reader found it: what a rewrite of the file keeps.
struct TextDialect {
    std::string delimiter;
    TextEncoding encoding = TextEncoding::utf8;  // utf8BOM for UTF-8 after a byte-order mark
    CSVWriteOptions::LineEnding lineEnding = CSVWriteOptions::LineEnding::lf;  // of the first line
    bool decimalComma = false;

    // The write options that give the file back in this dialect (the other options as given).
    void apply(CSVWriteOptions& options) const {
        options.delimiter = delimiter;
        options.encoding = encoding;
        options.lineEnding = lineEnding;
        options.decimalComma = decimalComma;
        options.percentSigns = true;  // the reader gives the percentage format only to fields with "%"
    }
    friend bool operator==(const TextDialect&, const TextDialect&) = default;
};

struct OpenReport {
    std::string title;
    std::string message;
    friend bool operator==(const OpenReport&, const OpenReport&) = default;
};

struct LoadResult {
    static constexpr std::int64_t maxListedCells = 10'000;

    DiduzCore::WorkbookPtr workbook;
    std::vector<CompatibilityIssue> issues;
    std::optional<PreservedParts> preserved;
    bool hasMacros = false;
    bool hasExternalLinks = false;
    std::optional<FileFormat> format;
    std::optional<std::int64_t> nativeFormatVersion;
    std::optional<SaveInPlaceHazard> saveInPlaceHazard;
    std::vector<std::string> unreadableFormulaCells;
    // CSV and TSV: the dialect the file was read in.
    std::optional<TextDialect> textDialect;

    LoadResult() = default;
    // The short initializer: the other fields keep their defaults.
    LoadResult(DiduzCore::WorkbookPtr workbook_, std::vector<CompatibilityIssue> issues_,
               std::optional<PreservedParts> preserved_ = std::nullopt, bool hasMacros_ = false,
               bool hasExternalLinks_ = false)
        : workbook(std::move(workbook_)),
          issues(std::move(issues_)),
          preserved(std::move(preserved_)),
          hasMacros(hasMacros_),
          hasExternalLinks(hasExternalLinks_) {}

    // True exactly for a native document without a hazard.
    bool canSaveInPlace() const { return format == FileFormat::zelksheet && !saveInPlaceHazard; }
    // The title and sentence a document window shows after opening.
    OpenReport openReport(std::string_view fileName) const;
};

}  // namespace DiduzIO
