#include "FeatureData/Views/DatasetTableView.hpp"
#include "FeatureData/Views/DatasetTableAccessible.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <cairo.h>

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Draws through cairo into an image the size of the rectangle, then hands it to Qt.
template <class Paint>
void throughCairo(QPainter* p, const QRect& rect, Paint&& paint) {
    if (rect.isEmpty()) return;
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                   image.height(), static_cast<int>(image.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    paint(cr, GridCellPainter::Rect{0, 0, double(rect.width()), double(rect.height())});
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    p->drawImage(rect.topLeft(), image);
}

class CellDelegate : public QStyledItemDelegate {
  public:
    CellDelegate(GridCellPainter& painter, QObject* parent) : QStyledItemDelegate(parent), painter_(painter) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        GridCellPainter::Cell cell;
        cell.text = index.data(Qt::DisplayRole).toString().toStdString();
        cell.isNull = index.data(DatasetTableModel::nullRole).toBool();
        cell.rightAligned = index.data(DatasetTableModel::numericRole).toBool();
        cell.rowNumber = index.column() == 0;
        cell.selected = option.state & QStyle::State_Selected;
        cell.alternate = index.row() % 2 == 1;
        painter_.setDark(DiduzUI::isDarkAppearance(DiduzUI::drawingAppearance()));
        throughCairo(p, option.rect, [&](cairo_t* cr, const GridCellPainter::Rect& r) { painter_.paintCell(cr, r, cell); });
    }

  private:
    GridCellPainter& painter_;
};

class HeaderView : public QHeaderView {
  public:
    HeaderView(GridCellPainter& painter, DatasetTableModel& model, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), painter_(painter), model_(model) {
        setSectionsClickable(true);
        setHighlightSections(false);
        setMinimumHeight(38);
        setDefaultAlignment(Qt::AlignLeft);
    }

  protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override {
        GridCellPainter::Header h;
        painter_.setDark(DiduzUI::isDarkAppearance(DiduzUI::drawingAppearance()));
        const auto& grid = *model_.grid();
        if (section == 0) {
            h.title = "#";
            h.rightAligned = true;
        } else if (section - 1 < static_cast<int>(grid.schema().size())) {
            const auto& c = grid.schema()[static_cast<std::size_t>(section - 1)];
            h.title = c.name;
            std::string tag = c.declaredType;
            for (char& ch : tag) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            h.typeTag = tag.empty() ? Fmt::typeTag(c.type) : tag;
            h.rightAligned = DiduzData::isNumeric(c.type);
            const auto& keys = grid.query().sort;
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (keys[k].column == c.name)
                    h.sortMark = std::string(keys[k].ascending ? "\u2191" : "\u2193") +
                                 (keys.size() > 1 ? std::to_string(k + 1) : "");
            for (const auto& f : grid.query().filters) h.filtered = h.filtered || f.column == c.name;
        }
        throughCairo(p, rect, [&](cairo_t* cr, const GridCellPainter::Rect& r) { painter_.paintHeader(cr, r, h); });
    }
    QSize sizeHint() const override { return QSize(QHeaderView::sizeHint().width(), 38); }

  private:
    GridCellPainter& painter_;
    DatasetTableModel& model_;
};

double baseWidth(DiduzData::DataType t) {
    using T = DiduzData::DataType;
    switch (t) {
        case T::boolean: return 70;
        case T::integer: return 92;
        case T::double_:
        case T::decimal: return 110;
        case T::date:
        case T::time: return 104;
        case T::timestamp: return 164;
        default: return 150;
    }
}

}  // namespace

DatasetTableModel::DatasetTableModel(std::shared_ptr<DatasetGridModel> model, QObject* parent)
    : QAbstractTableModel(parent), model_(std::move(model)) {}

int DatasetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int DatasetTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || model_->schema().empty()) return 0;
    return static_cast<int>(model_->schema().size()) + 1;
}

bool DatasetTableModel::clamped() const { return model_->displayedRows() > INT_MAX; }

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.column() == 0) {
        if (role == Qt::DisplayRole) return q(Fmt::count(index.row() + 1));
        if (role == numericRole) return true;
        return {};
    }
    const auto col = static_cast<std::size_t>(index.column() - 1);
    if (role == numericRole) return col < model_->schema().size() && DiduzData::isNumeric(model_->schema()[col].type);
    if (role != Qt::DisplayRole && role != nullRole && role != Qt::AccessibleTextRole) return {};
    const auto v = model_->value(index.row(), static_cast<std::int64_t>(col));
    if (role == nullRole) return v && v->isNull();
    // A screen reader hears a NULL as "empty" and a cell whose page is still being read as "Loading";
    // any other cell as it shows.
    if (role == Qt::AccessibleTextRole) return !v ? tx("Loading") : v->isNull() ? tx("empty") : QVariant();
    if (!v || v->isNull()) return QString();
    return q(Fmt::cell(*v));
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return "#";
    const auto i = static_cast<std::size_t>(section - 1);
    return i < model_->schema().size() ? q(model_->schema()[i].name) : QVariant();
}

void DatasetTableModel::resetAll() {
    beginResetModel();
    shownRows_ = static_cast<int>(std::min<std::int64_t>(model_->displayedRows(), INT_MAX));
    endResetModel();
}

void DatasetTableModel::rowsArrived(std::int64_t lo, std::int64_t hi) {
    if (shownRows_ == 0 || columnCount() == 0) return;
    const int first = static_cast<int>(std::min<std::int64_t>(lo, shownRows_ - 1));
    const int last = static_cast<int>(std::min<std::int64_t>(hi - 1, shownRows_ - 1));
    if (first <= last) Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1));
}

DatasetTableView::DatasetTableView(std::shared_ptr<DatasetGridModel> model, QWidget* parent)
    : QTableView(parent), grid_(std::move(model)), model_(new DatasetTableModel(grid_, this)) {
    installDatasetTableAccessible();
    setObjectName("dataset-grid");
    setAccessibleName(tx("Dataset rows"));
    setModel(model_);
    setHorizontalHeader(new HeaderView(painter_, *model_, this));
    setItemDelegate(new CellDelegate(painter_, this));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this, &DatasetTableView::headerMenu);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section <= 0 || section - 1 >= static_cast<int>(grid_->schema().size())) return;
        const bool extend = QApplication::keyboardModifiers() & Qt::ShiftModifier;
        grid_->toggleSort(grid_->schema()[static_cast<std::size_t>(section - 1)].name, extend);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { prefetchVisible(); });
    std::weak_ptr<DatasetGridModel> weak = grid_;
    std::string signature;
    grid_->onReset = [this] {
        model_->resetAll();
        // Column widths from the type and the name, once per set of columns.
        const auto& schema = grid_->schema();
        fitRowNumbers();
        for (std::size_t i = 0; i < schema.size(); ++i) {
            const double w = std::min(320.0, std::max(baseWidth(schema[i].type), painter_.titleWidth(schema[i].name) + 44));
            setColumnWidth(static_cast<int>(i) + 1, static_cast<int>(w));
        }
        // Every change of query raises the generation: the view goes back to the first row. A second reset
        // of the same generation (the count arriving) keeps where the user scrolled to.
        if (grid_->generation() != shownGeneration_) {
            shownGeneration_ = grid_->generation();
            scrollToTop();
        }
        if (model_->clamped())
            notice("This result has " + Fmt::count(grid_->displayedRows()) + " rows; the table shows the first " +
                   Fmt::count(INT_MAX) + ". Filter or sort to reach the others.");
        prefetchVisible();
    };
    grid_->onCountChanged = [this] {
        model_->resetAll();
        fitRowNumbers();
        viewport()->update();
        horizontalHeader()->viewport()->update();
        prefetchVisible();
    };
    grid_->onRowsLoaded = [this](std::int64_t lo, std::int64_t hi) { model_->rowsArrived(lo, hi); };
    model_->resetAll();
}

void DatasetTableView::fitRowNumbers() {
    // As wide as the last row's number needs (each one is at most as wide: the digits are monospaced),
    // and never narrower than the column's usual width.
    const int rows = model_->rowCount();
    setColumnWidth(0, std::max(64, static_cast<int>(painter_.rowNumberWidth(Fmt::count(std::max(rows, 1))))));
}

DatasetTableView::~DatasetTableView() {
    grid_->onReset = nullptr;
    grid_->onCountChanged = nullptr;
    grid_->onRowsLoaded = nullptr;
}

void DatasetTableView::prefetchVisible() {
    const int first = rowAt(0) < 0 ? verticalScrollBar()->value() : rowAt(0);
    const int visible = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
    grid_->prefetch(first, static_cast<std::int64_t>(first) + visible + 1);
}

void DatasetTableView::copySelection(bool includeHeader) {
    // The runs come from the selection's ranges, so that counting a huge selection lists no rows.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (const auto& range : selectionModel()->selection())
        runs.emplace_back(range.top(), range.bottom() + 1);
    if (runs.empty() && currentIndex().isValid()) runs.emplace_back(currentIndex().row(), currentIndex().row() + 1);
    if (runs.empty()) return;
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& [lo, hi] : runs) {
        if (!merged.empty() && lo <= merged.back().second) merged.back().second = std::max(merged.back().second, hi);
        else merged.emplace_back(lo, hi);
    }
    runs = std::move(merged);
    std::int64_t count = 0;
    for (const auto& [lo, hi] : runs) count += hi - lo;
    if (count > copyLimit) {
        notice(tx("Copy is limited to %@ rows at a time. Export the data, or insert it into a sheet instead.", {Fmt::count(copyLimit)})
                   .toStdString());
        QApplication::beep();
        return;
    }
    QPointer<DatasetTableView> self(this);
    grid_->copyText(std::move(runs), std::nullopt, includeHeader, [self, count](Result<std::string> r) {
        if (!self) return;
        if (!r) return self->notice(Fmt::error(r.error()));
        QApplication::clipboard()->setText(q(*r));
        self->notice(tx("%@ row(s) copied.", {Fmt::count(count)}).toStdString());
    });
}

void DatasetTableView::paintEvent(QPaintEvent* event) {
    // Below the last row and beside the last column the table shows the grid's own ground, in the
    // appearance it is drawn in.
    painter_.setDark(DiduzUI::isDarkAppearance(DiduzUI::drawingAppearance()));
    const auto& g = painter_.colors().background;
    const QColor ground = QColor::fromRgbF(float(g.red), float(g.green), float(g.blue));
    if (viewport()->palette().color(QPalette::Base) != ground) {
        QPalette p = viewport()->palette();
        p.setColor(QPalette::Base, ground);
        viewport()->setPalette(p);
    }
    QTableView::paintEvent(event);
}

void DatasetTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    QTableView::keyPressEvent(event);
}

void DatasetTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return event->accept();
    QTableView::mousePressEvent(event);
}

void DatasetTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return event->accept();
    QTableView::mouseReleaseEvent(event);
}

void DatasetTableView::contextMenuEvent(QContextMenuEvent* event) {
    // A row under the pointer that is not selected becomes the selection; a selected one keeps the whole
    // selection, so "Copy" copies every selected row. With no row selected then there is no menu.
    const QModelIndex under = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (under.isValid() && !selectionModel()->isRowSelected(under.row(), QModelIndex()))
        selectionModel()->setCurrentIndex(under,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!selectionModel()->hasSelection()) return;
    QMenu menu(this);
    QAction* copy = menu.addAction(tx("Copy"), [this] { copySelection(false); });
    // Shown beside the entry, as the table's own key; the table, not the menu, answers the key.
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    menu.addAction(tx("Copy with Headers"), [this] { copySelection(true); });
    menu.exec(event->globalPos());
}

QRect DatasetTableView::headerRect(const std::string& column) const {
    const auto& schema = grid_->schema();
    for (std::size_t i = 0; i < schema.size(); ++i) {
        if (schema[i].name != column) continue;
        const QHeaderView* h = horizontalHeader();
        const int section = static_cast<int>(i) + 1;
        const QRect r(h->sectionViewportPosition(section), 0, h->sectionSize(section), h->height());
        return QRect(h->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    return {};
}

void DatasetTableView::headerMenu(const QPoint& at) {
    const int section = horizontalHeader()->logicalIndexAt(at);
    if (section <= 0 || section - 1 >= static_cast<int>(grid_->schema().size())) return;
    const std::string column = grid_->schema()[static_cast<std::size_t>(section - 1)].name;
    QMenu menu(this);
    menu.addAction(tx("Sort Ascending"), [this, column] { grid_->setSort({{column, true, std::nullopt}}); });
    menu.addAction(tx("Sort Descending"), [this, column] { grid_->setSort({{column, false, std::nullopt}}); });
    menu.addAction(tx("Clear Sort"), [this] { grid_->setSort({}); })->setEnabled(!grid_->query().sort.empty());
    menu.addSeparator();
    menu.addAction(tx("Filter\u2026"), [this, column] {
        if (onFilterColumn) onFilterColumn(column);
    });
    const auto& filters = grid_->query().filters;
    const bool filtered = std::any_of(filters.begin(), filters.end(), [&](const ColumnFilter& f) { return f.column == column; });
    menu.addAction(tx("Remove Filters on This Column"), [this, column] {
        std::vector<Platform::Uuid> ids;
        for (const auto& f : grid_->query().filters)
            if (f.column == column) ids.push_back(f.id);
        for (const auto& id : ids) grid_->removeFilter(id);
    })->setEnabled(filtered);
    menu.addSeparator();
    menu.addAction(tx("Copy Column Name"), [column] { QApplication::clipboard()->setText(q(column)); });
    menu.exec(horizontalHeader()->mapToGlobal(at));
}

}  // namespace FeatureData
