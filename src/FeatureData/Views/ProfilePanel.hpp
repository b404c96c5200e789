#pragma once

// The column statistics beside the Data Studio's grid: one card per profiled column with its type, empty
// and distinct counts, range, mean and spread, a bar of the quartiles and the most frequent values.

#include <memory>

#include <QWidget>

#include "FeatureData/Studio/DataStudioModel.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace FeatureData {

// The box-and-whisker bar of one numeric column: min to max, the quartile box and the median.
class QuartileBar : public QWidget {
    Q_OBJECT
  public:
    QuartileBar(double min, double q25, double median, double q75, double max, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 14}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double v_[5];
};

// A row of statistics, each a title over its value. They stand side by side while every value fits its
// column with room to spare, else one under the other, so a long figure never runs into the next one.
class ProfileStatRow : public QWidget {
    Q_OBJECT
  public:
    struct Stat {
        QLabel* title;
        QLabel* value;
    };
    explicit ProfileStatRow(QWidget* parent = nullptr);
    void add(QLabel* title, QLabel* value);
    const std::vector<Stat>& stats() const { return stats_; }
    bool sideBySide(int width) const;
    static constexpr int gap = 12;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int natural(const Stat& s) const;
    int statHeight(const Stat& s) const;
    std::vector<Stat> stats_;
};

class ProfilePanel : public QWidget {
    Q_OBJECT
  public:
    ProfilePanel(std::shared_ptr<DataStudioModel> studio, QWidget* parent = nullptr);
    ~ProfilePanel() override;
    int cardCount() const { return cards_; }
    QLabel& stateLabel() { return *state_; }
    void refresh();

  private:
    QWidget* card(const DiduzData::ColumnProfile& p);
    std::shared_ptr<DataStudioModel> studio_;
    QLabel* state_;
    QLabel* notes_;
    QToolButton* reload_;
    QWidget* list_;
    QVBoxLayout* cardsLayout_;
    int cards_ = 0;
    std::vector<DiduzData::ColumnProfile> shown_;
    bool shownAny_ = false;
    DiduzUI::Subscription watch_;
};

}  // namespace FeatureData
