#include "FeatureData/Views/DatasetTableAccessible.hpp"

#include <algorithm>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include "FeatureData/Views/DatasetTableView.hpp"

namespace FeatureData {

namespace {

// One cell of the table, or the header of a column (row -1): named by what it shows.
class DatasetCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    DatasetCellAccessible(DatasetTableView* view, int row, int column)
        : view_(view), row_(row), column_(column) {}

    bool isValid() const override {
        return view_ && row_ < view_->model()->rowCount() && column_ < view_->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
        if (row_ < 0)
            return t == QAccessible::Name ? view_->model()->headerData(column_, Qt::Horizontal).toString()
                                          : QString();
        const QModelIndex index = view_->model()->index(row_, column_);
        const QVariant spoken = index.data(Qt::AccessibleTextRole);
        const QString shown = spoken.isValid() ? spoken.toString() : index.data(Qt::DisplayRole).toString();
        return t == QAccessible::Name ? shown : QString();
    }

    QRect rect() const override {
        if (!isValid()) return {};
        if (row_ < 0) {
            QHeaderView* header = view_->horizontalHeader();
            const QRect r(header->sectionViewportPosition(column_), 0, header->sectionSize(column_),
                          header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = view_->visualRect(view_->model()->index(row_, column_));
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect r = rect();
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        if (!view_->isVisible() || !shown.intersects(r)) s.invisible = s.offscreen = true;
        if (row_ >= 0) {
            s.selectable = true;
            s.selected = isSelected();
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override {
        return row_ >= 0 && isValid() && view_->selectionModel() &&
               view_->selectionModel()->isSelected(view_->model()->index(row_, column_));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        auto* table = dynamic_cast<DatasetTableAccessible*>(parent());
        if (row_ < 0 || !table) return {};
        return {table->element(-1, column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    int row() const { return row_; }
    int column() const { return column_; }

  private:
    QPointer<DatasetTableView> view_;
    int row_;
    int column_;
};

}  // namespace

DatasetTableAccessible::DatasetTableAccessible(DatasetTableView* view)
    : QAccessibleWidget(view, QAccessible::Table) {}

DatasetTableAccessible::~DatasetTableAccessible() {
    dropCells();
}

void* DatasetTableAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

DatasetTableView* DatasetTableAccessible::view() const {
    return static_cast<DatasetTableView*>(widget());
}

int DatasetTableAccessible::rowCount() const {
    return view()->model()->rowCount();
}
int DatasetTableAccessible::columnCount() const {
    return view()->model()->columnCount();
}

std::pair<int, int> DatasetTableAccessible::shownRows() const {
    const int rows = rowCount();
    if (rows == 0 || columnCount() == 0) return {0, 0};
    const int first =
        std::max(0, view()->rowAt(0) < 0 ? view()->verticalScrollBar()->value() : view()->rowAt(0));
    const int bottom = view()->rowAt(view()->viewport()->height() - 1);
    const int last = bottom < 0 ? rows - 1 : bottom;
    return {std::min(first, rows), std::min({last + 1, rows, first + maxShownRows})};
}

int DatasetTableAccessible::childCount() const {
    const auto [first, end] = shownRows();
    return columnCount() * (1 + end - first);
}

QAccessibleInterface* DatasetTableAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    const int row = index / columns - 1;
    return element(row < 0 ? -1 : shownRows().first + row, index % columns);
}

int DatasetTableAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* cell = dynamic_cast<const DatasetCellAccessible*>(child);
    if (!cell) return -1;
    const int columns = columnCount();
    if (cell->row() < 0) return cell->column() < columns ? cell->column() : -1;
    const auto [first, end] = shownRows();
    if (cell->row() < first || cell->row() >= end) return -1;
    return (1 + cell->row() - first) * columns + cell->column();
}

QAccessibleInterface* DatasetTableAccessible::childAt(int x, int y) const {
    const QPoint header = view()->horizontalHeader()->viewport()->mapFromGlobal(QPoint(x, y));
    if (view()->horizontalHeader()->viewport()->rect().contains(header)) {
        const int column = view()->horizontalHeader()->logicalIndexAt(header);
        return column < 0 ? nullptr : element(-1, column);
    }
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? element(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* DatasetTableAccessible::cellAt(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
    return element(row, column);
}

QAccessibleInterface* DatasetTableAccessible::element(int row, int column) const {
    const auto key = std::pair{row, column};
    if (const auto it = cells_.find(key); it != cells_.end())
        if (auto* kept = QAccessible::accessibleInterface(it->second)) return kept;
    trim();
    auto* made = new DatasetCellAccessible(view(), row, column);
    cells_[key] = QAccessible::registerAccessibleInterface(made);
    return made;
}

void DatasetTableAccessible::trim() const {
    if (cells_.size() < maxKeptCells) return;
    const auto [first, end] = shownRows();
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->first.first >= 0 && (it->first.first < first || it->first.first >= end)) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    if (cells_.size() >= maxKeptCells) const_cast<DatasetTableAccessible*>(this)->dropCells();
}

void DatasetTableAccessible::dropCells() {
    for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

QList<QAccessibleInterface*> DatasetTableAccessible::selectedCells() const {
    QList<QAccessibleInterface*> out;
    const auto [first, end] = shownRows();
    if (!view()->selectionModel()) return out;
    for (const QModelIndex& i : view()->selectionModel()->selectedIndexes())
        if (i.row() >= first && i.row() < end) out.push_back(element(i.row(), i.column()));
    return out;
}

int DatasetTableAccessible::selectedCellCount() const {
    return static_cast<int>(selectedCells().size());
}

QString DatasetTableAccessible::columnDescription(int column) const {
    return view()->model()->headerData(column, Qt::Horizontal).toString();
}

QString DatasetTableAccessible::rowDescription(int row) const {
    return QString::number(row + 1);
}

// Rows are counted from the selection's ranges, so that a huge selection lists no rows one by one.
QList<int> DatasetTableAccessible::selectedRows() const {
    QList<int> out;
    if (!view()->selectionModel()) return out;
    for (const auto& range : view()->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom() && out.size() < 16384; ++r)
            if (!out.contains(r)) out.push_back(r);
    std::sort(out.begin(), out.end());
    return out;
}

int DatasetTableAccessible::selectedRowCount() const {
    if (!view()->selectionModel()) return 0;
    int n = 0;
    for (const auto& range : view()->selectionModel()->selection()) n += range.height();
    return n;
}

bool DatasetTableAccessible::isRowSelected(int row) const {
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, {});
}

bool DatasetTableAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount() || !view()->selectionModel()) return false;
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool DatasetTableAccessible::unselectRow(int row) {
    if (row < 0 || row >= rowCount() || !view()->selectionModel()) return false;
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void installDatasetTableAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key != QLatin1String(DatasetTableView::staticMetaObject.className())) return nullptr;
            auto* view = qobject_cast<DatasetTableView*>(object);
            return view ? new DatasetTableAccessible(view) : nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace FeatureData
