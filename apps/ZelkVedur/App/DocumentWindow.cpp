/*
 * Builds one workbook window around a document's session: the central view, the menu bar, the
 * title and the frame that later windows start from. The constructor subscribes to the document
 * first, then rebuildView() makes the view, the menus and the session subscriptions in that order,
 * because menu building asks the new view for its actions. Session changes then run through
 * refreshMenuStates(), which checks each entry of actions_ against the document's context, while
 * items made for the menus call back into the application with this window's document. Moves and
 * resizes start a timer that stores the frame, and closing first asks the application.
 */
#include "App/DocumentWindow.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <set>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QPointer>
#include <QTimer>

#include "App/AISetup.hpp"
#include "App/Application.hpp"
#include "DiduzUI/Bars/CommandPaletteModel.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/WindowFrame.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "WindowBars.hpp"

namespace ZelkVedur {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The local files a drag carries (a workbook file, or the package folder of an earlier version); none
// when it carries anything else, so that text and cells dragged inside the window are left to the view.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        // One address that is not a local file empties the whole result, even after others were
        // collected: two workbooks and a web link give no files, so the drag is refused as a
        // whole.
        if (!url.isLocalFile()) return {};
        files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

// Access keys for the keyboard path through the menus (Alt+F, then R for Open Recent).
QString withMnemonic(const std::string& title) {
    // The ten top menus use ten different letters, which is why Format takes O: F already belongs
    // to File. Keep letters distinct within one menu when adding a title here.
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"File", "&File"},   {"Edit", "&Edit"},       {"View", "&View"},     {"Insert", "&Insert"},
        {"Format", "F&ormat"}, {"Data", "&Data"},     {"Analyze", "A&nalyze"}, {"Tools", "&Tools"},
        {"Window", "&Window"}, {"Help", "&Help"},     {"Open Recent", "Open &Recent"}, {"Export To", "&Export To"},
        {"OpenDocument Spreadsheet (.ods)…", "&OpenDocument Spreadsheet (.ods)…"},
        {"Excel Workbook (.xlsx)…", "E&xcel Workbook (.xlsx)…"}};
    const auto it = keys.find(title);
    if (it != keys.end()) return q(it->second);
    QString t = q(title);
    // A title outside the table gets no access key. Qt would read a single & as one, so it is
    // doubled: "A & B" becomes "A && B" and shows as written.
    return t.replace("&", "&&");
}

}  // namespace

// The window deletes itself once a close is accepted, so code that holds on to one needs a guarded
// pointer, as fillWindowList() uses.
DocumentWindow::DocumentWindow(Application& app, std::shared_ptr<WorkbookDocument> document)
    : app_(app), document_(std::move(document)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(760, 480);
    setAcceptDrops(true);
    // This must stay the first entry of subscriptions_: observeSession() cuts the vector back to
    // one element and relies on that one being the document's.
    subscriptions_.push_back(document_->changed.subscribe([this] {
        refreshTitle();
        app_.refreshMenus();
    }));
    rebuildView();
    // The standard size is the fallback; placeWindow() replaces it only when it finds a placement.
    resize(WindowFrame::standardWidth, WindowFrame::standardHeight);
    placeWindow();
    // Until here keepFrame_ is null, which moveEvent() and resizeEvent() test, so events during
    // construction do not reach a missing timer.
    keepFrame_ = new QTimer(this);
    keepFrame_->setSingleShot(true);
    // Each move or resize starts the timer anew, so a drag that sends an event every 16 ms stores
    // one frame, 400 ms after the last event.
    keepFrame_->setInterval(400);
    connect(keepFrame_, &QTimer::timeout, this, [this] { keepFrame(); });
}

// Guards both directions: placeWindow() does not read the kept frame and keepFrame() does not
// write it when either option is set.
bool DocumentWindow::remembersFrame() const { return !app_.options().shot && !app_.options().windowSize; }

// Collects the kept frame, the front window's frame and the usable screen area, and leaves the
// choice to WindowFrame::placement(). Without a result, the constructor's size stands and the
// window system picks the position.
void DocumentWindow::placeWindow() {
    if (!remembersFrame()) return;
    std::optional<WindowFrame::Frame> kept;
    try {
        kept = WindowFrame::stored(Platform::UserDefaults::shared());
    } catch (const std::exception&) {  // no defaults to read: the window opens as the window system places it
    }
    // The front workbook window, when one is shown: the new one cascades from it.
    std::optional<WindowFrame::Frame> front;
    // The active window may be absent or a dialog; the cast gives null for both, and the loop
    // below then takes the first other visible workbook window it meets.
    QWidget* active = QApplication::activeWindow();
    DocumentWindow* frontWindow = qobject_cast<DocumentWindow*>(active);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!frontWindow && w != this && w->isVisible()) frontWindow = qobject_cast<DocumentWindow*>(w);
    // Positions are of the frame (what move() takes, decorations included), sizes of the content, so that a
    // kept frame comes back where it was under any window manager.
    if (frontWindow && frontWindow != this && frontWindow->isVisible())
        front = WindowFrame::Frame{frontWindow->x(), frontWindow->y(), frontWindow->width(), frontWindow->height()};
    QScreen* screen = frontWindow ? frontWindow->screen() : QGuiApplication::primaryScreen();
    // Without a screen the area is an empty rectangle, so placement() is handed a width and height
    // of 0.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const auto f = WindowFrame::placement(kept, front, {area.x(), area.y(), area.width(), area.height()});
    if (f) {
        resize(f->width, f->height);
        move(f->x, f->y);
    }
}

void DocumentWindow::keepFrame() {
    // A minimized, maximized or full-screen window does not have the size the user chose for it,
    // so the frame stored earlier is left in place.
    if (!remembersFrame() || !isVisible() || isMinimized() || isMaximized() || isFullScreen()) return;
    try {
        WindowFrame::store(Platform::UserDefaults::shared(), {x(), y(), width(), height()});
    } catch (const std::exception&) {  // a frame that cannot be kept only costs the next window its place
    }
}

void DocumentWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (keepFrame_ && isVisible()) keepFrame_->start();
}

void DocumentWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (keepFrame_ && isVisible()) keepFrame_->start();
}

DocumentWindow::~DocumentWindow() = default;

// Old and new view exist side by side for a moment. actions_ and menus_ hold raw pointers into the
// old view and menu bar, so they are emptied before buildMenus() fills them again and before any
// state is refreshed.
void DocumentWindow::rebuildView() {
    auto* old = view_;
    view_ = new DiduzUI::WorkbookWindowView(document_->session(), this);
    furnishWindow(*view_, document_->session());
    setCentralWidget(view_);
    // The menus hold the view's own key-table actions, so they are made again with it.
    actions_.clear();
    menus_.clear();
    // Null until addItems() reaches the recent documents item, so fillRecentMenu() returns early
    // instead of clearing a menu of the old bar.
    recentMenu_ = nullptr;
    buildMenus();
    // Deletion waits for the event loop, so a rebuild started from one of the old view's own
    // handlers does not destroy it while that handler runs.
    if (old) old->deleteLater();
    observeSession();
    refreshTitle();
    refreshMenuStates();
}

void DocumentWindow::observeSession() {
    // Drops the subscriptions to the previous session before new ones are added. On a rebuild the
    // vector goes from eight entries to one and back to eight; without the cut each rebuild would
    // add seven more.
    subscriptions_.resize(1);  // the document's own stays
    auto& session = *document_->session();
    // A command's changes (a busy API client's) refresh the menus once a frame; the user's at once.
    if (!menuStates_) menuStates_ = new DiduzUI::FrameCoalescer([this] { refreshMenuStates(); }, this);
    subscriptions_.push_back(session.revision.observe([this, &session](const std::int64_t&) {
        menuStates_->notice(session.notifyingCommandChange());
    }));
    subscriptions_.push_back(session.inspectorPane.observe([this](const auto&) { refreshMenuStates(); }));
    subscriptions_.push_back(session.bottomPane.observe([this](const auto&) { refreshMenuStates(); }));
    subscriptions_.push_back(session.studioPane.observe([this](const auto&) { refreshMenuStates(); }));
    subscriptions_.push_back(session.showSidebar.observe([this](const bool&) { refreshMenuStates(); }));
    subscriptions_.push_back(session.showFormulas.observe([this](const bool&) { refreshMenuStates(); }));
    subscriptions_.push_back(session.isEditing.observe([this](const bool&) { refreshMenuStates(); }));
}

void DocumentWindow::refreshTitle() {
    // Qt replaces [*] with the platform's edited mark while setWindowModified() is true and with
    // nothing otherwise.
    setWindowTitle(q(document_->displayName()) + "[*] — Zelk Vedur");
    setWindowModified(document_->isEdited());
    if (document_->file()) setWindowFilePath(q(document_->file()->string()));
}

void DocumentWindow::buildMenus() {
    auto* bar = new QMenuBar(this);
    for (const auto& top : app_.menuModel()) {
        QMenu* menu = bar->addMenu(withMnemonic(top.title));
        menu->setObjectName(q("menu-" + top.title));
        // Keyed by the model's plain title, without the access key mark, so topMenu("File") finds
        // the menu whose text is "&File".
        menus_[top.title] = menu;
        addItems(menu, top.items);
        if (top.title == AISetup::menu().title) AISetup::connectMenu(menu, app_);
        // Filled at each opening, since workbook windows come and go while this menu bar stays.
        if (top.title == "Window") connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillWindowList(menu); });
    }
    setMenuBar(bar);
    // The hook sits on the view's own palette host, so it has to be set again for each new view.
    view_->paletteHost().menuCommands = [this] { return paletteCommands(); };
}

// Walks the menu model, not the menus, and looks up each item's live action for its enabled state
// and shortcut. Submenus extend the path, as in "File ▸ Export To"; separators and the recent
// documents list yield no entry.
std::vector<DiduzUI::PaletteItem> DocumentWindow::paletteCommands() const {
    std::vector<DiduzUI::PaletteItem> out;
    std::function<void(const std::vector<MenuItem>&, const std::string&)> walk = [&](const std::vector<MenuItem>& items,
                                                                                      const std::string& path) {
        for (const auto& item : items) {
            if (item.kind == MenuItem::Kind::submenu) walk(item.items, path + " \u25B8 " + item.title);
            if (item.kind != MenuItem::Kind::action) continue;
            QAction* a = action(item.action, item.id.value_or(std::string()));
            if (!a || !a->isEnabled()) continue;
            DiduzUI::PaletteItem p;
            p.id = "menu." + item.action + (item.id ? ":" + *item.id : std::string());
            p.title = item.title;
            p.category = path;
            p.systemImage = "command";
            if (const QKeySequence keys = a->shortcut(); !keys.isEmpty())
                p.shortcut = keys.toString(QKeySequence::PortableText).toStdString();
            p.keywords = std::string(MainMenu::searchWords(item.action));
            // After the palette has gone: a dialog the action opens takes the keyboard from the grid.
            p.run = [target = QPointer<QAction>(a)](DiduzUI::WorkbookSession&) {
                // The action may be deleted or disabled between listing and running, hence the
                // guarded pointer and the second test of isEnabled().
                QTimer::singleShot(0, target, [target] {
                    if (target && target->isEnabled()) target->trigger();
                });
            };
            out.push_back(std::move(p));
        }
    };
    for (const auto& top : app_.menuModel())
        if (top.kind == MenuItem::Kind::submenu) walk(top.items, top.title);
    return out;
}

void DocumentWindow::addItems(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::separator: menu->addSeparator(); break;
        case MenuItem::Kind::submenu: addItems(menu->addMenu(withMnemonic(item.title)), item.items); break;
        case MenuItem::Kind::recentDocuments:
            recentMenu_ = menu->addMenu(withMnemonic(item.title));
            recentMenu_->setObjectName("menu-Open Recent");
            fillRecentMenu();
            break;
        case MenuItem::Kind::action: {
            // A key-table action is the window's own QAction, which owns the key; the menu shows it.
            if (QAction* bound = item.id ? nullptr : view_->action(item.action)) {
                // Only the text and checkability come from the model. The view's action keeps its
                // own key and handler, so it gets neither setShortcut() nor a connection to
                // perform() as the items below do.
                bound->setText(withMnemonic(item.title));
                bound->setCheckable(item.checkable);
                menu->addAction(bound);
                actions_.emplace(item.action, bound);
                break;
            }
            QAction* a = menu->addAction(withMnemonic(item.title));
            // action() finds an item with an id by the ":" and id at the end of this name, so both
            // must change together.
            a->setObjectName(q("action-" + item.action + (item.id ? ":" + *item.id : std::string())));
            if (item.shortcut) a->setShortcut(QKeySequence(q(*item.shortcut), QKeySequence::PortableText));
            a->setCheckable(item.checkable);
            // Copies, because the connection outlives this loop, in which `item` is only a
            // reference into the model.
            const std::string action = item.action;
            const auto id = item.id;
            // The item acts on this window's workbook, whichever window is in front.
            connect(a, &QAction::triggered, this,
                    [this, action, id] { app_.perform(action, id, document_); });
            actions_.emplace(item.action, a);
            break;
        }
        }
    }
}

void DocumentWindow::fillWindowList(QMenu* menu) {
    // The list follows the fixed items, after a separator of its own; it is made again at each opening.
    for (QAction* a : menu->actions())
        if (a->objectName().startsWith("window-list")) {
            // actions() returned its list by value, so removal does not disturb the loop. Removing
            // does not delete, so without deleteLater() the old entries would pile up as children
            // of the menu.
            menu->removeAction(a);
            a->deleteLater();
        }
    auto* separator = menu->addSeparator();
    separator->setObjectName("window-list-separator");
    int n = 0;
    for (const auto& document : app_.documents().documents()) {
        DocumentWindow* window = app_.windowOf(*document);
        // Skipped before n is raised, so names stay consecutive: of three documents with the
        // middle one windowless, the entries are window-list-0 and window-list-1.
        if (!window) continue;
        QAction* a = menu->addAction(q(document->displayName()).replace("&", "&&"));
        a->setObjectName(q("window-list-" + std::to_string(n++)));
        a->setCheckable(true);
        a->setChecked(window == this);
        connect(a, &QAction::triggered, this, [target = QPointer<DocumentWindow>(window)] {
            if (!target) return;
            // raise() alone does not bring back a minimized window.
            if (target->isMinimized()) target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

void DocumentWindow::fillRecentMenu() {
    if (!recentMenu_) return;
    recentMenu_->clear();
    int n = 0;
    for (const auto& path : app_.documents().recentDocuments()) {
        QAction* a = recentMenu_->addAction(q(path.filename().string()).replace("&", "&&"));
        a->setObjectName(q("recent-" + std::to_string(n++)));
        a->setToolTip(q(path.string()));
        connect(a, &QAction::triggered, this, [this, path] { app_.openFile(path); });
    }
    if (n > 0) recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction("Clear Menu");
    // With no recent files the menu holds just this entry, disabled and without a separator above
    // it.
    clear->setEnabled(n > 0);
    connect(clear, &QAction::triggered, this, [this] { app_.perform("file.clearRecent"); });
}

QAction* DocumentWindow::action(const std::string& id, const std::string& argument) const {
    // Entries with equal keys keep their insertion order, so an empty argument returns the first
    // in menu order, even one that has an id. The colon forces a whole match: "b" does not find a
    // name ending in ":ab".
    for (auto [it, end] = actions_.equal_range(id); it != end; ++it)
        if (argument.empty() || it->second->objectName().endsWith(q(":" + argument))) return it->second;
    return nullptr;
}

QMenu* DocumentWindow::topMenu(const std::string& title) const {
    const auto it = menus_.find(title);
    return it == menus_.end() ? nullptr : it->second;
}

void DocumentWindow::refreshMenuStates() {
    // The states follow this window's own document, which its items act on.
    const MenuContext context = app_.menuContext(document_.get());
    for (const auto& [id, a] : actions_) {
        const MenuState s = MainMenu::validate(id, context);
        if (a->isEnabled() != s.enabled) a->setEnabled(s.enabled);
        // setChecked() emits toggled() but not triggered(), so refreshing a mark does not run the
        // command. A state without a value for the mark or the title leaves the current one.
        if (s.checked && a->isChecked() != *s.checked) a->setChecked(*s.checked);
        // Compared in its access key form, which is what text() holds; a plain "File" would differ
        // from "&File" at every refresh.
        if (s.title && a->text() != withMnemonic(*s.title)) a->setText(withMnemonic(*s.title));
    }
}

void DocumentWindow::closeForClient() {
    // Set before close(), which calls closeEvent() before it returns.
    closingForClient_ = true;
    close();
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    if (!closingForClient_ && !app_.confirmClose(*document_)) {
        event->ignore();
        return;
    }
    // A resize made less than 400 ms before closing is still waiting on the timer, which is
    // destroyed with the window, so it is written now.
    if (keepFrame_ && keepFrame_->isActive()) keepFrame();
    app_.closed(*document_);
    event->accept();
}

void DocumentWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void DocumentWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

// Each file dropped opens as File > Open opens it, in a window of its own (or the window that has it).
void DocumentWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::filesystem::path> files = droppedFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    for (const auto& file : files) app_.openFile(file);
}

void DocumentWindow::changeEvent(QEvent* event) {
    // Qt sends this event on losing activation too; isActiveWindow() lets through the gain alone,
    // so a window moving to the back does not make its document the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        app_.documents().activate(*document_);
        app_.refreshMenus();
    }
    QMainWindow::changeEvent(event);
}

}  // namespace ZelkVedur
