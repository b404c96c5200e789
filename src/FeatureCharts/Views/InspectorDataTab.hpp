#pragma once

// The Data tab of the chart inspector: the chart's kind (grouped by family) with a note on how the kind
// reads its series; the ranges every series shares (categories, and row labels for the matrix kinds, or
// the switch of rows and columns); and one card per series with its name, name cell, the ranges of the
// roles its kind reads, its value axis where the kind has a secondary one and, in a combination chart,
// the mark it is drawn as. Series are added from the selected cells or empty, moved and removed. Every
// edit is one undo step. Which cards are open and the refused switch's message live as long as the tab.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include "FeatureCharts/Inspector/ChartEdits.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "FeatureCharts/Views/SpecTarget.hpp"

class QVBoxLayout;

namespace FeatureCharts {

class InspectorDataTab : public QWidget {
    Q_OBJECT
  public:
    InspectorDataTab(const SpecTarget& target, QWidget* parent = nullptr);
    void refresh(const DiduzCharts::ChartSpec& spec);

    // One line on how series of the kind are read.
    static std::string_view kindHint(DiduzCharts::ChartKind kind);
    bool isOpen(std::size_t index, const DiduzCharts::SeriesSpec& series) const;
    void toggle(const Platform::Uuid& id);
    // The tab put on screen anew: no card opened by the user, no message.
    void reset();

    QComboBox& kind() { return *kind_; }
    // The card of a series, or null; and the rows an open card shows, by caption.
    QWidget* card(std::size_t index) const;
    std::vector<QString> rowCaptions(std::size_t index) const;

  private:
    struct Card {
        QWidget* widget = nullptr;
        std::function<void(const DiduzCharts::SeriesSpec&, std::size_t)> show;
    };
    void buildCards();
    Card makeCard(std::size_t index, const DiduzCharts::SeriesSpec& series);
    void update(const Platform::Uuid& id, const std::string& label, const std::function<void(DiduzCharts::SeriesSpec&)>& change);
    void addFromSelection();
    void addEmpty();
    void switchRowsColumns();
    const DiduzCore::Workbook* workbook() const { return target_.workbook ? target_.workbook() : nullptr; }

    const SpecTarget& target_;
    DiduzCharts::ChartSpec spec_;
    std::set<Platform::Uuid> expanded_;
    std::optional<std::string> message_;
    std::string structure_;  // what the cards were built for

    QComboBox* kind_ = nullptr;
    IHint* kindHint_ = nullptr;
    ISection* shared_ = nullptr;
    QWidget *categoriesRow_ = nullptr, *rowLabelsRow_ = nullptr;
    RefField *categories_ = nullptr, *rowLabels_ = nullptr;
    QPushButton* switch_ = nullptr;
    IHint* message_Hint = nullptr;
    IHint* emptyHint_ = nullptr;
    QWidget* cardsHost_ = nullptr;
    QVBoxLayout* cardsColumn_ = nullptr;
    std::vector<Card> cards_;
};

}  // namespace FeatureCharts
