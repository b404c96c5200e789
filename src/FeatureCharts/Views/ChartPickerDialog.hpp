#pragma once

// The Insert Chart picker: a window-modal dialog over the workbook window with the data summary and the
// three layout options, a scrolling gallery of cards (the suggestions, then one section per chart family),
// and a footer naming the selected chart with Cancel and Insert. A click selects a card, a double click
// inserts it; Return inserts the selection and Escape closes. Closing gives the keyboard back to the widget
// that had it. Main thread only.

#include <map>
#include <memory>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "FeatureCharts/Picker/ChartPickerModel.hpp"

namespace FeatureCharts {

class ChartPickerDialog : public QDialog {
    Q_OBJECT
  public:
    ChartPickerDialog(std::shared_ptr<ChartPickerModel> model, QWidget* parent);
    ~ChartPickerDialog() override;
    // Opens the picker for the session over the active window.
    static ChartPickerDialog* present(DiduzUI::WorkbookSession& session);

    ChartPickerModel& model() { return *model_; }
    QToolButton* card(const std::string& id) const;
    QPushButton& insertButton() { return *insert_; }
    QLabel& summary() { return *summary_; }
    QCheckBox& headerToggle() { return *header_; }
    // The "Series in" segmented control and its two segments, "Columns" and "Rows".
    QWidget& seriesIn() { return *seriesIn_; }
    QAbstractButton* seriesSegment(bool rows) const { return seriesSegments_->button(rows ? 1 : 0); }
    // The selected chart's kind symbol in the footer, beside its title.
    QLabel& footerSymbol() { return *footerSymbol_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rebuildGallery();
    void refresh();
    void activate(const std::string& id);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<ChartPickerModel> model_;
    QLabel* summary_ = nullptr;
    QCheckBox *header_ = nullptr, *categories_ = nullptr;
    QWidget* seriesIn_ = nullptr;
    QButtonGroup* seriesSegments_ = nullptr;
    QWidget* options_ = nullptr;
    QWidget* gallery_ = nullptr;
    QLabel *footerSymbol_ = nullptr, *footerTitle_ = nullptr, *footerNote_ = nullptr;
    QPushButton *cancel_ = nullptr, *insert_ = nullptr;
    std::map<std::string, QToolButton*> cards_;
    std::int64_t builtGeneration_ = -1;
    QPointer<QWidget> focusBack_;
};

}  // namespace FeatureCharts
