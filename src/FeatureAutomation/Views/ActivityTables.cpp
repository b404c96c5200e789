#include "FeatureAutomation/Views/ActivityTables.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QHeaderView>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
const QString dash = QString::fromUtf8("\xE2\x80\x94");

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
// column `stretch` as wide as what is left, or as its own need where less is left.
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
            w = std::max(w, QFontMetrics(font).horizontalAdvance(item->text(c)));
        }
        need[static_cast<std::size_t>(c)] = w + padding;
    }
    int rest = table.viewport()->width();
    for (int c = 0; c < columns; ++c)
        if (c != stretch && !table.isColumnHidden(c)) rest -= need[static_cast<std::size_t>(c)];
    for (int c = 0; c < columns; ++c)
        if (!table.isColumnHidden(c))
            table.setColumnWidth(c, c == stretch ? std::max(rest, need[static_cast<std::size_t>(c)]) : need[static_cast<std::size_t>(c)]);
}

QColor statusColor(std::int64_t status) {
    if (status >= 500) return StudioWidgets::color(P::danger());
    if (status >= 400) return StudioWidgets::color(P::warning());
    return StudioWidgets::color(P::success());
}

}  // namespace

RequestTable::RequestTable(bool showClient, QWidget* parent) : QTreeWidget(parent), showClient_(showClient) {
    setObjectName("request-table");
    setUp(*this, {"Time", "Client", "Method", "Route", "Status", "Duration"},
          {std::max(92, timeWidth("00:00:00.000")), 120, 64, 0, 60, 70});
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
        rows.push_back(row);
    }
    addTopLevelItems(rows);
    fitColumns(*this, 3);
    setUpdatesEnabled(true);
}

ChangeTable::ChangeTable(std::function<std::string(const std::optional<DiduzCommands::WorkbookID>&)> workbookName,
                         QWidget* parent)
    : QTreeWidget(parent), workbookName_(std::move(workbookName)) {
    setObjectName("change-table");
    setUp(*this, {"Time", "Author", "Command", "Workbook", "What changed", "Revision"},
          {std::max(70, timeWidth("00:00:00")), 150, 150, 120, 0, 90});
    setColumnHidden(3, !workbookName_);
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
    clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(lines.size()));
    const QFont& mono = timeFont();
    for (const auto& l : lines) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, q(StudioFormat::time(l.time)));
        row->setFont(0, mono);
        row->setText(1, q(l.actorName));
        row->setText(2, q(l.command));
        row->setFont(2, mono);
        if (workbookName_) row->setText(3, q(workbookName_(l.workbook)));
        QString what = q(l.summary);
        if (l.failed) what = QString::fromUtf8("\xE2\x9B\x94 ") + what;
        if (l.preview) what += "  [Preview]";
        row->setText(4, what);
        row->setForeground(4, StudioWidgets::color(l.failed ? P::textPrimary() : P::textSecondary()));
        row->setText(5, q(revisionText(l)));
        row->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
        const QString help = q(l.summary + (l.errorCode ? " (" + *l.errorCode + ")" : std::string()));
        for (int c = 0; c < 6; ++c) row->setToolTip(c, help);
        rows.push_back(row);
    }
    addTopLevelItems(rows);
    fitColumns(*this, 4);
    setUpdatesEnabled(true);
}

}  // namespace FeatureAutomation
