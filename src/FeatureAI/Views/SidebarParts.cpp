// The header, privacy and autonomy menus, composer with its context chips, and the idle view of the AI
// sidebar.

#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleOptionMenuItem>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/ModelSelector.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/SectionHeading.hpp"
#include "FeatureAI/Views/SidebarView.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;
using Privacy = AISidebarModel::Privacy;
using Autonomy = AISidebarModel::Autonomy;

// Returned as one complete sentence, so confirmCloud can put it after its own explanation with
// just a space between them.
std::string secretStoreSentence() {
    // The application keeps provider keys only in the desktop keyring (the Secret Service); it never
    // falls back to a file unless the user opts in, which this build does not offer.
    return T("Your API keys stay in the desktop keyring (the Secret Service).");
}

// The chips' pull-downs show the current entry by its checkmark symbol; their entries are checkable only
// so that a screen reader hears which one is current. This style draws and sizes them as plain entries,
// without the check box or sunken frame the platform style would add.
class SymbolCheckedMenuStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && element == CE_MenuItem) {
            // The option belongs to the caller and is const, so the entry is changed on a copy.
            // Everything else in it, such as text, icon and selection state, reaches the platform
            // style unchanged.
            const QStyleOptionMenuItem plain = plainEntry(*item);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && type == CT_MenuItem) {
            // Measuring has to use the same plain copy as drawing. Otherwise the style could
            // reserve width for a check column that drawControl then leaves out.
            const QStyleOptionMenuItem plain = plainEntry(*item);
            return QProxyStyle::sizeFromContents(type, &plain, size, widget);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

  private:
    // All three fields have to be cleared together. The first two remove this entry's own check
    // mark; menuHasCheckableItems describes the whole menu, and a style may indent every entry by
    // it even when the entry itself is not checkable.
    static QStyleOptionMenuItem plainEntry(const QStyleOptionMenuItem& item) {
        QStyleOptionMenuItem plain = item;
        plain.checkType = QStyleOptionMenuItem::NotCheckable;
        plain.checked = false;
        plain.menuHasCheckableItems = false;
        return plain;
    }
};

// A pull-down the chip opens itself: while it shows it is on the accessibility bus with its entries, an
// entry a screen reader presses closes it as a click does, and each opening marks the current entry as
// checked (an entry taken and then called off, as the cloud alert allows, leaves no stale mark).
void offerChoiceMenu(QMenu& menu) {
    // QWidget::setStyle does not take ownership, so the style is made a child of the menu and goes
    // with it. Built without a base style, the proxy draws through the application's style.
    auto* style = new SymbolCheckedMenuStyle();
    style->setParent(&menu);
    menu.setStyle(style);
    DiduzUI::setAccessiblePopup(menu);
    DiduzUI::setAccessibleContextMenu(menu);
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
        // Choosing a checkable action toggles its mark before anything else runs, so the mark
        // alone can't be relied on. With Local Only current, choosing the cloud entry and then
        // declining leaves that entry checked, but its data is still false, and the next opening
        // unchecks it.
        for (QAction* a : menu.actions()) a->setChecked(a->data().toBool());
    });
}

// An entry of such a pull-down: the current one is checked for a screen reader, as its symbol shows.
QAction* addChoice(QMenu& menu, const QIcon& icon, const QString& text, bool current) {
    QAction* a = menu.addAction(icon, text);
    a->setCheckable(true);
    a->setChecked(current);
    // The same flag is stored a second time as data, which a click does not toggle.
    // offerChoiceMenu restores the check marks from it, so an entry added without it would lose
    // its mark at the next opening.
    a->setData(current);
    return a;
}

// Asks before the workbook is switched to cloud models. The box is opened without blocking, so
// this returns before there is an answer, and the privacy mode changes only in the button handler.
// A null widget gives a box with no parent window.
void confirmCloud(QWidget* over, const std::shared_ptr<AISidebarModel>& model) {
    auto* box = new QMessageBox(over ? over->window() : nullptr);
    // Nothing keeps a pointer to the box after this function returns, so it has to delete itself
    // when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(qs(T("Allow cloud models for this workbook?")));
    box->setText(qs(T("Allow cloud models for this workbook?")));
    box->setInformativeText(qs(
        T("With a cloud model, the parts of the workbook the assistant reads — sheet names, headers, sample "
          "rows, the cells it looks up — are sent to the provider you chose. Before each request that "
          "carries workbook data, you see exactly what will be sent and you must approve it.") +
        " " + secretStoreSentence()));
    auto* allow = box->addButton(qs(T("Allow Cloud Models")), QMessageBox::AcceptRole);
    box->addButton(qs(T("Stay Local Only")), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    // The box can stay open after the sidebar has gone. Holding the model weakly keeps an
    // unanswered question from prolonging its life, and an answer that comes too late does
    // nothing.
    std::weak_ptr<AISidebarModel> weak = model;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [weak, allow](QAbstractButton* clicked) {
        // Just the button created above grants the permission. Any other button leaves the mode as
        // it was.
        if (clicked != allow) return;
        if (auto m = weak.lock()) m->setPrivacy(Privacy::cloudWithDisclosure);
    });
    box->open();
}

// Prefers the session of the given model and turns to the frontmost one when the model is null or
// has no session. If neither yields a session, the request is dropped without a message.
void openStudioPane(const std::shared_ptr<AISidebarModel>& model, const std::string& pane) {
    // The shared pointer is held in a local so that the session stays alive until its studioPane
    // has been set; the raw pointer below does not own anything.
    std::shared_ptr<DiduzUI::WorkbookSession> owned = model ? model->session() : nullptr;
    DiduzUI::WorkbookSession* session = owned.get();
    // The hook itself may be unset, so it is tested before it is called. The session it returns
    // may be null too, which the next line checks.
    if (!session && AIFeature::frontmost()) session = AIFeature::frontmost()();
    if (session) session->studioPane.set(pane);
}

namespace {

// Gives the privacy and autonomy chips the same trailing chevron, so that both read as pull-downs;
// the caller chooses just the leading symbol and the colours.
Chip::Look menuChipLook(std::string leading, const QColor& foreground, const QColor& fill) {
    Chip::Look look;
    look.leading = std::move(leading);
    look.trailing = "chevron.down";
    look.foreground = foreground;
    look.fill = fill;
    return look;
}

// Makes a small flat button that shows the symbol, or the fallback character when the symbol gives
// no icon. An icon says nothing to a screen reader, so the label serves as both accessible name
// and tooltip.
QToolButton* iconButton(std::string_view symbol, const QString& fallback, const std::string& label, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(24, 24);
    const QIcon icon = symbolIcon(symbol, color(P::textSecondary()), 14);
    if (icon.isNull())
        b->setText(fallback);
    else
        b->setIcon(icon);
    b->setAccessibleName(qs(label));
    setPlainToolTip(*b, label);
    return b;
}

}  // namespace

// ---- SidebarHeader ----

SidebarHeader::SidebarHeader(std::shared_ptr<AISidebarModel> model, bool expanded, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(6);
    auto* row1 = new QHBoxLayout();
    row1->setSpacing(6);
    selector_ = new ModelSelectorButton(model_, this);
    row1->addWidget(selector_, 1);
    // The expanded form gets no button for opening the studio, so studio_ is assigned just in the
    // other form. Code that uses it has to allow for that.
    if (!expanded) {
        studio_ = iconButton("arrow.up.left.and.arrow.down.right", QString::fromUtf8("\u2922"), T("Open in the AI Studio"), this);
        studio_->setObjectName("ai-open-studio");
        connect(studio_, &QToolButton::clicked, this, [this] { openStudioPane(model_, AIFeature::studioPaneID); });
        row1->addWidget(studio_);
    }
    auto* moreButton = iconButton("ellipsis.circle", QString::fromUtf8("\u22EF"), T("More"), this);
    moreButton->setObjectName("ai-more");
    more_ = new QMenu(moreButton);
    moreButton->setMenu(more_);
    DiduzUI::setAccessibleMenuButton(*moreButton);
    // With InstantPopup a press opens the menu at once, and the button has no action of its own.
    // The style sheet below hides the small arrow Qt would otherwise draw beside the symbol.
    moreButton->setPopupMode(QToolButton::InstantPopup);
    moreButton->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    row1->addWidget(moreButton);
    v->addLayout(row1);
    auto* technical = more_->addAction(qs(T("Technical details")));
    technical->setCheckable(true);
    technical->setObjectName("ai-technical");
    // This also fires when the aboutToShow handler below changes the check mark, but then it
    // writes back the value just read from the model, so opening the menu does not alter the
    // setting.
    connect(technical, &QAction::toggled, this, [this](bool on) { model_->showsTechnical.set(on); });
    more_->addSeparator();
    connect(more_->addAction(qs(T("Manage models…"))), &QAction::triggered, this,
            [this] { openStudioPane(model_, AIFeature::modelManagerPaneID); });
    connect(more_->addAction(qs(T("AI Providers…"))), &QAction::triggered, this, [] {
        // The hook is looked up at the moment of the click and may be empty, in which case the
        // entry does nothing.
        if (auto& open = AIFeature::openProviderSettings()) open();
    });
    more_->addSeparator();
    auto* clear = more_->addAction(qs(T("Clear conversation")));
    clear->setObjectName("ai-clear");
    connect(clear, &QAction::triggered, this, [this] { model_->clearConversation(); });
    // refresh does not touch this menu, so its state is read from the model each time it opens.
    // Clearing is offered when no run is busy and there is something to clear.
    connect(more_, &QMenu::aboutToShow, this, [this, technical, clear] {
        technical->setChecked(model_->showsTechnical.get());
        clear->setEnabled(!model_->isBusy() && !model_->items.get().empty());
    });

    row2_ = new QWidget(this);
    flow_ = new DiduzUI::FlowLayout(5, row2_);
    privacyChip_ = new Chip({}, {}, row2_);
    privacyChip_->setObjectName("ai-privacy");
    privacyChip_->setAccessibleName(qs(T("Privacy")));
    privacy_ = new QMenu(privacyChip_);
    offerChoiceMenu(*privacy_);
    // The chip's lower left corner, turned into screen coordinates, is where the menu opens, so it
    // hangs directly below the chip.
    connect(privacyChip_, &QPushButton::clicked, this, [this] { privacy_->popup(privacyChip_->mapToGlobal(QPoint(0, privacyChip_->height()))); });
    flow_->addWidget(privacyChip_);
    v->addWidget(row2_);
    warning_ = plainLabel({}, systemFont(10.5), color(P::warning()), true, this);
    v->addWidget(warning_);
    note_ = plainLabel({}, systemFont(10.5), color(P::textSecondary()), true, this);
    note_->setObjectName("ai-router-note");
    v->addWidget(note_);
    // Has to come last: refresh uses the selector, the privacy chip and its menu, the flow layout
    // and both labels without checking that they exist.
    refresh();
}

// Brings the whole header in line with the model. Chip and labels are updated in place, while the
// menu entries and the capability row are thrown away and built again, so no pointer to those
// should be kept between calls.
void SidebarHeader::refresh() {
    selector_->refresh();
    const bool local = model_->privacyMode.get() == Privacy::localOnly;
    const QColor fg = local ? color(P::accentText()) : color(P::accentSecondary());
    QColor fill = fg;
    fill.setAlphaF(0.13f);
    privacyChip_->setText(qs(local ? T("Local Only") : T("Cloud allowed")));
    privacyChip_->setLook(menuChipLook(local ? "lock.fill" : "cloud.fill", fg, fill));
    privacyChip_->setAccessibleDescription(privacyChip_->text());
    // Clearing deletes the old actions, which the menu owns, and their connections with them.
    // Without it each refresh would add another pair of entries.
    privacy_->clear();
    // Going back to Local Only takes effect at once, whereas the cloud entry below first asks
    // through confirmCloud. The current entry shows a checkmark and the other its own symbol.
    connect(addChoice(*privacy_, symbolIcon(local ? "checkmark" : "lock", color(P::textPrimary()), 12),
                      qs(T("Local Only — nothing leaves this computer")), local),
            &QAction::triggered, this, [this] { model_->setPrivacy(Privacy::localOnly); });
    connect(addChoice(*privacy_, symbolIcon(local ? "cloud" : "checkmark", color(P::textPrimary()), 12),
                      qs(T("Cloud models allowed — each request is shown first")), !local),
            &QAction::triggered, this, [this] {
                // The mode is read again at the click, so choosing the entry that is already
                // current does not bring up the question a second time.
                if (model_->privacyMode.get() != Privacy::cloudWithDisclosure) confirmCloud(this, model_);
            });

    const auto mode = model_->routerMode.get();
    const auto choice = model_->choices.get().choice(model_->selectedModel.get());
    const bool manual = mode == DiduzAI::RouterMode::manual;
    if (context_) {
        flow_->removeWidget(context_);
        // deleteLater waits for the event loop, so the old row is taken out of the layout and
        // hidden first; otherwise it could still be seen beside its replacement. The pointer is
        // cleared because the code below may not create a new row.
        context_->hide();
        context_->deleteLater();
        context_ = nullptr;
    }
    // Context size and capabilities describe the model picked by hand. When the router chooses, or
    // the selected model is not among the choices, the row is left out.
    if (choice && manual) {
        context_ = new QWidget(row2_);
        auto* h = new QHBoxLayout(context_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(5);
        const auto caps = choice->descriptor.capabilities();
        auto* size = plainLabel(AIFormat::context(caps.contextWindow), systemFont(10.5), color(P::textTertiary()), false, context_);
        size->setContentsMargins(0, 3, 0, 3);
        h->addWidget(size);
        h->addWidget(new CapabilityChips(caps, false, context_));
        flow_->addWidget(context_);
    }
    // All four conditions are needed. A cloud model picked by hand under Local Only brings the
    // warning; the same model with the router in charge does not, nor does a local provider.
    const bool warn = local && choice && manual && !HalyxCore::isLocal(choice->descriptor.info.ref.provider);
    warning_->setVisible(warn);
    if (warn)
        warning_->setText(qs(T("“%@” is a cloud model and Local Only is on: nothing will be sent to it.", {choice->descriptor.info.displayName})));
    const auto note = model_->routerNote.get();
    // The router's note and the manual details above exclude each other: a note left from an
    // earlier routed request is hidden as soon as the mode is manual.
    note_->setVisible(note && !manual);
    if (note && !manual) note_->setText(qs(T("Router: %@", {*note})));
}

// ---- PromptField ----

PromptField::PromptField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("ai-prompt");
    setAccessibleName(qs(T("Prompt")));
    setPlaceholderText(qs(T("Ask about this workbook, or say what to do…")));
    setFont(tokenFont(DiduzUI::ZELK::Typeface::body));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(2);
    setContentsMargins(9, 7, 9, 7);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The Fixed vertical policy makes sizeHint the actual height. That is why whatever changes the
    // line count or the frame has to call updateGeometry, or the field keeps its old height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 9px; padding: 5px 7px; }")
                      .arg(color(P::canvas()).name(), color(P::hairline()).name()));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // The field grows up to seven lines and scrolls only beyond them.
        setVerticalScrollBarPolicy(textLines() > 7 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        updateGeometry();
    });
}

// Counts lines as they appear on screen. Each paragraph counts once, plus its extra wrapped lines:
// two paragraphs, the first wrapped onto three lines, give 2 + 2 + 0 = 4. A paragraph not yet laid
// out reports no lines, and the lower bound of zero keeps it counted as one.
int PromptField::textLines() const {
    int lines = document()->blockCount();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        if (b.layout()) lines += std::max(0, b.layout()->lineCount() - 1);
    return lines;
}

QSize PromptField::sizeHint() const {
    int lines = textLines();
    if (document()->isEmpty() && !placeholderText().isEmpty()) {
        // An empty field shows its placeholder, which wraps like text: a narrow sidebar needs its second line.
        const int width = std::max(1, viewport()->width() - 2 * static_cast<int>(document()->documentMargin()));
        // The rectangle is far taller than the placeholder could need, so the measured height
        // depends on wrapping at this width alone.
        const QRect box = fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, placeholderText());
        // Division rounded up, so a partly used line counts as a full one. With a line spacing of
        // 16 and a box 31 high, (31 + 15) / 16 gives 2.
        lines = std::max(lines, (box.height() + fontMetrics().lineSpacing() - 1) / fontMetrics().lineSpacing());
    }
    // The frame (the style sheet's border and padding), the margins and the document's own margin come on
    // top of the lines. Once laid out the field measures them itself: the style's frame width is not the
    // style sheet's.
    const int document = 2 * static_cast<int>(std::ceil(this->document()->documentMargin()));
    // Before the first layout there is no height to measure, and 30 stands in for border and
    // padding. Afterwards the difference between field and viewport is used, which also follows
    // the thicker border of the focused field.
    const int chrome = height() > 0 && viewport()->height() > 0 ? height() - viewport()->height() : 30;
    // The limit of seven has to match the scroll bar rule in the constructor and in resizeEvent.
    // For three lines of 16, a chrome of 30 and a document margin of 2 on each side, the height is
    // 48 + 30 + 4 = 82.
    return {200, fontMetrics().lineSpacing() * std::clamp(lines, 1, 7) + chrome + document};
}

void PromptField::resizeEvent(QResizeEvent* event) {
    // The base class goes first because it wraps the text to the new width, and textLines below
    // counts the result.
    QPlainTextEdit::resizeEvent(event);
    // Wrapping depends on the width alone. A change of height usually comes from this field's own
    // updateGeometry, and answering it with another one could set off a needless round of layout.
    if (event->oldSize().width() == event->size().width()) return;
    setVerticalScrollBarPolicy(textLines() > 7 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

// Return and keypad Enter submit, also with Ctrl held. With Shift the key goes on to the base
// class, which inserts a line break. A submitting key is not passed on, so it leaves no empty line
// in the draft.
void PromptField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptField::focusInEvent(QFocusEvent* event) {
    // The border grows from 1 to 2 pixels while the padding stays, so the frame takes 2 pixels
    // more in height. The layout has to ask for the size again, or the text area would shrink by
    // that much. focusOutEvent reverses this.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 2px solid %2; border-radius: 9px; padding: 5px 7px; }")
                      .arg(color(P::canvas()).name(), color(P::accent()).name()));
    updateGeometry();
    QPlainTextEdit::focusInEvent(event);
}

void PromptField::focusOutEvent(QFocusEvent* event) {
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 9px; padding: 5px 7px; }")
                      .arg(color(P::canvas()).name(), color(P::hairline()).name()));
    updateGeometry();
    QPlainTextEdit::focusOutEvent(event);
}

// ---- Composer ----

namespace {
// The send (an arrow) and stop (a square) symbols: white on a filled circle of 24 points.
QIcon circleIcon(const QColor& fill, bool arrow) {
    QPixmap pixmap(48, 48);
    // Set before the painter is created, so that 48 device pixels are addressed as 24 units. All
    // coordinates below count on this; the stop square, for example, runs from 8 to 16 and so sits
    // in the centre.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, 24, 24));
    p.setBrush(Qt::white);
    if (arrow) {
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 17.5), QPointF(12, 7));
        p.drawLine(QPointF(7.5, 11.5), QPointF(12, 7));
        p.drawLine(QPointF(16.5, 11.5), QPointF(12, 7));
    } else
        p.drawRoundedRect(QRectF(8, 8, 8, 8), 1.5, 1.5);
    return QIcon(pixmap);
}

// Strips spaces, tabs and line breaks at both ends; text of nothing else gives an empty string.
// For two spaces, "hi" and a space, first is 2 and the last match is 3, so 3 - 2 + 1 = 2
// characters are taken. Composer::refresh uses it to decide whether there is anything to send.
std::string trimmedDraft(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

Composer::Composer(std::shared_ptr<AISidebarModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(6);
    chips_ = new QWidget(this);
    chips_->setObjectName("ai-context-chips");
    chips_->setAccessibleName(qs(T("Workbook context")));
    // The layout installs itself on chips_, which owns it; rebuildChips gets it back through
    // chips_->layout().
    new DiduzUI::FlowLayout(5, chips_);
    v->addWidget(chips_);
    auto* promptRow = new QHBoxLayout();
    promptRow->setSpacing(6);
    prompt_ = new PromptField(this);
    promptRow->addWidget(prompt_, 1, Qt::AlignBottom);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setIconSize(QSize(24, 24));
    button_->setFixedSize(28, 28);
    // Both field and button are aligned to the bottom, so the button stays beside the last line as
    // the field grows upwards.
    promptRow->addWidget(button_, 0, Qt::AlignBottom);
    v->addLayout(promptRow);
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    autonomyChip_ = new Chip({}, {}, this);
    autonomyChip_->setObjectName("ai-autonomy");
    autonomyChip_->setAccessibleName(qs(T("Autonomy")));
    autonomy_ = new QMenu(autonomyChip_);
    offerChoiceMenu(*autonomy_);
    connect(autonomyChip_, &QPushButton::clicked, this,
            [this] { autonomy_->popup(autonomyChip_->mapToGlobal(QPoint(0, autonomyChip_->height()))); });
    bottom->addWidget(autonomyChip_);
    bottom->addStretch(1);
    meter_ = plainLabel({}, systemFont(10), color(P::textTertiary()), false, this);
    meter_->setObjectName("ai-meter");
    meter_->setAccessibleName(qs(T("Usage of the last run")));
    bottom->addWidget(meter_);
    v->addLayout(bottom);

    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = prompt_->toPlainText().toStdString();
        // Typing flows from the field to the draft, and refresh carries it the other way.
        // Comparing first avoids setting the draft to the text it already holds.
        if (text != model_->draft.get()) model_->draft.set(text);
        refresh();
    });
    connect(prompt_, &PromptField::submitted, this, [this] { model_->send(); });
    // One button serves for sending and stopping. What it does is decided by the model's state at
    // the click, not by the icon last drawn.
    connect(button_, &QToolButton::clicked, this, [this] {
        if (model_->isBusy())
            model_->stop();
        else
            model_->send();
    });
    refresh();
}

void Composer::refresh() {
    // The field is rewritten only when the draft was changed elsewhere. Doing it after each
    // keystroke would throw the caret to the end and lose the undo history.
    if (prompt_->toPlainText().toStdString() != model_->draft.get()) {
        // Without the block, setPlainText would emit textChanged, whose handler calls refresh
        // again from inside this one. The document's own signals are not blocked, so the scroll
        // bar rule in PromptField still runs.
        const QSignalBlocker block(prompt_);
        prompt_->setPlainText(qs(model_->draft.get()));
        prompt_->moveCursor(QTextCursor::End);
        prompt_->updateGeometry();
    }
    const bool busy = model_->isBusy();
    const bool empty = trimmedDraft(model_->draft.get()).empty();
    if (busy) {
        // The object name changes with the state, as do icon, label and tooltip, so a lookup by
        // name finds this button as ai-stop during a run and as ai-send otherwise.
        button_->setObjectName("ai-stop");
        button_->setIcon(circleIcon(color(P::danger()), false));
        button_->setAccessibleName(qs(T("Stop")));
        setPlainToolTip(*button_, T("Stop (Esc)"));
        button_->setEnabled(true);
    } else {
        button_->setObjectName("ai-send");
        button_->setIcon(circleIcon(empty ? color(P::textTertiary()) : color(P::accentFill()), true));
        button_->setAccessibleName(qs(T("Send")));
        setPlainToolTip(*button_, T("Send (Ctrl+Return)"));
        button_->setEnabled(!empty);
    }
    const auto level = model_->autonomy.get();
    autonomyChip_->setText(qs(autonomyTitle(level)));
    autonomyChip_->setLook(menuChipLook("shield.lefthalf.filled", color(P::textSecondary()), color(P::surfaceRaised())));
    setPlainToolTip(*autonomyChip_, autonomySummary(level));
    autonomyChip_->setAccessibleDescription(qs(autonomyTitle(level) + ". " + autonomySummary(level)));
    autonomy_->clear();
    for (Autonomy l : {Autonomy::guided, Autonomy::balanced, Autonomy::advanced, Autonomy::custom}) {
        auto* a =
            addChoice(*autonomy_, l == level ? symbolIcon("checkmark", color(P::textPrimary()), 12) : QIcon(),
                      qs(autonomyTitle(l) + " — " + autonomySummary(l)), l == level);
        // The level is captured by value because the loop variable is gone by the time an entry is
        // chosen.
        connect(a, &QAction::triggered, this, [this, l] { model_->setAutonomy(l); });
    }
    const auto runs = model_->runs();
    // The meter shows the most recent run. With no runs, or a last run without a budget, it is
    // hidden; a present budget therefore also means that runs.back() below is valid.
    const auto budget = runs.empty() ? std::nullopt : runs.back()->budget.get();
    meter_->setVisible(budget.has_value());
    if (budget) {
        meter_->setText(qs(UsageLine::shortText(*budget)));
        meter_->setAccessibleDescription(qs(UsageLine::text(*budget, runs.back()->isLocalModel)));
    }
    rebuildChips();
}

void Composer::rebuildChips() {
    // The snapshot is read each time the row is drawn, so it follows the selection and the active sheet.
    const auto snapshot = model_->workspace();
    auto* flow = chips_->layout();
    // The old chips are removed even when there is no snapshot, so nothing from an earlier
    // workbook state remains in the hidden row.
    clearLayout(flow);
    chips_->setVisible(snapshot.has_value());
    if (!snapshot) return;
    // Builds a chip for one optional part of the context. Its look is fixed from the property's
    // value at this moment: included shows accent colours and a cross, left out shows a struck
    // title and a plus.
    auto toggle = [&](const std::string& title, std::string symbol, DiduzUI::Property<bool>& on, const std::string& help) {
        const bool value = on.get();
        Chip::Look look;
        look.leading = std::move(symbol);
        look.trailing = value ? "xmark" : "plus";
        look.foreground = value ? color(P::accentText()) : color(P::textTertiary());
        look.fill = value ? color(P::accent(), 0.12) : color(P::surfaceRaised(), 0.6);
        look.outline = value ? color(P::accent(), 0.35) : color(P::hairline());
        look.struck = !value;
        auto* chip = new Chip(title, look, chips_);
        setPlainToolTip(*chip, help);
        // The chip's state and what pressing it does: a push button has no value or hint of its own to say them.
        chip->setAccessibleDescription(qs(T(value ? "Included" : "Not included") + ". " +
                                          T(value ? "Removes it from the context" : "Adds it to the context")));
        // The reference leads to a property of the model, not to a local of this method, and
        // model_ keeps the model alive as long as the composer. The click just flips the value;
        // the chip's new look comes with the next rebuild.
        connect(chip, &QPushButton::clicked, this, [&on] { on.set(!on.get()); });
        flow->addWidget(chip);
    };
    toggle(T("Sheet: %@", {snapshot->activeSheet}), "tablecells", model_->includeSheetSample, T("Headers and a few sample rows of the active sheet"));
    toggle(T("Selection: %@", {snapshot->selection}), "selection.pin.in.out", model_->includeSelection, T("The selected cells (up to 120)"));
    Chip::Look look;
    look.leading = "square.stack.3d.up";
    look.foreground = color(P::textSecondary());
    look.fill = color(P::surfaceRaised(), 0.6);
    look.outline = color(P::hairline());
    auto* structure = new Chip(structureChipText(*snapshot), look, chips_);
    // This chip has no click handler, so it is also kept out of the Tab order and shows the
    // ordinary arrow cursor.
    structure->setFocusPolicy(Qt::NoFocus);
    structure->setCursor(Qt::ArrowCursor);
    setPlainToolTip(*structure, T("Sheet names, used ranges, named ranges and tables are always read. They hold no cell content."));
    structure->setAccessibleDescription(qs(T("Always included")));
    // It shows what is always read; there is nothing to press.
    structure->setAccessibleName(qs(structureChipText(*snapshot)));
    DiduzUI::setAccessibleLeaf(*structure, QAccessible::StaticText);
    flow->addWidget(structure);
}

// ---- IdleView ----

IdleView::IdleView(std::shared_ptr<AISidebarModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setObjectName("ai-idle");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    refresh();
}

// Builds the whole view anew from the model: introduction, a card if no model is available, then
// suggestions. Widgets from the previous call are dropped first, so none of them should be held
// across a refresh.
void IdleView::refresh() {
    clearLayout(layout_);
    auto* intro = new QVBoxLayout();
    intro->setSpacing(5);
    auto* title = new QHBoxLayout();
    title->setSpacing(7);
    const QIcon wand = symbolIcon("wand.and.stars", color(P::accent()), 17);
    if (!wand.isNull()) {
        auto* glyph = new QLabel(this);
        glyph->setPixmap(wand.pixmap(17, 17));
        title->addWidget(glyph);
    }
    auto* heading =
        plainLabel("ZELK AI", systemFont(16, QFont::DemiBold), color(P::textPrimary()), false, this);
    DiduzUI::setAccessibleHeading(*heading);
    title->addWidget(heading);
    title->addStretch(1);
    intro->addLayout(title);
    intro->addWidget(plainLabel(T("Ask a question about this workbook, or say what to change. Every change is previewed, goes through "
                                  "Edit ▸ Undo, and can be undone as a whole."),
                                tokenFont(DiduzUI::ZELK::Typeface::body), color(P::textSecondary()), true, this));
    const bool cloud = model_->privacyMode.get() == Privacy::cloudWithDisclosure;
    intro->addWidget(symbolLabel(cloud ? "cloud.fill" : "lock.fill",
                                 cloud ? T("Cloud models are allowed: you approve what is sent, request by request.")
                                       : T("Local Only: your workbook stays on this computer."),
                                 systemFont(11), cloud ? color(P::accentSecondary()) : color(P::accentText()), this));
    layout_->addLayout(intro);
    const auto choices = model_->choices.get();
    // An empty list means nothing while models are still loading, so the card waits for loading to
    // end rather than appear briefly and vanish.
    if (choices.all().empty() && !model_->isLoadingModels.get()) {
        auto* card = new AICard(color(P::warning()), 12, this, 6);
        card->setObjectName("ai-no-model");
        card->body()->addWidget(plainLabel(T("No model is available yet."), systemFont(12.5, QFont::DemiBold), color(P::textPrimary()), true, card));
        // A known reason why on-device models can't run takes the place of the general advice,
        // which would otherwise suggest a download.
        card->body()->addWidget(plainLabel(choices.mlxUnavailableReason ? *choices.mlxUnavailableReason
                                                                        : T("Download an on-device model in the Model Manager, or add a provider key in AI Providers."),
                                           systemFont(11.5), color(P::textSecondary()), true, card));
        // The two buttons wrap onto a second line in the narrowest pane rather than pass its edge.
        auto* row = new DiduzUI::FlowLayout(6);
        auto* manage = smallButton(T("Manage models…"), card);
        auto* providers = smallButton(T("AI Providers…"), card);
        connect(manage, &QPushButton::clicked, this, [this] { openStudioPane(model_, AIFeature::modelManagerPaneID); });
        connect(providers, &QPushButton::clicked, this, [] {
            if (auto& open = AIFeature::openProviderSettings()) open();
        });
        row->addWidget(manage);
        row->addWidget(providers);
        card->body()->addLayout(row);
        layout_->addWidget(card);
    }
    const auto suggestions = model_->suggestions();
    // Returning here also leaves out the caption, which would otherwise stand above an empty list.
    if (suggestions.empty()) return;
    auto* list = new QVBoxLayout();
    list->setSpacing(5);
    auto* caption = sectionHeader(T("Suggestions for the selection"), this);
    list->addWidget(caption);
    const bool busy = model_->isBusy();
    for (const auto& s : suggestions) {
        auto* b = new QPushButton(this);
        b->setObjectName(qs("ai-suggestion-" + s.id));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setEnabled(!busy);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 9px; text-align: left; }")
                             .arg(color(P::surfaceRaised(), 0.6).name(QColor::HexArgb), color(P::hairline()).name()));
        // The button has no text of its own; its content is child labels in a layout placed on it.
        // Height, mouse handling and accessible name therefore have to be set by hand below.
        auto* h = new QHBoxLayout(b);
        h->setContentsMargins(9, 7, 9, 7);
        h->setSpacing(8);
        auto* glyph = new QLabel(b);
        glyph->setFixedWidth(18);
        const QIcon icon = symbolIcon(s.systemImage, color(P::accentText()), 12);
        if (!icon.isNull()) glyph->setPixmap(icon.pixmap(12, 12));
        h->addWidget(glyph);
        auto* text = plainLabel(s.title, systemFont(12.5, QFont::Medium), color(P::textPrimary()), true, b);
        // Allows a long title two lines, plus 2 pixels to spare: with a line spacing of 16 the
        // limit is 34.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        h->addWidget(text, 1);
        auto* trailing = new QLabel(b);
        const QIcon t = symbolIcon(s.sendsImmediately ? "arrow.up.right" : "pencil", color(P::textTertiary()), 10);
        if (!t.isNull()) trailing->setPixmap(t.pixmap(10, 10));
        h->addWidget(trailing);
        // The labels cover the button and would otherwise take the mouse in its place. This has to
        // run after the last label has been added, since it reaches just the children that exist
        // by now.
        for (auto* child : b->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // QPushButton works out its size from its own text and icon, which are empty here, and
        // ignores the layout inside it. Without this minimum the labels would be squeezed.
        b->setMinimumHeight(h->sizeHint().height());
        b->setAccessibleName(qs(s.title));
        b->setAccessibleDescription(qs(T(s.sendsImmediately ? "Sends this request" : "Puts this request in the prompt")));
        // The suggestion is copied into the handler, because the list it comes from is a local
        // that ends with this method.
        connect(b, &QPushButton::clicked, this, [this, s] { model_->use(s); });
        list->addWidget(b);
    }
    layout_->addLayout(list);
}

}  // namespace FeatureAI::Views
