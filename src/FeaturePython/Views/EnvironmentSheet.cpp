// The environment sheet: the package list, the managed environment's section and pip's output.

#include <thread>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonEnvironment.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "FeaturePython/Views/Detail/SheetKit.hpp"
#include "FeaturePython/Views/StudioSheets.hpp"

namespace FeaturePython::Views {

using DiduzUI::L;
using DiduzUI::qtext;
namespace Palette = DiduzUI::ZELK::Palette;

namespace {

// The limit handed to startInstall(): 900 seconds, or 15 minutes.
constexpr auto installTimeout = std::chrono::seconds(900);

// Runs `then` on the main thread.
void onMainThread(std::function<void()> then) { QMetaObject::invokeMethod(qApp, std::move(then), Qt::QueuedConnection); }

// Joins with single spaces and adds no quoting, so the result is for display: an argument that
// contains a space cannot be told from two arguments. It is used for the confirmation text and the
// first line of the log.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Strips spaces and tabs at both ends; blank text gives an empty string. For "  seaborn " the
// first kept index is 2 and the last is 8, so 7 characters are taken.
std::string trimmedRequirement(const std::string& text) {
    const auto from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

}  // namespace

// Builds the widgets, connects them, then fills them and starts the first listing. venvExists_
// caches the check on disk, so the 200 ms refresh does not repeat it; a successful creation and
// each removal attempt update it.
EnvironmentSheet::EnvironmentSheet(EnvironmentHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), venvExists_(DiduzPython::PythonEnvironment::managedVenvExists(host_.support)) {
    setObjectName("environment-sheet");
    setFixedSize(680, 600);
    auto* column = sheetColumn(*this, L("Packages & Environment"));

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(sheetLabel(L("Packages & Environment"), 16, paletteColor(Palette::textPrimary()), QFont::DemiBold, this));
    interpreterLine_ = sheetLabel("", 11, paletteColor(Palette::textSecondary()), QFont::Normal, this);
    interpreterLine_->setWordWrap(false);
    titles->addWidget(interpreterLine_);
    header->addLayout(titles, 1);
    filter_ = new QLineEdit(this);
    filter_->setObjectName("environment-filter");
    filter_->setPlaceholderText(qtext(L("Filter packages")));
    // Named as well: a placeholder is gone once the user types, and a screen reader reads it as a hint.
    filter_->setAccessibleName(qtext(L("Filter packages")));
    filter_->setFixedWidth(180);
    header->addWidget(filter_);
    column->addLayout(header);

    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName("environment-packages");
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setColumnWidth(0, 170);
    table_->setColumnWidth(1, 84);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // Cuts long text on the left, so a package location keeps its end, the more telling part of a
    // path; the tooltip holds the whole.
    table_->setTextElideMode(Qt::ElideLeft);
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->setMinimumHeight(220);
    placeholder_ = sheetLabel("", 12, paletteColor(Palette::textSecondary()), QFont::Normal, this);
    placeholder_->setAlignment(Qt::AlignCenter);
    // The table and the placeholder have the same stretch, and showPackages() shows exactly one of
    // them, so the space stays filled when they swap.
    column->addWidget(table_, 1);
    column->addWidget(placeholder_, 1);
    count_ = sheetLabel("", 11, paletteColor(Palette::textTertiary()), QFont::Normal, this);
    column->addWidget(count_);

    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QString("background: %1;").arg(paletteColor(Palette::hairline()).name()));
    column->addWidget(line);

    auto* caption = new DiduzUI::SectionHeaderLabel(L("Zelk Vedur environment"), this);
    column->addWidget(caption);
    description_ = sheetLabel("", 12, paletteColor(Palette::textSecondary()), QFont::Normal, this);
    column->addWidget(description_);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    package_ = new QLineEdit(this);
    package_->setObjectName("environment-package");
    package_->setPlaceholderText(qtext(L("Package, for example seaborn")));
    package_->setAccessibleName(qtext(L("Package to install")));
    package_->setFixedWidth(220);
    install_ = new QPushButton(qtext(L("Install\u2026")), this);
    install_->setToolTip(qtext(L("Uses the network. You will be asked to confirm.")));
    use_ = new QPushButton(qtext(L("Use This Environment")), this);
    remove_ = new QPushButton(qtext(L("Remove")), this);
    create_ = new QPushButton(qtext(L("Create Environment")), this);
    busyLabel_ = sheetLabel(L("Working\u2026"), 11, paletteColor(Palette::textSecondary()), QFont::Normal, this);
    busyLabel_->setWordWrap(false);
    for (QWidget* w : {static_cast<QWidget*>(package_), static_cast<QWidget*>(install_), static_cast<QWidget*>(create_)})
        controls->addWidget(w);
    controls->addStretch();
    controls->addWidget(use_);
    controls->addWidget(remove_);
    controls->addWidget(busyLabel_);
    column->addLayout(controls);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName("environment-log");
    log_->setReadOnly(true);
    log_->setFixedHeight(84);
    QFont mono("Liberation Mono");
    mono.setPointSizeF(11 * 0.75);
    log_->setFont(mono);
    QPalette lp = log_->palette();
    lp.setColor(QPalette::Base, EditorTheme::color(EditorTheme::Role::background));
    lp.setColor(QPalette::Text, paletteColor(Palette::textSecondary()));
    log_->setPalette(lp);
    column->addWidget(log_);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* done = new QPushButton(qtext(L("Done")), this);
    // Enter in a text field presses the dialog's default button, so in the package field it closes
    // the sheet and does not start an install.
    done->setDefault(true);
    footer->addWidget(done);
    column->addLayout(footer);

    connect(filter_, &QLineEdit::textChanged, this, [this] { showPackages(); });
    // Each keystroke checks the requirement again, which enables or disables the install button.
    connect(package_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(install_, &QPushButton::clicked, this, [this] {
        const auto req = requirement();
        // Built by the same function and from the same arguments as the command line that
        // installPackage() logs, so the user confirms what the log will show. The fallback to an
        // empty requirement matters only if the text is not valid, and then the button is
        // disabled.
        const auto command = joined(DiduzPython::PythonEnvironment::installCommand(host_.support, req.value_or(""), host_.wheelhouse));
        const std::string title = L("Install \u201C%@\u201D from the internet?", {req.value_or(package_->text().toStdString())});
        const std::string message =
            L("pip will download this package and its dependencies from pypi.org and run their installation code on your "
              "computer, outside restricted mode. This is the only part of Python Studio that uses the network. Install "
              "only packages you trust.\n\nCommand: %@",
              {command});
        bool go = false;
        // A host that supplies confirm answers in place of the message box.
        if (host_.confirm) {
            go = host_.confirm(title, message);
        } else {
            QMessageBox ask(QMessageBox::Warning, qtext(title), qtext(message), QMessageBox::NoButton, this);
            ask.addButton(qtext(L("Cancel")), QMessageBox::RejectRole);
            QPushButton* download = ask.addButton(qtext(L("Download and Install")), QMessageBox::AcceptRole);
            ask.exec();
            // Only the download button counts as consent; Cancel, Escape and closing the box all
            // leave go false.
            go = ask.clickedButton() == download;
        }
        if (go) installPackage();
    });
    connect(create_, &QPushButton::clicked, this, [this] { createEnvironment(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeEnvironment(); });
    connect(use_, &QPushButton::clicked, this, [this] {
        // Hands the managed environment's interpreter path to the host, which decides what to do
        // with it; without that callback the button has no effect.
        if (host_.addInterpreter) host_.addInterpreter(DiduzPython::PythonDiscovery::managedInterpreterPath(host_.support).string());
    });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    // Every 200 ms: pip's new output, and the busy state that another window's task may have changed.
    pump_.setInterval(200);
    connect(&pump_, &QTimer::timeout, this, [this] {
        // pending_ is set only while an install started by this sheet is running. append() ignores
        // empty text, so a tick without new output leaves the log alone.
        if (pending_) append(pending_->take());
        refresh();
    });
    pump_.start();
    refresh();
    showPackages();
    // Comes after showPackages() because load() returns at once when there is no interpreter, and
    // the sheet must already show its empty list by then.
    load();
}

EnvironmentSheet::~EnvironmentSheet() = default;

// The state belongs to EnvironmentTasks, not to this sheet, so a task started elsewhere disables
// the controls here too.
bool EnvironmentSheet::busy() const { return EnvironmentTasks::busy(); }

std::string EnvironmentSheet::log() const { return log_->toPlainText().toStdString(); }

// The trimmed text of the package field, or nothing if it is not a valid requirement. refresh()
// uses it to enable the install button, and installPackage() reads it again before starting.
std::optional<std::string> EnvironmentSheet::requirement() const {
    const auto text = trimmedRequirement(package_->text().toStdString());
    if (!DiduzPython::PythonEnvironment::isValidRequirement(text)) return std::nullopt;
    return text;
}

// Matches the filter against the name only, ignoring case: "NUM" keeps numpy, while text found
// only in a version or location does not match. An empty filter keeps the whole list, in its
// order.
std::vector<PackageInfo> EnvironmentSheet::shownPackages() const {
    const QString filter = filter_->text();
    std::vector<PackageInfo> out;
    for (const auto& p : packages_)
        if (filter.isEmpty() || qtext(p.name).contains(filter, Qt::CaseInsensitive)) out.push_back(p);
    return out;
}

// Brings the labels and controls in line with the interpreter, the environment and the busy state.
// It leaves the package table alone and starts no work, so the timer, the package field and the
// task callbacks can call it freely. A host without an interpreter callback counts as having no
// interpreter.
void EnvironmentSheet::refresh() {
    const auto interpreter = host_.interpreter ? host_.interpreter() : std::nullopt;
    interpreterLine_->setVisible(interpreter.has_value());
    if (interpreter) {
        const std::string line = "Python " + interpreter->version + " \u2014 " + interpreter->path;
        // Shortened in the middle to 380 pixels, so the version and the end of the path stay
        // visible; the tooltip has the full line.
        interpreterLine_->setText(interpreterLine_->fontMetrics().elidedText(qtext(line), Qt::ElideMiddle, 380));
        interpreterLine_->setToolTip(qtext(line));
    }
    const bool working = busy();
    description_->setText(qtext(venvExists_ ? L("A private virtual environment exists in the support folder. It also sees the "
                                                "packages of the interpreter it was created from.")
                                            : L("Optional: create a private virtual environment to add packages without "
                                                "touching your system Python. Creating it works offline.")));
    // The package, use and remove controls appear only with an existing environment and the create
    // button only without one, so the two sets are never shown together.
    for (QWidget* w : {static_cast<QWidget*>(package_), static_cast<QWidget*>(install_), static_cast<QWidget*>(use_),
                       static_cast<QWidget*>(remove_)})
        w->setVisible(venvExists_);
    create_->setVisible(!venvExists_);
    package_->setEnabled(!working);
    use_->setEnabled(!working);
    remove_->setEnabled(!working);
    install_->setEnabled(!working && requirement().has_value());
    // Creating needs a base interpreter; the other controls work on the environment that exists
    // and do not depend on one being chosen.
    create_->setEnabled(!working && interpreter.has_value());
    busyLabel_->setVisible(working);
    // The log takes no room until something has been written to it.
    log_->setVisible(!log_->document()->isEmpty());
}

// Shows either the table or the placeholder, then refills all rows. Loading takes precedence over
// an error, though load() clears the old error when it starts.
void EnvironmentSheet::showPackages() {
    const bool list = !loading_ && !loadError_;
    table_->setVisible(list);
    placeholder_->setVisible(!list);
    placeholder_->setText(qtext(loading_ ? L("Reading the package list\u2026")
                                         : loadError_ ? L("The package list could not be read") + "\n" + *loadError_ : ""));
    // Counts every package read, not just those that pass the filter.
    count_->setText(qtext(L("%lld packages. This list is read from the packages' installed metadata; nothing is imported or run.",
                            {static_cast<long long>(packages_.size())})));
    const auto shown = shownPackages();
    // Rows beyond the new count are dropped along with their items. In the rows that stay,
    // setItem() below hands a new item to the table, which deletes the one it replaces.
    table_->setRowCount(static_cast<int>(shown.size()));
    const QFont name = sheetFont(12.5, QFont::Medium);
    QFont mono("Liberation Mono");
    mono.setPointSizeF(10.5 * 0.75);
    for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
        const auto& p = shown[static_cast<std::size_t>(r)];
        auto cell = [&](int c, const std::string& text, const QFont& font, const QColor& color) {
            auto* item = new QTableWidgetItem(qtext(text));
            item->setFont(font);
            item->setForeground(color);
            table_->setItem(r, c, item);
            return item;
        };
        cell(0, p.name, name, paletteColor(Palette::textPrimary()));
        cell(1, p.version, mono, paletteColor(Palette::textSecondary()));
        cell(2, p.location, mono, paletteColor(Palette::textTertiary()))->setToolTip(qtext(p.location));
        // Gives the provenance name alone, or the name, a middle dot and the installer when one is
        // recorded.
        const std::string badge = provenanceName(p.provenance) + (p.installer.empty() ? "" : " \u00B7 " + p.installer);
        cell(3, badge, sheetFont(11, QFont::DemiBold),
             paletteColor(p.provenance == Provenance::managedVenv ? Palette::accentSecondary() : Palette::accent()));
    }
}

// Writes through a separate cursor at the document's end, so the text the user has selected in the
// log is not replaced. The refresh afterwards reveals the log when this is its first text.
void EnvironmentSheet::append(const std::string& text) {
    if (text.empty()) return;
    QTextCursor c(log_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(qtext(text));
    refresh();
}

// Reads the package list on a worker thread and shows it on the main thread. loading_ allows one
// listing at a time: a call made during a listing is dropped, not queued.
void EnvironmentSheet::load() {
    const auto interpreter = host_.interpreter ? host_.interpreter() : std::nullopt;
    if (!interpreter || loading_) return;
    loading_ = true;
    loadError_.reset();
    showPackages();
    // The thread gets its own copies of the interpreter and the support path, so it does not read
    // the sheet's members. The guarded pointer becomes null if the sheet is closed first, and it
    // is tested only on the main thread, where widgets are destroyed.
    std::thread([sheet = QPointer<EnvironmentSheet>(this), interpreter = *interpreter, support = host_.support] {
        std::vector<PackageInfo> packages;
        std::optional<std::string> error;
        // An exception that left the thread's function would end the whole program.
        try {
            packages = listPackages(interpreter, support);
        } catch (const std::exception& e) {  // the listing's failure is the sheet's message
            error = e.what();
        }
        onMainThread([sheet, packages = std::move(packages), error] {
            if (!sheet) return;
            // After a failure packages_ keeps the previous list, but the error hides the table
            // until the next load.
            if (error) sheet->loadError_ = error;
            else sheet->packages_ = packages;
            // Must come before showPackages(), which would otherwise go on showing the reading
            // message.
            sheet->loading_ = false;
            sheet->showPackages();
        });
    }).detach();
}

// Starts the creation from the current interpreter and returns; the outcome arrives later through
// finish. Does nothing without an interpreter or while another task is running.
void EnvironmentSheet::createEnvironment() {
    const auto interpreter = host_.interpreter ? host_.interpreter() : std::nullopt;
    if (!interpreter || busy()) return;
    log_->setPlainText(qtext(L("Creating the environment\u2026") + "\n"));
    // Passes the outcome on to the main thread, since widgets may be used only there. rescan is
    // copied out of the host, so the interpreters are scanned again even if the sheet was closed
    // in the meantime.
    auto finish = [sheet = QPointer<EnvironmentSheet>(this), rescan = host_.rescan](EnvironmentTasks::Outcome outcome) {
        onMainThread([sheet, rescan, outcome] {
            if (sheet) {
                sheet->append(outcome.message + "\n");
                if (outcome.ok) sheet->venvExists_ = true;
                sheet->refresh();
            }
            if (outcome.ok && rescan) rescan();
        });
    };
    // A returned text means the task was not started; it goes to the log in place of an outcome.
    if (auto refusal = EnvironmentTasks::startCreate(host_.support, *interpreter, finish)) append(*refusal + "\n");
    refresh();
}

// Starts pip for the requirement in the field and follows its output through a shared log. The
// click handler has asked for confirmation before this is called; this method does not ask.
void EnvironmentSheet::installPackage() {
    const auto req = requirement();
    if (!req || busy()) return;
    log_->setPlainText(qtext("$ " + joined(DiduzPython::PythonEnvironment::installCommand(host_.support, *req, host_.wheelhouse)) + "\n"));
    // Shared by the task that writes it, the sheet that polls it and finish, so it outlives a
    // sheet closed during the install.
    auto log = std::make_shared<InstallLog>();
    auto finish = [sheet = QPointer<EnvironmentSheet>(this), rescan = host_.rescan, log](EnvironmentTasks::Outcome outcome) {
        onMainThread([sheet, rescan, log, outcome] {
            if (sheet) {
                // What is left of pip's output, then the last line.
                sheet->append(log->take() + outcome.message + "\n");
                // Ends the polling. The last output was taken just above, so the closing message
                // comes after it.
                sheet->pending_.reset();
                sheet->refresh();
            }
            // Runs after a failed install as well, unlike after a failed creation.
            if (rescan) rescan();
            // Tested a second time because rescan() runs the host's code, which could close the
            // sheet. The list is loaded last, so it is read for the interpreter that the host
            // reports after its scan.
            if (sheet) sheet->load();
        });
    };
    if (auto refusal = EnvironmentTasks::startInstall(host_.support, *req, installTimeout, host_.wheelhouse, log, finish)) {
        append(*refusal + "\n");
        return;
    }
    // Set before finish can clear it, even if the task ends at once: finish only queues its work,
    // which waits until this method has returned to the event loop. After a refusal it is not set.
    pending_ = log;
    refresh();
}

// Runs directly on the calling thread and reports a problem as its result, so unlike the other two
// tasks it needs no callback.
void EnvironmentSheet::removeEnvironment() {
    if (busy()) return;
    if (auto problem = EnvironmentTasks::remove(host_.support)) append(*problem + "\n");
    // Checked on disk and not assumed, so after a failed removal that left the environment in
    // place its controls stay visible.
    venvExists_ = DiduzPython::PythonEnvironment::managedVenvExists(host_.support);
    if (host_.rescan) host_.rescan();
    refresh();
}

}  // namespace FeaturePython::Views
