#include "DiduzUI/Views/WorkbookWindowView.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTimer>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/FormulaBarModel.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/StatusBarModel.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"

namespace DiduzUI {

namespace {

QColor qcolor(const DynamicColor& c) {
    const Color r = c.resolve(Appearance::aqua);
    return QColor::fromRgbF(static_cast<float>(r.red), static_cast<float>(r.green), static_cast<float>(r.blue),
                            static_cast<float>(r.alpha));
}

QFont uiFont(double size, bool strong = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(size);
    if (strong) f.setWeight(QFont::DemiBold);
    return f;
}

constexpr int formulaBarHeight = static_cast<int>(ZELK::Layout::formulaBarHeight);
constexpr int tabsHeight = static_cast<int>(ZELK::Layout::tabsHeight);
constexpr int statusHeight = static_cast<int>(ZELK::Layout::statusBarHeight);

}  // namespace

WorkbookWindowView::WorkbookWindowView(std::shared_ptr<WorkbookSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("workbook-window"));
    grid_ = new GridWidget(session_, this);
    nameBox_ = new QLabel(this);
    nameBox_->setObjectName(QStringLiteral("name-box"));
    nameBox_->setAccessibleName(QString::fromStdString(L("Name Box")));
    nameBox_->setFont(uiFont(12));
    nameBox_->setAlignment(Qt::AlignCenter);
    formula_ = new QLineEdit(this);
    formula_->setObjectName(QStringLiteral("formula-bar"));
    formula_->setAccessibleName(QString::fromStdString(L("Formula")));
    formula_->setFont(uiFont(12));
    formula_->setFrame(false);
    formula_->setReadOnly(true);  // typing into the field comes with the formula field's editing
    auto& chrome = WorkspaceChrome::of(*session_);
    chrome.focusGrid = [this] { grid_->setFocus(Qt::OtherFocusReason); };
    host_.lastInspectorPane = chrome.lastInspectorPane.get();
    host_.sidebarSection = chrome.sidebarSection.get();
    for (const auto& [command, text] : ChromeHooks::shared().shortcuts) host_.shortcuts[std::string(toString(command))] = text;
    host_.setZoom = [this](double z) { session_->zoom.set(std::clamp(z, 0.25, 4.0)); };
    listen_ = session_->addListener([this] { refresh(); });
    summaryWatch_ = chrome.summary->summary.observe([this](const SelectionSummary&) { update(statusRect()); });
    paletteWatch_ = chrome.isCommandPaletteVisible.observe([this](const bool& v) {
        // Closing runs inside the palette's own handler: remove the view once that has returned.
        QTimer::singleShot(0, this, [this, v] { showPalette(v); });
    });
    refresh();
}

WorkbookWindowView::~WorkbookWindowView() {
    palette_.reset();
    WorkspaceChrome::of(*session_).focusGrid = nullptr;
}

void WorkbookWindowView::showPalette(bool visible) {
    if (!visible) {
        palette_.reset();
        return;
    }
    if (palette_) return;
    palette_ = std::make_unique<CommandPaletteView>(*session_, host_, [this] {
        ChromeOperations::hideCommandPalette(*session_);
        ChromeOperations::focusGrid(*session_);
    }, 1.0, this);
    palette_->setGeometry(rect());
    palette_->show();
    palette_->raise();
}

QRect WorkbookWindowView::tabsRect() const { return QRect(0, height() - statusHeight - tabsHeight, width(), tabsHeight); }
QRect WorkbookWindowView::statusRect() const { return QRect(0, height() - statusHeight, width(), statusHeight); }

void WorkbookWindowView::resizeEvent(QResizeEvent*) {
    const int nameWidth = 92;
    nameBox_->setGeometry(6, 5, nameWidth, formulaBarHeight - 10);
    formula_->setGeometry(nameWidth + 30, 5, std::max(0, width() - nameWidth - 36), formulaBarHeight - 10);
    grid_->setGeometry(0, formulaBarHeight, width(), std::max(0, height() - formulaBarHeight - tabsHeight - statusHeight));
    if (palette_) palette_->setGeometry(rect());
}

void WorkbookWindowView::refresh() {
    FormulaBarModel bar(*session_);
    nameBox_->setText(QString::fromStdString(bar.selectionLabel()));
    std::string input;
    if (session_->isEditing.get()) {
        input = session_->editText.get();
    } else {
        const auto cell = session_->selection().active;
        input = session_->engine().inputText(session_->diduzIndex(), cell.row, cell.col, session_->syntax());
    }
    if (formula_->text().toStdString() != input) formula_->setText(QString::fromStdString(input));
    WorkspaceChrome::of(*session_).summary->update(session_);
    update(tabsRect());
    update(statusRect());
}

void WorkbookWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), formulaBarHeight), qcolor(ZELK::Palette::surface()));
    p.setPen(qcolor(ZELK::Palette::hairline()));
    p.drawLine(0, formulaBarHeight - 1, width(), formulaBarHeight - 1);
    p.drawLine(104, 6, 104, formulaBarHeight - 7);
    p.setPen(qcolor(ZELK::Palette::textSecondary()));
    p.setFont(uiFont(12, true));
    p.drawText(QRect(106, 0, 14, formulaBarHeight), Qt::AlignCenter, QStringLiteral("ƒ"));
    paintTabs(p, tabsRect());
    paintStatus(p, statusRect());
}

void WorkbookWindowView::paintTabs(QPainter& p, const QRect& area) {
    p.fillRect(area, qcolor(ZELK::Palette::surfaceRaised()));
    p.setPen(qcolor(ZELK::Palette::hairline()));
    p.drawLine(area.topLeft(), area.topRight());
    const auto& sheets = session_->workbook().sheets;
    const std::int64_t active = session_->diduzIndex();
    int x = area.left() + 8;
    p.setFont(uiFont(11));
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i]->meta().isHidden) continue;
        const QString name = QString::fromStdString(sheets[i]->name());
        const int w = p.fontMetrics().horizontalAdvance(name) + 24;
        const QRect tab(x, area.top() + 3, w, area.height() - 6);
        const bool on = static_cast<std::int64_t>(i) == active;
        if (on) {
            p.setPen(qcolor(ZELK::Palette::hairline()));
            p.setBrush(qcolor(ZELK::Palette::surface()));
            p.drawRoundedRect(tab, 5, 5);
            p.fillRect(QRect(tab.left() + 6, tab.bottom() - 1, tab.width() - 12, 2), qcolor(ZELK::Palette::accentText()));
        }
        p.setFont(uiFont(11, on));
        p.setPen(qcolor(on ? ZELK::Palette::textPrimary() : ZELK::Palette::textSecondary()));
        p.drawText(tab, Qt::AlignCenter, name);
        x += w + 4;
    }
    p.setPen(qcolor(ZELK::Palette::textSecondary()));
    p.setFont(uiFont(14));
    p.drawText(QRect(x + 2, area.top(), 20, area.height()), Qt::AlignCenter, QStringLiteral("+"));
}

void WorkbookWindowView::paintStatus(QPainter& p, const QRect& area) {
    p.fillRect(area, qcolor(ZELK::Palette::surface()));
    p.setPen(qcolor(ZELK::Palette::hairline()));
    p.drawLine(area.topLeft(), area.topRight());
    const auto mode = StatusBarModel::mode(*session_);
    p.setFont(uiFont(11, mode.kind != StatusBarModel::Mode::Kind::ready));
    p.setPen(qcolor(mode.kind == StatusBarModel::Mode::Kind::ready ? ZELK::Palette::textTertiary() : ZELK::Palette::accentText()));
    p.drawText(area.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(mode.title));
    p.setPen(qcolor(ZELK::Palette::textSecondary()));
    if (const auto& message = session_->statusMessage.get()) {
        p.setFont(uiFont(11));
        p.drawText(area.adjusted(90, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(*message));
    }
    // The selection figures, as many as fit between the lead and the zoom.
    auto& summary = *WorkspaceChrome::of(*session_).summary;
    if (const auto& display = session_->workspace().displayProvider; display && !summary.isPending.get()) {
        p.setFont(uiFont(11));
        const QFontMetricsF fm(p.font());
        auto rowWidth = [&fm](const std::vector<StatusBarModel::Figure>& row) {
            double w = 0;
            for (const auto& f : row) w += fm.horizontalAdvance(QString::fromStdString(f.label + " " + f.value)) + 12;
            return w;
        };
        const auto row = StatusBarModel::fitting(StatusBarModel::figures(summary.summary.get(), *display),
                                                 area.width() / 2.0, rowWidth);
        double x = area.right() - 70 - rowWidth(row);
        for (const auto& f : row) {
            const QString label = QString::fromStdString(f.label), value = QString::fromStdString(f.value);
            p.setPen(qcolor(ZELK::Palette::textTertiary()));
            p.drawText(QPointF(x, area.center().y() + 4), label);
            x += fm.horizontalAdvance(label) + 4;
            p.setPen(qcolor(ZELK::Palette::textPrimary()));
            p.drawText(QPointF(x, area.center().y() + 4), value);
            x += fm.horizontalAdvance(value) + 12;
        }
    }
    p.setPen(qcolor(ZELK::Palette::textSecondary()));
    p.setFont(uiFont(11));
    const int percent = static_cast<int>(std::lround(session_->zoom.get() * 100));
    p.drawText(area.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight, QString("%1%").arg(percent));
}

}  // namespace DiduzUI
