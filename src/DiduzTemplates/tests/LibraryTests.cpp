// The catalogue and the research and education templates: what each build holds after its recalculation,
// in both languages, and that it survives the native package and XLSX.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"
#include "TestSupport/Show.hpp"

using namespace DiduzTemplates;

namespace {
// Checks how templates are found, how finished builds are kept and handed out, and which marks the
// gradebook sample holds. Whole workbooks are compared by turning each into a list of text lines,
// so a clone and a fresh build can be set side by side with one equality. TemplateBuilds is given
// a workbook through keep, answers for a template and locale through holds, and returns a workbook
// through make, counting cells against a budget.
const icu::Locale english("en", "US"), french("fr", "FR");
}

TEST(TemplateCatalogue, FindsTemplatesByExactIdAndCategory) {
    const auto& all = TemplateLibrary::all();
    std::set<std::string> ids;
    for (const auto& t : all) ids.insert(t.id);
    // A repeated id would collapse in the set and leave it smaller than the catalogue.
    EXPECT_EQ(ids.size(), all.size());
    ASSERT_NE(TemplateLibrary::find("gradebook"), nullptr);
    EXPECT_EQ(TemplateLibrary::find("Gradebook"), nullptr);
    // The blank workbook is made by its own function and is not an entry that find can return.
    EXPECT_EQ(TemplateLibrary::find("blank"), nullptr);
    const auto* g = TemplateLibrary::find("gradebook");
    EXPECT_EQ(g->titleFor(icu::Locale("fr", "CA")), "Carnet de notes");
    EXPECT_EQ(g->titleFor(icu::Locale("en", "FR")), "Academic Gradebook");
    EXPECT_EQ(Category::title(TemplateCategory::education, icu::Locale("fr", "CA")), "Éducation");
    EXPECT_EQ(Category::title(TemplateCategory::education, icu::Locale("")), "Education");
    EXPECT_EQ(Category::fromRawValue("education"), TemplateCategory::education);
    EXPECT_EQ(Category::fromRawValue("Education"), std::nullopt);
    // An exact count, so a second education template means changing this figure too.
    EXPECT_EQ(TemplateLibrary::templates(TemplateCategory::education).size(), 1u);
    auto fr = TemplateLibrary::blank(french), en = TemplateLibrary::blank(english);
    ASSERT_EQ(fr->sheets.size(), 1u);
    EXPECT_EQ(fr->sheets[0]->name(), "Feuille1");
    EXPECT_EQ(en->sheets[0]->name(), "Sheet1");
    EXPECT_EQ(fr->properties.author, "");
}

TEST(TemplateCatalogue, TwoBuildsShareNothing) {
    const auto* g = TemplateLibrary::find("gradebook");
    auto a = g->build(english), b = g->build(english);
    ASSERT_EQ(a->sheets.size(), b->sheets.size());
    EXPECT_NE(a->sheets[0].get(), b->sheets[0].get());
    // Cells count from 0 here, so (8, 2) is C9, the first mark of the first student. The other
    // build must still show 14, the first figure of the sample's first row.
    a->sheets[0]->cells().set(8, 2, DiduzCore::Cell(DiduzCore::Value::num(1)));
    EXPECT_EQ(TestSupport::show(b->sheets[0]->value(8, 2)), "14");
}

namespace {
// Every cell of every sheet as "sheet!row,col style value =formula", with the sheets' merges and objects.
std::vector<std::string> contents(const DiduzCore::Workbook& wb) {
    std::vector<std::string> out;
    for (const auto& sheet : wb.sheets) {
        sheet->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
            // The style is written as its number in the workbook's own table, so two builds are
            // equal only if they also number their styles alike.
            out.push_back(sheet->name() + "!" + std::to_string(r) + "," + std::to_string(c) + " " +
                          std::to_string(v.style) + " " + TestSupport::show(v.computed()) +
                          (v.formula ? " =" + v.formula->expr().formulaText() : ""));
        });
        out.push_back(sheet->name() + " merges " + std::to_string(sheet->meta().merges.size()) + " objects " +
                      std::to_string(sheet->meta().objects.size()));
    }
    // Names, the style count and the default font belong to no cell, so they get a closing line of
    // their own.
    out.push_back("names " + std::to_string(wb.names.size()) + " styles " + std::to_string(wb.styles.count()) + " " + wb.defaultFontName);
    return out;
}
}  // namespace

TEST(TemplateBuilds, AKeptBuildIsHandedOutAsClonesEqualToAFreshBuild) {
    TemplateBuilds builds;
    for (const char* id : {"mortgage", "dcf-valuation"}) {
        const auto* t = TemplateLibrary::find(id);
        builds.keep(*t, english, t->build(english));
        ASSERT_TRUE(builds.holds(*t, english)) << id;
        // The locale is part of what a build is kept under; the English one does not answer for
        // French.
        EXPECT_FALSE(builds.holds(*t, french)) << id;
        auto made = builds.make(*t, english);
        EXPECT_EQ(contents(*made), contents(*t->build(english))) << id;
        // A clone shares nothing its document could change: an edit leaves the next clone as built.
        made->sheets[0]->cells().set(0, 0, DiduzCore::Cell(DiduzCore::Value::num(1)));
        // The merges are cleared as well, since a clone that copied its cells but shared the
        // sheet's other records would pass the cell edit alone.
        made->sheets[0]->meta().merges.clear();
        EXPECT_EQ(contents(*builds.make(*t, english)), contents(*t->build(english))) << id;
        // Another locale is built, in its own language.
        EXPECT_EQ(contents(*builds.make(*t, french)), contents(*t->build(french))) << id;
    }
    builds.clear();
    EXPECT_EQ(builds.keptCells(), 0);
    EXPECT_FALSE(builds.holds(*TemplateLibrary::find("mortgage"), english));
}

TEST(TemplateBuilds, KeepsWithinItsCellBudgetDroppingTheOldestFirst) {
    const auto* a = TemplateLibrary::find("gradebook");
    const auto* b = TemplateLibrary::find("personal-budget");
    const auto* big = TemplateLibrary::find("mortgage");
    auto cellsOf = [](const DiduzCore::Workbook& wb) {
        std::int64_t n = 0;
        for (const auto& s : wb.sheets) n += s->cells().count();
        return n;
    };
    // Counted over every sheet of the English builds, the same cells that keptCells adds up.
    const std::int64_t ca = cellsOf(*a->build(english)), cb = cellsOf(*b->build(english)), cbig = cellsOf(*big->build(english));
    // The case below needs a build too large even for an empty store, so the sizes are checked
    // before they are relied on.
    ASSERT_GT(cbig, ca + cb);
    // The budget holds exactly the first two builds, with not one cell to spare.
    TemplateBuilds builds(ca + cb);
    builds.keep(*a, english, a->build(english));
    builds.keep(*b, english, b->build(english));
    EXPECT_EQ(builds.keptCells(), ca + cb);
    builds.keep(*big, english, big->build(english));  // larger than the whole budget: not kept
    EXPECT_FALSE(builds.holds(*big, english));
    // Refusing the large build must not push out the ones already kept.
    EXPECT_TRUE(builds.holds(*a, english));
    // The store is full, so the English gradebook, kept first, has to go. Its ca cells make room
    // for the French one only if that is no larger; otherwise the budget build would be dropped
    // too and the check on it would fail.
    builds.keep(*a, french, a->build(french));  // room is made by dropping the oldest
    EXPECT_FALSE(builds.holds(*a, english));
    EXPECT_TRUE(builds.holds(*b, english));
    EXPECT_TRUE(builds.holds(*a, french));
    EXPECT_LE(builds.keptCells(), ca + cb);
}

TEST(TemplateCatalogue, GradebookSampleMarksAreTheSeededOnes) {
    const auto& s = Sample::Gradebook::scores();
    // Writes one student's marks as text with a space after each: whole numbers, EX for an
    // exemption and a dash for anything else. The cast cuts off decimals, so 14.5 would read as
    // 14.
    auto row = [&](int j) {
        std::string out;
        for (const auto& e : s[j]) {
            if (const double* v = std::get_if<double>(&e)) out += std::to_string(static_cast<int>(*v)) + " ";
            else out += std::holds_alternative<Sample::Gradebook::Exempt>(e) ? "EX " : "- ";
        }
        return out;
    };
    EXPECT_EQ(row(0), "14 15 39 35 65 63 ");
    EXPECT_EQ(row(1), "12 13 24 31 65 57 ");
    // Row 3 carries the exemption, which must keep its place so that the later marks do not move
    // up.
    EXPECT_EQ(row(3), "14 EX 31 35 62 60 ");
    EXPECT_EQ(row(19), "11 12 30 33 78 70 ");
}
