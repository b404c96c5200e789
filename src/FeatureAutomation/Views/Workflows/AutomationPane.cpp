#include "FeatureAutomation/Views/Workflows/AutomationPane.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/FlowCanvas.hpp"
#include "FeatureAutomation/Views/Workflows/Inspector.hpp"
#include "FeatureAutomation/Views/Workflows/LibraryList.hpp"
#include "FeatureAutomation/Views/Workflows/RunPromptDialog.hpp"
#include "FeatureAutomation/Views/Workflows/RunViews.hpp"
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using Tab = AutomationModel::Tab;

namespace {

struct TabRow {
    Tab tab;
    std::string_view title, symbol, raw;
    const char* glyph;  // drawn where the icon theme has no icon for the symbol
};
constexpr TabRow tabRows[] = {{Tab::editor, "Editor", "flowchart", "editor", "\u270E"},
                              {Tab::run, "Run", "play.circle", "run", "\u25B6"},
                              {Tab::history, "History", "clock.arrow.circlepath", "history", "\u21BB"},
                              {Tab::schedule, "Schedule", "calendar.badge.clock", "schedule", "\u25F7"}};

// The symbol's icon from the theme or, where the theme has none, the glyph drawn in the button's text
// colour: the compact bar's buttons show no text, so without an icon they would show nothing.
QIcon iconOrGlyph(std::string_view symbol, const char* glyph, const QWidget* button) {
    QIcon icon = DiduzUI::symbolIcon(symbol);
    if (!icon.isNull()) return icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = button->font();
        font.setPixelSize(size * 7 / 8);
        painter.setFont(font);
        painter.setPen(button->palette().color(QPalette::ButtonText));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(glyph));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Holds a flag up for the life of the scope.
struct Raised {
    bool& flag;
    explicit Raised(bool& f) : flag(f) { flag = true; }
    ~Raised() { flag = false; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;
};

void later(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

// One of the studio's tabs: a button that shows which page is shown without being a check box, so that
// a click on the shown tab leaves it shown and marked.
class StudioTab : public QPushButton {
    Q_OBJECT
  public:
    StudioTab(const QIcon& icon, const QString& text, QWidget* parent) : QPushButton(icon, text, parent) {}
    bool selected = false;
};

// The strip that holds the tabs.
class StudioTabStrip : public QWidget {
  public:
    using QWidget::QWidget;
};

// A screen reader meets the strip as a tab list and each tab as a page tab, selected while its page is
// shown; pressing a tab shows its page.
class StudioTabAccessible : public QAccessibleWidget {
  public:
    explicit StudioTabAccessible(StudioTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = static_cast<StudioTab*>(widget())->selected;
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) static_cast<StudioTab*>(widget())->click();
    }
};

void installStudioTabAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String(StudioTab::staticMetaObject.className()))
                if (auto* tab = qobject_cast<StudioTab*>(object)) return new StudioTabAccessible(tab);
            if (key == QLatin1String("QWidget"))
                if (auto* strip = dynamic_cast<StudioTabStrip*>(object))
                    return new QAccessibleWidget(strip, QAccessible::PageTabList);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

// Which workflow the canvas shows, and how: another one, or the same one held elsewhere or with another
// number of steps, is built again whatever the model's record of changes says.
AutomationPane::CanvasKey AutomationPane::canvasKey(const AutomationModel& m) {
    CanvasKey key{m.selectedSource, m.isEditable(), std::nullopt, nullptr, 0};
    if (const Workflow* w = m.workflow()) {
        key.id = w->id;
        key.held = w;
        key.steps = w->steps.size();
    }
    return key;
}

// What the library list shows: the lists and names, and the selection.
AutomationPane::LibraryKey AutomationPane::libraryKey(const AutomationModel& m) {
    return {m.listSerial(), m.workbookFlows.size(), m.libraryFlows.size()};
}

AutomationPane::AutomationPane(std::shared_ptr<AutomationModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setObjectName("automation-studio");
    setAccessibleName(qs(AT("Workflows")));
    setStyleSheet(QStringLiteral("AutomationPane { background: %1; }").arg(css(T::canvas)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* barHolder = new QWidget(this);
    barHolder_ = barHolder;
    barHolder->setObjectName("automation-top-bar");
    barHolder->setFixedHeight(46);
    barHolder->setStyleSheet(QStringLiteral("QWidget#automation-top-bar { background: %1; }").arg(css(T::surface)));
    // The row, and under it the lines of the narrow pane (empty and taking no room otherwise); the widgets
    // move between the two without changing their parent.
    barLines_ = new QVBoxLayout(barHolder);
    barLines_->setContentsMargins(0, 0, 0, 0);
    barLines_->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar_ = bar;
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(12);
    barLines_->addLayout(bar, 1);
    narrowBar_ = new DiduzUI::FlowLayout(8, 6);
    narrowBar_->setContentsMargins(0, 0, 0, 0);
    barLines_->addLayout(narrowBar_, 0);
    buildTopBar(bar);
    v->addWidget(barHolder);
    v->addWidget(hairline(false, this));

    notice_ = new QWidget(this);
    notice_->setObjectName("automation-notice");
    auto* nh = new QHBoxLayout(notice_);
    nh->setContentsMargins(12, 6, 8, 6);
    nh->setSpacing(8);
    noticeIcon_ = new QLabel(notice_);
    noticeIcon_->setObjectName("automation-notice-symbol");
    nh->addWidget(noticeIcon_, 0, Qt::AlignVCenter);
    noticeText_ = new QLabel(notice_);
    noticeText_->setObjectName("automation-notice-text");
    noticeText_->setWordWrap(true);
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nh->addWidget(noticeText_, 1);
    auto* dismiss = new QToolButton(notice_);
    // The icon theme may have no picture of a cross: the glyph then stands for it.
    dismiss->setIcon(iconOrGlyph("xmark", "\u2715", dismiss));
    dismiss->setAutoRaise(true);
    dismiss->setObjectName("automation-notice-dismiss");
    dismiss->setAccessibleName(qs(AT("Dismiss")));
    dismiss->setToolTip(dismiss->accessibleName());
    connect(dismiss, &QToolButton::clicked, this, [this] {
        model_->notice.reset();
        model_->changed.emit();
    });
    nh->addWidget(dismiss);
    v->addWidget(notice_);

    stack_ = new QStackedWidget(this);
    auto* editor = new QWidget(stack_);
    auto* eh = new QHBoxLayout(editor);
    editorRow_ = eh;
    eh->setContentsMargins(0, 0, 0, 0);
    eh->setSpacing(0);
    library_ = new LibraryList(model_, editor);
    library_->setFixedWidth(224);
    libraryRule_ = hairline(true, editor);
    canvas_ = new FlowCanvas(model_, editor);
    inspector_ = new Inspector(model_, editor);
    inspector_->setFixedWidth(304);
    eh->addWidget(library_);
    eh->addWidget(libraryRule_);
    eh->addWidget(canvas_, 1);
    inspectorRule_ = hairline(true, editor);
    eh->addWidget(inspectorRule_);
    eh->addWidget(inspector_);
    stack_->addWidget(editor);
    runView_ = new RunView(model_, stack_);
    stack_->addWidget(runView_);
    history_ = new HistoryView(model_, stack_);
    stack_->addWidget(history_);
    schedule_ = new ScheduleView(model_, stack_);
    stack_->addWidget(schedule_);
    v->addWidget(stack_, 1);

    // Ctrl+R and Ctrl+. act anywhere in the pane, before the window's shortcuts of the same keys.
    qApp->installEventFilter(this);

    inspector_->setCommitRunner([this](const std::function<void()>& change) { commitFromInspector(change); });
    subscription_ = model_->changed.subscribe([this] { scheduleRefresh(); });
    added_ = FlowCanvas::stepAdded().subscribe([this] {
        focusFirstField_ = true;
        scheduleRefresh();
    });
    refresh();
}

AutomationPane::~AutomationPane() {
    inspector_->setCommitRunner(nullptr);  // an editor committing as the widgets go changes the model alone
    qApp->removeEventFilter(this);
    subscription_.cancel();
    added_.cancel();
    delete dialog_;
}

void AutomationPane::buildTopBar(QHBoxLayout* bar) {
    auto* parent = bar->parentWidget();
    workflowMenu_ = new QToolButton(parent);
    workflowMenu_->setObjectName("automation-workflow-menu-button");
    workflowMenu_->setIcon(iconOrGlyph("line.3.horizontal", "\u2630", workflowMenu_));
    workflowMenu_->setAccessibleName(qs(AT("Workflows")));
    workflowMenu_->setToolTip(workflowMenu_->accessibleName());
    workflowMenu_->setPopupMode(QToolButton::InstantPopup);
    // The menu fills itself each time it opens.
    workflowMenu_->setMenu(WorkflowMenu::make(model_, workflowMenu_));
    DiduzUI::setAccessibleMenuButton(*workflowMenu_);
    bar->addWidget(workflowMenu_);
    name_ = new CommitField(
        "", AT("Workflow name"),
        [this](const std::string& typed) {
            const std::string text = trimmedSpacesAndTabs(typed);
            later([this, m = model_, text] {
                // A name of only spaces keeps the stored name, which the field shows again; a trimmed name
                // is shown as stored.
                if (!text.empty()) m->edit([&](Workflow& w) { w.name = text; });
                if (const Workflow* w = m->workflow()) name_->setValue(w->name);
            });
        },
        parent);
    name_->setObjectName("automation-workflow-name");
    name_->setAccessibleName(qs(AT("Workflow name")));
    name_->setMinimumWidth(120);
    name_->setMaximumWidth(230);
    bar->addWidget(name_);
    nameLabel_ = label("", 13, T::textPrimary, true, parent);
    bar->addWidget(nameLabel_);
    trust_ = new SymbolChip(parent);
    trust_->setObjectName("automation-trust");
    trust_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(trust_);
    bar->addStretch(1);
    installStudioTabAccessible();
    auto* strip = new StudioTabStrip(parent);
    strip->setObjectName("automation-tabs");
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    strip->setStyleSheet(QStringLiteral("QWidget#automation-tabs { background: %1; border-radius: 8px; }").arg(css(T::surfaceRaised)));
    auto* sh = new QHBoxLayout(strip);
    sh->setContentsMargins(2, 2, 2, 2);
    sh->setSpacing(2);
    for (const auto& row : tabRows) {
        auto* b = new StudioTab(DiduzUI::symbolIcon(row.symbol), qs(AT(row.title)), strip);
        b->setObjectName(qs("automation-tab-" + std::string(row.raw)));
        b->setAccessibleName(qs(AT(row.title)));
        b->setFlat(true);
        connect(b, &QPushButton::clicked, this, [this, tab = row.tab] { model_->setTab(tab); });
        sh->addWidget(b);
        tabs_.push_back(b);
        compactTabIcons_.push_back(iconOrGlyph(row.symbol, row.glyph, b));
    }
    bar->addWidget(strip);
    bar->addStretch(1);
    mode_ = new QComboBox(parent);
    mode_->setObjectName("automation-mode");
    mode_->setAccessibleName(qs(AT("Where the workflow runs")));
    DiduzUI::setAccessiblePickerName(*mode_);
    mode_->addItem(qs(AT("On the open workbook")));
    mode_->addItem(qs(AT("Standalone")));
    mode_->setToolTip(qs(AT("On the open workbook: the steps change this workbook, as one undoable action. Standalone: the "
                            "workflow opens or creates its own workbook and only writes files.")));
    connect(mode_, &QComboBox::activated, this, [this](int index) { later([m = model_, index] { m->setRunsOnOpenWorkbook(index == 0); }); });
    bar->addWidget(mode_);
    validate_ = new QPushButton(DiduzUI::symbolIcon("checkmark.shield"), qs(AT("Validate")), parent);
    validate_->setObjectName("automation-validate");
    validate_->setAccessibleName(qs(AT("Validate")));
    validate_->setToolTip(qs(AT("Check the workflow without running it")));
    connect(validate_, &QPushButton::clicked, this, [this] {
        model_->revalidate();
        // The problems are marked on the steps, which only the editor shows.
        model_->setTab(AutomationModel::Tab::editor);
        const auto e = model_->errorCount(), w = model_->warningCount();
        if (e > 0) model_->show(AT("%d problem(s) found. They are marked on the steps.", {static_cast<long long>(e)}), true);
        else if (w > 0) model_->show(AT("The workflow is valid, with %d warning(s).", {static_cast<long long>(w)}), false);
        else model_->show(AT("The workflow is valid."), false);
    });
    bar->addWidget(validate_);
    compactValidateIcon_ = iconOrGlyph("checkmark.shield", "\u2713", validate_);
    run_ = new QPushButton(parent);
    run_->setObjectName("automation-run");
    connect(run_, &QPushButton::clicked, this, [this] {
        if (model_->phase == AutomationModel::Phase::running) model_->stop();
        else later([m = model_] { m->requestRun(); });
    });
    bar->addWidget(run_);
}

void AutomationPane::refreshTopBar() {
    const auto& m = *model_;
    const Workflow* w = m.workflow();
    // Everything the bar shows; it is set again only when some of it changed.
    TopBarState state{w, w ? w->name : std::string(), m.selectedSource, m.isEditable(), w && m.isTrusted(), m.tab,
                      m.runsOnOpenWorkbook, m.phase, compact_, w ? m.errorCount() : 0, w && !w->steps.empty()};
    if (topBar_ == state) return;
    topBar_ = std::move(state);
    workflowMenu_->setVisible(compact_);
    name_->setVisible(w && m.isEditable());
    nameLabel_->setVisible(w && !m.isEditable());
    trust_->setVisible(w != nullptr);
    if (w) {
        name_->setValue(w->name);
        nameLabel_->setText(qs(m.selectedSource == AutomationModel::Source::template_ ? AT(w->name) : w->name));
        const bool trusted = m.isTrusted();
        const bool builtIn = m.selectedSource == AutomationModel::Source::template_;
        const std::string text = builtIn ? AT("Template") : trusted ? AT("Approved") : AT("Not approved");
        const auto& tint = builtIn ? T::accentSecondary : trusted ? T::success : T::warning;
        trust_->setText(qs(text));
        trust_->setAccessibleName(qs(text));
        trust_->setToolTip(builtIn   ? QString()
                           : trusted ? qs(AT("You approved this exact workflow. Any change made elsewhere makes it unapproved again."))
                                     : qs(AT("This workflow has not been approved. Before it runs you will see everything it reads and writes.")));
        // Only the unapproved chip is filled: it is the one that asks for attention.
        const bool filled = !builtIn && !trusted;
        restyle(trust_, QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px 2px 22px; }")
                            .arg(css(tint), css(tint, filled ? 0.16 : 0.09)));
        trust_->setSymbol(symbolPixmap(builtIn ? "square.on.square.dashed" : trusted ? "checkmark.shield.fill" : "shield.lefthalf.filled", tint, 11));
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const bool selected = tabRows[i].tab == m.tab;
        if (auto* tab = static_cast<StudioTab*>(tabs_[i]); tab->selected != selected) {
            tab->selected = selected;
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(tab, changed);
            QAccessible::updateAccessibility(&event);
        }
        const bool iconOnly = compact_ && !selected;
        tabs_[i]->setText(iconOnly ? QString() : qs(AT(tabRows[i].title)));
        tabs_[i]->setIcon(iconOnly ? compactTabIcons_[i] : DiduzUI::symbolIcon(tabRows[i].symbol));
        restyle(tabs_[i], selected ? QStringLiteral("QPushButton { background: %1; border-radius: 6px; padding: 3px 8px; }").arg(css(T::surface))
                                         : QStringLiteral("QPushButton { border-radius: 6px; padding: 3px 8px; }"));
    }
    mode_->setVisible(!compact_);
    mode_->setCurrentIndex(m.runsOnOpenWorkbook ? 0 : 1);

    // With errors the button carries their number, in the danger colour.
    const std::int64_t errors = topBar_->errors;
    const QString label = compact_ ? QString() : qs(AT("Validate"));
    validate_->setText(errors > 0 ? (label.isEmpty() ? QString::number(errors) : label + QStringLiteral("  ") + QString::number(errors))
                                  : label);
    validate_->setIcon(errors > 0 ? DiduzUI::symbolIcon("exclamationmark.triangle.fill")
                                  : compact_ ? compactValidateIcon_ : DiduzUI::symbolIcon("checkmark.shield"));
    restyle(validate_, errors > 0 ? QStringLiteral("QPushButton { color: %1; }").arg(css(T::danger)) : QString());
    validate_->setEnabled(w != nullptr);
    const bool running = m.phase == AutomationModel::Phase::running;
    // A workflow without steps has nothing to run; one with errors can start, and the run reports them.
    run_->setEnabled(running || topBar_->hasSteps);
    if (runShown_ == running) return;
    runShown_ = running;
    run_->setObjectName(running ? "automation-stop" : "automation-run");
    run_->setText(qs(running ? AT("Stop") : AT("Run")));
    run_->setAccessibleName(run_->text());
    run_->setToolTip(running ? QString() : qs(AT("Run the workflow (Ctrl+R)")));
    run_->setIcon(DiduzUI::symbolIcon(running ? "stop.fill" : "play.fill"));
    run_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 600; border-radius: 6px; padding: 4px 12px; }")
                            .arg(css(running ? T::danger : T::accentFill)));
}

void AutomationPane::scheduleRefresh() {
    pending_ = true;
    if (posted_ || holding_) return;
    posted_ = true;
    QTimer::singleShot(0, this, [this] {
        posted_ = false;
        if (pending_) refresh();  // else a commit's refresh showed it already
    });
}

bool AutomationPane::refreshesInPlace() const {
    const auto& m = *model_;
    return canvasKey_ == canvasKey(m) && m.stepsChangedSince(editSerial_) && inspector_->fitsModel() && libraryKey_ == libraryKey(m) &&
           !m.prompt && !dialog_ && !focusFirstField_;
}

void AutomationPane::commitFromInspector(const std::function<void()>& change) {
    // A commit while the pane refreshes (an editor losing the focus as its form goes) is shown by the
    // next refresh, as any change.
    if (refreshing_ || holding_) return change();
    {
        const Raised holding(holding_);
        change();
    }
    if (!pending_) return;
    if (refreshesInPlace()) refresh();
    else scheduleRefresh();
}

void AutomationPane::refresh() {
    pending_ = false;
    const Raised refreshing(refreshing_);
    const auto& m = *model_;
    // An edit made while the pane builds its parts (an editor committing as it loses the focus) comes
    // after what is shown now, and the next refresh shows it.
    const std::uint64_t serial = m.editSerial();
    refreshTopBar();
    notice_->setVisible(m.notice.has_value());
    if (m.notice) {
        // Set again only when they changed: the text, and the bar's style sheet for its tone.
        if (noticeShown_ != *m.notice) {
            noticeShown_ = *m.notice;
            noticeText_->setText(qs(noticeShown_));
        }
        if (noticeTone_ != m.noticeIsError) {
            noticeTone_ = m.noticeIsError;
            const auto& tone = m.noticeIsError ? T::danger : T::success;
            restyle(notice_, QStringLiteral("QWidget#automation-notice { background: %1; } QLabel { color: %2; }")
                                 .arg(css(tone, 0.1), css(T::textPrimary)));
            noticeIcon_->setPixmap(symbolPixmap(m.noticeIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", tone, 13));
            noticeIcon_->setAccessibleName(qs(AT(m.noticeIsError ? "Error" : "Done")));
        }
    }
    stack_->setCurrentIndex(static_cast<int>(m.tab));
    fitPages();
    library_->setVisible(!compact_);
    libraryRule_->setVisible(!compact_);
    if (!narrow_) inspector_->setFixedWidth(compact_ ? 268 : 304);

    if (const auto list = libraryKey(m); list != libraryKey_) {
        libraryKey_ = list;
        library_->rebuild();
    }
    // Steps replaced in place update their cards, the badges and the inspector where they are; anything
    // else builds the canvas and the inspector again.
    const CanvasKey flow = canvasKey(m);
    const auto changed = m.stepsChangedSince(editSerial_);
    if (flow != canvasKey_ || !changed) {
        canvasKey_ = flow;
        canvas_->rebuild();
        inspector_->rebuild();
    } else {
        canvas_->refreshCards(*changed);
        inspector_->refresh();
    }
    editSerial_ = serial;
    if (focusFirstField_ && isVisible()) {
        focusFirstField_ = false;
        for (auto* field : inspector_->findChildren<QWidget*>())
            if (field->objectName().startsWith("automation-field-") && field->focusPolicy() != Qt::NoFocus) {
                field->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
    if (m.tab == Tab::run) runView_->rebuild();
    // Each time the Schedule tab is shown it lists the installed schedules again.
    if (m.tab == Tab::schedule && shownTab_ != Tab::schedule) schedule_->shown();
    shownTab_ = m.tab;
    if (m.tab == Tab::schedule || model_->scheduleRequest) schedule_->refresh();
    if (m.tab == Tab::history) {
        const std::string key = std::to_string(m.history.size()) + (m.history.empty() ? "" : m.history.front().id.string() + m.history.back().id.string()) +
                                (m.selectedRunID ? m.selectedRunID->string() : "") + (compact_ ? "c" : "w");
        if (key != historyKey_) {
            historyKey_ = key;
            history_->rebuild(compact_);
        }
    }
    refreshPrompt();
}

void AutomationPane::refreshPrompt() {
    if (!model_->prompt) {
        if (dialog_) {
            dialog_->hide();
            dialog_->deleteLater();
            dialog_ = nullptr;
        }
        return;
    }
    // The trust question after the parameters is a sheet of its own; more problems update the open one.
    if (dialog_ && dialog_->shown().kind != model_->prompt->kind) {
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    if (!dialog_) {
        dialog_ = new RunPromptDialog(model_, this);
        dialog_->open();
        return;
    }
    if (!(dialog_->shown() == *model_->prompt)) dialog_->refresh();
}

bool AutomationPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool run = key->key() == Qt::Key_R && key->modifiers() == Qt::ControlModifier;
    const bool stop = key->key() == Qt::Key_Period && key->modifiers() == Qt::ControlModifier;
    if (!run && !stop) return false;
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (run) later([m = model_] { m->requestRun(); });
        else model_->stop();
    }
    return true;
}

void AutomationPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The canvas takes the keys first, so the step shortcuts work as soon as the pane shows.
    QTimer::singleShot(0, this, [this] { canvas_->setFocus(Qt::OtherFocusReason); });
}

// In the narrow pane only the shown tab's page holds the pane's width: a hidden page asks for no room.
void AutomationPane::fitPages() {
    if (pagePolicies_.empty())
        for (int i = 0; i < stack_->count(); ++i) pagePolicies_.push_back(stack_->widget(i)->sizePolicy());
    for (int i = 0; i < stack_->count(); ++i) {
        const QSizePolicy policy = narrow_ && i != stack_->currentIndex() ? QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored)
                                                                          : pagePolicies_[static_cast<std::size_t>(i)];
        if (stack_->widget(i)->sizePolicy() != policy) {
            stack_->widget(i)->setSizePolicy(policy);
            // The pane's layout keeps the stack's sizes as they were when last asked.
            stack_->updateGeometry();
        }
    }
}

void AutomationPane::arrangeNarrow(bool narrow) {
    narrow_ = narrow;
    fitPages();
    if (narrow) {
        // Every part of the bar, in its order, onto lines that wrap at the pane's width.
        barPlaces_.clear();
        for (int i = 0; i < bar_->count(); ++i)
            if (QWidget* w = bar_->itemAt(i)->widget()) barPlaces_.emplace_back(w, i);
        for (const auto& [w, place] : barPlaces_) {
            bar_->removeWidget(w);
            narrowBar_->addWidget(w);
        }
        narrowBar_->setContentsMargins(12, 8, 12, 8);
        barLines_->setStretch(0, 0);
        barLines_->setStretch(1, 1);
        barHolder_->setMinimumHeight(46);
        barHolder_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        for (const auto& [w, place] : barPlaces_) {
            narrowBar_->removeWidget(w);
            bar_->insertWidget(place, w);
        }
        barPlaces_.clear();
        narrowBar_->setContentsMargins(0, 0, 0, 0);
        barLines_->setStretch(0, 1);
        barLines_->setStretch(1, 0);
        barHolder_->setFixedHeight(46);
    }
    // The inspector under the canvas, as wide as the pane, each taking half the height.
    editorRow_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (narrow) {
        inspectorRule_->setFixedHeight(1);
        inspectorRule_->setMinimumWidth(0);
        inspectorRule_->setMaximumWidth(QWIDGETSIZE_MAX);
        inspector_->setMinimumWidth(0);
        inspector_->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        inspectorRule_->setFixedWidth(1);
        inspectorRule_->setMinimumHeight(0);
        inspectorRule_->setMaximumHeight(QWIDGETSIZE_MAX);
        inspector_->setFixedWidth(compact_ ? 268 : 304);
    }
    editorRow_->setStretchFactor(inspector_, narrow ? 1 : 0);
}

void AutomationPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (const bool narrow = event->size().width() < narrowWidth; narrow != narrow_) arrangeNarrow(narrow);
    const bool compact = event->size().width() < compactWidth;
    if (compact == compact_) return;
    compact_ = compact;
    historyKey_.clear();
    scheduleRefresh();
}

}  // namespace FeatureAutomation

#include "AutomationPane.moc"
