// The chart inspector read by a client of the accessibility bus (AT-SPI) as a screen reader reads it, tab
// by tab and for every kind of chart: every control is named by its label, a pop-up's choice
// and a slider's number are its value apart from its name, and a slider says the chart's number (0.28),
// not the position it stands at. Run under Xvfb with a session bus of its own.

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Views/tests/AccessibilityBusCaller.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Inspector/AxisEditing.hpp"
#include "FeatureCharts/Views/ChartInspectorPane.hpp"
#include "FeatureCharts/Views/ChartInspectorTabs.hpp"
#include "FeatureCharts/Views/ChartPickerDialog.hpp"
#include "FeatureCharts/Views/ChartViewerPane.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "FeatureCharts/tests/ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using DiduzUITest::BusCaller;
using DiduzUITest::BusElement;

namespace {

// Shows real inspector, viewer and picker widgets over a small sales table and compares what a bus
// client reads with what the widgets and the chart hold. The tests share one path: a fixture with
// its table and B3 selected, then the view, then a connected BusCaller, then showOnTheBus, and
// only after that the widgets' bus paths. Changes are made either in the widgets or by presses on
// the bus, and the result is awaited with spinUntil before it is checked. The suite's set-up runs
// once, ahead of all the tests, and starts the engine they insert charts with.
class InspectorBus : public DiduzUITest::AccessibilityBusSuite {
  protected:
    // This static method hides the base suite's method of the same name, so the base's has to be
    // called by hand or its set-up would not run.
    static void SetUpTestSuite() {
        AccessibilityBusSuite::SetUpTestSuite();
        DiduzEngine::bootstrap();
    }
};

// The roles that count as controls here. Anything else met on a walk, such as a panel, is passed
// over by the name check and left out of the failure text.
const QStringList controls = {"combo box", "text",      "entry",      "password text",
                              "slider",    "check box", "spin button"};

// Builds the text of a failure message: the controls of one walk in the order met, a slider for
// instance as "[slider] Bar gap = 0.28 | ".
std::string described(const std::vector<BusElement>& all) {
    std::string out;
    for (const auto& e : all)
        if (controls.contains(e.role))
            out += "[" + e.role.toStdString() + "] " + e.name.toStdString() + " = " +
                   e.description.toStdString() + " | ";
    return out;
}

// One control as the bus gave it: its value is the element's description, and its number is filled
// for sliders alone, so an empty number means another kind of control.
struct Heard {
    std::string tab, name, value;
    std::optional<double> number;
};

}  // namespace

// Works in two passes. The loops check rules that hold for whatever control turns up in any kind
// and tab, and record each reading; the table at the end then looks up a few readings whose exact
// words are known.
TEST_F(InspectorBus, EveryControlIsNamedByItsLabelItsValueApart) {
    FeatureChartsTest::ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    const auto chart = ChartInsertion::quickInsert(ChartKind::column, *f.session).value();
    auto editor = ChartsState::of(*f.session).editor(chart.id);
    // Set before the pane is built so that one slider has a known fraction to say. Later only the
    // kind changes, and the table at the end expects this 0.28 back as both text and number.
    editor->apply("Bar Gap", [](DiduzCharts::ChartSpec& s) { s.options.barGap = 0.28; });
    ChartInspectorPane pane(*f.session);
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(pane, caller, {340, 1000});

    // A key reads like "Column: Bar gap". A second control of the same name under the same kind
    // replaces the first, so the last tab walked wins.
    std::map<std::string, Heard> heard;  // by kind and name
    // Takes the count from the list of names, so a kind added there is covered without a change
    // here. The cast relies on the kinds being numbered from 0 in step with that list.
    for (std::size_t n = 0; n < DiduzCharts::EnumNames<ChartKind>::names.size(); ++n) {
        const auto kind = static_cast<ChartKind>(n);
        // The same chart changes its kind under the one pane that is already on the bus, so the
        // pane has to follow each change; it is not built anew.
        editor->apply("Chart Kind", [kind](DiduzCharts::ChartSpec& s) { s.kind = kind; });
        const std::string k(DiduzCharts::displayName(kind));
        auto& tabs = pane.tabs();
        for (int t = 0; t < tabs.count(); ++t) {
            tabs.setCurrentIndex(t);
            // The path is that of the page itself, so the walk stays within the current tab and
            // does not read the tab strip.
            const QString path = DiduzUITest::busPath(tabs.widget(t));
            std::vector<BusElement> shown;
            // A tab may hold no control (a pie has no axes), but it always shows something.
            ASSERT_TRUE(DiduzUITest::spinUntil([&] {
                // Each try replaces the list, so the checks below work on the first walk that
                // found something.
                shown = caller.walk(path, {"combo box", "spin button"});
                return !shown.empty();
            })) << k
                << ", " << tabs.tabText(t).toStdString() << ": nothing on the bus";
            const std::string where = k + ", " + tabs.tabText(t).toStdString();
            for (const auto& e : shown) {
                if (!controls.contains(e.role)) continue;
                EXPECT_FALSE(e.name.isEmpty()) << where << ": a control without a name: " << described(shown);
                if (e.role == "combo box") {
                    EXPECT_FALSE(e.description.isEmpty())
                        << where << ": " << e.name.toStdString() << " says no choice";
                    // For the column kind the pop-up must be named "Chart kind" with "Column" as
                    // its value; a name equal to the choice would leave the listener without the
                    // label.
                    EXPECT_NE(e.name, e.description)
                        << where << ": a pop-up named by its choice: " << described(shown);
                }
                Heard h{tabs.tabText(t).toStdString(), e.name.toStdString(), e.description.toStdString(),
                        std::nullopt};
                if (e.role == "slider") {
                    h.number = caller.value(e.path);
                    // An assertion and not an expectation, because the number is dereferenced just
                    // below.
                    ASSERT_TRUE(h.number) << where << ": " << h.name << " gives no number";
                    // What it says is its number as the text beside it writes it.
                    const QString text = LiveSlider::twoDecimals(*h.number);
                    // Only the start is compared, so the slider may say more after its number.
                    EXPECT_TRUE(e.description.startsWith(text))
                        << where << ": " << h.name << " says " << h.value << " for " << *h.number;
                }
                heard[k + ": " + h.name] = h;
            }
            // Beside every slider shown, its number as it says it.
            for (auto* slider : tabs.widget(t)->findChildren<LiveSlider*>()) {
                // The search goes through all descendants and also returns sliders hidden for this
                // kind. Asking for visibility relative to the pane leaves those out.
                if (!slider->isVisibleTo(&pane)) continue;
                ASSERT_TRUE(slider->valueText()) << where << ": " << slider->accessibleName().toStdString();
                EXPECT_TRUE(slider->valueText()->isVisibleTo(&pane))
                    << where << ": " << slider->accessibleName().toStdString();
                EXPECT_EQ(slider->valueText()->text(), slider->text())
                    << where << ": " << slider->accessibleName().toStdString();
            }
        }
    }

    // The key is built as in the map above, the value is the expected start of what is said, and
    // the number is given for sliders alone.
    struct Expected {
        const char* key;
        const char* value;
        std::optional<double> number;
    };
    // Pins exact labels and choices, which the general checks above cannot do: they would accept
    // any non-empty name. The Line and Pie rows show that the kind pop-up followed the change of
    // kind.
    for (const Expected& c : std::vector<Expected>{{"Column: Chart kind", "Column", {}},
                                                   {"Column: Series", "North", {}},
                                                   {"Column: Stacking", "None", {}},
                                                   {"Column: Orientation", "Automatic", {}},
                                                   {"Column: Legend", "Automatic", {}},
                                                   {"Column: Bar gap", "0.28", 0.28},
                                                   {"Column: Line width", "1.8", 1.8},
                                                   {"Line: Chart kind", "Line", {}},
                                                   {"Pie: Chart kind", "Pie", {}}}) {
        ASSERT_TRUE(heard.count(c.key)) << c.key << " is not on the bus";
        const Heard& h = heard.at(c.key);
        // Cuts the value to the expected length before comparing, so "1.8" would also match "1.80"
        // and words after the number do no harm.
        EXPECT_EQ(h.value.substr(0, std::string(c.value).size()), c.value) << c.key;
        if (c.number) {
            ASSERT_TRUE(h.number) << c.key;
            // The number has made a trip through the slider and the bus, so it is compared with
            // the few units of rounding that this check allows.
            EXPECT_DOUBLE_EQ(*h.number, *c.number) << c.key;
        }
    }
}

// The viewer's PNG pull-down, while it shows, is the child of its button on the bus, and each of its
// sizes can be pressed there.
TEST_F(InspectorBus, TheViewersPNGMenuIsItsButtonsChildWhileItShows) {
    FeatureChartsTest::ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    const auto chart = ChartInsertion::quickInsert(ChartKind::column, *f.session).value();
    // The pane is given only the session, so the chart it is to show is named in the shared state
    // before the pane is built.
    ChartsState::of(*f.session).viewerObjectID.set(chart.id);
    ChartViewerPane pane(*f.session);
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(pane, caller, {1000, 700});
    QToolButton& button = pane.pngMenu();
    const QString path = DiduzUITest::busPath(&button);
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return caller.name(path) == "Export PNG"; }));
    // The button must start without children; otherwise the wait below could be met by something
    // other than the menu.
    EXPECT_TRUE(caller.children(path).isEmpty());
    QMenu* menu = button.menu();
    ASSERT_TRUE(menu);
    // popup returns at once, unlike exec, so the test can go on reading the bus while the menu is
    // open. The point is the button's lower left corner in screen coordinates.
    menu->popup(button.mapToGlobal(QPoint(0, button.height())));
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return menu->isVisible() && !caller.children(path).isEmpty(); }))
        << "the open menu is not the button's child";
    const QStringList shown = caller.children(path);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(caller.role(shown.front()).toStdString(), "popup menu");
    const QStringList items = caller.children(shown.front());
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < items.size(); ++i) {
        // The index starts at 0 and the sizes at 1, so the three entries must begin "PNG 1x", "PNG
        // 2x" and "PNG 3x" in that order; what follows the dash is left open.
        EXPECT_TRUE(caller.name(items[i]).startsWith(QString("PNG %1x \u2014 ").arg(i + 1)))
            << caller.name(items[i]).toStdString();
        EXPECT_GE(caller.actionCount(items[i]), 1) << caller.name(items[i]).toStdString();
    }
    // A menu that belongs to a button must not also be listed among the application's own popup
    // windows, or a reader would meet it twice.
    EXPECT_TRUE(caller.shownWindows("popup menu").isEmpty()) << "the button's menu is offered twice";
    menu->hide();
    // Closing has to take the child away again, which returns the button to the state checked
    // before the menu opened.
    EXPECT_TRUE(DiduzUITest::spinUntil([&] { return caller.children(path).isEmpty(); }));
}

// The tab strip as a screen reader hears it: "Inspector section", its current tab its value and its
// selected tab; a tab pressed on the bus becomes current. In the kind menu's list the families' titles are
// headings without actions and the kinds are list items.
TEST_F(InspectorBus, TheTabStripAndTheKindListReadAsTheyAre) {
    FeatureChartsTest::ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    ChartInsertion::quickInsert(ChartKind::column, *f.session).value();
    ChartInspectorPane pane(*f.session);
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(pane, caller, {340, 900});
    const QString strip = DiduzUITest::busPath(pane.tabs().tabBar());
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return caller.name(strip) == "Inspector section"; }))
        << caller.name(strip).toStdString();
    EXPECT_EQ(caller.role(strip).toStdString(), "page tab list");
    EXPECT_EQ(caller.description(strip).toStdString(), "Data");
    const QStringList tabs = caller.children(strip);
    ASSERT_EQ(tabs.size(), 4);
    // GetState answers with 32-bit words in which state n below 32 is bit n of the first, so
    // SELECTED, number 23, is tested with 1 << 23. A reply without words reads as not selected.
    auto selected = [&](const QString& path) {
        const auto state = qdbus_cast<QList<uint>>(
            caller.call(path, "org.a11y.atspi.Accessible", "GetState").arguments().value(0));
        return !state.isEmpty() && (state.front() & (1u << 23)) != 0;  // ATSPI_STATE_SELECTED
    };
    EXPECT_EQ(caller.name(tabs[2]).toStdString(), "Axes");
    EXPECT_TRUE(selected(tabs[0]));
    // Action 0 is the tab's first action. The press goes through the bus, and the widget's own
    // index is checked afterwards to show that it really switched.
    caller.call(tabs[2], "org.a11y.atspi.Action", "DoAction", {0});
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return caller.description(strip) == "Axes"; }));
    EXPECT_EQ(pane.tabs().currentIndex(), 2);
    EXPECT_TRUE(selected(tabs[2]));
    EXPECT_FALSE(selected(tabs[0]));
    EXPECT_EQ(caller.name(strip).toStdString(), "Inspector section");

    // The press above left Axes current, so the first tab is brought back before the kind menu is
    // read.
    pane.tabs().setCurrentIndex(0);
    QComboBox& kind = pane.tabs().kind();
    const QString picker = DiduzUITest::busPath(&kind);
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return caller.name(picker) == "Chart kind"; }));
    const QString list = DiduzUITest::busPath(kind.view());
    QStringList entries;
    // The list is fetched again until it has as many children as the pop-up has rows, headings
    // included; the last fetch stays in entries for the loop below.
    ASSERT_TRUE(
        DiduzUITest::spinUntil([&] { return (entries = caller.children(list)).size() == kind.count(); }));
    // Maps an entry's name to its role and its number of actions. Looking up a name that was not
    // heard yields an empty role and 0, which fails the comparison instead of stopping the test.
    std::map<std::string, std::pair<std::string, int>> heard;
    for (const QString& e : entries)
        heard[caller.name(e).toStdString()] = {caller.role(e).toStdString(), caller.actionCount(e)};
    for (const char* family : {"Comparison", "Trend", "Matrix & Surface"})
        EXPECT_EQ(heard[family], (std::pair<std::string, int>{"heading", 0})) << family;
    for (const char* k : {"Column", "Pie", "3D surface"})
        EXPECT_EQ(heard[k], (std::pair<std::string, int>{"list item", 1})) << k;
}

// The picker's "Series in" as a screen reader meets it: a group named by its label that holds the radio
// buttons "Columns", checked, and "Rows"; "Rows" pressed on the bus turns the series and is checked.
TEST_F(InspectorBus, ThePickersSeriesInIsAGroupOfTwoRadioButtons) {
    FeatureChartsTest::ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    // No chart is inserted first: the picker's model is made from the session with its selected
    // cell.
    ChartPickerDialog dialog(ChartPickerModel::make(f.session), nullptr);
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(dialog, caller, {820, 640});
    const QString group = DiduzUITest::busPath(&dialog.seriesIn());
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return caller.name(group) == "Series in"; }))
        << caller.name(group).toStdString();
    EXPECT_EQ(caller.role(group).toStdString(), "panel");
    const QStringList segments = caller.children(group);
    ASSERT_EQ(segments.size(), 2);
    // The same reading of the state words as for the tabs, here with CHECKED, number 4, whose mask
    // is 16.
    auto checked = [&](const QString& path) {
        const auto state = qdbus_cast<QList<uint>>(
            caller.call(path, "org.a11y.atspi.Accessible", "GetState").arguments().value(0));
        return !state.isEmpty() && (state.front() & (1u << 4)) != 0;  // ATSPI_STATE_CHECKED
    };
    // Both buttons are read before the press and compared as one value, so their order counts and
    // a failure prints the two together.
    const std::vector<std::tuple<std::string, std::string, bool>> heard{
        {caller.name(segments[0]).toStdString(), caller.role(segments[0]).toStdString(),
         checked(segments[0])},
        {caller.name(segments[1]).toStdString(), caller.role(segments[1]).toStdString(),
         checked(segments[1])}};
    EXPECT_EQ(heard, (std::vector<std::tuple<std::string, std::string, bool>>{
                         {"Columns", "radio button", true}, {"Rows", "radio button", false}}));
    caller.press(segments[1]);
    // The model is awaited first and the bus second, which tells a press that did nothing from a
    // change that was not announced. The second wait also needs "Columns" to lose its check.
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return dialog.model().seriesInRows(); }));
    EXPECT_TRUE(DiduzUITest::spinUntil([&] { return checked(segments[1]) && !checked(segments[0]); }));
}

// The Axes tab's presets menu, opened by a click on its button, is a showing popup menu of the application
// whose entries a screen reader reads and presses: the press sets the format and closes the menu.
TEST_F(InspectorBus, TheNumberFormatPresetsMenuIsOnTheBusAndAPressSetsTheFormat) {
    FeatureChartsTest::ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    const auto chart = ChartInsertion::quickInsert(ChartKind::column, *f.session).value();
    auto editor = ChartsState::of(*f.session).editor(chart.id);
    ChartInspectorPane pane(*f.session);
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(pane, caller, {340, 1000});
    auto& tabs = pane.tabs();
    // The tab is sought by its text, so its place in the strip does not matter here.
    for (int t = 0; t < tabs.count(); ++t)
        if (tabs.tabText(t) == "Axes") tabs.setCurrentIndex(t);
    auto* presets = pane.findChild<QToolButton*>("chart-axis-format-presets");
    ASSERT_TRUE(presets && presets->menu());
    QMenu* menu = presets->menu();
    ASSERT_TRUE(DiduzUITest::spinUntil([&] { return presets->isVisible(); }));

    QStringList heard;
    // Stays false on every early way out of the callback, so the assertion after the click catches
    // them all and lists the entries heard until then.
    bool pressed = false;
    // The click runs the menu until it closes, so the screen reader's part runs inside it.
    QTimer::singleShot(0, menu, [&] {
        // Nothing is open in this case, so there is no menu to close before leaving.
        if (!DiduzUITest::spinUntil([&] { return menu->isVisible(); })) return;
        QStringList shown;
        DiduzUITest::spinUntil([&] { return !(shown = caller.shownWindows("popup menu")).isEmpty(); });
        // Each way out once the menu is open has to hide it, because the click below does not
        // return while the menu runs.
        if (shown.size() != 1) return menu->hide();
        QString format;
        for (const QString& item : caller.children(shown.front())) {
            if (caller.role(item) != "menu item") continue;
            heard << caller.name(item);
            // The entry shows a sample beside its format and must offer an action to be pressed.
            // Entries that do not match are still kept in heard for the message.
            if (caller.name(item) == "1,235   #,##0" && caller.actionCount(item) >= 1) format = item;
        }
        if (format.isEmpty()) return menu->hide();
        caller.press(format);
        pressed = true;
    });
    // By the time this returns the callback has run and the menu has closed, so the locals it
    // captured by reference were alive throughout.
    QTest::mouseClick(presets, Qt::LeftButton);
    ASSERT_TRUE(pressed) << "no showing popup menu with the presets on the bus: "
                         << heard.join(" | ").toStdString();
    EXPECT_EQ(heard.value(0), "Automatic");
    EXPECT_TRUE(DiduzUITest::spinUntil([&] { return !menu->isVisible(); })) << "the menu stays open";
    std::string x, y;
    // The second function runs the fixture's pending main-thread work between tries, so an edit
    // waiting there can reach the chart. Either axis may carry the format, since the test does not
    // choose one.
    EXPECT_TRUE(DiduzUITest::spinUntil(
        [&] {
            const auto spec = editor->spec();
            x = AxisEditing::axis(spec, AxisChoice::x).numberFormat;
            y = AxisEditing::axis(spec, AxisChoice::y).numberFormat;
            return x == "#,##0" || y == "#,##0";
        },
        [&] { f.main.processPending(); }))
        << "the press set no format: x " << x << ", y " << y;
    EXPECT_TRUE(DiduzUITest::spinUntil([&] { return caller.shownWindows("popup menu").isEmpty(); }));
}
