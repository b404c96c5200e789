#pragma once

// What steers a load: safety limits, the cancellation token, the reading options of the text formats
// and a few switches of particular readers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzIO/LoadBudget.hpp"
#include "DiduzIO/LoadCancellation.hpp"
#include "DiduzIO/TextEncoding.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO {

// Reports the progress of a load or save as a fraction from 0 to 1.
using ProgressFunction = std::function<void(double)>;

// Reading of CSV and TSV files.
struct CSVReadOptions {
    // The field separator, one character (UTF-8); none: detected.
    std::optional<std::string> delimiter;
    std::optional<TextEncoding> encoding;
    std::optional<bool> decimalComma;
    bool inferTypes = true;
    bool quotedFieldsAreText = false;
    bool parseFormulas = false;
    bool keepLeadingZeros = true;
    std::int64_t maxRows = 1'048'576;
    std::int64_t maxColumns = 16'384;
};

// Reading of JSON and JSON Lines files.
struct JSONReadOptions {
    bool headerRow = true;
    std::int64_t maxRows = 1'048'576;
};

struct LoadOptions {
    ZipLimits zipLimits;
    LoadBudget budget;
    LoadCancellationPtr cancellation;
    CSVReadOptions csv;
    JSONReadOptions json;
    std::shared_ptr<DiduzCore::FunctionRegistry> functionRegistry = DiduzCore::FunctionRegistry::standard();
    bool strictIntegrity = false;
    bool preserveUnmodeledParts = true;

    std::int64_t maxCells() const { return budget.maxCells; }
    void setMaxCells(std::int64_t value) { budget.maxCells = value; }
};

}  // namespace DiduzIO
