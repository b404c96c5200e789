#include <gtest/gtest.h>

#include <cstdlib>

#include "FeatureData/Pivot/PivotItems.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"
#include "FeatureData/Support/Strings.hpp"

using namespace FeatureData;

namespace {

TEST(DataStrings, ALanguageFolderTranslatesAndEverythingElseShowsItsKey) {
    // The locale's language is the fallback: keep it out of the way.
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C", 1);
    const std::filesystem::path root = ZELK_TEST_FIXTURES "/l10n";
    DataStrings::reset(root, "fr");
    EXPECT_EQ(DataStrings::language(), "fr");
    EXPECT_EQ(L("Move Up"), "Monter");
    EXPECT_EQ(L("Remove %@ from Values", {std::string("Sum of amount")}), "Retirer Sum of amount des valeurs");
    EXPECT_EQ(L("Move Down"), "Move Down");  // no entry: the key
    // The model's texts go through the same table.
    DiduzData::Pivot::PivotSpec spec;
    DiduzData::Pivot::PivotField field;
    field.sort = DiduzData::Pivot::LabelSort{false};
    EXPECT_EQ(PivotItems::sortNote(spec, field), "Trié de Z à A");
    EXPECT_EQ(StepKinds::title(StepKind::filter), "Filtrer les lignes");
    EXPECT_EQ(StepSummary::detail(DiduzData::Transform::Steps::Limit{25}), "25 lignes");
    EXPECT_EQ(DataStudioModel::notRecognised("/tmp/notes.txt"), "« notes.txt » n’est pas un fichier de données reconnu.");
    // A language without a folder, or a text that is no language tag, leaves English.
    for (const char* language : {"de", "../fr.lproj/..", "fr/../fr", "en"}) {
        DataStrings::reset(root, language);
        EXPECT_EQ(L("Move Up"), "Move Up") << language;
        EXPECT_EQ(DataStrings::language(), "en") << language;
    }
    EXPECT_TRUE(DataStrings::isLanguageTag("pt_BR"));
    EXPECT_FALSE(DataStrings::isLanguageTag("f"));
    DataStrings::reset();
}

}  // namespace
