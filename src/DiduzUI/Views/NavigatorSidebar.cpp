/*
 * Shows the navigator of a session and keeps it in step with that session. Three observers lead to
 * refresh(): revision changes pass through a FrameCoalescer, while a new selected object or
 * sidebar section calls it directly. refresh() brings the tab strip up to date and then shows
 * either the outline in the scroll area or the widget of one pane. Strip and outline are rebuilt
 * only when a text signature of their contents differs from the last one. Replaced widgets are
 * hidden at once but deleted later, because a rebuild can start inside one of their own event
 * handlers.
 */
#include "DiduzUI/Views/NavigatorSidebar.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Modifiers.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/AccessibleToolButton.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

namespace {

constexpr double rowHeight = 24, rowPadding = 6, detailMaxWidth = 86;

// A section title with its count; the count is not read out.
class OutlineHeader : public AccessibleElement {
  public:
    OutlineHeader(const OutlineSection& section, double scale, QWidget* parent) : AccessibleElement(parent) {
        setAccessibleName(qtext(section.title));
        setObjectName(QStringLiteral("navigator-header"));
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(6, 12, 6, 3);
        lay->setSpacing(6);
        // The row itself is the heading on the bus (its count is not read); the label only draws.
        auto* title = new SectionHeaderLabel(qtext(section.title), this, scale);
        auto* count = new QLabel(QString::number(section.count), this);
        count->setFont(chromeFont(ZELK::TextStyle::caption, scale));
        count->setStyleSheet(QString("color: %1;").arg(chromeColor(ZELK::Palette::textTertiary()).name()));
        lay->addWidget(title);
        lay->addWidget(count);
        lay->addStretch(1);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Heading; }
    // An empty list, since a heading has nothing to activate.
    QStringList accessibleActions() const override { return {}; }
};

}  // namespace

// ---- one row ----

OutlineRowWidget::OutlineRowWidget(OutlineRow row, double scale, QWidget* parent)
    : AccessibleElement(parent), row_(std::move(row)), scale_(scale) {
    // The row's key becomes the object name, so a row can be found by its key among the children.
    setObjectName(qtext(row_.key));
    setAccessibleName(qtext(row_.title));
    setToolTip(qtext(row_.tooltip()));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(static_cast<int>(rowHeight));
}

QSize OutlineRowWidget::sizeHint() const { return QSize(160, static_cast<int>(rowHeight)); }

// The action's name is ignored: whichever name is requested, the row's one action runs.
void OutlineRowWidget::accessibleAction(const QString&) {
    if (row_.action) row_.action();
}

void OutlineRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The action runs on release, and only if the pointer is still over the row, so dragging off
    // the row cancels the click. The action may cause a rebuild that replaces this row, so nothing
    // of the row is touched after the call.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && row_.action) row_.action();
}

void OutlineRowWidget::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && row_.action) {
        row_.action();
        return;
    }
    // Other keys, and Space or Return on a row without an action, are left to the base class.
    AccessibleElement::keyPressEvent(event);
}

void OutlineRowWidget::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void OutlineRowWidget::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void OutlineRowWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The environment is put together on each paint, so a changed accessibility setting or
    // appearance shows with the next repaint.
    ChromeEnvironment env;
    env.zelkChromeScale = scale_;
    env.accessibility = ZELK::Accessibility::current();
    env.appearance = drawingAppearance();
    const ChromeButtonStyle style{row_.selected, row_.selected && (env.accessibility.differentiateWithoutColor || env.increasedContrast()),
                                  std::nullopt, rowHeight, rowPadding, ZELK::Tone::accent};
    // The state is fixed to enabled and not pressed; hover is the only part that varies here.
    const ChromeButtonLook look = chromeButtonLook(style, ButtonState{true, false, hover_}, 1);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, look.cornerRadius, look.cornerRadius);
    p.fillPath(shape, chromeColor(look.fill));
    if (look.borderWidth > 0) {
        QPainterPath inner;
        const double b = look.borderWidth;
        inner.addRoundedRect(box.adjusted(b / 2, b / 2, -b / 2, -b / 2), look.cornerRadius, look.cornerRadius);
        p.strokePath(inner, QPen(chromeColor(look.borderColor), b));
    }
    // The opacity is set after fill and border are drawn, so dimming affects the icon and the
    // texts but not the selection highlight.
    if (row_.dimmed) p.setOpacity(ZELK::StateOpacity::dimmed);
    double x = rowPadding;
    const double iconFrame = 16 * scale_, iconSize = 11.5 * scale_;
    // The symbol in the accent's text colour while selected, else the secondary text colour; the icon
    // theme's picture only where the chrome draws none.
    const bool heavy = row_.selected && env.accessibility.differentiateWithoutColor;
    // The symbol is centred in its frame: at scale 1 it sits (16 - 11.5) / 2 = 2.25 in from the
    // frame's left edge. The frame keeps the titles aligned.
    paintChromeSymbol(p, QRectF(x + (iconFrame - iconSize) / 2, box.center().y() - iconSize / 2, iconSize, iconSize), row_.icon,
                chromeColor(row_.selected ? ZELK::Palette::accentText() : ZELK::Palette::textSecondary()), heavy ? 2.0 : 1.2);
    x += iconFrame + 7;
    const double right = box.width() - rowPadding;
    double detailWidth = 0;
    if (!row_.detail.empty()) {
        const QFont caption = chromeFont(ZELK::TextStyle::caption, scale_);
        const double limit = detailMaxWidth * scale_;
        const QString detail = QFontMetricsF(caption).elidedText(qtext(row_.detail), Qt::ElideMiddle, limit);
        // The extra unit guards against clipping when the measured width is a fraction too small;
        // the result still stays within the limit.
        detailWidth = std::min(limit, QFontMetricsF(caption).horizontalAdvance(detail) + 1);
        p.setFont(caption);
        p.setPen(chromeColor(ZELK::Palette::textSecondary()));
        p.drawText(QRectF(right - detailWidth, 0, detailWidth, box.height()), Qt::AlignVCenter | Qt::AlignRight, detail);
    }
    const QFont titleFont = chromeFont(row_.selected ? ZELK::TextStyle::controlStrong : ZELK::TextStyle::control, scale_);
    // The title gets what icon and detail leave. At scale 1 the title starts at 6 + 16 + 7 = 29,
    // so a row 160 wide with a detail of 40 leaves 154 - 40 - 4 - 29 = 81. The lower bound of 0
    // covers rows too narrow for any title.
    const double titleRoom = std::max(0.0, right - detailWidth - (detailWidth > 0 ? 4 : 0) - x);
    p.setFont(titleFont);
    p.setPen(chromeColor(ZELK::Palette::textPrimary()));
    p.drawText(QRectF(x, 0, titleRoom, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(titleFont).elidedText(qtext(row_.title), Qt::ElideMiddle, titleRoom));
}

// ---- the sidebar ----

NavigatorSidebar::NavigatorSidebar(std::shared_ptr<WorkbookSession> session, double scale, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), model_(*session_), scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {
    AccessibleElement::install();
    setObjectName(QStringLiteral("navigator"));
    setAccessibleName(qtext(L("Navigator")));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("navigator-outline"));
    // The content follows the width of the viewport, and with the horizontal scroll bar off, long
    // titles are elided instead of scrolled.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport must not fill its background, or it would cover the tint that paintEvent draws
    // behind the outline.
    scroll_->viewport()->setAutoFillBackground(false);
    layout_->addWidget(scroll_, 1);
    auto again = [this] { refresh(); };
    // The coalescer is a child of the sidebar, so the raw pointer in the observer below stays
    // valid: watches_ is destroyed with the members, before the QObject base deletes its children.
    auto* refreshes = new FrameCoalescer(again, this);
    watches_.push_back(session_->revision.observe(
        [this, refreshes](const std::int64_t&) { refreshes->notice(session_->notifyingCommandChange()); }));
    watches_.push_back(session_->selectedObjectID.observe([again](const std::optional<Platform::Uuid>&) { again(); }));
    watches_.push_back(WorkspaceChrome::of(*session_).sidebarSection.observe([again](const std::string&) { again(); }));
    // The observers only report changes, so the first contents are built here.
    refresh();
}

NavigatorSidebar::~NavigatorSidebar() = default;

std::vector<OutlineRowWidget*> NavigatorSidebar::rows() const {
    std::vector<OutlineRowWidget*> out;
    // isVisible() is also false while the window itself is not shown. The test for a pane lets the
    // rows of an outline that is not on screen yet still be returned.
    if (!scroll_->isVisible() && paneWidget_) return out;
    // Children are listed in the order they were created, which is the order of the outline; the
    // headers are skipped by their type.
    if (QWidget* content = scroll_->widget())
        for (auto* r : content->findChildren<OutlineRowWidget*>(Qt::FindDirectChildrenOnly)) out.push_back(r);
    return out;
}

void NavigatorSidebar::refresh() {
    buildStrip();
    const std::string section = model_.section();
    if (section == NavigatorModel::outlineID) {
        if (paneWidget_) {
            paneWidget_->hide();
            paneWidget_->deleteLater();
            paneWidget_ = nullptr;
        }
        scroll_->show();
        shownSection_ = section;
        buildOutline();
        return;
    }
    // A pane already shown is kept as it is, so a new revision does not throw away the widget's
    // own state such as scrolling or focus.
    if (section == shownSection_ && paneWidget_) return;
    for (const auto& pane : model_.panes())
        if (pane.id == section) showPane(pane);
    shownSection_ = section;
}

void NavigatorSidebar::buildStrip() {
    const auto strip = model_.strip();
    std::string sig;
    // The control characters mark where fields and tabs end; without them the texts "ab", "c" and
    // "a", "bc" would give the same signature.
    for (const auto& t : strip.tabs) sig += t.id + '\x1f' + t.title + '\x1f' + t.systemImage + '\x1e';
    // The selection is part of the signature, so choosing another tab rebuilds the strip as well.
    sig += strip.selection.value_or("");
    // An equal signature is enough only when the strip exists or there are no tabs to show.
    if (sig == stripSignature_ && (strip_ || strip.tabs.empty())) return;
    stripSignature_ = sig;
    // The loop goes over the addresses of the members, so that the members themselves are reset
    // and not copies of the pointers.
    for (QWidget** w : {&strip_, &hairline_})
        if (*w) {
            (*w)->hide();
            (*w)->deleteLater();  // a tab of the old strip may be inside its own click
            *w = nullptr;
        }
    if (strip.tabs.empty()) return;
    auto* view = new PaneTabStripView(scale_, this);
    view->setObjectName(QStringLiteral("navigator-sections"));
    view->setAccessibleName(qtext(L("Navigator section")));
    view->setSurface(ZELK::Palette::canvas());
    view->setStrip(strip);
    strip_ = view;
    hairline_ = new QWidget(this);
    hairline_->setFixedHeight(1);
    hairline_->setStyleSheet(QString("background: %1;").arg(chromeColor(ZELK::Palette::hairline()).name()));
    // Fixed positions put the strip and its line above the scroll area and any pane, which may
    // already be in the layout when the strip is rebuilt.
    layout_->insertWidget(0, strip_);
    layout_->insertWidget(1, hairline_);
}

// Covers what a row draws and its accessible value, so a change of selection or dimming also
// counts as new contents. A selected row with key "a", title "T" and no other text adds a, 1F, T,
// 1F, 1F, 1F, S, 1E.
std::string NavigatorSidebar::outlineSignature(const std::vector<OutlineSection>& outline) const {
    std::string sig;
    for (const auto& s : outline) {
        sig += s.title + '\x1d' + std::to_string(s.count) + '\x1d';
        for (const auto& r : s.rows)
            sig += r.key + '\x1f' + r.title + '\x1f' + r.detail + '\x1f' + r.detailLabel + '\x1f' + r.icon +
                   (r.selected ? "S" : "") + (r.dimmed ? "D" : "") + '\x1e';
    }
    return sig;
}

void NavigatorSidebar::buildOutline() {
    const auto outline = model_.outline();
    std::string sig = outlineSignature(outline);
    // The test for a widget matters at the start: an empty outline has the same empty signature as
    // the initial value, yet the scroll area still needs its content.
    if (sig == outlineSignature_ && scroll_->widget()) return;
    outlineSignature_ = std::move(sig);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(8, 0, 8, 12);
    lay->setSpacing(1);
    for (const auto& section : outline) {
        lay->addWidget(new OutlineHeader(section, scale_, content));
        for (const auto& row : section.rows) lay->addWidget(new OutlineRowWidget(row, scale_, content));
    }
    // The stretch takes the spare height, so a short outline stays at the top with its rows close
    // together.
    lay->addStretch(1);
    // The old content may hold the row whose click caused this: let it finish first.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // The scroll area owns the content from here on. setWidget() deletes a widget it still holds
    // immediately, which is why the old one was taken out first.
    scroll_->setWidget(content);
}

void NavigatorSidebar::showPane(const WorkspacePane& pane) {
    if (paneWidget_) {
        paneWidget_->hide();
        paneWidget_->deleteLater();
        paneWidget_ = nullptr;
    }
    scroll_->hide();
    // The qualified name is needed because the member function paneWidget() hides the free
    // function of that name.
    QWidget* w = DiduzUI::paneWidget(pane, *session_, this);
    if (!w) {
        // A pane that builds no widget here still takes the section: an empty area says so.
        w = new QWidget();
    }
    w->setParent(this);
    paneWidget_ = w;
    // The hidden scroll area takes no room in the layout, so the pane gets all the height below
    // the strip.
    layout_->addWidget(w, 1);
    w->show();
}

void NavigatorSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor tint = chromeColor(ZELK::Palette::canvas());
    // The tint is 86 percent opaque, and solid as soon as the user asks for less transparency or
    // more contrast.
    if (!ZELK::Accessibility::reduceTransparency() && !ZELK::Accessibility::increaseContrast()) tint.setAlphaF(0.86f);
    p.fillRect(rect(), tint);
}

}  // namespace DiduzUI
