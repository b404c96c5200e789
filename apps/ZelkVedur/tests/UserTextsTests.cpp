// The texts a user of this build reads, taken from the running application: every item of the menu bar,
// every entry of the command palette, every text of the settings window's pages, and the title,
// summary and member descriptions of every command. None may use the code's own word for a sheet
// ("Vedur" outside the product's name, "diduz") or name a platform this build does not run on (the
// symbols of another system's modifier keys, its assistant, its scripting, its model runtime).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "AutomationConsole/ConsoleParser.hpp"
#include "AutomationConsole/ConsoleResolver.hpp"
#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzUI/Bars/CommandPaletteModel.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 30'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct Text {
    std::string where, text;
};

// The words that read as mistakes to a user of this build, with what each stands for.
std::vector<std::string> faults(const std::string& text, bool commandReference = false) {
    static const std::vector<std::pair<std::regex, std::string>> words = {
        {std::regex(R"(\bVedur\b)"), "the code's word for a sheet"},
        {std::regex(R"(diduz)", std::regex::icase), "the code's word for a sheet"},
        {std::regex("\xE2\x8C\x98|\xE2\x8C\xA5|\xE2\x8C\x83"), "another system's modifier keys"},
        {std::regex(R"(Apple|macOS|\bMLX\b|metallib|mlx-community)"), "another platform"},
    };
    // "Zelk Vedur" is the product's name; every other "Vedur" is the code's word for a sheet.
    std::string plain = std::regex_replace(text, std::regex("(Zelk|ZELK) Vedur"), "Zelk");
    // A command's reference names its JSON members as callers spell them ("diduzId in outputs"): those
    // stay, as stored files and callers rely on them.
    if (commandReference) plain = std::regex_replace(plain, std::regex(R"(\bdiduz[A-Z]\w*|\w*diduz\w*\(\))"), "member");
    // Names on the system's buses and stores ("ai.tarnwick.zelk.diduz.ai") are identifiers, not words.
    plain = std::regex_replace(plain, std::regex(R"([\w-]+(\.[\w-]+){2,})"), "identifier");
    std::vector<std::string> out;
    for (const auto& [pattern, meaning] : words)
        if (std::regex_search(plain, pattern)) out.push_back(meaning);
    return out;
}

void collectMenu(const QMenu* menu, const std::string& path, std::vector<Text>& into) {
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const std::string title = a->text().remove('&').toStdString();
        into.push_back({"menu " + path, title});
        if (a->menu()) collectMenu(a->menu(), path + " > " + title, into);
    }
}

void collectWidgets(const QWidget* root, const std::string& where, std::vector<Text>& into) {
    for (const QLabel* l : root->findChildren<QLabel*>()) into.push_back({where, l->text().toStdString()});
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) into.push_back({where, b->text().toStdString()});
    for (const QGroupBox* g : root->findChildren<QGroupBox*>()) into.push_back({where, g->title().toStdString()});
    for (const QLineEdit* e : root->findChildren<QLineEdit*>()) into.push_back({where, e->placeholderText().toStdString()});
    for (const QComboBox* c : root->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i) into.push_back({where, c->itemText(i).toStdString()});
    for (const QTabWidget* t : root->findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i) into.push_back({where, t->tabText(i).toStdString()});
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->toolTip().isEmpty()) into.push_back({where + " (tooltip)", w->toolTip().toStdString()});
        if (!w->accessibleName().isEmpty()) into.push_back({where + " (accessible name)", w->accessibleName().toStdString()});
    }
}

void collectDescriptions(const nlohmann::json& j, const std::string& where, std::vector<Text>& into) {
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            if ((key == "description" || key == "title" || key == "summary") && value.is_string())
                into.push_back({where, value.get<std::string>()});
            else collectDescriptions(value, where, into);
        }
    } else if (j.is_array()) {
        for (const auto& value : j) collectDescriptions(value, where, into);
    }
}

TEST(UserTexts, MenusPaletteSettingsAndCommandsUsePlainWordsOfThisSystem) {
    TestSupport::TempDir scratch;
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}) {
        std::filesystem::create_directories(scratch.path / folder);
        ::setenv(variable, (scratch.path / folder).c_str(), 1);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    static char name[] = "ZelkVedur_UserTextsTests";
    static char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    auto parsed = ZelkVedur::LaunchOptions::parse({"-ZELKTesting", "YES"});
    ASSERT_TRUE(std::holds_alternative<ZelkVedur::LaunchOptions>(parsed)) << std::get<std::string>(parsed);
    ZelkVedur::Application app(std::get<ZelkVedur::LaunchOptions>(parsed));
    app.start();
    if (!app.currentWindow()) app.perform("file.new");
    ASSERT_TRUE(spinUntil([&] { return app.currentWindow() != nullptr; })) << "a workbook window opens";
    ZelkVedur::DocumentWindow* window = app.currentWindow();

    std::vector<Text> texts;
    // The new workbook's first sheet, as its tab shows it.
    texts.push_back({"the first sheet's name", app.currentDocument()->session()->sheet().name()});
    EXPECT_EQ(app.currentDocument()->session()->sheet().name(), "Sheet1");
    for (const QAction* top : window->menuBar()->actions())
        if (top->menu()) collectMenu(top->menu(), top->text().remove('&').toStdString(), texts);
    for (const auto& item : DiduzUI::CommandPaletteModel::items(*app.currentDocument()->session(), window->view()->paletteHost()))
        texts.push_back({"palette " + item.id, item.category + " / " + item.title});
    app.perform("app.settings");
    ASSERT_TRUE(spinUntil([&] { return app.settingsWindowWidget() != nullptr; })) << "Settings opens";
    collectWidgets(app.settingsWindowWidget(), "settings", texts);
    for (const auto& d : DiduzHost::CommandCenter::shared()->registry()->descriptors())
        collectDescriptions(d.json().toNlohmann(), "command " + d.id, texts);
    // The workflow editor's fields of every step kind (labels, placeholders, the choices as shown), the
    // parameters of the built-in templates as `zelk-sheet templates` lists them, and the console's
    // variables as its bar, completions, help card and errors name them.
    for (const auto kind : DiduzAutomation::allStepKinds())
        for (const auto& field : DiduzAutomation::fields(kind)) {
            texts.push_back({"workflow field " + field.key, field.label});
            texts.push_back({"workflow field " + field.key + " (placeholder)", field.placeholder});
            for (const auto& option : field.options)
                texts.push_back({"workflow field " + field.key + " (choice)",
                                 FeatureAutomation::Auto::choiceLabel(option)});
        }
    for (const auto& workflow : DiduzAutomation::WorkflowTemplates::all())
        for (const auto& p : workflow.parameters) texts.push_back({"template " + workflow.name, "[" + p.name + "] " + p.label});
    for (const auto name : AutomationConsole::ConsoleEnvironment::variableNames) {
        texts.push_back({"console variable", "@" + std::string(name)});
        texts.push_back({"console variable help", std::string(FeatureAutomation::ConsoleTexts::variableHelp(name))});
    }
    for (const auto& [example, explanation] : FeatureAutomation::ConsoleTexts::grammar())
        if (explanation.find('@') != std::string::npos) texts.push_back({"console grammar", explanation});
    for (const auto* line : {"range.read range=@foo.bar", "range.read range=@book"}) {
        try {
            const auto parsed = AutomationConsole::ConsoleParser::parse(line);
            ASSERT_TRUE(parsed.has_value()) << line;
            AutomationConsole::ConsoleResolver::resolve(*parsed, *DiduzHost::CommandCenter::shared()->registry(), {});
            ADD_FAILURE() << "no error for " << line;
        } catch (const AutomationConsole::ConsoleError& e) {
            EXPECT_NE(e.message().find("@active, @sheet, @selection"), std::string::npos) << e.message();
            texts.push_back({"console error", e.message()});
        }
    }
    ASSERT_GT(texts.size(), 500u);  // every source above gave its texts

    std::size_t faulty = 0;
    for (const auto& t : texts)
        for (const auto& fault : faults(t.text, t.where.starts_with("command "))) {
            ADD_FAILURE() << t.where << ": \"" << t.text << "\" uses " << fault;
            if (++faulty > 200) FAIL() << "and more";
        }
}

// The rule itself, on texts of each kind: the product's name passes, the code's word does not.
TEST(UserTexts, TheRuleTellsTheProductsNameFromTheCodesWord) {
    const std::pair<const char*, bool> cases[] = {
        {"About Zelk Vedur", true},         {"Insert \xE2\x96\xB8 Sheet", true}, {"Next Vedur", false},
        {"Vedur-scoped names", false},      {"diduzRemoved", false},             {"Undo (Ctrl+Z)", true},
        {"Undo (\xE2\x8C\x98Z)", false},    {"Apple Intelligence", false},       {"Search MLX models", false},
        {"Hugging Face author: ggml-org", true},
    };
    for (const auto& [text, fine] : cases) EXPECT_EQ(faults(text).empty(), fine) << text;
}

}  // namespace
