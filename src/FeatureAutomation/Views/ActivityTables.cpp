#include "FeatureAutomation/Views/ActivityTables.hpp"

#include <algorithm>
#include <map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/DrawnAccessible.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
const QString dash = QString::fromUtf8("\xE2\x80\x94");

// What a change row's drawn cells need beside their texts: the author's kind (for the badge), whether the
// line failed or was a preview (for the marks around what changed) and the room the drawing adds to the
// text, which the columns' widths take into account.
constexpr int kindRole = Qt::UserRole + 1;
constexpr int failedRole = Qt::UserRole + 2;
constexpr int previewRole = Qt::UserRole + 3;
constexpr int extraWidthRole = Qt::UserRole + 4;

void setUp(QTreeWidget& table, const QStringList& headings, const std::vector<int>& widths) {
    table.setRootIsDecorated(false);
    table.setUniformRowHeights(true);
    table.setSelectionMode(QAbstractItemView::NoSelection);
    table.setFocusPolicy(Qt::NoFocus);
    table.setHeaderLabels(headings);
    for (int i = 0; i < static_cast<int>(widths.size()); ++i)
        if (widths[i] > 0) table.setColumnWidth(i, widths[i]);
    table.header()->setStretchLastSection(false);
    table.setStyleSheet(QString("QTreeWidget{background:%1;border:none;font-size:11px;}"
                                "QHeaderView::section{background:%2;color:%3;border:none;padding:2px 6px;font-size:10px;"
                                "font-weight:600;}")
                            .arg(StudioWidgets::css(P::canvas()), StudioWidgets::css(P::surface()),
                                 StudioWidgets::css(P::textSecondary())));
}

// The time column as wide as its longest time in the table's monospaced font, with the cell's padding
// and a little room, so no digit is cut off at any screen resolution.
const QFont& timeFont() {
    static const QFont mono("Liberation Mono", 9);
    return mono;
}
int timeWidth(const QString& widest) { return QFontMetrics(timeFont()).horizontalAdvance(widest) + 20; }

// Each shown column as wide as its heading and its widest text with the section's padding, and the
// column `stretch` as wide as what is left: where that is less than its text needs, the column is
// shortened (its texts elided) down to its heading's width, so the columns after it stay in view.
void fitColumns(QTreeWidget& table, int stretch) {
    QFont headingFont = table.font();
    headingFont.setPixelSize(10);
    headingFont.setWeight(QFont::DemiBold);
    QFont body = table.font();
    body.setPixelSize(11);
    const QFontMetrics heading(headingFont);
    constexpr int padding = 2 * 6 + 8;
    const int columns = table.columnCount();
    std::vector<int> need(static_cast<std::size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        if (table.isColumnHidden(c)) continue;
        int w = heading.horizontalAdvance(table.headerItem()->text(c));
        for (int r = 0; r < std::min(table.topLevelItemCount(), 200); ++r) {
            const QTreeWidgetItem* item = table.topLevelItem(r);
            const QFont font = item->data(c, Qt::FontRole).isValid() ? item->font(c) : body;
            w = std::max(w, QFontMetrics(font).horizontalAdvance(item->text(c)) +
                                item->data(c, extraWidthRole).toInt());
        }
        need[static_cast<std::size_t>(c)] = w + padding;
    }
    const int shortest = heading.horizontalAdvance(table.headerItem()->text(stretch)) + padding;
    int rest = table.viewport()->width();
    for (int c = 0; c < columns; ++c)
        if (c != stretch && !table.isColumnHidden(c)) rest -= need[static_cast<std::size_t>(c)];
    for (int c = 0; c < columns; ++c)
        if (!table.isColumnHidden(c))
            table.setColumnWidth(c, c == stretch ? std::max(rest, std::min(need[static_cast<std::size_t>(c)], shortest))
                                                 : need[static_cast<std::size_t>(c)]);
}

// A screen reader meets an activity table as a list: the headings shown, then one element per row,
// named by the row's whole label (kept in the row's accessible text) with its tooltip as description;
// the cells are not elements of their own. Rows are found by address among the table's rows, and the
// table drops the elements of its rows whenever it refills them.
class TableHeadingAccessible : public DiduzUI::DrawnAccessible {
  public:
    TableHeadingAccessible(QTreeWidget* table, int column) : table_(table), column_(column) {}
    bool isValid() const override { return table_ && column_ < table_->columnCount(); }
    QWidget* owner() const override { return table_; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? table_->headerItem()->text(column_) : QString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        QHeaderView* h = table_->header();
        const QRect local(h->sectionViewportPosition(column_), 0, h->sectionSize(column_), h->height());
        return QRect(h->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        return s;
    }

  private:
    QPointer<QTreeWidget> table_;
    int column_;
};

class TableRowAccessible : public DiduzUI::DrawnAccessible {
  public:
    TableRowAccessible(QTreeWidget* table, QTreeWidgetItem* item) : table_(table), item_(item) {}
    bool isValid() const override { return row() >= 0; }
    QWidget* owner() const override { return table_; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override {
        if (row() < 0) return {};
        if (t == QAccessible::Name) return item_->data(0, Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description) return item_->toolTip(0);
        return {};
    }
    QRect rect() const override {
        if (row() < 0) return {};
        const QRect local = table_->visualItemRect(item_).intersected(table_->viewport()->rect());
        return local.isEmpty() ? QRect() : QRect(table_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (row() < 0) {
            s.invalid = true;
            return s;
        }
        s.readOnly = true;
        s.invisible = rect().isEmpty();
        return s;
    }
    int row() const { return table_ ? table_->indexOfTopLevelItem(item_) : -1; }

  private:
    QPointer<QTreeWidget> table_;
    QTreeWidgetItem* item_;  // compared, dereferenced only while it is a row of the table
};

class ActivityTableAccessible : public QAccessibleWidget {
  public:
    explicit ActivityTableAccessible(QTreeWidget* table) : QAccessibleWidget(table, QAccessible::List) {}
    ~ActivityTableAccessible() override {
        forgetRows();
        for (const auto& [column, id] : headings_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return static_cast<int>(columns().size()) + table()->topLevelItemCount(); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<int> shown = columns();
        if (index < 0) return nullptr;
        if (index < static_cast<int>(shown.size())) return heading(shown[static_cast<std::size_t>(index)]);
        QTreeWidgetItem* item = table()->topLevelItem(index - static_cast<int>(shown.size()));
        if (!item) return nullptr;
        if (const auto it = rows_.find(item); it != rows_.end())
            if (auto* existing = QAccessible::accessibleInterface(it->second); existing && existing->isValid()) return existing;
        auto* element = new TableRowAccessible(table(), item);
        rows_[item] = QAccessible::registerAccessibleInterface(element);
        return element;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (const auto* row = dynamic_cast<const TableRowAccessible*>(c); row && row->row() >= 0)
            return static_cast<int>(columns().size()) + row->row();
        const std::vector<int> shown = columns();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (const auto it = headings_.find(shown[i]); it != headings_.end() && QAccessible::accessibleInterface(it->second) == c)
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QTreeWidgetItem* item = table()->itemAt(table()->viewport()->mapFromGlobal(QPoint(x, y)));
        return item ? child(static_cast<int>(columns().size()) + table()->indexOfTopLevelItem(item)) : nullptr;
    }
    // Drops the elements of the rows shown so far; a reader that still holds one finds it gone.
    void forgetRows() {
        for (const auto& [item, id] : rows_) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

  private:
    QTreeWidget* table() const { return static_cast<QTreeWidget*>(widget()); }
    std::vector<int> columns() const {
        std::vector<int> shown;
        for (int c = 0; c < table()->columnCount(); ++c)
            if (!table()->isColumnHidden(c)) shown.push_back(c);
        return shown;
    }
    QAccessibleInterface* heading(int column) const {
        if (const auto it = headings_.find(column); it != headings_.end())
            if (auto* existing = QAccessible::accessibleInterface(it->second)) return existing;
        auto* element = new TableHeadingAccessible(table(), column);
        headings_[column] = QAccessible::registerAccessibleInterface(element);
        return element;
    }
    mutable std::map<QTreeWidgetItem*, QAccessible::Id> rows_;
    mutable std::map<int, QAccessible::Id> headings_;
};

void installTableAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // The tables have no meta-object of their own: they are asked for as tree widgets.
            if (key == QLatin1String("QTreeWidget") &&
                (dynamic_cast<RequestTable*>(object) || dynamic_cast<ChangeTable*>(object)))
                return new ActivityTableAccessible(static_cast<QTreeWidget*>(object));
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

// With accessibility on, the tree widget under construction is asked for as a plain tree before it is
// one of these tables; that element is dropped so the next request gets the list above.
void takeOverAccessible(QTreeWidget& table) {
    installTableAccessible();
    if (auto* made = QAccessible::queryAccessibleInterface(&table); made && !dynamic_cast<ActivityTableAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// Before a table refills its rows: the elements of the old ones go.
void forgetRowElements(QTreeWidget& table) {
    if (auto* element = dynamic_cast<ActivityTableAccessible*>(QAccessible::queryAccessibleInterface(&table)))
        element->forgetRows();
}

QColor statusColor(std::int64_t status) {
    if (status >= 500) return StudioWidgets::color(P::danger());
    if (status >= 400) return StudioWidgets::color(P::warning());
    return StudioWidgets::color(P::success());
}

// The author's badge: the kind's symbol and colour, in light and dark appearance.
struct Badge {
    const char* symbol;
    DiduzUI::DynamicColor color;
};
Badge badge(DiduzCommands::CommandActor::Kind kind) {
    using K = DiduzCommands::CommandActor::Kind;
    using C = DiduzUI::DynamicColor;
    switch (kind) {
        case K::ui:
            break;
        case K::cli:
            return {"terminal", C::twoWay(0x0E7490, 0x22D3EE)};
        case K::api:
            return {"network", C::twoWay(0xB45309, 0xFBBF24)};
        case K::agent:
            return {"sparkles", C::twoWay(0x9333EA, 0xC792FF)};
        case K::applescript:
            return {"applescript", C::twoWay(0x2563EB, 0x7AA9FF)};
        case K::shortcuts:
            return {"square.stack.3d.up", C::twoWay(0xBE185D, 0xFF7EB6)};
        case K::workflow:
            return {"flowchart", C::twoWay(0x12925A, 0x34D399)};
    }
    return {"cursorarrow", P::textSecondary()};
}

constexpr int cellPadding = 6;
constexpr int badgeSymbol = 10, badgeGap = 4, badgeInset = 6;
constexpr int failedSymbol = 10, marksGap = 5;

QFont badgeFont(const QFont& base) {
    QFont f = base;
    f.setWeight(QFont::Medium);
    return f;
}
QFont chipFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(std::max(8, base.pixelSize() > 0 ? base.pixelSize() - 1 : 10));
    f.setWeight(QFont::Medium);
    return f;
}
const QString previewText = QStringLiteral("Preview");
// What the failed mark says to a screen reader; the row is one element, so its name carries it.
const QString failedText = QStringLiteral("Failed");
int chipWidth(const QFont& base) {
    return QFontMetrics(chipFont(base)).horizontalAdvance(previewText) + 12;
}

// Draws the Author cell as the author's capsule, and the What-changed cell with the failed mark before
// the summary and the Preview chip after it; every other cell as the table draws it.
class ChangeCellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != 1 && index.column() != 4) return QStyledItemDelegate::paint(p, option, index);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect cell = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (index.column() == 1)
            paintBadge(*p, cell, text, option.font,
                       static_cast<DiduzCommands::CommandActor::Kind>(index.data(kindRole).toInt()));
        else
            paintWhat(*p, cell, text, option.font, index.data(Qt::ForegroundRole).value<QBrush>().color(),
                      index.data(failedRole).toBool(), index.data(previewRole).toBool());
        p->restore();
    }

    // Rows tall enough for the capsule.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), QFontMetrics(badgeFont(option.font)).height() + 8));
        return size;
    }

  private:
    static void paintBadge(QPainter& p, const QRect& cell, const QString& name, const QFont& base,
                           DiduzCommands::CommandActor::Kind kind) {
        const Badge look = badge(kind);
        const QColor color = StudioWidgets::color(look.color);
        const QFont font = badgeFont(base);
        const QFontMetrics fm(font);
        const int room = cell.width() - 2 * badgeInset - badgeSymbol - badgeGap;
        const QString shown = fm.elidedText(name, Qt::ElideRight, std::max(room, 0));
        const int h = std::max(fm.height(), badgeSymbol) + 4;
        const int w =
            std::min(cell.width(), 2 * badgeInset + badgeSymbol + badgeGap + fm.horizontalAdvance(shown));
        const QRectF capsule(cell.left(), cell.center().y() - h / 2.0 + 0.5, w, h);
        QColor fill = color;
        fill.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(capsule, h / 2.0, h / 2.0);
        const QRectF symbol(capsule.left() + badgeInset, capsule.center().y() - badgeSymbol / 2.0,
                            badgeSymbol, badgeSymbol);
        DiduzUI::paintChromeSymbol(p, symbol, look.symbol, color, 1.2);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(symbol.right() + badgeGap, capsule.top(),
                          capsule.right() - badgeInset - symbol.right() - badgeGap, capsule.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    static void paintWhat(QPainter& p, const QRect& cell, const QString& summary, const QFont& font,
                          const QColor& textColor, bool failed, bool preview) {
        int x = cell.left();
        if (failed) {
            DiduzUI::paintChromeSymbol(
                p, QRectF(x, cell.center().y() - failedSymbol / 2.0 + 0.5, failedSymbol, failedSymbol),
                "xmark.octagon.fill", StudioWidgets::color(P::danger()), 1.2);
            x += failedSymbol + marksGap;
        }
        const int chip = preview ? chipWidth(font) : 0;
        const QFontMetrics fm(font);
        const int room = std::max(0, cell.right() - x - (preview ? chip + marksGap : 0));
        const QString shown = fm.elidedText(summary, Qt::ElideRight, room);
        p.setFont(font);
        p.setPen(textColor);
        p.drawText(QRect(x, cell.top(), room, cell.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (!preview) return;
        const QFont cf = chipFont(font);
        const QFontMetrics cm(cf);
        const int h = cm.height() + 2;
        const QRectF box(x + fm.horizontalAdvance(shown) + marksGap, cell.center().y() - h / 2.0 + 0.5, chip,
                         h);
        const QColor tint = StudioWidgets::color(P::accentSecondary());
        p.setPen(QPen(tint, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), h / 2.0, h / 2.0);
        p.setFont(cf);
        p.drawText(box, Qt::AlignCenter, previewText);
    }
};

}  // namespace

RequestTable::RequestTable(bool showClient, QWidget* parent) : QTreeWidget(parent), showClient_(showClient) {
    takeOverAccessible(*this);
    setObjectName("request-table");
    setUp(*this, {"Time", "Client", "Method", "Route", "Status", "Duration"},
          {std::max(92, timeWidth("00:00:00.000")), 120, 64, 0, 60, 70});
    // A route too long for the room left loses its middle, keeping its start and its last parameter.
    setTextElideMode(Qt::ElideMiddle);
    setColumnHidden(1, !showClient_);
    fitColumns(*this, 3);
}

void RequestTable::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fitColumns(*this, 3);
}

void RequestTable::setEntries(const std::vector<AutomationHTTP::AuditEntry>& entries) {
    if (entries == shown_) return;
    shown_ = entries;
    setUpdatesEnabled(false);
    forgetRowElements(*this);
    clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(entries.size()));
    const QFont& mono = timeFont();
    for (const auto& e : entries) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, q(StudioFormat::timeMillis(e.time)));
        row->setFont(0, mono);
        row->setText(1, e.clientName ? q(*e.clientName) : dash);
        row->setText(2, q(e.method));
        row->setText(3, e.route ? q(*e.route) : dash);
        row->setFont(3, mono);
        row->setText(4, (e.status >= 400 ? QString::fromUtf8("\xE2\x9A\xA0 ") : QString()) + QString::number(e.status));
        row->setForeground(4, statusColor(e.status));
        row->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(5, q(StudioFormat::milliseconds(e.durationMs)));
        row->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
        const QString help = e.errorCode ? q(*e.errorCode + " \xC2\xB7 " + e.requestID) : q(e.requestID);
        for (int c = 0; c < 6; ++c) row->setToolTip(c, help);
        // Heard as one element: method, route, status and client, the client even with its column hidden.
        row->setData(0, Qt::AccessibleTextRole,
                     q(e.method) + " " + (e.route ? q(*e.route) : QString()) + ", " + QString::number(e.status) + ", " +
                         (e.clientName ? q(*e.clientName) : QString()));
        rows.push_back(row);
    }
    addTopLevelItems(rows);
    fitColumns(*this, 3);
    setUpdatesEnabled(true);
}

ChangeTable::ChangeTable(std::function<std::string(const std::optional<DiduzCommands::WorkbookID>&)> workbookName,
                         QWidget* parent)
    : QTreeWidget(parent), workbookName_(std::move(workbookName)) {
    takeOverAccessible(*this);
    setObjectName("change-table");
    setUp(*this, {"Time", "Author", "Command", "Workbook", "What changed", "Revision"},
          {std::max(70, timeWidth("00:00:00")), 150, 150, 120, 0, 90});
    setColumnHidden(3, !workbookName_);
    setItemDelegate(new ChangeCellDelegate(this));
    fitColumns(*this, 4);
}

void ChangeTable::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fitColumns(*this, 4);
}

void ChangeTable::setLines(const std::vector<ChangeLine>& lines) {
    if (lines == shown_) return;
    shown_ = lines;
    setUpdatesEnabled(false);
    forgetRowElements(*this);
    clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(lines.size()));
    const QFont& mono = timeFont();
    QFont body = font();
    body.setPixelSize(11);
    for (const auto& l : lines) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, q(StudioFormat::time(l.time)));
        row->setFont(0, mono);
        row->setText(1, q(l.actorName));
        row->setData(1, kindRole, static_cast<int>(l.actor.kind));
        row->setData(1, extraWidthRole, 2 * badgeInset + badgeSymbol + badgeGap + 4);
        row->setText(2, q(l.command));
        row->setFont(2, mono);
        if (workbookName_) row->setText(3, q(workbookName_(l.workbook)));
        row->setText(4, q(l.summary));
        row->setData(4, failedRole, l.failed);
        row->setData(4, previewRole, l.preview);
        row->setData(4, extraWidthRole,
                     (l.failed ? failedSymbol + marksGap : 0) + (l.preview ? chipWidth(body) + marksGap : 0));
        row->setForeground(4, StudioWidgets::color(l.failed ? P::textPrimary() : P::textSecondary()));
        row->setText(5, q(revisionText(l)));
        row->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
        const QString help = q(l.summary + (l.errorCode ? " (" + *l.errorCode + ")" : std::string()));
        for (int c = 0; c < 6; ++c) row->setToolTip(c, help);
        // The marks drawn around what changed are read where they stand: "Failed" before the summary,
        // "Preview" after it.
        QString heard = q(l.actorName + ", " + l.command + ", ");
        if (l.failed) heard += failedText + QStringLiteral(", ");
        heard += q(l.summary);
        if (l.preview) heard += QStringLiteral(", ") + previewText;
        row->setData(0, Qt::AccessibleTextRole, heard);
        rows.push_back(row);
    }
    addTopLevelItems(rows);
    fitColumns(*this, 4);
    setUpdatesEnabled(true);
}

}  // namespace FeatureAutomation
