// What the validation pane and the sort dialog make, as other programs and a reopened file see it: a list
// rule with an input message, a warning alert and an error title and message, made through the pane, and
// a block sorted by three keys without a header through the sort dialog; saved as XLSX and read back by
// openpyxl (skipped where /usr/bin/python3 has no openpyxl), and saved in the native form, reopened and
// compared with what was saved. And tables read from an XLSX file with a table style of their own, drawn
// as their switches say from the moment their window's session starts.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Rules/ConditionalEffectsAdapter.hpp"
#include "FeatureAudit/Tables/TableStyling.hpp"
#include "FeatureAudit/Views/AuditFeature.hpp"
#include "FeatureAudit/Views/TableDialogs.hpp"
#include "FeatureAudit/Views/TablePane.hpp"
#include "FeatureAudit/Views/ValidationPane.hpp"

using namespace FeatureAudit;
namespace fs = std::filesystem;

namespace {

struct Fixture : DiduzUITest::SessionFixture {
    bool ready = (DiduzUITest::app(), DiduzEngine::bootstrap(), DiduzIO::registerFileFormats(), true);
    fs::path folder = fs::temp_directory_path() / ("zelk-readback-" + std::to_string(::getpid()));
    Fixture() { fs::create_directories(folder); }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            main.processPending();
            QApplication::processEvents();
        }
    }
};

template <class W>
W* shown(QWidget& root, const char* name) {
    for (W* w : root.findChildren<W*>(QString::fromLatin1(name)))
        if (w->isVisibleTo(&root)) return w;
    ADD_FAILURE() << name;
    return nullptr;
}

// The output of `script` run by /usr/bin/python3 with `argument`; empty when it fails.
std::string python(const fs::path& folder, const std::string& script, const fs::path& argument) {
    const fs::path file = folder / "read.py";
    std::ofstream(file) << script;
    const std::string command = "/usr/bin/python3 '" + file.string() + "' '" + argument.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        if (::pclose(p) != 0) return "failed: " + out;
    }
    return out;
}

bool haveOpenpyxl() { return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0; }

const char* readScript = R"(import json, sys
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rules = [{"sqref": str(v.sqref), "type": v.type, "formula1": v.formula1, "promptTitle": v.promptTitle,
          "prompt": v.prompt, "errorStyle": v.errorStyle, "errorTitle": v.errorTitle, "error": v.error,
          "showInputMessage": bool(v.showInputMessage), "showErrorMessage": bool(v.showErrorMessage)}
         for v in ws.data_validations.dataValidation]
cells = [[ws.cell(row=r, column=c).value for c in range(3, 6)] for r in range(1, 6)]
print(json.dumps({"rules": rules, "cells": cells}))
)";

}  // namespace

TEST(DialogResults, ReadBackByOpenpyxlAndAfterReopening) {
    Fixture f;
    // The rule, made in the pane as a user makes it.
    for (int r = 1; r <= 6; ++r) f.put("A" + std::to_string(r), r % 2 ? "north" : "south");
    f.session->select(f.range("A1:A6"), DiduzCore::CellRef{0, 0});
    {
        ValidationPane pane(*f.session);
        pane.resize(320, 1000);
        pane.show();
        f.settle();
        auto* kind = shown<QComboBox>(pane, "validation-kind");
        kind->setCurrentIndex(kind->findData(static_cast<int>(DiduzCore::DataValidation::Kind::list)));
        f.settle();
        QTest::keyClicks(shown<QPlainTextEdit>(pane, "validation-items"),
                         QStringLiteral("north, south, east"));
        shown<QToolButton>(pane, "validation-messages")->click();
        f.settle();
        QTest::keyClicks(shown<QLineEdit>(pane, "validation-prompt-title"), QStringLiteral("Region"));
        QTest::keyClicks(shown<QPlainTextEdit>(pane, "validation-prompt-message"),
                         QStringLiteral("North, south or east"));
        auto* style = shown<QComboBox>(pane, "validation-style");
        style->setCurrentIndex(style->findData(QStringLiteral("warning")));
        QTest::keyClicks(shown<QLineEdit>(pane, "validation-error-title"), QStringLiteral("Unknown region"));
        QTest::keyClicks(shown<QPlainTextEdit>(pane, "validation-error-message"),
                         QStringLiteral("Use one of the three regions."));
        shown<QPushButton>(pane, "validation-apply")->click();
        f.settle();
    }
    // The sort: a block without a header row, by three keys (text up, number down, text down).
    const char* rows[][3] = {{"b", "2", "x"}, {"a", "2", "y"}, {"b", "1", "z"}, {"a", "2", "w"}, {"a", "3", "v"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c) f.put(std::string(1, static_cast<char>('C' + c)) + std::to_string(r + 1), rows[r][c]);
    f.session->select(f.range("C1"));
    {
        SortDialog sort(*f.session, [] {});
        sort.headerBox()->setChecked(false);
        sort.addLevel();
        sort.addLevel();
        sort.levels()[1].order->setCurrentIndex(1);
        sort.levels()[2].order->setCurrentIndex(1);
        ASSERT_TRUE(sort.sort());
    }
    const std::vector<std::vector<std::string>> sorted = {
        {"a", "3", "v"}, {"a", "2", "y"}, {"a", "2", "w"}, {"b", "2", "x"}, {"b", "1", "z"}};
    const auto saved = f.session->read([&] { return f.session->sheet().meta().validations; });
    ASSERT_EQ(saved.size(), 1u);

    // Saved natively and reopened: the same rule, the same order.
    const fs::path native = f.folder / "dialogs.zelksheet";
    DiduzIO::WorkbookWriter::save(f.session->workbook(), native, DiduzIO::FileFormat::zelksheet);
    {
        const auto loaded = DiduzIO::WorkbookReader::load(native, std::nullopt);
        ASSERT_TRUE(loaded.workbook);
        EXPECT_EQ(loaded.workbook->sheets[0]->meta().validations, saved);
        DiduzUI::SessionServices services;
        services.mainQueue = &f.main;
        auto reopened = DiduzUI::WorkbookSession::create(loaded.workbook, false, "en_US", services);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(reopened->engine().inputText(0, r, 2 + c), sorted[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    << "row " << r + 1 << ", column " << c + 1;
    }

    // Saved as XLSX and read by openpyxl.
    if (!haveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed for /usr/bin/python3";
    const fs::path xlsx = f.folder / "dialogs.xlsx";
    DiduzIO::WorkbookWriter::save(f.session->workbook(), xlsx, DiduzIO::FileFormat::xlsx);
    const std::string out = python(f.folder, readScript, xlsx);
    const auto read = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(read.is_discarded()) << out;
    ASSERT_EQ(read["rules"].size(), 1u) << out;
    const auto& rule = read["rules"][0];
    EXPECT_EQ(rule["sqref"], "A1:A6");
    EXPECT_EQ(rule["type"], "list");
    EXPECT_EQ(rule["formula1"], "\"north,south,east\"");
    EXPECT_EQ(rule["promptTitle"], "Region");
    EXPECT_EQ(rule["prompt"], "North, south or east");
    EXPECT_EQ(rule["errorStyle"], "warning");
    EXPECT_EQ(rule["errorTitle"], "Unknown region");
    EXPECT_EQ(rule["error"], "Use one of the three regions.");
    EXPECT_EQ(rule["showInputMessage"], true) << "other programs show the message only with this flag";
    EXPECT_EQ(rule["showErrorMessage"], true);
    for (int r = 0; r < 5; ++r) {
        const auto& row = read["cells"][static_cast<std::size_t>(r)];
        EXPECT_EQ(row[0], sorted[static_cast<std::size_t>(r)][0]);
        EXPECT_EQ(row[1], std::stoi(sorted[static_cast<std::size_t>(r)][1])) << "a number stays a number";
        EXPECT_EQ(row[2], sorted[static_cast<std::size_t>(r)][2]);
    }
}

// Another program's file: "Schools" (A1:B5) has a banded style, "Cities" (D1:E5) the same style with banded
// rows off; neither has a band rule or a header fill in the file, as such files draw them from the style.
TEST(TablesReadBack, AStyledTableFromAFileIsDrawnAsItsSwitchesSay) {
    Fixture f;
    DiduzUI::Workspace workspace;
    AuditFeature::registerFeature(workspace);
    const auto loaded =
        DiduzIO::WorkbookReader::load(fs::path(ZELK_TEST_FIXTURES) / "banded-tables.xlsx", std::nullopt);
    ASSERT_TRUE(loaded.workbook);
    ASSERT_TRUE(loaded.workbook->sheets[0]->meta().conditionalFormats.empty());
    DiduzUI::SessionServices services;
    services.mainQueue = &f.main;
    services.workspace = &workspace;
    auto s = DiduzUI::WorkbookSession::create(loaded.workbook, false, "en_US", services);
    f.settle();
    const auto meta = s->read([&] { return s->sheet().meta(); });
    ASSERT_EQ(meta.tables.size(), 2u);
    ASSERT_EQ(meta.conditionalFormats.size(), 1u) << "one band rule, for the banded table only";
    EXPECT_TRUE(TableStyling::isBandRule(meta.conditionalFormats[0], meta.tables[0]));
    EXPECT_FALSE(s->engine().canUndo()) << "part of opening, no step to undo";

    // Drawn: the header rows' fill, and every second data row of the banded table.
    ConditionalEffectsAdapter effects;
    const auto drawn = s->read([&] {
        return effects.effects(s->workbook(), s->engine(), 0, DiduzCore::RangeRef::fromA1("A1:E5").value(),
                               s->revision.get());
    });
    const auto fill = [&](const char* a1) -> std::optional<DiduzCore::RGBA> {
        const auto at = DiduzCore::CellRef::fromA1(a1).value();
        if (const auto e = drawn.find(at); e != drawn.end() && e->second.fill) return e->second.fill;
        return s->read([&] { return s->workbook().styles[s->sheet().styleID(at.row, at.col)].fill; });
    };
    const std::optional<DiduzCore::RGBA> header(DiduzCore::RGBA(TableStyling::headerFill)),
        band(DiduzCore::RGBA(TableStyling::bandFill));
    const std::pair<const char*, std::optional<DiduzCore::RGBA>> cells[] = {
        {"A1", header}, {"B1", header},       {"C1", std::nullopt}, {"D1", header},
        {"E1", header}, {"A2", std::nullopt}, {"B3", band},         {"A4", std::nullopt},
        {"A5", band},   {"D3", std::nullopt}, {"E5", std::nullopt}};
    for (const auto& [a1, expected] : cells) EXPECT_EQ(fill(a1), expected) << a1;

    // The pane's switch says the same; switching it off takes the bands away, as one step.
    s->select(DiduzCore::RangeRef::fromA1("A2").value());
    TablePane pane(*s);
    pane.show();
    f.settle();
    auto* banded = shown<QCheckBox>(pane, "table-banding");
    ASSERT_TRUE(banded);
    EXPECT_TRUE(banded->isChecked());
    banded->click();
    f.settle();
    EXPECT_TRUE(s->read([&] { return s->sheet().meta().conditionalFormats.empty(); }));
    EXPECT_TRUE(s->engine().canUndo());
}

// Another program's file (openpyxl) with a colour scale over A1:A4 listed first and "greater than 0"
// filling A1 blue listed second: the grid paints A1 with the rule's fill and the rest with the scale's.
TEST(RulesReadBack, ACellRulesFillShowsOverAColourScaleListedBeforeIt) {
    Fixture f;
    DiduzUI::Workspace workspace;
    AuditFeature::registerFeature(workspace);
    const auto loaded = DiduzIO::WorkbookReader::load(
        fs::path(ZELK_TEST_FIXTURES) / "scale-before-cell-rule.xlsx", std::nullopt);
    ASSERT_TRUE(loaded.workbook);
    ASSERT_EQ(loaded.workbook->sheets[0]->meta().conditionalFormats.size(), 2u);
    DiduzUI::SessionServices services;
    services.mainQueue = &f.main;
    services.workspace = &workspace;
    auto s = DiduzUI::WorkbookSession::create(loaded.workbook, false, "en_US", services);
    f.settle();
    ASSERT_TRUE(workspace.effectsProvider);
    const auto drawn = s->read([&] {
        return workspace.effectsProvider->effects(
            s->workbook(), s->engine(), 0, DiduzCore::RangeRef::fromA1("A1:A4").value(), s->revision.get());
    });
    const auto fill = [&](const char* a1) -> std::optional<DiduzCore::RGBA> {
        const auto e = drawn.find(DiduzCore::CellRef::fromA1(a1).value());
        return e == drawn.end() ? std::nullopt : e->second.fill;
    };
    EXPECT_EQ(fill("A1"), std::optional(DiduzCore::RGBA(0x0000FFFFu)));
    EXPECT_EQ(fill("A4"), std::optional(DiduzCore::RGBA(0x00FF00FFu))) << "the scale's top colour";
    ASSERT_TRUE(fill("A2"));
    EXPECT_NE(fill("A2"), fill("A1"));
}
