// The catalogue and the research and education templates: what each build holds after its recalculation,
// in both languages, and that it survives the native package and XLSX.

#include <gtest/gtest.h>

#include <filesystem>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"
#include "TestSupport/Show.hpp"

using namespace DiduzTemplates;

namespace {
const icu::Locale english("en", "US"), french("fr", "FR");
}

TEST(TemplateCatalogue, FindsTemplatesByExactIdAndCategory) {
    const auto& all = TemplateLibrary::all();
    std::set<std::string> ids;
    for (const auto& t : all) ids.insert(t.id);
    EXPECT_EQ(ids.size(), all.size());
    ASSERT_NE(TemplateLibrary::find("gradebook"), nullptr);
    EXPECT_EQ(TemplateLibrary::find("Gradebook"), nullptr);
    EXPECT_EQ(TemplateLibrary::find("blank"), nullptr);
    const auto* g = TemplateLibrary::find("gradebook");
    EXPECT_EQ(g->titleFor(icu::Locale("fr", "CA")), "Carnet de notes");
    EXPECT_EQ(g->titleFor(icu::Locale("en", "FR")), "Academic Gradebook");
    EXPECT_EQ(Category::title(TemplateCategory::education, icu::Locale("fr", "CA")), "Éducation");
    EXPECT_EQ(Category::title(TemplateCategory::education, icu::Locale("")), "Education");
    EXPECT_EQ(Category::fromRawValue("education"), TemplateCategory::education);
    EXPECT_EQ(Category::fromRawValue("Education"), std::nullopt);
    EXPECT_EQ(TemplateLibrary::templates(TemplateCategory::education).size(), 1u);
    auto fr = TemplateLibrary::blank(french), en = TemplateLibrary::blank(english);
    ASSERT_EQ(fr->sheets.size(), 1u);
    EXPECT_EQ(fr->sheets[0]->name(), "Feuille1");
    EXPECT_EQ(en->sheets[0]->name(), "Diduz1");
    EXPECT_EQ(fr->properties.author, "");
}

TEST(TemplateCatalogue, TwoBuildsShareNothing) {
    const auto* g = TemplateLibrary::find("gradebook");
    auto a = g->build(english), b = g->build(english);
    ASSERT_EQ(a->sheets.size(), b->sheets.size());
    EXPECT_NE(a->sheets[0].get(), b->sheets[0].get());
    a->sheets[0]->cells().set(8, 2, DiduzCore::Cell(DiduzCore::Value::num(1)));
    EXPECT_EQ(TestSupport::show(b->sheets[0]->value(8, 2)), "14");
}

TEST(TemplateCatalogue, GradebookSampleMarksAreTheSeededOnes) {
    const auto& s = Sample::Gradebook::scores();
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
    EXPECT_EQ(row(3), "14 EX 31 35 62 60 ");
    EXPECT_EQ(row(19), "11 12 30 33 78 70 ");
}
