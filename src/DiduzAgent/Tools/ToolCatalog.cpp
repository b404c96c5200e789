/*
 * Turns the registered commands into tools a model can call, then finds and picks among them.
 * Building a catalog filters the command descriptors, projects each survivor into a tool with a
 * risk class, a trimmed schema and a token estimate, and indexes the results by name and by
 * command id. Keyword search splits query and tool texts with the same word splitter and scores
 * their overlap. The starting tools come from a separate table that maps words in the goal to task
 * profiles and those to command ids, which are looked up in the finished catalog, so filtered
 * commands drop out there too.
 */
#include "DiduzAgent/Tools/ToolCatalog.hpp"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "DiduzAgent/Text/AgentText.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

namespace {

using DiduzCommands::CommandScope;

// Indexed by the numeric value of AgentToolRisk, as are the labels below, so both arrays must keep
// the order of the enum.
constexpr std::array<std::string_view, 6> riskNames = {"readsWorkbook", "changesWorkbook", "writesFiles",
                                                       "usesNetwork",   "executesCode",    "administrative"};
constexpr std::array<std::string_view, 6> riskLabels = {"Reads the workbook", "Changes the workbook", "Writes a file",
                                                        "Uses the network",   "Runs code",            "Administrative"};

struct ProfileTable {
    TaskProfile profile;
    // Matched as plain substrings of the lower-cased goal, so they must be lower case themselves;
    // a stem such as "correlat" covers both "correlate" and "correlation".
    std::vector<std::string> keywords;
    // Command ids, not tool names; an id that the catalog does not hold is skipped at selection.
    std::vector<std::string> commands;
};

// The order of the rows is the order in which their commands are added to the starting tools. The
// code row lists no commands because initialTools fills it from the tools' risk class.
const std::vector<ProfileTable>& profileTable() {
    static const std::vector<ProfileTable> table = {
        {TaskProfile::dataPreparation,
         {"csv", "import", "clean", "dedup", "duplicate", "normali", "transform", "pivot", "filter", "sort", "join",
          "merge data", "dataset", "nettoy", "doublon", "trier", "donn\u00E9e"},
         {"data.profile", "data.transform", "data.import", "range.sort", "table.create", "pivot.create"}},
        {TaskProfile::financialModeling,
         {"dcf", "valuation", "valuat", "wacc", "npv", "scenario", "sensitivity", "cash flow", "cash-flow", "discount",
          "tornado", "sensibilit", "actualis", "sc\u00E9nario"},
         {"finance.dcf", "finance.scenario", "finance.sensitivity", "name.define"}},
        {TaskProfile::statistics,
         {"regress", "correlat", "forecast", "descriptive", "statistic", "trend", "variance", "r\u00E9gress",
          "pr\u00E9vision", "statistique"},
         {"statistics.describe", "statistics.regression", "statistics.forecast"}},
        {TaskProfile::visualization,
         {"chart", "plot", "graph", "dashboard", "visuali", "histogram", "graphique", "tableau de bord"},
         {"chart.create", "chart.list", "chart.update"}},
        {TaskProfile::audit,
         {"audit", "error", "inconsisten", "broken", "explain", "why", "debug", "wrong", "mistake", "#ref", "#div",
          "#name", "#value", "erreur", "incoh\u00E9r", "expliqu", "pourquoi"},
         {"workbook.audit", "formula.explain", "name.list"}},
        {TaskProfile::formatting,
         {"format", "bold", "colour", "color", "currency", "percent", "style", "border", "font", "mise en forme", "gras"},
         {"range.format"}},
        {TaskProfile::structure,
         {"new sheet", "add a sheet", "rename", "insert row", "insert column", "delete row", "delete column", "feuille",
          "onglet"},
         {"diduz.create", "diduz.rename", "range.insertRows", "range.insertColumns", "range.clear"}},
        {TaskProfile::files, {"save", "export", "pdf", "xlsx", "enregistr", "exporter"}, {"workbook.save", "workbook.export"}},
        {TaskProfile::code, {"python", "script", "code", "workflow", "macro"}, {}},
    };
    return table;
}

// Compared after lower-casing. One-letter words need no entry, since words() drops them by length.
const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> words = {"the", "of", "to", "in", "on", "an", "and",
                                                             "or",  "for", "with", "is", "it", "as", "by",
                                                             "be",  "at", "from", "that", "this", "my", "me"};
    return words;
}

// A tool's texts hold a few words each: a scan of the list finds a term sooner than a set is built.
bool holds(const std::vector<std::string>& words, const std::string& term) {
    return std::find(words.begin(), words.end(), term) != words.end();
}

// substr clamps to the length of s, so a prefix longer than s simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view rawValue(AgentToolRisk r) { return riskNames[static_cast<std::size_t>(r)]; }
std::string_view label(AgentToolRisk r) { return riskLabels[static_cast<std::size_t>(r)]; }

// Exact, case-sensitive inverse of rawValue; the position found in the array is the enum value.
std::optional<AgentToolRisk> agentToolRiskFromRaw(std::string_view text) {
    for (std::size_t i = 0; i < riskNames.size(); ++i)
        if (riskNames[i] == text) return static_cast<AgentToolRisk>(i);
    return std::nullopt;
}

// The side effect sets a starting class and the scopes can only raise it, which relies on the enum
// being declared from least to most risky. A readOnly command that needs exportCreate becomes
// writesFiles, while a network command with the same scope stays usesNetwork, the higher of the
// two.
AgentToolRisk classify(DiduzCommands::CommandSideEffect effect, const DiduzCommands::ScopeSet& scopes) {
    using E = DiduzCommands::CommandSideEffect;
    AgentToolRisk r = AgentToolRisk::readsWorkbook;
    switch (effect) {
        case E::readOnly: r = AgentToolRisk::readsWorkbook; break;
        case E::mutatesWorkbook: r = AgentToolRisk::changesWorkbook; break;
        case E::writesFiles: r = AgentToolRisk::writesFiles; break;
        case E::executesCode: r = AgentToolRisk::executesCode; break;
        case E::network: r = AgentToolRisk::usesNetwork; break;
    }
    if (scopes.contains(CommandScope::exportCreate)) r = std::max(r, AgentToolRisk::writesFiles);
    if (scopes.contains(CommandScope::pythonExecute) || scopes.contains(CommandScope::workflowRun))
        r = std::max(r, AgentToolRisk::executesCode);
    // The highest class, so a plain assignment does the same as std::max.
    if (scopes.contains(CommandScope::adminManage)) r = AgentToolRisk::administrative;
    return r;
}

const std::set<std::string>& ToolProjectionOptions::defaultExcluded() {
    // Not applied by itself: excludedCommands starts empty, and the catalog's constructor reads
    // only that field.
    static const std::set<std::string> ids = {"edit.undo",     "edit.redo",     "history.list",   "workbook.list",
                                              "workbook.open", "workbook.close", "workbook.create"};
    return ids;
}

// "range.insertRows" becomes "range_insertRows". The mapping cannot be undone when an id already
// holds an underscore, so go back to a command through the catalog's lookup.
std::string ToolCatalog::toolName(std::string_view commandID) {
    std::string out(commandID);
    std::replace(out.begin(), out.end(), '.', '_');
    return out;
}

std::int64_t ToolCatalog::tokens(const HalyxCore::ToolDefinition& d) {
    return HalyxCore::TokenEstimator::estimate(d.name) + 12 + HalyxCore::TokenEstimator::estimate(d.summary) +
           HalyxCore::TokenEstimator::estimate(d.parameters.serialized(false));
}

// Works on its own copy of the schema, from which the "workbook" argument is taken out, and fills
// the tool from the descriptor. The name and definition must be set before the token estimate,
// which is computed from them.
ProjectedTool ToolCatalog::project(const DiduzCommands::CommandDescriptor& descriptor) {
    DiduzCommands::JSONValue definition = descriptor.toolDefinition();
    DiduzCommands::JSONValue schema = definition["input_schema"];
    if (auto* object = schema.mutableObject()) {
        auto props = object->find("properties");
        // Without a non-null "workbook" property the schema stays as it is, its "required" list
        // included.
        if (props != object->end() && !props->second["workbook"].isNull()) {
            if (auto* p = props->second.mutableObject()) p->erase("workbook");
            auto required = object->find("required");
            if (required != object->end()) {
                if (auto* list = required->second.mutableArray()) {
                    std::erase(*list, DiduzCommands::JSONValue("workbook"));
                    // When the workbook was the sole required argument, the whole "required" key
                    // goes rather than staying as an empty list.
                    if (list->empty()) object->erase(required);
                }
            }
        }
    }
    ProjectedTool t;
    const auto* name = definition["name"].stringValue();
    t.name = name ? *name : toolName(descriptor.id);
    const auto* description = definition["description"].stringValue();
    t.commandID = descriptor.id;
    t.title = descriptor.title;
    t.risk = classify(descriptor.sideEffect, descriptor.requiredScopes);
    t.requiredScopes = descriptor.requiredScopes;
    t.supportsPreview = descriptor.supportsPreview;
    // The group is the first non-empty piece of the id: "range" for "range.sort", the whole id
    // when it has no dot, and empty for an empty id. The bound is <= so that an id ending in a dot
    // still reaches a last, empty piece; substr accepts a start equal to the size.
    for (std::size_t start = 0; start <= descriptor.id.size();) {
        auto dot = descriptor.id.find('.', start);
        std::string piece = descriptor.id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) {
            t.group = piece;
            break;
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    t.definition = HalyxCore::ToolDefinition{t.name, description ? *description : descriptor.title,
                                             JSONBridge::modelJSON(schema)};
    // Measured after the workbook argument is removed, so the estimate matches the schema the tool
    // carries.
    t.estimatedTokens = tokens(t.definition);
    return t;
}

ToolCatalog::ToolCatalog(const DiduzCommands::DiduzCommandRegistry& registry, const ToolProjectionOptions& options,
                         const std::optional<DiduzCommands::ScopeSet>& grantedScopes) {
    for (const auto& d : registry.descriptors()) {
        if (options.excludedCommands.contains(d.id)) continue;
        // A set that is present but empty lets no command through, unlike an absent one.
        if (options.onlyCommands && !options.onlyCommands->contains(d.id)) continue;
        if (!d.targetsWorkbook && d.sideEffect != DiduzCommands::CommandSideEffect::readOnly) continue;
        // With an empty granted set, only commands that require no scopes pass, as all_of is true
        // for an empty range.
        if (grantedScopes && !std::all_of(d.requiredScopes.begin(), d.requiredScopes.end(),
                                          [&](CommandScope s) { return grantedScopes->contains(s); }))
            continue;
        tools_.push_back(project(d));
    }
    // The maps hold positions rather than pointers, so they stay right when the catalog is copied
    // or moved. emplace keeps the first entry, so on a duplicate name the earlier tool wins.
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        byName_.emplace(tools_[i].name, i);
        byCommand_.emplace(tools_[i].commandID, i);
    }
}

// The pointer leads into the catalog's own vector: it must not outlive the catalog or be kept
// across an assignment to it.
const ProjectedTool* ToolCatalog::tool(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &tools_[it->second];
}

const ProjectedTool* ToolCatalog::toolForCommand(std::string_view commandID) const {
    auto it = byCommand_.find(commandID);
    return it == byCommand_.end() ? nullptr : &tools_[it->second];
}

std::int64_t ToolCatalog::totalTokens() const {
    std::int64_t n = 0;
    for (const auto& t : tools_) n += t.estimatedTokens;
    return n;
}

// Unknown names add nothing, and a name given twice counts twice.
std::int64_t ToolCatalog::tokens(const std::vector<std::string>& names) const {
    std::int64_t n = 0;
    for (const auto& name : names)
        if (const auto* t = tool(name)) n += t->estimatedTokens;
    return n;
}

// "insertRows2 of A" gives "insert" and "rows2": the capital after a lower-case letter starts a
// new word, the digit does not, "of" is a stop word and "A" is too short. A run of capitals is not
// split, so "CSVImport" gives "csvimport".
std::vector<std::string> ToolCatalog::words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    std::size_t currentCount = 0;
    bool lastLower = false;
    // Closes the current word and resets the state for the next one; it is harmless when no word
    // is open, as with several separators in a row. The length counts code points, not bytes.
    auto end = [&] {
        if (currentCount >= 2) {
            std::string lower = Platform::toLower(current);
            if (!stopWords().contains(lower)) out.push_back(std::move(lower));
        }
        current.clear();
        currentCount = 0;
        lastLower = false;
    };
    // decodeUTF8 moves i forward, so the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = Platform::decodeUTF8(text, i);
        const auto c = static_cast<UChar32>(cp);
        if (u_isalpha(c) || (u_charType(c) >= U_DECIMAL_DIGIT_NUMBER &&
                                                                        u_charType(c) <= U_OTHER_NUMBER)) {
            if (u_isupper(c) && currentCount > 0 && lastLower) end();
            Platform::appendUTF8(current, cp);
            ++currentCount;
            lastLower = u_islower(c);
        } else {
            end();
        }
    }
    // Without this, a word that runs up to the end of the text would be lost.
    end();
    return out;
}

// Each query term adds up to 10 points: 6 for an exact id word or 3 for a prefix match, 3 for a
// title word, 1 for the description. For "sort rows", a tool "range.sort" titled "Sort a range"
// and described as "Sorts rows" gets 6 + 3 for "sort" and 1 for "rows", so 10. A term repeated in
// the query counts again.
std::vector<ToolCatalog::Scored> ToolCatalog::rank(std::span<const ProjectedTool> tools,
                                                   std::string_view query) {
    const auto terms = words(query);
    if (terms.empty()) return {};
    // The first five characters of each term of at least five, which a description word may start with.
    std::vector<std::optional<std::string_view>> fives;
    // One entry is added per term, empty for short ones, so that fives[k] belongs to terms[k].
    // "forecast" gives "forec", which also matches "forecasting". The views point into terms,
    // which must stay unchanged while they are in use.
    for (const auto& term : terms) {
        if (Platform::graphemeCount(term) < 5) {
            fives.emplace_back();
            continue;
        }
        fives.emplace_back(std::string_view(term).substr(0, Platform::graphemeBoundaries(term)[5]));
    }
    std::vector<Scored> scored;
    for (const auto& t : tools) {
        // A tool without a command id is scored on its name instead.
        const auto idWords = words(t.commandID.empty() ? t.name : t.commandID), titleWords = words(t.title),
                   descWords = words(t.definition.summary);
        std::int64_t score = 0;
        for (std::size_t k = 0; k < terms.size(); ++k) {
            const std::string& term = terms[k];
            if (holds(idWords, term)) {
                score += 6;
            } else if (std::any_of(idWords.begin(), idWords.end(), [&](const std::string& w) {
                           // Prefixes count both ways: "form" finds the id word "formula", and
                           // "names" finds "name". The second way needs an id word of more than
                           // three characters, so "runtime" does not find "run".
                           return startsWith(w, term) || (Platform::graphemeCount(w) > 3 && startsWith(term, w));
                       })) {
                score += 3;
            }
            if (holds(titleWords, term)) score += 3;
            if (holds(descWords, term)) {
                score += 1;
            } else if (const auto five = fives[k]) {
                if (std::any_of(descWords.begin(), descWords.end(), [&](const std::string& w) { return startsWith(w, *five); }))
                    score += 1;
            }
        }
        if (score > 0) scored.push_back({score, &t});
    }
    // Comparing id and then name makes the order independent of the input order unless both are
    // equal; such tools keep their input order.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.tool->commandID != b.tool->commandID) return a.tool->commandID < b.tool->commandID;
        return a.tool->name < b.tool->name;
    });
    return scored;
}

std::vector<ProjectedTool> ToolCatalog::search(std::string_view query, std::int64_t limit) const {
    const auto scored = rank(tools_, query);
    // Raised to at least 1 before the cast, because a negative limit would otherwise become a huge
    // unsigned count.
    const std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    std::vector<ProjectedTool> out;
    for (std::size_t i = 0; i < scored.size() && i < keep; ++i) out.push_back(*scored[i].tool);
    return out;
}

const std::vector<std::string>& ToolSelector::coreCommands() {
    static const std::vector<std::string> ids = {"workbook.inspect", "range.read",       "range.write",
                                                 "range.fill",       "formula.evaluate", "transaction.run"};
    return ids;
}

// Several profiles can match: "Forecast sales and plot a chart" gives statistics and
// visualization. A goal without a keyword gives an empty set.
std::set<TaskProfile> ToolSelector::profiles(std::string_view goal) {
    const std::string lower = Platform::toLower(goal);
    std::set<TaskProfile> out;
    for (const auto& row : profileTable())
        if (std::any_of(row.keywords.begin(), row.keywords.end(),
                        [&](const std::string& k) { return lower.find(k) != std::string::npos; }))
            out.insert(row.profile);
    return out;
}

std::vector<std::string> ToolSelector::initialTools(const ToolSelection& selection, std::string_view goal,
                                                    const ToolCatalog& catalog) {
    // Translates command ids to tool names in the given order, dropping ids the catalog does not
    // hold.
    auto names = [&](const std::vector<std::string>& ids) {
        std::vector<std::string> out;
        for (const auto& id : ids)
            if (const auto* t = catalog.toolForCommand(id)) out.push_back(t->name);
        return out;
    };
    // Core commands come first, then the rows of the chosen profiles in table order, whatever the
    // order of the set.
    auto expand = [&](const std::set<TaskProfile>& set) {
        std::vector<std::string> list = names(coreCommands());
        for (const auto& row : profileTable()) {
            if (!set.contains(row.profile)) continue;
            for (auto& n : names(row.commands)) list.push_back(n);
            // Takes tools classed exactly executesCode; administrative ones are left out even
            // though they rank higher.
            if (row.profile == TaskProfile::code)
                for (const auto& t : catalog.tools())
                    if (t.risk == AgentToolRisk::executesCode) list.push_back(t.name);
        }
        // Keeps the first occurrence, so a code tool already listed stays at its earlier place.
        std::vector<std::string> unique;
        for (auto& n : list)
            if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
        return unique;
    };
    if (const auto* p = std::get_if<ToolSelection::Profiles>(&selection.value)) return expand(p->profiles);
    // An explicit list is used as given: no core commands are added and repeated ids stay
    // repeated.
    if (const auto* c = std::get_if<ToolSelection::Commands>(&selection.value)) return names(c->ids);
    // A goal that matches no profile still yields the core commands.
    if (std::holds_alternative<ToolSelection::Automatic>(selection.value)) return expand(profiles(goal));
    // Only Everything is left at this point: the whole catalog in its own order.
    std::vector<std::string> all;
    for (const auto& t : catalog.tools()) all.push_back(t.name);
    return all;
}

}  // namespace DiduzAgent
