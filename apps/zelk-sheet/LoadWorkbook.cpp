#include "LoadWorkbook.hpp"

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "Support.hpp"

#include "DiduzIO/WorkbookReader.hpp"

namespace CLI {
namespace {

DiduzIO::LoadResult read(const std::filesystem::path& url, const DiduzIO::LoadOptions& options) {
    return DiduzIO::WorkbookReader::load(url, std::nullopt, options, nullptr);
}

}  // namespace

LoadedWorkbook loadWorkbook(std::string_view path, LoadSettings settings) {
    DiduzEngine::bootstrap();
    LoadedWorkbook loaded;
    loaded.url = fileURL(path);
    DiduzIO::LoadOptions options;
    options.csv.parseFormulas = settings.parseCSVFormulas;
    try {
        loaded.result = read(loaded.url, options);
    } catch (const std::exception& error) {
        throw CLIError{1, "Cannot open " + std::string(path) + ": " + describe(error)};
    }
    loaded.workbook = loaded.result.workbook;
    if (!loaded.workbook)
        throw CLIError{1, "Cannot open " + std::string(path) + ": the file holds no workbook."};
    return loaded;
}

}  // namespace CLI
