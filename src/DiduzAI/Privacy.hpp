#pragma once

// What a request would share of the workbook, the user's approval of it, and the gate that every request
// passes before it leaves for a cloud provider or a custom endpoint: in Local Only mode nothing is let
// through to such a destination, and otherwise workbook data goes only where an approval allows.
// Approvals live in memory only; one approval serves one request.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzAI/Credentials.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAI {

struct DataDisclosure {
    enum class ItemKind { range, sheet, workbookMetadata, formulas, chart, other };
    struct Item {
        ItemKind kind = ItemKind::other;
        std::optional<std::string> sheet;
        std::optional<std::string> range;
        std::optional<std::string> detail;
        friend bool operator==(const Item&, const Item&) = default;
    };

    Platform::Uuid id;
    ProviderIdentity destination;
    std::vector<Item> items;
    std::int64_t cellCount = 0;
    std::int64_t characterCount = 0;  // the only size the gate enforces
    HalyxCore::Date createdAt;

    DataDisclosure() = default;
    // Negative counts are stored as 0.
    DataDisclosure(Platform::Uuid id, ProviderIdentity destination, std::vector<Item> items, std::int64_t cellCount,
                   std::int64_t characterCount, HalyxCore::Date createdAt);
    friend bool operator==(const DataDisclosure&, const DataDisclosure&) = default;
};

std::string_view rawValue(DataDisclosure::ItemKind k) noexcept;
std::optional<DataDisclosure::ItemKind> itemKindFromRaw(std::string_view text) noexcept;
nlohmann::json toJSON(const DataDisclosure::Item& i);
DataDisclosure::Item decodeDisclosureItem(const nlohmann::json& j);
nlohmann::json toJSON(const DataDisclosure& d);
// Throws Platform::JsonDecodeError; counts are kept as stored.
DataDisclosure decodeDataDisclosure(const nlohmann::json& j);

class PrivacyGate;

// The gate's approval of one disclosure. Only PrivacyGate::approve makes one.
class DisclosureApproval {
  public:
    const DataDisclosure& disclosure() const noexcept { return disclosure_; }
    HalyxCore::Date approvedAt() const noexcept { return approvedAt_; }
    const std::optional<HalyxCore::Date>& expiresAt() const noexcept { return expiresAt_; }
    friend bool operator==(const DisclosureApproval&, const DisclosureApproval&) = default;

  private:
    friend class PrivacyGate;
    DisclosureApproval(DataDisclosure d, HalyxCore::Date at, std::optional<HalyxCore::Date> expires)
        : disclosure_(std::move(d)), approvedAt_(at), expiresAt_(expires) {}
    DataDisclosure disclosure_;
    HalyxCore::Date approvedAt_;
    std::optional<HalyxCore::Date> expiresAt_;
};

// Whether a request carries workbook data, and under which approval.
struct WorkbookDataFlag {
    struct None {
        friend bool operator==(None, None) = default;
    };
    struct Included {
        std::optional<DisclosureApproval> approval;
        friend bool operator==(const Included&, const Included&) = default;
    };
    std::variant<None, Included> value = None{};

    static WorkbookDataFlag none() { return {None{}}; }
    static WorkbookDataFlag included(std::optional<DisclosureApproval> approval) { return {Included{std::move(approval)}}; }
    bool carriesWorkbookData() const noexcept { return std::holds_alternative<Included>(value); }
    const DisclosureApproval* approval() const noexcept;
    friend bool operator==(const WorkbookDataFlag&, const WorkbookDataFlag&) = default;
};

class PrivacyRefusal : public std::runtime_error {
  public:
    enum class Kind {
        disclosureRequired,
        destinationMismatch,
        approvalExpired,
        approvalNotRecognised,
        exceedsDisclosure,
        providerForbidsWorkbookData,
        localOnly,
    };
    static PrivacyRefusal disclosureRequired(ProviderIdentity destination);
    static PrivacyRefusal destinationMismatch(ProviderIdentity approved, ProviderIdentity requested);
    static PrivacyRefusal approvalExpired();
    static PrivacyRefusal approvalNotRecognised();
    static PrivacyRefusal exceedsDisclosure(std::int64_t approvedCharacters, std::int64_t requestedCharacters);
    static PrivacyRefusal providerForbidsWorkbookData(ProviderIdentity destination);
    static PrivacyRefusal localOnly(ProviderIdentity destination);

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    friend bool operator==(const PrivacyRefusal& a, const PrivacyRefusal& b) {
        return a.kind_ == b.kind_ && a.identities_ == b.identities_ && a.counts_ == b.counts_;
    }

  private:
    PrivacyRefusal(Kind kind, std::string message, std::vector<ProviderIdentity> identities = {},
                   std::vector<std::int64_t> counts = {});
    Kind kind_;
    std::string message_;
    std::vector<ProviderIdentity> identities_;
    std::vector<std::int64_t> counts_;
};

class PrivacyGate {
  public:
    using Clock = std::function<HalyxCore::Date()>;
    explicit PrivacyGate(Clock now = {});

    // Local Only mode: while it is on, no request of any kind passes to a destination that is not on this
    // computer. Off when the gate is made; the application's composition root keeps it equal to the
    // user's privacy mode. Any thread.
    void setLocalOnly(bool on);
    bool localOnly() const;
    // Throws PrivacyRefusal::localOnly when the mode is on and the destination is not local. Checked by
    // check(), and again just before a prepared request is sent, so that a request prepared before the
    // user turned Local Only on is still stopped.
    void checkDestination(const ProviderIdentity& destination) const;

    // lifetime: seconds, or none for an approval that never expires; 0 or less is expired at once.
    DisclosureApproval approve(const DataDisclosure& disclosure, std::optional<double> lifetime);
    // Withdraws every approval of the same disclosure id.
    void revoke(const DisclosureApproval& approval);
    void revokeAll();
    // Throws PrivacyRefusal; changes nothing. The destination check comes first, for every request.
    void check(const WorkbookDataFlag& flag, const ProviderIdentity& destination,
               bool providerAllowsWorkbookData, std::optional<std::int64_t> workbookCharacters) const;

  private:
    Clock now_;
    mutable std::mutex lock_;
    std::set<Platform::Uuid> valid_;
    bool localOnly_ = false;  // guarded by lock_
};

}  // namespace DiduzAI
