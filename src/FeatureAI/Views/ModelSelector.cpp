#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAI/Views/ModelSelector.hpp"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIModelsUI/PickerEntries.hpp"
#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/AIKit.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/SectionHeading.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;
using HalyxCore::ProviderKind;

// ---- ModelRow ----

ModelRow::ModelRow(const DiduzAIHost::ModelChoice& choice, bool selected, QWidget* parent)
    : QPushButton(parent), choice_(choice), selected_(selected) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    const auto& info = choice.descriptor.info;
    const bool local = HalyxCore::isLocal(info.ref.provider);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(6, 6, 6, 6);
    h->setSpacing(8);
    h->addWidget(new ProviderMark(info.ref.provider, 26, choice.providerName, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(5);
    auto* name = plainLabel(info.displayName, systemFont(12.5, QFont::DemiBold), color(P::textPrimary()), false, this);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    nameRow->addWidget(name, 1);
    if (choice.isLoaded && info.ref.provider == ProviderKind::mlx)
        nameRow->addWidget(new AIBadge(T("Loaded"), std::string("bolt.fill"), AIBadge::Tone::good, this));
    if (choice.loadFailure) {
        nameRow->addWidget(new AIBadge(T("Failed to load"), std::string("exclamationmark.triangle.fill"), AIBadge::Tone::warn, this));
        setToolTip(qs(*choice.loadFailure));
    }
    texts->addLayout(nameRow);
    // Where the model runs and its context: the context goes under the badge where the row is narrow.
    auto* origin = new QWidget(this);
    auto* originFlow = new DiduzUI::FlowLayout(5, 3, origin);
    originFlow->setContentsMargins(0, 0, 0, 0);
    originFlow->addWidget(new LocalityBadge(local, origin));
    const auto caps = choice.descriptor.capabilities();
    const std::string context = AIFormat::context(caps.contextWindow);
    originFlow->addWidget(plainLabel(context, systemFont(10.5), color(P::textSecondary()), false, origin));
    texts->addWidget(origin);
    texts->addWidget(new CapabilityChips(caps, false, this));
    using K = DiduzAIHost::AgentSupport::Kind;
    if (choice.agentSupport.kind == K::jsonActions)
        texts->addWidget(plainLabel(T("No native tool calling: the agent uses its JSON-action protocol"), systemFont(10.5),
                                    color(P::textTertiary()), true, this));
    else if (choice.agentSupport.kind == K::chatOnly) {
        texts->addWidget(plainLabel(T("Chat and explanation only"), systemFont(10.5), color(P::warning()), true, this));
        // Why, before anything is sent: the model's window and the reserve its answer keeps.
        if (!choice.agentSupport.reason.empty()) setToolTip(qs(choice.agentSupport.reason));
    }
    h->addLayout(texts, 1);
    if (selected) {
        auto* check = new QLabel(this);
        const QIcon icon = symbolIcon("checkmark", color(P::accentText()), 11);
        if (!icon.isNull()) check->setPixmap(icon.pixmap(11, 11));
        h->addWidget(check, 0, Qt::AlignTop);
    }
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(qs(info.displayName));
    std::string value = local ? T("On device") : T("Cloud");
    value += ", " + context;
    if (choice.loadFailure) value += ", " + T("Failed to load");
    if (selected) value += ", " + T("Selected");
    setAccessibleDescription(qs(value));
    setCheckable(true);
    setChecked(selected);
    // One element, a button, that says what its parts show.
    DiduzUI::setAccessibleLeaf(*this, QAccessible::Button);
    // As tall as its parts need at the width the list gives it (the badges and notes wrap).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize ModelRow::sizeHint() const { return layout()->sizeHint(); }

// Its height comes from heightForWidth: a button's own minimum (its whole size hint) would keep the rows
// as tall as their unwrapped parts and make the list scroll for nothing.
QSize ModelRow::minimumSizeHint() const { return {layout()->minimumSize().width(), 0}; }

int ModelRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void ModelRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QPushButton::enterEvent(event);
}

void ModelRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QPushButton::leaveEvent(event);
}

namespace {
// Set on the list's window once it is used from the keyboard (or was opened from it).
constexpr const char* keyboardFocusProperty = "zelk-keyboard-focus";
}  // namespace

void ModelRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    if (selected_)
        fill = color(P::accent(), 0.12);
    else if (hovering_)
        fill = color(P::surfaceRaised());
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // The ring shows where the keyboard is once the keyboard is used, not for a list opened by a click.
    if (hasFocus() && window()->property(keyboardFocusProperty).toBool()) {
        p.setPen(QPen(color(P::accent()), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

void ModelRow::keyPressEvent(QKeyEvent* event) {
    // The list reads as a menu: the arrows go from row to row, Return chooses (Space does too).
    if (!window()->property(keyboardFocusProperty).toBool()) {
        window()->setProperty(keyboardFocusProperty, true);
        update();
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: click(); return;
    case Qt::Key_Down: focusNextChild(); return;
    case Qt::Key_Up: focusPreviousChild(); return;
    default: QPushButton::keyPressEvent(event);
    }
}

// ---- ModelListView ----

ModelListView::ModelListView(std::shared_ptr<AISidebarModel> model, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), dismiss_(std::move(dismiss)) {
    setFixedWidth(preferredWidth);
    setObjectName("ai-model-list");
    setStyleSheet(QStringLiteral("#ai-model-list { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(color(P::surfaceOverlay()).name(), color(P::hairline()).name()));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(420);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from row to row, not through the scroll area
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    content_ = new QWidget(scroll);
    content_->setAutoFillBackground(false);
    new QVBoxLayout(content_);
    scroll->setWidget(content_);
    scroll->viewport()->setAutoFillBackground(false);
    v->addWidget(scroll);
    v->addWidget(hairline(this));
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(10, 10, 10, 10);
    bar->setSpacing(8);
    auto* manage = smallButton(T("Manage models…"), this);
    manage->setObjectName("ai-manage-models");
    auto* providers = smallButton(T("AI Providers…"), this);
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);
    busy_->setFixedSize(40, 6);
    busy_->setTextVisible(false);
    auto* refresh = new QToolButton(this);
    refresh->setAutoRaise(true);
    refresh->setIcon(symbolIcon("arrow.clockwise", color(P::textSecondary()), 12));
    setPlainToolTip(*refresh, T("Refresh the model lists"));
    refresh->setAccessibleName(qs(T("Refresh the model lists")));
    // The two buttons wrap onto a second line in a narrow sidebar rather than being squeezed under
    // their titles; the refresh control stays at the top right.
    auto* buttons = new QWidget(this);
    auto* flow = new DiduzUI::FlowLayout(8, 6, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(manage);
    flow->addWidget(providers);
    bar->addWidget(buttons, 1, Qt::AlignTop);
    auto* tools = new QWidget(this);
    auto* toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(8);
    toolRow->addWidget(busy_, 0, Qt::AlignVCenter);
    toolRow->addWidget(refresh, 0, Qt::AlignVCenter);
    tools->setFixedHeight(std::max(manage->sizeHint().height(), refresh->sizeHint().height()));
    bar->addWidget(tools, 0, Qt::AlignTop);
    v->addLayout(bar);
    connect(manage, &QPushButton::clicked, this, [this] {
        auto model = model_;
        dismiss_();
        auto session = model->session();
        AIFeature::showModelManager(session.get());
    });
    connect(providers, &QPushButton::clicked, this, [this] {
        dismiss_();
        if (auto& open = AIFeature::openProviderSettings()) open();
    });
    connect(refresh, &QToolButton::clicked, this, [this] { model_->refreshModels(true); });
    watch_ = model_->changed.subscribe([this] { rebuild(); });
    rebuild();
    // Opening the list lists the on-device models again; cloud lists come from the cache.
    model_->refreshModels(false);
}

void ModelListView::fitTo(int width) {
    setFixedWidth(width);
    fitHeight();
    adjustSize();
}

void ModelListView::fitHeight() {
    // The rows wrap where the list is narrow: the scroll area takes their height at the list's width, up
    // to its maximum height, past which it scrolls.
    const int rows = content_->heightForWidth(width());
    if (rows > 0) scroll_->setMinimumHeight(std::min(scroll_->maximumHeight(), rows));
}

std::vector<ModelRow*> ModelListView::rows() const {
    std::vector<ModelRow*> out;
    for (auto* row : content_->findChildren<ModelRow*>())
        if (!row->isHidden()) out.push_back(row);  // rows of an earlier listing wait for deletion hidden
    return out;
}

void ModelListView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    focusRow(std::nullopt);
}

void ModelListView::focusRow(const std::optional<HalyxCore::ModelRef>& ref) {
    if (!isVisible()) return;
    const auto list = rows();
    if (list.empty()) return;
    ModelRow* target = nullptr;
    for (auto* row : list)
        if (ref && row->choice().descriptor.info.ref == *ref) target = row;
    for (auto* row : list)
        if (!target && row->selected()) target = row;
    (target ? target : list.front())->setFocus(Qt::PopupFocusReason);
}

void ModelListView::rebuild() {
    auto* v = static_cast<QVBoxLayout*>(content_->layout());
    // A rebuild replaces the rows; the keyboard stays on the model it was on (the list is rebuilt as
    // soon as it opens, when the model lists come in).
    // The list's own focus widget, not hasFocus(): a popup that is not (yet) the active window has one too.
    std::optional<HalyxCore::ModelRef> focused;
    for (auto* row : rows())
        if (focusWidget() == row) focused = row->choice().descriptor.info.ref;
    const bool keepFocus = focused || !focusWidget() || !isAncestorOf(focusWidget());
    clearLayout(v);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(4);
    const auto choices = model_->choices.get();
    const auto selected = model_->selectedModel.get();
    const bool manual = model_->routerMode.get() == DiduzAI::RouterMode::manual;
    auto group = [&](const std::string& title, const std::vector<DiduzAIHost::ModelChoice>& list,
                     const std::string& empty) {
        auto* header = sectionHeader(title, content_);
        header->setContentsMargins(6, 0, 6, 0);
        v->addWidget(header);
        if (list.empty()) {
            auto* e = plainLabel(empty, systemFont(11.5), color(P::textSecondary()), true, content_);
            e->setContentsMargins(6, 4, 6, 4);
            v->addWidget(e);
        }
        for (const auto& choice : list) {
            const bool isSelected = manual && selected && *selected == choice.descriptor.info.ref;
            auto* row = new ModelRow(choice, isSelected, content_);
            const auto ref = choice.descriptor.info.ref;
            // toggled, not clicked: a screen reader's Toggle action on the row checks it without a click.
            connect(row, &QPushButton::toggled, this, [this, ref] {
                auto model = model_;
                auto dismiss = dismiss_;
                model->select(ref);
                dismiss();
            });
            v->addWidget(row);
        }
    };
    group(T("On this computer"), AIModelsUI::PickerEntries::local(choices.local, selected),
          choices.mlxUnavailableReason ? T("No on-device model is available on this computer.")
                                       : T("No on-device model is installed. Open the Model Manager to download one."));
    auto note = [&](const std::string& text) {
        auto* n = symbolLabel("info.circle", text, systemFont(11), color(P::textSecondary()), content_);
        n->setContentsMargins(6, 2, 6, 2);
        v->addWidget(n);
    };
    for (const auto& w : choices.withheld) note(T("“%@” is not offered: %@", {w.displayName.empty() ? w.modelID : w.displayName, w.reason}));
    if (choices.mlxUnavailableReason) note(T("Local models are unavailable: %@", {*choices.mlxUnavailableReason}));
    if (choices.appleUnavailableReason) note(T("On-device model: %@", {*choices.appleUnavailableReason}));
    v->addSpacing(6);
    group(T("Cloud"), choices.cloud, T("No cloud model yet. Add a provider key in AI Providers, then discover its models."));
    v->addStretch(1);
    busy_->setVisible(model_->isLoadingModels.get());
    fitHeight();
    // An open list whose rows changed (the model lists came in) takes its new height, else its layout
    // is squeezed and the footer lies over the last rows.
    if (isWindow() && isVisible()) {
        // The scroll area's new minimum is not in the layout's cached sizes until it is invalidated.
        layout()->invalidate();
        resize(width(), layout()->totalHeightForWidth(width()));
    }
    // The new rows show once the layout has placed them, after this call.
    if (keepFocus) QTimer::singleShot(0, this, [this, focused] { focusRow(focused); });
}

// ---- ModelSelectorButton ----

ModelSelectorButton::ModelSelectorButton(std::shared_ptr<AISidebarModel> model, QWidget* parent)
    : QPushButton(parent), model_(std::move(model)) {
    setObjectName("ai-model-selector");
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(qs(T("Model")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &ModelSelectorButton::toggleList);
    refresh();
}

void ModelSelectorButton::refresh() {
    const auto mode = model_->routerMode.get();
    const auto selected = model_->selectedModel.get();
    const auto choice = model_->choices.get().choice(selected);
    provider_.reset();
    if (mode != DiduzAI::RouterMode::manual) {
        symbol_ = "arrow.triangle.branch";
        first_ = qs(T("Router"));
        second_ = qs(routerTitle(mode));
        setAccessibleDescription(second_);
    } else if (choice) {
        symbol_.clear();
        provider_ = choice->descriptor.info.ref.provider;
        providerName_ = choice->providerName;
        first_ = qs(choice->descriptor.info.displayName);
        second_ = qs(HalyxCore::isLocal(*provider_) ? T("On this computer") : choice->providerName);
        setAccessibleDescription(first_);
    } else {
        symbol_ = "cpu";
        first_ = selected ? qs(selected->modelID) : qs(T("Choose a model"));
        second_.clear();
        setAccessibleDescription(qs(T("None")));
    }
    setPlainToolTip(*this, T("Opens the list of models"));
    updateGeometry();
    update();
}

QSize ModelSelectorButton::sizeHint() const { return {200, 40}; }

QSize ModelSelectorButton::minimumSizeHint() const {
    return {96, sizeHint().height()};
}

void ModelSelectorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(color(P::hairline()), 1));
    p.setBrush(color(P::surfaceRaised(), 0.7));
    p.drawRoundedRect(r, 8, 8);
    const QRect mark(7, (height() - 22) / 2, 22, 22);
    if (provider_) {
        ProviderMark::paint(p, QRectF(mark), *provider_, providerName_);
    } else {
        const QColor tint = symbol_ == "cpu" ? color(P::textTertiary()) : color(P::accentSecondary());
        const QIcon icon = symbolIcon(symbol_, tint, 14);
        if (!icon.isNull()) icon.paint(&p, mark.adjusted(4, 4, -4, -4));
    }
    const int x = mark.right() + 8;
    const int w = width() - x - 22;
    p.setPen(color(P::textPrimary()));
    const QFont f1 = systemFont(12.5, QFont::DemiBold);
    p.setFont(f1);
    const QFontMetrics m1(f1);
    if (second_.isEmpty()) {
        p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, m1.elidedText(first_, Qt::ElideRight, w));
    } else {
        const QFont f2 = systemFont(10.5);
        const QFontMetrics m2(f2);
        const int top = (height() - m1.height() - m2.height()) / 2;
        p.drawText(QRect(x, top, w, m1.height()), Qt::AlignLeft | Qt::AlignVCenter, m1.elidedText(first_, Qt::ElideRight, w));
        p.setFont(f2);
        p.setPen(color(P::textSecondary()));
        p.drawText(QRect(x, top + m1.height(), w, m2.height()), Qt::AlignLeft | Qt::AlignVCenter, m2.elidedText(second_, Qt::ElideRight, w));
    }
    p.setPen(color(P::textTertiary()));
    p.setFont(systemFont(9, QFont::DemiBold));
    p.drawText(QRect(width() - 18, 0, 12, height()), Qt::AlignCenter, QString::fromUtf8("\u21C5"));
}

void ModelSelectorButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) openedFromKeyboard_ = true;
    QPushButton::keyPressEvent(event);
}

void ModelSelectorButton::toggleList() {
    if (list_) {
        list_->close();
        return;
    }
    list_ = new ModelListView(model_, [this] {
        if (list_) list_->close();
    }, this);
    list_->setWindowFlags(Qt::Popup);
    DiduzUI::setAccessiblePopover(*list_);
    list_->setProperty(keyboardFocusProperty, std::exchange(openedFromKeyboard_, false));
    list_->setAttribute(Qt::WA_DeleteOnClose);
    connect(list_, &QObject::destroyed, this, [this] { list_ = nullptr; });
    // The list stays over the sidebar and on the screen: no wider than the sidebar (or the window, outside
    // one), at the button's left edge unless that would take it past the right edge of either.
    QWidget* pane = this;
    while (pane->parentWidget() && pane->objectName() != QStringLiteral("ai-sidebar")) pane = pane->parentWidget();
    QRect room(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    if (const QScreen* screen = this->screen()) room = room.intersected(screen->availableGeometry());
    constexpr int inset = 6;
    const int width = std::max(160, std::min(ModelListView::preferredWidth, room.width() - 2 * inset));
    list_->fitTo(width);
    QPoint at = mapToGlobal(QPoint(0, height() + 2));
    at.setX(std::max(room.left() + inset, std::min(at.x(), room.right() + 1 - inset - width)));
    if (const QScreen* screen = this->screen()) {
        // Above the button when the screen has no room below it.
        const QRect area = screen->availableGeometry();
        if (at.y() + list_->height() > area.bottom() + 1)
            at.setY(std::max(area.top(), mapToGlobal(QPoint(0, 0)).y() - 2 - list_->height()));
    }
    list_->move(at);
    list_->show();
}

}  // namespace FeatureAI::Views
