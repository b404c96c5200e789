#pragma once

// The catalogue behind the generated step forms of the Transform Studio: the 23 step kinds in the order
// every list shows them, their five categories, titles and icons, and for each kind the ordered form
// fields through which its parameters are edited. Pure data: nothing here holds state or fails.
//
// The catalogue order differs from the order of the TransformStep variant; the two are matched by the
// kind's name, never by position.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzData/Engine/Filters.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"

namespace FeatureData {

// The value one form field holds.
struct FieldValue;
using FieldRow = std::map<std::string, FieldValue>;
struct FieldValue {
    struct Text {
        std::string value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Flag {
        bool value = false;
        friend bool operator==(const Flag&, const Flag&) = default;
    };
    struct List {
        std::vector<std::string> value;
        friend bool operator==(const List&, const List&) = default;
    };
    struct Rows {
        std::vector<FieldRow> value;
        friend bool operator==(const Rows&, const Rows&);
    };
    std::variant<Text, Flag, List, Rows> value;

    static FieldValue text(std::string s) { return {Text{std::move(s)}}; }
    static FieldValue flag(bool b) { return {Flag{b}}; }
    static FieldValue list(std::vector<std::string> l) { return {List{std::move(l)}}; }
    static FieldValue rows(std::vector<FieldRow> r) { return {Rows{std::move(r)}}; }
    // The payload when the value is of that case; the empty payload otherwise.
    std::string textValue() const;
    bool flagValue() const;
    std::vector<std::string> listValue() const;
    std::vector<FieldRow> rowsValue() const;
    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

struct FieldSpec {
    enum class Kind { choice, rows, column, columns, dataset, text, expression, integer, number, toggle };
    struct Option {
        std::string value, title;
    };
    struct When {
        std::string key;
        std::vector<std::string> values;
    };
    std::string key;
    std::string label;
    Kind kind = Kind::text;
    std::vector<Option> options;  // choice only
    std::vector<FieldSpec> row;   // rows only: the fields of one row
    std::optional<std::string> placeholder;
    std::optional<When> when;
};

enum class StepKind {
    filter, sort, removeDuplicates, dropMissing, limit, sample, selectColumns, removeColumns, renameColumn,
    reorderColumns, changeType, calculatedColumn, splitColumn, mergeColumns, extractText, replaceValues,
    fillMissing, parseDate, join, appendDataset, groupBy, pivot, unpivot
};

enum class StepCategory { rows, columns, values, combine, reshape };

namespace StepKinds {
// The 23 kinds in catalogue order.
const std::array<StepKind, 23>& all();
std::string_view rawValue(StepKind kind);
std::optional<StepKind> fromRaw(std::string_view raw);
// The kind of a stored step (by the step's name).
StepKind of(const DiduzData::Transform::TransformStep& step);
std::string title(StepKind kind);
std::string systemImage(StepKind kind);
StepCategory category(StepKind kind);
// The kind's form fields in display order, built on each call.
std::vector<FieldSpec> fields(StepKind kind);
std::string title(DiduzData::CompareOp op);
std::string title(DiduzData::Transform::AggregateFunction f);

const std::array<StepCategory, 5>& categories();
std::string title(StepCategory category);
std::vector<StepKind> kinds(StepCategory category);
}  // namespace StepKinds

}  // namespace FeatureData
