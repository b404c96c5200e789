/*
 * Turns disclosures into JSON and back, builds the refusals with their sentences, and runs the
 * gate that throws them. A disclosure handed to approve leaves its id in the gate's set and comes
 * back wrapped in a DisclosureApproval; the caller puts that into a WorkbookDataFlag, and check
 * later tests it against the destination, the set, the clock and the approved size. An approval
 * thus counts only with the gate that holds its id, and a disclosure read back from JSON grants
 * nothing by itself. One mutex guards the id set and the Local Only switch.
 */
#include "DiduzAI/Privacy.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "DiduzAI/Detail/Files.hpp"
#include "Platform/Json.hpp"

namespace DiduzAI {

namespace J = Platform::Json;
using ItemKind = DataDisclosure::ItemKind;

namespace {
// Indexed by the enum's numeric value, so the order must follow ItemKind exactly. These strings
// are also the stored form: ItemKind::sheet is written as "diduz", and changing a string makes
// stored disclosures that use it unreadable.
constexpr std::array<std::string_view, 6> itemKindNames{"range", "diduz", "workbookMetadata", "formulas", "chart", "other"};

std::string name(const ProviderIdentity& identity) {
    return std::string(HalyxCore::displayName(identity.kind));
}
}  // namespace

std::string_view rawValue(ItemKind k) noexcept { return itemKindNames[static_cast<std::size_t>(k)]; }
// Exact, case-sensitive match whose index becomes the enum value: "chart" is found at index 4,
// which is ItemKind::chart.
std::optional<ItemKind> itemKindFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < itemKindNames.size(); ++i)
        if (itemKindNames[i] == text) return static_cast<ItemKind>(i);
    return std::nullopt;
}

DataDisclosure::DataDisclosure(Platform::Uuid id, ProviderIdentity destination, std::vector<Item> items,
                               std::int64_t cellCount, std::int64_t characterCount, HalyxCore::Date createdAt)
    : id(id), destination(std::move(destination)), items(std::move(items)), cellCount(std::max<std::int64_t>(0, cellCount)),
      characterCount(std::max<std::int64_t>(0, characterCount)), createdAt(createdAt) {}

nlohmann::json toJSON(const DataDisclosure::Item& i) {
    // Only the kind is always written. An unset optional leaves its key out, and
    // decodeDisclosureItem then leaves that field unset.
    nlohmann::json item = {{"kind", rawValue(i.kind)}};
    if (i.sheet) item["diduz"] = *i.sheet;
    if (i.range) item["range"] = *i.range;
    if (i.detail) item["detail"] = *i.detail;
    return item;
}

DataDisclosure::Item decodeDisclosureItem(const nlohmann::json& i) {
    DataDisclosure::Item item;
    item.kind = J::getEnum<DataDisclosure::ItemKind>(J::member(i, "kind"), itemKindFromRaw, "ItemKind");
    if (const auto* v = J::optionalMember(i, "diduz")) item.sheet = J::getString(*v);
    if (const auto* v = J::optionalMember(i, "range")) item.range = J::getString(*v);
    if (const auto* v = J::optionalMember(i, "detail")) item.detail = J::getString(*v);
    return item;
}

nlohmann::json toJSON(const DataDisclosure& d) {
    // Made an array explicitly because a default json value is null; without items it would stay
    // null, which decodeDataDisclosure rejects.
    nlohmann::json items = nlohmann::json::array();
    for (const auto& i : d.items) items.push_back(toJSON(i));
    return {{"id", d.id.string()},
            {"destination", toJSON(d.destination)},
            {"items", std::move(items)},
            {"cellCount", d.cellCount},
            {"characterCount", d.characterCount},
            {"createdAt", Detail::iso8601(d.createdAt)}};
}

// Fills the fields directly instead of using the constructor, so its clamping of negative counts
// does not apply here.
DataDisclosure decodeDataDisclosure(const nlohmann::json& j) {
    DataDisclosure d;
    const auto id = Platform::Uuid::fromString(J::getString(J::member(j, "id")));
    if (!id) J::fail("Attempted to decode UUID from invalid UUID string.");
    d.id = *id;
    d.destination = decodeProviderIdentity(J::member(j, "destination"));
    const auto& items = J::member(j, "items");
    // Needed because iterating a json object visits its values and iterating a scalar visits the
    // scalar itself, so the loop below would accept the wrong shape.
    if (!items.is_array()) J::fail("Expected to decode Array but found " + J::typeName(items) + " instead.");
    for (const auto& i : items) d.items.push_back(decodeDisclosureItem(i));
    d.cellCount = J::getInteger(J::member(j, "cellCount"));
    d.characterCount = J::getInteger(J::member(j, "characterCount"));
    d.createdAt = Detail::decodeISODate(J::member(j, "createdAt"));
    return d;
}

// The pointer leads into this flag and is valid only while the flag lives unchanged. Null covers
// both a request without workbook data and one whose data has no approval yet; carriesWorkbookData
// tells them apart.
const DisclosureApproval* WorkbookDataFlag::approval() const noexcept {
    const auto* included = std::get_if<Included>(&value);
    return included && included->approval ? &*included->approval : nullptr;
}

// The base class copies the message before the member takes it over by move; bases are initialised
// first, so the order holds.
PrivacyRefusal::PrivacyRefusal(Kind kind, std::string message, std::vector<ProviderIdentity> identities,
                               std::vector<std::int64_t> counts)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)), identities_(std::move(identities)),
      counts_(std::move(counts)) {}

// The braces evaluate their elements from left to right, so the name is read before the
// destination is moved. With a parenthesised call that order would not be guaranteed.
PrivacyRefusal PrivacyRefusal::disclosureRequired(ProviderIdentity destination) {
    return {
        Kind::disclosureRequired,
        "Workbook data cannot be sent to " + name(destination) + " before you approve what will be shared.",
        {std::move(destination)}};
}
PrivacyRefusal PrivacyRefusal::destinationMismatch(ProviderIdentity approved, ProviderIdentity requested) {
    std::string m =
        "The data sharing you approved was for " + name(approved) + ", not " + name(requested) + ".";
    return {Kind::destinationMismatch, std::move(m), {std::move(approved), std::move(requested)}};
}
PrivacyRefusal PrivacyRefusal::approvalExpired() {
    return {Kind::approvalExpired, "The data sharing approval has expired. Review it again."};
}
PrivacyRefusal PrivacyRefusal::approvalNotRecognised() {
    return {Kind::approvalNotRecognised, "The data sharing approval is no longer valid. Review it again."};
}
// The counts are kept as approved, then requested, the reverse of their order in the sentence.
// Equality of refusals compares them by position.
PrivacyRefusal PrivacyRefusal::exceedsDisclosure(std::int64_t approvedCharacters, std::int64_t requestedCharacters) {
    return {Kind::exceedsDisclosure,
            "This request holds " + std::to_string(requestedCharacters) + " characters of workbook data; you approved " +
                std::to_string(approvedCharacters) + ".",
            {},
            {approvedCharacters, requestedCharacters}};
}
PrivacyRefusal PrivacyRefusal::providerForbidsWorkbookData(ProviderIdentity destination) {
    return {Kind::providerForbidsWorkbookData,
            "Sending workbook data to " + name(destination) + " is turned off in the AI settings.",
            {std::move(destination)}};
}

PrivacyRefusal PrivacyRefusal::localOnly(ProviderIdentity destination) {
    return {Kind::localOnly,
            "Zelk Vedur is in Local Only mode: nothing is sent to " + name(destination) +
                " until the user allows cloud models in the app.",
            {std::move(destination)}};
}

// An empty function would throw when called, so the system clock takes its place.
PrivacyGate::PrivacyGate(Clock now)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

// Registers the disclosure's id, not the individual approval: approving the same id twice leaves
// one entry, and one revoke ends both.
DisclosureApproval PrivacyGate::approve(const DataDisclosure& disclosure, std::optional<double> lifetime) {
    const HalyxCore::Date at = now_();
    {
        std::lock_guard lock(lock_);
        valid_.insert(disclosure.id);
    }
    std::optional<HalyxCore::Date> expires;
    if (lifetime) {
        // Bounded so that the time point cannot overflow; NaN counts as already expired.
        const double seconds = std::isnan(*lifetime) ? 0.0 : std::clamp(*lifetime, -1e9, 1e9);
        expires = at + std::chrono::duration_cast<HalyxCore::Date::duration>(std::chrono::duration<double>(seconds));
    }
    return DisclosureApproval(disclosure, at, expires);
}

void PrivacyGate::revoke(const DisclosureApproval& approval) {
    std::lock_guard lock(lock_);
    valid_.erase(approval.disclosure().id);
}

void PrivacyGate::revokeAll() {
    std::lock_guard lock(lock_);
    valid_.clear();
}

void PrivacyGate::setLocalOnly(bool on) {
    std::lock_guard lock(lock_);
    localOnly_ = on;
}

bool PrivacyGate::localOnly() const {
    std::lock_guard lock(lock_);
    return localOnly_;
}

void PrivacyGate::checkDestination(const ProviderIdentity& destination) const {
    // localOnly takes lock_ itself and the mutex is not recursive, so this must not be called with
    // lock_ held.
    if (!destination.isLocal() && localOnly()) throw PrivacyRefusal::localOnly(destination);
}

void PrivacyGate::check(const WorkbookDataFlag& flag, const ProviderIdentity& destination,
                        bool providerAllowsWorkbookData,
                        std::optional<std::int64_t> workbookCharacters) const {
    // Comes before the early returns so that Local Only mode also stops requests that carry no
    // workbook data.
    checkDestination(destination);
    if (!flag.carriesWorkbookData()) return;
    if (destination.isLocal()) return;
    if (!providerAllowsWorkbookData) throw PrivacyRefusal::providerForbidsWorkbookData(destination);
    const DisclosureApproval* approval = flag.approval();
    if (!approval) throw PrivacyRefusal::disclosureRequired(destination);
    // Compares the whole identity, not just the provider name shown in the message.
    if (!(approval->disclosure().destination == destination))
        throw PrivacyRefusal::destinationMismatch(approval->disclosure().destination, destination);
    bool held = false;
    {
        // Held only for the lookup. The clock below runs outside the lock, so a supplied clock may
        // be called from several threads at once.
        std::lock_guard lock(lock_);
        held = valid_.contains(approval->disclosure().id);
    }
    if (!held) throw PrivacyRefusal::approvalNotRecognised();
    // The expiry instant itself counts as expired, which is why a lifetime of 0 never passes, even
    // if the clock has not moved.
    if (approval->expiresAt() && now_() >= *approval->expiresAt()) throw PrivacyRefusal::approvalExpired();
    // The approved size is inclusive: with 1000 characters approved, 1000 pass and 1001 are
    // refused. Without a count from the caller the size is not checked.
    if (workbookCharacters && *workbookCharacters > approval->disclosure().characterCount)
        throw PrivacyRefusal::exceedsDisclosure(approval->disclosure().characterCount, *workbookCharacters);
}

}  // namespace DiduzAI
