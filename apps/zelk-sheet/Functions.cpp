// zelk-sheet functions: the worksheet functions of the engine with their categories and signatures.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Commands.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

struct FunctionEntry {
    std::string name;
    std::string category;
    std::string signature;
    std::string summary;
    bool isVolatile = false;
};

// Joins the registry's functions with the special forms that it does not list, and returns them
// sorted by name. The bootstrap comes first, so that the registry is read only after the engine
// has been set up.
std::vector<FunctionEntry> allEntries() {
    DiduzEngine::bootstrap();
    std::vector<FunctionEntry> entries;
    for (const DiduzCore::FunctionSpec& spec : DiduzCore::FunctionRegistry::standard()->all()) {
        entries.push_back({spec.name, std::string(DiduzCore::toString(spec.category)), spec.signature,
                           spec.summary, spec.isVolatile});
    }
    for (std::string_view form : DiduzEngine::specialForms) {
        // A form that the registry already describes keeps that entry, with its real signature and
        // summary, and is not listed twice.
        bool known = std::any_of(entries.begin(), entries.end(),
                                 [&](const FunctionEntry& e) { return e.name == form; });
        if (known) continue;
        // CHOOSE is the one form filed under lookup; every other form that gets here counts as
        // logical.
        auto category =
            form == "CHOOSE" ? DiduzCore::FunctionCategory::lookup : DiduzCore::FunctionCategory::logical;
        entries.push_back({std::string(form), std::string(DiduzCore::toString(category)),
                           std::string(form) + "(…)", "Special form evaluated lazily.", false});
    }
    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FunctionEntry& a, const FunctionEntry& b) { return a.name < b.name; });
    return entries;
}

// Finds a category by its name or the beginning of it, ignoring case. The result is the spelling
// of toString and not what the user typed, because the caller compares it with the entries for
// equality.
std::string chooseCategory(const std::string& wanted) {
    const std::string lowered = Platform::toLower(wanted);
    for (auto category : DiduzCore::allFunctionCategories) {
        if (Platform::toLower(DiduzCore::toString(category)) == lowered)
            return std::string(DiduzCore::toString(category));
    }
    // Prefixes are tried only after every full name has failed, so that a complete name cannot be
    // taken by an earlier category that merely starts with it. When several categories share the
    // prefix, the first in the list wins.
    for (auto category : DiduzCore::allFunctionCategories) {
        if (Platform::toLower(DiduzCore::toString(category)).starts_with(lowered))
            return std::string(DiduzCore::toString(category));
    }
    std::string names;
    for (auto category : DiduzCore::allFunctionCategories) {
        if (!names.empty()) names += ", ";
        names += DiduzCore::toString(category);
    }
    // Ends with the same status as a wrong command line, and names every category so that the user
    // can correct the option.
    throw CLIError{64, "Unknown category “" + wanted + "”. Categories: " + names + "."};
}

}  // namespace

int functionsCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"category"}, {"json"});
    if (!parsed.positionals.empty())
        throw CLIError{64, "Usage: zelk-sheet functions [--category X] [--json]"};
    std::vector<FunctionEntry> entries = allEntries();
    if (auto wanted = parsed.value("category")) {
        const std::string category = chooseCategory(*wanted);
        // An exact comparison is enough, as both sides come from toString.
        std::erase_if(entries, [&](const FunctionEntry& e) { return e.category != category; });
    }
    if (parsed.flag("json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : entries) {
            list.push_back({{"name", e.name},
                            {"category", e.category},
                            {"signature", e.signature},
                            {"summary", e.summary},
                            {"volatile", e.isVolatile}});
        }
        printOut(jsonString(list));
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(entries.size());
    for (const auto& e : entries) rows.push_back({e.name, e.category, e.signature});
    if (!rows.empty()) printOut(alignedTable(rows));
    // The count goes through printError and not printOut, so that the printed table holds nothing
    // but function rows.
    printError(std::to_string(entries.size()) + (entries.size() == 1 ? " function" : " functions"));
    return 0;
}

}  // namespace CLI
