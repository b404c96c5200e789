// The functions pane's model: the catalogue of registered functions and special forms, the search and
// category filter, and inserting a name into the cell edit.

#include <gtest/gtest.h>

#include "DiduzUI/Bars/tests/FormatTestSupport.hpp"

#include <algorithm>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/FunctionBrowserModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using BrowserFixture = DiduzUITest::FormatFixture;

std::vector<std::string> names(const std::vector<FunctionEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Compares whole names, so looking for IF is not satisfied by IFERROR.
bool lists(const std::vector<FunctionEntry>& entries, const std::string& name) {
    const auto n = names(entries);
    return std::find(n.begin(), n.end(), name) != n.end();
}

// The catalogue has to be complete and sorted, and its size must not follow the filter, because
// the "All" choice shows that size as its total.
TEST(FunctionBrowser, CatalogueHoldsTheRegistryAndTheSpecialFormsByName) {
    BrowserFixture f;
    FunctionBrowserModel m(*f.session);
    const auto all = m.catalogue();
    const auto registered = f.session->engine().registry()->count();
    // The registry's count leaves out the special forms, which add eight entries; adding or
    // removing one changes this number.
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), registered + 8);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
    // Gives the position of a name in the list, or the list's size when the name is absent.
    auto at = [&](const std::string& name) {
        return std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.name == name; }) - all.begin();
    };
    // With the shared IF prefix the next letters decide, E before N before S, and the bare prefix
    // comes first of all.
    EXPECT_LT(at("IF"), at("IFERROR"));
    EXPECT_LT(at("IFERROR"), at("IFNA"));
    EXPECT_LT(at("IFNA"), at("IFS"));
    const auto& ifs = all[static_cast<std::size_t>(at("IFS"))];
    EXPECT_EQ(ifs.signature, "IFS(test1, value1, [test2, value2], \xE2\x80\xA6)");
    EXPECT_EQ(ifs.summary, "First value whose test is TRUE.");

    const auto choices = FunctionBrowserModel::categoryChoices(all.size());
    // One choice for the whole list plus twelve categories. The assertion stops the test here
    // because fixed positions are read next.
    ASSERT_EQ(choices.size(), 13u);
    EXPECT_EQ(choices[0].first, std::nullopt);
    EXPECT_EQ(choices[0].second, "All (" + std::to_string(all.size()) + ")");
    EXPECT_EQ(choices[8].second, "Lookup & Reference");
    // The total stays with the whole list, whatever is shown.
    m.query.set("error");
    // The query narrows only shown(); catalogue() ignores it.
    EXPECT_EQ(m.catalogue().size(), all.size());
    EXPECT_LT(m.shown().size(), all.size());
}

// The static filter is tested on a list passed in, without model state; the last lines then check
// that shown() applies the model's own query and category in the same way.
TEST(FunctionBrowser, FilterBySearchTextAndCategory) {
    BrowserFixture f;
    FunctionBrowserModel m(*f.session);
    const auto all = m.catalogue();
    // A query in any letter case matches names and summaries; every shown entry holds it.
    for (const char* q : {"error", "ERROR", "eRrOr"}) {
        const auto shown = FunctionBrowserModel::filter(all, q, std::nullopt);
        EXPECT_TRUE(lists(shown, "IFERROR")) << q;
        EXPECT_TRUE(lists(shown, "NA")) << q;  // by its summary only
        for (const auto& e : shown) {
            std::string upper = e.summary;
            // Summaries are raised to capitals before the comparison, while names are compared as
            // they stand. The unsigned char parameter matters because toupper is undefined for
            // negative values, which the bytes of non-ASCII text can be.
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            EXPECT_TRUE(e.name.find("ERROR") != std::string::npos || upper.find("ERROR") != std::string::npos) << e.name;
        }
    }
    // Nothing is trimmed: a trailing space must occur in the text.
    for (const auto& e : FunctionBrowserModel::filter(all, "if ", std::nullopt)) {
        // No name holds "IF " with its space, so these entries can only have matched through their
        // summaries.
        EXPECT_EQ(e.name.find("IF "), std::string::npos);
        EXPECT_NE(e.summary.find(' '), std::string::npos);
    }
    EXPECT_FALSE(lists(FunctionBrowserModel::filter(all, "if ", std::nullopt), "IF"));
    EXPECT_TRUE(FunctionBrowserModel::filter(all, "no function says this", std::nullopt).empty());

    // An empty query lets all text through, which leaves the category as the only filter.
    const auto logical = FunctionBrowserModel::filter(all, "", FunctionCategory::logical);
    for (const char* name : {"IF", "IFS", "IFERROR", "IFNA", "SWITCH", "LET", "LAMBDA"})
        EXPECT_TRUE(lists(logical, name)) << name;
    EXPECT_FALSE(lists(logical, "CHOOSE"));
    EXPECT_TRUE(lists(FunctionBrowserModel::filter(all, "", FunctionCategory::lookup), "CHOOSE"));
    // Text and category must both match: "iferr" finds IFERROR, but that is a logical function, so
    // the text category yields nothing.
    EXPECT_EQ(FunctionBrowserModel::filter(all, "iferr", FunctionCategory::text).size(), 0u);

    m.category.set(FunctionCategory::logical);
    m.query.set("lam");
    EXPECT_EQ(names(m.shown()), std::vector<std::string>{"LAMBDA"});
}

// The catalogue is read from the registry again on each call, so a model that already exists sees
// a function added after its first build.
TEST(FunctionBrowser, AFunctionRegisteredLaterIsListedOnTheNextBuild) {
    BrowserFixture f;
    FunctionBrowserModel m(*f.session);
    const auto before = m.catalogue().size();
    // The name is chosen to sort last, so the new entry can be read from the back of the list. It
    // takes no arguments, hence the bare parentheses in its signature.
    f.session->engine().registry()->scalar("ZZPROBE", Arity(0), FunctionCategory::information, "", "", false,
                                           [](EvalContext&, std::span<const Value>) -> std::expected<Value, CellError> { return Value(); });
    const auto after = m.catalogue();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back().name, "ZZPROBE");
    EXPECT_EQ(after.back().signature, "ZZPROBE()");
    EXPECT_TRUE(after.back().summary.empty());
}

// Inserting adds the name and an opening parenthesis to the end of the running edit. With no edit
// running it opens one that starts with an equals sign, so IF becomes "=IF(".
TEST(FunctionBrowser, InsertAppendsToTheEditOrOpensOne) {
    struct Case {
        std::optional<std::string> editing;  // none: no edit runs
        std::string name, text;
    };
    const Case cases[] = {
        {std::nullopt, "IF", "=IF("},
        {"=1+", "SUM", "=1+SUM("},
        {"=A1", "SUM", "=A1SUM("},  // no separator is added
    };
    for (const auto& c : cases) {
        // The edit is still running after the insert, so each case needs its own session to start
        // from a known state.
        BrowserFixture f;
        FunctionBrowserModel m(*f.session);
        if (c.editing) f.session->beginEdit(*c.editing, true, true);
        m.insert(c.name);
        EXPECT_TRUE(f.session->isEditing.get());
        EXPECT_EQ(f.session->editText.get(), c.text);
        if (!c.editing) {
            // An edit opened by the insert is a full one in the cell, neither quick nor in the
            // formula bar.
            EXPECT_FALSE(f.session->editIsQuick.get());
            EXPECT_FALSE(f.session->editInFormulaBar.get());
        }
    }
    BrowserFixture f;
    FunctionBrowserModel m(*f.session);
    // On a protected sheet the insert cannot open an edit; it beeps once and leaves the session as
    // it was.
    f.session->perform("Protect", MutationOrigin::interface,
                       [](CalcEngine& e) { e.editMeta(0, [](SheetMeta& meta) { meta.isProtected = true; }); });
    m.insert("SUM");
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.beeps, 1);
}

}  // namespace
