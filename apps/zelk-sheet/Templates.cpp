// zelk-sheet templates: lists the built-in workflow templates, or writes a fresh copy of one to a file.

#include "CLI.hpp"
#include "Commands.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "LoadWorkbook.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

using DiduzAutomation::Workflow;

// Three lines per template, with a line feed between templates but none at the end, since printOut
// adds it.
std::string listing(const std::vector<Workflow>& all) {
    std::string out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Workflow& w = all[i];
        std::string params;
        for (const auto& p : w.parameters) {
            if (!params.empty()) params += ' ';
            // Only a parameter that must be typed stands bare: a required "file" and an optional
            // "sheet" give "file [sheet]". A required one with a default is bracketed as well.
            params += p.required && !p.defaultValue ? p.name : "[" + p.name + "]";
        }
        out += (i ? "\n" : "") + w.name + "\n  " + w.summary + "\n  parameters: " + params;
    }
    return out;
}

nlohmann::json listingJSON(const std::vector<Workflow>& all) {
    nlohmann::json out = nlohmann::json::array();
    for (const Workflow& w : all) {
        // An explicit array, so that a template without parameters shows [] and not null.
        nlohmann::json params = nlohmann::json::array();
        // A missing default is null, which keeps it apart from a default that is an empty text.
        for (const auto& p : w.parameters)
            params.push_back({{"name", p.name},
                              {"label", p.label},
                              {"kind", std::string(DiduzAutomation::toString(p.kind))},
                              {"required", p.required},
                              {"default", p.defaultValue ? nlohmann::json(*p.defaultValue) : nlohmann::json(nullptr)}});
        out.push_back({{"name", w.name}, {"summary", w.summary}, {"steps", w.flattened().size()}, {"parameters", params}});
    }
    return out;
}

}  // namespace

int templatesCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"export", "out"}, {"json"});
    if (!parsed.positionals.empty()) throw CLIError{64, "Usage: zelk-sheet templates [--export NAME --out file.zelkflow]"};
    const auto all = DiduzAutomation::WorkflowTemplates::all();
    const bool json = parsed.flag("json");
    const auto wanted = parsed.value("export");
    if (!wanted) {
        printOut(json ? jsonString(listingJSON(all)) : listing(all));
        return 0;
    }
    // Both sides are case-folded, so the name matches however its letters are cased; the first
    // match is taken.
    const std::string folded = Platform::caseFold(*wanted);
    const auto found = std::find_if(all.begin(), all.end(), [&](const Workflow& w) { return Platform::caseFold(w.name) == folded; });
    if (found == all.end()) {
        std::string names;
        for (const auto& w : all) names += (names.empty() ? "" : ", ") + w.name;
        throw CLIError{1, "There is no template named \u201C" + *wanted + "\u201D. Templates: " + names + "."};
    }
    const auto out = parsed.value("out");
    // Checked after the name, so an unknown template is reported with status 1 even when --out is
    // missing too.
    if (!out) throw CLIError{64, "--export needs --out FILE."};
    const std::filesystem::path destination = fileURL(*out);
    // Standard exceptions become status 1 with the path as typed. CLIError doesn't derive from
    // std::exception, so one thrown in here would pass through unchanged.
    try {
        // As every other output of the tool, a link is followed: the file it names gets the new content
        // and the link stays.
        DiduzAutomation::WorkflowStore::exportFile(found->duplicated(), followLinks(destination));
    } catch (const std::exception& e) {
        throw CLIError{1, "Cannot write " + *out + ": " + describe(e)};
    }
    // Reached only once the export has returned. The path shown is the absolute form of the one
    // typed, not the target of a link.
    if (json) printOut(jsonString({{"template", found->name}, {"written", destination.string()}}));
    else printOut("Wrote " + destination.string());
    return 0;
}

}  // namespace CLI
