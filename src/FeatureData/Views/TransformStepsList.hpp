#pragma once

// The Transform Studio's list of applied steps: rows that wrap their text to the list's width, a delete
// button on the selected row and the one under the pointer, drops that reorder the steps, and each row on
// the accessibility bus as one named element.

#include <functional>
#include <vector>

#include <QAccessible>
#include <QHoverEvent>
#include <QIcon>
#include <QListWidget>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyleOptionViewItem>
#include <QToolButton>

namespace FeatureData {

// Drops that reorder the steps go to the model, which moves the step and keeps the selection on it.
class StepsList : public QListWidget {
  public:
    static constexpr int wholeText = Qt::UserRole + 1;
    static constexpr int spokenName = Qt::UserRole + 2;   // "Step 3: Sort"
    static constexpr int spokenValue = Qt::UserRole + 3;  // the step's summary
    static constexpr int spokenState = Qt::UserRole + 4;  // its badge: "Valid", "Error: …"
    // Room kept at each row's right end for its delete button.
    static constexpr int trashRoom = 28;
    std::function<void(int from, int to)> onMove;
    std::function<void(int row)> onSelect, onDelete;

    explicit StepsList(QWidget* parent);
    ~StepsList() override;

    // One delete button per step row (the first `steps` rows), shown on the selected row and the one
    // under the pointer.
    void setSteps(int steps);
    QToolButton* trash(int row) const { return row >= 0 && row < static_cast<int>(trash_.size()) ? trash_[static_cast<std::size_t>(row)] : nullptr; }
    bool isStep(int row) const { return row >= 0 && row < static_cast<int>(trash_.size()); }
    QAccessibleInterface* rowInterface(int row) const;
    void placeTrash();

    // A list view lays each item out on its lines as given, whatever its word wrap: each step's text
    // is broken at its spaces where a line would pass the list's width, and a column name too long for
    // a line of its own after its underscores.
    void wrapItems() {
        const int room = viewport()->width() - trashRoom;
        for (int i = 0; i < count(); ++i) {
            QListWidgetItem* it = item(i);
            const QVariant whole = it->data(wholeText);
            if (!whole.isValid()) continue;
            QStringList lines;
            for (const QString& line : whole.toString().split('\n')) {
                struct Piece {
                    QString text;
                    bool joined;  // follows the one before without a space
                };
                std::vector<Piece> pieces;
                for (const QString& word : line.split(' ')) {
                    if (!word.contains('_') || needs(it, word) <= room) {
                        pieces.push_back({word, false});
                        continue;
                    }
                    bool first = true;
                    for (const QString& part : word.split(QRegularExpression("(?<=_)"), Qt::SkipEmptyParts)) {
                        pieces.push_back({part, !first});
                        first = false;
                    }
                }
                QString current;
                for (const Piece& p : pieces) {
                    const QString tried = current.isEmpty() ? p.text : current + (p.joined ? "" : " ") + p.text;
                    if (!current.isEmpty() && needs(it, tried) > room) {
                        lines << current;
                        current = p.text;
                    } else {
                        current = tried;
                    }
                }
                lines << current;
            }
            const QString shown = lines.join('\n');
            if (it->text() != shown) it->setText(shown);
        }
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        wrapItems();
        placeTrash();
    }
    void updateGeometries() override {
        QListWidget::updateGeometries();
        placeTrash();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListWidget::scrollContentsBy(dx, dy);
        placeTrash();
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QListWidget::currentChanged(current, previous);
        placeTrash();
    }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove || event->type() == QEvent::Leave) {
            const QPoint at = event->type() == QEvent::MouseMove   ? static_cast<QMouseEvent*>(event)->position().toPoint()
                              : event->type() == QEvent::HoverMove ? static_cast<QHoverEvent*>(event)->position().toPoint()
                                                                   : QPoint(-1, -1);
            const int row = event->type() == QEvent::Leave ? -1 : indexAt(at).row();
            if (row != hover_) {
                hover_ = row;
                placeTrash();
            }
        }
        return QListWidget::viewportEvent(event);
    }
    // The width the item's row asks for with `text` in it.
    int needs(QListWidgetItem* it, const QString& text) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex index = indexFromItem(it);
        const QString kept = it->text();
        QSignalBlocker quiet(model());
        it->setText(text);
        const int w = itemDelegateForIndex(index)->sizeHint(option, index).width();
        it->setText(kept);
        return w;
    }

    void dropEvent(QDropEvent* event) override {
        const int from = currentRow();
        const QModelIndex at = indexAt(event->position().toPoint());
        int to = at.isValid() ? at.row() : count();
        if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++to;
        event->ignore();  // the list is rebuilt from the model
        if (onMove && from >= 0) onMove(from, to);
    }

  private:
    std::vector<QToolButton*> trash_;
    QIcon trashIcon_, trashSelectedIcon_;
    int hover_ = -1;
    mutable std::vector<QAccessible::Id> rowIds_;
};

}  // namespace FeatureData
