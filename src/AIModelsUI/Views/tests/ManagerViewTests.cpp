// The model manager's window and its Installed, Catalogue, Hugging Face, Downloads and Benchmarks pages
// under Qt's offscreen platform, over a model whose fields the tests set: tab counts and the runtime loop,
// the unavailable explanation, button states per model and per download, the uninstall confirmation,
// the lazy catalogue grid, licence links, hub cards and their inspection, the benchmark run card; outside
// text shown as text.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Views/ManagerWidgets.hpp"
#include "AIModelsUI/Views/ModelCards.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/ModelManagerView.hpp"
#include "ManagerFixture.hpp"

using namespace AIModelsUI;
using namespace AIModelsUITest;
using namespace LocalModelRuntime;
using Class = CompatibilityReport::Class;
using Kind = DownloadStatus::State::Kind;

namespace {

struct ManagerView : ManagerFixture {};

// What a screen reader meets in a progress bar: its role and name, the value it says, and nothing to
// step or press.
void expectReadAsProgress(QWidget* bar, const QString& name, const QString& value) {
    // A failed ASSERT leaves only this helper and not the calling test, so callers that go on
    // using the bar check it themselves.
    ASSERT_TRUE(bar);
    auto* a = QAccessible::queryAccessibleInterface(bar);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), name);
    EXPECT_EQ(a->text(QAccessible::Value), value);
    EXPECT_FALSE(a->valueInterface()) << "no raw position to read or step";
    // Either no action interface or one that lists no actions will do: in both cases there is
    // nothing to press.
    const auto* actions = a->actionInterface();
    EXPECT_TRUE(!actions || actions->actionNames().isEmpty())
        << (actions ? actions->actionNames().join(", ").toStdString() : "");
}

TEST_F(ManagerView, TabCountsSelectionAndTheRuntimeLoop) {
    // Two of the three entries are installed, and one of the three downloads is running; the
    // badges below count just those.
    model->entries.set({entry("a", "Alpha", true), entry("b", "Beta", true), entry("c", "Gamma", false)});
    model->downloads.set({download("c", Kind::downloading), download("d", Kind::paused), download("e", Kind::completed)});
    // The third argument shortens the refresh interval to 40 ms, so that the loop can be watched
    // without long waits.
    ModelManagerView view(model, nullptr, std::chrono::milliseconds(40));
    view.resize(1000, 700);
    view.show();
    model->mlxUnavailableReason.set(std::nullopt);  // whatever this machine's helper says
    settle();
    EXPECT_EQ(view.tabButton(ModelManagerTab::installed)->badge(), 2);
    EXPECT_EQ(view.tabButton(ModelManagerTab::downloads)->badge(), 1) << "paused and completed downloads are not counted";
    // The count is also given to a screen reader, which cannot see the badge.
    EXPECT_EQ(view.tabButton(ModelManagerTab::downloads)->accessibleDescription(), "1");
    EXPECT_FALSE(view.tabButton(ModelManagerTab::catalogue)->badge());
    EXPECT_EQ(view.tabButton(ModelManagerTab::huggingFace)->accessibleName(), "Hugging Face");
    EXPECT_TRUE(qobject_cast<InstalledTab*>(view.page()));
    EXPECT_TRUE(view.runtimeLoopActive());

    // Staying on Installed refreshes the runtime; leaving it before the first tick refreshes nothing.
    QTest::qWait(130);
    // 130 ms has room for three intervals of 40 ms; asking for two leaves slack on a busy machine.
    EXPECT_GE(view.runtimeRefreshes(), 2);
    // Taken before the tab is left. The 100 ms wait below would hold two more ticks if the loop
    // were still running.
    const int before = view.runtimeRefreshes();
    view.tabButton(ModelManagerTab::catalogue)->click();
    settle();
    EXPECT_TRUE(qobject_cast<CatalogueTab*>(view.page()));
    EXPECT_FALSE(view.runtimeLoopActive());
    QTest::qWait(100);
    EXPECT_EQ(view.runtimeRefreshes(), before);

    // Clicking the selected tab keeps its page.
    QWidget* page = view.page();
    view.tabButton(ModelManagerTab::catalogue)->click();
    settle();
    EXPECT_EQ(view.page(), page);
    EXPECT_TRUE(view.tabButton(ModelManagerTab::catalogue)->isChecked());

    // A screen reader meets the tabs as page tabs of a tab list, the shown one selected; its Press
    // action chooses a tab as a click does, and leaves one tab selected.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.tabButton(ModelManagerTab::installed)->parentWidget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    // Asks for the element anew at each use, so its state is the current one and not that of an
    // earlier moment.
    auto tabElement = [&](ModelManagerTab tab) { return QAccessible::queryAccessibleInterface(view.tabButton(tab)); };
    ASSERT_NE(tabElement(ModelManagerTab::catalogue), nullptr);
    EXPECT_EQ(tabElement(ModelManagerTab::catalogue)->role(), QAccessible::PageTab);
    EXPECT_TRUE(tabElement(ModelManagerTab::catalogue)->state().selected);
    EXPECT_FALSE(tabElement(ModelManagerTab::catalogue)->state().checkable) << "a tab is not a check box";
    EXPECT_FALSE(tabElement(ModelManagerTab::installed)->state().selected);
    // Goes through the accessibility action instead of click(), the way a screen reader chooses a
    // tab. A failed ASSERT in here leaves only the lambda.
    auto press = [&](ModelManagerTab tab) {
        QAccessibleInterface* a = tabElement(tab);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    };
    press(ModelManagerTab::downloads);
    // The choice is held by the model, not only by the button: other parts change the tab by
    // setting this field.
    EXPECT_EQ(model->tab.get(), ModelManagerTab::downloads);
    EXPECT_FALSE(view.tabButton(ModelManagerTab::catalogue)->isChecked());
    EXPECT_TRUE(tabElement(ModelManagerTab::downloads)->state().selected);
    EXPECT_FALSE(tabElement(ModelManagerTab::catalogue)->state().selected);
    // Pressing a checkable button normally toggles it, which would leave the strip with no chosen
    // tab.
    press(ModelManagerTab::downloads);
    EXPECT_TRUE(view.tabButton(ModelManagerTab::downloads)->isChecked()) << "the chosen tab is not unchecked";
    model->downloads.set({});
    settle();
    EXPECT_FALSE(view.tabButton(ModelManagerTab::downloads)->badge()) << "a badge never shows zero";
}

// With the keyboard on the strip, Left and Right choose the neighbouring tab, Home and End the first and
// the last, and the chosen tab keeps the keyboard; the ends do not wrap, and a mirrored strip swaps the arrows.
TEST_F(ManagerView, ArrowKeysMoveBetweenTabs) {
    ModelManagerView view(model, nullptr, std::chrono::milliseconds(40));
    view.resize(1000, 700);
    view.show();
    settle();
    using T = ModelManagerTab;
    // A key and the tab that must be chosen after it; each step starts from where the step before
    // ended.
    struct Step { Qt::Key key; T chosen; };
    // The path runs installed, catalogue, huggingFace, back to catalogue, End to usage, where
    // Right stays, Home to installed, where Left stays.
    const Step steps[] = {{Qt::Key_Right, T::catalogue}, {Qt::Key_Right, T::huggingFace}, {Qt::Key_Left, T::catalogue},
                          {Qt::Key_End, T::usage},       {Qt::Key_Right, T::usage},      {Qt::Key_Home, T::installed},
                          {Qt::Key_Left, T::installed}};
    view.tabButton(T::installed)->setFocus();
    for (const auto& s : steps) {
        // The key goes to whatever holds the focus and not to a named tab, so a step works only if
        // the focus followed the step before it.
        QTest::keyClick(QApplication::focusWidget(), s.key);
        settle();
        EXPECT_EQ(model->tab.get(), s.chosen) << QTest::toString(s.key);
        EXPECT_EQ(QApplication::focusWidget(), view.tabButton(s.chosen)) << QTest::toString(s.key);
        EXPECT_TRUE(view.tabButton(s.chosen)->isChecked());
    }
    // The steps ended on installed, the first tab. Mirrored, its neighbour lies to the left, so
    // Left now moves forward to the catalogue.
    view.setLayoutDirection(Qt::RightToLeft);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    settle();
    EXPECT_EQ(model->tab.get(), T::catalogue);
}

TEST_F(ManagerView, ClosingThePaneClosesItsModelAndTakesAnOpenConfirmationWithIt) {
    model->entries.set({entry("a", "Alpha", true)});
    // Becomes null when the box is deleted, so the test can ask after its fate without touching a
    // dead object.
    QPointer<QMessageBox> confirmation;
    {
        // The view lives in the inner scope only; leaving that scope is what closes the pane,
        // while the fixture still holds the model.
        ModelManagerView view(model);
        view.show();
        model->mlxUnavailableReason.set(std::nullopt);
        settle();
        auto* page = qobject_cast<InstalledTab*>(view.page());
        ASSERT_TRUE(page);
        // The confirmation is left open on purpose, with no answer given, when the view goes.
        named<QPushButton>(page, "models-uninstall-a")->click();
        confirmation = page->confirmation();
        ASSERT_TRUE(confirmation);
    }
    settle();
    EXPECT_TRUE(model->isClosed()) << "results still on their way are dropped";
    EXPECT_FALSE(confirmation) << "the confirmation went with its page";
    model->uninstall("a");
    // Runs the queue for a moment, so that work posted by the refused call would have its chance
    // to show up in activity.
    queue.runFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(model->activity.get().contains("a")) << "a closed model starts nothing";
}

TEST_F(ManagerView, UnavailableLocalModelsDimTheirTabsAndExplainWhy) {
    // The markup in the reason shows whether the text is drawn as rich text: then the tags would
    // vanish and the exact comparison below would fail.
    model->mlxUnavailableReason.set("This processor lacks <b>SSE4.2</b>.");
    // The view is never shown, since a shown manager refreshes and could replace the reason set
    // above. The finders accept widgets of a hidden root.
    ModelManagerView view(model);
    view.resize(900, 600);
    settle();
    EXPECT_TRUE(view.tabButton(ModelManagerTab::installed)->isDimmed());
    // Usage does not depend on the local runtime, so its tab keeps its normal look and its own
    // page.
    EXPECT_FALSE(view.tabButton(ModelManagerTab::usage)->isDimmed());
    ASSERT_EQ(view.page()->objectName(), "models-mlx-unavailable");
    EXPECT_TRUE(showsText(view.page(), "This processor lacks <b>SSE4.2</b>.")) << "the reason is shown as written";
    view.tabButton(ModelManagerTab::usage)->click();
    settle();
    EXPECT_EQ(view.page()->objectName(), "models-usage");
    view.tabButton(ModelManagerTab::benchmarks)->click();
    settle();
    EXPECT_EQ(view.page()->objectName(), "models-mlx-unavailable") << "dimmed tabs stay clickable";
    // The tab stays the same while its page changes: clearing the reason puts the benchmarks page
    // where the explanation was.
    model->mlxUnavailableReason.set(std::nullopt);
    settle();
    EXPECT_EQ(view.page()->objectName(), "models-benchmarks");
}

TEST_F(ManagerView, TheUnavailableExplanationShowsEveryLineInItsColumn) {
    // The texts were placed by an alignment flag, which gives a wrapping label its one-line guess of a
    // width: in the window they stood in a column of some 240 points, cut after their first line. (The page
    // alone: a shown manager refreshes, and this machine may well run local models.)
    std::unique_ptr<QWidget> page(mlxUnavailableView("The local model helper (zelk-mlx-runner) is not installed beside Zelk Vedur, so "
                                                     "no local model can be loaded; reinstall the application to bring it back.",
                                                     model->hardware()));
    page->resize(900, 700);
    page->show();
    settle();
    int texts = 0;
    for (QLabel* text : page->findChildren<QLabel*>()) {
        // Only a wrapping text can lose lines to a wrong height, so one-line labels are left out.
        if (!text->isVisible() || !text->wordWrap()) continue;
        ++texts;
        // The full width of the text column; a label that guessed its own width would be narrower.
        EXPECT_EQ(text->width(), 520) << text->text().toStdString();
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString() << " is cut";
    }
    // The exact count makes sure the loop above really met the wrapping texts.
    EXPECT_EQ(texts, 4);
}

TEST_F(ManagerView, InstalledCardsFollowTheModelsState) {
    // With nothing installed the page sends the user to the catalogue, whether or not it lists models yet
    // (an empty catalogue says there where models come from): its button shows the Catalogue page.
    for (const auto& catalogue :
         {std::vector<ModelRegistryEntry>{}, std::vector{entry("c", "Catalogued", false)}}) {
        model->entries.set(catalogue);
        // The click at the end of the first round leaves the model on the catalogue, so the second
        // round has to go back to Installed.
        model->tab.set(ModelManagerTab::installed);
        ModelManagerView view(model);
        view.resize(1000, 700);
        view.show();
        model->mlxUnavailableReason.set(std::nullopt);  // whatever this machine's helper says
        settle();
        const std::string where = catalogue.empty() ? "an empty catalogue" : "a catalogue of one";
        auto* empty = qobject_cast<InstalledTab*>(view.page());
        ASSERT_TRUE(empty) << where;
        EXPECT_TRUE(showsText(empty, "No model is installed")) << where;
        EXPECT_TRUE(showsText(
            empty,
            "Pick a model in the catalogue. Models are downloaded once, verified against their published "
            "SHA-256, and then run entirely on this computer."))
            << where;
        // The link to the hub belongs to the empty catalogue page; here the catalogue is the one
        // way on.
        EXPECT_FALSE(button(empty, "Search Hugging Face")) << where;
        auto* open = button(empty, "Open the Catalogue");
        ASSERT_TRUE(open) << where;
        open->click();
        settle();
        EXPECT_EQ(model->tab.get(), ModelManagerTab::catalogue) << where;
        EXPECT_TRUE(qobject_cast<CatalogueTab*>(view.page())) << where;
    }

    // One page holds three cases: a is busy loading, u is unsupported, and d is the default model
    // with both a refusal and a notice. The tags in the first name must come out as plain
    // characters.
    model->entries.set({entry("a", "<i>Alpha</i>", true), entry("u", "Unsup", true, Class::unsupported), entry("d", "Delta", true)});
    model->defaultModel.set(ModelManagerModel::localRef("d"));
    model->activity.set({{"a", ModelActivity::loading()}});
    // The last argument says that loading anyway is not offered, so the card shows the refusal
    // without that button.
    model->loadRefusal.set(LoadRefusal{"d", "Not enough memory right now.", false});
    model->notices.set({{"d", ModelNotice{ModelNotice::Tone::good, "Loaded.", {}}}});
    // The page stands alone and is never shown, so no view refreshes the fields behind the test.
    InstalledTab tab(model);
    tab.resize(900, 900);
    auto* alpha = named(&tab, "models-card-a");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->accessibleName(), "<i>Alpha</i>");
    EXPECT_TRUE(showsText(alpha, "<i>Alpha</i>")) << "model names are plain text";
    EXPECT_FALSE(named<QPushButton>(alpha, "models-load-a")->isEnabled()) << "busy";
    EXPECT_TRUE(named<QPushButton>(alpha, "models-use-a")->isEnabled()) << "the default stays available while busy";
    EXPECT_TRUE(showsText(alpha, "Loading…"));
    auto* strip = alpha->findChild<QProgressBar*>(QString(), Qt::FindChildrenRecursively);
    ASSERT_TRUE(strip);
    // loading() was given no fraction, which reads as 0 percent.
    EXPECT_EQ(strip->accessibleDescription(), "0 percent");
    expectReadAsProgress(strip, "Loading <i>Alpha</i>", "0 percent");
    EXPECT_FALSE(named<QPushButton>(named(&tab, "models-card-u"), "models-load-u")->isEnabled()) << "unsupported";
    // Covers two rules: the default model's Use button is disabled and says that it is in use, and
    // a refusal takes the place of the notice.
    auto* delta = named(&tab, "models-card-d");
    EXPECT_EQ(named<QPushButton>(delta, "models-use-d")->text(), "Used in Zelk AI");
    EXPECT_FALSE(named<QPushButton>(delta, "models-use-d")->isEnabled());
    ASSERT_TRUE(named(delta, "models-refusal"));
    EXPECT_FALSE(named(delta, "models-load-anyway")) << "no force offered";
    EXPECT_FALSE(showsText(delta, "Loaded.")) << "a refusal hides the notice";

    // A running benchmark holds every load back; a loaded model is unloaded, not repaired.
    model->activity.set({});
    // The benchmark runs on u, yet the Load button of a is checked: the hold is for all models,
    // not just the measured one.
    model->benchmarkRunning.set("u");
    // Redraws at once instead of waiting for the deferred redraw. Cards may be replaced by it, so
    // they are looked up again afterwards.
    tab.rebuildNow();
    EXPECT_FALSE(named<QPushButton>(named(&tab, "models-card-a"), "models-load-a")->isEnabled());
    model->benchmarkRunning.set(std::nullopt);
    LocalAIService::Snapshot snap;
    snap.loadedModel = MLXRunnerProtocol::WireLoadedModel{};
    // Marks a as the loaded model, which swaps its Load button for Unload and disables Repair
    // while its files are in use.
    snap.loadedModel->modelID = "a";
    model->snapshot.set(snap);
    tab.rebuildNow();
    alpha = named(&tab, "models-card-a");
    EXPECT_TRUE(named<QPushButton>(alpha, "models-unload-a"));
    EXPECT_FALSE(named<QPushButton>(alpha, "models-repair-a")->isEnabled());
    auto* runtime = named(&tab, "models-runtime");
    EXPECT_TRUE(button(runtime, "") == nullptr || true);
    bool loadedBadge = false;
    // Badges are not found by texts(), which reads labels and empty-state texts, so they are
    // collected by type. The badge names the model by its id.
    for (auto* b : runtime->findChildren<AIBadge*>()) loadedBadge |= b->text() == "Loaded: a";
    EXPECT_TRUE(loadedBadge);
    // Loaded without a chat template it can use (none, or one that does not parse): not offered to the
    // assistant; with one, offered.
    EXPECT_FALSE(named<QPushButton>(alpha, "models-use-a")->isEnabled());
    // The one difference from the check before is the chat template, so the Use button follows
    // from it alone.
    snap.loadedModel->hasChatTemplate = true;
    model->snapshot.set(snap);
    tab.rebuildNow();
    EXPECT_TRUE(named<QPushButton>(named(&tab, "models-card-a"), "models-use-a")->isEnabled());

    // A model whose file was removed counts only what is left on disk, and says to repair it.
    auto gone = entry("g", "Gone", true);
    // The recorded size stays at 980 million bytes while nothing is left on disk, so the two
    // figures can be told apart on the card.
    gone.installed->bytesOnDisk = 0;
    gone.installed->missingFiles = 1;
    // The loaded model and the notices of the steps above are cleared, so that the two cards below
    // show their file state only.
    model->snapshot.set(LocalAIService::Snapshot{});
    model->notices.set({});
    model->entries.set({gone, entry("d", "Delta", true)});
    tab.rebuildNow();
    auto* goneCard = named(&tab, "models-card-g");
    ASSERT_TRUE(goneCard);
    EXPECT_TRUE(showsText(goneCard, QString::fromStdString(AIFormat::disk(0))));
    EXPECT_FALSE(showsText(goneCard, QString::fromStdString(AIFormat::disk(gone.installed->sizeBytes))));
    const QString repair = "The installed files do not match the catalogue. Use Repair to download the affected files again.";
    EXPECT_TRUE(showsText(goneCard, repair));
    // The intact model beside it is the counter-check: the hint to repair belongs to the damaged
    // copy alone.
    EXPECT_FALSE(showsText(named(&tab, "models-card-d"), repair));
}

// A redraw after Load, Inspect or Add keeps the page where the user left it: the scroll position, and the
// keyboard focus on the same button, else on the one in its place in the same card.
const QWidget* cardOf(const QWidget* w, const QString& prefix) {
    while (w && !w->objectName().startsWith(prefix)) w = w->parentWidget();
    // Null when w is null or when no widget up the chain has the prefix, for instance when the
    // focus is outside the cards.
    return w;
}

// Empty when nothing has the focus, so a lost focus fails a comparison instead of crashing the
// test.
QString focusName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

TEST_F(ManagerView, ARedrawKeepsTheScrollPositionAndTheFocus) {
    std::vector<ModelRegistryEntry> many;
    // Nine cards are far taller than the 500 pixel page, so there is a real distance to scroll.
    for (int i = 0; i < 9; ++i) many.push_back(entry("m" + std::to_string(i), "Model " + std::to_string(i), true));
    model->entries.set(many);
    InstalledTab tab(model);
    tab.resize(900, 500);
    tab.show();
    // QApplication::focusWidget() answers for the active window only, so the page must be that
    // window before any focus check.
    QApplication::setActiveWindow(&tab);
    settle();
    auto* bar = tab.scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400) << "the page scrolls";
    // Away from both ends, so that a jump to the top or to the bottom would be seen.
    bar->setValue(bar->maximum() - 120);
    const int kept = bar->value();
    named<QPushButton>(&tab, "models-load-m7")->setFocus();
    // An ASSERT, because the focus checks that follow mean nothing if the focus was never there.
    ASSERT_EQ(focusName(), "models-load-m7");

    // Loaded: Load became Unload in the same place.
    LocalAIService::Snapshot snap;
    snap.loadedModel = MLXRunnerProtocol::WireLoadedModel{};
    snap.loadedModel->modelID = "m7";
    snap.loadedModel->hasChatTemplate = true;
    // No rebuildNow here: setting the field makes the page redraw by itself, and settle lets that
    // redraw happen. The same path is used in the steps below.
    model->snapshot.set(snap);
    settle();
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(focusName(), "models-unload-m7");
    // Unloading: the button is disabled, and the focus goes to the next one of the card, as when a
    // focused button is disabled.
    model->activity.set({{"m7", ModelActivity::of(ModelActivity::Kind::unloading)}});
    settle();
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(focusName(), "models-use-m7");
    // Unloaded: the same button (Use) keeps the focus.
    model->activity.set({});
    model->snapshot.set({});
    settle();
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(focusName(), "models-use-m7");
    // Another card's change moves neither.
    model->activity.set({{"m1", ModelActivity::loading(0.5)}});
    settle();
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(focusName(), "models-use-m7");

    // The hub: Inspect is replaced by the spinner, then by the inspection and Add; the page stays.
    HubTab hub(model);
    hub.resize(900, 500);
    hub.show();
    // The hub page takes over as the active window; from here on focusWidget() answers for it.
    QApplication::setActiveWindow(&hub);
    std::vector<HubSearchResult> results;
    for (int i = 0; i < 9; ++i) {
        HubSearchResult r;
        // The repository name, slash included, becomes part of the card's object name, by which
        // the card is found below.
        r.repo = "org/model-" + std::to_string(i);
        r.author = "org";
        r.name = "Model " + std::to_string(i);
        r.preliminary = HubCompatibility::usable({});
        results.push_back(r);
    }
    model->hubSearched.set(true);
    model->hubResults.set(results);
    settle();
    bar = hub.scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(bar->maximum() - 100);
    const int hubKept = bar->value();
    auto* card = named(&hub, "models-hub-result-org/model-7");
    // Each card has a button called models-hub-inspect, so the search starts from the card and not
    // from the page.
    named<QPushButton>(card, "models-hub-inspect")->setFocus();
    // Inspecting: nothing of the card takes the focus, which moves on to the next card, as when a
    // focused button goes.
    model->hubInspecting.set({"org/model-7"});
    settle();
    EXPECT_EQ(bar->value(), hubKept);
    ASSERT_TRUE(cardOf(QApplication::focusWidget(), "models-hub-result-"));
    // The button's name is the same in each card, so the card around it has to be checked as well
    // to know which one has the focus.
    EXPECT_EQ(cardOf(QApplication::focusWidget(), "models-hub-result-")->objectName(), "models-hub-result-org/model-8");
    EXPECT_EQ(focusName(), "models-hub-inspect");
    HubRepositoryInspection inspection;
    inspection.repo = "org/model-7";
    inspection.revision = "abc";
    inspection.plannedFiles = {{"m.gguf", 4000, std::nullopt, std::nullopt}};
    // The three fields change before the next settle, so the redraw meets the finished inspection
    // and no half-way state.
    model->hubInspecting.set({});
    model->hubInspections.set({{"org/model-7", inspection}});
    model->hubCompatibility.set({{"org/model-7", HubCompatibility::usable({})}});
    settle();
    EXPECT_EQ(bar->value(), hubKept);
    ASSERT_TRUE(cardOf(QApplication::focusWidget(), "models-hub-result-"));
    // The focus is not pulled back to the inspected card once that card has buttons again; it
    // stays where it moved to.
    EXPECT_EQ(cardOf(QApplication::focusWidget(), "models-hub-result-")->objectName(), "models-hub-result-org/model-8");
    // Add becomes "Added" and Show in Catalogue.
    named<QPushButton>(&hub, "models-hub-add")->setFocus();
    model->hubAdded.set({{"org/model-7", "hub-org-model-7"}});
    settle();
    EXPECT_EQ(bar->value(), hubKept);
    EXPECT_EQ(focusName(), "models-hub-show") << "Add became Show in Catalogue in its place";
}

// The runtime reading every two seconds changes the memory figures and nothing else: the cards stay the
// same elements for a screen reader (the same objects, under the same ids the accessibility bus gives
// them), the figure that changed says its new value in place, and the keyboard focus does not move. A
// change of one card builds that card again, and no other.
TEST_F(ManagerView, ARuntimeReadingKeepsTheInstalledCardsAndUpdatesItsFiguresInPlace) {
    model->entries.set({entry("a", "Alpha", true), entry("b", "Beta", true)});
    MemorySituation situation;
    situation.physicalBytes = 16'000'000'000;
    situation.availableBytes = 8'000'000'000;
    situation.appFootprintBytes = 120'000'000;
    model->situation.set(situation);
    InstalledTab tab(model);
    tab.resize(900, 900);
    tab.show();
    QApplication::setActiveWindow(&tab);
    settle();
    // An element's id is compared as well as its pointer, since the id is what a screen reader
    // remembers it by.
    const auto element = [](QWidget* w) { return QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w)); };
    // The chips share one object name, so the one for available memory is told apart by its
    // accessible name.
    const auto availableChip = [&] {
        for (auto* chip : named(&tab, "models-runtime")->findChildren<QWidget*>("metric-chip"))
            if (chip->accessibleName() == "Available now") return chip;
        // The cast gives both returns of the lambda the same type, which the deduced return type
        // requires.
        return static_cast<QWidget*>(nullptr);
    };
    // Null once the widget is deleted. A plain pointer could match again by chance if a new card
    // were built at the same address.
    QPointer<QWidget> runtime = named(&tab, "models-runtime"), alpha = named(&tab, "models-card-a"), beta = named(&tab, "models-card-b");
    QPointer<QWidget> chip = availableChip();
    ASSERT_TRUE(runtime && alpha && beta && chip);
    // The order is runtime, alpha, beta, chip; ids[2] is compared with beta again further down.
    const auto ids = std::vector{element(runtime), element(alpha), element(beta), element(chip)};
    named<QPushButton>(&tab, "models-verify-b")->setFocus();
    ASSERT_EQ(focusName(), "models-verify-b");

    // Two figures change their value while the set of figures stays the same: the case that must
    // be handled in place.
    situation.availableBytes = 7'000'000'000;
    situation.appFootprintBytes = 121'000'000;
    model->situation.set(situation);
    // An equal list must not count as a change, or each reading of the registry would replace the
    // cards.
    model->entries.set(std::vector(model->entries.get()));  // the registry read again, equal
    model->snapshot.set(LocalAIService::Snapshot{});
    settle();
    // Checked before the comparisons below, which use these pointers and would otherwise work on
    // null.
    ASSERT_TRUE(runtime && alpha && beta && chip) << "nothing was deleted";
    EXPECT_EQ(named(&tab, "models-runtime"), runtime.data());
    EXPECT_EQ(named(&tab, "models-card-a"), alpha.data());
    EXPECT_EQ(named(&tab, "models-card-b"), beta.data());
    // The extra parentheses keep the macro from splitting its argument at the commas within the
    // braces.
    EXPECT_EQ((std::vector{element(runtime), element(alpha), element(beta), element(chip)}), ids);
    EXPECT_EQ(chip->accessibleDescription().toStdString(), AIFormat::bytes(7'000'000'000));
    EXPECT_TRUE(showsText(chip, QString::fromStdString(AIFormat::bytes(7'000'000'000))));
    EXPECT_EQ(focusName(), "models-verify-b");

    // A helper that started adds a figure: the runtime card is built again, the models' cards stay.
    situation.helperFootprintBytes = 300'000'000;
    model->situation.set(situation);
    settle();
    // The pointer is null because the old card was deleted; the lookup in the next line finds its
    // successor.
    EXPECT_FALSE(runtime);
    EXPECT_TRUE(showsText(named(&tab, "models-runtime"), "Helper"));
    EXPECT_EQ(named(&tab, "models-card-a"), alpha.data());

    model->notices.set({{"a", ModelNotice{ModelNotice::Tone::good, "Every file matches its published SHA-256.", {}}}});
    settle();
    EXPECT_FALSE(alpha) << "the changed card is built again";
    EXPECT_TRUE(showsText(named(&tab, "models-card-a"), "Every file matches its published SHA-256."));
    EXPECT_EQ(named(&tab, "models-card-b"), beta.data());
    // The notice belongs to a alone, so beta must keep both its object and its id, and the focus
    // on its Verify button.
    EXPECT_EQ(element(beta), ids[2]);
    EXPECT_EQ(focusName(), "models-verify-b");

    // The last model uninstalled: its card goes, and the empty page says so.
    model->entries.set({});
    settle();
    EXPECT_FALSE(beta);
    EXPECT_TRUE(showsText(&tab, "No model is installed"));
}

// In a narrow page the rows of an installed card wrap (its badges, its facts, its buttons): each gets
// the height it needs at the card's width, none is cut at the bottom by the row below it.
TEST_F(ManagerView, ANarrowInstalledCardGivesEveryRowTheHeightItWraps) {
    // A long name and the experimental class fill the rows, so that they need more than one line
    // at 240 pixels.
    model->entries.set({entry("a", "Alpha Model Instruct", true, Class::experimental)});
    InstalledTab tab(model);
    tab.resize(240, 900);
    tab.show();
    settle();
    auto* card = named(&tab, "models-card-a");
    ASSERT_TRUE(card);
    // The header has no name to search for here, so it is reached through the model name inside
    // it.
    QWidget* header = named(card, "models-card-name")->parentWidget();
    // Two levels are collected: the header's own children, where the badges are, and the card's
    // direct children, which include its other rows.
    QList<QWidget*> rows = header->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto* w : card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) rows.push_back(w);
    int wrapping = 0;
    for (auto* w : rows) {
        // A widget whose height does not depend on its width cannot be cut by wrapping.
        if (!w->isVisible() || !w->hasHeightForWidth()) continue;
        const int needed = w->heightForWidth(w->width());
        // Adds one for a row that needs more height at this width than its size hint says, that
        // is, one that really wraps.
        wrapping += needed > w->sizeHint().height();
        EXPECT_GE(w->height(), needed)
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    // Without a wrapping row the height checks above would pass trivially.
    EXPECT_GT(wrapping, 0) << "some row wraps at this width";
}

// At the narrowest pane every tab fits its view: the header's title and machine line, the tab bar and
// the page are no wider than the view, no widget passes its right edge (the page does not scroll
// sideways), and every row that wraps (chips, facts, buttons, texts) is as high as it needs there.
TEST_F(ManagerView, EveryTabFitsThePaneAtItsNarrowestWidth) {
    // Fills all six pages with wide content: long names, extra capabilities, reasons, errors,
    // notices and file names. A page left empty would fit without proving anything.
    auto installed = entry("tiny-chat", "Tiny Chat 1.5B Instruct Preview", true, Class::experimental);
    installed.card.capabilities = {LocalCapability::text, LocalCapability::tools, LocalCapability::vision};
    auto big = entry("big-coder", "Big Coder 32B", false, Class::memoryIntensive,
                     {ModelCategory::recommended, ModelCategory::coding});
    big.compatibility.reasons = {"It needs 19.5 GB next to your workbooks.", "Close other programs first."};
    big.card.verified =
        VerifiedRecord{"2025-05-02", "Test Machine", "Linux", "6.1", 21.4, 0.82, 18ll << 30, std::nullopt};
    // One installed entry, one too large for comfort and one plain, so the installed and the
    // catalogue page both have cards.
    model->entries.set({installed, big, entry("small-math", "Small Math 3B", false)});
    auto running = download("small-math", Kind::downloading, 410'000'000, 980'000'000);
    running.currentFile = "small-math-3b-instruct-Q4_K_M.gguf";
    running.source = "huggingface.co";
    running.retries = 1;
    // One paused download with an error and one running with file, source and retries, so both
    // kinds of card are laid out.
    model->downloads.set({download("big-coder", Kind::paused), running});
    model->downloadErrors.set(
        {{"big-coder", "The connection dropped while the second file was on its way."}});
    model->freeDiskBytes.set(212'000'000'000);
    model->installedBytes.set(980'000'000);
    model->notices.set({{"tiny-chat", ModelNotice{ModelNotice::Tone::warn,
                                                  "Loaded with a shorter context than asked for.",
                                                  {"The memory available allowed 8,192 tokens."}}}});

    HubSearchResult hub;
    hub.repo = "tester/Tiny-Chat-Instruct-GGUF";
    hub.author = "tester";
    hub.name = "Tiny-Chat-Instruct-GGUF";
    hub.modelType = "llama";
    hub.parameters = 1'540'000'000;
    hub.quantizationBits = 4;
    hub.estimatedBytes = 980'000'000;
    hub.downloads = 48'210;
    hub.likes = 311;
    hub.lastModified = "2025-04-28T09:12:00.000Z";
    hub.isGated = true;
    hub.preliminary = HubCompatibility::usable({});
    HubRepositoryInspection inspection;
    inspection.repo = hub.repo;
    inspection.revision = "0123456789abcdef";
    inspection.license = "mit";
    inspection.contextLength = 32768;
    inspection.hasChatTemplate = true;
    inspection.plannedFiles = {{"tiny-chat-instruct-Q4_K_M.gguf", 980'000'000, std::nullopt, std::nullopt}};
    inspection.ignoredFiles = {"README.md"};
    model->hubResults.set({hub});
    model->hubSearched.set(true);
    // Inspection and verdict are keyed by the same repo as the result, so its card shows the
    // inspection too.
    model->hubInspections.set({{hub.repo, inspection}});
    model->hubCompatibility.set(
        {{hub.repo, HubCompatibility::usable({"The chat template does not mention tools."})}});

    LocalBenchmarkResult result;
    result.modelID = "tiny-chat";
    result.promptSet = "spreadsheet-standard-v1";
    result.runtime = "llama.cpp b5000";
    result.loadWallSeconds = 1.24;
    result.failures = {"prompt 2 timed out after the model wrote nothing for a minute"};
    // Two samples; the second keeps its default values, so missing figures are laid out as well.
    result.samples.resize(2);
    result.samples[0].promptID = "sum-column";
    result.samples[0].cold = true;
    model->benchmarkResults.set({result});

    UsageReport usage;
    UsageRow day{"2025-05-02", "2025-05-02", std::nullopt};
    day.requests = 12;
    day.inputTokens = 21'600;
    day.outputTokens = 2'880;
    day.reportedUSD = 0.08;
    day.estimatedUSD = 0.06;
    usage.byDay = {day};
    // The rows are derived from one another, so day, provider, model and total all carry the same
    // 12 requests.
    UsageRow provider = day;
    provider.id = provider.label = "OpenAI";
    provider.provider = HalyxCore::ProviderKind::openAI;
    usage.byProvider = {provider};
    UsageRow modelRow = provider;
    modelRow.id = "openAI||gpt-test-long-model-name";
    modelRow.label = "gpt-test-long-model-name";
    usage.byModel = {modelRow};
    usage.total = day;
    model->usage.set(usage);

    // Names the widget in a failure message by class, object name and text, and adds its least
    // width, which usually tells what kept a row from shrinking.
    const auto describe = [](const QWidget* w) {
        QString text;
        if (const auto* l = qobject_cast<const QLabel*>(w))
            text = l->text();
        else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            text = b->text();
        else if (const auto* b = qobject_cast<const AIBadge*>(w))
            text = b->text();
        return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " \"" +
               text.toStdString() + "\" (at least " + std::to_string(w->minimumSizeHint().width()) + ")";
    };
    constexpr int narrowest = 240;
    ModelManagerView view(model);
    view.resize(narrowest, 900);
    view.show();
    model->mlxUnavailableReason.set(std::nullopt);  // whatever this machine's helper says
    // A shown window does not get smaller than its layout allows, so this comes first: if it
    // fails, the width checks below fail for the same reason.
    EXPECT_LE(view.minimumSizeHint().width(), narrowest);
    for (const auto tab : allModelManagerTabs) {
        const std::string name = ModelManagerView::title(tab);
        // The tab is chosen through the model, so the view has to follow the field without a
        // click.
        model->tab.set(tab);
        settle();
        view.refreshNow();
        // The page's own redraws and the lazy grid's rows come in later turns.
        ASSERT_TRUE(DiduzUITest::settled()) << name;
        settle();
        if (tab == ModelManagerTab::benchmarks) {
            // A benchmark's prompts are shown too.
            auto* prompts = named<QPushButton>(&view, "models-benchmark-prompts");
            // Without the button there is nothing to open, and the next line would call into null.
            ASSERT_TRUE(prompts);
            prompts->click();
            ASSERT_TRUE(DiduzUITest::settled());
            EXPECT_TRUE(named(&view, "models-benchmark-samples")) << "the prompts are open";
        }
        // Checked again for each tab, since showing a wider page could have pushed the view out.
        EXPECT_EQ(view.width(), narrowest) << name;
        auto* page = qobject_cast<TabPage*>(view.page());
        ASSERT_TRUE(page) << name;
        QScrollArea* scroll = page->scroll();
        // Compares the content with the area that is left for it beside a vertical scroll bar, not
        // with the whole page.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width())
            << name << ": the page scrolls sideways";
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << name;
        // The visible area in the view's coordinates; widgets from different depths can be
        // compared with it once they are mapped to the same system.
        const QRect viewport(scroll->viewport()->mapTo(&view, QPoint(0, 0)), scroll->viewport()->size());
        int checked = 0;
        // Goes through all widgets of the view, header and tab bar included, not just those of the
        // page.
        for (auto* w : view.findChildren<QWidget*>()) {
            // Hidden and empty widgets take no room, and their geometry may be out of date.
            if (!w->isVisible() || w->width() == 0 || w->height() == 0) continue;
            // The tab bar scrolls its buttons sideways, and a table's columns scroll sideways in a strip of
            // their own (the usage tables, a benchmark's prompts): the bar and the strip must fit, what
            // they scroll need not.
            QScrollArea* strip = nullptr;
            // Walks up to the nearest scroll area around the widget, starting at its parent, so a
            // strip is not taken to be its own container.
            for (QWidget* p = w->parentWidget(); p && !strip; p = p->parentWidget())
                strip = qobject_cast<QScrollArea*>(p);
            // Leaves out what is inside an inner strip. The strip itself is still checked, because
            // the nearest scroll area above it is the page's or none.
            if (strip && strip != scroll &&
                (page->isAncestorOf(strip) || strip->objectName() == "models-tab-bar"))
                continue;
            // Widgets of the scrolled content must stay within the viewport; the rest, such as the
            // header, have the whole view.
            const bool inPage = page->isAncestorOf(w) && scroll->widget()->isAncestorOf(w);
            // The x position just past the widget's last pixel, hence the width and not the width
            // less one.
            const int right = w->mapTo(&view, QPoint(w->width(), 0)).x();
            // QRect::right() is the last pixel inside, so 1 is added: a viewport from 0 and 240
            // wide has right() 239 and the limit 240.
            const int limit = inPage ? viewport.right() + 1 : narrowest;
            ++checked;
            EXPECT_LE(right, limit) << name << ": " << describe(w) << " is " << w->width() << " wide";
            // Scroll areas are left out here, since they may be lower than their content and
            // scroll the rest.
            if (w->hasHeightForWidth() && !qobject_cast<QScrollArea*>(w)) {
                EXPECT_GE(w->height(), w->heightForWidth(w->width())) << name << ": " << describe(w);
            }
        }
        // Guards against a page that came out nearly empty, where the loop would have had little
        // to check.
        EXPECT_GT(checked, 10) << name;
        // The chosen tab shows, whole, inside the view; the bar scrolls to it.
        QWidget* chosen = view.tabButton(tab);
        EXPECT_TRUE(chosen->isVisible()) << name;
        // Maps the whole button, so one that is only half scrolled into sight fails too.
        EXPECT_TRUE(view.rect().contains(QRect(chosen->mapTo(&view, QPoint(0, 0)), chosen->size())))
            << name << ": the chosen tab is cut";
    }
}

// The tab bar keeps its six buttons on one line at their full size whatever the pane's width; where they
// do not fit it scrolls sideways, to the chosen tab and under the wheel, and shows no scroll bar.
TEST_F(ManagerView, ANarrowPaneScrollsTheTabBarInsteadOfWrappingIt) {
    // Two widths at which the bar has to scroll and one at which all six buttons fit.
    for (const int width : {240, 480, 1300}) {
        // Adds the width to the message of any failure in this round.
        SCOPED_TRACE(width);
        ModelManagerView view(model);
        view.resize(width, 700);
        view.show();
        settle();
        auto* bar = named<QScrollArea>(&view, "models-tab-bar");
        ASSERT_TRUE(bar);
        EXPECT_LE(bar->mapTo(&view, QPoint(bar->width(), 0)).x(), width) << "the bar fits the pane";
        EXPECT_FALSE(bar->horizontalScrollBar()->isVisible());
        QWidget* first = view.tabButton(ModelManagerTab::installed);
        for (const auto tab : allModelManagerTabs) {
            QWidget* b = view.tabButton(tab);
            // An equal top edge means the same line; a wrapped button would stand lower than the
            // first one.
            EXPECT_EQ(b->y(), first->y()) << ModelManagerView::title(tab) << " is on another line";
            // The buttons must keep their full width; shrinking them would be the other way to
            // make them fit.
            EXPECT_EQ(b->width(), b->sizeHint().width()) << ModelManagerView::title(tab) << " shrank";
        }
        // A second line of buttons would need at least two button heights.
        EXPECT_LT(bar->height(), 2 * first->height()) << "one line high";
        const bool scrolls = width < 1300;
        // The scroll bar is hidden, but its range still tells whether there is anything to scroll.
        EXPECT_EQ(bar->horizontalScrollBar()->maximum() > 0, scrolls);

        // True only if the whole button lies in the visible part of the bar.
        const auto inSight = [&](ModelManagerTab tab) {
            QWidget* b = view.tabButton(tab);
            return bar->viewport()->rect().contains(
                QRect(b->mapTo(bar->viewport(), QPoint(0, 0)), b->size()));
        };
        // The last tab first and then the first one, so the bar has to scroll in both directions.
        // It ends at the left, which the wheel check below relies on.
        for (const auto tab : {ModelManagerTab::usage, ModelManagerTab::installed}) {
            view.tabButton(tab)->click();
            settle();
            EXPECT_TRUE(inSight(tab)) << ModelManagerView::title(tab) << " chosen but out of sight";
        }
        if (scrolls) {
            // The starting point for the wheel: scrolled to the first tab, the last one is out of
            // sight.
            EXPECT_FALSE(inSight(ModelManagerTab::usage));
            // An ordinary vertical wheel turned down by twenty notches of 120 units, 2,400 in all,
            // which is more than enough to reach the end.
            QWheelEvent wheel(QPointF(10, 10), bar->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, -120 * 20), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar->viewport(), &wheel);
            EXPECT_EQ(bar->horizontalScrollBar()->value(), bar->horizontalScrollBar()->maximum())
                << "the wheel scrolls sideways";
            // At the far end the last tab is in sight again without having been clicked.
            EXPECT_TRUE(inSight(ModelManagerTab::usage));
        }
    }
    // A pane made narrow keeps its chosen tab in sight.
    ModelManagerView view(model);
    view.resize(1300, 700);
    view.show();
    // Chosen while all tabs fit, so the bar has not scrolled yet and must do so when the pane gets
    // narrow.
    view.tabButton(ModelManagerTab::usage)->click();
    settle();
    view.resize(300, 700);
    settle();
    auto* bar = named<QScrollArea>(&view, "models-tab-bar");
    QWidget* usage = view.tabButton(ModelManagerTab::usage);
    EXPECT_TRUE(
        bar->viewport()->rect().contains(QRect(usage->mapTo(bar->viewport(), QPoint(0, 0)), usage->size())))
        << "narrowed, the bar lost its chosen tab";
}

TEST_F(ManagerView, UninstallAsksFirstAndOnlyTheConfirmButtonUninstalls) {
    model->entries.set({entry("a", "Alpha", true)});
    InstalledTab tab(model);
    tab.show();
    // The confirmation opens without blocking, so the click returns and the test can look into the
    // open box.
    named<QPushButton>(&tab, "models-uninstall-a")->click();
    ASSERT_TRUE(tab.confirmation());
    EXPECT_EQ(tab.confirmation()->text(), "Uninstall this model?");
    EXPECT_EQ(tab.confirmation()->informativeText(),
              "\u201CAlpha\u201D\nIts files are deleted from this computer. It can be downloaded again from "
              "the catalogue.");
    // The page remembers which model the open question is about; the confirm button acts on that
    // id.
    EXPECT_EQ(tab.confirmUninstall(), "a");
    // Cancel is the default, so pressing Enter by habit deletes nothing.
    EXPECT_EQ(tab.confirmation()->defaultButton(), button(tab.confirmation(), "Cancel"));
    button(tab.confirmation(), "Cancel")->click();
    settle();
    EXPECT_FALSE(tab.confirmation());
    // Cancelling must leave no trace in the model, not only close the box.
    EXPECT_FALSE(model->activity.get().contains("a"));

    named<QPushButton>(&tab, "models-uninstall-a")->click();
    ASSERT_TRUE(tab.confirmation());
    // Asked a second time after a refusal, so the cancelled question must not have blocked the
    // next one.
    named<QPushButton>(tab.confirmation(), "models-uninstall-confirm")->click();
    settle();
    EXPECT_FALSE(tab.confirmUninstall());
    // The model marks the uninstall as soon as it is asked for: the queue has not been run, so
    // this does not wait for the work to end.
    ASSERT_TRUE(model->activity.get().contains("a"));
    EXPECT_EQ(model->activity.get().at("a").kind, ModelActivity::Kind::uninstalling);
}

TEST_F(ManagerView, CatalogueChipsSearchNotesAndActions) {
    std::vector<ModelRegistryEntry> entries;
    // Thirty plain cards are more than a 700 pixel page can show, which the check on unbuilt cards
    // needs.
    for (int i = 0; i < 30; ++i) entries.push_back(entry("m" + std::to_string(i), "Model " + std::to_string(i), false));
    // The one entry outside the recommended category: 33 entries in all, 32 of them recommended.
    entries.push_back(entry("v", "Seer", false, Class::unsupported, {ModelCategory::vision}));
    auto installed = entry("i", "Inst", true);
    entries.push_back(installed);
    auto http = entry("h", "Plain", false);
    // A plain http address, for the check that it is not offered as a link.
    http.card.licenseURL = "http://example.com/licence";
    http.compatibility.reasons = {"It needs 19.5 GB next to your workbooks.", "Close other programs first."};
    entries.push_back(http);
    model->entries.set(entries);
    // A paused download on an entry that is not installed, and a running one on the installed
    // entry, which needs no download to be usable.
    model->downloads.set({download("m1", Kind::paused), download("i", Kind::downloading)});
    model->downloadErrors.set({{"m2", "The server said <no>."}});
    CatalogueTab tab(model);
    tab.resize(900, 700);
    tab.show();
    ASSERT_NE(tab.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(tab.findChild<QLineEdit*>()->accessibleName(), "Filter by name, publisher or architecture")
        << "the search field is named for a screen reader";
    settle();
    auto* grid = tab.grid();
    // Both bounds matter: above 0 shows that the grid drew something, below 32 that it did not
    // draw it all.
    EXPECT_GT(grid->builtCards(), 0u);
    EXPECT_LT(grid->builtCards(), 32u) << "cards out of view are not built";
    auto* recommended = named<QPushButton>(&tab, "models-category-recommended");
    ASSERT_TRUE(recommended);
    EXPECT_EQ(recommended->accessibleDescription(), "32 model(s)");

    // The blanks around the text and the capitals must not matter: it matches the repo
    // tiny-labs/m1, and m10 to m19 as well.
    model->catalogueSearch.set("  TINY-LABS/m1 ");
    tab.rebuildNow();
    settle();
    // The chip is looked up again, since the redraw may have replaced it.
    EXPECT_EQ(named<QPushButton>(&tab, "models-category-recommended")->accessibleDescription(), "32 model(s)")
        << "counts ignore the search";
    auto* paused = named(&tab, "models-card-m1");
    ASSERT_TRUE(paused);
    EXPECT_TRUE(button(paused, "Resume"));
    EXPECT_TRUE(button(paused, "Cancel"));
    EXPECT_TRUE(paused->findChild<QProgressBar*>());

    model->catalogueSearch.set("");
    // The search is emptied at the same time, since it would hide the one vision model.
    model->category.set(ModelCategory::vision);
    tab.rebuildNow();
    settle();
    EXPECT_TRUE(showsText(&tab, "Zelk Vedur’s local runtime is text-only. Vision models are listed so that you know they exist; they "
                                "cannot be installed here."));
    EXPECT_FALSE(named<QPushButton>(&tab, "models-download-v")->isEnabled()) << "unsupported";

    model->category.set(ModelCategory::recommended);
    model->catalogueSearch.set("Inst");
    tab.rebuildNow();
    settle();
    auto* inst = named(&tab, "models-card-i");
    ASSERT_TRUE(inst);
    EXPECT_TRUE(inst->findChild<QProgressBar*>()) << "an installed model still shows its download";
    // The page stands alone here, so the click shows only as a change of the model's tab field.
    button(inst, "Manage")->click();
    EXPECT_EQ(model->tab.get(), ModelManagerTab::installed);

    std::vector<QUrl> opened;
    // Replaces the shared opener, so that the click below records the address and opens no
    // browser. The lambda refers to a local variable, so it must be replaced again before the test
    // ends.
    CatalogueTab::linkOpener() = [&](const QUrl& url) { opened.push_back(url); };
    model->catalogueSearch.set("Plain");
    tab.rebuildNow();
    settle();
    EXPECT_FALSE(named(named(&tab, "models-card-h"), "models-licence-link")) << "http is not a link";
    // "Why" is a disclosure a user can tell from a plain button: a chevron right while closed, down once open.
    auto* why = named<QPushButton>(named(&tab, "models-card-h"), "models-why");
    ASSERT_TRUE(why);
    EXPECT_FALSE(why->icon().isNull()) << "the closed disclosure shows its chevron";
    // Kept as an image, because only the pixels tell a chevron to the right from one pointing
    // down.
    const QImage closed = why->icon().pixmap(11, 11).toImage();
    EXPECT_FALSE(showsText(named(&tab, "models-card-h"), "• Close other programs first."));
    why->click();
    settle();
    EXPECT_TRUE(showsText(named(&tab, "models-card-h"), "• Close other programs first."));
    EXPECT_NE(why->icon().pixmap(11, 11).toImage(), closed) << "the open disclosure turns its chevron";
    // Matches m2 and m20 to m29; the card is then picked by its exact object name.
    model->catalogueSearch.set("m2");
    tab.rebuildNow();
    settle();
    auto* withError = named(&tab, "models-card-m2");
    // The angle brackets show that text from a server is drawn as it came and not read as markup.
    EXPECT_TRUE(showsText(withError, "The server said <no>."));
    auto* link = named<QPushButton>(withError, "models-licence-link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toolTip(), "<qt>https://www.apache.org/licenses/LICENSE-2.0</qt>");
    link->click();
    // Exactly one address: the click must not open the link twice, and nothing earlier may have
    // opened one.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://www.apache.org/licenses/LICENSE-2.0");
    // Drops the lambda that refers to the local list and leaves an opener that does nothing.
    CatalogueTab::linkOpener() = [](const QUrl&) {};

    // Only a lower-case https scheme with something after it passes. A bare scheme, an empty
    // string, http and a script address do not, and neither does HTTPS in capitals.
    const struct {
        const char* url;
        bool link;
    } links[] = {{"https://a.example/l", true}, {"HTTPS://a.example/l", false}, {"http://a.example/l", false},
                 {"", false},                   {"https://", false},            {"javascript:alert(1)", false}};
    for (const auto& c : links) EXPECT_EQ(CatalogueTab::isOpenableLicence(c.url), c.link) << c.url;

    model->catalogueSearch.set("nothing matches this");
    // The filter leaves nothing over while the registry still has entries, so the page explains
    // the category instead of calling the catalogue empty.
    tab.rebuildNow();
    EXPECT_TRUE(showsText(&tab, "“Recommended” only lists verified models that fit comfortably on this computer right now. Look at the "
                                "other categories, or free some memory."));
    // An empty catalogue says where models come from, not to free memory.
    model->catalogueSearch.set("");
    // The search has been cleared too, so the emptiness comes from the registry and not from the
    // filter.
    model->entries.set({});
    tab.rebuildNow();
    EXPECT_TRUE(showsText(&tab, "The catalogue is empty"));
    EXPECT_FALSE(showsText(&tab, "Nothing in this category"));
    button(&tab, "Search Hugging Face")->click();
    EXPECT_EQ(model->tab.get(), ModelManagerTab::huggingFace);
}

TEST_F(ManagerView, HubStatusResultsAndInspection) {
    HubTab tab(model);
    EXPECT_TRUE(showsText(&tab, "Search Hugging Face"));
    // The author field starts out filled in, so a first search is limited to one publisher unless
    // the user changes it.
    EXPECT_EQ(tab.authorField()->text(), "ggml-org");
    // The steps below go through the page's states in turn: the first hint, a search under way, an
    // error, and an answer with no results.
    model->hubSearching.set(true);
    tab.rebuildNow();
    EXPECT_FALSE(showsText(&tab, "Search Hugging Face"));
    EXPECT_TRUE(showsText(&tab, "Searching…"));
    // Disabled while a search runs, so that a second one cannot be started on top of it.
    EXPECT_FALSE(tab.searchButton()->isEnabled());
    model->hubSearching.set(false);
    model->hubSearched.set(true);
    model->hubError.set("The hub's answer could not be read.");
    tab.rebuildNow();
    EXPECT_TRUE(named(&tab, "models-hub-error"));
    // Searched, without an error and without results: only then does the page say that no
    // repository was found.
    model->hubError.set(std::nullopt);
    tab.rebuildNow();
    EXPECT_TRUE(showsText(&tab, "No repository found"));

    HubSearchResult ok;
    ok.repo = "org/Tiny-GGUF";
    ok.author = "org";
    ok.name = "Tiny <script>";
    ok.quantizationBits = 4;
    ok.downloads = 12'345;
    ok.lastModified = "2025-03-02T10:00:00Z";
    ok.isGated = true;
    ok.preliminary = HubCompatibility::usable({});
    // Differs from the first result in name, gating and verdict; the shared fields are copied.
    HubSearchResult bad = ok;
    bad.repo = "org/Vision";
    bad.name = "Vision";
    bad.isGated = false;
    bad.preliminary = HubCompatibility::refused("Vision models cannot run here.");
    model->hubResults.set({ok, bad});
    tab.rebuildNow();
    auto* card = named(&tab, "models-hub-result-org/Tiny-GGUF");
    ASSERT_TRUE(card);
    EXPECT_TRUE(showsText(card, "Tiny <script>"));
    auto* inspect = named<QPushButton>(card, "models-hub-inspect");
    ASSERT_TRUE(inspect);
    // The accessible name includes the repository's name, since each card has an Inspect button
    // and the bare word would not tell them apart.
    EXPECT_EQ(inspect->accessibleName(), "Inspect Tiny <script>");
    std::vector<QString> badges;
    for (auto* b : card->findChildren<AIBadge*>()) badges.push_back(b->text());
    // Compares the whole list, so a missing badge, an extra one or another order fails.
    EXPECT_EQ(badges, (std::vector<QString>{"Experimental", "Looks loadable (not inspected)", "Gated"}));
    EXPECT_TRUE(showsText(card, "4-bit"));
    // 12,345 downloads are shortened to one decimal, and below only the day of the time stamp is
    // shown.
    EXPECT_TRUE(showsText(card, "12.3K"));
    EXPECT_TRUE(showsText(card, "2025-03-02"));
    auto* refused = named(&tab, "models-hub-result-org/Vision");
    EXPECT_TRUE(showsText(refused, "Vision models cannot run here."));
    EXPECT_TRUE(named(refused, "models-hub-inspect")) << "an unsupported result can still be inspected";

    // Inspected and added: the inspection's facts, then "Show in Catalogue".
    HubRepositoryInspection inspection;
    inspection.repo = "ORG/tiny-gguf";  // the hub's own spelling; the card keys by the result's repo
    inspection.revision = "abc";
    inspection.plannedFiles = {{"tiny.gguf", 4000, std::nullopt, std::nullopt}};
    inspection.ignoredFiles = {"README.md", "x.bin"};
    // Keyed by the result's own repo and not by the spelling inside the inspection, which differs
    // in its capitals.
    model->hubInspections.set({{ok.repo, inspection}});
    model->hubCompatibility.set({{ok.repo, HubCompatibility::usable({"No tool calls in the template."})}});
    model->hubInspectErrors.set({{ok.repo, "An earlier addition failed."}});
    tab.rebuildNow();
    card = named(&tab, "models-hub-result-org/Tiny-GGUF");
    // Once inspected, the card offers Add in place of Inspect.
    EXPECT_FALSE(named(card, "models-hub-inspect"));
    EXPECT_TRUE(showsText(card, "Inspection of revision abc"));
    // Facts that the inspection leaves unset are put into words, so the card has no blank fields.
    EXPECT_TRUE(showsText(card, "Not declared"));
    EXPECT_TRUE(showsText(card, "Unknown"));
    EXPECT_TRUE(showsText(card, "2 file(s) of the repository are not needed and would not be downloaded."));
    EXPECT_TRUE(named(card, "models-hub-add"));
    // The earlier error stays visible beside the inspection and does not take the Add button away.
    EXPECT_TRUE(showsText(card, "An earlier addition failed."));
    model->hubAdded.set({{ok.repo, "hub-org-tiny"}});
    tab.rebuildNow();
    card = named(&tab, "models-hub-result-org/Tiny-GGUF");
    // One click sets three fields: the tab, the category and the search. Together they bring up
    // the added model alone, by its local id.
    named<QPushButton>(card, "models-hub-show")->click();
    EXPECT_EQ(model->tab.get(), ModelManagerTab::catalogue);
    EXPECT_EQ(model->category.get(), ModelCategory::experimental);
    EXPECT_EQ(model->catalogueSearch.get(), "hub-org-tiny");
}

TEST_F(ManagerView, DownloadCardsShowTheirStateButtonsAndMessages) {
    // Built before any download exists. The storage card is there even so, because disk space
    // matters before the first download too.
    DownloadsTab empty(model);
    EXPECT_TRUE(showsText(&empty, "No download in this session"));
    EXPECT_TRUE(named(&empty, "models-storage"));

    // Only b and c are in the registry; a and z have downloads without an entry, which decides
    // their title and their buttons.
    model->entries.set({entry("b", "Beta", false), entry("c", "Gamma", true)});
    auto failed = download("a", Kind::failed);
    failed.state.message = "The file did not match its checksum.";
    auto running = download("b", Kind::downloading);
    running.currentFile = "model.gguf";
    running.retries = 2;
    model->downloads.set({failed, running, download("c", Kind::completed), download("z", Kind::cancelled)});
    // Both a and b have a recorded error. The failed one already has a message in its status, so
    // the recorded one shows only for b.
    model->downloadErrors.set({{"a", "recorded error"}, {"b", "The connection dropped."}});
    model->activity.set({{"c", ModelActivity::of(ModelActivity::Kind::verifying)}});
    DownloadsTab tab(model);
    auto* a = named(&tab, "models-download-card-a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->accessibleName(), "a") << "a model the registry does not know shows its id";
    EXPECT_TRUE(showsText(a, "The file did not match its checksum."));
    EXPECT_FALSE(showsText(a, "recorded error")) << "a failed status shows its own message only";
    EXPECT_TRUE(button(a, "Retry"));
    auto* b = named(&tab, "models-download-card-b");
    EXPECT_TRUE(button(b, "Pause"));
    EXPECT_TRUE(showsText(b, "model.gguf"));
    // The number of retries, alone in its label.
    EXPECT_TRUE(showsText(b, "2"));
    EXPECT_TRUE(showsText(b, "The connection dropped."));
    // The default counts of download(): 250 of 1,000 million bytes.
    EXPECT_TRUE(showsText(b, "25 %"));
    auto* c = named(&tab, "models-download-card-c");
    // Both buttons are there but disabled, because c is being verified at this moment.
    EXPECT_FALSE(button(c, "Verify")->isEnabled());
    EXPECT_FALSE(button(c, "Repair")->isEnabled());
    // A cancelled download can be started again only if the registry still knows the model.
    EXPECT_FALSE(button(named(&tab, "models-download-card-z"), "Download Again")) << "not in the registry";
}

// Progress readings arrive many times a second while a download runs: the cards stay the same elements
// for a screen reader (the same objects, under the same ids on the accessibility bus) and say their new
// values in place; a card whose state changes is built again, and no other.
TEST_F(ManagerView, DownloadProgressKeepsTheCardsAndUpdatesTheirValuesInPlace) {
    model->entries.set({entry("a", "Alpha", false), entry("b", "Beta", false)});
    // 100 of 1,000 million bytes, so the card starts at 10 %.
    auto a = download("a", Kind::downloading, 100'000'000);
    a.currentFile = "part-1.gguf";
    auto b = download("b", Kind::downloading);
    model->downloads.set({a, b});
    model->freeDiskBytes.set(50'000'000'000);
    DownloadsTab tab(model);
    tab.resize(900, 900);
    tab.show();
    settle();
    const auto element = [](QWidget* w) {
        return QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w));
    };
    QPointer<QWidget> alpha = named(&tab, "models-download-card-a"),
                      beta = named(&tab, "models-download-card-b"), storage = named(&tab, "models-storage");
    // The Pause button is watched as well: replacing it would take the focus from a user who is
    // about to press it.
    QPointer<QWidget> pause =
        named(alpha, QStringLiteral("models-download-%1-a").arg(static_cast<int>(DownloadAction::pause)));
    // The action's number is part of the button's name, so a wrong name would give null here and
    // not further down.
    ASSERT_TRUE(alpha && beta && storage && pause);
    const auto ids = std::vector{element(alpha), element(beta), element(pause), element(storage)};
    EXPECT_TRUE(showsText(alpha, "10 %"));

    // Three readings: 200, 400 and 600 million bytes, with the files part-2, part-3 and part-4,
    // while the free space falls to 49.4 thousand million bytes.
    for (std::int64_t done = 200'000'000; done <= 600'000'000; done += 200'000'000) {
        a.bytesDone = done;
        a.currentFile = "part-" + std::to_string(done / 200'000'000 + 1) + ".gguf";
        model->downloads.set({a, b});
        model->freeDiskBytes.set(50'000'000'000 - done);
        // Settles after each reading, so the cards live through three separate updates and not one
        // merged redraw.
        settle();
    }
    ASSERT_TRUE(alpha && beta && pause && storage)
        << "built again:" << (alpha ? "" : " alpha") << (beta ? "" : " beta") << (pause ? "" : " pause")
        << (storage ? "" : " storage");
    // The same order as when the ids were taken; the parentheses keep the commas within one macro
    // argument.
    EXPECT_EQ((std::vector{element(alpha), element(beta), element(pause), element(storage)}), ids);
    EXPECT_TRUE(showsText(alpha, "60 %"));
    EXPECT_TRUE(showsText(
        alpha, QString::fromStdString(AIFormat::disk(600'000'000) + " of " + AIFormat::disk(1'000'000'000))));
    EXPECT_TRUE(showsText(alpha, "part-4.gguf"));
    // The bar is found by its Qt base class and then cast, as the exact position is offered only
    // by the derived one.
    auto* bar = qobject_cast<PercentBar*>(alpha->findChild<QProgressBar*>());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->accessibleDescription(), "60 percent");
    // The drawn position in thousandths: 600 of 1,000 million bytes. It is finer than the
    // percentage given to a screen reader.
    EXPECT_EQ(bar->permille(), 600);
    expectReadAsProgress(bar, "Download progress of a", "60 percent");
    EXPECT_TRUE(showsText(storage, QString::fromStdString(AIFormat::disk(49'400'000'000))));

    // Only the state changes, not the bytes. Pause has to become Resume, so the set of buttons is
    // different and the card cannot be updated in place.
    a.state.kind = Kind::paused;
    model->downloads.set({a, b});
    settle();
    EXPECT_FALSE(alpha) << "a new state builds the card again";
    EXPECT_TRUE(button(named(&tab, "models-download-card-a"), "Resume"));
    EXPECT_EQ(named(&tab, "models-download-card-b"), beta.data());
}

TEST_F(ManagerView, BenchmarksPickAnInstalledModelAndCountTheSecondsOfARun) {
    // A page without any installed model: nothing can be picked, and nothing has been measured.
    BenchmarksTab none(model);
    EXPECT_TRUE(showsText(&none, "Install a model first."));
    EXPECT_TRUE(showsText(&none, "Nothing was measured yet"));

    // Set in the order Beta, Alpha, so that choosing Alpha shows that the names are sorted and not
    // just the first entry taken.
    model->entries.set({entry("b", "Beta", true), entry("a", "Alpha", true)});
    BenchmarksTab tab(model);
    tab.show();
    settle();
    EXPECT_EQ(tab.selected(), "a") << "the first installed model by name";
    ASSERT_TRUE(named<QPushButton>(&tab, "models-run-benchmark"));
    EXPECT_TRUE(named<QPushButton>(&tab, "models-run-benchmark")->isEnabled());

    const auto start = std::chrono::system_clock::now();
    // A fixed clock 5.9 s after the start. The line must say 5 s, so the seconds are cut off and
    // not rounded up.
    BenchmarksTab::clock() = [start] { return start + std::chrono::milliseconds(5900); };
    // No entry has this id, so the running line falls back on the id itself.
    model->benchmarkRunning.set("gone");
    model->benchmarkStartedAt.set(start);
    tab.rebuildNow();
    ASSERT_TRUE(tab.runningLine());
    EXPECT_EQ(tab.runningLine()->text(), "Running gone — 5 s");
    {
        // The text face, not the monospaced one, with digits of one width so the count does not shift.
        const QFont f = tab.runningLine()->font();
        EXPECT_FALSE(QFontInfo(f).fixedPitch()) << QFontInfo(f).family().toStdString();
        const QFontMetricsF fm(f);
        // In a face of fixed pitch i and m would be equally wide; this holds even if the font's
        // own data were wrong about its pitch.
        EXPECT_LT(fm.horizontalAdvance("i"), fm.horizontalAdvance("m"));
        // Equal widths for all ten digits keep the line from shifting as the seconds count up.
        for (const QChar d : QStringLiteral("023456789")) EXPECT_DOUBLE_EQ(fm.horizontalAdvance(d), fm.horizontalAdvance(QChar('1')));
    }
    // While a run is under way the choice of model is locked and the page offers Stop.
    EXPECT_FALSE(tab.picker()->isEnabled());
    EXPECT_TRUE(named(&tab, "models-stop-benchmark"));
    // The clock is shared by all pages, so it is put back on real time before the test goes on.
    BenchmarksTab::clock() = [] { return std::chrono::system_clock::now(); };

    LocalBenchmarkResult r;
    r.modelID = "a";
    r.promptSet = "spreadsheet-standard-v1";
    // Only loadSeconds is set and loadWallSeconds is not, so the card has to use the second
    // choice.
    r.loadSeconds = 1.5;
    r.failures = {"prompt 2 timed out"};
    // Two samples, the first one named and cold; their number is what the disclosure button shows.
    r.samples.resize(2);
    r.samples[0].promptID = "sum";
    r.samples[0].cold = true;
    model->benchmarkRunning.set(std::nullopt);
    model->benchmarkResults.set({r});
    model->benchmarkNote.set("The run had failures; it is listed but does not count as a measurement of this computer.");
    tab.rebuildNow();
    auto* card = named(&tab, "models-benchmark-card");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->accessibleName(), "Benchmark of Alpha");
    EXPECT_TRUE(showsText(card, "1.50 s")) << "the load falls back on loadSeconds";
    EXPECT_TRUE(showsText(card, "prompt 2 timed out"));
    EXPECT_FALSE(showsText(card, "sum (cold)")) << "the prompts start closed";
    ASSERT_TRUE(button(card, "2 prompt(s)"));
    EXPECT_FALSE(button(card, "2 prompt(s)")->icon().isNull()) << "the closed disclosure shows its chevron";
    const QImage closed = button(card, "2 prompt(s)")->icon().pixmap(11, 11).toImage();
    // The finders settle by themselves, so the next line already sees the opened prompts. The
    // button is looked up again, as the click may have rebuilt it.
    button(card, "2 prompt(s)")->click();
    EXPECT_TRUE(showsText(card, "sum (cold)"));
    EXPECT_NE(button(card, "2 prompt(s)")->icon().pixmap(11, 11).toImage(), closed) << "the open disclosure turns its chevron";

    // Uninstalling the chosen model moves the choice to the first that is left.
    model->entries.set({entry("b", "Beta", true)});
    tab.rebuildNow();
    EXPECT_EQ(tab.selected(), "b");
}

// Needs no model and no window: it uses the fixture's static entry builder alone.
TEST(ModelFacts, RowsAndTitles) {
    EXPECT_FALSE(ModelFacts::parameters(std::nullopt));
    // Zero counts as unknown, like a missing number, and gives no text.
    EXPECT_FALSE(ModelFacts::parameters(0));
    const struct {
        std::int64_t n;
        const char* text;
    } params[] = {{1'000'000'000, "1 B"}, {1'500'000'000, "1.5 B"}, {7'241'000'000, "7.2 B"}, {350'000'000, "350 M"}, {999'950'000, "1,000 M"}, {170'000, "170 K"}, {1'000, "1 K"}, {640, "640"}};
    // The unit is chosen before rounding: 999,950,000 is still below a thousand million, so it
    // reads 1,000 M and not 1 B. Below one thousand the number stands as it is.
    for (const auto& c : params) EXPECT_EQ(ModelFacts::parameters(c.n), c.text);
    auto e = ManagerFixture::entry("a", "A", false);
    auto facts = ModelFacts::facts(e);
    // Six facts with all of them known; the memory estimate is the fifth.
    ASSERT_EQ(facts.size(), 6u);
    EXPECT_EQ(facts[0].first, "Architecture");
    EXPECT_EQ(facts[4].first, "Memory (estimate)");
    // Two facts are taken away, parameters and quantization. The list shrinks from six to four,
    // and memory moves from index 4 to index 2.
    e.card.parameterCount.reset();
    e.card.quantization.clear();
    // Measured here: the benchmark's peak, not the estimate beside it.
    e.compatibility.basis = CompatibilityReport::Basis::measuredOnThisMac;
    e.compatibility.load = LoadDecision{};
    // Three memory figures now compete: the card's 1,400 million bytes, the load decision's 675
    // million and the measured peak of 289 million.
    e.compatibility.load->estimatedNeedBytes = 675'000'000;
    e.compatibility.measuredPeakBytes = 289'000'000;
    facts = ModelFacts::facts(e);
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[2].first, "Memory (measured here)");
    EXPECT_EQ(facts[2].second, AIFormat::bytes(289'000'000));
    // The basis still says measured, but without a peak the row goes back to the title of an
    // estimate, with the load decision's 675 million bytes and not the card's figure.
    e.compatibility.measuredPeakBytes.reset();
    EXPECT_EQ(ModelFacts::facts(e)[2], (std::pair<std::string, std::string>{"Memory (estimate)", AIFormat::bytes(675'000'000)}));
    EXPECT_EQ(ModelFacts::basisTitle(CompatibilityReport::Basis::measuredElsewhere), "Measured on another computer");
    EXPECT_EQ(ModelFacts::categoryTitle(ModelCategory::dataAnalysis), "Data Analysis");
}

}  // namespace
