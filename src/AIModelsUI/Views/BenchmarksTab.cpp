/*
 * Builds the Benchmarks tab: a card for choosing a model and starting or stopping a run, followed
 * by one card per recorded result or an empty state. rebuild() discards the changing widgets and
 * makes them again from the model, while the selected id and the last seen list of installed ids
 * survive in the tab. During a run a one-second timer calls tick(), which rewrites only the
 * running line instead of rebuilding the page. What is enabled or shown in the controls comes from
 * benchmarkControls, fed with the time from clock().
 */
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "AIModelsUI/Views/ModelCards.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
namespace P = DiduzUI::ZELK::Palette;

namespace {

// A result can outlive its model's registry entry, so an unknown id is shown itself in place of a
// name.
std::string nameOf(const ModelManagerModel& model, const std::string& id) {
    const auto* entry = model.entry(id);
    return entry ? entry->card.displayName : id;
}

std::vector<ModelFacts::Fact> metrics(const LocalBenchmarkResult& r) {
    // The wall-clock load time is preferred, and the other load figure stands in when it was not
    // recorded. If both are absent, the empty value goes on to AIFormat::seconds.
    const auto load = r.loadWallSeconds ? r.loadWallSeconds : r.loadSeconds;
    return {{T("Load"), AIFormat::seconds(load)},
            {T("First token (warm)"), AIFormat::seconds(r.warmTimeToFirstToken())},
            {T("Prompt speed"), AIFormat::speed(r.warmPromptTokensPerSecond())},
            {T("Generation speed"), AIFormat::speed(r.warmGenerationTokensPerSecond())},
            {T("Peak helper memory"), r.peakHelperFootprintBytes ? AIFormat::bytes(*r.peakHelperFootprintBytes) : std::string(AIFormat::dash)},
            {T("Context used"), r.contextLengthUsed ? AIFormat::tokens(*r.contextLengthUsed) : std::string(AIFormat::dash)},
            {T("Tokens generated"), AIFormat::integer(r.tokensGenerated())},
            {T("Total time"), AIFormat::seconds(r.totalSeconds)}};
}

// An absent count shows a dash, so that it is not mistaken for a measured zero.
std::string optionalCount(const std::optional<std::int64_t>& n) { return n ? AIFormat::integer(*n) : std::string(AIFormat::dash); }

// The prompts of a run as a small table: a header row, then one row per sample.
QWidget* samplesTable(const LocalBenchmarkResult& r, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    // The headers, the cells of each sample and the 6 in both loops must change together, in the
    // same column order.
    const char* headers[] = {"Prompt", "First token", "Prompt tokens", "Output tokens", "Speed", "Total"};
    for (int c = 0; c < 6; ++c) grid->addWidget(textLabel(T(headers[c]), 10.5, QFont::DemiBold, P::textTertiary(), false, box), 0, c);
    int row = 1;
    for (const auto& s : r.samples) {
        const std::string cells[] = {s.cold ? s.promptID + " " + T("(cold)") : s.promptID,
                                     AIFormat::seconds(s.timeToFirstToken),
                                     optionalCount(s.promptTokens),
                                     optionalCount(s.outputTokens),
                                     AIFormat::speed(s.generationTokensPerSecond),
                                     AIFormat::seconds(s.totalSeconds)};
        // The prompt's name is aligned left and the figures right, so that their digits line up
        // down the column.
        for (int c = 0; c < 6; ++c)
            grid->addWidget(plainLabel(cells[c], systemFont(11.5, QFont::Normal, c > 0), color(P::textPrimary()), false, box), row, c,
                            c == 0 ? Qt::AlignLeft : Qt::AlignRight);
        ++row;
    }
    return box;
}

QWidget* benchmarkCard(const LocalBenchmarkResult& r, const std::string& name, QWidget* parent) {
    auto* card = new WideCard(parent, 8);
    card->setObjectName("models-benchmark-card");
    card->setAccessibleName(qs(T("Benchmark of %@", {name})));
    // The name and its badge, then the date at the end of the line, or under them in a narrow card.
    auto* head = new QWidget(card);
    auto* title = new QWidget(head);
    auto* nameLabel = textLabel(name, 13.5, QFont::DemiBold, P::textPrimary(), true, title);
    // A single failure is enough to replace the measured badge with the warning one. The card
    // still shows whatever figures the run produced.
    auto* badge =
        r.failures.empty()
            ? new AIBadge(T("Measured"), std::string("ruler"), BadgeTone::good, title)
            : new AIBadge(T("Run with failures"), std::string("exclamationmark"), BadgeTone::warn, title);
    new BesideOrBelowLayout(nameLabel, badge, 8, 4, BesideOrBelowLayout::Beside::follow, title);
    // The count is passed on as seconds, so this relies on startedAt ticking in whole seconds. The
    // date is then written in local time and in the format of the default locale.
    const QDateTime started = QDateTime::fromSecsSinceEpoch(r.startedAt.time_since_epoch().count());
    auto* date =
        plainLabel(QLocale().toString(started, QLocale::ShortFormat).toStdString(),
                   tokenFont(DiduzUI::ZELK::Typeface::caption), color(P::textSecondary()), true, head);
    new BesideOrBelowLayout(title, date, 8, 4, BesideOrBelowLayout::Beside::spread, head);
    card->body()->addWidget(head);
    std::string provenance = r.hardware.machineLabel() + " · " + r.hardware.osVersion;
    // The revision and the runtime are left out, together with their separators, when they were
    // not recorded. A revision shorter than eight characters is shown whole.
    if (r.modelRevision) provenance += " · " + T("revision %@", {r.modelRevision->substr(0, 8)});
    if (r.runtime) provenance += " · " + *r.runtime;
    provenance += " · " + T("prompt set %@", {r.promptSet});
    auto* line = textLabel(provenance, 11, QFont::Normal, P::textSecondary(), true, card);
    makeSelectable(*line);
    card->body()->addWidget(line);
    card->body()->addWidget(factGrid(metrics(r), card));
    // The prompts' six columns scroll sideways in a strip of their own where the card is narrower.
    auto* table = new QScrollArea(card);
    table->setObjectName("models-benchmark-samples");
    table->setFrameShape(QFrame::NoFrame);
    // Hiding the bars does not stop the area from scrolling, so the columns can still be moved
    // sideways by wheel or touchpad.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table fills the strip where there is room and scrolls only once the strip is narrower
    // than the table's minimum width.
    table->setWidgetResizable(true);
    QWidget* samples = samplesTable(r, table);
    table->setWidget(samples);
    table->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns background filling on for its widget, so this has to come after
    // that call for the card's own background to show through.
    samples->setAutoFillBackground(false);
    // With no vertical bar, the strip must be as tall as the header and all sample rows, or the
    // last rows would be cut off.
    table->setMinimumHeight(samples->sizeHint().height());
    // The table starts hidden to match the toggle, which starts unchecked with its chevron
    // pointing right.
    table->hide();
    // A disclosure: its chevron points right while the prompts are hidden and down once they show.
    auto* toggle = smallButton(T("%d prompt(s)", {static_cast<long long>(r.samples.size())}), card, false, "chevron.right");
    toggle->setObjectName("models-benchmark-prompts");
    toggle->setFlat(true);
    toggle->setCheckable(true);
    // The table is the context object, so the connection ends when it is destroyed. The toggle is
    // the sender and cannot call this after its own end, which makes the two captured pointers
    // sufficient.
    QObject::connect(toggle, &QPushButton::toggled, table, [table, toggle](bool open) {
        table->setVisible(open);
        toggle->setIcon(symbolIcon(open ? "chevron.down" : "chevron.right", color(P::textPrimary()), 11));
    });
    card->body()->addWidget(toggle, 0, Qt::AlignLeft);
    card->body()->addWidget(table);
    // Failures stay visible outside the disclosure, so they can be read without opening the
    // prompts.
    for (const auto& failure : r.failures) card->body()->addWidget(new InlineNote(failure, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    return card;
}

}  // namespace

// Returns the function itself by reference, so assigning to it replaces the time source for all
// tabs in the process. Both rebuild() and tick() read the time through it, which keeps the elapsed
// seconds consistent.
std::function<std::chrono::system_clock::time_point()>& BenchmarksTab::clock() {
    static std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    return now;
}

BenchmarksTab::BenchmarksTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-benchmarks");
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    // The list is filled before follow() so that a rebuild with the same models sees no change and
    // leaves the selection empty. The first showEvent then makes the default choice.
    for (const auto& e : model_->installed()) installedIDs_.push_back(e.card.id);
    follow();
}

void BenchmarksTab::showEvent(QShowEvent* event) {
    TabPage::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // This happens on the first show only, and a selection made earlier is kept. The rebuild
        // is needed for the picker and the Run button to take up the new selection.
        if (selected_.empty() && !installedIDs_.empty()) {
            selected_ = installedIDs_.front();
            rebuild();
        }
    }
}

void BenchmarksTab::tick() {
    // The running line exists only while a run is shown, so a tick at any other time does nothing.
    if (!running_) return;
    const auto controls = benchmarkControls(*model_, selected_, clock()());
    const std::string id = model_->benchmarkRunning.get().value_or("");
    // A run without a recorded start time reads 0 s.
    running_->setText(qs(T("Running %@ — %d s", {nameOf(*model_, id), static_cast<long long>(controls.elapsedSeconds.value_or(0))})));
}

void BenchmarksTab::rebuild() {
    // A chosen model that is no longer installed gives way to the first installed one.
    std::vector<std::string> ids;
    for (const auto& e : model_->installed()) ids.push_back(e.card.id);
    // The selection is checked only when the list differs, in content or in order. With models a
    // and b installed and b selected, removing b selects a, and removing both leaves the selection
    // empty. An empty selection also moves to the first model here.
    if (ids != installedIDs_) {
        installedIDs_ = ids;
        if (std::find(ids.begin(), ids.end(), selected_) == ids.end()) selected_ = ids.empty() ? std::string() : ids.front();
    }
    clearDynamic();
    // Both pointers refer to widgets that clearDynamic() has just discarded. They are reset and
    // the timer stopped before anything new is built, otherwise a tick could write to a label that
    // is gone.
    picker_ = nullptr;
    running_ = nullptr;
    ticker_.stop();
    auto* run = new WideCard(this, 8);
    run->setObjectName("models-run-card");
    run->body()->addWidget(
        textLabel(T("Measure a model on this computer"), 13, QFont::DemiBold, P::textPrimary(), true, run));
    run->body()->addWidget(textLabel(T("The standard spreadsheet prompts are run once through the local helper, which is restarted first so "
                                       "that the load is timed from nothing. A loaded model is unloaded. Only what is measured is recorded."),
                                     11.5, QFont::Normal, P::textSecondary(), true, run));
    const auto installed = model_->installed();
    if (installed.empty()) {
        run->body()->addWidget(new InlineNote(T("Install a model first."), "info.circle", BadgeTone::neutral, run));
    } else {
        const auto controls = benchmarkControls(*model_, selected_, clock()());
        auto* row = new QWidget(run);
        auto* flow = new DiduzUI::FlowLayout(8, 6, row);
        picker_ = new QComboBox(row);
        picker_->setObjectName("models-benchmark-picker");
        picker_->setAccessibleName(qs(T("Model")));
        // The id travels as the item's data, so the selection does not depend on display names,
        // which may repeat.
        for (const auto& e : installed) picker_->addItem(qs(e.card.displayName), qs(e.card.id));
        // findData gives −1 when no item has the selected id, and the picker then shows no choice.
        picker_->setCurrentIndex(picker_->findData(qs(selected_)));
        picker_->setEnabled(controls.pickerEnabled);
        // As wide as the longest name where there is room, narrower in a narrow pane.
        picker_->setMinimumWidth(100);
        // activated is sent only when the user picks an item, so setting the index from code does
        // not start another rebuild.
        connect(picker_, &QComboBox::activated, this, [this](int i) {
            // The id has to be read first, because rebuild() resets picker_ and replaces the
            // widget.
            selected_ = picker_->itemData(i).toString().toStdString();
            rebuild();
        });
        flow->addWidget(picker_);
        auto model = model_;
        if (!controls.runShown) {
            auto* line = new QWidget(row);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            h->addWidget(busyRow("", line));
            // The system face already has digits of one width, so the seconds tick without the line shifting.
            running_ = plainLabel("", systemFont(11.5), color(P::textSecondary()), false, line);
            running_->setObjectName("models-benchmark-running");
            h->addWidget(running_);
            flow->addWidget(line);
            auto* stop = smallButton(T("Stop"), row);
            stop->setObjectName("models-stop-benchmark");
            // The shortcut belongs to the button, so Escape cancels a benchmark only while the
            // Stop button exists.
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            // The handler holds its own shared pointer to the model and does not touch the tab's
            // members.
            connect(stop, &QPushButton::clicked, this, [model] { model->cancelBenchmark(); });
            flow->addWidget(stop);
            // Fills the empty label at once, since the timer's first timeout comes a full second
            // later. running_ must already be set, or tick() would return without writing.
            tick();
            ticker_.start();
        } else {
            auto* start = smallButton(T("Run Benchmark"), row, true);
            start->setObjectName("models-run-benchmark");
            start->setEnabled(controls.runEnabled);
            // The selection is read at the moment of the click, not when the button is built.
            connect(start, &QPushButton::clicked, this, [this] { model_->runBenchmark(selected_); });
            flow->addWidget(start);
        }
        run->body()->addWidget(row);
    }
    // The note is placed below the controls and appears whether or not a run is going on or a
    // model is installed.
    if (const auto& note = model_->benchmarkNote.get())
        run->body()->addWidget(new InlineNote(*note, "exclamationmark.triangle.fill", BadgeTone::warn, run));
    dynamic()->addWidget(run);
    const auto& results = model_->benchmarkResults.get();
    if (results.empty()) {
        dynamic()->addWidget(emptyState({"speedometer", T("Nothing was measured yet"),
                                         T("No figure is shown until a benchmark has really run on this computer. The catalogue’s own "
                                           "records, measured on other machines, are on each model’s card."),
                                         std::nullopt, {}},
                                        240, this));
        // Without results the empty state is the last thing on the page.
        return;
    }
    // The cards keep the order of the model's result list, and a result whose model has no entry
    // is titled with its id.
    for (const auto& r : results) dynamic()->addWidget(benchmarkCard(r, nameOf(*model_, r.modelID), this));
}

}  // namespace AIModelsUI
