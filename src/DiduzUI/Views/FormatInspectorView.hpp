#pragma once

// The format pane of the inspector on the desktop: a scrolling column of five titled sections
// (Number Format, Alignment, Cell Size, Freeze Panes, Sheet) over FormatInspectorModel. The widgets
// are made once and show the active cell again after every revision of the session; every change goes
// through the model, which makes it one step of the session.
//
// Main thread only. The session must outlive the view; `autofit` is the grid's autofit of the primary
// range (the Autofit button does nothing without one).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QScrollArea>

#include "DiduzUI/Bars/FormatInspectorModel.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace DiduzUI {

// One preset of the number-format groups: its name, and a check mark while it is the cell's code.
class PresetRow : public QAbstractButton {
    Q_OBJECT
  public:
    PresetRow(const QString& name, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class FormatInspectorView : public QScrollArea {
    Q_OBJECT
  public:
    explicit FormatInspectorView(WorkbookSession& session, QWidget* parent = nullptr,
                                 std::function<void()> autofit = {});
    ~FormatInspectorView() override;

    FormatInspectorModel& model() { return model_; }
    // For tests and accessibility checks: the preset rows with their codes, and the controls.
    const std::vector<std::pair<PresetRow*, std::string>>& presetRows() const { return presets_; }
    const std::vector<QToolButton*>& categoryHeaders() const { return categoryHeaders_; }
    QLineEdit& customField() { return *custom_; }
    QLabel& previewValue() { return *previewValue_; }
    QWidget& previewRow() { return *previewRow_; }
    QComboBox& horizontalPicker() { return *horizontal_; }
    QComboBox& verticalPicker() { return *vertical_; }
    QCheckBox& wrapToggle() { return *wrap_; }
    QSpinBox& indentStepper() { return *indent_; }
    QLineEdit& widthField() { return *width_; }
    QLineEdit& heightField() { return *height_; }
    QPushButton& unfreezeButton() { return *unfreeze_; }
    QCheckBox& sheetToggle(int index) { return *sheetToggles_[static_cast<std::size_t>(index)]; }

  private:
    QWidget* section(QVBoxLayout& column, std::string_view title, QWidget* content, bool last = false);
    QWidget* numberSection();
    QWidget* alignmentSection();
    QWidget* sizeSection();
    QWidget* freezeSection();
    QWidget* sheetSection();
    void refresh();
    void refreshPreview();

    WorkbookSession& session_;
    FormatInspectorModel model_;
    std::vector<std::pair<PresetRow*, std::string>> presets_;
    std::vector<QToolButton*> categoryHeaders_;
    QLineEdit* custom_ = nullptr;
    QWidget* previewRow_ = nullptr;
    QLabel* previewValue_ = nullptr;
    QComboBox* horizontal_ = nullptr;
    QComboBox* vertical_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QLabel* indentLabel_ = nullptr;
    QSpinBox* indent_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QPushButton* unfreeze_ = nullptr;
    std::vector<QCheckBox*> sheetToggles_;
    Subscription revisionWatch_, widthWatch_, heightWatch_;
};

}  // namespace DiduzUI
