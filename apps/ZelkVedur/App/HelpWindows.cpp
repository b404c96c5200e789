// The help window and the welcome window: what the application shows beside its workbooks.

#include "App/Dialogs.hpp"
#include "App/DialogParts.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QButtonGroup>
#include <QLocale>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QAbstractItemView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "App/Application.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "Shell/AppSettings.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/PageSetupModel.hpp"

namespace ZelkVedur {

using namespace DialogParts;

// Lays out one scrolling column: heading, orientation, a link to the guide if it is installed,
// then the key table folded into titled sections. The window is returned hidden and without a
// parent, so showing and deleting it are up to the caller. Closing only hides it, since
// delete-on-close is not set.
QWidget* makeHelpWindow() {
    auto* window = new QWidget;
    window->setObjectName("help-window");
    window->setWindowTitle("Zelk Vedur Help");
    window->resize(560, 620);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The content follows the width of the window, so long texts wrap instead of needing a
    // horizontal scroll bar.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    // The help reads on the surface colour of the design, not on the grey of the window.
    content->setAutoFillBackground(true);
    QPalette surface = content->palette();
    // Window is the palette role that the automatic background fill paints with, so this colour
    // and setAutoFillBackground() only work together.
    surface.setColor(QPalette::Window, tokenColor(DiduzUI::ZELK::Tokens::surface));
    content->setPalette(surface);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(heading("Zelk Vedur"));
    // The orientation paragraph, in the body size and the secondary colour.
    auto* about = caption("Your workbooks and calculations stay on this computer, with no account. Zelk Vedur uses the "
                          "network only when you ask it to: a cloud AI provider you turn on in Settings gets the "
                          "questions you ask it with the cells they need, and models you download come from the "
                          "model hub. Other formats are imported into a Zelk Vedur workbook; use File ▸ Export To "
                          "to write Excel, CSV, OpenDocument, JSON or PDF, with a report of anything the format "
                          "cannot hold.");
    about->setFont(sized(about->font(), 13));
    about->setObjectName("help-about");
    column->addWidget(about);
    // The user guide as installed with the program (share/doc/zelk-vedur/ beside its bin/; the build tree
    // links the same place to the source tree's guides).
    const QString guide =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/zelk-vedur/README.md");
    // The path is relative to the program: from /usr/bin, cleanPath() folds the ".." and gives
    // /usr/share/doc/zelk-vedur/README.md. Where that file does not exist the link is left out.
    if (QFileInfo::exists(guide)) {
        auto* link = new QLabel(QString("<a href=\"%1\">Open the user guide</a>: how to start, the menus, files, "
                                        "data and SQL, charts, analysis, automation, Python and AI.")
                                    .arg(QUrl::fromLocalFile(guide).toString()));
        link->setObjectName("help-user-guide");
        link->setTextFormat(Qt::RichText);
        // Makes the label open the address through the desktop; otherwise it would only emit
        // linkActivated(), to which nothing here is connected.
        link->setOpenExternalLinks(true);
        link->setWordWrap(true);
        column->addWidget(link);
    }
    // The keys of the commands as this system binds them (from the key table), the keys the grid and a
    // cell being edited handle themselves as plain text.
    const auto keysOf = [](std::string_view action) {
        // The key table's text is parsed in Qt's portable form and written in the platform's, so
        // "Ctrl+C" reads as ⌘C on macOS. A command without a binding gives an empty sequence, and
        // its place in the row stays blank.
        return QKeySequence(q(DiduzUI::shortcutFor(action).value_or(std::string())), QKeySequence::PortableText)
            .toString(QKeySequence::NativeText);
    };
    // Both members are bare pointers that copy nothing, so they must point to text that outlives
    // the table, as the string literals used here do.
    struct Part {
        const char* text;  // shown as it stands, unless `action` names the command whose keys are shown
        const char* action = nullptr;
    };
    // Rows of one section have to stand together, because the grouping below compares a row only
    // with the latest title.
    struct Row {
        const char* section;
        std::vector<Part> keys;
        const char* description;
    };
    // Separators are parts like any other, so a row is a plain concatenation: the keys of
    // grid.selectRows, then " / ", then the keys of grid.selectColumns.
    const Part slash{" / "}, space{" "};
    const auto command = [](const char* action) { return Part{"", action}; };
    // Sections and rows appear in the order written here.
    const std::vector<Row> table = {
        {"Navigation", {{"Arrow keys"}}, "Move"},
        {"Navigation", {{"Shift + arrows"}}, "Extend the selection"},
        {"Navigation", {{"Ctrl + arrows"}}, "Jump to the edge of the data"},
        {"Navigation", {command("edit.goTo")}, "Go to a cell, range or name"},
        {"Navigation", {command("edit.selectAll")}, "Select the data region, then the sheet"},
        {"Navigation", {command("grid.selectRows"), slash, command("grid.selectColumns")}, "Select row / column"},
        {"Navigation", {command("diduz.previous"), slash, command("diduz.next")}, "Previous / next sheet"},
        {"Navigation", {command("diduz.rename")}, "Rename the sheet"},
        {"Editing", {{"Type"}}, "Replace the cell"},
        {"Editing", {{"F2 or double-click"}}, "Edit in the cell"},
        {"Editing", {command("editing.commitDown"), slash, command("editing.commitRight")}, "Commit and move down / right"},
        {"Editing", {command("editing.commitFill")}, "Fill the selection with the entry"},
        {"Editing", {command("editing.lineBreak")}, "New line in the cell"},
        {"Editing", {command("editing.cancel")}, "Cancel"},
        {"Editing", {command("edit.fillDown"), slash, command("edit.fillRight")}, "Fill down / right"},
        {"Editing", {command("grid.insertToday")}, "Insert today's date"},
        {"Editing", {{"Delete / Backspace"}}, "Clear contents"},
        {"Clipboard", {command("edit.copy"), space, command("edit.cut"), space, command("edit.paste")}, "Copy, cut, paste"},
        {"Clipboard", {command("edit.pasteValues")}, "Paste values"},
        {"Clipboard", {command("edit.pasteFormats")}, "Paste formatting"},
        {"Format", {command("format.bold"), space, command("format.italic"), space, command("format.underline")},
         "Bold, italic, underline"},
        {"Format", {command("format.strikethrough")}, "Strikethrough"},
        {"Format", {command("format.merge")}, "Merge or unmerge"},
        {"View", {command("view.toggleFormulas")}, "Show formulas"},
        {"View", {command("view.zoomIn"), space, command("view.zoomOut"), space, command("view.zoomActual")}, "Zoom"},
        {"View", {command("view.toggleInspector")}, "Inspector"},
        {"View", {command("view.toggleSidebar")}, "Navigator"},
        {"View", {command("tools.recalculate")}, "Recalculate everything"},
    };
    // groups and titles run in parallel: groups[g] holds the keys and descriptions shown under
    // titles[g].
    std::vector<std::vector<std::pair<QString, QString>>> groups;
    std::vector<QString> titles;
    for (const auto& row : table) {
        // The comparison is by text, not by pointer, and the empty test comes first because back()
        // needs an element. The eight Navigation rows share one group; the first Editing row opens
        // the second, and the whole table ends in five.
        if (titles.empty() || titles.back() != row.section) {
            titles.push_back(row.section);
            groups.emplace_back();
        }
        QString keys;
        for (const auto& part : row.keys) keys += part.action ? keysOf(part.action) : QString(part.text);
        // The step above has opened a group by the first row at the latest, so back() is valid
        // here.
        groups.back().emplace_back(keys, row.description);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const QString sectionTitle = titles[g];
        const auto& rows = groups[g];
        // Has no parent yet; addLayout() at the end of the loop hands it, with the widgets it
        // holds, to the content widget.
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        // A section header as the panes draw it, and a heading for a screen reader's heading navigation.
        auto* header = new DiduzUI::SectionHeaderLabel(sectionTitle);
        header->setObjectName("help-section");
        section->addWidget(header);
        for (const auto& [keys, what] : rows) {
            // One row reads as one item: the keys, then what they do.
            auto* rowWidget = new QWidget;
            rowWidget->setObjectName("help-row");
            // For the first row this gives "Arrow keys: Move".
            rowWidget->setAccessibleName(keys + ": " + what);
            auto* row = new QHBoxLayout(rowWidget);
            row->setContentsMargins(0, 0, 0, 0);
            auto* k = new QLabel(keys);
            // Each row has a layout of its own, so only a fixed key width makes the descriptions
            // start at the same place in all of them. At the starting width of 560, margins of 24
            // on both sides leave 512, and the description gets at most 342 of that.
            k->setFixedWidth(170);
            k->setWordWrap(true);  // two keys that do not fit side by side go on two lines, never cut
            QFont mono = sized(k->font(), 12, QFont::Medium);
            mono.setFamily("monospace");
            // The hint lets Qt pick another fixed-width font on systems where no family is called
            // "monospace".
            mono.setStyleHint(QFont::Monospace);
            k->setFont(mono);
            auto* d = new QLabel(what);
            d->setWordWrap(true);
            d->setFont(sized(d->font(), 12.5));
            QPalette secondary = d->palette();
            // Labels draw plain text in the WindowText role, so only this entry of the palette is
            // changed.
            secondary.setColor(QPalette::WindowText, tokenColor(DiduzUI::ZELK::Tokens::textSecondary));
            d->setPalette(secondary);
            // The keys sit on the first line's baseline of a description that may wrap.
            k->setContentsMargins(0, std::max(0, QFontMetrics(d->font()).ascent() - QFontMetrics(mono).ascent()), 0, 0);
            // Both texts must start at the top for the margin above to line up their baselines.
            // With ascents of 14 for the description and 11 for the keys, the keys move down by 3;
            // if the keys' ascent is the larger, max() holds the margin at 0.
            k->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            d->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(k, 0, Qt::AlignTop);
            // The stretch of 1 against 0 gives the description all the width the keys do not take.
            row->addWidget(d, 1, Qt::AlignTop);
            section->addWidget(rowWidget);
        }
        column->addLayout(section);
    }
    // Takes up spare height, so the rows stay together at the top when the window is taller than
    // the text.
    column->addStretch();
    // Comes after the layout is filled, because a scroll area does not show a widget whose layout
    // is added later. From here the scroll area owns the content.
    scroll->setWidget(content);
    // Escape and the Close key (Ctrl+W) close it, as they close the other windows of the application.
    for (const auto& key : {QKeySequence(Qt::Key_Escape),
                            QKeySequence(q(DiduzUI::shortcutFor("file.close").value_or("Ctrl+W")))}) {
        auto* shortcut = new QShortcut(key, window);
        // Works whichever widget of the window has the focus. Both shortcuts are children of the
        // window and go with it.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
    return window;
}

// Returns the window hidden and without a parent, like makeHelpWindow(). Nothing here closes it
// after a choice, so that is left to the callbacks. Both must hold a function: an empty one throws
// std::bad_function_call when its button is clicked.
QWidget* makeWelcomeWindow(std::function<void()> blank, std::function<void()> open) {
    auto* window = new QWidget;
    window->setObjectName("welcome-window");
    window->setWindowTitle("New Workbook");
    window->setFixedSize(940, 640);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(32, 32, 32, 32);
    column->addWidget(heading("New Workbook"));
    column->addWidget(caption("Start from a blank workbook or open one you have. Templates appear here once they are installed."));
    auto* gallery = new QListWidget;
    gallery->setViewMode(QListView::IconMode);
    gallery->setAccessibleName("Templates");
    // Naming the gallery as parent both adds the item to the list and gives the list ownership of
    // it.
    auto* card = new QListWidgetItem("Blank Workbook", gallery);
    // The card has no icon to give it a size, so one is set.
    card->setSizeHint(QSize(180, 140));
    // With the only stretch in the column, the gallery takes the height that the heading, caption
    // and buttons leave.
    column->addWidget(gallery, 1);
    auto* buttons = new QHBoxLayout;
    auto* openButton = new QPushButton("Open Existing…");
    auto* create = new QPushButton("Create");
    create->setDefault(true);
    buttons->addWidget(openButton);
    // Keeps Open Existing… at the left edge and Create at the right.
    buttons->addStretch();
    buttons->addWidget(create);
    column->addLayout(buttons);
    // The window is the context of these connections, so they end when it is deleted. `blank` is
    // copied into two of them.
    QObject::connect(create, &QPushButton::clicked, window, blank);
    QObject::connect(openButton, &QPushButton::clicked, window, open);
    // Activating the card does what Create does. The activated item is not passed on, so a further
    // card would start a blank workbook too.
    QObject::connect(gallery, &QListWidget::itemActivated, window, blank);
    return window;
}

}  // namespace ZelkVedur
