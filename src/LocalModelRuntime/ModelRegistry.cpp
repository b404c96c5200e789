/*
 * Merges the three card lists into one vector of entries at construction, and answers each later
 * question by scanning that vector in order. The constructor first settles which cards take part,
 * then attaches the installed copy and compatibility report to each and derives its categories.
 * Category lists, search and the default choice rely on those derived categories or reports and
 * never go back to the inputs. Single-entry lookups return pointers into the vector, so they hold
 * only while this registry lives and is not assigned over, while filtered lists are copies.
 */
#include "LocalModelRuntime/ModelRegistry.hpp"

#include <algorithm>
#include <set>

#include "Platform/Text/Unicode.hpp"

namespace LocalModelRuntime {

namespace {

using Class = CompatibilityReport::Class;

bool carries(const ModelRegistryEntry& e, ModelCategory c) {
    return std::find(e.categories.begin(), e.categories.end(), c) != e.categories.end();
}

std::string lower(std::string_view s) { return Platform::toLower(s); }

}  // namespace

std::int64_t ModelRegistryEntry::estimatedMemoryBytes() const {
    // An assessment that produced a load estimate wins over the card's own figure, which is used
    // only when there is none.
    return compatibility.load ? compatibility.load->estimatedNeedBytes : card.estimatedRuntimeMemoryBytes;
}

ModelRegistry::ModelRegistry(const std::vector<LocalModelCard>& catalog, const std::vector<InstalledModel>& installed,
                             const LocalHardware& hardware, const MemorySituation& situation,
                             const CompatibilityEngine& engine,
                             const std::map<std::string, LocalBenchmarkResult>& measurements,
                             const std::vector<LocalModelCard>& extraCards) {
    // The cards by address: each is copied once, into its entry.
    std::vector<const LocalModelCard*> cards;
    cards.reserve(catalog.size() + extraCards.size() + installed.size());
    // The views point into the callers' strings, which outlive this constructor, so no id is
    // copied.
    std::set<std::string_view> ids;
    for (const auto& c : catalog) {
        // Every catalogue card is kept whatever insert returns; the set only decides which cards
        // of the two later lists are new.
        ids.insert(c.id);
        cards.push_back(&c);
    }
    for (const auto& c : extraCards)
        if (ids.insert(c.id).second) cards.push_back(&c);
    for (const auto& m : installed)
        if (ids.insert(m.id).second) cards.push_back(&m.card);
    std::map<std::string_view, const InstalledModel*> byID;
    for (const auto& m : installed) byID.emplace(m.id, &m);

    entries_.reserve(cards.size());
    const LocalSupport support = hardware.support();
    for (const LocalModelCard* c : cards) {
        const LocalModelCard& card = *c;
        ModelRegistryEntry e;
        e.card = card;
        const auto measured = measurements.find(card.id);
        e.compatibility = engine.assess(card, hardware, support, situation, std::nullopt,
                                        measured == measurements.end() ? nullptr : &measured->second);
        // The entry keeps the listed card even when the copy on disk has another revision. With a
        // catalogue card at revision B and a copy at A, card stays B and updateAvailable() is
        // true.
        if (const auto it = byID.find(card.id); it != byID.end()) e.installed = *it->second;
        if (e.installed) e.categories.push_back(ModelCategory::installed);
        const auto verification = card.sheet.verification;
        const bool vouched = verification == VerificationLevel::divodiziDiDezav || verification == VerificationLevel::verifiedInHalyx;
        const bool fits = e.compatibility.compatibility == Class::compatible || e.compatibility.compatibility == Class::excellentFit;
        for (const auto c : card.sheet.categories) {
            // A card cannot declare itself installed, since only a copy on disk grants that above.
            // Its recommended mark survives only with one of the two vouching levels and a good
            // fit on this computer, so the same card may be recommended on one machine and not on
            // another.
            if (c == ModelCategory::installed || (c == ModelCategory::recommended && !(vouched && fits))) continue;
            e.categories.push_back(c);
        }
        // The check keeps a card that already lists the category from carrying it twice.
        if (verification == VerificationLevel::experimental && !carries(e, ModelCategory::experimental))
            e.categories.push_back(ModelCategory::experimental);
        entries_.push_back(std::move(e));
    }
}

const ModelRegistryEntry* ModelRegistry::entry(std::string_view id) const {
    for (const auto& e : entries_)
        if (e.card.id == id) return &e;
    return nullptr;
}

std::vector<ModelRegistryEntry> ModelRegistry::entries(ModelCategory category) const {
    std::vector<ModelRegistryEntry> out;
    for (const auto& e : entries_)
        if (carries(e, category)) out.push_back(e);
    return out;
}

std::vector<ModelCategory> ModelRegistry::categories() const {
    std::vector<ModelCategory> out;
    for (const auto c : allModelCategories)
        if (std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return carries(e, c); })) out.push_back(c);
    return out;
}

std::vector<ModelRegistryEntry> ModelRegistry::search(std::string_view query) const {
    const auto first = query.find_first_not_of(" \t");
    // A blank query must leave here, before the trimming below computes a length from positions
    // that would not exist.
    if (first == std::string_view::npos) return entries_;
    // For "  Foo " first is 2 and the last non-blank is at 4, so the length is 4 - 2 + 1 = 3 and q
    // is "foo".
    const std::string q = lower(query.substr(first, query.find_last_not_of(" \t") - first + 1));
    std::vector<ModelRegistryEntry> out;
    for (const auto& e : entries_) {
        const auto& c = e.card;
        bool match = false;
        for (const std::string* field : {&c.id, &c.displayName, &c.publisher, &c.family, &c.repo, &c.architecture})
            match = match || lower(*field).find(q) != std::string::npos;
        // Tags need the whole word: "code" finds the tag "code", while "cod" does not.
        for (const auto& tag : c.tags) match = match || lower(tag) == q;
        if (match) out.push_back(e);
    }
    return out;
}

const ModelRegistryEntry* ModelRegistry::suggestedDefault() const {
    const ModelRegistryEntry* best = nullptr;
    for (const auto& e : entries_) {
        if (!carries(e, ModelCategory::recommended) || !e.card.has(LocalCapability::tools) || !e.compatibility.canLoadNow) continue;
        if (!best) {
            best = &e;
            continue;
        }
        const bool excellent = e.compatibility.compatibility == Class::excellentFit;
        const bool bestExcellent = best->compatibility.compatibility == Class::excellentFit;
        const auto params = e.card.parameterCount.value_or(0), bestParams = best->card.parameterCount.value_or(0);
        // The criteria apply in turn, each only on a tie in the one before. An excellent fit with
        // 7 billion parameters beats a merely compatible model with 70 billion; between two
        // excellent fits the larger wins. An unknown count ranks as 0, and the id settles equal
        // counts so that the choice does not depend on list order.
        if (excellent != bestExcellent ? excellent
                                       : params != bestParams ? params > bestParams : e.card.id < best->card.id)
            best = &e;
    }
    return best;
}

}  // namespace LocalModelRuntime
