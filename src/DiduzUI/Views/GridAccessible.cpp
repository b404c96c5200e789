/*
 * Presents the spreadsheet grid to screen readers as a Qt accessible table and turns session
 * changes into accessibility events. Queries reach GridAccessible, which reads the live model and
 * answers for single cells with GridCellAccessible elements. cellElement() makes an element on
 * first request and keeps its id in cells_, while Qt's accessibility cache owns the object, so
 * dropCellElements() has to release it there. childCount(), child() and indexOfChild() share one
 * numbering, cells first and then widgets, and must change together.
 * postGridAccessibilityChanges() hands a snapshot of the session to the grid's
 * GridAccessibilityChanges and sends an event for nearly every note it returns.
 */
#include "DiduzUI/Views/GridAccessible.hpp"

#include <climits>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Grid/GridAccessibility.hpp"
#include "DiduzUI/Grid/GridAccessibilityChanges.hpp"
#include "DiduzUI/Views/DrawnAccessible.hpp"
#include "DiduzUI/Views/GridWidget.hpp"

namespace DiduzUI {

using DiduzCore::CellRef;

namespace {

// One cell of the grid. It holds the grid weakly: once the widget is gone the element is invalid.
// A screen reader reads a cell's content through its text (what the cell shows) and its description
// (that text with the formula, note, link and merge state): the platform bridge publishes neither the
// name's nor the value's text of a table cell otherwise.
class GridCellAccessible : public DrawnAccessible,
                           public QAccessibleActionInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleTextInterface {
  public:
    GridCellAccessible(GridWidget* grid, CellRef cell) : grid_(grid), cell_(cell) {}
    bool isValid() const override { return !grid_.isNull(); }
    QWidget* owner() const override { return grid_; }
    QAccessible::Role role() const override { return QAccessible::Cell; }

    // The model helper is built anew for each call, so the element stores only its address and its
    // answers follow the sheet. Value and Description give the same string on purpose.
    QString text(QAccessible::Text t) const override {
        if (!grid_) return {};
        GridAccessibility ax(grid_->model());
        switch (t) {
        case QAccessible::Name: return QString::fromStdString(ax.cellLabel(cell_));
        case QAccessible::Value:
        case QAccessible::Description: return QString::fromStdString(ax.cellValue(cell_));
        case QAccessible::Help: return QString::fromStdString(L("Press to edit this cell."));
        default: return {};
        }
    }
    QRect rect() const override {
        if (!grid_) return {};
        auto& m = grid_->model();
        // A cell of a merged area covers the whole area; what lies under the headers or the frozen rows and
        // columns is not seen.
        const Rect r = m.visibleRectFor(
            m.session().sheet().merge(cell_.row, cell_.col).value_or(DiduzCore::RangeRef(cell_)));
        // Rounds outwards to whole pixels, then clips to the widget: x 10.4 with width 20.2 ends
        // at 30.6 and becomes pixels 10 up to 31, a width of 21.
        const QRect local = QRectF(r.x, r.y, r.width, r.height).toAlignedRect().intersected(grid_->rect());
        // A cell with nothing on screen answers a null rectangle, which state() reports as
        // invisible.
        return local.isEmpty() ? QRect() : QRect(grid_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = s.focusable = true;
        // Without the widget only the two fixed flags are left, as the rest needs the model.
        if (!grid_) return s;
        const auto sel = grid_->model().session().selection();
        s.selected = sel.contains(cell_.row, cell_.col);
        // Both must hold: the grid widget has the keyboard and this is the active cell. While the
        // in-cell editor has the keyboard, no cell reports focus.
        s.focused = grid_->hasFocus() && sel.active == cell_;
        s.invisible = rect().isEmpty();
        return s;
    }
    // Each interface is a separate base class at its own address inside the object. The cast to
    // the exact base before the conversion to void* is what gives the caller a usable pointer.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction(), showMenuAction()}; }
    void doAction(const QString& action) override {
        if (!grid_) return;
        GridAccessibility ax(grid_->model());
        if (action == pressAction()) ax.press(cell_);
        else if (action == setFocusAction()) {
            // A cell is no widget and cannot take the keyboard, so the grid takes it and the cell
            // is then selected; state() needs both before it reports focus.
            grid_->setFocus(Qt::OtherFocusReason);
            ax.select(cell_);
        } else if (action == showMenuAction()) {
            // Select first: showActiveCellMenu() opens the menu of whichever cell is active, not
            // of this element.
            ax.select(cell_);
            grid_->showActiveCellMenu();
        }
    }
    // Its place in the table.
    bool isSelected() const override { return grid_ && grid_->model().session().selection().contains(cell_.row, cell_.col); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    // Row and column indexes count from zero, as cellAt() takes them.
    int columnIndex() const override { return static_cast<int>(cell_.col); }
    int rowIndex() const override { return static_cast<int>(cell_.row); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    CellRef cell() const { return cell_; }

    // The text: what the cell shows, read-only, with neither a caret nor a selection of its own.
    QString text(int start, int end) const override { return shown().mid(start, std::max(0, end - start)); }
    // Counted in QString's UTF-16 units over the same string that text(start, end) cuts, so
    // offsets agree; a character outside the basic plane counts as 2.
    int characterCount() const override { return static_cast<int>(shown().size()); }
    // Both outputs are written even though there is no selection, so a caller never reads unset
    // values; neither pointer may be null.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // No formatting is told: the run is empty, starting and ending at the offset asked for.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

  private:
    // Fetched from the model on every call, and empty once the widget is gone.
    QString shown() const {
        if (!grid_) return {};
        return QString::fromStdString(GridAccessibility(grid_->model()).displayText(cell_.row, cell_.col));
    }

    // Becomes null by itself when the widget is destroyed; every method that reaches the model
    // tests it first, since a client may still hold the element.
    QPointer<GridWidget> grid_;
    CellRef cell_;
};

}  // namespace

GridAccessible::GridAccessible(GridWidget* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

// The cell elements are registered with Qt one by one and would stay in its cache after the table
// went.
GridAccessible::~GridAccessible() { dropCellElements(); }

void* GridAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

int GridAccessible::rowCount() const {
    // The interface counts in int, so a larger number of rows is capped at INT_MAX before the cast
    // instead of overflowing.
    return static_cast<int>(std::min<std::int64_t>(GridAccessibility(grid()->model()).rowCount(), INT_MAX));
}

int GridAccessible::columnCount() const {
    return static_cast<int>(GridAccessibility(grid()->model()).columnCount());
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const {
    // The limits are those of the sheet, both inclusive, not rowCount() and columnCount(): a cell
    // beyond the used range still gets an element.
    if (row < 0 || column < 0 || row > lastRow || column > lastCol) return nullptr;
    return cellElement(CellRef{row, column});
}

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
    // The active cell first, then the other selected cells among the children.
    const auto sel = grid()->model().session().selection();
    // The active cell goes in unconditionally, so the list is never empty. Selected cells that are
    // not among the children are left out, which can make it shorter than the selected area.
    QList<QAccessibleInterface*> out{cellElement(sel.active)};
    for (const CellRef& c : GridAccessibility(grid()->model()).children())
        if (c != sel.active && sel.contains(c.row, c.col)) out.push_back(cellElement(c));
    return out;
}

// Builds the whole list, and with it any missing elements, so that the count matches what
// selectedCells() returns.
int GridAccessible::selectedCellCount() const { return static_cast<int>(selectedCells().size()); }

QString GridAccessible::columnDescription(int column) const { return QString::fromStdString(DiduzCore::A1::columnName(column)); }
// Indexes count from zero and labels from one: row 0 reads "1".
QString GridAccessible::rowDescription(int row) const { return QString::number(row + 1); }

namespace {
// One range has to run from the first row to the last by itself; two ranges that only together
// fill a column do not count.
bool wholeColumns(const DiduzCore::RangeRef& r) { return r.r0 == 0 && r.r1 == lastRow; }
bool wholeRows(const DiduzCore::RangeRef& r) { return r.c0 == 0 && r.c1 == lastCol; }
}  // namespace

// Rows and columns count as selected when the selection holds them whole.
bool GridAccessible::isColumnSelected(int column) const {
    for (const auto& r : grid()->model().session().selection().ranges)
        if (wholeColumns(r) && r.c0 <= column && column <= r.c1) return true;
    return false;
}

bool GridAccessible::isRowSelected(int row) const {
    for (const auto& r : grid()->model().session().selection().ranges)
        if (wholeRows(r) && r.r0 <= row && row <= r.r1) return true;
    return false;
}

QList<int> GridAccessible::selectedColumns() const {
    QList<int> out;
    // Columns come in the order of the ranges, not sorted, and overlaps are listed once: B:D
    // followed by C:E gives 1, 2, 3, 4. The list stops growing at 16384 entries.
    for (const auto& r : grid()->model().session().selection().ranges)
        if (wholeColumns(r))
            for (std::int64_t c = r.c0; c <= r.c1 && out.size() < 16384; ++c)
                if (!out.contains(int(c))) out.push_back(int(c));
    return out;
}

QList<int> GridAccessible::selectedRows() const {
    QList<int> out;
    // The same walk over rows. The limit matters here: with the whole sheet selected each row
    // qualifies, and contains() searches the list again for every one.
    for (const auto& r : grid()->model().session().selection().ranges)
        if (wholeRows(r))
            for (std::int64_t row = r.r0; row <= r.r1 && out.size() < 16384; ++row)
                if (!out.contains(int(row))) out.push_back(int(row));
    return out;
}

// The cast holds because the constructor accepts nothing but a GridWidget.
GridWidget* GridAccessible::grid() const { return static_cast<GridWidget*>(widget()); }

void GridAccessible::dropCellElements() {
    // Qt's cache deletes the object behind each id, so element pointers handed out earlier are
    // dangling after this call and must be fetched again.
    for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

QAccessibleInterface* GridAccessible::cellElement(CellRef cell) const {
    // Keyed by sheet position, so repeated queries for a cell get the same element and a client
    // can recognise it.
    const auto key = std::pair{cell.row, cell.col};
    // An id alone is not enough: when Qt no longer knows it, the search falls through and a new
    // element replaces the entry below.
    if (const auto it = cells_.find(key); it != cells_.end())
        if (auto* existing = QAccessible::accessibleInterface(it->second)) return existing;
    auto* element = new GridCellAccessible(grid(), cell);
    // Registering hands ownership to Qt and must happen once per element; only the id is kept
    // here.
    cells_[key] = QAccessible::registerAccessibleInterface(element);
    return element;
}

// After the cells: the in-cell editor while it shows, then the scroll bars that show.
std::vector<QWidget*> GridAccessible::widgetChildren() const {
    std::vector<QWidget*> out;
    GridWidget* g = grid();
    // isHidden() tells the widget's own state, so hiding a window further up does not remove the
    // editor from the children or shift the indexes.
    if (!g->editorField().isHidden()) out.push_back(&g->editorField());
    for (QWidget* bar :
         {static_cast<QWidget*>(&g->verticalBar()), static_cast<QWidget*>(&g->horizontalBar())})
        if (!bar->isHidden()) out.push_back(bar);
    return out;
}

int GridAccessible::childCount() const {
    GridAccessibility ax(grid()->model());
    return static_cast<int>(ax.children().size() + widgetChildren().size());
}

QAccessibleInterface* GridAccessible::child(int index) const {
    GridAccessibility ax(grid()->model());
    const auto children = ax.children();
    if (index < 0) return nullptr;
    if (index < static_cast<int>(children.size()))
        return cellElement(children[static_cast<std::size_t>(index)]);
    const auto widgets = widgetChildren();
    // Cannot wrap below zero, as smaller indexes returned above. With 10 cells, the editor hidden
    // and both bars showing, index 10 is the vertical bar, 11 the horizontal one, and 12 answers
    // null.
    const auto i = static_cast<std::size_t>(index) - children.size();
    return i < widgets.size() ? QAccessible::queryAccessibleInterface(widgets[i]) : nullptr;
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    GridAccessibility ax(grid()->model());
    const auto children = ax.children();
    // Cell elements are matched by address in the sheet. One made by cellAt() for a cell that is
    // not among the children has no index and gets -1.
    if (const auto* cell = dynamic_cast<const GridCellAccessible*>(child)) {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i] == cell->cell()) return static_cast<int>(i);
        return -1;
    }
    const auto widgets = widgetChildren();
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (child->object() == widgets[i]) return static_cast<int>(children.size() + i);
    return -1;
}

// The element under a screen point: the editor or a scroll bar where it shows, else the cell (the top-left
// cell of a merged area); headers, the corner, objects and the fill handle answer none (the grid itself).
QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
    GridWidget* g = grid();
    // Widget geometry is relative to the grid, so the screen point is converted once and serves
    // both the widgets and the hit test. The widgets are tried first because they lie over the
    // cells.
    const QPoint local = g->mapFromGlobal(QPoint(x, y));
    for (QWidget* w : widgetChildren())
        if (w->geometry().contains(local)) return QAccessible::queryAccessibleInterface(w);
    if (!g->rect().contains(local)) return nullptr;
    const Hit h = g->interaction().hit(local.x(), local.y());
    const auto* cell = std::get_if<Hit::Cell>(&h.what);
    if (!cell) return nullptr;
    const auto& sheet = g->model().session().sheet();
    // Every point of a merged area leads to one element: a hit on C3 inside B2:C3 answers row 1,
    // column 1, which is B2.
    const auto merge = sheet.merge(cell->cell.row, cell->cell.col);
    return cellElement(merge ? CellRef{merge->r0, merge->c0} : cell->cell);
}

QAccessibleInterface* GridAccessible::focusChild() const {
    // The editor stands in for the active cell while it shows; otherwise the active cell is
    // answered, whether or not the grid has the keyboard.
    if (!grid()->editorField().isHidden()) return QAccessible::queryAccessibleInterface(&grid()->editorField());
    return cellElement(grid()->model().session().selection().active);
}

QString GridAccessible::text(QAccessible::Text t) const {
    GridAccessibility ax(grid()->model());
    switch (t) {
    case QAccessible::Name: return QString::fromStdString(ax.label());
    // The desktop's accessibility bus carries no value text for a table, only its description: the
    // active cell and the selection are read there.
    case QAccessible::Value:
    case QAccessible::Description: return QString::fromStdString(ax.value());
    case QAccessible::Help: return QString::fromStdString(ax.help());
    default: return QAccessibleWidget::text(t);
    }
}

QStringList GridAccessible::actionNames() const {
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()};
}

void GridAccessible::doAction(const QString& action) {
    if (action == QAccessibleActionInterface::showMenuAction()) {
        grid()->showActiveCellMenu();
        return;
    }
    // Actions not handled here go on to the base class, setting the focus among them.
    if (action != QAccessibleActionInterface::pressAction()) return QAccessibleWidget::doAction(action);
    WorkbookSession& s = grid()->model().session();
    // Pressing during an edit does nothing, so the entry being typed is not started over.
    if (!s.isEditing.get()) s.beginEdit(std::nullopt, false, false);
}

void GridAccessible::install() {
    // Each GridWidget constructor calls this; the static's initialiser runs only the first time.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // Qt asks with the class name from the meta-object, namespace included, so renaming or
            // moving the widget class means changing this string. Null lets Qt try elsewhere.
            if (key == QLatin1String("DiduzUI::GridWidget"))
                if (auto* grid = qobject_cast<GridWidget*>(object)) return new GridAccessible(grid);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

namespace {
// Made on first use, so it is ready however early another file's start-up code sets it.
std::function<void(QAccessibleEvent*)>& sink() {
    static std::function<void(QAccessibleEvent*)> s;
    return s;
}
void send(QAccessibleEvent* e) {
    // A sink replaces the platform rather than listening beside it. The events live on the
    // caller's stack, so a sink must not keep the pointer.
    if (sink()) sink()(e);
    else QAccessible::updateAccessibility(e);
}
}  // namespace

// An empty function brings back delivery to the platform.
void setGridAccessibilitySink(std::function<void(QAccessibleEvent*)> s) { sink() = std::move(s); }

void postGridAccessibilityChanges(GridWidget& grid) {
    using Note = GridAccessibilityChanges::Note;
    WorkbookSession& s = grid.model().session();
    GridAccessibilityChanges::State now;
    // -1 stands for a workbook without sheets, where indexing the list would be out of range.
    now.sheetID = s.workbook().sheets.empty() ? -1 : s.workbook().sheets[static_cast<std::size_t>(s.sheetIndex())]->id();
    now.selection = s.selection();
    now.contentRevision = s.contentRevision.get();
    now.isEditing = s.isEditing.get();
    // Work it out even when no client listens, so that the first listener hears only new changes.
    auto* self = QAccessible::isActive() || sink() ? dynamic_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(&grid)) : nullptr;
    const bool hasCells = !s.workbook().sheets.empty() &&
                          s.workbook().sheets[static_cast<std::size_t>(s.sheetIndex())]->cells().count() > 0;
    const auto notes = grid.accessibilityChanges().post(now, hasCells || (self && self->hasCellElements()), grid.hasFocus());
    // With nobody listening the work ends here, after post() has already taken in the new state.
    if (!self) return;
    // Read once before the loop and used for the grid's own value event.
    const QString value = self->text(QAccessible::Value);
    // The notes are carried out in the order given, so elements asked for after a drop are new
    // ones.
    for (const Note n : notes) {
        switch (n) {
        case Note::dropCachedElements: self->dropCellElements(); break;
        case Note::layoutChanged:
        case Note::rowCountChanged: {
            // Both notes are told as a full reset, which names no particular rows or columns.
            QAccessibleTableModelChangeEvent e(&grid, QAccessibleTableModelChangeEvent::ModelReset);
            send(&e);
            break;
        }
        case Note::titleChanged: {
            QAccessibleEvent e(&grid, QAccessible::NameChanged);
            send(&e);
            break;
        }
        case Note::selectedCellsChanged:
        case Note::selectedChildrenChanged: {
            QAccessibleEvent e(&grid, QAccessible::SelectionWithin);
            send(&e);
            break;
        }
        // A value change is told as a change of the description too, which is where the bus carries it.
        case Note::valueChanged: {
            QAccessibleValueChangeEvent e(&grid, value);
            send(&e);
            QAccessibleEvent described(&grid, QAccessible::DescriptionChanged);
            send(&described);
            break;
        }
        case Note::activeCellValueChanged: {
            // Fetched inside the case, not before the loop, because an earlier note may have
            // deleted the elements. The events name the element itself, whereas those for the
            // table name the widget.
            auto* cell = self->cellElement(now.selection.active);
            QAccessibleValueChangeEvent e(cell, cell->text(QAccessible::Value));
            send(&e);
            QAccessibleEvent described(cell, QAccessible::DescriptionChanged);
            send(&described);
            break;
        }
        case Note::activeCellFocused: {
            QAccessibleEvent e(self->cellElement(now.selection.active), QAccessible::Focus);
            send(&e);
            break;
        }
        }
    }
}

}  // namespace DiduzUI
