#pragma once

// The annotation list of the chart inspector's Elements tab: one row per note, arrow, line or band of
// the chart, an Add menu that places a new one where the chart's data lies, Remove, and the fields of the
// chosen one (its text and its position in data units). Every change goes through the target's apply.

#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "DiduzCharts/Model/ChartSpec.hpp"

class QFormLayout;

namespace FeatureCharts {

struct SpecTarget;

class ChartAnnotationList : public QWidget {
    Q_OBJECT
  public:
    ChartAnnotationList(const SpecTarget& target, QWidget* parent = nullptr);
    void refresh(const DiduzCharts::ChartSpec& spec);

    QListWidget& list() { return *list_; }
    QComboBox& addMenu() { return *add_; }
    QLineEdit& textField() { return *text_; }
    QLineEdit& positionField(int i) { return *positions_[static_cast<std::size_t>(i)]; }

  private:
    void edit(const std::function<void(DiduzCharts::Annotation&)>& change);

    const SpecTarget& target_;
    QListWidget* list_ = nullptr;
    QComboBox* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLineEdit* text_ = nullptr;
    std::vector<QLineEdit*> positions_;
    std::vector<QLabel*> positionLabels_;
    bool refreshing_ = false;
};

}  // namespace FeatureCharts
