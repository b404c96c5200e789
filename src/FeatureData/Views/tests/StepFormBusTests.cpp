// The Transform Studio's step form read by a client of the accessibility bus (AT-SPI) as a screen reader
// reads it, for every kind of step: each control is named by its field's label, and a pop-up's choice is
// its value, never its name. Run under Xvfb with a session bus of its own.

#include <set>

#include "DiduzUI/Views/tests/AccessibilityBusCaller.hpp"
#include "FeatureData/Transform/StepDraft.hpp"
#include "FeatureData/Transform/StepKind.hpp"
#include "FeatureData/Views/StepFormView.hpp"

using namespace FeatureData;
using DiduzUITest::BusCaller;
using DiduzUITest::BusElement;
using K = FieldSpec::Kind;

namespace {

class StepFormBus : public DiduzUITest::AccessibilityBusSuite {};

const QStringList controls = {"combo box", "text", "entry", "check box", "spin button", "slider"};

std::string described(const std::vector<BusElement>& all) {
    std::string out;
    for (const auto& e : all)
        if (!e.name.isEmpty() || controls.contains(e.role))
            out += "[" + e.role.toStdString() + "] " + e.name.toStdString() + " = " +
                   e.description.toStdString() + " | ";
    return out;
}

// The role a screen reader meets for a field's control, none for the editors made of several parts.
std::optional<QStringList> roleOf(K kind) {
    switch (kind) {
        case K::choice:
        case K::column:
        case K::dataset:
            return QStringList{"combo box"};
        case K::text:
        case K::integer:
        case K::number:
        case K::expression:
            return QStringList{"text", "entry"};
        case K::toggle:
            return QStringList{"check box"};
        case K::columns:
        case K::rows:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

TEST_F(StepFormBus, EveryKindOfStepNamesItsControlsByTheirLabels) {
    const std::vector<DiduzData::ColumnInfo> schema = {
        {"id", DiduzData::DataType::integer, "BIGINT", true},
        {"name", DiduzData::DataType::string, "VARCHAR", true},
        {"amount", DiduzData::DataType::double_, "DOUBLE", true}};
    const std::vector<std::string> datasets = {"sales", "regions"};
    StepFormView form;
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    form.setDraft(StepDraft::make(StepKind::filter, schema, datasets), {schema, datasets});
    showOnTheBus(form, caller, {360, 1000});

    for (StepKind kind : StepKinds::all()) {
        const std::string k(StepKinds::rawValue(kind));
        auto draft = StepDraft::make(kind, schema, datasets);
        // A rows field shows its row's controls once it has a row.
        for (const FieldSpec& f : StepKinds::fields(kind))
            if (f.kind == K::rows && draft.values[f.key].rowsValue().empty())
                draft.values[f.key] = FieldValue::rows({StepDraft::blankRow(f.row, "id")});
        form.setDraft(draft, {schema, datasets});

        // What each control is expected to be named, and by which role it is met.
        std::multiset<std::pair<QString, QString>> wanted;  // (name, role group)
        std::set<QString> buttons;
        std::set<QString> names;
        const auto expect = [&](const FieldSpec& f) {
            names.insert(QString::fromStdString(f.label));
            if (const auto roles = roleOf(f.kind))
                wanted.insert({QString::fromStdString(f.label), roles->front()});
            if (f.kind == K::columns) buttons.insert(QString::fromStdString("Add a column to " + f.label));
            if (f.kind == K::rows) buttons.insert(QString::fromStdString("Add to " + f.label));
        };
        for (const FieldSpec& f : StepKinds::fields(kind)) {
            if (!draft.isVisible(f)) continue;
            expect(f);
            if (f.kind == K::rows)
                for (const auto& row : draft.values[f.key].rowsValue()) {
                    (void)row;
                    for (const FieldSpec& inner : f.row) expect(inner);
                }
        }

        std::vector<BusElement> shown;
        std::multiset<std::pair<QString, QString>> heard;
        ASSERT_TRUE(DiduzUITest::spinUntil([&] {
            shown = caller.walk(DiduzUITest::busPath(&form), {"combo box"});
            heard.clear();
            for (const auto& e : shown)
                if (controls.contains(e.role))
                    heard.insert({e.name, e.role == "entry" ? QStringLiteral("text") : e.role});
            return heard.size() >= wanted.size();
        })) << k
            << ": the form's controls did not come on the bus: " << described(shown);

        for (const auto& e : shown) {
            if (!controls.contains(e.role)) continue;
            EXPECT_TRUE(names.count(e.name))
                << k << ": a " << e.role.toStdString() << " named \"" << e.name.toStdString()
                << "\", not by a field's label: " << described(shown);
            if (e.role == "combo box") {
                EXPECT_FALSE(e.description.isEmpty())
                    << k << ": " << e.name.toStdString() << " says no choice";
                EXPECT_NE(e.name, e.description) << k << ": a pop-up named by its choice";
            }
        }
        EXPECT_EQ(heard, wanted) << k << ": " << described(shown);
        for (const QString& button : buttons)
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                    [&](const BusElement& e) { return e.name == button; }))
                << k << ": no \"" << button.toStdString() << "\": " << described(shown);
    }
}

// Sort's pop-ups as the bus reads them: the column, the order and the place of empty values, each by its
// label with its choice apart.
TEST_F(StepFormBus, SortReadsColumnAndOrderWithTheirChoices) {
    const std::vector<DiduzData::ColumnInfo> schema = {{"id", DiduzData::DataType::integer, "BIGINT", true}};
    StepFormView form;
    BusCaller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    form.setDraft(StepDraft::make(StepKind::sort, schema, {}), {schema, {}});
    showOnTheBus(form, caller, {360, 800});
    std::vector<std::pair<QString, QString>> pickers;
    ASSERT_TRUE(DiduzUITest::spinUntil([&] {
        pickers.clear();
        for (const auto& e : caller.walk(DiduzUITest::busPath(&form), {"combo box"}))
            if (e.role == "combo box") pickers.emplace_back(e.name, e.description);
        return pickers.size() >= 3;
    }));
    const std::vector<std::pair<QString, QString>> expected = {
        {"Column", "id"}, {"Order", "Ascending"}, {"Empty values", "Last"}};
    EXPECT_EQ(pickers, expected);
}
