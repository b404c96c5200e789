#pragma once

// Opening a workbook file for a subcommand.

#include <filesystem>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/LoadResult.hpp"

namespace CLI {

struct LoadSettings {
    // Fields of CSV and TSV files that start with "=" are read as formulas (for the subcommands that only
    // read; a file written back keeps its fields as they were).
    bool parseCSVFormulas = false;
};

struct LoadedWorkbook {
    std::filesystem::path url;  // the standardised path
    DiduzIO::LoadResult result;
    DiduzCore::WorkbookPtr workbook;
};

// Runs the engine bootstrap, resolves the path with fileURL and reads the file in its detected format with
// the default load options. Throws CLIError code 1 "Cannot open <path as typed>: <reason>".
LoadedWorkbook loadWorkbook(std::string_view path, LoadSettings settings = {});

}  // namespace CLI
