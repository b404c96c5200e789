#pragma once

// The editable form of one transform step: its kind and a map from field key to field value, keyed by
// the kind's form fields (StepKinds::fields). Three conversions surround it: a new draft for a kind with
// defaults chosen from the columns entering the step, a draft read from a stored step, and the checked
// conversion back into a step, which parses what was typed and fails with one ready-to-show message.
//
// Text forms inside text values: whole numbers (blanks trimmed, optional sign, digits only, 64 bits),
// percentages ("," read as "."), name lists (split at commas, pieces trimmed, empty pieces dropped),
// data values and value lists in the ValueText syntax.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"
#include "FeatureData/Transform/StepKind.hpp"

namespace FeatureData {

// Why a draft does not make a step; what() is the message to show.
class DraftError : public std::runtime_error {
  public:
    explicit DraftError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

struct StepDraft {
    StepKind kind = StepKind::filter;
    std::map<std::string, FieldValue> values;

    StepDraft() = default;
    StepDraft(StepKind kind, std::map<std::string, FieldValue> values) : kind(kind), values(std::move(values)) {}
    // A new step's defaults, from the columns that enter it and the datasets a join or append may use.
    static StepDraft make(StepKind kind, const std::vector<DiduzData::ColumnInfo>& schema, const std::vector<std::string>& datasets);
    // The values of a stored step.
    static StepDraft from(const DiduzData::Transform::TransformStep& step);
    // The step the draft describes; throws DraftError (the draft is not changed).
    DiduzData::Transform::TransformStep makeStep() const;

    std::string text(const std::string& key) const;
    bool flag(const std::string& key) const;
    std::vector<std::string> list(const std::string& key) const;
    std::vector<FieldRow> rows(const std::string& key) const;
    bool isVisible(const FieldSpec& field) const;
    // A new row of a rows field: a choice gets its first option, a column field `firstColumn`, a columns
    // field an empty list, a toggle false, any other field the empty text.
    static FieldRow blankRow(const std::vector<FieldSpec>& fields, const std::string& firstColumn);

    friend bool operator==(const StepDraft&, const StepDraft&) = default;
};

}  // namespace FeatureData
