#pragma once

// The generated editor of one transform step: the kind's form fields (StepKinds::fields) as a column of
// labelled controls, one kind of control per field kind, fields hidden by their visibility rule, rows
// fields as repeatable boxes with Add and remove, columns fields as chips with an Add Column menu. It
// keeps no state of its own: each edit hands the caller a new draft, and the form shows whatever draft
// it is given next. It rebuilds its controls only when the draft's shape changes (another kind, other
// visible fields, rows added or removed, other choices), so a text field keeps its focus while typing.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "DiduzData/Engine/DataTable.hpp"
#include "FeatureData/Transform/StepDraft.hpp"

class QVBoxLayout;

namespace FeatureData {

struct StepFormContext {
    std::vector<DiduzData::ColumnInfo> schema;
    std::vector<std::string> datasets;
};

class StepFormView : public QWidget {
    Q_OBJECT
  public:
    explicit StepFormView(QWidget* parent = nullptr);
    void setDraft(const StepDraft& draft, const StepFormContext& context);
    const StepDraft& draft() const { return draft_; }
    std::function<void(const StepDraft&)> onChange;

  private:
    // Every control reads the field's current value through its getter when it reports an edit, so an
    // edit never works from a copy taken when the controls were built.
    using Getter = std::function<FieldValue()>;
    using Setter = std::function<void(FieldValue)>;
    void rebuild();
    QWidget* editor(const FieldSpec& field, int depth, Getter get, Setter set, QWidget* parent);
    QWidget* rowsEditor(const FieldSpec& field, int depth, Getter get, Setter set, QWidget* parent);
    QWidget* columnsEditor(const FieldSpec& field, const std::vector<std::string>& selected, Setter set, QWidget* parent);
    std::string shape() const;
    void emitChange();

    StepDraft draft_;
    StepFormContext context_;
    std::string shape_;
    bool built_ = false;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
};

}  // namespace FeatureData
