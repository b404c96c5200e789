// The research and education templates, built in both languages: the figures their sheets quote after the
// recalculation, no error values, and the same figures after the native package and XLSX.

#include "TemplateChecks.hpp"

using TemplateChecks::Expect;

// Pins the sample figures of four templates, then looks closer at the French gradebook. The first
// test is a table that checkTemplates runs through both languages and both file formats. The
// second builds one workbook directly, without saving it, and checks what a table of values cannot
// express: sheet names, defined names, the text of a formula and the charts.
TEST(ResearchTemplates, BuildRecalculateAndRoundTrip) {
    // Sheets: gradebook 0 Grades, 1 Class, 2 Settings.
    const std::vector<Expect> table = {
        {"gradebook", 0, "K7", std::string("OK")},
        {"gradebook", 0, "J12", 0.629474, 5e-7},
        {"gradebook", 0, "L12", std::string("C-")},
        {"gradebook", 0, "K16", 0.5685},
        {"gradebook", 0, "J19", 0.7845},
        {"gradebook", 0, "K19", 0.7545},
        {"gradebook", 0, "L19", std::string("B")},
        {"gradebook", 0, "M17", 12.0},
        {"gradebook", 0, "M24", 12.0},
        {"gradebook", 0, "K18", 0.956},
        {"gradebook", 0, "L18", std::string("A+")},
        {"gradebook", 1, "B6", 20.0},
        {"gradebook", 1, "B10", 0.956},
        {"gradebook", 1, "B11", 0.5655},
        {"gradebook", 1, "B12", 3.0},
        {"gradebook", 1, "B13", 0.85},
        {"gradebook", 1, "B14", std::string("Jean, Mélodie")},
        {"gradebook", 1, "E11", 19.0},
        {"gradebook", 1, "F12", 1.0},
        {"gradebook", 1, "H13", 1.0},
        {"gradebook", 2, "F9", 3.0},
        {"gradebook", 2, "F13", 4.0},
        {"gradebook", 2, "F14", 5.0},
        {"gradebook", 2, "F18", 1.0},
        // Regression report: 0 Report, 1 Data.
        {"regression-report", 1, "B6", 176.2},
        {"regression-report", 1, "C6", 38.3},
        {"regression-report", 1, "D6", 19.98},
        {"regression-report", 1, "E6", 11.0},
        {"regression-report", 1, "B41", 134.0},
        {"regression-report", 1, "E41", 18.0},
        {"regression-report", 0, "F12", 36.0},
        {"regression-report", 0, "F26", 36.0},
        {"regression-report", 0, "F17", 34.0},
        {"regression-report", 0, "F31", 32.0},
        {"regression-report", 0, "C28", 3.0},
        {"regression-report", 0, "C29", 32.0},
        {"regression-report", 0, "C30", 35.0},
        // Research dataset: 0 Summary, 1 Data, 2 Codebook.
        {"research-dataset", 1, "A6", std::string("P001")},
        {"research-dataset", 1, "D6", 59.0},
        {"research-dataset", 1, "F6", 50.0},
        {"research-dataset", 1, "G6", 58.0},
        {"research-dataset", 1, "F7", 36.0},
        {"research-dataset", 1, "H12", std::string("")},
        {"research-dataset", 1, "I12", std::string("no|non")},
        {"research-dataset", 0, "A6", 48.0},
        {"research-dataset", 0, "B6", 42.0},
        {"research-dataset", 0, "D6", 6.0},
        {"research-dataset", 0, "B10", 24.0},
        {"research-dataset", 0, "I10", 9.0},
        {"research-dataset", 0, "J10", 6.0},
        {"research-dataset", 0, "K10", 9.0},
        {"research-dataset", 0, "I11", 6.0},
        {"research-dataset", 0, "J11", 10.0},
        {"research-dataset", 0, "K11", 8.0},
        {"research-dataset", 0, "L12", 48.0},
        {"research-dataset", 2, "E9", 46.0},
        {"research-dataset", 2, "F11", 1.0},
        {"research-dataset", 2, "F12", 3.0},
        {"research-dataset", 2, "F13", 4.0},
        {"research-dataset", 0, "C20", 2.0},  // age
        // Statistical analysis: 0 Analysis, 1 Data.
        {"statistical-analysis", 1, "B6", 74.5},
        {"statistical-analysis", 1, "C6", 86.0},
        {"statistical-analysis", 1, "F6", 14.1},
        {"statistical-analysis", 1, "G6", 78.0},
        {"statistical-analysis", 0, "B9", 24.0},
        {"statistical-analysis", 0, "F28", 30.0},
        {"statistical-analysis", 0, "I9", 0.0},
        {"statistical-analysis", 0, "I10", 2.0},
        {"statistical-analysis", 0, "I11", 3.0},
        {"statistical-analysis", 0, "I12", 3.0},
        {"statistical-analysis", 0, "I13", 10.0},
        {"statistical-analysis", 0, "I14", 6.0},
        {"statistical-analysis", 0, "I15", 0.0},
        {"statistical-analysis", 0, "I16", 0.0},
        {"statistical-analysis", 0, "I17", 0.0},
        {"statistical-analysis", 0, "J9", 0.0},
        {"statistical-analysis", 0, "J10", 3.0},
        {"statistical-analysis", 0, "J11", 1.0},
        {"statistical-analysis", 0, "J12", 6.0},
        {"statistical-analysis", 0, "J13", 2.0},
        {"statistical-analysis", 0, "J14", 4.0},
        {"statistical-analysis", 0, "J15", 3.0},
        {"statistical-analysis", 0, "J16", 3.0},
        {"statistical-analysis", 0, "J17", 2.0},
        {"statistical-analysis", 0, "I18", 24.0},
        {"statistical-analysis", 0, "J18", 24.0},
    };
    // Reloaded workbooks are compared with this table and not only with the build, so a value lost
    // in saving and a value calculated wrongly can be told apart by the text of the message. Sheet
    // names must also survive both formats, whereas the number of charts is compared for the
    // native package alone.
    TemplateChecks::checkTemplates(table);
}

TEST(ResearchTemplates, GradebookFrenchNamesAndFormulas) {
    const auto wb = DiduzTemplates::TemplateLibrary::find("gradebook")->build(icu::Locale("fr", "CA"));
    // The lines below pick sheets by position, so the test stops here if the count is off.
    ASSERT_EQ(wb->sheets.size(), 3u);
    EXPECT_EQ(wb->sheets[0]->name(), "Notes");
    EXPECT_EQ(wb->sheets[2]->name(), "Paramètres");
    // The defined name is the same word in the French build, but its target uses the translated
    // sheet name. A new translation of that name changes this text as well.
    EXPECT_EQ(wb->definedName("Late_Penalty")->formula, "Paramètres!$B$6");
    // Rows 9 to 28 are the twenty students that the class sheet counts.
    EXPECT_EQ(wb->definedName("Final_Marks")->formula, "Notes!$K$9:$K$28");
    // Stays empty if the cell holds no formula, and the comparison below then fails.
    std::string finalMark;
    wb->sheets[0]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
        // Row 8 and column 10, counted from 0, are K9, the first cell of Final_Marks.
        if (r == 8 && c == 10 && v.formula) finalMark = v.formula->expr().formulaText();
    });
    // MAX keeps a large late deduction from taking the mark below zero, and ROUND removes the tiny
    // remainders of binary subtraction that could leave a mark just under a grade limit. Function
    // names and commas keep their English form in the French build.
    EXPECT_EQ(finalMark, "ROUND(MAX(0,J9-I9*Late_Penalty),6)");
    // show puts text in quotes, so they are part of the expected string.
    EXPECT_EQ(TestSupport::show(TemplateChecks::at(*wb, 0, "N16")), "\"À risque\"");
    EXPECT_EQ(wb->sheets[1]->meta().objects.size(), 2u);
    EXPECT_EQ(wb->sheets[1]->meta().objects[0].name, "Distribution des cotes");
}
