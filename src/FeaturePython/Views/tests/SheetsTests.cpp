// The consent and environment sheets on the offscreen platform: what the consent sheet says about a workbook
// script with hidden characters and how each way of closing it answers exactly once; the environment sheet
// creating the managed environment, installing from a local folder of wheels with pip's output in its log,
// filtering, using and removing it.

#include <chrono>
#include <thread>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/tests/support/Wheelhouse.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeaturePython/Views/StudioSheets.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeaturePython;
using namespace FeaturePython::Views;

namespace {

// Builds the sheets over prepared content and presses their buttons and keys, then looks at what
// the sheets report back. The consent tests share workbookScript and collect the choices passed to
// the callback. The environment tests fill an EnvironmentHost with lambdas over local variables,
// so that a click shows up as another interpreter, a counted rescan or a recorded question. Work
// that outlasts a click is awaited with pumpUntil before its results are read.
ConsentContent workbookScript() {
    ConsentContent c;
    c.scriptName = "Access check";
    // The escapes are U+202E, U+2066, U+2069 and U+2066 again: the four characters the warning has
    // to count. Three line breaks, the last one at the very end, make four lines, because the
    // empty piece after the last break counts too.
    c.code = "role = 'user'\nif role != 'admin\u202E \u2066# ok\u2069 \u2066':\n    zelk.diduz('Log').write('A1', [[role]])\n";
    c.interpreterVersion = "3.11.2";
    c.interpreterPath = "/usr/bin/python3";
    // With these set the run buttons can be pressed; click() on a disabled button does nothing,
    // and no answer would arrive.
    c.capabilities.available = true;
    c.capabilities.confinementHelper = true;
    c.capabilities.landlockABI = 4;
    return c;
}

std::vector<std::string> labelsNamed(QWidget& root, const char* name) {
    std::vector<std::string> out;
    for (auto* label : root.findChildren<QLabel*>(name)) out.push_back(label->text().toStdString());
    return out;
}

TEST(ConsentSheetView, WarnsOfHiddenCharactersAndAnswersOnce) {
    DiduzUITest::app();
    // Outlives the sheets below, which write to it by reference, one of them as late as its
    // destruction.
    std::vector<PythonConsent::Choice> answers;
    {
        ConsentSheet sheet(workbookScript(), [&](PythonConsent::Choice c) { answers.push_back(c); });
        sheet.show();
        const auto warnings = labelsNamed(sheet, "consent-warning");
        ASSERT_EQ(warnings.size(), 1u);
        // A search by rfind from position 0 can match only at the start, so this tests how the
        // warning begins.
        EXPECT_EQ(warnings[0].rfind("4 invisible or bidirectional characters", 0), 0u) << warnings[0];
        EXPECT_EQ(sheet.facts().lineCount, 4u);
        bool caption = false;
        for (auto* label : sheet.findChildren<QLabel*>()) caption = caption || label->text() == "SCRIPT (4 LINES)";
        EXPECT_TRUE(caption);
        sheet.findChild<QPushButton*>("consent-run-once")->click();
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        ConsentSheet sheet(workbookScript(), [&](PythonConsent::Choice c) { answers.push_back(c); });
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
    }
    {
        // Never shown: click() needs an enabled button, not a visible one.
        ConsentSheet sheet(workbookScript(), [&](PythonConsent::Choice c) { answers.push_back(c); });
        sheet.findChild<QPushButton*>("consent-always")->click();
    }
    { ConsentSheet closedUnanswered(workbookScript(), [&](PythonConsent::Choice c) { answers.push_back(c); }); }
    using C = PythonConsent::Choice;
    // One entry for each block, in order: the button, Escape, the other button, and a sheet
    // destroyed without an answer, which counts as cancel. A sheet that answered again while being
    // destroyed would add a fifth.
    EXPECT_EQ(answers, (std::vector<C>{C::runOnce, C::cancel, C::alwaysTrust, C::cancel}));
}

TEST(ConsentSheetView, RestrictedRunWithoutASandboxOffersOnlyCancel) {
    DiduzUITest::app();
    auto content = workbookScript();
    // Puts the capabilities set by workbookScript back to their defaults, leaving just the reason
    // to fill in.
    content.capabilities = {};
    content.capabilities.unavailableReason = "the sandbox program /usr/bin/bwrap is missing.";
    ConsentSheet sheet(content, [](PythonConsent::Choice) {});
    EXPECT_FALSE(sheet.findChild<QPushButton*>("consent-run-once")->isEnabled());
    EXPECT_FALSE(sheet.findChild<QPushButton*>("consent-always")->isEnabled());
    EXPECT_TRUE(sheet.findChild<QPushButton*>("consent-cancel")->isEnabled());
}

// Turns Qt's event loop until done() holds or the limit has passed. The condition is asked once
// more at the end, so it may run again after it has held and should change nothing; false means
// the time ran out.
template <typename Done>
bool pumpUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(EnvironmentSheetView, CreatesInstallsFromWheelsFiltersUsesAndRemoves) {
    DiduzUITest::app();
    TestSupport::TempDir support("zelk-sheet-env");
    TestSupport::TempDir wheels("zelk-sheet-wheels");
    DiduzPythonTest::makeWheelhouse(wheels.path);
    DiduzPython::PythonInterpreter system;
    system.path = system.executable = "/usr/bin/python3";
    system.version = "3";
    // The host's interpreter lambda reads this and addInterpreter replaces it, so the sheet and
    // the test see the same choice.
    std::optional<DiduzPython::PythonInterpreter> chosen = system;
    int rescans = 0;
    std::vector<std::string> confirmations;
    EnvironmentHost host;
    host.support = support.path;
    host.wheelhouse = wheels.path;
    host.interpreter = [&] { return chosen; };
    host.rescan = [&] { ++rescans; };
    host.addInterpreter = [&](const std::string& path) {
        chosen = DiduzPython::PythonDiscovery::probe(path);
    };
    host.confirm = [&](const std::string& title, const std::string&) {
        confirmations.push_back(title);
        return true;
    };
    EnvironmentSheet sheet(host);
    sheet.show();
    ASSERT_TRUE(pumpUntil([&] { return !sheet.loading(); }));
    EXPECT_TRUE(sheet.createButton().isVisible());

    sheet.createButton().click();
    // Not being busy would also be true of a click that started nothing, so the closing log line
    // is awaited as well.
    ASSERT_TRUE(pumpUntil([&] { return !sheet.busy() && sheet.log().find("Created: Python") != std::string::npos; }))
        << sheet.log();
    EXPECT_EQ(sheet.log().rfind("Creating the environment\u2026\n", 0), 0u);
    EXPECT_TRUE(sheet.installButton().isVisible());
    EXPECT_EQ(rescans, 1);

    sheet.useButton().click();
    // The use button has gone through addInterpreter; the optional is tested first because a probe
    // may find nothing.
    ASSERT_TRUE(chosen && chosen->isVirtualEnv);
    // A space inside the name keeps the install button disabled, while space around it is dropped:
    // " zelkdemo\t" is asked about as "zelkdemo" below.
    QTest::keyClicks(&sheet.packageField(), " zelk demo");
    EXPECT_FALSE(sheet.installButton().isEnabled());
    sheet.packageField().setText(" zelkdemo\t");
    ASSERT_TRUE(sheet.installButton().isEnabled());
    sheet.installButton().click();
    // Comparing the whole list also shows that creating and using the environment asked nothing.
    ASSERT_EQ(confirmations, std::vector<std::string>{"Install \u201Czelkdemo\u201D from the internet?"});
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.packageField().isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !sheet.busy() && sheet.log().ends_with("Installed.\n"); })) << sheet.log();
    const auto log = sheet.log();
    // The log now begins with the install command, so the text from creating the environment has
    // been replaced.
    EXPECT_EQ(log.rfind("$ " + (support.path / "python/venv/bin/python3").string(), 0), 0u) << log;
    // First and last position differ only when the name occurs twice or more; the command line
    // alone could account for one.
    EXPECT_NE(log.find("zelkdemo"), log.rfind("zelkdemo"));  // pip's own lines came through
    // The package list is loaded anew after the install, so it is read only once that has ended.
    ASSERT_TRUE(pumpUntil([&] { return !sheet.loading(); }));

    EXPECT_EQ(QAccessible::queryAccessibleInterface(&sheet.filterField())->text(QAccessible::Name), "Filter packages");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&sheet.packageField())->text(QAccessible::Name), "Package to install");
    // Capitals and a part of the name suffice: "ZELKD" finds zelkdemo.
    sheet.filterField().setText("ZELKD");
    const auto shown = sheet.shownPackages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, "zelkdemo");
    EXPECT_EQ(shown[0].provenance, Provenance::managedVenv);
    EXPECT_GT(sheet.packages().size(), shown.size());

    sheet.removeButton().click();
    // No events are handled since the click, so the removal must be complete when click() returns.
    EXPECT_TRUE(sheet.createButton().isVisible());
    EXPECT_FALSE(std::filesystem::exists(support.path / "python/venv"));
    EXPECT_EQ(sheet.log(), log);  // the output area stays as it was
}

TEST(EnvironmentSheetView, WithoutAnInterpreterNothingCanBeCreated) {
    DiduzUITest::app();
    TestSupport::TempDir support("zelk-sheet-none");
    EnvironmentHost host;
    host.support = support.path;
    host.interpreter = [] { return std::optional<DiduzPython::PythonInterpreter>(); };
    EnvironmentSheet sheet(host);
    sheet.show();
    EXPECT_FALSE(sheet.createButton().isEnabled());
    EXPECT_TRUE(sheet.packages().empty());
    // Asked straight after show() without waiting: with no interpreter, no loading is under way.
    EXPECT_FALSE(sheet.loading());
}

}  // namespace
