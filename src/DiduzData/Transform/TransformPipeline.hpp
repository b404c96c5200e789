#pragma once

// A transform pipeline: a named, ordered list of data-preparation steps applied to one source. It is
// pure data; the compiler turns it into one query and the runner executes it.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Engine/Filters.hpp"
#include "DiduzData/Transform/TransformOptions.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzData::Transform {

namespace Steps {
#define ZELK_STEP_EQ(T) friend bool operator==(const T&, const T&) = default
struct Filter { FilterGroup group; ZELK_STEP_EQ(Filter); };
struct Sort { std::vector<SortSpec> keys; ZELK_STEP_EQ(Sort); };
struct RenameColumn { std::string from, to; ZELK_STEP_EQ(RenameColumn); };
struct RemoveColumns { std::vector<std::string> columns; ZELK_STEP_EQ(RemoveColumns); };
struct SelectColumns { std::vector<std::string> columns; ZELK_STEP_EQ(SelectColumns); };
struct ReorderColumns { std::vector<std::string> columns; ZELK_STEP_EQ(ReorderColumns); };
struct ChangeType {
    std::string column;
    ColumnType to;
    ConversionErrorPolicy onError = ConversionErrorPolicy::null;
    std::optional<std::string> format;
    ZELK_STEP_EQ(ChangeType);
};
struct SplitColumn {
    std::string column;
    SplitMode by;
    std::vector<std::string> into;
    bool keepOriginal = false;
    ZELK_STEP_EQ(SplitColumn);
};
struct MergeColumns {
    std::vector<std::string> columns;
    std::string separator, into;
    bool keepOriginals = false;
    ZELK_STEP_EQ(MergeColumns);
};
struct Join {
    std::string dataset;
    JoinKind kind = JoinKind::inner;
    std::vector<JoinKey> keys;
    std::string suffix;
    ZELK_STEP_EQ(Join);
};
struct GroupBy { std::vector<std::string> keys; std::vector<Aggregation> aggregations; ZELK_STEP_EQ(GroupBy); };
struct Pivot {
    std::vector<std::string> rowKeys;
    std::string column, value;
    AggregateFunction aggregation = AggregateFunction::sum;
    ZELK_STEP_EQ(Pivot);
};
struct Unpivot { std::vector<std::string> columns; std::string nameColumn, valueColumn; ZELK_STEP_EQ(Unpivot); };
struct RemoveDuplicates { std::vector<std::string> columns; ZELK_STEP_EQ(RemoveDuplicates); };
struct FillMissing { std::vector<std::string> columns; FillStrategy strategy; ZELK_STEP_EQ(FillMissing); };
struct DropMissing { std::vector<std::string> columns; MissingMode mode = MissingMode::any; ZELK_STEP_EQ(DropMissing); };
struct ReplaceValues {
    std::string column;
    std::vector<Replacement> replacements;
    bool matchSubstring = false;
    ZELK_STEP_EQ(ReplaceValues);
};
struct ParseDate {
    std::string column, format;
    bool asTimestamp = false;
    ConversionErrorPolicy onError = ConversionErrorPolicy::null;
    ZELK_STEP_EQ(ParseDate);
};
struct ExtractText {
    std::string column;
    TextOperation operation;
    std::optional<std::string> into;
    ZELK_STEP_EQ(ExtractText);
};
struct CalculatedColumn { std::string name, expression; ZELK_STEP_EQ(CalculatedColumn); };
struct Limit { std::int64_t count = 0; ZELK_STEP_EQ(Limit); };
struct Sample { SampleSize size; std::int64_t seed = 0; ZELK_STEP_EQ(Sample); };
struct AppendDataset { std::string dataset; ZELK_STEP_EQ(AppendDataset); };
#undef ZELK_STEP_EQ
}  // namespace Steps

// The 23 step kinds, in their stored order (the variant index is the kind's ordinal).
using TransformStep =
    std::variant<Steps::Filter, Steps::Sort, Steps::RenameColumn, Steps::RemoveColumns, Steps::SelectColumns,
                 Steps::ReorderColumns, Steps::ChangeType, Steps::SplitColumn, Steps::MergeColumns, Steps::Join,
                 Steps::GroupBy, Steps::Pivot, Steps::Unpivot, Steps::RemoveDuplicates, Steps::FillMissing,
                 Steps::DropMissing, Steps::ReplaceValues, Steps::ParseDate, Steps::ExtractText,
                 Steps::CalculatedColumn, Steps::Limit, Steps::Sample, Steps::AppendDataset>;

inline constexpr std::array<std::string_view, 23> stepKindNames = {
    "filter",   "sort",        "renameColumn", "removeColumns",    "selectColumns", "reorderColumns",
    "changeType", "splitColumn", "mergeColumns", "join",           "groupBy",       "pivot",
    "unpivot",  "removeDuplicates", "fillMissing", "dropMissing",  "replaceValues", "parseDate",
    "extractText", "calculatedColumn", "limit",  "sample",         "appendDataset"};

// The short English description of a step for lists, cards and reports.
std::string title(const TransformStep& step);

struct TransformPipeline {
    Platform::Uuid id;
    std::string name;
    TransformSource source;
    std::vector<TransformStep> steps;

    // The relation the compiled query reads first: the dataset's own name, or "zelk_src_" and the id's
    // 32 lower-case hexadecimal digits for a file or a sheet range.
    std::string sourceRelationName() const;
    // Moves the step at `from` so that it ends at `to`; out-of-range or equal indexes change nothing.
    void moveStep(std::int64_t from, std::int64_t to);
    friend bool operator==(const TransformPipeline&, const TransformPipeline&) = default;
};

// The outcome of validating one step (step -1 is the source).
struct StepDiagnostic {
    enum class Status { ok, error, blocked };
    std::int64_t step = 0;
    Status status = Status::ok;
    std::optional<std::string> message;
    std::optional<std::vector<ColumnInfo>> schema;
    friend bool operator==(const StepDiagnostic&, const StepDiagnostic&) = default;
};
std::string_view toString(StepDiagnostic::Status s) noexcept;
std::optional<StepDiagnostic::Status> stepStatusFromString(std::string_view s) noexcept;

}  // namespace DiduzData::Transform
