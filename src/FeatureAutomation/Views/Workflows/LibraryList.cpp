/*
 * Builds the workflow list and the menus that act on it. rebuild() reads the shared model and
 * makes one row widget for each workflow, section by section; rows, menu entries and action bar
 * buttons hand their work back to the model through later(), which runs it from the event loop
 * once the click has been handled. The WorkflowMenu functions make the menus for the rows, the New
 * button and the compact pane, and take their sections from the same function as the list. The
 * accessibility class describes a row to screen readers and drives the same click and menu paths
 * as the mouse. The list does not watch the model itself: it shows the state of the last
 * rebuild().
 */
#include "FeatureAutomation/Views/Workflows/LibraryList.hpp"

#include <optional>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/Inspector.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using Source = AutomationModel::Source;

namespace {

// Queues f on the application object, so it runs after the current signal handler has returned.
// This matters because a model change may lead to rebuild(), which destroys the row whose click is
// still being delivered. Since qApp is the target, f runs even if the widget that queued it is
// gone by then.
void later(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

// A row of the list: the workflow's symbol beside its name, wrapped at word boundaries so that a long name
// reads whole in a narrow list, over its step count, with an optional mark at the trailing edge. A push
// button draws the row's background, takes the focus and the clicks; its texts are labels inside it,
// which the clicks pass through.
class WorkflowRow : public QPushButton {
    Q_OBJECT
  public:
    WorkflowRow(const QPixmap& symbol, const std::string& name, const std::string& steps, bool selected,
                QWidget* parent)
        : QPushButton(parent), selected(selected) {
        // A push button's default vertical policy is fixed; Preferred lets the row grow taller
        // when its name wraps onto more lines.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(6, 5, 6, 5);
        h->setSpacing(6);
        auto* icon = passive(new QLabel(this));
        icon->setPixmap(symbol);
        // Aligned to the top, the symbol stays beside the first line of a name that wraps.
        h->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        QFont font = this->font();
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        auto* title = passive(new QLabel(qs(name), this));
        title->setObjectName("automation-workflow-name");
        title->setFont(font);
        title->setWordWrap(true);
        texts->addWidget(title);
        auto* count = passive(new QLabel(qs(steps), this));
        count->setObjectName("automation-workflow-steps");
        count->setFont(font);
        texts->addWidget(count);
        // The stretch of 1 gives the texts all spare width, which pushes a mark added later to the
        // trailing edge.
        h->addLayout(texts, 1);
        marks_ = h;
    }
    // Call after construction: the mark is appended behind the texts, and it lets clicks through
    // to the button like the other labels.
    void addMark(QLabel* mark) { marks_->addWidget(passive(mark), 0, Qt::AlignVCenter); }

    // Set once at construction; a change of selection shows when the row is built again. Public
    // because the accessible interface reports it.
    bool selected = false;
    // Opens the row's context menu at the global point, or under the row.
    void openMenu(std::optional<QPoint> at = std::nullopt) {
        // A row without a menu maker has no menu, and the request is ignored.
        if (!makeMenu) return;
        if (menu_) menu_->close();
        QMenu* menu = makeMenu(this);
        // Each opening makes a new menu, so a closed one must delete itself or they would pile up
        // as children of the row.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // An entry taken also from an assistive technology closes the menu.
        QObject::connect(menu, &QMenu::triggered, menu, &QMenu::close);
        // A guarded pointer: it turns null once the menu has deleted itself, so the next opening
        // never closes a dead menu.
        menu_ = menu;
        menu->popup(at ? *at : mapToGlobal(QPoint(0, height())));
    }
    // Visibility is checked as well, because a closed menu lives on briefly until its deferred
    // deletion and must not count as shown.
    QMenu* shownMenu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }
    std::function<QMenu*(QWidget*)> makeMenu;

    // The button's own text and icon are unset, so its built-in size would ignore the labels.
    // These four overrides take the size from the layout instead; the height depends on the width,
    // so narrowing the list makes a wrapping name, and with it the row, taller.
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

  private:
    // Returns the label it was given, so that creation and setup fit in one expression.
    static QLabel* passive(QLabel* l) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    }
    QHBoxLayout* marks_;
    QPointer<QMenu> menu_;
};

// A row as a screen reader meets it: a button, selected while its workflow is, that a press selects and
// whose show-menu action opens its context menu; while the menu shows it is the row's child, where the
// menu's entries are found.
class WorkflowRowAccessible : public QAccessibleWidget {
  public:
    explicit WorkflowRowAccessible(WorkflowRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    // The cast holds because the constructor accepts nothing but a WorkflowRow.
    WorkflowRow& row() const { return *static_cast<WorkflowRow*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.hasPopup = true;
        s.selected = row().selected;
        return s;
    }
    // Only an open menu counts as a child. The labels inside the row are not reported, so whatever
    // they tell must also be in the row's accessible name.
    int childCount() const override { return row().shownMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* m = row().shownMenu();
        return index == 0 && m ? QAccessible::queryAccessibleInterface(m) : nullptr;
    }
    // Must agree with child(): the open menu is index 0, anything else is -1.
    int indexOfChild(const QAccessibleInterface* c) const override {
        QMenu* m = row().shownMenu();
        return c && m && c->object() == m ? 0 : -1;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()};
    }
    // A press goes through click(), so it takes the same queued selection path as the mouse. The
    // menu opens under the row, as there is no pointer position; other action names do nothing.
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction())
            row().click();
        else if (name == QAccessibleActionInterface::showMenuAction())
            row().openMenu();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The static initialiser runs once per process, so the factory is installed a single time however
// many lists are created.
void installRowAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String(WorkflowRow::staticMetaObject.className()))
                if (auto* row = qobject_cast<WorkflowRow*>(object)) return new WorkflowRowAccessible(row);
            // Null tells Qt that this factory does not handle the class, so it goes on to look for
            // another interface.
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

namespace WorkflowMenu {

// The two false arguments ask for an existing file rather than a save target or a folder. A
// cancelled panel returns no value and nothing is imported.
void importFromPanel(const std::shared_ptr<AutomationModel>& model, QWidget*) {
    if (const auto file = Inspector::filePanel()(false, false, AT("Choose a workflow file (.zelkflow)"), "")) model->importWorkflow(*file);
}

void exportToPanel(const std::shared_ptr<AutomationModel>& model, QWidget*) {
    // Without a selected workflow the panel does not open at all. The pointer is read only for the
    // suggested name, so "Budget" proposes "Budget.zelkflow"; the export itself works on the
    // model's selection after the panel has closed.
    const Workflow* w = model->workflow();
    if (!w) return;
    if (const auto file = Inspector::filePanel()(true, false, AT("Export the workflow"), w->name + ".zelkflow")) model->exportSelected(*file);
}

namespace {

QAction* addAction(QMenu* menu, const std::string& title, std::function<void()> f, bool enabled = true) {
    QAction* a = menu->addAction(menuText(title));
    a->setEnabled(enabled);
    // The handler queues a copy of f, so the work can still run after the menu and its actions
    // have been deleted.
    QObject::connect(a, &QAction::triggered, menu, [f = std::move(f)] { later(f); });
    return a;
}

}  // namespace

std::string displayName(const Workflow& w, Source source) { return source == Source::template_ ? AT(w.name) : w.name; }

namespace {

void fill(QMenu* menu, const std::shared_ptr<AutomationModel>& model) {
    // clear() removes the submenu's entry but not the submenu widget, which stays a child of the
    // menu. Without this line each refill would leave another one behind. On the first fill
    // nothing is found, and deleting null does nothing.
    delete menu->findChild<QMenu*>("automation-workflow-menu-mode");
    menu->clear();
    // The workflows of each place, to switch to one of them.
    for (const auto& [source, title] : sections()) {
        addHeading(menu, title);
        for (const auto& w : model->flows(source)) {
            // The id is captured by value, since the reference w may not outlive a refresh of the
            // model's lists.
            QAction* a = addAction(menu, displayName(w, source), [model, id = w.id, source] { model->select(id, source); });
            a->setObjectName(qs("automation-workflow-menu-" + w.id.string()));
        }
    }
    menu->addSeparator();
    addAction(menu, AT("New workflow in my library"), [model] { model->newWorkflow(Source::library); });
    addAction(menu, AT("New workflow in this workbook"), [model] { model->newWorkflow(Source::workbook); },
              static_cast<bool>(model->session()));
    addAction(menu, AT("Duplicate"), [model] { model->duplicateSelected(); });
    menu->addSeparator();
    // Where the selected workflow runs.
    QMenu* where = menu->addMenu(menuText(AT("Where the workflow runs")));
    where->setObjectName("automation-workflow-menu-mode");
    for (const bool onWorkbook : {true, false}) {
        QAction* a = addAction(where, onWorkbook ? AT("On the open workbook") : AT("Standalone"), [model, onWorkbook] {
            model->setRunsOnOpenWorkbook(onWorkbook);
            model->revalidate();
        });
        a->setCheckable(true);
        // The tick shows the mode at the time of filling; make() fills again at each opening,
        // which brings it up to date.
        a->setChecked(model->runsOnOpenWorkbook == onWorkbook);
    }
}

}  // namespace

QMenu* make(const std::shared_ptr<AutomationModel>& model, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("automation-workflow-menu");
    fill(menu, model);
    // Each opening lists what the library folder holds then: other programs add and remove files there.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, weak = std::weak_ptr(model)] {
        // The connection holds the model weakly; if it is gone, the menu keeps the entries it has.
        // The refresh must come before the fill, which reads the lists.
        if (const auto model = weak.lock()) {
            model->refreshLibrary();
            fill(menu, model);
        }
    });
    return menu;
}

// Unlike make(), this menu is not filled again on opening: whether the workbook entry is enabled
// is settled by the session present at this call.
QMenu* makeNew(const std::shared_ptr<AutomationModel>& model, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("automation-new-menu");
    addAction(menu, AT("New workflow in my library"), [model] { model->newWorkflow(Source::library); });
    addAction(menu, AT("New workflow in this workbook"), [model] { model->newWorkflow(Source::workbook); },
              static_cast<bool>(model->session()));
    menu->addSeparator();
    addAction(menu, AT("Import workflow file…"), [model, parent] { importFromPanel(model, parent); });
    return menu;
}

QMenu* makeRow(const std::shared_ptr<AutomationModel>& model, const Platform::Uuid& id, Source source, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("automation-workflow-row-menu");
    // Each item acts on the row's workflow, which it selects first.
    addAction(menu, AT("Duplicate"), [model, id, source] {
        // Selecting and duplicating happen in one queued call, so no other event can change the
        // selection between them.
        model->select(id, source);
        model->duplicateSelected();
    });
    if (source != Source::workbook)
        addAction(menu, AT("Copy into this workbook"), [model, id, source] {
            model->select(id, source);
            if (const Workflow* w = model->workflow()) {
                // Copied first because w points at a workflow held by the model, whose storage may
                // change while the new one is added.
                const Workflow copy = *w;
                model->newWorkflow(Source::workbook, &copy);
            }
        }, static_cast<bool>(model->session()));
    if (source != Source::template_)
        addAction(menu, AT("Delete workflow"), [model, id, source] {
            model->select(id, source);
            model->deleteSelected();
        });
    return menu;
}

// The order matters beyond display: LibraryList::rebuild() matches its texts for empty sections by
// position, so a new place needs an entry there too.
std::vector<std::pair<Source, std::string>> sections() {
    return {{Source::workbook, AT("In this workbook")}, {Source::library, AT("My workflows")}, {Source::template_, AT("Templates")}};
}

}  // namespace WorkflowMenu

// The parameter is moved from, so the body uses model_. The scroll area and the delete button must
// exist before the closing rebuild(), which fills the one and updates the other.
LibraryList::LibraryList(std::shared_ptr<AutomationModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    installRowAccessible();
    setObjectName("automation-library");
    setAccessibleName(qs(AT("Workflows")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(this);
    // The content follows the width of the view, so long names wrap instead of needing a
    // horizontal scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll_, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(css(T::hairline)));
    column->addWidget(line);
    // The action bar: New, then Duplicate, Export and Delete for the selected workflow.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(34);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    auto* add = new QToolButton(bar);
    add->setObjectName("automation-new");
    add->setText(qs(AT("New")));
    add->setAccessibleName(qs(AT("New workflow")));
    add->setIcon(DiduzUI::chromeIcon("plus", color(T::textSecondary), 12));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setMenu(WorkflowMenu::makeNew(model_, add));
    DiduzUI::setAccessibleMenuButton(*add);
    row->addWidget(add);
    row->addStretch(1);
    // Adds one icon button to the bar; the tip doubles as the accessible name, since the button
    // shows no text.
    const auto icon = [&](const char* name, std::string_view symbol, const std::string& tip, std::function<void()> f) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setIcon(DiduzUI::chromeIcon(symbol, color(T::textSecondary), 14));
        b->setToolTip(qs(tip));
        b->setAccessibleName(b->toolTip());
        b->setAutoRaise(true);
        QObject::connect(b, &QToolButton::clicked, b, [f = std::move(f)] { later(f); });
        row->addWidget(b);
        return b;
    };
    const std::shared_ptr<AutomationModel> shared = model_;
    icon("automation-library-duplicate", "plus.square.on.square", AT("Duplicate"), [shared] { shared->duplicateSelected(); });
    icon("automation-library-export", "square.and.arrow.up", AT("Export as a workflow file…"),
         [shared, this] { WorkflowMenu::exportToPanel(shared, this); });
    // Kept as a member because rebuild() enables and recolours it to match the selected workflow.
    delete_ = icon("automation-library-delete", "trash", AT("Delete workflow"), [shared] { shared->deleteSelected(); });
    column->addWidget(bar);
    rebuild();
}

// Builds a whole new content widget and swaps it in at the end, so pointers to earlier rows are
// invalid afterwards.
void LibraryList::rebuild() {
    auto* content = new QWidget;
    content->setObjectName("automation-library-content");
    content->setStyleSheet(QStringLiteral("QWidget#automation-library-content { background: %1; }").arg(css(T::surface)));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(3);
    auto model = model_;
    // One flag for each library workflow, in the order of flows(Source::library); the row loop
    // looks them up by index.
    const std::vector<bool> approvals = model_->libraryApprovals();
    const std::string empty[] = {AT("No workflow is stored in this workbook."), AT("Your library is empty. Duplicate a template to start."), ""};
    std::size_t section = 0;
    for (const auto& [source, title] : WorkflowMenu::sections()) {
        if (section > 0) v->addSpacing(9);
        v->addWidget(heading(title, content));
        const auto& flows = model_->flows(source);
        if (flows.empty() && !empty[section].empty()) {
            auto* note = label(empty[section], 11, T::textTertiary, false, content);
            note->setWordWrap(true);
            v->addWidget(note);
        }
        ++section;
        std::size_t index = 0;
        for (const auto& w : flows) {
            // Both place and id must match, so a workflow with the same id in another section is
            // not highlighted too.
            const bool selected = model_->selectedSource == source && model_->selectedID == w.id;
            const std::string name = WorkflowMenu::displayName(w, source);
            const auto steps = static_cast<long long>(w.flattened().size());
            // Library rows use the flag at their position, with the size check keeping the read in
            // range: flags {true, false} mark the second row. Workbook rows ask the model one by
            // one, and templates carry no mark.
            const bool unapproved = source == Source::library   ? index < approvals.size() && !approvals[index]
                                    : source == Source::workbook ? !model_->isApprovedInWorkbook(w)
                                                                 : false;
            ++index;
            auto* row = new WorkflowRow(symbolPixmap(source == Source::template_ ? "square.on.square.dashed" : "flowchart",
                                                     selected ? T::accent : T::textSecondary, 12),
                                        name, steps == 1 ? AT("1 step") : AT("%d steps", {steps}), selected, content);
            row->setObjectName(qs("automation-workflow-" + w.id.string()));
            row->setFlat(true);
            if (unapproved) {
                // The mark lets the mouse through, so the tip seen on hovering is the row's own.
                row->setToolTip(qs(AT("Not approved")));
                auto* mark = new QLabel(row);
                mark->setObjectName("automation-workflow-unapproved");
                mark->setPixmap(symbolPixmap("shield.lefthalf.filled", T::warning, 10));
                mark->setToolTip(qs(AT("Not approved")));
                mark->setAccessibleName(qs(AT("Not approved")));
                row->addMark(mark);
            }
            // Screen readers do not meet the mark as a child, so its meaning joins the name, as in
            // "Budget, Not approved".
            row->setAccessibleName(qs(name + (unapproved ? ", " + AT("Not approved") : "")));
            // A selected row has the same tint with and without hover; only unselected rows light
            // up under the pointer.
            row->setStyleSheet(QStringLiteral("QPushButton { border-radius: 7px; background: %1; }"
                                              "QPushButton:hover { background: %2; }")
                                   .arg(selected ? css(T::accent, 0.13) : "transparent")
                                   .arg(selected ? css(T::accent, 0.13) : css(T::surfaceRaised)));
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(row, &QPushButton::clicked, row, [model, id = w.id, source] { later([=] { model->select(id, source); }); });
            row->makeMenu = [model, id = w.id, source](QWidget* parent) {
                return WorkflowMenu::makeRow(model, id, source, parent);
            };
            // The signal gives the point in the row's coordinates, while a popup needs it in
            // global ones.
            QObject::connect(row, &QWidget::customContextMenuRequested, row,
                             [row](const QPoint& at) { row->openMenu(row->mapToGlobal(at)); });
            v->addWidget(row);
        }
    }
    v->addStretch(1);
    // The scroll area takes ownership and deletes the previous content with its rows and any menu
    // open on them.
    scroll_->setWidget(content);
    const bool editable = model_->isEditable();
    delete_->setEnabled(editable);
    delete_->setIcon(DiduzUI::chromeIcon("trash", color(editable ? T::danger : T::textTertiary), 14));
}

}  // namespace FeatureAutomation

#include "LibraryList.moc"
