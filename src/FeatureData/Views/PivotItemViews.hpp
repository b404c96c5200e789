#pragma once

// The editors of the items placed in the pivot builder's zones, each a small card: a header with the
// item's title, an options menu and a remove button, and under it the item's controls (bins of a row
// field, the aggregation, show-as, base field, number format and custom name of a value field, the kind,
// values, operator and ranking of a filter). A card never changes the definition itself: it hands an
// edit to `apply`, and the builder updates the card in place from the new definition, so a text being
// typed keeps its place and focus. Main thread only.

#include <functional>
#include <optional>

#include <QFrame>
#include <QLineEdit>

#include "FeatureData/Pivot/PivotItems.hpp"

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace FeatureData {

// A compact numeric field: commits every valid, finite text that differs from its value while typing;
// invalid text stays as typed and commits nothing.
class NumberField : public QWidget {
    Q_OBJECT
  public:
    NumberField(const QString& label, std::function<void(double)> commit, QWidget* parent = nullptr);
    void setValue(double value);
    QLineEdit& edit() { return *edit_; }

  private:
    QLineEdit* edit_;
    double value_ = 0;
    bool hasValue_ = false;
    std::function<void(double)> commit_;
};

// Builds a Qt menu from menu entries; choosing an action hands its edit to `apply` (and calls `after`).
void fillMenu(QMenu& menu, const std::vector<PivotItems::MenuEntry>& entries, const std::function<void(const PivotItems::Edit&)>& apply,
              const std::function<void()>& after = {});

class PivotItemCard : public QFrame {
    Q_OBJECT
  public:
    using Apply = std::function<void(const PivotItems::Edit&)>;
    PivotItemCard(PivotZone zone, Apply apply, QWidget* parent = nullptr);
    // Shows the item at `index` of the card's zone in `spec`; `type` is the source column's type.
    void show(const DiduzData::Pivot::PivotSpec& spec, std::size_t index, std::optional<DiduzData::DataType> type);
    PivotZone zone() const { return zone_; }
    QToolButton& optionsButton() { return *options_; }
    QToolButton& removeButton() { return *remove_; }
    // The options menu as it would open now.
    std::vector<PivotItems::MenuEntry> menuEntries() const;

  private:
    void buildField();
    void buildValue();
    void buildFilter();
    QComboBox* picker(const char* id, const std::string& accessible);
    void showField(const DiduzData::Pivot::PivotField& f);
    void showValue(const DiduzData::Pivot::PivotValue& v);
    void showFilter(const DiduzData::Pivot::PivotFilter& f);
    void openMenu();

    PivotZone zone_;
    Apply apply_;
    DiduzData::Pivot::PivotSpec spec_;
    std::size_t index_ = 0;
    std::optional<DiduzData::DataType> type_;
    QLabel* title_;
    QToolButton* options_;
    QToolButton* remove_;
    QVBoxLayout* detail_;
    // Row and column fields.
    QWidget* binRow_ = nullptr;
    NumberField* binStart_ = nullptr;
    NumberField* binSize_ = nullptr;
    QLabel* note_ = nullptr;
    // Value fields.
    QComboBox* aggregation_ = nullptr;
    QComboBox* showAs_ = nullptr;
    QComboBox* along_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* name_ = nullptr;
    // Filters.
    QComboBox* kind_ = nullptr;
    QLineEdit* values_ = nullptr;
    QComboBox* operator_ = nullptr;
    QWidget* topRow_ = nullptr;
    NumberField* count_ = nullptr;
    QComboBox* by_ = nullptr;
    QLabel* warning_ = nullptr;
};

}  // namespace FeatureData
