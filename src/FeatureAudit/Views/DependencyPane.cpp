/*
 * Shows the graph of cells that a traced cell depends on or feeds, with a toolbar, a pannable and
 * zoomable canvas, a detail strip and a legend. Session notifications queue a refresh, which
 * re-traces the model and then rebuilds the whole body. The model stays in the pane, so root,
 * selection, scale and offset outlive the widgets showing them. Canvas input that moves the view
 * changes the model at once and repaints, while choosing a node is posted back to the pane, since
 * it replaces the canvas itself. A small shared record lets structural edits carry the traced cell
 * along until the next refresh.
 */
#include "FeatureAudit/Views/DependencyPane.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/DrawnAccessible.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAudit/Formula/DependencyRenderer.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;
using Audit::DependencyGraph;
using Audit::DependencyNode;

namespace {

// What a screen reader says of a node: its address and value, then its formula and whether it is an error.
std::string nodeDescription(const Audit::DependencyNode& node) {
    std::string out = node.id + ", " + node.valuePreview;
    if (node.formula) out += ", " + *node.formula;
    if (node.isError) out += ", " + T("Error");
    return out;
}

// The alpha goes first, as in #80000000 for half-transparent black, so translucent strip colours
// survive the trip through a style sheet.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Callers cast the returned widget's layout to QHBoxLayout, so the layout made here must stay of
// that type.
QWidget* strip(QWidget* parent, const DiduzUI::DynamicColor& background, double opacity, int h, int v, int spacing) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("background: %1;").arg(css(qcolor(background, opacity))));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(spacing);
    return w;
}

// The colour is turned into text when the label is made, so a changed palette shows only in labels
// made afterwards. The transparent background matters inside a strip: its style sheet has no
// selector and so reaches child widgets too, and a translucent colour would be painted a second
// time behind the text.
QLabel* label(const std::string& s, double size, const DiduzUI::DynamicColor& color, QWidget* parent, bool bold = false,
              bool mono = false) {
    auto* l = new QLabel(qs(s), parent);
    QFont f = l->font();
    f.setPointSizeF(size);
    f.setBold(bold);
    if (mono) f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(qcolor(color))));
    return l;
}

// A hint shown whole where it fits and not at all where it does not: half a sentence helps nobody.
class WholeHint : public QLabel {
  public:
    // Hidden from the eye where it does not fit, the hint still reads whole to a screen reader.
    WholeHint(const QString& text, QWidget* parent) : QLabel(text, parent), whole_(text) {
        setToolTip(text);
        setAccessibleName(text);
    }

  protected:
    // Measures the kept text rather than the shown one, which may be blank by now: a 300-pixel
    // hint vanishes at 299 and returns at 300. Setting the text only when it differs avoids asking
    // for a new layout on every resize step.
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        const QString shown = fontMetrics().horizontalAdvance(whole_) <= contentsRect().width() ? whole_ : QString();
        if (shown != text()) setText(shown);
    }

  private:
    QString whole_;
};

// A strip's two groups: the leading one at the left and the trailing one at the right edge on one line
// where both fit, else the trailing one on the lines under the leading one, so a narrow pane shows every
// part whole rather than cutting the texts at its right edge. A leading group that `shrinks` (its texts
// wrap) shares the line down to its least width and takes what the trailing one leaves; else it keeps its
// ideal width there, and flows its own parts onto lines where it stands alone.
class BarLayout : public QLayout {
  public:
    BarLayout(QWidget* parent, int gap, int lineSpacing, bool shrinks = false)
        : QLayout(parent), gap_(gap), lineSpacing_(lineSpacing), shrinks_(shrinks) {}
    // A QLayout subclass owns the items handed to addItem(), so they are deleted here. The widgets
    // inside them belong to their parent and are not touched.
    ~BarLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < items_.size() ? items_[i] : nullptr; }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Measuring runs the same code as placing with `apply` off, so the height promised for a width
    // is the height the groups then take.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    // The ideal size puts the groups on one line: with widths 200 and 100, a gap of 8 and side
    // margins of 12 it is 332 wide. The gap is counted only once a width has gone before it.
    QSize sizeHint() const override {
        int w = 0, h = 0;
        for (QLayoutItem* item : shown()) {
            w += (w ? gap_ : 0) + item->sizeHint().width();
            h = std::max(h, item->sizeHint().height());
        }
        const QMargins m = contentsMargins();
        return {w + m.left() + m.right(), h + m.top() + m.bottom()};
    }
    // The groups can stack, so the least width is that of the widest single group and not their
    // sum. The height is the one-line one; the extra height of stacked groups comes from
    // heightForWidth().
    QSize minimumSize() const override {
        int w = 0;
        for (QLayoutItem* item : shown()) w = std::max(w, item->minimumSize().width());
        const QMargins m = contentsMargins();
        return {w + m.left() + m.right(), sizeHint().height()};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

  private:
    // Items that count as empty, such as those of hidden widgets, are skipped, so they take
    // neither width nor a gap.
    std::vector<QLayoutItem*> shown() const {
        std::vector<QLayoutItem*> out;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) out.push_back(item);
        return out;
    }
    // A group that wraps must be asked for its height at the width it will get, as its size hint
    // only knows its ideal width.
    static int height(QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    // Lays the groups out in `rect` (when `apply`) and gives the height they take there.
    int place(const QRect& rect, bool apply) const {
        const QRect r = rect.marginsRemoved(contentsMargins());
        const std::vector<QLayoutItem*> items = shown();
        // On one line: each group's width, the leading one given what the others leave where it shrinks.
        std::vector<int> widths;
        // `need` is the least width at which one line works. A shrinking leading group enters with
        // its minimum width, the others with their ideal one.
        int need = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            widths.push_back(shrinks_ && i == 0 ? items[i]->minimumSize().width() : items[i]->sizeHint().width());
            need += (i ? gap_ : 0) + widths.back();
        }
        // Hands the spare width to the leading group. In 500 pixels, with a least width of 150, a
        // trailing group of 120 and a gap of 8, `need` is 278 and the leading group grows by 222
        // to 372. `need` itself stays as it was, so the test below still asks about least widths.
        if (shrinks_ && !items.empty()) widths[0] += std::max(0, r.width() - need);
        int y = r.y();
        if (need <= r.width()) {
            int line = 0;
            for (std::size_t i = 0; i < items.size(); ++i) line = std::max(line, height(items[i], widths[i]));
            // The first group from the left, the last against the right edge.
            for (std::size_t i = 0; i < items.size(); ++i) {
                const int w = widths[i], h = height(items[i], w);
                // QRect::right() is the last pixel inside, hence the + 1 to line up with the edge.
                // A lone group stays at the left. Whatever is not last starts at the left edge, so
                // the layout is meant for two groups at most.
                const int x = i + 1 == items.size() && i > 0 ? r.right() + 1 - w : r.x();
                // Groups of unequal height are centred on the line: a 20-pixel one beside a
                // 30-pixel one starts 5 pixels lower.
                if (apply) items[i]->setGeometry(QRect(x, y + (line - h) / 2, w, h));
            }
            y += line;
        } else {
            for (std::size_t i = 0; i < items.size(); ++i) {
                // From the left, as wide as it would be up to the strip's width (a shrinking group all of it).
                const int ideal = shrinks_ && i == 0 ? r.width() : std::min(items[i]->sizeHint().width(), r.width());
                // The minimum wins over the strip's width: a group with an ideal width of 340 and
                // a least width of 180 gets 300 in a 300-pixel strip, but still 180 in a 150-pixel
                // one.
                const int w = std::max(items[i]->minimumSize().width(), ideal);
                const int h = height(items[i], w);
                if (i) y += lineSpacing_;
                if (apply) items[i]->setGeometry(QRect(r.x(), y, w, h));
                y += h;
            }
        }
        // The starting y is taken off again, so the result does not depend on where `rect` lies,
        // and measuring can use a rectangle at the origin.
        return y - r.y() + contentsMargins().top() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> items_;
    int gap_, lineSpacing_;
    bool shrinks_;
};

// A strip of the surface colour laid out by a BarLayout.
QWidget* barStrip(QWidget* parent, const QString& name, int v, bool shrinks) {
    // The first widget added to the returned strip's layout becomes the leading group and the
    // second the trailing one.
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("background: %1;").arg(css(qcolor(P::surface()))));
    auto* bar = new BarLayout(w, 8, 6, shrinks);
    bar->setContentsMargins(12, v, 12, v);
    return w;
}

// Parts that stay together on one line of the bar.
QWidget* cluster(QWidget* parent, int spacing) {
    // As with strip(), callers may cast the layout to QHBoxLayout.
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return w;
}

// Sees every wheel event of the application while installed; acts on those over the pane's canvas.
class WheelFilter : public QObject {
  public:
    WheelFilter(DependencyPane& pane) : QObject(&pane), pane_(pane) {}
    // An application-wide filter is called for whichever object receives the event, so the
    // receiver is ignored and the pane decides by whether the pointer is over its canvas.
    // Returning true keeps the event from reaching that receiver; other event types pass straight
    // through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        return pane_.wheel(static_cast<QWheelEvent*>(event));
    }

  private:
    DependencyPane& pane_;
};

}  // namespace

// The pane keeps only a weak reference to the session, so it does not keep a closed one alive;
// methods that need the session lock it first and cope with its absence.
DependencyPane::DependencyPane(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("dependency-pane"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    wheelFilter_ = new WheelFilter(*this);
    // Collapses a burst of notifications into one refresh on the next turn of the event loop:
    // three notifications in one edit trace the graph once. The flag is cleared before refresh(),
    // so a notification raised while refreshing queues another round instead of being lost. With
    // the pane as the timer's context, a pending call is dropped if the pane goes first.
    auto queue = [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildQueued_ = false;
            refresh();
        });
    };
    sessionWatch_ = session.addListener(queue);
    // Called inside the edit, under the engine's locks: only notes where the traced cell goes.
    observerKey_ = "dependency-pane-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    // The key holds the pane's address, so two panes on one engine do not replace each other's
    // observer and the destructor erases just its own. The observer captures a weak pointer to the
    // record instead of the pane, and does nothing once the record is gone.
    session.engine().structuralObservers[observerKey_] =
        [weak = std::weak_ptr<TracedCell>(traced_)](const DiduzCore::RefTransform& t, DiduzCore::Workbook& w) {
            const auto at = weak.lock();
            const auto target = t.targetSheet();
            // The sheet index was noted at the last refresh and may be out of range by now, so it
            // is checked before it is used to index the sheets. An edit without a target sheet
            // moves nothing.
            if (!at || !target || at->sheet < 0 || at->sheet >= static_cast<std::int64_t>(w.sheets.size())) return;
            if (w.sheets[static_cast<std::size_t>(at->sheet)]->name() != *target) return;
            const DiduzCore::RangeRef cell(at->cell);
            if (t.overwrites(cell)) return;  // its row or column is gone: the trace stays where it was
            // Each edit starts from the cell already moved, so edits made before the next refresh
            // add up: with C5 traced, inserting a row above it twice gives C6 and then C7.
            // `traced` is left at C5, which refresh() needs to tell whether the move still
            // concerns the current root.
            if (const auto moved = t.apply(cell); moved && moved->topLeft() != at->cell) {
                at->cell = moved->topLeft();
                at->moved = true;
            }
        };
    // Traces and builds the body right away, so the pane has content before it is first shown.
    refresh();
}

// The engine may outlive the pane, so the observer is taken out by its key. Both the application
// and the session can already be gone, so each is tested first.
DependencyPane::~DependencyPane() {
    if (wheelInstalled_ && qApp) qApp->removeEventFilter(wheelFilter_);
    if (auto s = session_.lock()) s->engine().structuralObservers.erase(observerKey_);
}

// The wheel filter sits on the application only while the pane is visible, so a hidden pane costs
// other widgets nothing. `wheelInstalled_` pairs each install with one removal, in hideEvent() or
// in the destructor.
void DependencyPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!wheelInstalled_ && qApp) {
        qApp->installEventFilter(wheelFilter_);
        wheelInstalled_ = true;
    }
}

void DependencyPane::hideEvent(QHideEvent* event) {
    if (wheelInstalled_ && qApp) qApp->removeEventFilter(wheelFilter_);
    wheelInstalled_ = false;
    QWidget::hideEvent(event);
}

// Pans the canvas, or zooms it with Ctrl or Alt held. True means the event was used and goes no
// further.
bool DependencyPane::wheel(QWheelEvent* event) {
    if (!canvas_ || !canvas_->hovering()) return false;
    // Once the user moves the view by hand, a later resize must not fit the graph again and undo
    // the move.
    model_.autoFit = false;
    const Size v = canvas_->viewSize();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        // Uses exact pixels where the device reports them; otherwise one wheel notch of 120 units
        // counts as 8 pixels. A notch forward thus zooms by 1.08 and a notch back by 0.92, about
        // the middle of the view.
        const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 8 : event->pixelDelta().y();
        model_.zoom(1 + 0.01 * dy, Point{v.width / 2, v.height / 2});
    } else {
        QPointF d = event->pixelDelta();
        // The same measure serves panning: one notch without pixel data moves the graph by 8
        // pixels.
        if (d.isNull()) d = QPointF(event->angleDelta()) / 120.0 * 8;
        const Size o = model_.offset();
        model_.setOffset(Size{o.width + d.x(), o.height + d.y()});
    }
    showScale();
    canvas_->update();
    return true;
}

// Updates the percentage in place, so panning, zooming and resizing need no rebuild of the
// toolbar. A scale of 0.8 reads "80 %", and unchanged text is not set again.
void DependencyPane::showScale() {
    if (!zoom_) return;
    const QString text =
        QString::number(static_cast<long long>(std::lround(model_.scale() * 100))) + QStringLiteral(" %");
    if (zoom_->text() != text) zoom_->setText(text);
}

std::string DependencyPane::rootLabel() const {
    auto s = session_.lock();
    if (!s) return {};
    return shortAddress(*s, model_.rootSheet(), DiduzCore::RangeRef(model_.root()));
}

// Both sheet and cell must match: A1 on another sheet is not the root A1. Without a session the
// answer is false.
bool DependencyPane::activeIsRoot() const {
    auto s = session_.lock();
    return s && model_.rootSheet() == s->sheetIndex() && s->selection().active == model_.root();
}

// Brings the model up to date with the session and redraws. The order matters: a noted move is
// applied first, then a root is chosen if nothing has been traced yet, then the record is set for
// the next edit, and only then is the graph traced.
void DependencyPane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    // A noted move counts only if the model still traces the cell it was noted for. If C5 moved to
    // C6 but the user has since picked D1 as root, `traced` is C5 and no longer equals the root,
    // so the move is dropped.
    if (traced_->moved && model_.graph() && traced_->sheet == model_.rootSheet() && traced_->traced == model_.root())
        model_.setRoot(traced_->sheet, traced_->cell);
    traced_->moved = false;
    // With no graph yet, the active cell becomes the root; this repeats on later refreshes until a
    // trace has produced one.
    if (!model_.graph()) model_.setRoot(s->sheetIndex(), s->selection().active);
    traced_->sheet = model_.rootSheet();
    // Sets both fields to the root now in force, so the observer moves `cell` from there while
    // `traced` remembers where it began.
    traced_->cell = traced_->traced = model_.root();
    // The callback returns true, so a false result is taken to mean that the trace did not run.
    // The pane then shows what the model already holds, with "Calculating…" in the toolbar.
    const auto traced = withCurrentValues(*s, [&] {
        model_.refresh(s->engine(), s->contentRevision.get());
        return true;
    });
    calculating_ = !traced;
    rebuild();
}

// Replaces every widget of the pane with new ones made from the model's present state; it does not
// trace again. Anything that must survive, such as the selection or the offset, has to live in the
// model or the pane.
void DependencyPane::rebuild() {
    QWidget* focus = QApplication::focusWidget();
    // Noted before the old body goes, because hiding it takes the focus away from a control inside
    // it. The end of the method gives the focus back to the pane only if it was there.
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    // The old body may hold the control that asked for this rebuild: it leaves the tree now and is freed
    // once the event is done.
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    body_->setAttribute(Qt::WA_StyledBackground);
    body_->setStyleSheet(QStringLiteral("background: %1;").arg(css(qcolor(P::canvas()))));
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(toolbar());
    col->addWidget(hairlineRule(body_));
    const auto& g = model_.graph();
    // The traced cell alone shows the empty state, unless it links to itself.
    if (g && (g->nodes.size() >= 2 || !g->edges.empty())) {
        if (g->hasCycle) {
            QWidget* b = strip(body_, P::danger(), 0.09, 12, 5, 6);
            b->setObjectName(QStringLiteral("deps-cycle"));
            // The cast relies on strip() giving its widget a QHBoxLayout.
            auto* row = static_cast<QHBoxLayout*>(b->layout());
            auto* icon = new QLabel(b);
            icon->setPixmap(auditIcon("arrow.triangle.2.circlepath").pixmap(14, 14));
            row->addWidget(icon);
            row->addWidget(label(T("Circular dependency: the dashed red links close a loop."), 12, P::textPrimary(), b));
            row->addStretch();
            col->addWidget(b);
        }
        if (g->isTruncated) {
            QWidget* b = strip(body_, P::warning(), 0.09, 12, 5, 8);
            auto* row = static_cast<QHBoxLayout*>(b->layout());
            row->addWidget(label(T("Showing the first %d cells of a larger graph.", {static_cast<long long>(g->nodes.size())}),
                                 12, P::textPrimary(), b));
            auto* more = new QPushButton(qs(T("Show More")), b);
            more->setObjectName(QStringLiteral("deps-show-more"));
            // Refreshing inside the button's own signal works because rebuild() only schedules the
            // old body, and this button with it, for deletion.
            connect(more, &QPushButton::clicked, this, [this] {
                model_.showMore();
                refresh();
            });
            row->addWidget(more);
            row->addStretch();
            col->addWidget(b);
        }
        if (g->hasCycle || g->isTruncated) col->addWidget(hairlineRule(body_));
        // Computed before `shownNodes_` is overwritten, or the counts would be equal each time. A
        // fit that is due is done here when the number of nodes changed, say from 5 to 9;
        // otherwise it is left to the canvas's resize event.
        const bool refit = g->nodes.size() != shownNodes_ && model_.needsFit;
        shownNodes_ = g->nodes.size();
        canvas_ = new DependencyCanvas(*this, body_);
        canvas_->setAccessibleName(qs(T("Dependency graph of %@", {rootLabel()})));
        {
            // Describes the selected node to a screen reader, or the root if nothing is selected
            // or the selected cell is no longer in the graph.
            const Audit::DependencyNode* told = model_.selectedID() ? g->node(*model_.selectedID()) : nullptr;
            if (!told) told = g->node(g->root);
            if (told) canvas_->setAccessibleDescription(qs(nodeDescription(*told)));
        }
        col->addWidget(canvas_, 1);
        // The keyboard given to the pane (as the window does when the pane opens) reaches the canvas.
        setFocusProxy(canvas_);
        // The new canvas has not been laid out yet, so the size remembered from the last canvas
        // stands in for its own.
        if (refit) model_.fit(viewSize_, true);
        showScale();
        col->addWidget(hairlineRule(body_));
        col->addWidget(detailStrip());
        col->addWidget(hairlineRule(body_));
        col->addWidget(legend());
    } else {
        // The old canvas is about to be deleted, so the pointer and the focus proxy must let go of
        // it. wheel() and the zoom buttons test the pointer for this case.
        canvas_ = nullptr;
        setFocusProxy(nullptr);
        // The button's text is left empty when the active cell is already the root, as using it
        // would only trace the same cell again.
        col->addWidget(paneEmpty("point.3.connected.trianglepath.dotted",
                                 T("%@ has no precedents or dependents", {rootLabel()}),
                                 T("Select a cell that contains a formula, or a cell used by a formula, then choose "
                                   "“Use Active Cell”."),
                                 false, activeIsRoot() ? std::string() : T("Use Active Cell"), [this] { useActiveCell(); }),
                       1);
    }
    layout_->addWidget(body_);
    // Comes after the new body is in the layout, so the focus lands on the new canvas, or on the
    // pane itself in the empty state.
    if (hadFocus) {
        if (canvas_) canvas_->setFocus(Qt::OtherFocusReason);
        else setFocus(Qt::OtherFocusReason);
    }
}

// Builds two groups that wrap on their own, root and trace settings in the leading one, counts and
// zoom in the trailing one. rebuild() calls it before it makes the new canvas, so `canvas_` still
// means the previous one here.
QWidget* DependencyPane::toolbar() {
    QWidget* w = barStrip(body_, QStringLiteral("deps-toolbar"), 5, false);
    QLayout* bar = w->layout();
    auto* lead = new QWidget(w);
    auto* leadFlow = new DiduzUI::FlowLayout(8, 6, lead);
    leadFlow->setContentsMargins(0, 0, 0, 0);
    QWidget* rootPart = cluster(lead, 8);
    rootPart->layout()->addWidget(label(T("Root"), 12, P::textSecondary(), rootPart));
    auto* root = label(rootLabel(), 12.5, P::textPrimary(), rootPart, true, true);
    root->setObjectName(QStringLiteral("deps-root"));
    rootPart->layout()->addWidget(root);
    // Gives assistive technologies one text such as "Root C5" in place of two separate labels.
    rootPart->setAccessibleName(qs(T("Root") + " " + rootLabel()));
    DiduzUI::setAccessibleLeaf(*rootPart, QAccessible::StaticText);
    leadFlow->addWidget(rootPart);
    auto s = session_.lock();
    // Offered only when it would change something, that is when the active cell is not the root
    // and the session is still there to name it.
    if (!activeIsRoot() && s) {
        auto* use = new QPushButton(qs(T("Use Active Cell")), lead);
        use->setObjectName(QStringLiteral("deps-use-active"));
        use->setToolTip(qs(T("Trace %@ instead", {s->selection().active.a1()})));
        connect(use, &QPushButton::clicked, this, [this] { useActiveCell(); });
        leadFlow->addWidget(use);
    }
    auto* direction = new QComboBox(lead);
    direction->setObjectName(QStringLiteral("deps-direction"));
    direction->setAccessibleName(qs(T("Direction")));
    DiduzUI::setAccessiblePickerName(*direction);
    direction->addItem(qs(T("Both")));
    direction->addItem(qs(T("Precedents")));
    direction->addItem(qs(T("Dependents")));
    // Must list the directions in the order in which the entries were added above, since the combo
    // box's index picks from it. The slot captures the array by value because this local one is
    // gone when the slot runs.
    const DependencyGraph::Direction order[] = {DependencyGraph::Direction::both, DependencyGraph::Direction::precedents,
                                                DependencyGraph::Direction::dependents};
    // The current entry is set before the signal is connected, so building the toolbar does not
    // itself change the direction and start another refresh.
    for (int i = 0; i < 3; ++i)
        if (order[i] == model_.direction()) direction->setCurrentIndex(i);
    connect(direction, &QComboBox::currentIndexChanged, this, [this, order](int i) {
        if (i < 0) return;
        model_.setDirection(order[i]);
        model_.needsFit = true;
        // Deferred so the combo box finishes handling its own event before the body that holds it
        // is replaced.
        QTimer::singleShot(0, this, [this] { refresh(); });
    });
    leadFlow->addWidget(direction);
    auto* depth = new QSpinBox(lead);
    depth->setObjectName(QStringLiteral("deps-depth"));
    depth->setAccessibleName(qs(T("Depth")));
    // Range and value go in before the signal is connected, for the same reason as the direction
    // above. A value outside 1 to 6 would be shown as the nearer end.
    depth->setRange(1, 6);
    depth->setValue(static_cast<int>(model_.depth()));
    depth->setPrefix(qs(T("Depth") + " "));
    connect(depth, &QSpinBox::valueChanged, this, [this](int d) {
        model_.setDepth(d);
        model_.needsFit = true;
        QTimer::singleShot(0, this, [this] { refresh(); });
    });
    leadFlow->addWidget(depth);
    bar->addWidget(lead);
    auto* trail = new QWidget(w);
    auto* trailFlow = new DiduzUI::FlowLayout(8, 6, trail);
    trailFlow->setContentsMargins(0, 0, 0, 0);
    if (calculating_) trailFlow->addWidget(label(T("Calculating…"), 11, P::textSecondary(), trail));
    if (const auto& g = model_.graph()) {
        auto* count = label(T("%d cells, %d links", {static_cast<long long>(g->nodes.size()), static_cast<long long>(g->edges.size())}),
                            11, P::textSecondary(), trail);
        count->setObjectName(QStringLiteral("deps-count"));
        trailFlow->addWidget(count);
    }
    QWidget* zoomPart = cluster(trail, 8);
    // Makes one zoom button. Its click turns automatic fitting off first, then runs the action,
    // then rebuilds so the toolbar and canvas show the new scale.
    auto tool = [&](std::string_view symbol, const std::string& help, const char* name, std::function<void()> act) {
        auto* b = new QToolButton(zoomPart);
        b->setIcon(auditIcon(symbol));
        b->setToolTip(qs(help));
        b->setAccessibleName(qs(help));
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QToolButton::clicked, this, [this, act = std::move(act)] {
            model_.autoFit = false;
            act();
            rebuild();
        });
        zoomPart->layout()->addWidget(b);
    };
    // Reads the canvas size at the click and not while the toolbar is built, when the new canvas
    // does not exist yet. Without a canvas the point is the origin.
    auto centre = [this] {
        const Size v = canvas_ ? canvas_->viewSize() : Size{};
        return Point{v.width / 2, v.height / 2};
    };
    // The factors 0.8 and 1.25 are reciprocals, so one step out and one step in multiply to 1.
    tool("minus.magnifyingglass", T("Zoom out"), "deps-zoom-out", [this, centre] { model_.zoom(0.8, centre()); });
    auto* zoom = label(std::to_string(static_cast<long long>(std::lround(model_.scale() * 100))) + " %", 11,
                       P::textSecondary(), zoomPart);
    zoom->setObjectName(QStringLiteral("deps-zoom"));
    // Points showScale() at the new label in place of the one that is going away with the old
    // body.
    zoom_ = zoom;
    // As wide as the widest zoom it shows, in its own font.
    zoom->setFixedWidth(zoom->fontMetrics().horizontalAdvance(QStringLiteral("888 %")) + 6);
    zoom->setAlignment(Qt::AlignCenter);
    zoom->setAccessibleName(qs(T("Zoom")));
    DiduzUI::setAccessibleValueLabel(*zoom);
    zoomPart->layout()->addWidget(zoom);
    tool("plus.magnifyingglass", T("Zoom in"), "deps-zoom-in", [this, centre] { model_.zoom(1.25, centre()); });
    tool("arrow.up.left.and.arrow.down.right", T("Show the whole graph"), "deps-fit", [this] {
        if (canvas_) model_.fit(canvas_->viewSize(), false);
    });
    trailFlow->addWidget(zoomPart);
    bar->addWidget(trail);
    return w;
}

// Shows the selected node with its value and formula, and the buttons that act on it. The leading
// group is one that shrinks, so a long formula wraps before the buttons have to move under it.
QWidget* DependencyPane::detailStrip() {
    QWidget* w = barStrip(body_, QStringLiteral("deps-detail"), 6, true);
    QWidget* lead = cluster(w, 8);
    auto* row = static_cast<QHBoxLayout*>(lead->layout());
    w->layout()->addWidget(lead);
    // Texts that wrap where the strip is narrow, as tall as their lines at the width they get.
    auto wrapping = [](QLabel* l) {
        l->setWordWrap(true);
        // The ignored horizontal hint keeps a long text from demanding its unwrapped width, and
        // height-for-width lets the row grow with the wrapped lines.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        l->setSizePolicy(policy);
        return l;
    };
    // Stays null when nothing is selected and also when the selected cell has dropped out of the
    // graph; both cases show the hint.
    const DependencyNode* n = nullptr;
    if (const auto& g = model_.graph(); g && model_.selectedID()) n = g->node(*model_.selectedID());
    if (!n) {
        row->addWidget(wrapping(label(T("Click a cell to select it; double-click to trace from it."), 12, P::textTertiary(), lead)), 1);
        return w;
    }
    row->addWidget(label(n->id, 12, P::textPrimary(), lead, true, true));
    row->addWidget(label(n->valuePreview, 12, n->isError ? P::danger() : P::textSecondary(), lead));
    // The minimum width set below is the formula's own width, capped at 120: a 40-pixel formula
    // asks for 40 and a 600-pixel one for 120.
    if (n->formula) {
        // A long formula wraps after its separators and operators rather than run under the buttons.
        auto* f = label(*n->formula, 11.5, P::textSecondary(), lead, false, true);
        DiduzUI::setFormulaText(*f, qs(*n->formula));
        wrapping(f);
        // Room for a few terms a line beside the cell; where even that is not left, the buttons go under it.
        f->setMinimumWidth(std::min(f->fontMetrics().horizontalAdvance(qs(*n->formula)), 120));
        f->setToolTip(qs(*n->formula));
        f->setObjectName(QStringLiteral("deps-detail-formula"));
        row->addWidget(f, 1);
    } else {
        row->addStretch(1);
    }
    // The buttons go under the cell where the strip has no room for both.
    QWidget* buttons = cluster(w, 8);
    // The buttons' slots capture this copy, because `n` points into the model's graph, which a
    // later trace may replace before the click.
    const DependencyNode node = *n;
    // A range has no single cell to trace from, and tracing from the root would change nothing, so
    // neither gets the button.
    if (!n->isRange && n->id != model_.graph()->root) {
        auto* reroot = new QPushButton(qs(T("Trace From Here")), buttons);
        reroot->setObjectName(QStringLiteral("deps-reroot"));
        connect(reroot, &QPushButton::clicked, this, [this, node] { this->reroot(node); });
        buttons->layout()->addWidget(reroot);
    }
    auto* show = new QPushButton(auditIcon("tablecells"), qs(T("Show in Sheet")), buttons);
    show->setObjectName(QStringLiteral("deps-show-in-sheet"));
    connect(show, &QPushButton::clicked, this, [this, node] { showInSheet(node); });
    buttons->layout()->addWidget(show);
    w->layout()->addWidget(buttons);
    return w;
}

namespace {
// Draws one legend sample at twice its size: 36 by 24 pixels with a device pixel ratio of 2 fill
// the 18 by 12 widget, which keeps the lines sharp on dense screens.
class Swatch : public QWidget {
  public:
    Swatch(int index, QWidget* parent) : QWidget(parent), index_(index) { setFixedSize(18, 12); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(36, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Cairo draws straight into the QImage's memory, which works because its ARGB32 format and
        // Qt's premultiplied one store pixels alike. The row length comes from Qt, so both agree
        // where each line starts.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, 36, 24,
                                                                       static_cast<int>(image.bytesPerLine()));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        DependencyRenderer::drawSwatch(cr, index_, DiduzUI::drawingAppearance());
        // Context and surface are released before Qt reads the image, so the drawing is finished
        // and nothing refers to the pixels any more.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        image.setDevicePixelRatio(2);
        QPainter(this).drawImage(0, 0, image);
    }

  private:
    int index_;
};
}  // namespace

QWidget* DependencyPane::legend() {
    QWidget* w = strip(body_, P::surface(), 1, 12, 5, 16);
    w->setAccessibleName(qs(T("Legend")));
    auto* row = static_cast<QHBoxLayout*>(w->layout());
    // The items wrap onto a second line where the strip is narrower than all seven: a label is never cut.
    auto* items = new QWidget(w);
    items->setObjectName(QStringLiteral("dependency-legend-items"));
    auto* flow = new DiduzUI::FlowLayout(16, items);
    for (int i = 0; i < DependencyRenderer::legendCount; ++i) {
        auto* item = new QWidget(items);
        auto* r = new QHBoxLayout(item);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(5);
        r->addWidget(new Swatch(i, item));
        r->addWidget(label(T(DependencyRenderer::legendLabel(i)), 11, P::textSecondary(), item));
        item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);  // labels keep their width
        flow->addWidget(item);
    }
    // The item row reports its height for the width it gets; otherwise the strip would not grow
    // when the flow breaks onto a second line.
    QSizePolicy itemsPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    itemsPolicy.setHeightForWidth(true);
    items->setSizePolicy(itemsPolicy);
    row->addWidget(items);
    // The hint gives way first when the strip is narrow.
    auto* hint = new WholeHint(qs(T("Drag to pan · Ctrl-scroll to zoom · arrows and Space to explore")), w);
    QFont hf = hint->font();
    hf.setPointSizeF(10.5);
    hint->setFont(hf);
    hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(qcolor(P::textTertiary()))));
    // With its width hint ignored and a minimum of 0 the hint can shrink to nothing, while its
    // stretch takes what the legend items leave. WholeHint then blanks the text as soon as it no
    // longer fits.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint->setMinimumWidth(0);
    row->addWidget(hint, 1);
    return w;
}

// The selection goes into the model before the rebuild, as the detail strip and the canvas's
// description are made from it. The graph is the same, so there is no new trace.
void DependencyPane::select(const DependencyNode& node) {
    model_.setSelectedID(node.id);
    if (auto s = session_.lock()) Navigator::reveal(*s, node.sheetIndex, node.range);
    rebuild();
}

// A range falls back to being selected, since the root must be one cell. The canvas and the detail
// strip pass a copy of the node: refresh() traces again and could pull the graph's own node from
// under the reference.
void DependencyPane::reroot(const DependencyNode& node) {
    if (node.isRange) return select(node);
    model_.setRoot(node.sheetIndex, node.range.topLeft());
    model_.setSelectedID(node.id);
    if (auto s = session_.lock()) Navigator::reveal(*s, node.sheetIndex, node.range);
    refresh();
}

// Leaves the studio and selects the node's range on its sheet. The node may come from an older
// trace, so a sheet index that no longer exists is ignored.
void DependencyPane::showInSheet(const DependencyNode& node) {
    auto s = session_.lock();
    if (!s || node.sheetIndex < 0 || node.sheetIndex >= static_cast<std::int64_t>(s->workbook().sheets.size())) return;
    s->select(node.range, std::nullopt, node.sheetIndex);
    s->scrollTarget = node.range.topLeft();
    s->studioPane.set(std::nullopt);
    // Comes last, after the selection, scroll target and pane are set, so whatever it triggers
    // finds the complete new state.
    s->invalidate(false);
}

// Drops the selection because it belonged to the previous trace; the detail strip then shows its
// hint and the canvas describes the new root.
void DependencyPane::useActiveCell() {
    auto s = session_.lock();
    if (!s) return;
    model_.setRoot(s->sheetIndex(), s->selection().active);
    model_.setSelectedID(std::nullopt);
    refresh();
}

// ---- canvas ----

namespace {

// One node of the drawn graph as assistive technologies see it: a button named by the node's description
// whose press selects the node. Found by its position in the graph's nodes, valid while the canvas shows a
// graph with that many nodes.
class NodeAccessible : public DiduzUI::DrawnAccessible, public QAccessibleActionInterface {
  public:
    NodeAccessible(DependencyCanvas* canvas, std::size_t index) : canvas_(canvas), index_(index) {}
    QWidget* owner() const override { return canvas_; }
    const Audit::DependencyNode* node() const {
        // The canvas is replaced at each rebuild while an assistive tool may still hold this
        // object. The guarded pointer turns null then, and the node counts as invalid.
        if (!canvas_) return nullptr;
        const auto& g = canvas_->model().graph();
        return g && index_ < g->nodes.size() ? &g->nodes[index_] : nullptr;
    }
    bool isValid() const override { return node() != nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override {
        const auto* n = node();
        return n && t == QAccessible::Name ? qs(nodeDescription(*n)) : QString();
    }
    // Screen rectangle of the visible part of the node: model coordinates are scaled, shifted by
    // the offset, clipped to the canvas and mapped to the screen. At scale 0.5 and offset 20, a
    // box at x 100 that is 80 wide covers 70 to 110 on the canvas. A node scrolled out of view
    // gives an empty rectangle.
    QRect rect() const override {
        const auto* n = node();
        if (!n) return {};
        const auto& model = canvas_->model();
        const auto box = model.rect(n->id);
        if (!box) return {};
        const double s = model.scale();
        const QRectF drawn(box->x * s + model.offset().width, box->y * s + model.offset().height,
                           box->width * s, box->height * s);
        const QRect shown = drawn.toAlignedRect().intersected(canvas_->rect());
        return shown.isEmpty() ? QRect() : QRect(canvas_->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::State state() const override {
        QAccessible::State st;
        const auto* n = node();
        if (!n) {
            st.invalid = true;
            return st;
        }
        st.selectable = true;
        st.selected = canvas_->model().selectedID() == n->id;
        // A node outside the visible part of the canvas is reported as invisible but stays a valid
        // child.
        st.invisible = rect().isEmpty();
        return st;
    }
    // Qt reaches the press action through this cast; without it the node would be announced but
    // could not be pressed.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (const auto* n = node(); n && action == pressAction()) canvas_->choose(*n);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    std::size_t index() const { return index_; }

  private:
    QPointer<DependencyCanvas> canvas_;
    std::size_t index_;
};

// The canvas: a container whose children are the graph's nodes, in the graph's order.
class CanvasAccessible : public QAccessibleWidget {
  public:
    explicit CanvasAccessible(DependencyCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::Grouping) {}
    ~CanvasAccessible() override {
        // The child interfaces were registered by child() and belong to Qt's accessibility cache,
        // so they are removed through it by id.
        for (const auto id : nodes_) QAccessible::deleteAccessibleInterface(id);
    }
    DependencyCanvas* canvas() const { return static_cast<DependencyCanvas*>(widget()); }
    std::size_t count() const {
        const auto& g = canvas()->model().graph();
        return g ? g->nodes.size() : 0;
    }
    int childCount() const override { return static_cast<int>(count()); }
    // Makes children on demand and returns the same object for an index while it is registered, so
    // a tool can compare what it holds. Asking for child 3 first fills the list as 0, 0, 0, id; an
    // entry of 0 finds no interface, so that child is made when first asked for.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= count()) return nullptr;
        const auto i = static_cast<std::size_t>(index);
        if (i < nodes_.size())
            if (auto* made = QAccessible::accessibleInterface(nodes_[i])) return made;
        auto* element = new NodeAccessible(canvas(), i);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(element);
        if (nodes_.size() <= i) nodes_.resize(i + 1, 0);
        nodes_[i] = id;
        return element;
    }
    // Refuses interfaces of other kinds, those of another canvas and those whose index lies past
    // the end of the present graph.
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto* n = dynamic_cast<const NodeAccessible*>(c);
        return n && n->owner() == canvas() && n->index() < count() ? static_cast<int>(n->index()) : -1;
    }
    // Turns the screen point into canvas coordinates for the hit test. The index comes from
    // pointer subtraction, so the model must return a pointer into the graph's own node array.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPointF p = canvas()->mapFromGlobal(QPoint(x, y));
        const auto* hit = canvas()->model().node(Point{p.x(), p.y()});
        const auto& g = canvas()->model().graph();
        if (!hit || !g) return nullptr;
        return child(static_cast<int>(hit - g->nodes.data()));
    }

  private:
    mutable std::vector<QAccessible::Id> nodes_;
};

// The static makes the factory register once per process, however many canvases are made.
void installCanvasAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // Qt passes the class name from the meta-object, namespace included, so renaming or
            // moving the class means changing this text. Returning null leaves other objects to
            // other factories.
            if (key == QLatin1String("FeatureAudit::DependencyCanvas"))
                if (auto* canvas = qobject_cast<DependencyCanvas*>(object))
                    return new CanvasAccessible(canvas);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

// The model belongs to the pane, so scale, offset and selection carry over to the next canvas.
const DependencyModel& DependencyCanvas::model() const {
    return pane_.model_;
}

// Posted because select() rebuilds the pane and replaces this canvas while its caller is still
// running. The node is captured by value, and the call is dropped if the pane is destroyed first.
void DependencyCanvas::choose(const Audit::DependencyNode& node) {
    QTimer::singleShot(0, &pane_, [pane = &pane_, node] { pane->select(node); });
}

DependencyCanvas::DependencyCanvas(DependencyPane& pane, QWidget* parent) : QWidget(parent), pane_(pane) {
    installCanvasAccessible();
    setObjectName(QStringLiteral("deps-canvas"));
    // Click focus keeps the canvas out of the Tab order; it gets the keyboard by a click or
    // through the pane's focus proxy.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, move events would arrive only with a button held, and the hover flag could
    // not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMinimumHeight(120);
}

// Draws the graph into a new image of the canvas's size, or only the background colour where there
// is no graph.
QImage DependencyCanvas::render() const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(qcolor(DiduzUI::ZELK::Palette::canvas()));
    const auto& g = pane_.model_.graph();
    if (!g) return image;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                   image.height(), static_cast<int>(image.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    DependencyRenderer{pane_.model_, *g, pane_.model_.rootSheet(), DiduzUI::drawingAppearance()}.draw(cr, viewSize());
    // As with the swatch, Cairo lets go of the pixels before the image is handed out.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

// Nothing is cached: each paint renders from the model, so update() is enough after a change of
// offset or scale.
void DependencyCanvas::paintEvent(QPaintEvent*) { QPainter(this).drawImage(0, 0, render()); }

void DependencyCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Remembered in the pane because rebuild() may have to fit the graph before the next canvas
    // has a size.
    pane_.viewSize_ = viewSize();
    // The graph follows the canvas's size until the user pans or zooms, which clears `autoFit`; a
    // fit still due is made up for here too.
    if (pane_.model_.needsFit || pane_.model_.autoFit) pane_.model_.fit(viewSize(), true);
    pane_.showScale();
}

void DependencyCanvas::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    QWidget::enterEvent(event);
}

void DependencyCanvas::leaveEvent(QEvent* event) {
    hovering_ = false;
    QWidget::leaveEvent(event);
}

// Only notes where the press began. Whether it is a click or a drag is settled by the moves that
// follow.
void DependencyCanvas::mousePressEvent(QMouseEvent* event) {
    press_ = event->position();
    dragging_ = false;
    dragStart_.reset();
}

void DependencyCanvas::mouseMoveEvent(QMouseEvent* event) {
    // Any move over the canvas sets the flag, so wheel handling does not rest on the enter event
    // alone.
    hovering_ = true;
    if (!press_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF d = event->position() - *press_;
    // A move under 3 pixels still counts as a click: 2 across and 2 down is about 2.8 and ignored,
    // 3 across starts a drag. Once dragging, coming back near the start does not end it.
    if (!dragging_ && std::hypot(d.x(), d.y()) < 3) return;
    dragging_ = true;
    // The offset is kept once per drag and the full distance from the press is added to it each
    // time, so no rounding builds up: from offset 40, a press at x 100 and a pointer at 130 give
    // 70.
    if (!dragStart_) dragStart_ = pane_.model_.offset();
    pane_.model_.autoFit = false;
    pane_.model_.setOffset(Size{dragStart_->width + d.x(), dragStart_->height + d.y()});
    update();
}

void DependencyCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the state is cleared, as the end of a drag must not select the node under the
    // pointer.
    const bool wasDrag = dragging_;
    press_.reset();
    dragging_ = false;
    dragStart_.reset();
    if (wasDrag) return;
    setFocus(Qt::MouseFocusReason);
    const QPointF p = event->position();
    if (const auto* n = pane_.model_.node(Point{p.x(), p.y()})) {
        // Copied and posted for the same reason as in choose(): the rebuild replaces this canvas
        // during its own event otherwise.
        const Audit::DependencyNode node = *n;
        QTimer::singleShot(0, &pane_, [pane = &pane_, node] { pane->select(node); });
    }
}

// Traces from the node under the pointer. Empty space does nothing, and a range is merely
// selected, as reroot() falls back to that.
void DependencyCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (const auto* n = pane_.model_.node(Point{p.x(), p.y()})) {
        const Audit::DependencyNode node = *n;
        QTimer::singleShot(0, &pane_, [pane = &pane_, node] { pane->reroot(node); });
    }
}

void DependencyCanvas::keyPressEvent(QKeyEvent* event) {
    const auto& g = pane_.model_.graph();
    std::optional<DiduzUI::MoveDirection> d;
    switch (event->key()) {
    case Qt::Key_Left: d = DiduzUI::MoveDirection::left; break;
    case Qt::Key_Right: d = DiduzUI::MoveDirection::right; break;
    case Qt::Key_Up: d = DiduzUI::MoveDirection::up; break;
    case Qt::Key_Down: d = DiduzUI::MoveDirection::down; break;
    default: break;
    }
    // Return and Space act on this node, so without a selection that is still in the graph they
    // are passed on like other keys.
    const Audit::DependencyNode* selected = g && pane_.model_.selectedID() ? g->node(*pane_.model_.selectedID()) : nullptr;
    if (d) {
        // The view is moved to the neighbour before the selection is posted; the offset lives in
        // the model, so the rebuilt canvas keeps it. With no neighbour in that direction the key
        // is still accepted below and does not reach the parent.
        if (auto id = pane_.model_.neighbour(*d); id && g)
            if (const auto* n = g->node(*id)) {
                const Audit::DependencyNode node = *n;
                pane_.model_.reveal(node.id, viewSize());
                QTimer::singleShot(0, &pane_, [pane = &pane_, node] { pane->select(node); });
            }
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selected) {
        const Audit::DependencyNode node = *selected;
        QTimer::singleShot(0, &pane_, [pane = &pane_, node] { pane->showInSheet(node); });
    } else if (event->key() == Qt::Key_Space && selected) {
        const Audit::DependencyNode node = *selected;
        QTimer::singleShot(0, &pane_, [pane = &pane_, node] { pane->reroot(node); });
    } else {
        // Keys not used here go to the base class, and the early return skips accept() so the
        // parent widget can handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool DependencyCanvas::event(QEvent* e) {
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            pane_.model_.autoFit = false;
            // A pinch zooms about the gesture's position, unlike the wheel, which zooms about the
            // middle of the view. A value of 0.2 gives a factor of 1.03.
            pane_.model_.zoom(1 + 0.15 * g->value(), Point{g->position().x(), g->position().y()});
            pane_.showScale();
            update();
            return true;
        }
    }
    // The base class hands other events to their handlers, painting, mouse and keys among them, so
    // they must all pass through here.
    return QWidget::event(e);
}

}  // namespace FeatureAudit
