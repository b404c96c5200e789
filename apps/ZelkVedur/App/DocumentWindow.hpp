#pragma once

// The window of one workbook document: the workbook window view as its content, its own menu bar
// built from the application's menu model, the edited mark in its title, and the questions asked when
// it closes. Menu states are refreshed on every revision and activation, because shortcuts fire
// without a menu being opened.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "DiduzUI/Design/Property.hpp"

class QAction;
class QMenu;

namespace DiduzUI {
class WorkbookWindowView;
class FrameCoalescer;
struct PaletteItem;
}

namespace ZelkVedur {

class Application;
class WorkbookDocument;
struct MenuItem;

class DocumentWindow : public QMainWindow {
    Q_OBJECT
  public:
    DocumentWindow(Application& app, std::shared_ptr<WorkbookDocument> document);
    ~DocumentWindow() override;

    const std::shared_ptr<WorkbookDocument>& document() const { return document_; }
    DiduzUI::WorkbookWindowView* view() const { return view_; }
    // Builds the view again over the document's current session (after a revert).
    void rebuildView();
    // Enabling and check marks of every action of this window's menu bar.
    void refreshMenuStates();
    void refreshTitle();
    // The action of a menu item (the first with that action id and argument).
    QAction* action(const std::string& id, const std::string& argument = {}) const;
    QMenu* topMenu(const std::string& title) const;
    void fillRecentMenu();
    // The Window menu's list of the open workbook windows, this one checked; picking one brings it
    // to the front.
    void fillWindowList(QMenu* menu);
    // The enabled action items of this window's menu bar as command palette items, each under its
    // menu path ("Format ▸ Rows") with its shortcut and the words users search for; running one
    // triggers the menu action once the palette has closed.
    std::vector<DiduzUI::PaletteItem> paletteCommands() const;
    // Closes the window for a client that asked to close the workbook (and has already been told of
    // unsaved changes): nothing is asked of the user.
    void closeForClient();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Files dragged onto the window open as documents.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The frame the user gives the window is kept for the next window.
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Picture runs and runs that size the window themselves leave the kept frame alone.
    bool remembersFrame() const;
    void placeWindow();
    void keepFrame();
    void buildMenus();
    void addItems(QMenu* menu, const std::vector<MenuItem>& items);
    void observeSession();

    Application& app_;
    std::shared_ptr<WorkbookDocument> document_;
    DiduzUI::WorkbookWindowView* view_ = nullptr;
    std::multimap<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    QMenu* recentMenu_ = nullptr;
    std::vector<DiduzUI::Subscription> subscriptions_;
    DiduzUI::FrameCoalescer* menuStates_ = nullptr;  // a child: the menus refreshed for commands once a frame
    class QTimer* keepFrame_ = nullptr;  // a child: writes the frame once a move or resize has settled
    bool closingForClient_ = false;
};

}  // namespace ZelkVedur
