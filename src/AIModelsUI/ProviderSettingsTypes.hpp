#pragma once

// The values the provider settings page shows and edits, computed by the model from its observable
// fields so that every widget of the page is a plain rendering of one of them: the endpoint editor's
// draft and the outcome of saving it, the diagnostic card and the discovered-model rows, the default
// model picker and the router preview, the numeric fields and pickers of the host settings, and the
// rows of the custom autonomy rules. All texts are finished user-interface texts; none holds a key.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAIHost/HostSettings.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace AIModelsUI {

// What the endpoint editor edits. An absent id is a new endpoint.
struct EndpointDraft {
    std::optional<std::string> id;
    std::string name;
    std::string baseURL = "https://";
    std::string defaultModelID;
    std::string key;  // typed by the user; never read back from the key store

    friend bool operator==(const EndpointDraft&, const EndpointDraft&) = default;
};

// The outcome of saving a draft.
struct EndpointSaveResult {
    enum class Kind { saved, needsApproval, failed };
    Kind kind = Kind::failed;
    // saved: the stored endpoint's id; needsApproval: the host to approve for plain HTTP; failed: the
    // message to show.
    std::string text;

    static EndpointSaveResult saved(std::string id) { return {Kind::saved, std::move(id)}; }
    static EndpointSaveResult needsApproval(std::string host) { return {Kind::needsApproval, std::move(host)}; }
    static EndpointSaveResult failed(std::string message) { return {Kind::failed, std::move(message)}; }
    friend bool operator==(const EndpointSaveResult&, const EndpointSaveResult&) = default;
};

// The tones of the page's badges, notes and cards.
enum class Tone { neutral, good, warn, bad, accent };

// A small status label of a provider row ("Key sk-…••••abcd", "Turned off").
struct Badge {
    std::string text;
    std::string symbol;  // empty: none
    Tone tone = Tone::neutral;
    friend bool operator==(const Badge&, const Badge&) = default;
};

// One labelled figure of a card ("Models", "1,204").
struct Figure {
    std::string label;
    std::string value;
    friend bool operator==(const Figure&, const Figure&) = default;
};

// The card of a connection test's result.
struct DiagnosticCard {
    Tone tone = Tone::warn;       // good for a working connection, warn for every other outcome
    std::string symbol;           // the outcome's symbol name
    std::string title;            // the outcome's short title
    std::string explanation;      // what happened, or what to do for a missing key
    std::vector<Figure> figures;  // Models, Credit left, HTTP, Retry after (when known), then Duration
    friend bool operator==(const DiagnosticCard&, const DiagnosticCard&) = default;
};

// One model of a provider's list.
struct DiscoveredModelText {
    std::string name;
    std::string context;                        // "128,000 context" or "Context unknown"
    DiduzAI::ModelCapabilities capabilities;    // shown as chips, unsupported ones left out
    std::string source;                         // "Source: Provider API · completed from Docs, 2025-01-01"
    std::string price;                          // the published price, or that there is none
    bool pricePublished = false;
    friend bool operator==(const DiscoveredModelText&, const DiscoveredModelText&) = default;
};

// The default model picker: "None", the stored default when no choice offers it, then the local and the
// cloud choices. Values are model reference texts; "" is None.
struct ModelPickerEntry {
    enum class Section { none, unavailable, local, cloud };
    Section section = Section::none;
    std::string text;
    std::string value;
    friend bool operator==(const ModelPickerEntry&, const ModelPickerEntry&) = default;
};
struct ModelPicker {
    std::vector<ModelPickerEntry> entries;
    std::string selection;  // the value of the selected entry
    friend bool operator==(const ModelPicker&, const ModelPicker&) = default;
};

// The router preview: nothing yet (loading), or the decision in words.
struct RouterPreview {
    struct Chosen {
        HalyxCore::ProviderKind provider = HalyxCore::ProviderKind::openAI;
        std::string displayName;
        bool isLocal = false;
        friend bool operator==(const Chosen&, const Chosen&) = default;
    };
    struct SetAside {
        std::string modelID;
        std::string reasons;  // the sentences joined by single spaces
        friend bool operator==(const SetAside&, const SetAside&) = default;
    };
    bool loading = true;
    std::optional<Chosen> chosen;  // absent with a decision: "No model qualifies."
    std::vector<std::string> reasons;
    std::string setAsideTitle;  // "3 model(s) set aside"; empty when none was
    std::vector<SetAside> setAside;
    friend bool operator==(const RouterPreview&, const RouterPreview&) = default;
};

// One entry of a picker over an enumeration.
template <class T>
struct Choice {
    std::string text;
    T value;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// The numeric fields of the host settings.
enum class HostNumber { temperature, maxOutputTokens, costPerRequest, costPerDay, cellsPerCall };
struct HostNumberField {
    HostNumber field = HostNumber::temperature;
    std::string label;        // also the row's title and the field's accessibility label
    std::string detail;       // the row's detail text
    std::string placeholder;  // shown while the field is empty
    double minimum = 0, maximum = 0;
    int width = 96;           // points
    friend bool operator==(const HostNumberField&, const HostNumberField&) = default;
};

// One row of the custom autonomy rules.
struct RuleRow {
    enum class ValueControl { text, risk, none };
    DiduzAIHost::CustomAutonomyRule rule;
    std::string accessibilityLabel;  // "Rule 1"
    ValueControl valueControl = ValueControl::text;
    std::string placeholder;             // for the text control: "range.write" or "range."
    // What the text control holds, for a screen reader, with the rule's number and the placeholder as an
    // example (a field without a description of its own would be described by its placeholder, heard as
    // if it were the value): "Rule 2: the start of command identifiers, such as range."
    std::string valueDescription;
    std::optional<std::size_t> riskIndex;  // the selected entry of ruleRisks(); none when the value is no offered risk
    bool canMoveUp = false, canMoveDown = false;
    friend bool operator==(const RuleRow&, const RuleRow&) = default;
};

}  // namespace AIModelsUI
