// The provider settings page under Qt's offscreen platform, over the model and its fake services: the
// page's sections, a provider row's key and tests, the endpoint editor with its plain-HTTP approval,
// the default model and router, the host settings' fields and switches, the custom rules (whose value
// is committed only when editing ends), outside text shown as plain text, and a page closed while its
// work is still running.

#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/Kit.hpp"
#include "AIModelsUI/Views/ProviderSettingsDiagnostics.hpp"
#include "AIModelsUI/Views/ProviderSettingsEndpointEditor.hpp"
#include "AIModelsUI/Views/ProviderSettingsRow.hpp"
#include "AIModelsUI/Views/ProviderSettingsRules.hpp"
#include "AIModelsUI/Views/ProviderSettingsSections.hpp"
#include "AIModelsUI/Views/ProviderSettingsView.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "AIModelsUI/tests/support/ProviderSettingsFakes.hpp"
#include "DiduzAI/Credentials.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Secrets/SecretServiceStore.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace ProviderSettingsTesting;
using DiduzUITest::app;

// The tests search for the middle run 0123456789 and not for the whole key: a search for the whole
// string would miss a mask that hides too little.
constexpr const char* openAIKey = "sk-proj-0123456789abcdefWXYZ";

// The page over a bench; deferred deletions are run so that rebuilt blocks are really gone.
struct Page {
    // Declared before the view, so the view is destroyed first and the bench with its model is
    // still there while the view goes.
    Bench bench;
    std::unique_ptr<ProviderSettingsView> view;
    // The page is built but not shown, so a test can look at the state before the first reload and
    // call show() itself when it needs one. The application has to exist before the view, the
    // first widget.
    explicit Page(std::shared_ptr<FakeServices> s = std::make_shared<FakeServices>()) : bench(std::move(s)) {
        app();
        view = std::make_unique<ProviderSettingsView>(bench.model);
        view->resize(900, 1400);
    }
    // Runs the bench's queued work as well as Qt's events. A test that wants to see a state in
    // between, such as a save under way, calls flush() alone, which leaves the bench's work
    // waiting.
    void settle() {
        bench.settle();
        flush();
    }
    // Runs what the event loop would: queued shows of new children and deferred deletions.
    static void flush() {
        // processEvents does not deliver deferred deletions, so they are sent separately; without
        // that, findChildren would still find the widgets of a block that has been replaced.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives null when no cloud row has this kind. Rows are looked up by kind, so the tests do not
    // depend on the order in which the page lists them.
    ProviderRow* cloud(HalyxCore::ProviderKind kind) const {
        for (auto* r : view->cloudRows())
            if (r->status().identity.kind == kind) return r;
        return nullptr;
    }
};

// Every label under `root` that shows `text`, as plain text only.
std::vector<QLabel*> labelsShowing(QWidget* root, const QString& text) {
    // The match is on the whole text, and hidden labels count too, unlike in showsText.
    std::vector<QLabel*> out;
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text) out.push_back(l);
    return out;
}

// isVisibleTo asks whether the label would show if `root` were shown, so this works on a page that
// was never shown, where isVisible would be false throughout.
bool showsText(QWidget* root, const QString& fragment) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && l->text().contains(fragment)) return true;
    return false;
}

// The texts come in the order findChildren gives; the tests read the first one as the state of the
// key.
std::vector<QString> badgeTexts(ProviderRow* row) {
    std::vector<QString> out;
    for (auto* b : row->badgeRow()->findChildren<AIBadge*>()) out.push_back(b->text());
    return out;
}

}  // namespace

TEST(ProviderSettingsPage, OneConfiguredProviderShowsItsMaskedKeyAndNeverTheKey) {
    auto services = std::make_shared<FakeServices>();
    // The key is stored before the page exists, under the account name made of "provider." and the
    // provider's name.
    services->keys.setSecret(openAIKey, "provider.openAI");
    Page page(services);
    page.view->show();
    page.settle();

    // Providers without a key have a row as well, as the Anthropic check below shows, so this
    // number changes when a cloud provider is added or removed.
    ASSERT_EQ(page.view->cloudRows().size(), 10u);
    auto* row = page.cloud(HalyxCore::ProviderKind::openAI);
    ASSERT_NE(row, nullptr);
    // at() throws when the model has no masked key for the provider, which fails the test here
    // instead of comparing with an empty text further down.
    const auto masked = page.bench.model->masked().at("openAI");
    EXPECT_EQ(masked.find("0123456789"), std::string::npos);
    const auto badges = badgeTexts(row);
    ASSERT_FALSE(badges.empty());
    EXPECT_EQ(badges[0], QString::fromStdString("Key " + masked));
    EXPECT_EQ(badgeTexts(page.cloud(HalyxCore::ProviderKind::anthropic))[0], QStringLiteral("No key"));
    // The spoken summary says a key is stored, without any of it.
    EXPECT_FALSE(row->headerButton()->accessibleDescription().contains(QString::fromStdString(masked)));

    // Expanded, the stored form shows the masked key; nothing on the page holds the key itself.
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_TRUE(row->isExpanded());
    EXPECT_TRUE(row->storedKey()->isVisibleTo(row));
    EXPECT_FALSE(row->keyField()->isVisibleTo(row));
    // findChildren returns hidden widgets too, so these two loops also cover the collapsed rows
    // and the key field that the stored form replaces.
    for (auto* l : page.view->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains(QStringLiteral("0123456789")));
    for (auto* e : page.view->findChildren<QLineEdit*>()) EXPECT_FALSE(e->text().contains(QStringLiteral("0123456789")));

    // The introduction names the key store in use.
    EXPECT_TRUE(showsText(page.view.get(), QStringLiteral("Keys stay in the Secret Service")));
    // The macOS name for a key store must not turn up in the text shown on this platform.
    EXPECT_FALSE(showsText(page.view.get(), QStringLiteral("Keychain")));
}

// A provider turned off while the settings cannot be saved stays on, switch included, every time.
TEST(ProviderSettingsPage, ASwitchWhoseSaveFailsShowsTheStoredState) {
    auto services = std::make_shared<FakeServices>();
    Page page(services);
    page.view->show();
    page.settle();
    auto* row = page.cloud(HalyxCore::ProviderKind::openRouter);
    ASSERT_NE(row, nullptr);
    // The switch has to start on: the clicks below ask to turn the provider off, and each refusal
    // is recognised by the switch being on again.
    ASSERT_TRUE(row->enabledSwitch()->isChecked());
    services->failProviderWrites = true;
    // Twice, because a switch left off by the first refusal would be turned back on by the second
    // click, and that click would then ask for the opposite of what is tested.
    for (int attempt = 0; attempt < 2; ++attempt) {
        row->enabledSwitch()->click();
        page.settle();
        EXPECT_TRUE(row->enabledSwitch()->isChecked()) << attempt;
        EXPECT_TRUE(page.bench.model->message().has_value());
    }
    // With writes working again the same click goes through, which shows that the switch was held
    // on by the failed save and not by the page itself.
    services->failProviderWrites = false;
    row->enabledSwitch()->click();
    page.settle();
    EXPECT_FALSE(row->enabledSwitch()->isChecked());
    EXPECT_FALSE(page.bench.model->settings().preferences(row->status().identity).enabled);
}

TEST(ProviderSettingsPage, AKeyIsTypedInAPasswordFieldAndClearedOnceHandedOver) {
    Page page;
    auto* row = page.cloud(HalyxCore::ProviderKind::mistral);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    ASSERT_EQ(row->keyField()->echoMode(), QLineEdit::Password);
    // An empty field offers nothing to save; the button is checked again after three spaces, which
    // do not enable it either.
    EXPECT_FALSE(row->saveKeyButton()->isEnabled());
    EXPECT_EQ(row->saveKeyButton()->text(), QStringLiteral("Save in Secret Service"));

    // A blank key: the field is cleared and the model's refusal shows in the banner.
    QTest::keyClicks(row->keyField(), QStringLiteral("   "));
    EXPECT_FALSE(row->saveKeyButton()->isEnabled());
    // Return reaches the save even though the button is disabled, so it is the model that has to
    // refuse the blank key, and the refusal appears in the banner.
    QTest::keyClick(row->keyField(), Qt::Key_Return);
    page.settle();
    EXPECT_TRUE(row->keyField()->text().isEmpty());
    EXPECT_TRUE(page.view->banner()->isVisibleTo(page.view.get()));

    // The key store is written off the main thread: until it answers, the row says so and waits.
    QTest::keyClicks(row->keyField(), QStringLiteral("mist-0123456789abcdef"));
    QTest::mouseClick(row->saveKeyButton(), Qt::LeftButton);
    // flush() and not settle(): the write is still waiting in the bench, so the store has no key
    // yet and the row is in its waiting state. After settle() the next four checks would no longer
    // hold.
    Page::flush();
    EXPECT_EQ(page.bench.services->keys.secret("provider.mistral"), std::nullopt);
    EXPECT_EQ(row->saveKeyButton()->text(), QStringLiteral("Saving…"));
    EXPECT_FALSE(row->saveKeyButton()->isEnabled());
    EXPECT_FALSE(row->keyField()->isEnabled());
    page.settle();
    // Now the queued write has run. The field is emptied and the stored form takes its place, so
    // the typed key does not stay in the widget.
    EXPECT_EQ(page.bench.services->keys.secret("provider.mistral"), "mist-0123456789abcdef");
    EXPECT_TRUE(row->keyField()->text().isEmpty());
    EXPECT_TRUE(row->storedKey()->isVisibleTo(row));
    EXPECT_FALSE(page.view->banner()->isVisibleTo(page.view.get())) << "a saved key clears the failure";

    // Opening another row closes this one.
    QTest::mouseClick(page.cloud(HalyxCore::ProviderKind::google)->headerButton(), Qt::LeftButton);
    EXPECT_FALSE(row->isExpanded());
    EXPECT_FALSE(row->detail()->isVisibleTo(row));
}

// A keyring that takes the call and never answers (its default collection waits on a prompt nobody
// shows): the page goes on painting while the key is being saved, and the save fails with the store's
// sentence once its limit has passed. The keyring is a fake on a private session bus.
TEST(ProviderSettingsPage, AKeyringThatNeverAnswersLeavesThePagePaintingAndTheSaveFailsWithAMessage) {
    // The application is needed before the processes and the model: queued calls are delivered to
    // qApp.
    app();
    // access gives 0 when the file exists and may be executed. A machine without the daemon or the
    // Python module skips the test instead of failing it.
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    if (QProcess::execute("/usr/bin/python3", {"-c", "import dbus"}) != 0) GTEST_SKIP() << "python3-dbus is not installed";
    QProcess daemon;
    // --nofork keeps the daemon as the direct child, so that kill() at the end reaches it.
    // --print-address=1 writes the bus address to standard output, where it is read below.
    daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(10'000));
    // The address comes as one line; trimmed() takes off the line end, which would otherwise
    // become part of the environment variable.
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // It owns the keyring's name and leaves every call it is sent unanswered.
    QProcess keyring;
    // The script prints "ready" after it has taken the name, and flushes because output to a pipe
    // is buffered. Its sleep of 600 seconds is far longer than the 30 seconds the test waits at
    // most.
    keyring.start("/usr/bin/python3", {"-c",
                                       "import dbus, sys, time\n"
                                       "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                                       "bus.request_name('org.freedesktop.secrets')\n"
                                       "print('ready', flush=True)\n"
                                       "time.sleep(600)\n",
                                       QString::fromUtf8(address)});
    // Without this wait the store could call before the name is owned, and would then meet a
    // missing service and not a silent one.
    ASSERT_TRUE(keyring.waitForReadyRead(10'000));
    // The earlier address is copied into a string, because the pointer getenv returns need not
    // survive the setenv that follows. An empty string here stands for a variable that was not
    // set.
    const std::string before = ::getenv("DBUS_SESSION_BUS_ADDRESS") ? ::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);

    // Brings a task to the main thread by a queued call on qApp, so it runs when the test's loop
    // processes events. The shared_ptr makes the lambda copyable whatever the task itself allows.
    struct QtMain final : Platform::Executor {
        void post(Task task) override {
            auto shared = std::make_shared<Task>(std::move(task));
            QMetaObject::invokeMethod(qApp, [shared] { (*shared)(); }, Qt::QueuedConnection);
        }
    } main;
    // Real pool threads take the place of the bench's queue here: the call that waits for the
    // keyring blocks one of them and leaves the main thread free to paint.
    struct Pool final : Platform::Executor {
        void post(Task task) override { Platform::ThreadPool::shared().submit(std::move(task)); }
    } pool;
    auto services = std::make_shared<FakeServices>();
    // Two seconds keep the test short; the message checked below repeats this limit, so both have
    // to be changed together.
    Platform::SecretServiceOptions limit;
    limit.callTimeout = std::chrono::milliseconds(2000);
    // This is the real credential store over the real Secret Service client, in place of the fake
    // one the other tests use.
    services->keyStore = std::make_shared<DiduzAI::DiduzKeychainCredentialStore>(std::make_shared<Platform::SecretServiceStore>(limit));
    // Both executors are declared before the model and so are destroyed after it.
    auto model = ProviderSettingsModel::make(services, main, pool);
    {
        // The view lives in a scope of its own, so it is gone before the bus address is restored
        // and the two processes are killed.
        ProviderSettingsView view(model);
        view.resize(900, 1400);
        view.show();
        ProviderRow* row = nullptr;
        for (auto* r : view.cloudRows())
            if (r->status().identity.kind == HalyxCore::ProviderKind::mistral) row = r;
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->headerButton(), Qt::LeftButton);
        QTest::keyClicks(row->keyField(), QStringLiteral("mist-0123456789abcdef"));

        // Paints of the row, asked for every 50 ms: they arrive only while the main thread is free.
        struct PaintCounter : QObject {
            int paints = 0;
            // Returning false passes the event on, so the row still paints while it is being
            // counted.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        row->installEventFilter(&counter);
        // The row is the context object of the connection, so the timer's calls end if the row is
        // destroyed.
        QTimer ask;
        QObject::connect(&ask, &QTimer::timeout, row, [row] { row->update(); });
        ask.start(50);

        QTest::mouseClick(row->saveKeyButton(), Qt::LeftButton);
        // Checked before any event is processed: the click itself has to put the row in its saving
        // state.
        EXPECT_EQ(row->saveKeyButton()->text(), QStringLiteral("Saving…"));
        QElapsedTimer clock;
        clock.start();
        int paintsWhileSaving = 0;
        // Ends as soon as the model has a message. The limit of 30 seconds only matters when the
        // save never fails, and the assertion after the loop reports that case.
        while (!model->message() && clock.elapsed() < 30'000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            // The count is taken over while the key is still listed as being saved, so paints that
            // arrive after the failure do not help the check below.
            if (model->savingKeys().contains("mistral")) paintsWhileSaving = counter.paints;
        }
        ask.stop();
        ASSERT_TRUE(model->message()) << "the save never failed";
        // In two seconds, a request every 50 ms makes about 40 paints. Asking for more than 10
        // leaves room for a slow machine, while a blocked main thread would deliver next to none.
        EXPECT_GT(paintsWhileSaving, 10) << "the row stopped painting while the key was being saved";
        EXPECT_NE(model->message()->find("did not answer within 2 seconds"), std::string::npos) << *model->message();
        // The message is shown on the page, so it must not carry the key that could not be saved.
        EXPECT_EQ(model->message()->find("0123456789"), std::string::npos);
        EXPECT_TRUE(view.banner()->isVisibleTo(&view));
        // After the failure the row has to be usable again: the key is no longer marked as being
        // saved and the field takes input.
        EXPECT_FALSE(model->savingKeys().contains("mistral"));
        EXPECT_TRUE(row->keyField()->isEnabled());
        model->close();
    }
    // A variable that was absent is removed again and not set to an empty text, since code that
    // reads it can tell the two apart.
    if (before.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else ::setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
    // The client goes before the bus it is connected to, and each kill is followed by a wait, so
    // no process is still running when its QProcess is destroyed.
    keyring.kill();
    keyring.waitForFinished();
    daemon.kill();
    daemon.waitForFinished();
}

TEST(ProviderSettingsPage, ATestRunsOncePerProviderAndEndsInADiagnostic) {
    Page page;
    page.bench.services->onTest = [](const ProviderIdentity& identity) {
        ConnectionDiagnostic d;
        d.identity = identity;
        d.outcome = ConnectionDiagnostic::Outcome::invalidKey;
        d.message = "<b>401</b> Incorrect API key provided.";
        d.httpStatus = 401;
        // The duration is in seconds: 0.4 is spoken as "400 ms" in the accessible name checked at
        // the end.
        d.duration = 0.4;
        return d;
    };
    auto* row = page.cloud(HalyxCore::ProviderKind::openAI);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    QTest::mouseClick(row->testButton(), Qt::LeftButton);
    // The button is disabled by the click, before the queued test has run, so a second click
    // cannot start another test of the same provider. settle() runs the test and the button comes
    // back.
    EXPECT_FALSE(row->testButton()->isEnabled());
    page.settle();
    EXPECT_TRUE(row->testButton()->isEnabled());
    auto* card = row->findChild<DiagnosticView*>();
    ASSERT_NE(card, nullptr);
    // The format is checked besides the text, because text() returns the string as it was set: a
    // label that rendered the tags as bold would pass the second check alone.
    EXPECT_EQ(card->explanationLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->explanationLabel()->text(), QStringLiteral("<b>401</b> Incorrect API key provided."));
    // A rejected key is shown in the warning tone.
    EXPECT_EQ(card->card().tone, Tone::warn);
    EXPECT_NE(std::find(badgeTexts(row).begin(), badgeTexts(row).end(), QStringLiteral("Key rejected")), badgeTexts(row).end());
    // A screen reader hears the card as sentences, the explanation's own full stop not doubled.
    EXPECT_EQ(card->accessibleName().toStdString(),
              card->card().title + ". <b>401</b> Incorrect API key provided. HTTP: 401. Duration: 400 ms");
}

TEST(ProviderSettingsPage, AModelListShowsSixtyModelsAndCountsTheRest) {
    Page page;
    std::vector<std::string> ids;
    // 61 is one more than the list shows, the smallest number that brings up the line about the
    // rest: 60 rows and "1 more".
    for (int i = 0; i < 61; ++i) ids.push_back("model-" + std::to_string(i));
    // The ids are captured by value, so the function kept in the fake has its own list.
    page.bench.services->onModels = [ids](const ProviderIdentity& identity) { return listing(identity, ids); };
    auto* row = page.cloud(HalyxCore::ProviderKind::openAI);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    QTest::mouseClick(row->discoverButton(), Qt::LeftButton);
    page.settle();
    ASSERT_NE(row->modelsToggle(), nullptr);
    EXPECT_TRUE(row->modelsToggle()->isChecked()) << "Discover Models opens the list";
    EXPECT_TRUE(row->modelsToggle()->text().startsWith(QStringLiteral("61 model(s), listed")));
    EXPECT_EQ(row->modelList()->findChildren<DiscoveredModelRow*>().size(), 60);
    EXPECT_TRUE(showsText(row->modelList(), QStringLiteral("1 more model(s) not shown.")));
    // The default-model picker of the provider lists None and the models.
    bool picker = false;
    for (auto* box : row->findChildren<QComboBox*>())
        if (box->accessibleName() == QStringLiteral("Default model of this provider")) {
            picker = true;
            // 62 is None plus all 61 models: the limit of sixty applies to the list of rows and
            // not to this picker.
            EXPECT_EQ(box->count(), 62);
            EXPECT_EQ(box->itemText(0), QStringLiteral("None"));
        }
    EXPECT_TRUE(picker);
}

TEST(ProviderSettingsPage, OutsideTextIsShownAsPlainText) {
    Page page;
    // Without an id the draft makes a new endpoint. Its name carries tags, a link and an
    // ampersand, each of which would look different if the label treated it as markup.
    auto draft = EndpointDraft{std::nullopt, "<i>Lab</i> & <a href=x>co</a>", "https://lab.example.com/v1", "", ""};
    ASSERT_EQ(page.bench.model->saveEndpoint(draft).kind, EndpointSaveResult::Kind::saved);
    // The message is set on the model directly, so the banner is tested with text that stands for
    // any failure from outside.
    page.bench.model->message.set(std::string("<b>disk</b> full"));
    Page::flush();
    ASSERT_EQ(page.view->endpointRows().size(), 1u);
    const auto name = QStringLiteral("<i>Lab</i> & <a href=x>co</a>");
    const auto shown = labelsShowing(page.view->endpointRows()[0], name);
    // An empty result would let the loop below pass without having checked a single label.
    ASSERT_FALSE(shown.empty());
    for (auto* l : shown) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    const auto banner = labelsShowing(page.view->banner(), QStringLiteral("<b>disk</b> full"));
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(banner[0]->textFormat(), Qt::PlainText);
    // Every label of the page is plain text (the page shows no markup of its own).
    for (auto* l : page.view->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST(ProviderSettingsPage, EndpointsHostsAndTheRuntimesOfThisComputer) {
    auto services = std::make_shared<FakeServices>();
    // This number comes back in the sentence about installed models checked below.
    services->installed = 3;
    Page page(services);
    // No endpoints and no approved hosts: only the add row.
    EXPECT_EQ(page.view->endpointRows().size(), 0u);
    EXPECT_EQ(page.view->approvedHosts(), nullptr);
    // This counts the items of the layout, dividers included, and not the endpoints.
    EXPECT_EQ(page.view->endpointsGroup()->rows()->count(), 1);
    EXPECT_TRUE(showsText(page.view->localGroup(), QStringLiteral("Local (llama.cpp)")));
    EXPECT_TRUE(showsText(page.view->localGroup(), QStringLiteral("Open models run on this computer. 3 model(s) installed.")));
    // Before the first reload the on-device row shows only a spinner.
    EXPECT_NE(page.view->localGroup()->findChild<QWidget*>(QStringLiteral("ai-settings-on-device-loading")), nullptr);

    // The approval is written to the services behind the model's back, so the page learns of it
    // from refreshStores().
    page.bench.services->approveInsecureHost("192.168.1.20");
    page.bench.model->refreshStores();
    Page::flush();
    ASSERT_NE(page.view->approvedHosts(), nullptr);
    EXPECT_EQ(page.view->endpointsGroup()->rows()->count(), 3);  // hosts, divider, add row
    QPushButton* revoke = nullptr;
    // The button is found by its accessible name, which carries the host: with several hosts, the
    // visible titles alone might not tell the buttons apart.
    for (auto* b : page.view->approvedHosts()->findChildren<QPushButton*>())
        if (b->accessibleName() == QStringLiteral("Revoke plain HTTP for 192.168.1.20")) revoke = b;
    ASSERT_NE(revoke, nullptr);
    QTest::mouseClick(revoke, Qt::LeftButton);
    Page::flush();
    // The block goes together with its last host and its divider, so the pointers taken from it
    // above must not be used after this flush.
    EXPECT_EQ(page.view->approvedHosts(), nullptr);
    EXPECT_EQ(page.view->endpointsGroup()->rows()->count(), 1);

    // Showing the page starts the reload and settle() lets it finish, which is what replaces the
    // spinner by an answer.
    page.view->show();
    page.settle();
    // The fake's on-device model is unavailable on this device: the reason, and no spinner.
    EXPECT_EQ(page.view->localGroup()->findChild<QWidget*>(QStringLiteral("ai-settings-on-device-loading")), nullptr);
    // The expected sentence is asked of the reason itself, so a change of its wording does not
    // break the test.
    const auto reason = DiduzIntelligence::UnavailableReason(DiduzIntelligence::UnavailableReason::Kind::deviceNotEligible);
    EXPECT_TRUE(showsText(page.view->localGroup(), QString::fromStdString(reason.explanation())));
}

// A ready on-device model is described by what it is in this build, the smallest local model in the
// model helper, and by no runtime that would run tools of its own.
TEST(ProviderSettingsPage, AReadyOnDeviceModelSaysWhatRunsIt) {
    auto services = std::make_shared<FakeServices>();
    services->installed = 2;
    // With a name set, the fake reports a ready model; the test before this one leaves it unset
    // and gets the unavailable reason.
    services->onDeviceModel = "Tiny Chat 0.5B";
    Page page(services);
    page.view->show();
    page.settle();
    QWidget* local = page.view->localGroup();
    EXPECT_TRUE(showsText(local, QStringLiteral("Tiny Chat 0.5B")));
    EXPECT_TRUE(showsText(
        local, QStringLiteral("Text only. It has no tool calling through Zelk Vedur: it is the smallest "
                              "installed local model, run on this computer by the local model helper.")));
    EXPECT_FALSE(showsText(local, QStringLiteral("runs tools by itself")));
}

TEST(EndpointEditor, ANewEndpointOverPlainHTTPAsksForApprovalFirst) {
    Page page;
    QTest::mouseClick(page.view->addEndpointButton(), Qt::LeftButton);
    EndpointEditor* editor = page.view->endpointEditor();
    ASSERT_NE(editor, nullptr);
    // Either form of modality will do, as both keep the page behind the editor from being used
    // while it is open.
    EXPECT_TRUE(editor->isModal() || editor->windowModality() == Qt::WindowModal);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Add an OpenAI-Compatible Endpoint"));
    EXPECT_EQ(editor->baseURLField()->text(), QStringLiteral("https://"));
    EXPECT_EQ(editor->keyLabel()->text(), QStringLiteral("API key"));
    EXPECT_EQ(editor->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Three spaces are not a name, so Save stays disabled.
    QTest::keyClicks(editor->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText(QStringLiteral("Lab server"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    // Plain HTTP to a public host: the store's refusal, no card.
    editor->baseURLField()->setText(QStringLiteral("http://203.0.113.9/v1"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // A refusal and the approval card exclude each other: here there is an error and no host to
    // approve, and for the local address below it is the other way round.
    EXPECT_FALSE(editor->error().empty());
    EXPECT_TRUE(editor->approvalHost().empty());
    EXPECT_TRUE(page.bench.services->store->current().endpoints.empty());

    // Plain HTTP on the local network: the card names the host in its note and its button.
    editor->baseURLField()->setText(QStringLiteral("http://192.168.1.20:8080/v1"));
    QTest::keyClicks(editor->keyField(), QStringLiteral("sk-lab-0123456789abcdef"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_EQ(editor->approvalHost(), "192.168.1.20");
    EXPECT_TRUE(editor->error().empty());
    EXPECT_EQ(editor->approveButton()->text(), QStringLiteral("Approve Plain HTTP for 192.168.1.20 and Save"));
    EXPECT_TRUE(showsText(editor, QStringLiteral("“192.168.1.20” is on your local network")));
    // The first Save only asks. Neither the endpoint nor the approval is stored until the card's
    // own button is pressed.
    EXPECT_TRUE(page.bench.services->store->current().endpoints.empty());
    // On the bus the card reads as drawn: its note and its explanation, then its button.
    {
        // The card is reached as the parent of its button, so the button has to stay a direct
        // child of the card.
        QWidget* card = editor->approveButton()->parentWidget();
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(card);
        ASSERT_NE(ax, nullptr);
        std::vector<QObject*> shown;
        // The accessible children include hidden ones, which a screen reader would pass over, so
        // they are left out before the order is checked.
        for (int i = 0; i < ax->childCount(); ++i)
            if (QAccessibleInterface* c = ax->child(i); c && !c->state().invisible)
                shown.push_back(c->object());
        // The note, the explanation and the button make three; with fewer, the checks of first and
        // last would prove little.
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.back(), editor->approveButton()) << "the button comes last";
        EXPECT_NE(qobject_cast<InlineNote*>(shown.front()), nullptr) << "the note comes first";
    }

    QTest::mouseClick(editor->approveButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_EQ(page.view->endpointEditor(), nullptr) << "a successful save closes the editor";
    const auto stored = page.bench.services->store->current();
    ASSERT_EQ(stored.endpoints.size(), 1u);
    // The approval and the endpoint are stored by the same press, so the saved address is already
    // allowed when it is used.
    EXPECT_EQ(stored.approvedInsecureHosts, std::vector<std::string>{"192.168.1.20"});
    // The id is given out by the save, so it is read back from the store to find the account of
    // the key.
    EXPECT_EQ(page.bench.services->keys.secret("endpoint." + stored.endpoints[0].id), "sk-lab-0123456789abcdef");
    ASSERT_EQ(page.view->endpointRows().size(), 1u);
    EXPECT_NE(std::find(badgeTexts(page.view->endpointRows()[0]).begin(), badgeTexts(page.view->endpointRows()[0]).end(),
                        QStringLiteral("Plain HTTP")),
              badgeTexts(page.view->endpointRows()[0]).end());
}

// A name of white space of any kind, the no-break space a paste brings along included, is no name: Save
// answers with the reason and stores nothing, neither endpoint nor key.
TEST(EndpointEditor, ANameOfWhiteSpaceIsRefused) {
    Page page;
    // A tab, a no-break space, a mix with an em space, an ideographic space and a line separator.
    // Trimming that knew only ASCII spaces would catch the first and let the other four through.
    const char* blanks[] = {"\t", "\u00A0", " \u00A0\u2003 ", "\u3000", "\u2028"};
    for (const char* blank : blanks) {
        QTest::mouseClick(page.view->addEndpointButton(), Qt::LeftButton);
        EndpointEditor* editor = page.view->endpointEditor();
        ASSERT_NE(editor, nullptr);
        // Plain HTTP to this computer is accepted without approval, as the save at the end of this
        // test shows, so the name is the only ground for refusal here.
        editor->baseURLField()->setText(QStringLiteral("http://127.0.0.1:48193/v1"));
        editor->nameField()->setText(QString::fromUtf8(blank));
        QTest::keyClicks(editor->keyField(), QStringLiteral("sk-lab-0123456789abcdef"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        Page::flush();
        // Comparing with the pointer from before shows that it is the same editor and not a new
        // one opened in its place.
        ASSERT_EQ(page.view->endpointEditor(), editor) << "the editor stays open";
        EXPECT_EQ(editor->error(), "Give the endpoint a name.");
        EXPECT_TRUE(page.bench.services->store->current().endpoints.empty());
        EXPECT_TRUE(page.bench.services->keys.accounts().empty());
        // The editor is closed in each round, so the next one starts from a fresh form without the
        // earlier name, key or error.
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        Page::flush();
    }
    // White space around a name is not kept.
    QTest::mouseClick(page.view->addEndpointButton(), Qt::LeftButton);
    EndpointEditor* editor = page.view->endpointEditor();
    ASSERT_NE(editor, nullptr);
    editor->baseURLField()->setText(QStringLiteral("http://127.0.0.1:48193/v1"));
    editor->nameField()->setText(QStringLiteral("\u00A0Lab\u00A0"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    Page::flush();
    ASSERT_EQ(page.bench.services->store->current().endpoints.size(), 1u);
    // The no-break spaces on both sides are taken off: the stored name has three letters.
    EXPECT_EQ(page.bench.services->store->current().endpoints[0].name, "Lab");
}

TEST(EndpointEditor, EditingKeepsTheStoredKeyAndCancelStoresNothing) {
    Page page;
    ASSERT_EQ(page.bench.model->saveEndpoint({std::nullopt, "Lab", "https://lab.example.com/v1", "qwen", "sk-old-0123456789"}).kind,
              EndpointSaveResult::Kind::saved);
    Page::flush();
    // The id is kept because the key's account is named after it, and the checks below look the
    // key up by that name.
    const auto id = page.bench.services->store->current().endpoints.at(0).id;
    // draft() fills the editor from the stored row, its id included, so Save changes this endpoint
    // and does not add a second one.
    page.view->editEndpoint(page.bench.model->draft(page.bench.model->endpointRows().at(0)));
    EndpointEditor* editor = page.view->endpointEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Edit Endpoint"));
    EXPECT_EQ(editor->keyLabel()->text(), QStringLiteral("New API key"));
    // The stored key is not put into the field. An empty field on Save means that the key stays as
    // it is, which the check after the save confirms.
    EXPECT_TRUE(editor->keyField()->text().isEmpty());
    EXPECT_EQ(editor->defaultModelField()->text(), QStringLiteral("qwen"));
    editor->nameField()->setText(QStringLiteral("Lab 2"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_EQ(page.bench.services->store->current().endpoints.at(0).name, "Lab 2");
    EXPECT_EQ(page.bench.services->keys.secret("endpoint." + id), "sk-old-0123456789");

    page.view->editEndpoint(page.bench.model->draft(page.bench.model->endpointRows().at(0)));
    // The earlier editor was closed by its save and is gone, so the pointer is fetched again.
    editor = page.view->endpointEditor();
    editor->nameField()->setText(QStringLiteral("Changed"));
    QTest::keyClicks(editor->keyField(), QStringLiteral("sk-typed-but-cancelled"));
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_EQ(page.view->endpointEditor(), nullptr);
    // Neither the new name nor the typed key has left the editor: both stores still hold what the
    // first edit left.
    EXPECT_EQ(page.bench.services->store->current().endpoints.at(0).name, "Lab 2");
    EXPECT_EQ(page.bench.services->keys.secret("endpoint." + id), "sk-old-0123456789");
}

TEST(ProviderSettingsRouter, PickerAndPreviewFollowTheModel) {
    Page page;
    // No provider lists this model, which is how a default looks after its model has been
    // withdrawn. It is written to the services directly, so refreshStores() has to bring it to the
    // model.
    page.bench.services->setDefaultModel(HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-gone"));
    page.bench.model->refreshStores();
    RouterSection* router = page.view->router();
    QComboBox* picker = router->defaultModelPicker();
    ASSERT_GE(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("None"));
    // A default that cannot be found keeps an entry of its own and stays selected; otherwise the
    // picker would show None while a default is still stored.
    EXPECT_EQ(picker->itemText(1), QStringLiteral("gpt-gone (not available now)"));
    EXPECT_EQ(picker->currentIndex(), 1);
    // Before the first router refresh: the progress indicator only.
    EXPECT_NE(router->preview()->findChild<QWidget*>(QStringLiteral("ai-settings-router-loading")), nullptr);

    // Picking None clears the default.
    picker->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt emits when a user picks an entry, so the
    // test emits it itself.
    Q_EMIT picker->activated(0);
    EXPECT_EQ(page.bench.services->store->current().defaultModel, std::nullopt);
    // The entry for the missing model was there only because it was the default. Once that is
    // cleared, None is all that is left.
    EXPECT_EQ(picker->count(), 1);

    QComboBox* mode = router->routerModePicker();
    // The number of entries covers all router modes, so a new mode changes it. Entry 1 is Local
    // Only, as the stored value below shows.
    EXPECT_EQ(mode->count(), 7);
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    EXPECT_EQ(page.bench.services->store->current().routerMode, DiduzAI::RouterMode::localOnly);
    // The row explains the mode that is stored, in the sentence the model has for it.
    EXPECT_EQ(router->routerModeRow()->detailLabel()->text(),
              QString::fromStdString(ProviderSettingsModel::routerModeDescription(DiduzAI::RouterMode::localOnly)));
    page.settle();
    EXPECT_EQ(router->preview()->findChild<QWidget*>(QStringLiteral("ai-settings-router-loading")), nullptr);
    // With Local Only chosen and no local model offered by the fake, the refreshed preview has no
    // candidate to name.
    EXPECT_TRUE(showsText(router->preview(), QStringLiteral("No model qualifies.")));
}

// The page was shown before the endpoint's models were ever listed; the AI sidebar then lists them and the
// user picks one there, which makes it the default and announces the change: the page's picker offers the
// endpoint's models and selects the new default, instead of calling it not available.
TEST(ProviderSettingsRouter, ADefaultChosenInTheSidebarIsOfferedOnAnOpenPage) {
    Page page;
    page.view->show();
    page.settle();
    QComboBox* picker = page.view->router()->defaultModelPicker();
    // Nothing has been listed yet, so None is the only entry; this is the state the announcement
    // has to change.
    ASSERT_EQ(picker->count(), 1);

    // The same endpoint id, ep1, is used in the model reference of the default below; the picker
    // can match the two only if they agree.
    const ProviderIdentity endpoint(ProviderKind::custom, std::string("ep1"));
    for (const auto& d : listing(endpoint, {"fake-1", "fake-2"}).models)
        page.bench.services->offered.cloud.push_back({d, "Fake", false, {}, std::nullopt});
    page.bench.services->setDefaultModel(
        HalyxCore::ModelRef(ProviderKind::custom, "fake-1", std::string("ep1")));
    // The changes above were made in the services, which does not tell the open page. This notice
    // makes it read the list and the default again.
    AIModelsUI::postModelsDidChange();
    page.settle();

    // "Cloud" is a heading that takes up an index of its own, so the position of an entry in the
    // picker is not its position among the models.
    std::vector<QString> texts;
    for (int i = 0; i < picker->count(); ++i) texts.push_back(picker->itemText(i));
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("None"), QStringLiteral("Cloud"),
                                           QStringLiteral("Fake \u00B7 fake-1"),
                                           QStringLiteral("Fake \u00B7 fake-2")}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Fake \u00B7 fake-1"));
}

TEST(ProviderSettingsHost, FieldsAndSwitchesWriteTheHostSettingsAtOnce) {
    Page page;
    auto& store = *page.bench.services->hostStore;
    // Replaces the whole text of a field as a user would. Backspace comes first and separately,
    // because keyClicks with an empty text sends nothing, and the field would then keep its old
    // number.
    auto type = [](OptionalNumberField* f, const QString& text) {
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClicks(f, text);
    };
    auto* temperature = page.view->generation()->field(HostNumber::temperature);
    type(temperature, QStringLiteral("2.5"));
    // The keys arrive one at a time: "2" is accepted and stored as 2.0, then "2.5" is refused, so
    // the field is marked invalid and the store keeps the last accepted value.
    EXPECT_TRUE(temperature->isInvalid());
    EXPECT_EQ(store.current().temperature, 2.0) << "2 was acceptable on the way to 2.5";
    type(temperature, QStringLiteral("0.7"));
    EXPECT_EQ(store.current().temperature, 0.7);
    type(temperature, QString());
    // For the temperature an empty field means no value at all, unlike the cells per call below.
    EXPECT_EQ(store.current().temperature, std::nullopt);

    auto* cells = page.view->privacy()->field(HostNumber::cellsPerCall);
    type(cells, QStringLiteral("250"));
    EXPECT_EQ(store.current().advancedMaxCellsPerCall, 250);
    type(cells, QString());
    // This setting has no empty state: clearing the field puts back 5000 and not the last number
    // typed.
    EXPECT_EQ(store.current().advancedMaxCellsPerCall, 5000);

    // A refused write springs back and shows the reason.
    page.bench.services->failHostWrites = true;
    auto* python = page.view->privacy()->pythonSwitch();
    // The state is read before the click, so the test does not depend on whether the switch starts
    // on or off.
    const bool was = python->isChecked();
    python->click();
    Page::flush();
    EXPECT_EQ(python->isChecked(), was);
    EXPECT_TRUE(showsText(page.view->banner(), QStringLiteral("No space left on device")));
    // Writes work again from here on; the steps below expect their changes to be stored.
    page.bench.services->failHostWrites = false;

    // A screen reader's Toggle action (which toggles without a click) writes the setting as a click does.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(python);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    // A handler tied to clicked() would miss this, because the action changes the state without
    // that signal.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    Page::flush();
    EXPECT_EQ(store.current().agentPython, !was);
    EXPECT_EQ(python->isChecked(), !was);

    // Privacy: Local Only, then cloud with disclosure; the detail follows the stored mode.
    auto* privacy = page.view->privacy()->privacyPicker();
    // As with the router's pickers, choosing the entry in code needs activated to be emitted by
    // hand.
    privacy->setCurrentIndex(1);
    Q_EMIT privacy->activated(1);
    EXPECT_EQ(store.current().privacyMode, DiduzAgent::AgentPrivacyMode::cloudWithDisclosure);
    EXPECT_EQ(page.view->privacy()->privacyRow()->detailLabel()->text(),
              QString::fromStdString(ProviderSettingsModel::privacyDetail(DiduzAgent::AgentPrivacyMode::cloudWithDisclosure)));

    // Conversations: the delete row shows only while keeping is off; a deletion shows "Deleted".
    EXPECT_FALSE(page.view->privacy()->deleteRow()->isVisibleTo(page.view.get()));
    // Keeping is on at first, so one click turns it off and brings up the row for deleting.
    page.view->privacy()->keepSwitch()->click();
    Page::flush();
    EXPECT_FALSE(store.current().persistConversations);
    EXPECT_TRUE(page.view->privacy()->deleteRow()->isVisibleTo(page.view.get()));
    // Turning the switch off deletes nothing by itself, so the badge must wait for the button.
    EXPECT_FALSE(page.view->privacy()->deletedBadge()->isVisibleTo(page.view.get()));
    QTest::mouseClick(page.view->privacy()->deleteButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_EQ(page.bench.services->conversationsRemoved, 1);
    EXPECT_TRUE(page.view->privacy()->deletedBadge()->isVisibleTo(page.view.get()));
}

// The user selects all in a field, deletes and types: what the store makes of each accepted edit (5000
// for an emptied cells-per-call field, a truncated token count) is written at once but never refills the
// field under the cursor; the text shows the stored value when the edit ends, by Return or by leaving.
TEST(ProviderSettingsHost, ANumberFieldIsNotRefilledWhileTheUserTypes) {
    Page page;
    page.view->show();
    page.view->activateWindow();
    // Only an active window gives its widgets the keyboard focus; without this wait hasFocus() and
    // the end of an edit by leaving the field could not be tested.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.view.get()));
    enum class End { returnKey, focusLeaves };
    // `stored` has to hold both while typing and after the edit ends, so ending an edit may change
    // the text of the field but not the value. `whileTyping` and `afterwards` are the field's text
    // at those two moments.
    struct Case {
        HostNumber field;
        const char* typed;
        std::optional<double> stored;
        const char* whileTyping;
        End end;
        const char* afterwards;
    };
    // All rows run on one page, each starting with a Backspace over the selected text. For "0" in
    // cells per call this stores 5000, the "0" is refused, and 5000 stays while the field keeps
    // "0". "2048.7" is stored as 2048 and its text follows on Return. "1.50" equals the stored
    // 1.5, so its text is left as typed.
    const Case cases[] = {
        {HostNumber::cellsPerCall, "", 5000.0, "", End::returnKey, "5000"},
        {HostNumber::cellsPerCall, "7", 7.0, "7", End::returnKey, "7"},
        {HostNumber::cellsPerCall, "", 5000.0, "", End::focusLeaves, "5000"},
        {HostNumber::cellsPerCall, "0", 5000.0, "0", End::returnKey, "0"},  // refused: stays, outlined
        {HostNumber::maxOutputTokens, "2048.7", 2048.0, "2048.7", End::returnKey, "2048"},
        {HostNumber::maxOutputTokens, "", std::nullopt, "", End::focusLeaves, ""},
        {HostNumber::temperature, "1.50", 1.5, "1.50", End::focusLeaves, "1.50"},
        {HostNumber::temperature, "", std::nullopt, "", End::returnKey, ""},
        {HostNumber::costPerRequest, "12", 12.0, "12", End::returnKey, "12"},
        {HostNumber::costPerDay, "0", 0.0, "0", End::focusLeaves, "0"},
    };
    // Another field to take the focus when an edit ends by leaving; when this field is itself the
    // one under test, the temperature field is used.
    OptionalNumberField* elsewhere = page.view->budgets()->field(HostNumber::costPerRequest);
    for (const auto& c : cases) {
        // field() gives null when a section does not hold the setting, so the three sections are
        // tried in turn.
        OptionalNumberField* f = page.view->generation()->field(c.field);
        if (!f) f = page.view->budgets()->field(c.field);
        if (!f) f = page.view->privacy()->field(c.field);
        ASSERT_NE(f, nullptr);
        f->setFocus();
        ASSERT_TRUE(f->hasFocus()) << c.typed;
        // Key by key, with what the event loop delivers between two keys (the store's notice) run.
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        page.settle();
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            QTest::keyClicks(f, QString(ch));
            page.settle();
        }
        EXPECT_EQ(page.bench.model->number(c.field), c.stored) << c.typed;
        // The store has already answered here, for instance with 5000 for an emptied field, so a
        // refill under the cursor would show up in this text.
        EXPECT_EQ(f->text(), QString::fromUtf8(c.whileTyping)) << c.typed;
        if (c.end == End::returnKey)
            QTest::keyClick(f, Qt::Key_Return);
        else
            (f == elsewhere ? page.view->generation()->field(HostNumber::temperature) : elsewhere)
                ->setFocus();
        page.settle();
        EXPECT_FALSE(f->hasFocus() && c.end == End::focusLeaves) << c.typed;
        EXPECT_EQ(f->text(), QString::fromUtf8(c.afterwards)) << c.typed;
        // Ending the edit has not written another value.
        EXPECT_EQ(page.bench.model->number(c.field), c.stored) << c.typed;
    }
    const auto& stored = page.bench.services->hostStore->current();
    // What the last rows for these two fields leave behind: 5000 after the refused "0", and no
    // limit after the emptied token count.
    EXPECT_EQ(stored.advancedMaxCellsPerCall, 5000);
    EXPECT_EQ(stored.maxOutputTokens, std::nullopt);
}

TEST(ProviderSettingsRules, ARuleValueIsSavedOnlyWhenEditingEnds) {
    Page page;
    page.view->show();
    page.view->activateWindow();
    // Editing ends when the focus leaves the field, and an inactive window has no focus to lose.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.view.get()));
    auto* block = page.view->privacy()->rules();
    // A copy of the rules at the start. Their number is not fixed here, so the positions and names
    // below are worked out from it.
    const auto before = page.bench.services->hostStore->current().customRules;
    ASSERT_FALSE(before.empty());
    QTest::mouseClick(static_cast<QPushButton*>(block->addButton()), Qt::LeftButton);
    Page::flush();
    ASSERT_EQ(block->rows().size(), before.size() + 1);
    CustomRuleRow* row = block->rows().back();
    // The new rule is followed by its id, because its position changes when it is moved and its
    // row may be rebuilt.
    const auto id = row->row().rule.id;
    EXPECT_EQ(row->accessibleName(), QString::fromStdString("Rule " + std::to_string(before.size() + 1)));
    EXPECT_EQ(row->valueField()->placeholderText(), QStringLiteral("range."));
    // The new rule is the last one, so there is nothing below to move it under.
    EXPECT_TRUE(row->downButton()->isEnabled() == false);

    // Reads the store and not the row, so that unsaved text is not mistaken for a saved value.
    // "<gone>" tells a removed rule from one whose value is empty.
    auto storedValue = [&] {
        for (const auto& r : page.bench.services->hostStore->current().customRules)
            if (r.id == id) return r.value;
        return std::string("<gone>");
    };
    // Set the value to "range.write", committed with Return.
    QLineEdit* field = row->valueField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("range.write"));
    EXPECT_EQ(storedValue(), "") << "nothing is saved while typing";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(storedValue(), "range.write");

    // Backspaced to "r": every prefix on the way stays unsaved; Return saves "r".
    for (int i = 0; i < 10; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    // "range.write" has 11 characters, so ten Backspaces leave the first.
    EXPECT_EQ(field->text(), QStringLiteral("r"));
    EXPECT_EQ(storedValue(), "range.write");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(storedValue(), "r");

    // Focus leaving the field commits too; surrounding spaces go.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  diduz.add  "));
    // Any other widget that takes the focus would do. The value is checked right after, so the
    // commit has to happen while the focus moves.
    block->rows().front()->actionPicker()->setFocus();
    EXPECT_EQ(storedValue(), "diduz.add");

    // Moving the new rule up renumbers it; removing asks nothing.
    QTest::mouseClick(row->upButton(), Qt::LeftButton);
    Page::flush();
    ASSERT_EQ(block->rows().size(), before.size() + 1);
    // With three rules at the start, the new one is added at index 3 as "Rule 4" and moves up to
    // index 2 as "Rule 3".
    EXPECT_EQ(block->rows()[before.size() - 1]->row().rule.id, id);
    EXPECT_EQ(block->rows()[before.size() - 1]->accessibleName(), QString::fromStdString("Rule " + std::to_string(before.size())));
    // The row is fetched again from the block, as the one held since the start may have been
    // replaced by the move.
    QTest::mouseClick(block->rows()[before.size() - 1]->removeButton(), Qt::LeftButton);
    Page::flush();
    EXPECT_EQ(block->rows().size(), before.size());
    EXPECT_EQ(storedValue(), "<gone>");
}

// A screen reader hears each rule's identifier field with its own rule's description and value; the
// placeholder every field shares is only named as an example, never heard as the field's content.
TEST(ProviderSettingsRules, EachIdentifierFieldIsDescribedByItsOwnRule) {
    Page page;
    // Two known rules replace the stored ones, so the names and values heard below do not depend
    // on the defaults.
    page.bench.model->updateHost([](DiduzAIHost::AIHostSettings& h) {
        h.customRules.clear();
        for (const char* value : {"range.", "diduz."}) {
            DiduzAIHost::CustomAutonomyRule rule;
            // Each rule needs an id of its own, since the model finds the rule to change or move
            // by it.
            rule.id = Platform::Uuid::random();
            rule.match = DiduzAIHost::CustomAutonomyRule::Match::commandPrefix;
            rule.value = value;
            h.customRules.push_back(rule);
        }
    });
    Page::flush();
    auto* block = page.view->privacy()->rules();
    ASSERT_EQ(block->rows().size(), 2u);
    // The field is looked up by position on every call, so the same function can be used after the
    // rules have changed places.
    const auto heard = [&](std::size_t i, QAccessible::Text t) {
        return QAccessible::queryAccessibleInterface(block->rows()[i]->valueField())->text(t).toStdString();
    };
    for (std::size_t i : {0u, 1u}) EXPECT_EQ(heard(i, QAccessible::Name), "Command identifier");
    // Both fields share one placeholder, so differing values show that the content is heard and
    // not the example.
    EXPECT_EQ(heard(0, QAccessible::Value), "range.");
    EXPECT_EQ(heard(1, QAccessible::Value), "diduz.");
    EXPECT_EQ(heard(0, QAccessible::Description), "Rule 1: the start of command identifiers, such as range.");
    EXPECT_EQ(heard(1, QAccessible::Description), "Rule 2: the start of command identifiers, such as range.");

    // Switched to one command, the second rule's field says so; moved up, it is described as rule 1.
    const auto second = block->rows()[1]->row().rule.id;
    page.bench.model->setRuleMatch(second, DiduzAIHost::CustomAutonomyRule::Match::command);
    // -1 moves the rule one place up, so the two rules change places.
    page.bench.model->moveCustomRule(second, -1);
    Page::flush();
    ASSERT_EQ(block->rows()[0]->row().rule.id, second);
    EXPECT_EQ(heard(0, QAccessible::Description), "Rule 1: the command identifier, such as range.write");
    EXPECT_EQ(heard(1, QAccessible::Description), "Rule 2: the start of command identifiers, such as range.");
    // The first rule is now second: its value has moved with it, and its description carries the
    // new number.
    EXPECT_EQ(heard(1, QAccessible::Value), "range.");
}

TEST(ProviderSettingsRules, MatchAndRiskPickersEditTheStoredRule) {
    Page page;
    auto* block = page.view->privacy()->rules();
    CustomRuleRow* row = block->rows().front();
    const auto id = row->row().rule.id;
    // Finds the rule by its id in the store and gives a default rule when it is not there.
    auto ruleOf = [&] {
        for (const auto& r : page.bench.services->hostStore->current().customRules)
            if (r.id == id) return r;
        return DiduzAIHost::CustomAutonomyRule{};
    };
    const auto matches = ProviderSettingsModel::ruleMatches();
    // Sets the entry and then emits activated, the signal that stands for a user's choice.
    auto pick = [](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    };
    // The indices are looked up in the model's list of matches, which the picker follows, so the
    // test does not depend on the order of the entries.
    int riskIndex = -1, anyIndex = -1;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i].value == DiduzAIHost::CustomAutonomyRule::Match::risk) riskIndex = static_cast<int>(i);
        if (matches[i].value == DiduzAIHost::CustomAutonomyRule::Match::any) anyIndex = static_cast<int>(i);
    }
    pick(row->matchPicker(), riskIndex);
    Page::flush();
    // The block may have rebuilt its rows after the change, so the pointer is fetched again before
    // it is used.
    row = block->rows().front();
    // The prefix the rule held before means nothing as a risk, so the change puts a valid risk in
    // its place, and the picker shows the title of that risk.
    EXPECT_EQ(ruleOf().value, "changesWorkbook");
    EXPECT_TRUE(row->riskPicker()->isVisibleTo(row));
    EXPECT_FALSE(row->valueField()->isVisibleTo(row));
    EXPECT_EQ(row->riskPicker()->currentText(), QStringLiteral("Changes the workbook"));
    pick(row->matchPicker(), anyIndex);
    Page::flush();
    row = block->rows().front();
    // A rule that matches anything needs no value: the old one is cleared and both editors for it
    // are hidden.
    EXPECT_EQ(ruleOf().value, "");
    EXPECT_FALSE(row->riskPicker()->isVisibleTo(row));
    EXPECT_FALSE(row->valueField()->isVisibleTo(row));
}

TEST(ProviderSettingsPage, ACorruptSettingsFileIsReportedOnThePage) {
    // The text breaks off inside the endpoints array, so it is not valid JSON. It is written into
    // the folder of the services before the page is built.
    auto services = std::make_shared<FakeServices>([](const std::filesystem::path& dir) {
        TestSupport::writeText(dir / "ai-providers.json", "{\"version\": 1, \"endpoints\": [");
    });
    Page page(services);
    // The page was neither shown nor reloaded, so the failure has to be known from the first
    // reading of the settings.
    ASSERT_TRUE(page.view->banner()->isVisibleTo(page.view.get()));
    EXPECT_TRUE(showsText(page.view->banner(), QStringLiteral("ai-providers.json")));
}

TEST(ProviderSettingsPage, APageClosedWhileItsWorkRunsReceivesNothing) {
    Page page;
    page.view->show();
    auto* row = page.cloud(HalyxCore::ProviderKind::openAI);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    QTest::mouseClick(row->testButton(), Qt::LeftButton);
    QTest::mouseClick(row->discoverButton(), Qt::LeftButton);
    page.bench.services->onModels = [](const ProviderIdentity& identity) { return listing(identity, {"a"}); };
    // Seen through a weak pointer, the model's end can be checked without keeping it alive.
    std::weak_ptr<ProviderSettingsModel> weak = page.bench.model;
    // The page goes while the test, the discovery and the reload are still queued.
    page.view.reset();
    // Closing the model is the work of the view's end; the bench still holds the model at this
    // point.
    EXPECT_TRUE(page.bench.model->isClosed());
    // After this, only work that is still queued could hold the model. settle() runs that work,
    // and a task that kept the model or reached for the destroyed page would show up here.
    page.bench.model.reset();
    page.settle();
    EXPECT_TRUE(weak.expired());
}

TEST(ProviderSettingsPage, RemovingAKeyOrAnEndpointAsksFirst) {
    auto services = std::make_shared<FakeServices>();
    services->keys.setSecret(openAIKey, "provider.openAI");
    Page page(services);
    page.view->show();
    ASSERT_EQ(page.bench.model->saveEndpoint({std::nullopt, "Lab", "https://lab.example.com/v1", "", "sk-lab-0123456789"}).kind,
              EndpointSaveResult::Kind::saved);
    Page::flush();
    // Answers the confirmation that is open with the button titled `answer`.
    auto answer = [&](const QString& title) {
        // The confirmation is shown through the event loop, so events are run before it is looked
        // for. When no open box has the button the result is false, and the caller's assertion
        // fails.
        Page::flush();
        // Boxes are searched from the window and have to be visible, so one that was answered
        // before and still awaits its deletion is passed over.
        for (auto* box : page.view->window()->findChildren<QMessageBox*>())
            for (auto* b : box->buttons())
                if (b->text() == title && box->isVisible()) {
                    b->click();
                    Page::flush();
                    return true;
                }
        return false;
    };
    // click() has to return while the question is still open, since answer() is called after it. A
    // box that ran its own event loop would hold the test here.
    auto press = [](QWidget* row, const QString& title) {
        // Titles are compared in full: the row's button ends in an ellipsis and the button of the
        // confirmation does not.
        for (auto* b : row->findChildren<QPushButton*>())
            if (b->text() == title) b->click();
    };

    auto* row = page.cloud(HalyxCore::ProviderKind::openAI);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    press(row, QStringLiteral("Remove Key…"));
    ASSERT_TRUE(answer(QStringLiteral("Cancel")));
    EXPECT_TRUE(services->keys.secret("provider.openAI")) << "Cancel keeps the key";
    press(row, QStringLiteral("Remove Key…"));
    ASSERT_TRUE(answer(QStringLiteral("Remove Key")));
    // The key is removed by queued work, so settle() is needed before the store is read.
    page.settle();
    EXPECT_FALSE(services->keys.secret("provider.openAI"));
    EXPECT_TRUE(row->keyField()->isVisibleTo(row)) << "the entry form is back";

    auto* endpoint = page.view->endpointRows().at(0);
    // The id is copied out now, because the row is gone once the endpoint has been removed.
    const auto id = *endpoint->status().identity.endpointID;
    QTest::mouseClick(endpoint->headerButton(), Qt::LeftButton);
    press(endpoint, QStringLiteral("Remove Endpoint…"));
    ASSERT_TRUE(answer(QStringLiteral("Remove Endpoint")));
    EXPECT_TRUE(services->store->current().endpoints.empty());
    // Removing an endpoint takes its key along, so no key is left in the store without an owner.
    EXPECT_FALSE(services->keys.secret("endpoint." + id));
    EXPECT_TRUE(page.view->endpointRows().empty());
}
