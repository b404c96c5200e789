// The Installed and Catalogue pages read by a client of the accessibility bus (AT-SPI) as a screen reader
// reads them: the elements in the order a reader walks them (depth first, children in the order the bus
// lists them) follow the order the page draws them, also after a redraw that built some blocks again;
// and text put into the catalogue's filter field through the bus (EditableText) filters the cards as
// typed text does. Run under Xvfb with a session bus of its own, where the accessibility bus is started.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QLineEdit>
#include <QProcess>

#include <unicode/locid.h>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/ModelManagerView.hpp"
#include "AIModelsUI/Views/ProviderSettingsView.hpp"
#include "AIModelsUI/Views/UsageTab.hpp"
#include "DiduzUI/Views/tests/AccessibilityBusCaller.hpp"
#include "ManagerFixture.hpp"

namespace fs = std::filesystem;
using namespace AIModelsUI;
using namespace AIModelsUITest;
using namespace LocalModelRuntime;

namespace {

constexpr auto kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

using DiduzUITest::busPath;
using DiduzUITest::spinUntil;

// The bus client, with the walks the pages are read by.
struct Caller : DiduzUITest::BusCaller {
    // The first element under `path` named `wanted`, depth first; empty when there is none.
    QString find(const QString& path, const QString& wanted) {
        for (const QString& child : children(path)) {
            if (name(child) == wanted) return child;
            if (const QString inside = find(child, wanted); !inside.isEmpty()) return inside;
        }
        return {};
    }
    // The names of the headings under `path`, in the order a screen reader walks them.
    QStringList headings(const QString& path) {
        QStringList out;
        for (const QString& child : children(path)) {
            if (role(child) == "heading") out << name(child);
            out << headings(child);
        }
        return out;
    }
    // The names of the elements under `path` in the order a screen reader walks them.
    QStringList readingOrder(const QString& path) {
        QStringList out;
        for (const QString& child : children(path)) {
            if (const QString n = name(child); !n.isEmpty()) out << n;
            out << readingOrder(child);
        }
        return out;
    }
};

// Where each of `names` first comes in `order`, -1 for one that never does.
std::vector<qsizetype> places(const QStringList& order, const QStringList& names) {
    std::vector<qsizetype> out;
    for (const QString& n : names) out.push_back(order.indexOf(n));
    return out;
}

bool ascending(const std::vector<qsizetype>& at) {
    return std::ranges::none_of(at, [](qsizetype i) { return i < 0; }) && std::ranges::is_sorted(at);
}

std::string joined(const QStringList& order) {
    return order.join(" | ").toStdString();
}

class ManagerBus : public ManagerFixture {
  protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !fs::exists(kBusLauncher)) return;
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        launcher_ = std::make_unique<QProcess>();
        launcher_->start(kBusLauncher, {"--launch-immediately"});
        if (!launcher_->waitForStarted(20'000)) return;
        static int argc = 1;
        static char name[] = "AIModelsUIViews_ManagerBusTests";
        static char* argv[] = {name, nullptr};
        // The window system's platform: only it brings the accessibility bridge.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qt_ = std::make_unique<QApplication>(argc, argv);
        // Asking starts the platform's bridge to the bus, as showing a window would.
        QAccessible::isActive();
        // The bridge reaches the accessibility bus a moment after the event loop starts.
        spinUntil([] { return QDBusConnection(QStringLiteral("a11y")).isConnected(); });
    }
    static void TearDownTestSuite() {
        qt_.reset();
        if (launcher_) {
            launcher_->terminate();
            launcher_->waitForFinished(10'000);
        }
        launcher_.reset();
    }

    void SetUp() override {
        if (!qt_)
            GTEST_SKIP() << "no session bus, no accessibility bus launcher (at-spi2-core) or no display";
        if (!QDBusConnection(QStringLiteral("a11y")).isConnected())
            GTEST_SKIP() << "the accessibility bus did not come up";
        ManagerFixture::SetUp();
    }

    // Shows the page as a window of its own and waits until the bus lists it.
    static void showOnTheBus(QWidget& page, Caller& caller) {
        page.resize(1000, 900);
        page.show();
        settle();
        ASSERT_TRUE(spinUntil([&] { return !caller.children(busPath(&page)).isEmpty(); }))
            << "the page is not on the bus";
    }

    static std::unique_ptr<QProcess> launcher_;
    static std::unique_ptr<QApplication> qt_;
};
std::unique_ptr<QProcess> ManagerBus::launcher_;
std::unique_ptr<QApplication> ManagerBus::qt_;

// The runtime card is drawn first and the models' cards under it by name; a screen reader meets them in
// that order, also once a reading of the helper or a model's notice has built some of them again.
TEST_F(ManagerBus, TheInstalledPageReadsInTheOrderItIsDrawn) {
    model->entries.set({entry("a", "Alpha", true), entry("b", "Beta", true)});
    InstalledTab tab(model);
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(tab, caller);
    const QStringList drawn{"Local runtime", "Alpha", "Beta"};
    auto order = caller.readingOrder(busPath(&tab));
    EXPECT_TRUE(ascending(places(order, drawn))) << joined(order);

    MemorySituation situation;
    situation.physicalBytes = 16'000'000'000;
    situation.appFootprintBytes = 120'000'000;
    // A reading of the memory adds figures (the runtime card is built again); a notice for Alpha builds
    // its card again.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a memory reading", [&] { model->situation.set(situation); }},
        {"a notice for Alpha",
         [&] {
             model->notices.set({{"a", ModelNotice{ModelNotice::Tone::good, "Loaded.", {}}}});
         }},
    };
    for (const auto& [what, change] : changes) {
        QPointer<QWidget> runtime = named(&tab, "models-runtime"), alpha = named(&tab, "models-card-a");
        change();
        ASSERT_TRUE(spinUntil([&] {
            settle();  // the blocks built again replace the old ones, which go once deleted
            return !runtime || !alpha;
        })) << what
            << " built nothing again";
        settle();
        order = caller.readingOrder(busPath(&tab));
        EXPECT_TRUE(ascending(places(order, drawn))) << what << ": " << joined(order);
    }
}

// The category chips, the filter field and, under them, the empty page's message: read in that order.
TEST_F(ManagerBus, TheCataloguePageReadsItsChipsAndFilterBeforeItsEmptyState) {
    model->entries.set({entry("x", "Tiny Chat GGUF", false, CompatibilityReport::Class::experimental,
                              {ModelCategory::experimental})});
    CatalogueTab tab(model);
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(tab, caller);
    ASSERT_TRUE(named(&tab, "models-empty-state")) << "Recommended holds nothing here";
    const auto order = caller.readingOrder(busPath(&tab));
    EXPECT_TRUE(
        ascending(places(order, {"Recommended", "Experimental", "Filter by name, publisher or architecture",
                                 "Nothing in this category"})))
        << joined(order);
}

// Text put into the filter field by an assistive tool filters the cards, as typed text does, whichever
// request puts it there; taking it out shows every card again.
TEST_F(ManagerBus, TextPutIntoTheFilterThroughTheBusFiltersTheCards) {
    model->entries.set({entry("tool", "Tool Caller", false), entry("chat", "Chat Partner", false),
                        entry("code", "Code Writer", false)});
    CatalogueTab tab(model);
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(tab, caller);
    const QString field = busPath(tab.searchField());
    ASSERT_EQ(caller.name(field), "Filter by name, publisher or architecture");
    const auto cards = [&] {
        settle();
        QStringList shown;
        for (const char* id : {"tool", "chat", "code"})
            if (named(&tab, QStringLiteral("models-card-") + id)) shown << id;
        return shown;
    };
    ASSERT_EQ(cards(), (QStringList{"tool", "chat", "code"}));

    const QString editable = QStringLiteral("org.a11y.atspi.EditableText");
    const struct {
        const char* what;
        const char* member;
        QList<QVariant> args;
        const char* search;
        QStringList shown;
    } cases[] = {
        {"SetTextContents", "SetTextContents", {QStringLiteral("tool")}, "tool", {"tool"}},
        {"DeleteText of all", "DeleteText", {0, 4}, "", {"tool", "chat", "code"}},
        {"InsertText", "InsertText", {0, QStringLiteral("Writer"), 6}, "Writer", {"code"}},
        {"SetTextContents of nothing", "SetTextContents", {QString()}, "", {"tool", "chat", "code"}},
    };
    for (const auto& c : cases) {
        const QDBusMessage reply = caller.call(field, editable, c.member, c.args);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << c.what << ": " << reply.errorMessage().toStdString();
        EXPECT_EQ(tab.searchField()->text().toStdString(), c.search) << c.what;
        EXPECT_EQ(model->catalogueSearch.get(), c.search) << c.what;
        EXPECT_TRUE(spinUntil([&] { return cards() == c.shown; })) << c.what << ": " << joined(cards());
    }
}

// The usage chart's bars are on the bus, in the order they are drawn: each named by its series and its
// day, with its amount (dollars in cost mode, requests otherwise) as its description.
TEST_F(ManagerBus, TheUsageChartOffersEachBarWithItsDayAndAmount) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const auto line = [](const char* key, std::int64_t requests, double reported, double estimated) {
        UsageRow r{key, key, std::nullopt};
        r.requests = requests;
        r.reportedUSD = reported;
        r.estimatedUSD = estimated;
        return r;
    };
    const struct {
        const char* what;
        std::vector<UsageRow> days;
        QStringList names, values;
    } cases[] = {
        {"costs",
         {line("2025-01-03", 2, 0.5, 0.25), line("2025-01-01", 1, 0, 0.004)},
         {"Reported, Jan 1, 2025", "Estimate, Jan 1, 2025", "Reported, Jan 3, 2025", "Estimate, Jan 3, 2025"},
         {QString::fromStdString(AIFormat::usd(0)), QString::fromStdString(AIFormat::usd(0.004)),
          QString::fromStdString(AIFormat::usd(0.5)), QString::fromStdString(AIFormat::usd(0.25))}},
        {"requests",
         {line("2025-01-03", 1'234, 0, 0), line("2025-01-01", 7, 0, 0)},
         {"Requests, Jan 1, 2025", "Requests, Jan 3, 2025"},
         {"7", "1,234"}},
    };
    for (const auto& c : cases) {
        UsageReport report;
        for (const auto& d : c.days) {
            report.total.requests += d.requests;
            report.total.reportedUSD += d.reportedUSD;
            report.total.estimatedUSD += d.estimatedUSD;
        }
        report.byDay = c.days;
        model->usage.set(report);
        UsageTab tab(model);
        Caller caller;
        ASSERT_TRUE(caller.bus.isConnected());
        showOnTheBus(tab, caller);
        QWidget* chart = named(&tab, "models-usage-chart");
        ASSERT_TRUE(chart) << c.what;
        const QString path = busPath(chart);
        EXPECT_EQ(caller.role(path).toStdString(), "chart") << c.what;
        QStringList names, values;
        for (const QString& bar : caller.children(path)) {
            names << caller.name(bar);
            values << caller.description(bar);
        }
        EXPECT_EQ(names, c.names) << c.what << ": " << joined(names);
        EXPECT_EQ(values, c.values) << c.what << ": " << joined(values);
    }
    icu::Locale::setDefault(before, status);
}

// The window's title, the usage tables' titles and the settings groups' titles are headings, which a
// screen reader's heading navigation reaches.
TEST_F(ManagerBus, TitlesOfTheWindowTheUsageTablesAndTheSettingsGroupsAreHeadings) {
    UsageReport report;
    report.total.requests = 1;
    UsageRow provider{"openAI", "OpenAI", HalyxCore::ProviderKind::openAI};
    provider.requests = 1;
    report.byProvider = {provider};
    report.byModel = {provider};
    UsageRow day{"2025-01-01", "2025-01-01", std::nullopt};
    day.requests = 1;
    report.byDay = {day};
    model->usage.set(report);
    const struct {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        QStringList headings;
    } cases[] = {
        {"the window", [&] { return std::make_unique<ModelManagerView>(model); }, {"Model Manager"}},
        {"the usage page",
         [&] { return std::make_unique<UsageTab>(model); },
         {"By provider", "By model", "By day"}},
        {"the provider settings",
         [&] { return std::make_unique<ProviderSettingsView>(*ai); },
         {"Cloud providers", "Cost budgets"}},
    };
    for (const auto& c : cases) {
        const auto page = c.make();
        Caller caller;
        ASSERT_TRUE(caller.bus.isConnected());
        showOnTheBus(*page, caller);
        const QStringList found = caller.headings(busPath(page.get()));
        for (const QString& h : c.headings)
            EXPECT_TRUE(found.contains(h)) << c.what << ": " << h.toStdString() << " in " << joined(found);
    }
}

// A model card's capability chips only show what the model can do: a screen reader meets each as a label
// named by the chip, with nothing to press.
TEST_F(ManagerBus, CapabilityChipsAreLabelsWithoutActions) {
    auto e = entry("a", "Alpha", true);
    e.card.capabilities = {LocalCapability::text, LocalCapability::tools, LocalCapability::vision};
    model->entries.set({e});
    InstalledTab tab(model);
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(tab, caller);
    const QString card = busPath(named(&tab, "models-card-a"));
    ASSERT_FALSE(card.isEmpty());
    for (const char* chip : {"Text", "Tools", "Vision: not supported"}) {
        const QString path = caller.find(card, chip);
        ASSERT_FALSE(path.isEmpty()) << chip << " is not on the bus";
        EXPECT_EQ(caller.role(path).toStdString(), "label") << chip;
        EXPECT_EQ(caller.actionCount(path), 0) << chip;
    }
}

}  // namespace
