#pragma once

// Pipelines stored in their workbook (TransformStore: one compact JSON attachment per pipeline under
// "transforms/<ID>.json") and run against the data engine (TransformRunner: load the source, preview,
// run, refresh a dataset, export, write into a sheet), always through the compiler's query.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace DiduzData::Transform {

namespace TransformStore {
inline constexpr std::string_view prefix = "transforms/";
std::string key(const Platform::Uuid& id);
void save(const TransformPipeline& pipeline, DiduzCore::Workbook& workbook);
// Nothing when there is no attachment of that id; throws Platform::JsonDecodeError for one that does
// not decode.
std::optional<TransformPipeline> load(const Platform::Uuid& id, const DiduzCore::Workbook& workbook);
// Every stored pipeline that decodes, by name (code point order), then by id.
std::vector<TransformPipeline> all(const DiduzCore::Workbook& workbook);
void remove(const Platform::Uuid& id, DiduzCore::Workbook& workbook);
}  // namespace TransformStore

namespace TransformRunner {

// The local path of a file: URL, percent-decoded; nothing for any other address or a relative path.
std::optional<std::filesystem::path> localPath(const std::string& url);
// The file: URL of a local path (made absolute), every byte but letters, digits and "/-_.~" escaped.
std::string fileURL(const std::filesystem::path& path);

// Whether the caller lets a pipeline read this local file: a pipeline comes with its workbook, and a
// received workbook must not pull any file the user can read into the engine. Without one, file sources
// are refused.
using FileGrant = std::function<bool(const std::filesystem::path&)>;

// Makes the pipeline's source relation: checks a dataset source exists; registers a view of (or imports)
// a file source, when it is an absolute local path of a regular file that `grant` allows; imports a sheet
// range of `calc`'s workbook. Replaces a relation loaded before.
void loadSource(const TransformPipeline& pipeline, DataEngine& engine, DiduzCore::CalcEngine* calc = nullptr,
                const FileGrant& grant = {});
DataTable preview(const TransformPipeline& pipeline, std::optional<std::int64_t> upTo, std::int64_t offset,
                  std::int64_t limit, DataEngine& engine, DiduzCore::CalcEngine* calc = nullptr, const FileGrant& grant = {});
DataTable run(const TransformPipeline& pipeline, DataEngine& engine, DiduzCore::CalcEngine* calc = nullptr,
              std::optional<std::size_t> limit = std::nullopt, const FileGrant& grant = {});
// Reads the source again and writes the result as the table `name`. The table is built under a
// temporary name and swapped in, so refreshing into the pipeline's own source, or a dataset it joins or
// appends, reads the old data to the end.
DatasetInfo refresh(const TransformPipeline& pipeline, const std::string& name, DataEngine& engine,
                    DiduzCore::CalcEngine* calc = nullptr, const FileGrant& grant = {});
std::int64_t exportResult(const TransformPipeline& pipeline, const std::filesystem::path& to, ExportFormat format,
                          const ExportOptions& options, DataEngine& engine, DiduzCore::CalcEngine* calc = nullptr,
                          const FileGrant& grant = {});
DiduzCore::RangeRef materialize(const TransformPipeline& pipeline, DataEngine& engine, DiduzCore::CalcEngine& calc,
                                std::int64_t sheet, DiduzCore::CellRef at, bool includeHeader, const FileGrant& grant = {});

}  // namespace TransformRunner

}  // namespace DiduzData::Transform
