// Annotations placed from a chart's data, and figure pages: templates, saved styles and the panel grid.

#include <gtest/gtest.h>

#include "DiduzCore/Model/RecordJSON.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartSnapshot.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Core/FigureStyles.hpp"
#include "FeatureCharts/Inspector/AnnotationEdits.hpp"
#include "ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::Annotation;
using DiduzCharts::AnnotationKind;
using DiduzCharts::AnnotationOrientation;
using DiduzCharts::ChartKind;
using DiduzCharts::FigureSpec;
using FeatureChartsTest::ChartsFixture;

TEST(AnnotationEdits, NamesAndPlacesFromTheData) {
    ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    const auto chart = ChartInsertion::quickInsert(ChartKind::line, *f.session).value();
    const ChartSpec spec = ChartPayload::chart(chart)->spec;  // North 10 14 12 18, South 7 9 11 10
    // The snapshot holds the chart's values as they are in the workbook now; make() takes
    // positions from it and not from the cells.
    const ChartSnapshot snap = ChartSnapshot::capture({spec}, f.session->workbook());
    struct Case { std::size_t choice; std::string name; std::vector<double> at; };
    // The months sit at x 0 to 3 and the values run from 7 to 18. The middle is therefore x 1.5
    // and y 12.5, and the bands cover the middle half: 7 + 11/4 = 9.75 to 18 - 11/4 = 15.25, and
    // 0.75 to 2.25 across. The note and the arrow's start sit at the top value, 18.
    for (const auto& c : std::vector<Case>{{0, "Text note", {1.5, 18}},        {1, "Arrow", {1.125, 18, 1.5, 12.5}},
                                          {2, "Horizontal line", {12.5}},     {3, "Vertical line", {1.5}},
                                          {4, "Horizontal band", {9.75, 15.25}}, {5, "Vertical band", {0.75, 2.25}}}) {
        // Cases pick a choice by its index, so reordering choices() breaks this table.
        const Annotation a = AnnotationEdits::make(AnnotationEdits::choices()[c.choice], spec, snap);
        EXPECT_EQ(AnnotationEdits::name(a), c.name);
        const auto fields = AnnotationEdits::positions(a);
        ASSERT_EQ(fields.size(), c.at.size()) << c.name;
        // Each field carries a pointer to a member of Annotation, so the value is read through it
        // and the label only names it in a failure.
        for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_DOUBLE_EQ(a.*(fields[i].member), c.at[i]) << c.name << " " << fields[i].label;
    }
    // No data: positions in 0…1, and a text note keeps its name whatever its orientation.
    Annotation note = AnnotationEdits::make(AnnotationEdits::choices()[0], ChartSpec{}, ChartSnapshot());
    EXPECT_EQ(std::pair(note.x, note.y), std::pair(0.5, 0.5));
    note.orientation = AnnotationOrientation::vertical;
    EXPECT_EQ(AnnotationEdits::name(note), "Text note");
}

TEST(FigureStyles, SavedInTheWorkbookByName) {
    DiduzCore::Workbook wb({"Data"});
    // A workbook without the attachment gives an empty list and no error.
    EXPECT_TRUE(FigureStyles::load(wb).empty());
    FigureSpec paper;
    paper.width = 510, paper.margin = 4, paper.theme = DiduzCharts::FigureTemplates::paperTheme();
    paper.panelLabelStyle = DiduzCharts::PanelLabelStyle::upper;
    FigureStyles::store(FigureStyles::capture(paper, "Paper"), wb);
    FigureStyles::store(FigureStyles::capture(FigureSpec{}, "Plain"), wb);
    paper.margin = 6;
    // The replaced style keeps its place in the list but takes the new spelling and the margin of
    // 6, so two styles remain and this one is still first.
    FigureStyles::store(FigureStyles::capture(paper, "PAPER"), wb);  // replaces, ignoring case
    const auto styles = FigureStyles::load(wb);
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0], FigureStyles::capture(paper, "PAPER"));
    FigureSpec other;
    other.title = "Kept";
    // Applying a style changes the look of the page and leaves its title alone.
    FigureStyles::apply(styles[0], other);
    EXPECT_EQ(std::tuple(other.width, other.margin, other.panelLabelStyle, other.title),
              std::tuple(510.0, 6.0, DiduzCharts::PanelLabelStyle::upper, std::string("Kept")));

    EXPECT_THROW(FigureStyles::store(FigureStyles::capture(paper, ""), wb), std::invalid_argument);
    // Stored text that does not read is never written over.
    for (const std::string bad : {"{", "{\"a\":1}", "[{\"name\":\"x\"}]"}) {
        // The three texts fail at different depths: JSON that is cut off, an object with a foreign
        // key, and a list whose entry has a name and nothing else.
        wb.attachments[std::string(FigureStyles::attachmentKey)] = std::vector<std::uint8_t>(bad.begin(), bad.end());
        EXPECT_THROW(FigureStyles::load(wb), DiduzCore::DecodingError) << bad;
        EXPECT_THROW(FigureStyles::store(FigureStyles::capture(paper, "New"), wb), DiduzCore::DecodingError) << bad;
        EXPECT_EQ(wb.attachments[std::string(FigureStyles::attachmentKey)], std::vector<std::uint8_t>(bad.begin(), bad.end()));
    }
}

TEST(FigureStyles, TemplatesKeepPanelsAndAreRecognised) {
    FigureSpec draft;
    draft.title = "Sales";
    // Five panels are meant to test whether the grid has room for them all.
    for (int i = 0; i < 5; ++i) draft.panels.emplace_back();
    const auto& dash = DiduzCharts::FigureTemplates::dashboard();
    const FigureSpec f = FigureStyles::applyTemplate(dash, draft);
    EXPECT_EQ(f.title, "Sales");
    // The look comes from the template, while the page's id, title and panels come from the draft.
    EXPECT_EQ(f.id, draft.id);
    ASSERT_EQ(f.panels.size(), 5u);
    EXPECT_EQ(f.panels[4].id, draft.panels[4].id);
    EXPECT_GE(f.rows * f.cols, 5);
    // Panels fill the grid row by row, so the fifth, index 4, is in row 4 / cols by whole-number
    // division: row 1 with three columns.
    EXPECT_EQ(f.panels[4].row, 4 / f.cols);
    // A match is expected only if the template's own rows were enough; when rows had to be added,
    // nothing is claimed about it.
    if (f.rows == dash.figure.rows) {
        EXPECT_EQ(FigureStyles::matchingTemplate(f), std::optional<std::string>(dash.id));
    }
    FigureSpec one = FigureStyles::applyTemplate(DiduzCharts::FigureTemplates::academicSingleColumn(), FigureSpec{});
    EXPECT_EQ(FigureStyles::matchingTemplate(one), std::optional(DiduzCharts::FigureTemplates::academicSingleColumn().id));
    // One changed setting is enough to end the match.
    one.margin += 1;
    EXPECT_FALSE(FigureStyles::matchingTemplate(one));

    // The default page: two columns for a second panel, then rows below with the page growing.
    FigureSpec grid;
    grid.panels.resize(1);
    FigureStyles::layOut(grid);
    EXPECT_EQ(std::tuple(grid.rows, grid.cols), std::tuple(1, 1));
    grid.panels.resize(3);
    FigureStyles::layOut(grid);
    // Three panels in two columns need two rows. The third, index 2, goes to row 2 / 2 = 1 and
    // column 2 % 2 = 0.
    EXPECT_EQ(std::tuple(grid.rows, grid.cols, grid.width, grid.height), std::tuple(2, 2, 600.0, 440.0));
    EXPECT_EQ(std::tuple(grid.panels[2].row, grid.panels[2].col), std::tuple(1, 0));
}
