#include "App/Dialogs.hpp"

#include <QAction>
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
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "App/Application.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "Shell/AppSettings.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/PageSetupModel.hpp"

namespace ZelkVedur {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QLabel* caption(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    // The secondary text colour, which stays readable on the lighter panels the style draws group boxes on.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::textSecondary)));
    label->setPalette(p);
    return label;
}

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setAccessibleName(text);
    return label;
}

const char* severityMark(DiduzIO::CompatibilityIssue::Severity s) {
    switch (s) {
    case DiduzIO::CompatibilityIssue::Severity::loss: return "✖";
    case DiduzIO::CompatibilityIssue::Severity::warning: return "▲";
    case DiduzIO::CompatibilityIssue::Severity::info: return "ℹ";
    }
    return "";
}

}  // namespace

QDialog* presentCompatibilityReport(QWidget* parent, CompatibilityReport report, std::function<void(bool)> finish) {
    auto* dialog = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setObjectName("compatibility-report");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(q(report.title));
    dialog->setFixedSize(620, 460);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(heading(q(report.title)));
    layout->addWidget(caption(q(report.message)));
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    for (const auto& c : report.counts())
        counts->addWidget(new QLabel(QString("%1 %2 %3").arg(severityMark(c.severity)).arg(c.count).arg(q(severityLabel(c.severity)))));
    counts->addStretch();
    layout->addLayout(counts);
    auto* list = new QListWidget;
    list->setAccessibleName("Compatibility issues");
    list->setWordWrap(true);
    for (const auto& issue : report.ordered()) {
        QString text = QString("%1  %2").arg(severityMark(issue.severity), q(issue.feature));
        if (issue.location) text += "   " + q(*issue.location);
        text += "\n" + q(issue.detail);
        auto* item = new QListWidgetItem(text, list);
        item->setData(Qt::AccessibleTextRole, q(severityLabel(issue.severity) + ": " + issue.feature + ". " + issue.detail +
                                                 (issue.location ? " " + *issue.location : std::string())));
    }
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton("Copy Report");
    QObject::connect(copy, &QPushButton::clicked, dialog, [text = report.copyText()] {
        QApplication::clipboard()->setText(QString::fromStdString(text));
    });
    buttons->addWidget(copy);
    buttons->addStretch();
    auto done = [dialog, finish](bool answer) {
        dialog->close();
        if (finish) finish(answer);
    };
    if (report.confirmTitle) {
        auto* cancel = new QPushButton("Cancel");
        auto* confirm = new QPushButton(q(*report.confirmTitle));
        confirm->setDefault(true);
        QObject::connect(cancel, &QPushButton::clicked, dialog, [done] { done(false); });
        QObject::connect(confirm, &QPushButton::clicked, dialog, [done] { done(true); });
        QObject::connect(dialog, &QDialog::rejected, dialog, [finish] {
            if (finish) finish(false);
        });
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
    } else {
        auto* ok = new QPushButton("OK");
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, dialog, [done] { done(true); });
        buttons->addWidget(ok);
    }
    layout->addLayout(buttons);
    dialog->show();
    return dialog;
}

SettingsWindow::SettingsWindow(AppSettings& settings) {
    setWindowTitle("Settings");
    setObjectName("settings-window");
    setFixedSize(640, 700);
    // A window of its own, closed as other windows and panels are: Escape, and Ctrl+W (Close).
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QAction(this);
        close->setShortcut(keys);
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, this, &QWidget::close);
        addAction(close);
    }
    auto* outer = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    outer->addWidget(tabs_);
    // The AI Providers page lists the providers beside their settings: the window is wider while it shows.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        const QWidget* page = tabs_->widget(index);
        setFixedSize(page && page->objectName() == ProviderSettingsSetup::pageName ? 760 : 640, 700);
    });
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(14);

    auto* formulas = new QGroupBox("Formulas");
    auto* f = new QFormLayout(formulas);
    auto* separators = new QComboBox;
    separators->addItems({"Follow system region", "Period and comma: =SUM(1.5, 2)", "Comma and semicolon: =SUM(1,5; 2)"});
    separators->setCurrentIndex(static_cast<int>(settings.separators()));
    connect(separators, &QComboBox::currentIndexChanged, this,
            [&settings](int i) { settings.setSeparators(static_cast<AppSettings::Separators>(i)); });
    f->addRow("Separators", separators);
    f->addRow(caption("Applies to new windows. Workbooks always store formulas in a locale-independent form."));
    auto* threshold = new QSpinBox;
    threshold->setRange(1000, 1000000);
    threshold->setSingleStep(5000);
    threshold->setGroupSeparatorShown(true);
    threshold->setValue(static_cast<int>(std::clamp<std::int64_t>(settings.backgroundCalcThreshold(), 1000, 1000000)));
    connect(threshold, &QSpinBox::valueChanged, this, [&settings](int v) { settings.setBackgroundCalcThreshold(v); });
    f->addRow("Calculate in the background above (pending formulas)", threshold);
    column->addWidget(formulas);

    auto* appearance = new QGroupBox("Appearance");
    auto* a = new QFormLayout(appearance);
    auto* theme = new QComboBox;
    theme->addItems({"System", "Light", "Dark"});
    theme->setCurrentIndex(static_cast<int>(settings.appearance()));
    connect(theme, &QComboBox::currentIndexChanged, this,
            [&settings](int i) { settings.setAppearance(static_cast<AppSettings::Appearance>(i)); });
    a->addRow("Theme", theme);
    auto* welcome = new QCheckBox("Show the template chooser at launch");
    welcome->setChecked(settings.showWelcomeAtLaunch());
    connect(welcome, &QCheckBox::toggled, this, [&settings](bool on) { settings.setShowWelcomeAtLaunch(on); });
    a->addRow(welcome);
    column->addWidget(appearance);

    auto* access = new QGroupBox("Accessibility");
    auto* x = new QFormLayout(access);
    auto* zoom = new QSpinBox;
    zoom->setRange(75, 200);
    zoom->setSingleStep(5);
    zoom->setSuffix("%");
    zoom->setValue(static_cast<int>(settings.defaultZoomPercent()));
    connect(zoom, &QSpinBox::valueChanged, this, [&settings](int v) { settings.setDefaultZoomPercent(v); });
    x->addRow("Default zoom of the grid", zoom);
    x->addRow(caption("Sets the size of cell text and headers in new windows. Zelk Vedur also follows the desktop's "
                      "settings for higher contrast and reduced animation."));
    column->addWidget(access);

    auto* automation = new QGroupBox("System automation");
    auto* s = new QVBoxLayout(automation);
    auto* dbus = new QCheckBox("Allow other programs to control Zelk Vedur over D-Bus");
    dbus->setObjectName("setting-systemAutomation");
    dbus->setChecked(settings.systemAutomation());
    connect(dbus, &QCheckBox::toggled, this, [&settings](bool on) { settings.setSystemAutomation(on); });
    s->addWidget(dbus);
    s->addWidget(caption("Off by default. Only programs running as your user on this computer's session bus are "
                         "answered; nothing that runs code is allowed without your approval."));
    column->addWidget(automation);

    auto* privacy = new QGroupBox("Privacy");
    auto* p = new QVBoxLayout(privacy);
    p->addWidget(caption("Zelk Vedur has no account and no analytics. Calculation and files stay on this computer. The "
                         "network is used only when you ask for it."));
    column->addWidget(privacy);
    column->addStretch();
    tabs_->addTab(page, "General");
}

QDialog* presentPageSetup(QWidget* parent, DiduzUI::WorkbookSession& session) {
    auto model = std::make_shared<PageSetupModel>(
        session.workbook().sheets[static_cast<std::size_t>(session.sheetIndex())]->meta().print);
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("page-setup");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle("Page Setup");
    dialog->setFixedSize(560, 640);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const std::string name = session.workbook().sheets[static_cast<std::size_t>(session.sheetIndex())]->name();
    layout->addWidget(heading(q("Page Setup — " + name)));
    auto* form = new QFormLayout;
    auto* paper = new QComboBox;
    for (const auto& p : paperSizes()) paper->addItem(q(p.name));
    paper->setCurrentText(q(model->p.paperName));
    auto* orientation = new QComboBox;
    orientation->addItems({"Portrait", "Landscape"});
    orientation->setCurrentIndex(model->p.landscape ? 1 : 0);
    form->addRow("Paper", paper);
    form->addRow("Orientation", orientation);
    auto* scale = new QSpinBox;
    scale->setRange(10, 400);
    scale->setSingleStep(5);
    scale->setSuffix("%");
    scale->setValue(static_cast<int>(model->p.scalePercent));
    form->addRow("Scale", scale);
    auto* fitWidth = new QCheckBox("Fit all columns on one page wide");
    auto* fitHeight = new QCheckBox("Fit all rows on one page tall");
    fitWidth->setChecked(model->fitWidth);
    fitHeight->setChecked(model->fitHeight);
    form->addRow(fitWidth);
    form->addRow(fitHeight);
    auto* margins = new QHBoxLayout;
    auto* problem = caption({});
    const std::pair<const char*, PageSetupModel::Margin> sides[] = {{"Top", PageSetupModel::Margin::top},
                                                                    {"Bottom", PageSetupModel::Margin::bottom},
                                                                    {"Left", PageSetupModel::Margin::left},
                                                                    {"Right", PageSetupModel::Margin::right}};
    std::vector<QLineEdit*> marginFields;
    for (const auto& [label, side] : sides) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(caption(label));
        auto* field = new QLineEdit(QString::number(model->margin(side), 'g', 6));
        field->setFixedWidth(64);
        field->setAccessibleName(QString("%1 margin in points").arg(label));
        box->addWidget(field);
        margins->addLayout(box);
        marginFields.push_back(field);
    }
    margins->addStretch();
    form->addRow("Margins (points)", margins);
    auto* centreH = new QCheckBox("Centre horizontally");
    auto* centreV = new QCheckBox("Centre vertically");
    centreH->setChecked(model->p.centerHorizontally);
    centreV->setChecked(model->p.centerVertically);
    form->addRow(centreH);
    form->addRow(centreV);
    auto* area = new QLineEdit(q(model->printAreaText));
    area->setPlaceholderText("e.g. A1:H40, empty = used cells");
    auto* useSelection = new QPushButton("Use Selection");
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(area, 1);
    areaRow->addWidget(useSelection);
    form->addRow("Print area", areaRow);
    auto* repeat = new QLineEdit(q(model->repeatRowsText));
    repeat->setPlaceholderText("e.g. 1:2");
    form->addRow("Rows to repeat at top", repeat);
    auto* gridlines = new QCheckBox("Print gridlines");
    auto* headings = new QCheckBox("Print row and column headings");
    gridlines->setChecked(model->p.showGridlines);
    headings->setChecked(model->p.showHeadings);
    form->addRow(gridlines);
    form->addRow(headings);
    auto* header = new QLineEdit(q(model->p.header));
    auto* footer = new QLineEdit(q(model->p.footer));
    form->addRow("Header", header);
    form->addRow("Footer", footer);
    form->addRow(caption("Codes: &L &C &R sections · &P page · &N pages · &D date · &T time · &F file · &A sheet"));
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    auto* pages = caption({});
    auto* cancel = new QPushButton("Cancel");
    auto* apply = new QPushButton("Apply");
    apply->setDefault(true);
    bottom->addWidget(pages, 1);
    bottom->addWidget(cancel);
    bottom->addWidget(apply);
    layout->addLayout(bottom);

    auto* s = &session;
    auto refresh = [=] {
        model->p.paperName = paper->currentText().toStdString();
        model->p.landscape = orientation->currentIndex() == 1;
        model->p.scalePercent = scale->value();
        model->fitWidth = fitWidth->isChecked();
        model->fitHeight = fitHeight->isChecked();
        scale->setEnabled(!model->fitWidth && !model->fitHeight);
        model->p.centerHorizontally = centreH->isChecked();
        model->p.centerVertically = centreV->isChecked();
        model->printAreaText = area->text().toStdString();
        model->repeatRowsText = repeat->text().toStdString();
        model->p.showGridlines = gridlines->isChecked();
        model->p.showHeadings = headings->isChecked();
        model->p.header = header->text().toStdString();
        model->p.footer = footer->text().toStdString();
        std::optional<std::string> refused;
        for (std::size_t i = 0; i < marginFields.size(); ++i)
            if (auto why = model->setMargin(sides[i].second, marginFields[i]->text().toStdString()); why && !refused) refused = why;
        if (!refused) refused = model->problem();
        problem->setText(refused ? q(*refused) : QString());
        apply->setEnabled(!refused);
        const auto n = s->read([&] { return model->previewPages(s->workbook(), s->sheetIndex()); });
        pages->setText(QString("%1 page(s) with these settings").arg(n));
    };
    for (auto* combo : {paper, orientation}) QObject::connect(combo, &QComboBox::currentIndexChanged, dialog, refresh);
    QObject::connect(scale, &QSpinBox::valueChanged, dialog, refresh);
    for (auto* box : {fitWidth, fitHeight, centreH, centreV, gridlines, headings})
        QObject::connect(box, &QCheckBox::toggled, dialog, refresh);
    for (auto* field : marginFields) QObject::connect(field, &QLineEdit::textChanged, dialog, refresh);
    for (auto* field : {area, repeat, header, footer}) QObject::connect(field, &QLineEdit::textChanged, dialog, refresh);
    QObject::connect(useSelection, &QPushButton::clicked, dialog, [=] { area->setText(q(s->selection().primary().a1())); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(apply, &QPushButton::clicked, dialog, [=] {
        if (model->apply(*s)) dialog->accept();
    });
    refresh();
    dialog->show();
    return dialog;
}

QWidget* makeHelpWindow() {
    auto* window = new QWidget;
    window->setObjectName("help-window");
    window->setWindowTitle("Zelk Vedur Help");
    window->resize(560, 620);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(heading("Zelk Vedur"));
    column->addWidget(caption("Your workbooks and calculations stay on this computer, with no account. Zelk Vedur uses the "
                              "network only when you ask it to: a cloud AI provider you turn on in Settings gets the "
                              "questions you ask it with the cells they need, and models you download come from the "
                              "model hub. Other formats are imported into a Zelk Vedur workbook; use File ▸ Export To "
                              "to write Excel, CSV, OpenDocument, JSON or PDF, with a report of anything the format "
                              "cannot hold."));
    // The user guide as installed with the program (share/doc/zelk-vedur/ beside its bin/; the build tree
    // links the same place to the source tree's guides).
    const QString guide =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/zelk-vedur/README.md");
    if (QFileInfo::exists(guide)) {
        auto* link = new QLabel(QString("<a href=\"%1\">Open the user guide</a>: how to start, the menus, files, "
                                        "data and SQL, charts, analysis, automation, Python and AI.")
                                    .arg(QUrl::fromLocalFile(guide).toString()));
        link->setObjectName("help-user-guide");
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(true);
        link->setWordWrap(true);
        column->addWidget(link);
    }
    // The table is the key table itself, so it never disagrees with the keys that work.
    static const std::vector<std::pair<std::string_view, const char*>> sections = {
        {"file", "File"},   {"edit", "Editing"}, {"format", "Format"}, {"diduz", "Sheets"}, {"view", "View"},
        {"tools", "Tools"}, {"grid", "Grid"},    {"editing", "In a cell"}, {"window", "Window"}, {"app", "Application"},
        {"help", "Help"}};
    for (const auto& [prefix, sectionTitle] : sections) {
        std::vector<std::pair<QString, QString>> rows;
        for (const auto& row : DiduzUI::keyTable()) {
            if (row.shortcut.empty() || row.action.substr(0, row.action.find('.')) != prefix) continue;
            QString keys = QKeySequence(q(row.shortcut), QKeySequence::PortableText).toString(QKeySequence::NativeText);
            if (!row.alternate.empty())
                keys += " / " + QKeySequence(q(row.alternate), QKeySequence::PortableText).toString(QKeySequence::NativeText);
            rows.emplace_back(keys, q(row.title));
        }
        if (rows.empty()) continue;
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        section->addWidget(new QLabel(QString("<b>%1</b>").arg(sectionTitle)));
        for (const auto& [keys, what] : rows) {
            auto* row = new QHBoxLayout;
            auto* k = new QLabel(keys);
            k->setFixedWidth(170);
            QFont mono = k->font();
            mono.setFamily("monospace");
            k->setFont(mono);
            auto* d = new QLabel(what);
            d->setWordWrap(true);
            row->addWidget(k);
            row->addWidget(d, 1);
            section->addLayout(row);
        }
        column->addLayout(section);
    }
    column->addStretch();
    scroll->setWidget(content);
    return window;
}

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
    auto* card = new QListWidgetItem("Blank Workbook", gallery);
    card->setSizeHint(QSize(180, 140));
    column->addWidget(gallery, 1);
    auto* buttons = new QHBoxLayout;
    auto* openButton = new QPushButton("Open Existing…");
    auto* create = new QPushButton("Create");
    create->setDefault(true);
    buttons->addWidget(openButton);
    buttons->addStretch();
    buttons->addWidget(create);
    column->addLayout(buttons);
    QObject::connect(create, &QPushButton::clicked, window, blank);
    QObject::connect(openButton, &QPushButton::clicked, window, open);
    QObject::connect(gallery, &QListWidget::itemActivated, window, blank);
    return window;
}

}  // namespace ZelkVedur
