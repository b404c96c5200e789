/*
 * Builds the compatibility report, the settings window and the page setup dialog out of plain
 * widgets. The two dialogs are shown without blocking: the functions return at once, and the
 * outcome arrives later through a callback or a button's handler. The report answers its callback
 * once and then deletes itself. In the settings window a control writes its change straight to
 * AppSettings, so there is nothing to confirm. Page setup instead collects edits in a shared
 * model, where one refresh step copies the widgets in, shows what is refused and decides whether
 * Apply can be pressed. The helper classes at the top draw the report's rows, keep stored numbers
 * intact and describe the settings tabs to assistive tools.
 */
#include "App/Dialogs.hpp"
#include "App/DialogParts.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QButtonGroup>
#include <QLocale>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QAbstractItemView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "App/Application.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "Shell/AppSettings.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/PageSetupModel.hpp"

namespace ZelkVedur {

using namespace DialogParts;

namespace {

using Severity = DiduzIO::CompatibilityIssue::Severity;

// The switch has no default, so a compiler can warn when a severity is added without a colour.
QColor severityColor(Severity s) {
    namespace T = DiduzUI::ZELK::Tokens;
    switch (s) {
    case Severity::loss: return tokenColor(T::danger);
    case Severity::warning: return tokenColor(T::warning);
    case Severity::info: return tokenColor(T::accent);
    }
    // Reached only by a value outside the enumerators. The row delegate makes its severity by
    // casting an integer from the item's data, so the function still has to return something.
    return tokenColor(T::accent);
}

// The severity's mark in its colour, filling `box`: a stop sign with a cross for a loss, a triangle with
// an exclamation mark for a change, a disc with an i for a note.
void paintSeverity(QPainter& p, const QRectF& box, Severity s) {
    // The painter belongs to the caller, which may go on drawing with it; the save and the restore
    // at the end keep this pen, brush and antialiasing from leaking out.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = severityColor(s);
    const QPointF c = box.center();
    // Half the shorter side, so the mark keeps its proportions and is centred in a box that is not
    // square.
    const double r = std::min(box.width(), box.height()) / 2;
    // The inner sign is drawn in the surface colour, which makes it look cut out of the shape. Its
    // stroke grows with the mark: a radius of 6.5 gives 1.82, and below a radius of 5 the minimum
    // of 1.4 takes over. The round cap matters for the dots drawn further down.
    QPen mark(tokenColor(DiduzUI::ZELK::Tokens::surface), std::max(1.4, r * 0.28), Qt::SolidLine, Qt::RoundCap);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (s) {
    case Severity::loss: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Corners lie 45 degrees apart, starting at 22.5, so that no corner sits on an axis
            // and the octagon has a flat top, bottom and sides. Starting at 0 would stand it on a
            // point.
            const double a = (22.5 + 45.0 * i) * 3.14159265358979 / 180.0;
            octagon << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        }
        p.drawPolygon(octagon);
        p.setPen(mark);
        // The cross reaches 38 percent of the radius from the centre in both directions, about 2.5
        // for a radius of 6.5, and so stays well inside the octagon.
        const double d = r * 0.38;
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
        break;
    }
    case Severity::warning: {
        QPolygonF triangle;
        // Y grows downwards here: the tip is above the centre and the base below it. The
        // exclamation mark drawn next is placed from the same centre.
        triangle << QPointF(c.x(), c.y() - r * 0.95) << QPointF(c.x() + r, c.y() + r * 0.8) << QPointF(c.x() - r, c.y() + r * 0.8);
        p.drawPolygon(triangle);
        p.setPen(mark);
        p.drawLine(QPointF(c.x(), c.y() - r * 0.35), QPointF(c.x(), c.y() + r * 0.15));
        // A single point drawn with a round cap comes out as a disc as wide as the pen; this is
        // the dot of the exclamation mark, and of the i below.
        p.drawPoint(QPointF(c.x(), c.y() + r * 0.5));
        break;
    }
    case Severity::info:
        p.drawEllipse(c, r, r);
        p.setPen(mark);
        p.drawLine(QPointF(c.x(), c.y() - r * 0.1), QPointF(c.x(), c.y() + r * 0.5));
        p.drawPoint(QPointF(c.x(), c.y() - r * 0.48));
        break;
    }
    p.restore();
}

// A severity's mark as a small widget of its own (the counts row).
class SeverityMark : public QWidget {
  public:
    explicit SeverityMark(Severity severity) : severity_(severity) { setFixedSize(14, 14); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Half a pixel is taken off on all sides, so that the smoothed edge is not cut at the
        // widget's border. The 14 by 14 widget thus gets a 13 by 13 mark, the size used in the
        // rows.
        paintSeverity(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), severity_);
    }

  private:
    Severity severity_;
};

// One issue row: the mark in a 16-point column, then the feature (semibold) and its location
// (monospaced, tertiary) on one line, the detail (secondary, wrapped) below.
class IssueRowDelegate : public QStyledItemDelegate {
  public:
    explicit IssueRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    // The parts of an issue are stored under separate roles because they are drawn in different
    // fonts and colours. The display role holds the whole issue as one sentence, which this
    // delegate does not draw.
    static constexpr int featureRole = Qt::UserRole + 1, locationRole = Qt::UserRole + 2, detailRole = Qt::UserRole + 3,
                         severityRole = Qt::UserRole + 4;

    // The base class is not called, so neither a selection background nor the display text is
    // painted; that text would otherwise lie over the parts. Positions come from `layout`, which
    // `sizeHint` uses too, so what is drawn fits the height that was reserved.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Rects r = layout(option, index);
        paintSeverity(*p, r.mark, static_cast<Severity>(index.data(severityRole).toInt()));
        p->save();
        p->setFont(featureFont(option));
        p->setPen(tokenColor(DiduzUI::ZELK::Tokens::textPrimary));
        p->drawText(r.feature, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data(featureRole).toString());
        // The rectangle is empty when the issue has no location, and also when a long feature name
        // left no width for it.
        if (!r.location.isEmpty()) {
            p->setFont(locationFont(option));
            p->setPen(tokenColor(DiduzUI::ZELK::Tokens::textTertiary));
            p->drawText(r.location, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                        QFontMetrics(locationFont(option)).elidedText(index.data(locationRole).toString(), Qt::ElideRight,
                                                                      static_cast<int>(r.location.width())));
        }
        p->setFont(detailFont(option));
        p->setPen(tokenColor(DiduzUI::ZELK::Tokens::textSecondary));
        p->drawText(r.detail, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(detailRole).toString());
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Rects r = layout(option, index);
        return QSize(option.rect.width(), static_cast<int>(std::ceil(r.detail.bottom() - option.rect.top())) + margin);
    }

  private:
    static constexpr int margin = 2, side = 8;
    // In the coordinates of the view, as they start from the option's rectangle, so `paint` can
    // use them without shifting.
    struct Rects {
        QRectF mark, feature, location, detail;
    };
    // `sized` converts from pixels at 96 to the inch: 12.5 here becomes a font of 9.375 points.
    static QFont featureFont(const QStyleOptionViewItem& o) { return sized(o.font, 12.5, QFont::DemiBold); }
    // The style hint makes the toolkit look for another fixed-width font where the named family is
    // not installed.
    static QFont locationFont(const QStyleOptionViewItem& o) {
        QFont f = sized(o.font, 11);
        f.setFamily("Liberation Mono");
        f.setStyleHint(QFont::Monospace);
        return f;
    }
    static QFont detailFont(const QStyleOptionViewItem& o) { return sized(o.font, 12); }

    // The one place where a row is measured. A change here moves the drawing and the row height
    // together; measuring separately in either caller would let them drift apart.
    Rects layout(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        // The list lays rows out before it has a width; its viewport gives the width they will get.
        double width = option.rect.width();
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && width <= 0)
            width = view->viewport()->width();
        const double left = option.rect.left() + side, top = option.rect.top() + margin;
        const QFontMetricsF fm(featureFont(option)), lm(locationFont(option)), dm(detailFont(option));
        Rects r;
        r.mark = QRectF(left + 1, top + (fm.height() - 13) / 2, 13, 13);
        // The text starts after the 16-wide mark column and a gap of 8. In a row 600 wide that
        // begins at 0, `left` is 8, the text starts at 32 and is 600 - 32 - 8 = 560 wide. The
        // minimum of 40 keeps the wrapping width positive in a very narrow view.
        const double textLeft = left + 16 + 8, textWidth = std::max(40.0, width - (textLeft - option.rect.left()) - side);
        const QString feature = index.data(featureRole).toString();
        // The extra 1 gives the measured text a little room. A name wider than the column is held
        // to the column's width, which leaves the location a width of 0.
        const double featureWidth = std::min(textWidth, fm.horizontalAdvance(feature) + 1);
        r.feature = QRectF(textLeft, top, featureWidth, fm.height());
        if (const QString location = index.data(locationRole).toString(); !location.isEmpty()) {
            const double at = textLeft + featureWidth + 6;
            // The location is drawn against the bottom of this rectangle. Its height is the
            // feature's height less the feature's descent plus the location's own descent, which
            // puts both texts on one baseline though their fonts differ in size.
            r.location = QRectF(at, top, std::max(0.0, textLeft + textWidth - at), fm.height() - fm.descent() + lm.descent());
        }
        // Measured in a rectangle of practically unlimited height, so that the width alone decides
        // how the detail wraps.
        const QRectF wrapped =
            dm.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::AlignLeft | Qt::TextWordWrap, index.data(detailRole).toString());
        r.detail = QRectF(textLeft, top + fm.height() + 2, textWidth, wrapped.height());
        return r;
    }
};

// A report answers once: through its buttons only (Escape is its Cancel when it asks a question, and
// nothing when it only tells), never through the title bar.
class ReportDialog : public QDialog {
  public:
    // With the customised hints the title bar has a title but no close button. `asks` tells a
    // question, which can be cancelled, from a plain notice.
    ReportDialog(QWidget* parent, bool asks) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), asks_(asks) {}
    std::function<void(bool)> answer;

    // The flag is set before anything else, so a second press, or a callback that comes back here,
    // has no effect. The dialog is hidden before the answer goes out, so that a window opened by
    // the callback does not compete with it. Deletion is deferred because this runs inside the
    // click handler of one of the dialog's own buttons.
    void finish(bool value) {
        if (answered_) return;
        answered_ = true;
        hide();
        if (answer) answer(value);
        deleteLater();
    }

  protected:
    // QDialog sends Escape here. The base version is not called, since it would hide the dialog
    // without giving the callback an answer.
    void reject() override {
        if (asks_) finish(false);
    }
    // Turns down a request to close that comes from outside, for instance from the window manager,
    // until an answer was given.
    void closeEvent(QCloseEvent* event) override {
        if (!answered_) event->ignore();
    }

  private:
    bool asks_, answered_ = false;
};

}  // namespace

// Whether the report has a confirm title decides its form: with one it asks and `finish` gets true
// or false, without one it has a single OK and `finish` gets true. The dialog deletes itself after
// the answer, so the returned pointer must not be used or deleted after that.
QDialog* presentCompatibilityReport(QWidget* parent, CompatibilityReport report, std::function<void(bool)> finish) {
    namespace T = DiduzUI::ZELK::Tokens;
    auto* dialog = new ReportDialog(parent, report.confirmTitle.has_value());
    dialog->answer = std::move(finish);
    dialog->setObjectName("compatibility-report");
    // Window modality blocks the parent's window; without a parent there is nothing to block, so
    // the whole application is blocked instead.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(q(report.title));
    // The size does not follow the content. The list is the part that stretches, and it scrolls
    // when the issues need more room.
    dialog->setFixedSize(620, 460);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* title = new DiduzUI::HeadingLabel(q(report.title));
    title->setFont(sized(title->font(), 16, QFont::DemiBold));
    title->setAccessibleName(q(report.title));
    layout->addWidget(title);
    auto* message = new QLabel(q(report.message));
    message->setWordWrap(true);
    message->setFont(sized(message->font(), 12.5));
    QPalette secondary = message->palette();
    secondary.setColor(QPalette::WindowText, tokenColor(T::textSecondary));
    message->setPalette(secondary);
    layout->addWidget(message);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    for (const auto& c : report.counts()) {
        auto* entry = new QHBoxLayout;
        entry->setSpacing(4);
        entry->addWidget(new SeverityMark(c.severity));
        auto* text = new QLabel(QString("%1 %2").arg(c.count).arg(q(severityLabel(c.severity))));
        // The object name is built from the severity's own string and not from the label shown, so
        // rewording the label does not change it.
        text->setObjectName(QString("count-%1").arg(q(std::string(DiduzIO::toString(c.severity)))));
        text->setFont(sized(text->font(), 12, QFont::Medium));
        entry->addWidget(text);
        counts->addLayout(entry);
    }
    counts->addStretch();
    layout->addLayout(counts);
    auto* list = new QListWidget;
    list->setObjectName("compatibility-issues");
    list->setAccessibleName("Compatibility issues");
    // The rows are there to be read: they can be neither selected nor focused, so the keyboard
    // stays with the buttons.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    // Rows with a long detail can be tall; scrolling by pixels lets the reader stop in the middle
    // of one.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights depend on the width through the wrapped detail, so the rows are laid out again
    // when the list gets its real width. For the same reason they must not be treated as uniform,
    // which would give them the height of the first.
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(false);
    list->setSpacing(2);
    // The view does not take ownership of a delegate; having the list as its parent is what frees
    // it.
    list->setItemDelegate(new IssueRowDelegate(list));
    list->setStyleSheet(QString("QListWidget#compatibility-issues { border: 1px solid %1; border-radius: 8px; background: %2; }")
                            .arg(tokenColor(T::hairline).name(), tokenColor(T::surface).name()));
    for (const auto& issue : report.ordered()) {
        // Creating the item with the list as its parent appends it, so the rows keep the order of
        // `ordered()`.
        auto* item = new QListWidgetItem(list);
        item->setData(IssueRowDelegate::featureRole, q(issue.feature));
        item->setData(IssueRowDelegate::locationRole, issue.location ? q(*issue.location) : QString());
        item->setData(IssueRowDelegate::detailRole, q(issue.detail));
        item->setData(IssueRowDelegate::severityRole, static_cast<int>(issue.severity));
        // One sentence from the parts: the severity's label, a colon, the feature, a full stop,
        // the detail and, if there is one, the location.
        const QString label = q(severityLabel(issue.severity) + ": " + issue.feature + ". " + issue.detail +
                                (issue.location ? " " + *issue.location : std::string()));
        // Set for assistive tools, which otherwise would find the custom roles of no use. The
        // delegate paints from those roles, so this text does not appear on screen.
        item->setData(Qt::DisplayRole, label);
        item->setData(Qt::AccessibleTextRole, label);
    }
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton("Copy Report");
    // A push button in a dialog otherwise becomes the default while it has the focus, and Enter
    // would copy instead of pressing the button marked as default below.
    copy->setAutoDefault(false);
    // The text is made now and kept in the closure, because `report` is a parameter and is gone by
    // the time the button can be pressed.
    QObject::connect(copy, &QPushButton::clicked, dialog, [text = report.copyText()] {
        QApplication::clipboard()->setText(QString::fromStdString(text));
    });
    buttons->addWidget(copy);
    buttons->addStretch();
    if (report.confirmTitle) {
        auto* cancel = new QPushButton("Cancel");
        auto* confirm = new QPushButton(q(*report.confirmTitle));
        cancel->setAutoDefault(false);
        confirm->setDefault(true);
        // The buttons call `finish` and not QDialog's accept or reject, since `finish` is what
        // carries the answer to the callback.
        QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(false); });
        QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->finish(true); });
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
    } else {
        auto* ok = new QPushButton("OK");
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->finish(true); });
        buttons->addWidget(ok);
    }
    layout->addLayout(buttons);
    dialog->show();
    return dialog;
}

namespace {

// A stepper over a stored setting: the value a user stored outside the stepper's range (by editing the
// settings file) is shown as it is, and the first press steps from it and lands within the range. Until
// then nothing is written back, so the file keeps what the user put there.
class SettingStepper final : public QSpinBox {
  public:
    // The proper limits are kept apart from the spin box's own range, because `showStored` may
    // widen that range and `stepBy` has to find the way back.
    SettingStepper(int minimum, int maximum, int step) : minimum_(minimum), maximum_(maximum) {
        setRange(minimum, maximum);
        setSingleStep(step);
        // The toolkit's element for a spin box reads the step it tells the bus (MinimumIncrement) from a
        // property of this name, which QSpinBox does not have: without it a screen reader heard a step of 0.
        setProperty("stepSize", step);
    }
    // Shows the stored value, widening the range to it when it lies outside.
    void showStored(std::int64_t stored) {
        // The stored number has 64 bits and the spin box works with int. Values are cut to half
        // the int range, which leaves room to add a step without overflow.
        const int shown = static_cast<int>(std::clamp<std::int64_t>(
            stored, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
        // The range has to be widened first, as `setValue` would otherwise pull the value inside.
        // For limits of 1000 and 1000000, a stored 500 gives a range from 500 to 1000000.
        setRange(std::min(shown, minimum_), std::max(shown, maximum_));
        setValue(shown);
    }
    // The target is worked out before the range is narrowed again, because narrowing alone moves
    // the value to the nearest limit. With limits of 1000 and 1000000 and a step of 5000, a stored
    // 500 goes up to 5500 or down to 1000, and a stored 2000000 lands on 1000000 either way. The
    // sum is made in 64 bits, so many steps at once cannot overflow.
    void stepBy(int steps) override {
        const std::int64_t next = std::clamp<std::int64_t>(
            std::int64_t(value()) + std::int64_t(steps) * singleStep(), minimum_, maximum_);
        setRange(minimum_, maximum_);
        setValue(static_cast<int>(next));
        // The number is left selected, so that typing after a step replaces it.
        selectAll();
    }

  private:
    int minimum_, maximum_;
};

// The settings window's page tabs on the accessibility bus. The toolkit's own tab list takes the text of
// the current tab for its name and never marks a tab selected, so a screen reader announced "General" for
// the list and could not tell which page was shown. This list is named by its accessible name, and the tab
// of the shown page is selected; pressing a tab shows its page.
constexpr auto pageTabsKey = "zelkPageTabs";

// Gives a tab's text as it is seen: a single ampersand marks the shortcut letter and a double one
// stands for a real ampersand. The doubles are set aside under a placeholder first, or removing
// the singles would take them too: "Fonts && &Colours" becomes "Fonts & Colours".
QString withoutMnemonic(QString text) {
    text.replace(QLatin1String("&&"), QChar(0x1))
        .remove(QLatin1Char('&'))
        .replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

// Speaks for one tab, which is no widget of its own but a position in the bar. It keeps the index
// and reads everything else from the bar when asked, so there is no copy that could go stale; if
// tabs are moved, it describes whichever tab is at that index then.
class PageTabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PageTabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}
    // False once the bar is destroyed, when the QPointer reads null, or when the bar has fewer
    // tabs than this index needs. The methods that read a tab's data test this first.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    // Asks the toolkit for the bar's interface; for a bar marked with `pageTabsKey` that is the
    // PageTabsAccessible made by the factory below, so parent and child agree.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(bar_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return withoutMnemonic(bar_->tabText(index_));
        if (t == QAccessible::Description) return bar_->tabToolTip(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    // The keyboard focus belongs to the bar as a whole, so it is reported on the current tab
    // alone, and only while the bar has it. A tab counts as invisible when it is hidden itself or
    // when the bar is.
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) return s;
        const bool current = bar_->currentIndex() == index_;
        s.selectable = s.focusable = true;
        s.selected = current;
        s.focused = current && bar_->hasFocus();
        s.disabled = !bar_->isTabEnabled(index_);
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        return s;
    }
    // `tabRect` is relative to the bar, while accessibility rectangles are in screen coordinates.
    // Only the corner has to be mapped, the size stays.
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = bar_->tabRect(index_);
        return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
    }
    // The cast is needed because the action interface is the second base and lies at another
    // address than `this`; returned as a void pointer without it, the caller would read the wrong
    // object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Changing the bar's current index is what makes the tab widget switch pages, which in turn
    // runs `fitPage`. Other action names and disabled tabs are ignored.
    void doAction(const QString& action) override {
        if (isValid() && action == pressAction() && bar_->isTabEnabled(index_)) bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<QTabBar> bar_;
    int index_;
};

// The list of tabs. It makes the objects for its tabs on request, keeps them by the id under which
// they are registered, and removes them when it goes.
class PageTabsAccessible final : public QAccessibleWidget {
  public:
    explicit PageTabsAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // Registered interfaces live in the toolkit's cache and not in this object, so without this
    // they would stay there after the bar is gone.
    ~PageTabsAccessible() override {
        for (const auto id : tabs_) QAccessible::deleteAccessibleInterface(id);
    }
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    int childCount() const override { return bar()->count(); }
    // Fills `tabs_` up to the wanted index, so that entry i stands for tab i whatever order the
    // tabs are asked for: a first request for index 2 creates 0, 1 and 2. Later requests give the
    // same object, which `indexOfChild` relies on when it compares pointers.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count()) return nullptr;
        while (static_cast<int>(tabs_.size()) <= index)
            tabs_.push_back(QAccessible::registerAccessibleInterface(
                new PageTabAccessible(bar(), static_cast<int>(tabs_.size()))));
        return QAccessible::accessibleInterface(tabs_[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // The point is in screen coordinates, like the rectangles the tabs report.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    // Gives the accessible name when one is set; an empty one falls back to the toolkit's own
    // text, as other kinds of text do.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !bar()->accessibleName().isEmpty()) return bar()->accessibleName();
        return QAccessibleWidget::text(t);
    }

  private:
    // Mutable because `child` is const in the interface yet creates entries. The list does not
    // shrink when tabs are removed; an entry past the end reports itself as not valid.
    mutable std::vector<QAccessible::Id> tabs_;
};

// The toolkit offers an object together with its class names; null passes it on to the other
// factories. Only a tab bar carrying the property is taken, so other tab bars of the application
// keep the standard interface. The key has to be tested before the cast, as it is what shows that
// the object is a QTabBar.
QAccessibleInterface* pageTabsFactory(const QString& key, QObject* object) {
    if (key != QLatin1String("QTabBar") || !object || !object->property(pageTabsKey).toBool()) return nullptr;
    return new PageTabsAccessible(static_cast<QTabBar*>(object));
}

}  // namespace

// The controls keep a reference to `settings`, which therefore has to outlive the window. They are
// given the stored value first and connected after, so that opening the window writes nothing
// back.
SettingsWindow::SettingsWindow(AppSettings& settings) {
    setWindowTitle("Settings");
    setObjectName("settings-window");
    // No page exists yet, so this is the general size of 640 by 700.
    setFixedSize(sizeFor(nullptr));
    // A window of its own, closed as other windows and panels are: Escape, and Ctrl+W (Close).
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // As actions with a window-wide shortcut the keys work whichever control has the focus.
        auto* close = new QAction(this);
        close->setShortcut(keys);
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, this, &QWidget::close);
        addAction(close);
    }
    auto* outer = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    // The static variable makes the installation happen once in the process, however often the
    // window is created.
    static const bool pageTabsRead = (QAccessible::installFactory(pageTabsFactory), true);
    (void)pageTabsRead;
    // The mark has to be on the bar before its interface is first asked for, because the toolkit
    // keeps the one it made; this is why it comes before the accessible name is set.
    tabs_->tabBar()->setProperty(pageTabsKey, true);
    tabs_->tabBar()->setAccessibleName("Settings pages");
    outer->addWidget(tabs_);
    // Connected before a page is added, so the first page passes through `fitPage` too; the window
    // is not visible then and simply gets its fixed size.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { fitPage(); });
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(14);

    auto* formulas = new QGroupBox("Formulas");
    auto* f = new QFormLayout(formulas);
    // The position in the list is cast to the enum and back, so the entries have to stay in the
    // order of `AppSettings::Separators`.
    auto* separators = new QComboBox;
    separators->addItems({"Follow system region", "Period and comma: =SUM(1.5, 2)", "Comma and semicolon: =SUM(1,5; 2)"});
    separators->setCurrentIndex(static_cast<int>(settings.separators()));
    connect(separators, &QComboBox::currentIndexChanged, this,
            [&settings](int i) { settings.setSeparators(static_cast<AppSettings::Separators>(i)); });
    f->addRow("Separators", separators);
    f->addRow(caption("Applies to new windows. Workbooks always store formulas in a locale-independent form."));
    auto* threshold = new SettingStepper(1000, 1000000, 5000);
    threshold->setObjectName("setting-calcThreshold");
    threshold->setGroupSeparatorShown(true);
    // Comes before the connection on purpose: a value outside the range is displayed without being
    // written back.
    threshold->showStored(settings.backgroundCalcThreshold());
    connect(threshold, &QSpinBox::valueChanged, this, [&settings](int v) { settings.setBackgroundCalcThreshold(v); });
    f->addRow("Calculate in the background above (pending formulas)", threshold);
    column->addWidget(formulas);

    auto* appearance = new QGroupBox("Appearance");
    auto* a = new QFormLayout(appearance);
    // Here too the order of the entries has to match the enum, `AppSettings::Appearance`.
    auto* theme = new QComboBox;
    theme->addItems({"System", "Light", "Dark"});
    theme->setCurrentIndex(static_cast<int>(settings.appearance()));
    connect(theme, &QComboBox::currentIndexChanged, this,
            [&settings](int i) { settings.setAppearance(static_cast<AppSettings::Appearance>(i)); });
    a->addRow("Theme", theme);
    auto* welcome = new QCheckBox("Show the template chooser at launch");
    welcome->setChecked(settings.showWelcomeAtLaunch());
    connect(welcome, &QCheckBox::toggled, this, [&settings](bool on) { settings.setShowWelcomeAtLaunch(on); });
    a->addRow(welcome);
    column->addWidget(appearance);

    auto* access = new QGroupBox("Accessibility");
    auto* x = new QFormLayout(access);
    auto* zoom = new SettingStepper(75, 200, 5);
    zoom->setObjectName("setting-defaultZoom");
    zoom->setSuffix("%");
    zoom->showStored(settings.defaultZoomPercent());
    connect(zoom, &QSpinBox::valueChanged, this, [&settings](int v) { settings.setDefaultZoomPercent(v); });
    x->addRow("Default zoom of the grid", zoom);
    x->addRow(caption("Sets the size of cell text and headers in new windows. Zelk Vedur also follows the desktop's "
                      "settings for higher contrast and reduced animation."));
    column->addWidget(access);

    auto* automation = new QGroupBox("System automation");
    auto* s = new QVBoxLayout(automation);
    auto* dbus = new QCheckBox("Allow other programs to control Zelk Vedur over D-Bus");
    dbus->setObjectName("setting-systemAutomation");
    dbus->setChecked(settings.systemAutomation());
    connect(dbus, &QCheckBox::toggled, this, [&settings](bool on) { settings.setSystemAutomation(on); });
    s->addWidget(dbus);
    s->addWidget(caption("Off by default. Only programs running as your user on this computer's session bus are "
                         "answered. A command that runs code waits for your approval in an alert, unless the code is a script "
                         "you trust on this computer (Python Studio\u2019s Always Trust This Script), which runs without one."));
    column->addWidget(automation);

    auto* privacy = new QGroupBox("Privacy");
    auto* p = new QVBoxLayout(privacy);
    p->addWidget(caption("Zelk Vedur has no account and no analytics. Calculation, files and Python run on this computer, and "
                         "so do local AI models. The network is used only when you ask for it: installing a Python "
                         "package, downloading a local model, or sending a request to a cloud AI provider you configured "
                         "with your own key, after you approve what is shared. The automation API listens on this "
                         "computer only, and only while you turn it on."));
    column->addWidget(privacy);
    // Takes up the spare height, so the groups stay together at the top of the page.
    column->addStretch();
    tabs_->addTab(page, "General");
}

// The page of the AI providers gets 760 in width, others and a null page 640; the height is 700 in
// both cases.
QSize SettingsWindow::sizeFor(const QWidget* page) const {
    return {page && page->objectName() == ProviderSettingsSetup::pageName ? 760 : 640, 700};
}

// A name that no page has leaves the current page as it is. An empty name matches pages without an
// object name, such as General.
void SettingsWindow::showPage(const QString& objectName) {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->widget(i)->objectName() == objectName) tabs_->setCurrentIndex(i);
}

void SettingsWindow::fitPage() {
    const QSize want = sizeFor(tabs_->currentWidget());
    // A hidden window, or one that already has the wanted size, can be fixed at once. Dropping
    // `asked_` matters when the user switches back before an earlier resize was answered, since
    // that request no longer holds.
    if (!isVisible() || size() == want) {
        asked_.reset();
        setFixedSize(want);
        return;
    }
    // A window manager holds a shown window to the size range it last read, and may apply a resize before it
    // reads a new one: the range first spans both sizes, and the size is fixed once the window has it.
    asked_ = want;
    // Going from 640 to 760 in width, the range becomes 640 to 760, so both the present and the
    // wanted size are allowed meanwhile. `resizeEvent` closes the range again.
    setMinimumSize(size().boundedTo(want));
    setMaximumSize(size().expandedTo(want));
    resize(want);
}

// Completes what `fitPage` began. A resize to some other size leaves the request open. The
// exchange empties `asked_` before the size is fixed, so a further resize event caused by that
// finds nothing left to do.
void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (asked_ && event->size() == *asked_) setFixedSize(*std::exchange(asked_, std::nullopt));
}

// Edits the print settings of the sheet that is active when the dialog opens. The closures work on
// a model kept apart from the session until Apply is pressed, so Cancel has nothing to undo. The
// session has to outlive the dialog, because they keep a pointer to it.
QDialog* presentPageSetup(QWidget* parent, DiduzUI::WorkbookSession& session) {
    // Shared, because the model is used by several closures that live on after this function
    // returns; it is freed with the last of them.
    auto model = std::make_shared<PageSetupModel>(
        session.workbook().sheets[static_cast<std::size_t>(session.sheetIndex())]->meta().print);
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("page-setup");
    // The dialog frees itself once it is applied or cancelled, so the returned pointer is good
    // only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle("Page Setup");
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const std::string name = session.workbook().sheets[static_cast<std::size_t>(session.sheetIndex())]->name();
    auto* title = heading(q("Page Setup — " + name));
    title->setObjectName("page-setup-title");
    layout->addWidget(title);
    // Five groups, as a grouped form: paper and orientation, scaling, margins, the sheet, header and footer.
    auto section = [&](const QString& header) {
        // Returns the form the caller adds its rows to. An empty header puts the form straight
        // into the dialog, as for paper and orientation; otherwise it gets a flat group box with
        // that title.
        auto* form = new QFormLayout;
        form->setVerticalSpacing(6);
        if (header.isEmpty()) {
            layout->addLayout(form);
            return form;
        }
        auto* box = new QGroupBox(header);
        box->setFlat(true);
        form->setContentsMargins(0, 4, 0, 0);
        box->setLayout(form);
        layout->addWidget(box);
        return form;
    };
    auto* form = section({});
    auto* paper = new QComboBox;
    paper->setObjectName("page-setup-paper");
    for (const auto& p : paperSizes()) paper->addItem(q(p.name));
    // A paper read from a file that is not in the table shows no choice and keeps its size.
    paper->setCurrentIndex(paper->findText(q(model->p.paperName)));
    auto* orientationRow = new QHBoxLayout;
    orientationRow->setSpacing(0);
    auto* orientation = new QButtonGroup(dialog);
    for (const auto& [label, landscape] : {std::pair{"Portrait", false}, std::pair{"Landscape", true}}) {
        auto* segment = new QPushButton(label);
        segment->setObjectName(landscape ? "page-setup-landscape" : "page-setup-portrait");
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setChecked(model->p.landscape == landscape);
        // The chosen segment in the accent fill, readable in either appearance.
        segment->setStyleSheet(QString("QPushButton { padding: 3px 12px; } QPushButton:checked { background: %1; color: %2; "
                                       "border: 1px solid %1; border-radius: 3px; }")
                                   .arg(tokenColor(DiduzUI::ZELK::Tokens::accentFill).name(), QColor(Qt::white).name()));
        // The ids are what `refresh` reads: 1 for landscape, 0 for portrait. The group is
        // exclusive, as button groups are by default, so checking one segment unchecks the other.
        orientation->addButton(segment, landscape ? 1 : 0);
        orientationRow->addWidget(segment);
    }
    orientationRow->addStretch();
    form->addRow("Paper", paper);
    form->addRow("Orientation", orientationRow);

    form = section("Scaling");
    auto* scale = new QSpinBox;
    scale->setObjectName("page-setup-scale");
    // The spin box pulls a stored scale outside this range to the nearer limit, and the first
    // `refresh` puts that into the model: 5 becomes 10. A fraction is dropped as well, since the
    // field holds whole numbers.
    scale->setRange(10, 400);
    scale->setSingleStep(5);
    scale->setPrefix("Scale: ");
    scale->setSuffix("%");
    scale->setAccessibleName("Scale");
    scale->setValue(static_cast<int>(model->p.scalePercent));
    auto* fitWidth = new QCheckBox("Fit all columns on one page wide");
    auto* fitHeight = new QCheckBox("Fit all rows on one page tall");
    fitWidth->setChecked(model->fitWidth);
    fitHeight->setChecked(model->fitHeight);
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(scale);
    scaleRow->addSpacing(12);
    scaleRow->addWidget(fitWidth);
    scaleRow->addStretch();
    form->addRow(scaleRow);
    form->addRow(fitHeight);

    form = section("Margins (points)");
    auto* margins = new QHBoxLayout;
    margins->setSpacing(12);
    // Each refusal shows under the fields it is about: the margins, the print area, the rows to repeat.
    auto* problem = caption({});
    problem->setObjectName("page-setup-margins-problem");
    // The order counts: `marginFields` is filled in the same order, and `refresh` pairs a field
    // with its side by index.
    const std::pair<const char*, PageSetupModel::Margin> sides[] = {{"Top", PageSetupModel::Margin::top},
                                                                    {"Bottom", PageSetupModel::Margin::bottom},
                                                                    {"Left", PageSetupModel::Margin::left},
                                                                    {"Right", PageSetupModel::Margin::right}};
    // Lengths in the user's own number form, with no more than one fraction digit.
    auto lengthText = [](double v) {
        // Rounded to tenths first, so that the test for a whole number sees what will be shown:
        // 72.04 becomes 72 and is written without a fraction, 50.4 keeps its digit. Group
        // separators are left out because the text is read back as a number.
        const double tenths = std::round(v * 10) / 10;
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(tenths, 'f', std::fmod(tenths, 1.0) == 0 ? 0 : 1);
    };
    std::vector<QLineEdit*> marginFields;
    for (const auto& [label, side] : sides) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(caption(label));
        auto* field = new QLineEdit(lengthText(model->margin(side)));
        field->setObjectName(QString("page-setup-margin-%1").arg(QString(label).toLower()));
        field->setFixedWidth(64);
        field->setAccessibleName(QString("%1 margin in points").arg(label));
        box->addWidget(field);
        margins->addLayout(box);
        marginFields.push_back(field);
    }
    margins->addStretch();
    form->addRow(margins);
    form->addRow(problem);
    auto* centreH = new QCheckBox("Centre horizontally");
    auto* centreV = new QCheckBox("Centre vertically");
    centreH->setChecked(model->p.centerHorizontally);
    centreV->setChecked(model->p.centerVertically);
    auto* centres = new QHBoxLayout;
    centres->addWidget(centreH);
    centres->addSpacing(12);
    centres->addWidget(centreV);
    centres->addStretch();
    form->addRow(centres);

    form = section("Sheet");
    auto* area = new QLineEdit(q(model->printAreaText));
    area->setObjectName("page-setup-print-area");
    area->setPlaceholderText("e.g. A1:H40, empty = used cells");
    area->setAccessibleName("Print area (e.g. A1:H40, empty = used cells)");
    auto* useSelection = new QPushButton("Use Selection");
    useSelection->setAutoDefault(false);
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(area, 1);
    areaRow->addWidget(useSelection);
    form->addRow("Print area", areaRow);
    auto* areaProblem = caption({});
    areaProblem->setObjectName("page-setup-print-area-problem");
    // The empty label puts the message in the column of the fields, right under the one it is
    // about.
    form->addRow(QString(), areaProblem);
    auto* repeat = new QLineEdit(q(model->repeatRowsText));
    repeat->setObjectName("page-setup-repeat-rows");
    repeat->setPlaceholderText("e.g. 1:2");
    repeat->setAccessibleName("Rows to repeat at top (e.g. 1:2)");
    form->addRow("Rows to repeat at top", repeat);
    auto* repeatProblem = caption({});
    repeatProblem->setObjectName("page-setup-repeat-rows-problem");
    form->addRow(QString(), repeatProblem);
    auto* gridlines = new QCheckBox("Print gridlines");
    auto* headings = new QCheckBox("Print row and column headings");
    gridlines->setChecked(model->p.showGridlines);
    headings->setChecked(model->p.showHeadings);
    auto* printed = new QHBoxLayout;
    printed->addWidget(gridlines);
    printed->addSpacing(12);
    printed->addWidget(headings);
    printed->addStretch();
    form->addRow(printed);

    form = section("Header and footer");
    auto* header = new QLineEdit(q(model->p.header));
    auto* footer = new QLineEdit(q(model->p.footer));
    header->setObjectName("page-setup-header");
    footer->setObjectName("page-setup-footer");
    form->addRow("Header", header);
    form->addRow("Footer", footer);
    form->addRow(caption("Codes: &L &C &R sections · &P page · &N pages · &D date · &T time · &F file · &A sheet"));
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    auto* pages = caption({});
    pages->setObjectName("page-setup-pages");
    auto* cancel = new QPushButton("Cancel");
    auto* apply = new QPushButton("Apply");
    cancel->setAutoDefault(false);
    apply->setDefault(true);
    bottom->addWidget(pages, 1);
    bottom->addWidget(cancel);
    bottom->addWidget(apply);
    layout->addLayout(bottom);

    // 560 by 640, and taller while the messages shown need it, so that each shows whole and no row is
    // squeezed.
    constexpr int width = 560, height = 640;
    const auto growToFit = [=] {
        // The sections first take in what was just shown or hidden in them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Drops the sizes the layout remembers, so that the height asked for next counts the
        // messages just shown or hidden. Wrapped captions make that height depend on the width,
        // hence the question for 560. A need of 700 gives 560 by 700, a need of 600 stays at 640.
        layout->invalidate();
        dialog->setFixedSize(
            width, std::max(height, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                : layout->totalSizeHint().height()));
    };
    // A pointer, because the closures below capture by value and would otherwise copy the session
    // itself.
    auto* s = &session;
    // Runs after every change in the dialog's fields and copies all of them into the model, so it
    // does not matter which one changed. The checks and the page count that follow read the model
    // and must come after this copying.
    auto refresh = [=] {
        // No choice means a paper that is not in the table; the model then keeps the name it was
        // read with until the user picks another.
        if (paper->currentIndex() >= 0) model->p.paperName = paper->currentText().toStdString();
        model->p.landscape = orientation->checkedId() == 1;
        model->p.scalePercent = scale->value();
        model->fitWidth = fitWidth->isChecked();
        model->fitHeight = fitHeight->isChecked();
        // Either fit option makes the scale field unavailable. Its number stays, and counts again
        // once both are off.
        scale->setEnabled(!model->fitWidth && !model->fitHeight);
        model->p.centerHorizontally = centreH->isChecked();
        model->p.centerVertically = centreV->isChecked();
        model->printAreaText = area->text().toStdString();
        model->repeatRowsText = repeat->text().toStdString();
        model->p.showGridlines = gridlines->isChecked();
        model->p.showHeadings = headings->isChecked();
        model->p.header = header->text().toStdString();
        model->p.footer = footer->text().toStdString();
        // Each margin field says why it is refused, if it is, so that a screen reader hears it there; the
        // line under the margins names the sides it is about ("Bottom: …"), one line for each reason.
        std::vector<std::optional<std::string>> sideRefused;
        // The four sides are all tried, even after a refusal, so that the user sees every refused
        // margin at once. An empty result means the side was accepted.
        for (std::size_t i = 0; i < marginFields.size(); ++i)
            sideRefused.push_back(model->setMargin(sides[i].second, marginFields[i]->text().toStdString()));
        std::vector<std::pair<std::string, QStringList>> reasons;  // each reason with its sides, in order
        for (std::size_t i = 0; i < sideRefused.size(); ++i) {
            marginFields[i]->setAccessibleDescription(sideRefused[i] ? q(*sideRefused[i]) : QString());
            if (!sideRefused[i]) continue;
            // Looks for a line with the same reason and adds the side to it: top and left refused
            // alike give one line beginning "Top, Left: ". A new reason goes to the end, and the
            // iterator returned by the insertion is used because inserting may move the elements.
            auto same =
                std::ranges::find(reasons, *sideRefused[i], &std::pair<std::string, QStringList>::first);
            if (same == reasons.end()) same = reasons.insert(reasons.end(), {*sideRefused[i], {}});
            same->second << sides[i].first;
        }
        QStringList lines;
        for (const auto& [why, named] : reasons) lines << named.join(", ") + ": " + q(why);
        // What no one side is to blame for (a paper size read from a file that is not a length) is told for
        // the margins as a whole.
        const auto whole = reasons.empty() ? model->pageProblem() : std::nullopt;
        // Asked for only when no side was refused, so a side's own reason is not told twice. The
        // descriptions emptied in the loop above are filled again here, for all four fields.
        if (whole) {
            lines << q(*whole);
            for (auto* field : marginFields) field->setAccessibleDescription(q(*whole));
        }
        problem->setText(lines.join('\n'));
        problem->setVisible(!lines.isEmpty());
        // The print area's and the rows' reasons under their own fields, and said by them.
        const auto tell = [](QLabel* label, QLineEdit* field, const std::optional<std::string>& why) {
            // Sets the text, the visibility and the field's description together; without a reason
            // it clears them, so an old message does not linger after the entry is corrected.
            const QString text = why ? q(*why) : QString();
            label->setText(text);
            label->setVisible(why.has_value());
            field->setAccessibleDescription(text);
        };
        const auto areaRefused = model->printAreaProblem(), repeatRefused = model->repeatRowsProblem();
        tell(areaProblem, area, areaRefused);
        tell(repeatProblem, repeat, repeatRefused);
        // Apply is available when neither the margins, the page as a whole, the print area nor the
        // repeated rows have a complaint.
        apply->setEnabled(lines.isEmpty() && !areaRefused && !repeatRefused);
        // Has to follow the changes of visibility above, as it measures the messages that are
        // shown now.
        growToFit();
        // Counted from the model as it stands, so the number foretells the result before anything
        // is applied.
        const auto n = s->read([&] { return model->previewPages(s->workbook(), s->sheetIndex()); });
        pages->setText(QString("%1 page(s) with these settings").arg(n));
    };
    // Connected after the widgets were filled, so filling them did not run `refresh` with half of
    // the dialog in place.
    QObject::connect(paper, &QComboBox::currentIndexChanged, dialog, refresh);
    QObject::connect(orientation, &QButtonGroup::idToggled, dialog, refresh);
    QObject::connect(scale, &QSpinBox::valueChanged, dialog, refresh);
    for (auto* box : {fitWidth, fitHeight, centreH, centreV, gridlines, headings})
        QObject::connect(box, &QCheckBox::toggled, dialog, refresh);
    for (auto* field : marginFields) QObject::connect(field, &QLineEdit::textChanged, dialog, refresh);
    for (auto* field : {area, repeat, header, footer}) QObject::connect(field, &QLineEdit::textChanged, dialog, refresh);
    // Reads the selection at the moment of the press. Setting the text fires `textChanged`, so the
    // check and the page count follow by themselves.
    QObject::connect(useSelection, &QPushButton::clicked, dialog, [=] { area->setText(q(s->selection().primary().a1())); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // When the model does not apply, the dialog stays open with the entries as they are.
    QObject::connect(apply, &QPushButton::clicked, dialog, [=] {
        if (model->apply(*s)) dialog->accept();
    });
    // Called once by hand for the opening state: it hides the empty messages, sets the Apply
    // button and fills in the page count.
    refresh();
    dialog->show();
    growToFit();  // again with the style's fonts and spacings, which the widgets take on showing
    return dialog;
}

}  // namespace ZelkVedur
