/*
 * Gives steps a readable title, names the relation a pipeline's source is read from, reorders
 * steps and converts step statuses to and from text. The title depends only on the step's own
 * fields, and the relation name only on the source and the pipeline id, so both can be computed
 * again at any time.
 */
#include "DiduzData/Transform/TransformPipeline.hpp"

namespace DiduzData::Transform {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Uses t.type as an index, so the words must stay in the order of that enumeration.
std::string typeWord(const ColumnType& t) {
    static constexpr std::array<std::string_view, 8> words = {"boolean", "integer", "double", "decimal",
                                                              "string",  "date",    "timestamp", "time"};
    return std::string(words[static_cast<std::size_t>(t.type)]);
}

}  // namespace

// All the lambdas must return the same type for std::visit; those that return a bare literal
// therefore declare std::string.
std::string title(const TransformStep& step) {
    using namespace Steps;
    return std::visit(
        Overloaded{
            [](const Filter&) -> std::string { return "Filter rows"; },
            [](const Sort&) -> std::string { return "Sort"; },
            [](const RenameColumn& s) { return "Rename " + s.from + " \u2192 " + s.to; },
            [](const RemoveColumns& s) { return "Remove " + std::to_string(s.columns.size()) + " column(s)"; },
            [](const SelectColumns& s) { return "Keep " + std::to_string(s.columns.size()) + " column(s)"; },
            [](const ReorderColumns&) -> std::string { return "Reorder columns"; },
            [](const ChangeType& s) { return "Change type of " + s.column + " to " + typeWord(s.to); },
            [](const SplitColumn& s) { return "Split " + s.column; },
            [](const MergeColumns& s) { return "Merge into " + s.into; },
            [](const Join& s) {
                std::string word(toString(s.kind));
                // Raises the first letter by ASCII arithmetic, which relies on the names in
                // joinKindNames starting with a lowercase letter: "left" becomes "Left".
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
                return word + " join with " + s.dataset;
            },
            [](const GroupBy&) -> std::string { return "Group by"; },
            [](const Pivot& s) { return "Pivot on " + s.column; },
            [](const Unpivot&) -> std::string { return "Unpivot"; },
            [](const RemoveDuplicates&) -> std::string { return "Remove duplicates"; },
            [](const FillMissing&) -> std::string { return "Fill missing values"; },
            [](const DropMissing&) -> std::string { return "Drop rows with missing values"; },
            [](const ReplaceValues& s) { return "Replace values in " + s.column; },
            [](const ParseDate& s) { return "Parse dates in " + s.column; },
            [](const ExtractText& s) { return "Extract text from " + s.column; },
            [](const CalculatedColumn& s) { return "Calculated column " + s.name; },
            [](const Limit& s) { return "Keep first " + std::to_string(s.count) + " rows"; },
            [](const Sample&) -> std::string { return "Sample rows"; },
            [](const AppendDataset& s) { return "Append " + s.dataset; },
        },
        step);
}

std::string TransformPipeline::sourceRelationName() const {
    // A dataset is already a named relation, so its name is used unchanged.
    if (const auto* d = std::get_if<DatasetSource>(&source)) return d->name;
    std::string hex;
    for (char c : id.string())
        if (c != '-') hex += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return "zelk_src_" + hex;
}

// Here to is the step's index in the finished list. Moving 0 to 2 in A, B, C, D first leaves B, C,
// D and then gives B, C, A, D.
void TransformPipeline::moveStep(std::int64_t from, std::int64_t to) {
    const auto n = static_cast<std::int64_t>(steps.size());
    // Indexes outside the list leave it unchanged, and so does to == n: the last valid target is n
    // - 1.
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
    // Taken out before the erase, which destroys the element.
    TransformStep moving = std::move(steps[static_cast<std::size_t>(from)]);
    steps.erase(steps.begin() + from);
    // After the erase n - 1 steps remain, so the largest to is exactly the end position, where
    // insert appends.
    steps.insert(steps.begin() + to, std::move(moving));
}

std::string_view toString(StepDiagnostic::Status s) noexcept {
    switch (s) {
        case StepDiagnostic::Status::ok: return "ok";
        case StepDiagnostic::Status::error: return "error";
        case StepDiagnostic::Status::blocked: return "blocked";
    }
    return "ok";
}

// Accepts exactly the words that toString() writes; other text gives nullopt.
std::optional<StepDiagnostic::Status> stepStatusFromString(std::string_view s) noexcept {
    if (s == "ok") return StepDiagnostic::Status::ok;
    if (s == "error") return StepDiagnostic::Status::error;
    if (s == "blocked") return StepDiagnostic::Status::blocked;
    return std::nullopt;
}

}  // namespace DiduzData::Transform
