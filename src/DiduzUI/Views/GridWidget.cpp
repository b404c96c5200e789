#include "DiduzUI/Views/GridWidget.hpp"

#include <cstring>
#include <vector>
#include <utility>

#include <cairo.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/GridAccessible.hpp"
#include "Platform/Folders.hpp"

namespace DiduzUI {

// A link the policy lets through goes to the desktop's opener (xdg-open or the desktop's own handler for
// the scheme: the user's browser or mail program); one that needs asking first asks in a window-modal
// alert, "Cancel" (the default) and "Open Link", and opens only on "Open Link". A desktop with nothing to open the
// address says so in the status bar rather than failing silently.
void GridWidget::installLinkOpener() {
    interaction_->links.open = [this](const std::string& url) {
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)))
            model_->session().statusMessage.set(L("Link not opened: %@", {L("no program on this computer opens this address")}));
    };
    interaction_->links.confirm = [this](const std::string& message, const std::string& details, std::function<void(bool)> answer) {
        if (!isVisible()) return;  // no window to ask in: nothing is opened
        auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(message), QMessageBox::NoButton, this);
        box->setObjectName("open-link-alert");
        box->setInformativeText(QString::fromStdString(details));
        // "Cancel" first and the default, whatever order the desktop gives accept and reject buttons: Return
        // must not open an address the policy distrusts. Both buttons take one role so that none is moved.
        QPushButton* cancel = box->addButton(QString::fromStdString(L("Cancel")), QMessageBox::ActionRole);
        QPushButton* open = box->addButton(QString::fromStdString(L("Open Link")), QMessageBox::ActionRole);
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this, [box, open, answer = std::move(answer)](int) {
            answer(box->clickedButton() == open);
        });
        box->open();
    };
}

// The note and link prompts: a window-modal dialog with the title in bold, the message under it, the
// text field (320 by 24 points, or 320 by 90 for a note's several lines), "OK" and "Cancel".
void GridWidget::installTextPrompt() {
    commands_->prompt.userName = Platform::Folders::userFullName;
    commands_->prompt.ask = [this](const std::string& title, const std::string& message, const std::string& value,
                                   bool multiline) -> std::optional<std::string> {
        QDialog dialog(this);
        dialog.setObjectName("text-prompt");
        dialog.setWindowTitle(QString::fromStdString(title));
        dialog.setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(&dialog);
        auto* heading = new QLabel(QString::fromStdString(title), &dialog);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        layout->addWidget(heading);
        auto* info = new QLabel(QString::fromStdString(message), &dialog);
        info->setWordWrap(true);
        layout->addWidget(info);
        QWidget* field = nullptr;
        std::function<QString()> text;
        const QString start = QString::fromStdString(value);
        if (multiline) {
            auto* edit = new QPlainTextEdit(start, &dialog);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setTabChangesFocus(true);
            edit->setFixedSize(320, 90);
            edit->moveCursor(QTextCursor::End);
            text = [edit] { return edit->toPlainText(); };
            field = edit;
        } else {
            auto* edit = new QLineEdit(start, &dialog);
            edit->setFixedSize(320, 24);
            // Typing goes on after "https://" rather than replacing it (the dialog selects its first
            // field's text as it takes the focus).
            QTimer::singleShot(0, edit, [edit] { edit->end(false); });
            text = [edit] { return edit->text(); };
            field = edit;
        }
        field->setObjectName("text-prompt-field");
        field->setAccessibleName(QString::fromStdString(title));
        layout->addWidget(field);
        auto* buttons = new QDialogButtonBox(&dialog);
        buttons->addButton(QString::fromStdString(L("OK")), QDialogButtonBox::AcceptRole)->setDefault(true);
        buttons->addButton(QString::fromStdString(L("Cancel")), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        field->setFocus(Qt::OtherFocusReason);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return text().toStdString();
    };
}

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

std::u16string_view utf16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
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

void CellEditorField::keyPressEvent(QKeyEvent* e) {
    if (completionKeys && completionKeys(e)) return;
    EditorCommand command = EditorCommand::other;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: command = EditorCommand::insertNewline; break;
    case Qt::Key_Tab: command = EditorCommand::insertTab; break;
    case Qt::Key_Backtab: command = EditorCommand::insertBacktab; break;
    case Qt::Key_Escape: command = EditorCommand::cancel; break;
    case Qt::Key_Up: command = EditorCommand::moveUp; break;
    case Qt::Key_Down: command = EditorCommand::moveDown; break;
    case Qt::Key_Left: command = EditorCommand::moveLeft; break;
    case Qt::Key_Right: command = EditorCommand::moveRight; break;
    default: break;
    }
    const auto outcome = editor_.command(command, modifiersOf(e->modifiers()));
    if (outcome.insertLineBreak) {
        insert(QStringLiteral("\n"));
        return;
    }
    if (outcome.handled) {
        if (outcome.focusGrid && onFocusGrid) onFocusGrid();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

GridWidget::GridWidget(std::shared_ptr<WorkbookSession> session, QWidget* parent) : QWidget(parent) {
    model_ = std::make_unique<GridModel>(std::move(session));
    renderer_ = std::make_unique<GridRenderer>(*model_);
    interaction_ = std::make_unique<GridInteraction>(*model_);
    commands_ = std::make_unique<GridCommands>(*model_, *interaction_, renderer_->textCache());
    model_->needsDisplay = [this](const Rect& r) { onDirty(r); };
    editorModel_ = std::make_unique<InCellEditor>(*model_);
    editor_ = new CellEditorField(*editorModel_, this);
    editor_->setObjectName("cell-editor");
    editor_->setAccessibleName(QString::fromStdString(L("Cell editor")));
    editor_->setFrame(false);
    editor_->hide();
    editor_->onFocusGrid = [this] { setFocus(Qt::OtherFocusReason); };
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_->session().userEdited(text.toStdString());
        positionEditor();
    });
    commandFrames_ = new FrameCoalescer([this] { showDeferred(); }, this);
    // After the model's own listener (which refreshes the layout), bring the editor in line.
    sessionListener_ = model_->session().addListener([this] {
        if (model_->session().notifyingCommandChange()) {
            deferredListener_ = true;
            commandFrames_->request();
            return;
        }
        syncEditor();
        postGridAccessibilityChanges(*this);
    });
    GridAccessible::install();
    postGridAccessibilityChanges(*this);  // what there is now: later changes are told against it
    installLinkOpener();
    installTextPrompt();
    setObjectName("grid");
    setAccessibleName(QString::fromStdString(L("Grid")));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_->wheelLines = std::max(1, QApplication::wheelScrollLines());
    for (QScrollBar** bar : {&hbar_, &vbar_}) {
        const bool horizontal = bar == &hbar_;
        *bar = new QScrollBar(horizontal ? Qt::Horizontal : Qt::Vertical, this);
        (*bar)->setObjectName(horizontal ? QStringLiteral("grid-horizontal-scroller") : QStringLiteral("grid-vertical-scroller"));
        (*bar)->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the cells
        // A screen reader names a bar by its direction, as it does every window's scroll bars.
        (*bar)->setAccessibleName(
            QString::fromStdString(L(horizontal ? "Horizontal scroll bar" : "Vertical scroll bar")));
        (*bar)->setSingleStep(static_cast<int>(horizontal ? model_->cols().defaultSize() : model_->rows().defaultSize()));
        connect(*bar, &QScrollBar::valueChanged, this, [this, horizontal](int value) {
            if (syncingBars_) return;
            if (horizontal) model_->setScroll(value, model_->scrollY());
            else model_->setScroll(model_->scrollX(), value);
        });
        // A click in the trough pages by nine tenths of the view, so that a strip of what was on screen
        // stays for context; the page step itself stays the whole view, which sizes the knob.
        connect(*bar, &QScrollBar::actionTriggered, this, [this, bar = *bar, horizontal](int action) {
            if (action != QAbstractSlider::SliderPageStepAdd && action != QAbstractSlider::SliderPageStepSub) return;
            const double viewport = horizontal ? model_->viewportW() : model_->viewportH();
            const int step = static_cast<int>(std::lround(std::max(1.0, 0.9 * viewport)));
            bar->setSliderPosition(bar->value() + (action == QAbstractSlider::SliderPageStepAdd ? step : -step));
        });
    }
    autoscroll_.setInterval(40);
    connect(&autoscroll_, &QTimer::timeout, this, [this] {
        if (!interaction_->wantsAutoscroll() || !interaction_->autoscrollTick()) autoscroll_.stop();
    });
}

GridWidget::~GridWidget() {
    // The model's listener may still fire while members go; drop the hooks first.
    sessionListener_.cancel();
    model_->needsDisplay = nullptr;
}

void GridWidget::syncEditor() {
    WorkbookSession& s = model_->session();
    if (!editorModel_->showsEdit()) {
        if (!editor_->isHidden()) {
            const bool hadFocus = editor_->hasFocus();
            editor_->hide();
            if (hadFocus) setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (editor_->isHidden()) {
        // The cell's own font where the style names one this computer has, at the cell's size.
        QFont font = this->font();
        if (const auto name = editorModel_->fontName(); name && QFontDatabase::hasFamily(QString::fromStdString(*name)))
            font.setFamily(QString::fromStdString(*name));
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(editorModel_->fontSize()))));
        editor_->setFont(font);
        editor_->show();
    }
    const GridPalette& p = renderer_->palette();
    auto css = [](const Color& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha).name(QColor::HexArgb); };
    // A new style sheet restyles the field: only when the palette changed, not on every change of the
    // session (a client writing through the API changes it many times a second while the user types).
    const QString style = QString("QLineEdit { color: %1; background: %2; border: 2px solid %3; }")
                              .arg(css(p.text), css(p.background), css(p.selectionBorder));
    if (editor_->styleSheet() != style) editor_->setStyleSheet(style);
    const QString text = QString::fromStdString(s.editText.get());
    if (editor_->text() != text) {
        const QString before = editor_->text();
        const int caret = editor_->cursorPosition();
        editor_->setText(text);
        editor_->setCursorPosition(static_cast<int>(InCellEditor::keptCaret(utf16(before), caret, utf16(text))));
    }
    positionEditor();
    if (!s.editInFormulaBar.get() && !editor_->hasFocus()) {
        editor_->setFocus(Qt::OtherFocusReason);
        editor_->setCursorPosition(static_cast<int>(editor_->text().size()));
    }
}

void GridWidget::positionEditor() {
    if (editor_->isHidden()) return;
    const double textWidth = editor_->fontMetrics().horizontalAdvance(editor_->text());
    if (auto f = editorModel_->frame(textWidth, editor_->font().pixelSize()))
        editor_->setGeometry(QRectF(f->x, f->y, f->width, f->height).toAlignedRect());
}

void GridWidget::ensureBacking() {
    // On a high-dpi screen the image has the screen's pixels, so text and lines are drawn sharp rather than
    // scaled up. A fractional ratio draws at the next whole one, which the toolkit scales down: scrolling
    // moves whole device rows, and those must be whole widget pixels.
    const int ratio = std::max(1, static_cast<int>(std::ceil(devicePixelRatioF() - 0.01)));
    if (backing_.size() == size() * ratio && ratio == ratio_) return;
    ratio_ = ratio;
    backing_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);  // cairo's ARGB32 layout
    backing_.setDevicePixelRatio(ratio);
    backing_.fill(palette().color(QPalette::Window));  // the corner between the scroll bars
    backingAppearance_ = drawingAppearance();
    pending_ = QRegion(rect());
}

void GridWidget::placeScrollBars() {
    const int w = vbar_->sizeHint().width(), h = hbar_->sizeHint().height();
    const int left = static_cast<int>(std::ceil(model_->headerW()));
    hbar_->setGeometry(left, height() - h, std::max(0, width() - left - w), h);
    vbar_->setGeometry(width() - w, static_cast<int>(model_->headerH()), w,
                       std::max(0, height() - static_cast<int>(model_->headerH()) - h));
}

void GridWidget::updateScrollBars() {
    // Ranges in sheet points: the grown extent of the model less what is on screen.
    const auto [w, h] = model_->extent();
    syncingBars_ = true;
    auto set = [](QScrollBar& bar, double extent, double viewport, double value) {
        bar.setRange(0, static_cast<int>(std::max(0.0, std::ceil(extent - viewport))));
        bar.setPageStep(static_cast<int>(std::max(1.0, viewport)));
        bar.setValue(static_cast<int>(std::lround(value)));
    };
    set(*hbar_, w, model_->viewportW(), model_->scrollX());
    set(*vbar_, h, model_->viewportH(), model_->scrollY());
    syncingBars_ = false;
    if (hbar_->x() != static_cast<int>(std::ceil(model_->headerW()))) placeScrollBars();
}

void GridWidget::renderInto(const QRect& region) {
    if (region.isEmpty() || backing_.isNull()) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        backing_.bits(), CAIRO_FORMAT_ARGB32, backing_.width(), backing_.height(), static_cast<int>(backing_.bytesPerLine()));
    cairo_surface_set_device_scale(surface, ratio_, ratio_);  // the painter works in widget pixels
    cairo_t* cr = cairo_create(surface);
    const Appearance appearance = drawingAppearance();
    renderer_->dark = isDarkAppearance(appearance);
    renderer_->increaseContrast = isHighContrastAppearance(appearance);
    renderer_->drag.fillTarget = interaction_->fillTarget();
    renderer_->render(cr, Rect{double(region.x()), double(region.y()), double(region.width()), double(region.height())});
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    paintedPixels_ += static_cast<std::int64_t>(region.width()) * region.height();
}

void GridWidget::showDeferred() {
    model_->showCommandChanges();
    ensureBacking();
    updateScrollBars();
    // The scroll bars draw themselves when their values change: a repaint of the cells leaves them be.
    if (!deferred_.isEmpty()) update(deferred_.subtracted(hbar_->geometry()).subtracted(vbar_->geometry()));
    deferred_ = QRegion();
    if (std::exchange(deferredListener_, false)) {
        syncEditor();
        postGridAccessibilityChanges(*this);
    }
}

void GridWidget::onDirty(const Rect& r) {
    const QRect region = QRect(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                               static_cast<int>(std::ceil(r.width)) + 1, static_cast<int>(std::ceil(r.height)) + 1)
                             .intersected(rect());
    auto delta = model_->takeScrollDelta();
    if (!delta && model_->session().notifyingCommandChange()) {
        pending_ += region;
        deferred_ += region;
        commandFrames_->request();
        return;
    }
    ensureBacking();
    updateScrollBars();
    if (delta) {
        // Bring the image up to date first, then move the scrolling band by whole pixels.
        for (const QRect& p : pending_) renderInto(p);
        pending_ = QRegion();
        const int dx = static_cast<int>(delta->dx) * ratio_, dy = static_cast<int>(delta->dy) * ratio_;
        const double z = model_->zoom();
        const int bpl = static_cast<int>(backing_.bytesPerLine());
        uchar* bits = backing_.bits();
        if (dy != 0) {
            const int top = static_cast<int>(std::ceil(model_->headerH() + model_->frozenH() * z)) * ratio_;
            const int rows = backing_.height() - top - std::abs(dy);
            if (rows > 0) {
                uchar* start = bits + top * bpl;
                if (dy < 0) std::memmove(start, start - dy * bpl, static_cast<std::size_t>(rows) * bpl);
                else std::memmove(start + dy * bpl, start, static_cast<std::size_t>(rows) * bpl);
            }
        } else if (dx != 0) {
            const int left = static_cast<int>(std::ceil(model_->headerW() + model_->frozenW() * z)) * ratio_;
            const int cols = backing_.width() - left - std::abs(dx);
            for (int y = 0; cols > 0 && y < backing_.height(); ++y) {
                uchar* row = bits + y * bpl + left * 4;
                if (dx < 0) std::memmove(row, row - dx * 4, static_cast<std::size_t>(cols) * 4);
                else std::memmove(row + dx * 4, row, static_cast<std::size_t>(cols) * 4);
            }
        }
        update();  // the moved pixels must reach the screen too
    }
    pending_ += region;
    update(region);
}

void GridWidget::paintEvent(QPaintEvent* event) {
    ensureBacking();
    // The image is redrawn only where something changed; a switch of appearance (light or dark, more
    // contrast) changes every pixel, so the whole image is drawn again in the new colours.
    if (drawingAppearance() != backingAppearance_) {
        backingAppearance_ = drawingAppearance();
        backing_.fill(palette().color(QPalette::Window));
        pending_ = QRegion(rect());
        if (event->rect() != rect()) update();
    }
    for (const QRect& p : pending_) renderInto(p);
    pending_ = QRegion();
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r, backing_, QRect(r.topLeft() * ratio_, r.size() * ratio_));
}

void GridWidget::followScreen() {
    // Points are drawn at the screen's logical resolution, as the rest of the desktop draws them.
    const int dpi = logicalDpiY();
    if (dpi > 0) model_->setDisplayScale(dpi / 72.0);
}

void GridWidget::showEvent(QShowEvent* e) {
    followScreen();
    QWidget::showEvent(e);
}

void GridWidget::resizeEvent(QResizeEvent*) {
    followScreen();
    ensureBacking();
    // The cells end where the scroll bars begin.
    model_->setSize(width() - vbar_->sizeHint().width(), height() - hbar_->sizeHint().height());
    placeScrollBars();
    positionEditor();
}

void GridWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    // While a cell is edited the press commits it (or points at a reference) first: no button is shown.
    if (!model_->session().isEditing.get() && editorModel_->dropdownItems()) {
        const Rect r = editorModel_->dropdownRect();
        if (Rect{r.x - 2, r.y - 2, r.width + 4, r.height + 4}.contains(e->position().x(), e->position().y()) &&
            openDropdown(false))
            return;
    }
    interaction_->mouseDown(e->position().x(), e->position().y(), modifiersOf(e->modifiers()), 1);
}

bool GridWidget::openDropdown(bool fromKeyboard) {
    const auto items = model_->session().isEditing.get() ? std::nullopt : editorModel_->dropdownItems();
    if (!items) return false;
    const Rect r = editorModel_->dropdownRect();
    WorkbookSession& s = model_->session();
    const DiduzCore::Value current = s.engine().value(s.sheetIndex(), s.selection().active.row, s.selection().active.col);
    // A popup menu: the arrows, Return and Escape work in it, and screen readers read it as a menu of the values.
    QMenu menu(this);
    menu.setObjectName("validation-list");
    menu.setAccessibleName(QString::fromStdString(L("Choose Value")));
    QAction* mark = nullptr;
    for (std::size_t i = 0; i < items->size() && i < 500; ++i) {
        const DropdownItem& item = (*items)[i];
        QAction* a = menu.addAction(QString::fromStdString(item.text), this,
                                    [this, value = item.value] { commands_->pickDropdownItem(value); });
        if (!mark && item.value == current) mark = a;
    }
    // While it shows it is one of the windows on the bus, and an item a screen reader takes is chosen as a
    // click chooses it.
    setAccessiblePopup(menu);
    setAccessibleContextMenu(menu);
    // From the keyboard the list opens on the cell's own value (or its first item), ready for the arrows.
    if (fromKeyboard && !menu.actions().isEmpty()) menu.setActiveAction(mark ? mark : menu.actions().front());
    menu.exec(mapToGlobal(QPointF(r.x, r.maxY() + 2).toPoint()));  // below the button, whichever item is marked
    return true;
}

void GridWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
    const Hit h = interaction_->hit(e->position().x(), e->position().y());
    // A border's double click fits only once the entry being typed is in; a refused one keeps the edit
    // and the keyboard, as the press before it did.
    const bool border = [&] {
        if (auto* c = std::get_if<Hit::ColHeader>(&h.what)) return c->resize;
        if (auto* r = std::get_if<Hit::RowHeader>(&h.what)) return r->resize;
        return false;
    }();
    WorkbookSession& s = model_->session();
    if (border && s.isEditing.get() && (!s.commitEdit() || s.isEditing.get())) return;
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

void GridWidget::updateCursor(Qt::KeyboardModifiers modifiers) {
    const QPoint p = mapFromGlobal(QCursor::pos());
    if (!rect().contains(p)) return;
    setCursor(shapeOf(interaction_->cursor(p.x(), p.y(), modifiersOf(modifiers))));
}

void GridWidget::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Control) updateCursor(e->modifiers() & ~Qt::ControlModifier);
    QWidget::keyReleaseEvent(e);
}

void GridWidget::keyPressEvent(QKeyEvent* e) {
    // Ctrl held over a link shows that a click follows it, before the pointer moves.
    if (e->key() == Qt::Key_Control) {
        updateCursor(e->modifiers() | Qt::ControlModifier);
        return QWidget::keyPressEvent(e);
    }
    // Alt+Down opens the list of a cell with a list validation, as the button beside it does.
    if (e->key() == Qt::Key_Down && (e->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && openDropdown(true))
        return;
    // The grid's shortcuts, for a grid without the window's bindings (those take the keys first).
    const QString sequence = QKeySequence(e->keyCombination()).toString(QKeySequence::PortableText);
    if (const KeyBinding* row = actionForKey(sequence.toStdString(), KeyScope::grid);
        row && row->scope == KeyScope::grid && commands_->perform(row->action))
        return;
    KeyEvent k{keyOf(e->key()), modifiersOf(e->modifiers()), e->text().toStdString(), {}};
    if (e->key() >= Qt::Key_Space && e->key() <= Qt::Key_AsciiTilde)
        k.charactersIgnoringModifiers = QString(QChar(e->key())).toLower().toStdString();
    if (commands_->keyDown(k)) return;
    QWidget::keyPressEvent(e);
}

// The context menu of the place (x, y), the selection adjusted to it; none while a cell is edited.
QMenu* GridWidget::cellMenu(double x, double y) {
    const auto items = commands_->contextMenu(x, y);
    if (items.empty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName("cell-menu");
    for (const auto& item : items) {
        if (!item.action) {
            menu->addSeparator();
            continue;
        }
        const GridAction action = *item.action;
        QAction* a = menu->addAction(QString::fromStdString(item.title), this, [this, action] { commands_->perform(action); });
        // The key column shows the key table's key of the same command.
        if (auto key = shortcutFor(actionID(action)))
            a->setShortcut(QKeySequence::fromString(QString::fromStdString(*key), QKeySequence::PortableText));
    }
    // On the bus while it shows, its entries acting (and closing it) as clicks do.
    setAccessiblePopup(*menu);
    setAccessibleContextMenu(*menu);
    return menu;
}

void GridWidget::contextMenuEvent(QContextMenuEvent* e) {
    // The Menu key (or Shift+F10) asks for the active cell's menu, wherever the pointer happens to rest:
    // the toolkit hands such a request the pointer's place, which would select the cell under it.
    if (e->reason() == QContextMenuEvent::Keyboard && showActiveCellMenu()) return;
    std::unique_ptr<QMenu> menu(cellMenu(e->pos().x(), e->pos().y()));
    if (menu) menu->exec(e->globalPos());
}

bool GridWidget::showActiveCellMenu() {
    const DiduzCore::CellRef a = model_->session().selection().active;
    const Rect r = model_->rectFor(DiduzCore::RangeRef(a)).intersection(Rect{0, 0, model_->width(), model_->height()});
    if (r.isEmpty() || !isVisible()) return false;
    QMenu* menu = cellMenu(r.x + r.width / 2, r.y + r.height / 2);
    if (!menu) return false;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPointF(r.x, r.maxY()).toPoint()));
    return true;
}

bool GridWidget::event(QEvent* e) {
    if (e->type() == QEvent::ScreenChangeInternal) followScreen();
    if (e->type() == QEvent::NativeGesture) {
        // A touchpad pinch zooms by its magnification.
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            model_->setZoom((g->value() + 1) * model_->userZoom());
            return true;
        }
    }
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
