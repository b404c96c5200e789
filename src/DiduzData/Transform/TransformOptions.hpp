#pragma once

// The small value types that configure a transform pipeline's source and its richer steps. They carry
// almost no behaviour: the transform compiler turns them into SQL. Their JSON forms are part of the
// stored pipeline document (see TransformJSON.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/DataValue.hpp"
#include "DiduzData/Import/ImportOptions.hpp"

namespace DiduzData::Transform {

// Where the rows come from: a dataset, a data file, or a rectangle of a sheet of the pipeline's workbook.
struct DatasetSource {
    std::string name;
    friend bool operator==(const DatasetSource&, const DatasetSource&) = default;
};
struct FileSource {
    std::string url;  // absolute URL text; a local file is a file: URL
    std::optional<DataFileFormat> format;  // absent: detected when the source is loaded
    ImportOptions options;
    friend bool operator==(const FileSource&, const FileSource&) = default;
};
struct RangeSource {
    std::int64_t sheetID = 0;  // the sheet's stable identifier, not its position
    DiduzCore::RangeRef range;
    bool hasHeader = true;
    std::vector<std::int64_t> dateColumns;  // offsets from the range's first column
    friend bool operator==(const RangeSource&, const RangeSource&) = default;
};
using TransformSource = std::variant<DatasetSource, FileSource, RangeSource>;

enum class AggregateFunction { sum, count, average, min, max, stddev, variance, median, distinctCount, first, last, countRows };
inline constexpr std::array<std::string_view, 12> aggregateFunctionNames = {
    "sum", "count", "average", "min", "max", "stddev", "variance", "median", "distinctCount", "first", "last", "countRows"};
std::string_view toString(AggregateFunction f) noexcept;
std::optional<AggregateFunction> aggregateFunctionFromString(std::string_view s) noexcept;
// The SQL of the aggregate call over the quoted column (a lone * without one); `orderBy` is inserted
// unchanged into first() and last() only.
std::string aggregateSQL(AggregateFunction f, const std::optional<std::string>& column,
                         const std::optional<std::string>& orderBy = std::nullopt);

struct Aggregation {
    AggregateFunction function = AggregateFunction::count;
    std::optional<std::string> column;  // only count and countRows may go without one
    std::optional<std::string> name;    // absent: derived by outputName()

    // The name when present (even empty); "count" without a column; else function + "_" + column.
    std::string outputName() const;
    friend bool operator==(const Aggregation&, const Aggregation&) = default;
};

enum class JoinKind { inner, left, right, full, semi, anti };
inline constexpr std::array<std::string_view, 6> joinKindNames = {"inner", "left", "right", "full", "semi", "anti"};
std::string_view toString(JoinKind k) noexcept;
std::optional<JoinKind> joinKindFromString(std::string_view s) noexcept;

struct JoinKey {
    std::string left, right;
    static JoinKey same(std::string name) { return {name, name}; }
    friend bool operator==(const JoinKey&, const JoinKey&) = default;
};

enum class ConversionErrorPolicy { null, fail };
enum class MissingMode { any, all };

struct SplitByDelimiter {
    std::string delimiter;
    friend bool operator==(const SplitByDelimiter&, const SplitByDelimiter&) = default;
};
struct SplitAtPositions {
    std::vector<std::int64_t> positions;
    friend bool operator==(const SplitAtPositions&, const SplitAtPositions&) = default;
};
struct SplitByRegex {
    std::string pattern;
    friend bool operator==(const SplitByRegex&, const SplitByRegex&) = default;
};
using SplitMode = std::variant<SplitByDelimiter, SplitAtPositions, SplitByRegex>;

struct FillConstant {
    DataValue value;
    friend bool operator==(const FillConstant&, const FillConstant&) = default;
};
enum class FillFrom { previous, next, mean, median };
using FillStrategy = std::variant<FillConstant, FillFrom>;

struct TextRegex {
    std::string pattern;
    std::int64_t group = 0;
    friend bool operator==(const TextRegex&, const TextRegex&) = default;
};
struct TextBefore {
    std::string text;
    friend bool operator==(const TextBefore&, const TextBefore&) = default;
};
struct TextAfter {
    std::string text;
    friend bool operator==(const TextAfter&, const TextAfter&) = default;
};
struct TextSubstring {
    std::int64_t start = 0;
    std::optional<std::int64_t> length;  // absent: to the end (not the same as 0)
    friend bool operator==(const TextSubstring&, const TextSubstring&) = default;
};
enum class TextSimple { length, trim, uppercase, lowercase };
using TextOperation = std::variant<TextRegex, TextBefore, TextAfter, TextSubstring, TextSimple>;

struct SampleRows {
    std::int64_t rows = 0;
    friend bool operator==(const SampleRows&, const SampleRows&) = default;
};
struct SamplePercent {
    double percent = 0;  // compared as a double: 0 equals -0, NaN equals nothing
    friend bool operator==(const SamplePercent&, const SamplePercent&) = default;
};
using SampleSize = std::variant<SampleRows, SamplePercent>;

struct Replacement {
    DataValue from, to;
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

}  // namespace DiduzData::Transform
