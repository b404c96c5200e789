/*
 * Checks the key table as data and then its two lookups. The first tests walk every row for
 * well-formed key text, unique actions and keys that clash neither with each other nor with the
 * desktop. The later ones look up keys by action, and actions by key and scope, against fixed
 * expectations. A new row is covered by the first two tests without any change here, but its
 * particular key is pinned only if it is added to a case list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DiduzUI/Shell/KeyTable.hpp"

using namespace DiduzUI;

namespace {

// The keys of a row: its shortcut and its alternate, where set.
std::vector<std::string_view> keysOf(const KeyBinding& row) {
    // Empty texts are left out; otherwise all rows without an alternate would seem to share one
    // key in the clash test.
    std::vector<std::string_view> keys;
    if (!row.shortcut.empty()) keys.push_back(row.shortcut);
    if (!row.alternate.empty()) keys.push_back(row.alternate);
    return keys;
}

// Two scopes can fire at the same moment unless one is the grid and the other an editor: while a
// cell is edited the keyboard is in the editor, and the grid's keys are not live.
bool overlap(KeyScope a, KeyScope b) {
    // A grid row and an editing row may therefore hold the same key, while a window row clashes
    // with a row of any scope.
    return a == b || a == KeyScope::window || b == KeyScope::window;
}

TEST(KeyTable, RowsAreWellFormedPortableText) {
    std::set<std::string_view> ids;
    for (const KeyBinding& row : keyTable()) {
        SCOPED_TRACE(std::string(row.action));
        EXPECT_TRUE(ids.insert(row.action).second) << "action listed twice";
        EXPECT_FALSE(row.title.empty());
        EXPECT_TRUE(row.alternate.empty() || !row.shortcut.empty()) << "an alternate without a main key";
        for (std::string_view key : keysOf(row)) {
            // Modifiers in Qt's order (Ctrl, Alt, Shift), each once, then a key; never Meta (Super).
            std::string_view rest = key;
            // Holds the place of the last modifier seen, with -1 letting any come first.
            // "Ctrl+Shift+Z" gives 0 then 2 and passes; "Shift+Ctrl+Z" gives 2 then 0 and fails,
            // and a repeated modifier fails too because the place must grow.
            int last = -1;
            static constexpr std::string_view order[] = {"Ctrl+", "Alt+", "Shift+"};
            for (bool found = true; found;) {
                found = false;
                // A prefix is removed only if something remains after it, so a bare "Ctrl+" is not
                // reduced to nothing but fails the check for a leftover plus sign.
                for (int i = 0; i < 3; ++i)
                    if (rest.starts_with(order[i]) && rest.size() > order[i].size()) {
                        EXPECT_GT(i, last) << key << ": modifiers out of order";
                        last = i;
                        rest.remove_prefix(order[i].size());
                        found = true;
                    }
            }
            EXPECT_FALSE(rest.empty()) << key;
            EXPECT_EQ(key.find("Meta"), std::string_view::npos) << key;
            // "Ctrl++" leaves "+", which is the key itself. Any other plus sign left over belongs
            // to a modifier that is not in the list.
            EXPECT_TRUE(rest == "+" || rest.find('+') == std::string_view::npos) << key << ": unknown modifier";
        }
    }
}

TEST(KeyTable, NoKeyFiresTwoActionsOrBelongsToTheDesktop) {
    // Main keys and alternates go into the same map, so an alternate clashes like a main key.
    std::map<std::string_view, std::vector<const KeyBinding*>> byKey;
    for (const KeyBinding& row : keyTable())
        for (std::string_view key : keysOf(row)) byKey[key].push_back(&row);
    // The inner index starts after the outer one, so each pair of rows is compared once and no row
    // with itself.
    for (const auto& [key, rows] : byKey)
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = i + 1; j < rows.size(); ++j)
                EXPECT_FALSE(overlap(rows[i]->scope, rows[j]->scope))
                    << key << " is taken by " << rows[i]->action << " and " << rows[j]->action;
    // Compared as exact text, so a reserved key is found only when both lists spell it alike.
    const auto reserved = reservedDesktopKeys();
    for (const auto& [key, rows] : byKey)
        EXPECT_EQ(std::find(reserved.begin(), reserved.end(), key), reserved.end())
            << key << " (" << rows.front()->action << ") is kept by the desktop";
}

TEST(KeyTable, ShortcutsOfTheMenusAndTheGrid) {
    // The last two entries expect no value at all, not an empty string.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases{
        {"edit.undo", "Ctrl+Z"},         {"edit.redo", "Ctrl+Shift+Z"},      {"edit.copy", "Ctrl+C"},
        {"edit.pasteValues", "Ctrl+Shift+V"}, {"edit.find", "Ctrl+F"},      {"view.commandPalette", "Ctrl+K"},
        {"view.zoomIn", "Ctrl++"},       {"view.zoomOut", "Ctrl+-"},         {"view.zoomActual", "Ctrl+0"},
        {"view.toggleSidebar", "Ctrl+Alt+S"}, {"diduz.next", "Ctrl+PgDown"}, {"diduz.previous", "Ctrl+PgUp"},
        {"tools.recalculate", "F9"},     {"help.show", "F1"},                {"app.settings", "Ctrl+,"},
        {"app.quit", "Ctrl+Q"},          {"format.bold", "Ctrl+B"},          {"grid.selectColumns", "Ctrl+Space"},
        {"app.hide", std::nullopt},      {"no.such.action", std::nullopt},
    };
    for (const auto& [action, key] : cases) EXPECT_EQ(shortcutFor(action), key) << action;
}

TEST(KeyTable, KeysFindTheirActionInTheirScope) {
    struct Case {
        std::string_view key;
        KeyScope scope;
        std::optional<std::string_view> action;
    };
    // The empty key must find nothing, although rows without an alternate hold an empty text that
    // a plain comparison would match.
    const std::vector<Case> cases{
        {"Ctrl+Y", KeyScope::window, "edit.redo"},  // an alternate
        {"Ctrl+Y", KeyScope::grid, "edit.redo"},    // window keys fire over the grid too
        {"Ctrl+B", KeyScope::grid, "format.bold"},
        {"Ctrl+B", KeyScope::window, std::nullopt},                  // a grid key is not live elsewhere
        {"Ctrl+Shift+Space", KeyScope::grid, "grid.selectColumns"},  // Shift changes nothing
        {"Esc", KeyScope::editing, "editing.cancel"},
        {"Tab", KeyScope::editing, "editing.commitRight"},
        {"Ctrl+Alt+Q", KeyScope::window, std::nullopt},
        {"", KeyScope::window, std::nullopt},
    };
    for (const Case& c : cases) {
        const KeyBinding* row = actionForKey(c.key, c.scope);
        // A null row becomes an empty optional, so hits and misses are checked by the same
        // comparison.
        EXPECT_EQ(row ? std::optional(row->action) : std::nullopt, c.action) << c.key << " in " << toString(c.scope);
    }
}

}  // namespace
