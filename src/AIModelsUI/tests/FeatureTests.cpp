// The model manager's text lookup.

#include <gtest/gtest.h>

#include <fstream>

#include "AIModelsUI/Localization.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace AIModelsUI;

TEST(AIModelsLocalization, AKeyWithoutATranslationShowsAsItselfAndAMissingLanguageClearsTheForcing) {
    TestSupport::TempDir dir;
    std::filesystem::create_directories(dir.path / "fr.lproj");
    // The temporary stream closes at the end of this statement, so the table is fully on disk
    // before the bundle is opened from the directory.
    std::ofstream(dir.path / "fr.lproj" / "Localizable.json") << R"({"Model Manager": "Gestionnaire de modèles", "%@ context": "contexte %@"})";
    AIModelsLocalization::setBundle(DiduzUI::Bundle::open(dir.path));
    AIModelsLocalization::forceLanguage("fr");
    EXPECT_EQ(T("Model Manager"), "Gestionnaire de modèles");
    EXPECT_EQ(T("%@ context", {std::string("8K")}), "contexte 8K");
    EXPECT_EQ(T("Loaded."), "Loaded.");
    // No xx.lproj exists in the bundle, so the key itself comes back, not the French text forced
    // before.
    AIModelsLocalization::forceLanguage("xx");
    EXPECT_EQ(T("Model Manager"), "Model Manager");
    // Bundle and forced language outlive the test, so both are reset before the directory goes
    // away.
    AIModelsLocalization::forceLanguage(std::nullopt);
    AIModelsLocalization::setBundle(std::make_shared<DiduzUI::Bundle>());
}

}  // namespace
