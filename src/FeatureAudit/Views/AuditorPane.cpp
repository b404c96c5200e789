/*
 * Shows the findings of a workbook's audit and lets the user run, filter, ignore, reveal and
 * export them, in a full or a compact layout. The pane holds no results of its own: it reads them
 * from the session's AuditorModel, and its controls write the filter, the selection and the ignore
 * choices back there. A change in the model or a new content revision of the session schedules
 * rebuild, which replaces the whole body instead of updating single widgets. Handlers must
 * therefore expect their controls to be short-lived, and rebuild has to carry the keyboard focus
 * from the old body to the new one.
 */
#include "FeatureAudit/Views/AuditorPane.hpp"

#include <cmath>
#include <cstdio>

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"
#include "Platform/AtomicFile.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;
using Audit::AuditFinding;
using Audit::AuditSeverity;

namespace {

// The return after the switch serves a value outside the three enumerators, which then gets the
// same tone as info.
const DiduzUI::DynamicColor& toneOf(AuditSeverity s) {
    switch (s) {
    case AuditSeverity::info: return P::accentSecondary();
    case AuditSeverity::warning: return P::warning();
    case AuditSeverity::error: return P::danger();
    }
    return P::accentSecondary();
}

// The #AARRGGBB form keeps the alpha, which plain name() would drop, so that translucent tints
// survive the trip through a stylesheet. A colour with alpha 0.35 becomes #59RRGGBB.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Name of the dynamic property that marks the bars the accessibility factory below should serve;
// other progress bars keep Qt's own interface.
constexpr const char* fractionKey = "featureAuditProgressFraction";

// A run's progress bar as a screen reader reads it: the fraction done, out of 1, whatever steps the bar
// counts in, and that fraction as a percentage for its text.
class FractionProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // Taking a QProgressBar here is what makes the static_cast in fraction valid, as widget() only
    // returns a QWidget.
    explicit FractionProgressAccessible(QProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    // Qt asks for the value interface through this untyped pointer. The cast to the base class
    // must be explicit: with two base classes their addresses differ, and a plain this turned into
    // void* would point at the wrong one.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // With the bar at 374 of 1000 the fraction is 0.374 and the text reads "37 %".
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(std::lround(fraction() * 100)) + QStringLiteral(" %");
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return fraction(); }
    // Progress is read-only for assistive tools, so a request to set it is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

  private:
    // Measured from the minimum, so it holds for whatever range the bar has: 250 in a range of 0
    // to 1000 gives 0.25. A range of 0 to 0, Qt's busy indicator, has no span and reads as 0
    // instead of dividing by zero.
    double fraction() const {
        const auto* bar = static_cast<const QProgressBar*>(widget());
        const int span = bar->maximum() - bar->minimum();
        return span > 0 ? static_cast<double>(bar->value() - bar->minimum()) / span : 0.0;
    }
};

// The bar is read as the fraction it shows.
void readAsFraction(QProgressBar& bar) {
    // The initialiser of a local static runs once, so the factory is installed a single time
    // however many bars are made. Installing it for each bar would make the list of factories grow
    // with every rebuild during a run.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // Null leaves the object to the other factories and to Qt's default.
            if (key != QLatin1String("QProgressBar")) return nullptr;
            auto* bar = qobject_cast<QProgressBar*>(object);
            return bar && bar->property(fractionKey).toBool() ? new FractionProgressAccessible(bar) : nullptr;
        });
        return true;
    }();
    (void)installed;
    // Mark the bar before anything asks for its accessible interface, because Qt keeps the
    // interface it first created for an object.
    bar.setProperty(fractionKey, true);
}

// Callers get their row back by a static_cast of layout() to QHBoxLayout, so the layout type must
// not change without changing them. h is the margin at left and right, v the one at top and
// bottom.
QWidget* bar(QWidget* parent, int spacing, int h, int v) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("background: %1;").arg(css(qcolor(P::surface()))));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(spacing);
    return w;
}

// The transparent background is needed because a bar's stylesheet has no selector and so reaches
// its child labels too. The colour lives in the label's own stylesheet, which a later
// setStyleSheet on the label replaces as a whole.
QLabel* text(const std::string& s, double size, const DiduzUI::DynamicColor& color, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(qs(s), parent);
    QFont f = l->font();
    f.setPointSizeF(size);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(qcolor(color))));
    return l;
}

// A toggle for one severity: count, optional label, on when the filter shows the severity.
QPushButton* severityToggle(AuditorModel& model, AuditSeverity s, bool showLabel, QWidget* parent) {
    const bool on = model.filter().severities.contains(s);
    const std::string name(Audit::toString(s));
    const long long n = model.count(s);
    std::string label = std::to_string(n);
    if (showLabel) label += "  " + pluralLabel(s);
    auto* b = new QPushButton(auditIcon(symbol(s)), qs(label), parent);
    b->setObjectName(qs("audit-filter-" + name));
    b->setCheckable(true);
    // Set before the signal is connected, so that building the button does not write to the
    // filter.
    b->setChecked(on);
    b->setToolTip(qs(T(on ? "Hide %@" : "Show %@", {pluralLabel(s)})));
    b->setAccessibleName(qs(std::to_string(n) + " " + pluralLabel(s)));
    const QColor c = qcolor(toneOf(s));
    // The look is worked out from the filter once, when the button is made. A shown severity gets
    // a tinted border and fill, a hidden one a hairline and no fill; toggling does not restyle
    // this button by itself.
    b->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: %1px 8px; border: 1px solid %2; background: %3; }")
                         .arg(showLabel ? 4 : 2)
                         .arg(on ? css(qcolor(toneOf(s), 0.35)) : css(qcolor(P::hairline())))
                         .arg(on ? css(qcolor(toneOf(s), 0.12)) : QStringLiteral("transparent")));
    (void)c;
    // The handler holds the model weakly, so a button waiting to be deleted does not keep it
    // alive.
    std::weak_ptr<AuditorModel> weak = model.weak_from_this();
    // Toggled, not clicked: a screen reader's toggle action switches the button without a click.
    QObject::connect(b, &QPushButton::toggled, b, [weak, s](bool shown) {
        auto m = weak.lock();
        if (!m) return;
        // The filter is copied, changed in one field and handed back whole, which leaves the
        // grouping, the search text and the other severities as they were.
        FindingsFilter f = m->filter();
        if (shown) f.severities.insert(s);
        else f.severities.erase(s);
        m->setFilter(f);
    });
    return b;
}

// The index of an entry is cast to FindingsFilter::Grouping and back, so the entries must stay in
// the order of the enumerators' values. Adding or moving one means changing both places.
QComboBox* groupingControl(AuditorModel& model, QWidget* parent) {
    auto* g = new QComboBox(parent);
    g->setAccessibleName(qs(T("Group by")));
    DiduzUI::setAccessiblePickerName(*g);
    g->addItem(qs(T("Severity")));
    g->addItem(qs(T("Rule")));
    g->addItem(qs(T("Sheet")));
    g->setCurrentIndex(static_cast<int>(model.filter().grouping));
    std::weak_ptr<AuditorModel> weak = model.weak_from_this();
    QObject::connect(g, &QComboBox::currentIndexChanged, g, [weak](int i) {
        auto m = weak.lock();
        // Qt reports index -1 when a combo box has no current entry, and that must not be cast to
        // a grouping.
        if (!m || i < 0) return;
        FindingsFilter f = m->filter();
        f.grouping = static_cast<FindingsFilter::Grouping>(i);
        m->setFilter(f);
    });
    return g;
}

// Listens to textEdited, which Qt sends for the user's typing but not for text set by code. The
// callers name the field audit-search, and rebuild relies on that name to give the focus back
// while the user types.
QLineEdit* searchField(AuditorModel& model, int width, QWidget* parent) {
    auto* e = new QLineEdit(qs(model.filter().search), parent);
    e->setPlaceholderText(qs(T("Search findings")));
    e->setAccessibleName(qs(T("Search findings")));
    e->setFixedWidth(width);
    std::weak_ptr<AuditorModel> weak = model.weak_from_this();
    QObject::connect(e, &QLineEdit::textEdited, e, [weak](const QString& t) {
        auto m = weak.lock();
        if (!m) return;
        FindingsFilter f = m->filter();
        f.search = t.toStdString();
        m->setFilter(f);
    });
    return e;
}

}  // namespace

std::string AuditorPane::duration(double seconds) {
    char buffer[64];
    if (seconds < 1) std::snprintf(buffer, sizeof buffer, "%.0f ms", std::max(seconds * 1000, 1.0));
    else std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
    return buffer;
}

// What a group's title holds depends on the grouping. A rule title is a key and is translated; a
// sheet name is the user's own text and is left alone, with an empty one shown as Workbook. For
// severities the title is ignored and the label comes from the id, where an unknown id counts as
// info.
std::string AuditorPane::title(const FindingsFilter::Group& g, FindingsFilter::Grouping grouping) {
    switch (grouping) {
    case FindingsFilter::Grouping::rule: return T(g.title);
    case FindingsFilter::Grouping::sheet: return g.title.empty() ? T("Workbook") : g.title;
    case FindingsFilter::Grouping::severity:
        return pluralLabel(Audit::auditSeverityFromString(g.id).value_or(AuditSeverity::info));
    }
    return g.title;
}

// The session is held weakly, so an open pane does not keep a closed workbook alive; the methods
// and handlers lock it before use and do without it when it is gone. The model is held strongly.
AuditorPane::AuditorPane(DiduzUI::WorkbookSession& session, bool compact, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), compact_(compact), model_(AuditorModel::model(session)) {
    setObjectName(compact ? QStringLiteral("audit-findings-pane") : QStringLiteral("auditor-pane"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, qcolor(P::canvas()));
    setPalette(palette);
    setAutoFillBackground(true);
    if (compact) setMinimumHeight(250);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Taken over before the first rebuild, so that a finding already selected in the model does
    // not count as a new choice. Otherwise merely opening the pane would move the selection in the
    // grid.
    shownSelection_ = model_->selectedID();
    // The timer is tied to this pane, so a rebuild still waiting when the pane is destroyed is not
    // run.
    modelWatch_ = model_->changed.subscribe([this] {
        // Rebuilt once the current event is done: a control of the old body may be the sender.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    // The session also notifies for things that leave the content alone. Comparing revisions skips
    // those; a real edit has to redraw the pane, since the note that the workbook changed since
    // the audit depends on it.
    sessionWatch_ = session.addListener([this] {
        auto s = session_.lock();
        if (!s || s->contentRevision.get() == shownRevision_) return;
        QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    rebuild();
}

AuditorPane::~AuditorPane() = default;

void AuditorPane::runAudit() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    model_->run(*s, Audit::AuditOptions());
}

// Does nothing once the session is gone, which leaves the last body in place. The rebuilding_ flag
// turns away a nested call, which could otherwise replace body_ while this one is still filling
// it.
void AuditorPane::rebuild() {
    auto s = session_.lock();
    if (!s || rebuilding_) return;
    rebuilding_ = true;
    // Recorded before anything below touches the session, so that a notification it causes finds
    // the revision already up to date.
    shownRevision_ = s->contentRevision.get();
    // A changed selection moves the grid to the finding, but leaves the studio pane open.
    // Comparing with the last selection shown keeps rebuilds for other reasons, such as a new
    // filter or an edit, from pulling the user back to that cell. The new id is stored before the
    // grid is moved.
    if (model_->selectedID() != shownSelection_) {
        shownSelection_ = model_->selectedID();
        if (auto f = model_->selected()) showFinding(*f, false);
    }
    // Read before the old body is hidden, since hiding a widget takes the focus away from its
    // children.
    QWidget* focus = QApplication::focusWidget();
    const bool searchHadFocus = focus && focus->objectName() == QStringLiteral("audit-search");
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    // The old body may hold the control that asked for this rebuild: it leaves the tree now and is freed
    // once the event is done.
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The compact bar has no progress display and no cancel button, so a compact pane uses the
    // full command bar until there is a report and again during a run.
    const bool showCompact = compact_ && model_->report() && !model_->isRunning();
    col->addWidget(showCompact ? compactBar() : commandBar());
    col->addWidget(hairlineRule(body_));
    // The report is tested before the running state: if the model has one during a new run, its
    // findings stay on screen and only the bar above shows the progress.
    if (model_->report()) {
        if (!compact_) {
            col->addWidget(filterBar());
            col->addWidget(hairlineRule(body_));
        }
        col->addWidget(content(), 1);
    } else if (model_->isRunning()) {
        col->addWidget(paneEmpty("checklist", T("Auditing the workbook…"),
                                 T("The analysis runs on a copy of the workbook; you can keep working."), compact_),
                       1);
    } else {
        col->addWidget(paneEmpty("checklist", T("Check this workbook for errors and fragile formulas"),
                                 T("The auditor looks for error values, broken and circular references, inconsistent "
                                   "formulas, hardcoded numbers, text stored as numbers, volatile and slow formulas, "
                                   "unused names and more. Nothing in the workbook is changed."),
                                 compact_, T("Run Audit"), [this] { runAudit(); }),
                       1);
    }
    layout_->addWidget(body_);
    // The keyboard stays where the user had it: in the search field while typing, else in the list.
    if (searchHadFocus) {
        if (auto* search = body_->findChild<QLineEdit*>(QStringLiteral("audit-search"))) {
            search->setFocus();
            // The next keystroke then continues the search text at its end.
            search->setCursorPosition(static_cast<int>(search->text().size()));
        }
    } else if (hadFocus) {
        // There is no list when nothing is found or no report exists. The pane itself then takes
        // the focus, which the next rebuild recognises as its own and passes on to the list once
        // there is one.
        if (auto* list = body_->findChild<QTreeWidget*>(QStringLiteral("audit-findings"))) list->setFocus();
        else setFocus();
    }
    rebuilding_ = false;
}

// Shows either the progress with a cancel button or the run button with the last result. The
// report menu depends only on there being a report, so it can appear in both states.
QWidget* AuditorPane::commandBar() {
    auto s = session_.lock();
    QWidget* w = bar(body_, 8, 12, 7);
    auto* row = static_cast<QHBoxLayout*>(w->layout());
    if (model_->isRunning()) {
        auto* progress = new QProgressBar(w);
        progress->setObjectName(QStringLiteral("audit-progress"));
        readAsFraction(*progress);
        progress->setFixedWidth(150);
        progress->setRange(0, 1000);
        // The bar counts in thousandths, so a fraction of 0.374 sets it to 374. Before the first
        // progress arrives it stands at 0.
        progress->setValue(static_cast<int>(std::lround(1000 * (model_->progress() ? model_->progress()->fraction() : 0))));
        progress->setTextVisible(false);
        progress->setAccessibleName(qs(T("Audit progress")));
        row->addWidget(progress);
        // Until the model reports which rule it is checking, the text names the error value rule.
        const auto rule = model_->progress() ? model_->progress()->rule : Audit::AuditRule::errorValue;
        row->addWidget(text(T("Checking: %@", {T(std::string(Audit::title(rule)))}), 12, P::textSecondary(), w));
        auto* cancel = new QPushButton(qs(T("Cancel")), w);
        cancel->setObjectName(QStringLiteral("audit-cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
        row->addWidget(cancel);
    } else {
        auto* run = new QPushButton(auditIcon("play.fill"), qs(T(model_->report() ? "Run Again" : "Run Audit")), w);
        run->setObjectName(QStringLiteral("audit-run"));
        // The shortcut belongs to this button and so does not exist during a run, when the button
        // is not made.
        run->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        run->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 10px; }")
                               .arg(css(qcolor(P::accent()))));
        connect(run, &QPushButton::clicked, this, [this] { runAudit(); });
        row->addWidget(run);
        // Twelve formulas in a quarter of a second read "12 formulas analysed in 250 ms" in
        // English.
        if (const auto& r = model_->report()) {
            auto* status = text(T("%d formulas analysed in %@", {static_cast<long long>(r->statistics.formulas),
                                                                  duration(r->statistics.seconds)}),
                                12, P::textSecondary(), w);
            status->setObjectName(QStringLiteral("audit-status"));
            row->addWidget(status);
            if (s && model_->isStale(*s)) {
                auto* stale = pill(T("Workbook changed since this audit"), P::warning(), w);
                stale->setObjectName(QStringLiteral("audit-stale"));
                row->addWidget(stale);
            }
        }
    }
    row->addStretch(1);
    if (model_->report()) {
        auto* menuButton = new QToolButton(w);
        menuButton->setObjectName(QStringLiteral("audit-report-menu"));
        menuButton->setText(qs(T("Report")));
        menuButton->setIcon(auditIcon("doc.text"));
        menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The button has no action of its own, so a plain click opens the menu at once.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        menu->addAction(auditIcon("square.and.arrow.up"), qs(T("Export as Markdown…")), this, [this] { exportWithDialog(); });
        menu->addAction(auditIcon("plus.rectangle.on.rectangle"), qs(T("Insert Report as New Sheet")), this, [this] {
            if (auto s = session_.lock()) model_->insertReportSheet(*s);
        });
        if (!compact_) {
            menu->addSeparator();
            menu->addAction(auditIcon("rectangle.bottomhalf.inset.filled"), qs(T("Show Findings Below the Grid")), this, [this] {
                if (auto s = session_.lock()) {
                    // The id has to match the one the bottom pane is registered under. The studio
                    // pane is cleared as well, and the single invalidate comes after both changes.
                    s->bottomPane.set(std::string("audit-findings"));
                    s->studioPane.set(std::nullopt);
                    s->invalidate(false);
                }
            });
        }
        if (!model_->ignored().isEmpty()) {
            menu->addSeparator();
            menu->addAction(auditIcon("arrow.uturn.backward"), qs(T("Restore All Ignored Findings")), this, [this] {
                if (auto s = session_.lock()) model_->restoreAll(*s);
            });
        }
        menuButton->setMenu(menu);
        DiduzUI::setAccessibleMenuButton(*menuButton);
        row->addWidget(menuButton);
    }
    return w;
}

// Built only with a report present and no run going on, which is why its button can say Run Again
// without checking. Its severity toggles carry counts without labels, the names being left to
// tooltips and accessible names.
QWidget* AuditorPane::compactBar() {
    auto s = session_.lock();
    QWidget* w = bar(body_, 6, 12, 4);
    auto* row = static_cast<QHBoxLayout*>(w->layout());
    auto* run = new QToolButton(w);
    run->setObjectName(QStringLiteral("audit-run"));
    run->setIcon(auditIcon("play.fill"));
    run->setToolTip(qs(T("Run Again")));
    run->setAccessibleName(qs(T("Run Again")));
    connect(run, &QToolButton::clicked, this, [this] { runAudit(); });
    row->addWidget(run);
    for (auto sev : {AuditSeverity::error, AuditSeverity::warning, AuditSeverity::info})
        row->addWidget(severityToggle(*model_, sev, false, w));
    if (s && model_->isStale(*s)) row->addWidget(pill(T("Workbook changed since this audit"), P::warning(), w));
    row->addStretch(1);
    row->addWidget(groupingControl(*model_, w));
    auto* search = searchField(*model_, 150, w);
    search->setObjectName(QStringLiteral("audit-search"));
    row->addWidget(search);
    auto* expand = new QToolButton(w);
    expand->setIcon(auditIcon("arrow.up.left.and.arrow.down.right"));
    expand->setToolTip(qs(T("Open the Model Auditor")));
    expand->setAccessibleName(qs(T("Open the Model Auditor")));
    connect(expand, &QToolButton::clicked, this, [this] {
        if (auto s = session_.lock()) {
            // The reverse of the menu entry that moves the findings below the grid: the full pane
            // opens in the studio and the bottom one closes.
            s->studioPane.set(std::string("auditor"));
            s->bottomPane.set(std::nullopt);
            s->invalidate(false);
        }
    });
    row->addWidget(expand);
    return w;
}

QWidget* AuditorPane::filterBar() {
    QWidget* w = bar(body_, 8, 12, 6);
    auto* row = static_cast<QHBoxLayout*>(w->layout());
    for (auto sev : {AuditSeverity::error, AuditSeverity::warning, AuditSeverity::info})
        row->addWidget(severityToggle(*model_, sev, true, w));
    row->addStretch(1);
    auto* grouping = groupingControl(*model_, w);
    grouping->setObjectName(QStringLiteral("audit-grouping"));
    row->addWidget(grouping);
    // The box is made only while something is ignored; without ignored findings there would be
    // nothing for it to show.
    if (const auto n = model_->ignoredCount(); n >= 1) {
        auto* box = new QCheckBox(qs(T("Ignored (%d)", {static_cast<long long>(n)})), w);
        box->setObjectName(QStringLiteral("audit-show-ignored"));
        box->setChecked(model_->filter().showIgnored);
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            FindingsFilter f = model_->filter();
            f.showIgnored = on;
            model_->setFilter(f);
        });
        row->addWidget(box);
    }
    auto* search = searchField(*model_, 200, w);
    search->setObjectName(QStringLiteral("audit-search"));
    row->addWidget(search);
    return w;
}

// Needs a report, which it dereferences without a check; rebuild calls it only when there is one.
// An empty group list has two meanings: if the report does have findings the filters hide them
// all, otherwise the audit found none.
QWidget* AuditorPane::content() {
    const auto groups = model_->groups();
    if (groups.empty()) {
        if (!model_->report()->findings.empty())
            return paneEmpty("line.3.horizontal.decrease.circle", T("No findings match the filters"),
                             T("Change the severity filters or the search text to see more."), compact_);
        return paneEmpty("checkmark.seal", T("No findings"), T("The auditor found nothing to report in this workbook."),
                         compact_);
    }
    auto* split = new QSplitter(Qt::Horizontal, body_);
    auto* list = new QTreeWidget(split);
    list->setObjectName(QStringLiteral("audit-findings"));
    list->setHeaderHidden(true);
    list->setColumnCount(2);
    list->setRootIsDecorated(false);
    list->setMinimumWidth(300);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    QTreeWidgetItem* current = nullptr;
    const auto grouping = model_->filter().grouping;
    for (const auto& g : groups) {
        auto* header = new QTreeWidgetItem(list);
        const std::string t = title(g, grouping);
        header->setText(0, qs(t + "  " + std::to_string(g.findings.size())));
        if (g.severity) header->setIcon(0, auditIcon(symbol(*g.severity)));
        // Enabled but not selectable. A header also carries no finding id, which is how the
        // handlers below tell it from a finding.
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font(0);
        bold.setBold(true);
        header->setFont(0, bold);
        header->setData(0, Qt::AccessibleTextRole, qs(T("%@, %d findings", {t, static_cast<long long>(g.findings.size())})));
        for (const auto& f : g.findings) {
            const bool ignored = model_->ignored().ignores(f);
            auto* item = new QTreeWidgetItem(header);
            std::string line = T(std::string(Audit::title(f.rule)));
            if (ignored) line += "  [" + T("Ignored") + "]";
            // The title and the evidence share the first column as two lines of one cell; the
            // location stands alone in the second, which is only as wide as its text.
            item->setText(0, qs(line + "\n" + f.evidence));
            item->setText(1, qs(f.location()));
            item->setIcon(0, auditIcon(symbol(f.severity)));
            // Rows keep the id and not a pointer into the report, because the report may be
            // replaced while the list is still on screen. The handlers look the id up again in the
            // report of that moment, and do nothing if it is no longer there.
            item->setData(0, Qt::UserRole, qs(f.id));
            // Puts into words what sighted users get from the icon, the severity, ahead of the
            // rule, the place and the evidence.
            item->setData(0, Qt::AccessibleTextRole,
                          qs(label(f.severity) + ": " + T(std::string(Audit::title(f.rule))) + ", " + f.location() + ". " +
                             f.evidence));
            if (ignored) {
                item->setForeground(0, qcolor(P::textPrimary(), 0.6));
                item->setForeground(1, qcolor(P::textSecondary(), 0.6));
            } else {
                item->setForeground(1, qcolor(P::textSecondary()));
            }
            if (model_->selectedID() == f.id) current = item;
        }
    }
    list->expandAll();
    // Done before the signal is connected, so restoring the current row does not write the
    // selection back to the model.
    if (current) list->setCurrentItem(current);
    connect(list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Moving onto a header, or to no row at all, keeps the selection as it was.
        if (!item || !item->data(0, Qt::UserRole).isValid()) return;
        model_->setSelectedID(item->data(0, Qt::UserRole).toString().toStdString());
    });
    // Activating a row goes further than selecting it: the studio pane closes so that the sheet
    // can be seen. A header gives an empty id, which is looked up like any other.
    auto act = [this](QTreeWidgetItem* item) {
        if (!item || !model_->report()) return;
        const std::string id = item->data(0, Qt::UserRole).toString().toStdString();
        for (const auto& f : model_->report()->findings)
            if (f.id == id) return showFinding(f, true);
    };
    connect(list, &QTreeWidget::itemActivated, this, [act](QTreeWidgetItem* item, int) { act(item); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QTreeWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
        // A press selects the row under the pointer first, and the menu key acts on the current row.
        QTreeWidgetItem* item = list->currentItem() ? list->currentItem() : list->itemAt(at);
        if (!item || !model_->report()) return;
        const std::string id = item->data(0, Qt::UserRole).toString().toStdString();
        // A copy, because the menu runs its own event loop while it is open and the report can
        // change in that time. The entries below capture copies for the same reason.
        std::optional<AuditFinding> found;
        for (const auto& f : model_->report()->findings)
            if (f.id == id) found = f;
        if (!found) return;
        QMenu menu;
        menu.addAction(qs(T("Show in Sheet")), this, [this, f = *found] { showFinding(f, true); });
        menu.addSeparator();
        if (model_->ignored().ignores(*found)) {
            // Only a finding can be restored here; a whole rule is ignored through the overload
            // that takes the rule.
            menu.addAction(qs(T("Stop Ignoring")), this, [this, f = *found] {
                if (auto s = session_.lock()) model_->restore(f, *s);
            });
        } else {
            menu.addAction(qs(T("Ignore This Finding")), this, [this, f = *found] {
                if (auto s = session_.lock()) model_->ignore(f, *s);
            });
            menu.addAction(qs(T("Ignore Rule “%@”", {T(std::string(Audit::title(found->rule)))})), this, [this, r = found->rule] {
                if (auto s = session_.lock()) model_->ignore(r, *s);
            });
        }
        // While it shows, a screen reader finds it with its entries, and an entry it takes acts as a click.
        DiduzUI::setAccessiblePopup(menu);
        DiduzUI::setAccessibleContextMenu(menu);
        // The position arrives in the coordinates of the list's viewport, not of the list. The
        // call returns when the menu closes, so the menu can live on the stack.
        menu.exec(list->viewport()->mapToGlobal(at));
    });
    split->addWidget(list);
    split->addWidget(detail());
    split->setSizes({430, 460});
    return split;
}

// Builds the right half for the selected finding, or a hint when none is selected. The compact
// layout leaves out the title block and tightens the margins and spacing. The buttons capture the
// finding by value, so they do not depend on the report staying the same.
QWidget* AuditorPane::detail() {
    const auto f = model_->selected();
    if (!f)
        return paneEmpty("sidebar.right", T("Select a finding"),
                         T("The evidence, the explanation and the recommended action appear here."), compact_);
    const bool ignored = model_->ignored().ignores(*f);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("audit-detail"));
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    const int inset = compact_ ? 12 : 16;
    col->setContentsMargins(inset, inset, inset, inset);
    col->setSpacing(compact_ ? 8 : 16);
    const std::string ruleTitle = T(std::string(Audit::title(f->rule)));
    if (!compact_) {
        auto* head = new QWidget(inner);
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* icon = new QLabel(head);
        icon->setPixmap(auditIcon(symbol(f->severity)).pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* titles = new QVBoxLayout();
        auto* t = text(ruleTitle, 16, P::textPrimary(), head, true);
        t->setWordWrap(true);
        t->setObjectName(QStringLiteral("audit-detail-title"));
        titles->addWidget(t);
        auto* sub = new QHBoxLayout();
        sub->addWidget(pill(label(f->severity), toneOf(f->severity), head));
        // A finding that belongs to no sheet is shown as one about the whole workbook.
        sub->addWidget(text(f->sheet.value_or(T("Workbook")), 12, P::textSecondary(), head));
        sub->addStretch();
        titles->addLayout(sub);
        row->addLayout(titles, 1);
        col->addWidget(head);
    }
    // Each block's caption is made before its content, so that a screen reader meets them in the order drawn.
    auto heading = [&](const std::string& title) { col->addWidget(paneHeader(title, inner)); };
    if (f->sheetIndex) {
        // Ranges take precedence. The single cells are used only when there are no ranges, each
        // one as a range of one cell, so the links below deal with a single type.
        std::vector<DiduzCore::RangeRef> refs = f->ranges;
        if (refs.empty())
            for (const auto& c : f->cells) refs.emplace_back(c);
        if (!refs.empty()) {
            heading(T("Cells"));
            auto* cells = new QWidget(inner);
            auto* flow = new DiduzUI::FlowLayout(5, cells);
            const std::int64_t sheet = *f->sheetIndex;
            // At most 24 links are drawn and the rest are counted: 30 places give 24 links and "+6
            // more", while exactly 24 give no such note.
            for (std::size_t i = 0; i < refs.size() && i < 24; ++i) {
                const auto r = refs[i];
                flow->addWidget(refLink(r.a1(), {}, [this, sheet, r] {
                    auto s = session_.lock();
                    // The studio pane is closed only after the range was revealed; if that fails
                    // the user stays here with the finding in view.
                    if (!s || !Navigator::reveal(*s, sheet, r)) return;
                    s->studioPane.set(std::nullopt);
                }, cells));
            }
            if (refs.size() >= 25)
                flow->addWidget(text(T("+%d more", {static_cast<long long>(refs.size() - 24)}), 11, P::textTertiary(), cells));
            col->addWidget(cells);
        }
    }
    heading(T("Evidence"));
    auto* evidence = text(f->evidence, 12, P::textPrimary(), inner);
    evidence->setWordWrap(true);
    evidence->setTextInteractionFlags(Qt::TextSelectableByMouse);
    evidence->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 10px; font-family: monospace;")
                                .arg(css(qcolor(P::surfaceRaised()))));
    col->addWidget(evidence);
    heading(T("Why it matters"));
    auto* why = text(f->explanation, 13, P::textPrimary(), inner);
    why->setWordWrap(true);
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(why);
    heading(T("Recommended action"));
    auto* action = text("\u21B3 " + f->recommendedAction, 13, P::textPrimary(), inner);
    action->setWordWrap(true);
    action->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(action);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // Without a sheet there is nothing to show, so the button is left out.
    if (f->sheetIndex) {
        auto* reveal = new QPushButton(auditIcon("tablecells"), qs(T("Show in Sheet")), inner);
        reveal->setObjectName(QStringLiteral("audit-show-in-sheet"));
        connect(reveal, &QPushButton::clicked, this, [this, finding = *f] { showFinding(finding, true); });
        buttons->addWidget(reveal);
    }
    if (ignored) {
        auto* restore = new QPushButton(qs(T("Stop Ignoring")), inner);
        restore->setObjectName(QStringLiteral("audit-restore"));
        connect(restore, &QPushButton::clicked, this, [this, finding = *f] {
            if (auto s = session_.lock()) model_->restore(finding, *s);
        });
        buttons->addWidget(restore);
    } else {
        auto* ignore = new QPushButton(qs(T("Ignore")), inner);
        ignore->setObjectName(QStringLiteral("audit-ignore"));
        auto* menu = new QMenu(ignore);
        auto* one = menu->addAction(qs(T("Ignore This Finding")), this, [this, finding = *f] {
            if (auto s = session_.lock()) model_->ignore(finding, *s);
        });
        one->setObjectName(QStringLiteral("audit-ignore-finding"));
        menu->addAction(qs(T("Ignore Rule “%@”", {ruleTitle})), this, [this, r = f->rule] {
            if (auto s = session_.lock()) model_->ignore(r, *s);
        });
        ignore->setMenu(menu);
        DiduzUI::setAccessibleMenuButton(*ignore);
        buttons->addWidget(ignore);
    }
    buttons->addStretch();
    col->addLayout(buttons);
    col->addStretch();
    scroll->setWidget(inner);
    return scroll;
}

// Selects the finding's first range, or its first cell when it has no ranges. With reveal set it
// also closes the studio pane, as for an activated row or a button; rebuild passes false, so that
// walking through the list moves the grid behind an open pane.
void AuditorPane::showFinding(const AuditFinding& f, bool reveal) {
    auto s = session_.lock();
    if (!s) return;
    const auto leave = [&] {
        if (reveal) s->studioPane.set(std::nullopt);
    };
    // A finding with no sheet, or below with no cells, has nowhere to go: only the pane is closed
    // if asked, and no status message is set.
    if (!f.sheetIndex) return leave();
    std::optional<DiduzCore::RangeRef> target;
    if (!f.ranges.empty()) target = f.ranges.front();
    else if (!f.cells.empty()) target = DiduzCore::RangeRef(f.cells.front());
    if (!target) return leave();
    const std::int64_t sheet = *f.sheetIndex;
    // The index dates from the audit, and sheets may have been removed since. If it is out of
    // range the selection stays put and the studio pane stays open, but the status message below
    // still names the finding.
    if (sheet >= 0 && sheet < static_cast<std::int64_t>(s->workbook().sheets.size())) {
        s->select(*target, std::nullopt, sheet);
        s->scrollTarget = target->topLeft();
        leave();
        // Comes after the selection, the scroll target and the pane change, so that one redraw
        // covers all three.
        s->invalidate(false);
    }
    s->statusMessage.set(T(std::string(Audit::title(f.rule))) + " \u2014 " + f.location());
}

// Returns false without filling error when there is no report to write, and with the exception's
// text when writing fails. error may be null. A session that is gone costs only the status
// message, not the export.
bool AuditorPane::exportMarkdown(const std::string& path, std::string* error) {
    const auto text = model_->markdown();
    if (!text) return false;
    try {
        Platform::writeFileAtomically(path, *text);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    if (auto s = session_.lock()) s->statusMessage.set(T("Audit report exported"));
    return true;
}

void AuditorPane::exportWithDialog() {
    // Checked before the user is asked for a file name, so the dialog does not open with nothing
    // to export.
    if (!model_->exportReport()) return;
    const QString path = QFileDialog::getSaveFileName(window(), qs(T("Export as Markdown…")),
                                                      qs(T("Model audit") + ".md"), QStringLiteral("Markdown (*.md)"));
    // An empty path means that the user cancelled, which is not an error.
    if (path.isEmpty()) return;
    std::string error;
    if (!exportMarkdown(path.toStdString(), &error))
        QMessageBox::warning(window(), qs(T("Export as Markdown…")),
                             qs(T("The report could not be written: %@", {error})));
}

}  // namespace FeatureAudit
