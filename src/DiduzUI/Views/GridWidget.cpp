#include "DiduzUI/Views/GridWidget.hpp"

#include <cstring>

#include <cairo.h>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

namespace {
Modifiers modifiersOf(Qt::KeyboardModifiers m) {
    // The Command key of the original platform is Ctrl here, and Option is Alt.
    return Modifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                     m.testFlag(Qt::MetaModifier)};
}

GridKey keyOf(int key) {
    switch (key) {
    case Qt::Key_Return: return GridKey::returnKey;
    case Qt::Key_Enter: return GridKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return GridKey::tab;
    case Qt::Key_Space: return GridKey::space;
    case Qt::Key_Backspace: return GridKey::backspace;
    case Qt::Key_Delete: return GridKey::forwardDelete;
    case Qt::Key_Escape: return GridKey::escape;
    case Qt::Key_Home: return GridKey::home;
    case Qt::Key_End: return GridKey::end;
    case Qt::Key_PageUp: return GridKey::pageUp;
    case Qt::Key_PageDown: return GridKey::pageDown;
    case Qt::Key_Left: return GridKey::left;
    case Qt::Key_Right: return GridKey::right;
    case Qt::Key_Down: return GridKey::down;
    case Qt::Key_Up: return GridKey::up;
    case Qt::Key_F2: return GridKey::f2;
    default: return GridKey::other;
    }
}

Qt::CursorShape shapeOf(Cursor c) {
    switch (c) {
    case Cursor::resizeLeftRight: return Qt::SplitHCursor;
    case Cursor::resizeUpDown: return Qt::SplitVCursor;
    case Cursor::crosshair: return Qt::CrossCursor;
    case Cursor::openHand: return Qt::OpenHandCursor;
    case Cursor::pointingHand: return Qt::PointingHandCursor;
    case Cursor::arrow: break;
    }
    return Qt::ArrowCursor;
}
}  // namespace

GridWidget::GridWidget(std::shared_ptr<WorkbookSession> session, QWidget* parent) : QWidget(parent) {
    model_ = std::make_unique<GridModel>(std::move(session));
    renderer_ = std::make_unique<GridRenderer>(*model_);
    interaction_ = std::make_unique<GridInteraction>(*model_);
    commands_ = std::make_unique<GridCommands>(*model_, *interaction_, renderer_->textCache());
    model_->needsDisplay = [this](const Rect& r) { onDirty(r); };
    setObjectName("grid");
    setAccessibleName(QString::fromStdString(L("Grid")));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    autoscroll_.setInterval(40);
    connect(&autoscroll_, &QTimer::timeout, this, [this] {
        if (!interaction_->wantsAutoscroll() || !interaction_->autoscrollTick()) autoscroll_.stop();
    });
}

GridWidget::~GridWidget() {
    // The model's listener may still fire while members go; drop the hook first.
    model_->needsDisplay = nullptr;
}

void GridWidget::ensureBacking() {
    if (backing_.size() == size()) return;
    backing_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);  // cairo's ARGB32 layout
    pending_ = QRegion(rect());
}

void GridWidget::renderInto(const QRect& region) {
    if (region.isEmpty() || backing_.isNull()) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        backing_.bits(), CAIRO_FORMAT_ARGB32, backing_.width(), backing_.height(), static_cast<int>(backing_.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    renderer_->dark = palette().color(QPalette::Window).lightness() < 128;
    renderer_->drag.fillTarget = interaction_->fillTarget();
    renderer_->render(cr, Rect{double(region.x()), double(region.y()), double(region.width()), double(region.height())});
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    paintedPixels_ += static_cast<std::int64_t>(region.width()) * region.height();
}

void GridWidget::onDirty(const Rect& r) {
    ensureBacking();
    if (auto delta = model_->takeScrollDelta()) {
        // Bring the image up to date first, then move the scrolling band by whole pixels.
        for (const QRect& p : pending_) renderInto(p);
        pending_ = QRegion();
        const int dx = static_cast<int>(delta->dx), dy = static_cast<int>(delta->dy);
        const double z = model_->zoom();
        const int bpl = static_cast<int>(backing_.bytesPerLine());
        uchar* bits = backing_.bits();
        if (dy != 0) {
            const int top = static_cast<int>(std::ceil(GridModel::headerH + model_->frozenH() * z));
            const int rows = backing_.height() - top - std::abs(dy);
            if (rows > 0) {
                uchar* start = bits + top * bpl;
                if (dy < 0) std::memmove(start, start - dy * bpl, static_cast<std::size_t>(rows) * bpl);
                else std::memmove(start + dy * bpl, start, static_cast<std::size_t>(rows) * bpl);
            }
        } else if (dx != 0) {
            const int left = static_cast<int>(std::ceil(model_->headerW() + model_->frozenW() * z));
            const int cols = backing_.width() - left - std::abs(dx);
            for (int y = 0; cols > 0 && y < backing_.height(); ++y) {
                uchar* row = bits + y * bpl + left * 4;
                if (dx < 0) std::memmove(row, row - dx * 4, static_cast<std::size_t>(cols) * 4);
                else std::memmove(row + dx * 4, row, static_cast<std::size_t>(cols) * 4);
            }
        }
        update();  // the moved pixels must reach the screen too
    }
    const QRect region = QRect(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                               static_cast<int>(std::ceil(r.width)) + 1, static_cast<int>(std::ceil(r.height)) + 1)
                             .intersected(rect());
    pending_ += region;
    update(region);
}

void GridWidget::paintEvent(QPaintEvent* event) {
    ensureBacking();
    for (const QRect& p : pending_) renderInto(p);
    pending_ = QRegion();
    QPainter painter(this);
    painter.drawImage(event->rect(), backing_, event->rect());
}

void GridWidget::resizeEvent(QResizeEvent*) {
    ensureBacking();
    model_->setSize(width(), height());
}

void GridWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    interaction_->mouseDown(e->position().x(), e->position().y(), modifiersOf(e->modifiers()), 1);
}

void GridWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
    const Hit h = interaction_->hit(e->position().x(), e->position().y());
    if (auto* c = std::get_if<Hit::ColHeader>(&h.what); c && c->resize)
        return autofitColumn(*interaction_, *model_, renderer_->textCache(), c->col);
    if (auto* r = std::get_if<Hit::RowHeader>(&h.what); r && r->resize)
        return autofitRow(*interaction_, *model_, renderer_->textCache(), r->row);
    interaction_->mouseDown(e->position().x(), e->position().y(), modifiersOf(e->modifiers()), 2);
}

void GridWidget::mouseMoveEvent(QMouseEvent* e) {
    const double x = e->position().x(), y = e->position().y();
    if (e->buttons() & Qt::LeftButton) {
        interaction_->mouseDragged(x, y);
        if (interaction_->wantsAutoscroll() && !autoscroll_.isActive()) autoscroll_.start();
        return;
    }
    setCursor(shapeOf(interaction_->cursor(x, y, modifiersOf(e->modifiers()))));
}

void GridWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    autoscroll_.stop();
    interaction_->mouseUp();
}

void GridWidget::wheelEvent(QWheelEvent* e) {
    const bool precise = !e->pixelDelta().isNull();
    const QPointF d = precise ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0;
    const Modifiers m = modifiersOf(e->modifiers());
    model_->scrollWheel(d.x(), d.y(), precise, m.shift, m.command);
    e->accept();
}

void GridWidget::keyPressEvent(QKeyEvent* e) {
    KeyEvent k{keyOf(e->key()), modifiersOf(e->modifiers()), e->text().toStdString(), {}};
    if (e->key() >= Qt::Key_Space && e->key() <= Qt::Key_AsciiTilde)
        k.charactersIgnoringModifiers = QString(QChar(e->key())).toLower().toStdString();
    if (k.modifiers.command && commands_->performKeyEquivalent(k)) return;
    if (commands_->keyDown(k)) return;
    QWidget::keyPressEvent(e);
}

void GridWidget::contextMenuEvent(QContextMenuEvent* e) {
    const auto items = commands_->contextMenu(e->pos().x(), e->pos().y());
    if (items.empty()) return;
    QMenu menu(this);
    for (const auto& item : items) {
        if (!item.action) {
            menu.addSeparator();
            continue;
        }
        const GridAction action = *item.action;
        menu.addAction(QString::fromStdString(item.title), this, [this, action] { commands_->perform(action); });
    }
    menu.exec(e->globalPos());
}

bool GridWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (auto tip = interaction_->tooltip(help->pos().x(), help->pos().y()))
            QToolTip::showText(help->globalPos(), QString::fromStdString(*tip), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace DiduzUI
