// Exports: DuckDB writes the file itself with COPY, into a private folder inside the staging folder (the
// only place it may write), and the finished file is then moved to its destination.

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzData {
namespace fs = std::filesystem;

std::int64_t DataEngine::exportQuery(std::string_view selectSQL, const fs::path& destination, ExportFormat format,
                                     const ExportOptions& options, const Progress& progress) {
    requireSingleSelect(selectSQL);
    const fs::path folder = stagingDirectory_ / ("export-" + Platform::Uuid::random().string());
    if (::mkdir(folder.c_str(), 0700) != 0) throw Platform::FileSystemError(folder, errno);
    struct Remove {
        const fs::path& folder;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } remove{folder};
    const fs::path out = folder / ("out." + std::string(toString(format)));
    std::int64_t rows = 0;
    {
        std::lock_guard guard(lock_);
        withProgress(progress, [&] {
            const DataTable t = main_.queryTable("COPY (" + SQL::stripTerminator(selectSQL) + ") TO " +
                                                 SQL::string(out.string()) + " (" + copyOptions(format, options) + ")");
            if (t.rowCount > 0 && t.columns.size() > 0) {
                const DataValue v = t.value(0, 0);
                if (auto d = v.doubleValue()) rows = static_cast<std::int64_t>(*d);
            }
        });
    }
    // rename() replaces an existing file in one step; across file systems the file is copied beside the
    // destination first and renamed there, so a reader never sees half a file.
    std::error_code ec;
    fs::rename(out, destination, ec);
    if (ec == std::errc::cross_device_link) {
        const fs::path beside = destination.parent_path() / ("." + destination.filename().string() + ".zelk-export");
        ec.clear();
        fs::copy_file(out, beside, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(beside, destination, ec);
        std::error_code ignored;
        if (ec) fs::remove(beside, ignored);
    }
    if (ec) throw DataError::invalidArgument("Cannot write " + destination.filename().string() + ": " + ec.message());
    return rows;
}

std::int64_t DataEngine::exportDataset(const std::string& name, const fs::path& destination, ExportFormat format,
                                       const ExportOptions& options) {
    return exportQuery("SELECT * FROM " + SQL::ident(name), destination, format, options);
}

}  // namespace DiduzData
