#pragma once

// The one interface to a language model (LanguageModelBackend), the options of a call, the description of an
// expected answer shape (OutputSchema) with the text form shown to a model, and StructuredJSON, which finds
// JSON in a model's free text and parses it with a depth cap.
//
// A backend keeps no state between calls, so overlapping calls from several threads are independent. Every
// failure of a backend is an IntelligenceError.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzIntelligence/Availability.hpp"

namespace DiduzIntelligence {

// A recursive answer shape. Compound payloads are shared and never changed after creation.
class OutputSchema {
  public:
    enum class Kind { choice, array, object, string, integer, number, boolean };
    struct Field;

    static OutputSchema choice(std::vector<std::string> options);
    static OutputSchema array(OutputSchema element, std::optional<std::int64_t> min = std::nullopt,
                              std::optional<std::int64_t> max = std::nullopt);
    static OutputSchema object(std::string name, std::vector<Field> fields);
    static OutputSchema string() { return OutputSchema(Kind::string); }
    static OutputSchema integer() { return OutputSchema(Kind::integer); }
    static OutputSchema number() { return OutputSchema(Kind::number); }
    static OutputSchema boolean() { return OutputSchema(Kind::boolean); }

    Kind kind() const { return kind_; }
    const std::vector<std::string>& options() const;  // choice
    const OutputSchema& element() const;              // array
    std::optional<std::int64_t> min() const;          // array
    std::optional<std::int64_t> max() const;          // array
    const std::string& name() const;                  // object
    const std::vector<Field>& fields() const;         // object

    // The schema as a JSON-like template for the model: choices as "a|b", arrays as [element, … up to N
    // items], objects as {"key": hint (optional) /* description */}, string "…", integer 0, number 0.0,
    // boolean true|false. Nothing is escaped.
    std::string hint() const;
    // The schema as a JSON Schema document (the form the model helper constrains its output with).
    nlohmann::json jsonSchema() const;

    friend bool operator==(const OutputSchema& a, const OutputSchema& b);

  private:
    struct Payload;
    explicit OutputSchema(Kind kind, std::shared_ptr<const Payload> payload = nullptr)
        : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::shared_ptr<const Payload> payload_;
};

struct OutputSchema::Field {
    std::string name;
    std::optional<std::string> description;
    OutputSchema schema;
    bool isOptional = false;

    Field(std::string name, OutputSchema schema, std::optional<std::string> description = std::nullopt,
          bool optional = false)
        : name(std::move(name)), description(std::move(description)), schema(std::move(schema)), isOptional(optional) {}
    friend bool operator==(const Field&, const Field&) = default;
};

struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<std::int64_t> maximumResponseTokens;
    std::optional<OutputSchema> schema;

    // Temperature 0, no token cap, no schema.
    static GenerationOptions deterministic() { return {0.0, std::nullopt, std::nullopt}; }
    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

class LanguageModelBackend {
  public:
    // Receives each snapshot of a streamed answer: the whole answer so far, growing.
    using SnapshotSink = std::function<void(const std::string&)>;
    // Polled by a streamed generation; true stops it (the stream then ends with `cancelled`).
    using CancelCheck = std::function<bool()>;

    virtual ~LanguageModelBackend() = default;

    // Asked afresh on every call.
    virtual IntelligenceAvailability availability() = 0;
    // The complete answer text. Throws IntelligenceError.
    virtual std::string respond(const std::string& instructions, const std::string& prompt,
                                const GenerationOptions& options) = 0;
    // Generates on the calling thread, handing every snapshot to `sink` as it grows; returns after the last
    // one. Throws IntelligenceError (`cancelled` once `cancelled` says so).
    virtual void stream(const std::string& instructions, const std::string& prompt, const GenerationOptions& options,
                        const SnapshotSink& sink, const CancelCheck& cancelled) = 0;
    // A structured answer as parsed JSON. `schemaHint` is the hint of the options' schema, used when the
    // model must be asked for JSON in plain text. Throws IntelligenceError (`invalidResponse` when no JSON
    // can be found in the answer).
    virtual nlohmann::json structured(const std::string& instructions, const std::string& prompt,
                                      const std::string& schemaHint, const GenerationOptions& options) = 0;
    // Whether the model can answer in the language of the locale (an ICU locale identifier such as "fr_FR").
    virtual bool supportsLanguage(const std::string& localeIdentifier) = 0;
    // A short marker callers may show; none by default.
    virtual std::optional<std::string> debugMarker() const { return std::nullopt; }
};

namespace StructuredJSON {

// Deepest nesting of objects and arrays accepted in model text; deeper candidates are not JSON.
inline constexpr int maxDepth = 256;

// The first JSON object or array in free text, as text, or none: every "{" or "[" is tried as a start, in
// order, balanced outside strings and parsed strictly; the first that parses wins.
std::optional<std::string> extract(std::string_view text);
// The JSON found in the text. Throws IntelligenceError::invalidResponse("no JSON found").
nlohmann::json parse(std::string_view text);
// Two line feeds, the instruction to answer with JSON only, a line feed and the hint.
std::string fallbackSuffix(const std::string& schemaHint);

}  // namespace StructuredJSON

// A decoding failure of a structured answer against the shape a request expects; `detail()` is the short
// diagnostic ("missing \"items\"", "wrong type at charts.0.kind").
class DecodeFailure : public std::exception {
  public:
    enum class Kind { wrongType, missingValue, missingKey };
    DecodeFailure(Kind kind, std::string path, std::string key = {});
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return detail_.c_str(); }

  private:
    std::string detail_;
};

// Reading typed members from parsed JSON with the diagnostics above. `path` is the dotted coding path of
// the object being read ("" at the top level).
namespace JSONRead {
const nlohmann::json& object(const nlohmann::json& j, const std::string& path);
const nlohmann::json& array(const nlohmann::json& parent, const std::string& key, const std::string& path);
std::string string(const nlohmann::json& parent, const std::string& key, const std::string& path);
std::optional<std::string> optionalString(const nlohmann::json& parent, const std::string& key, const std::string& path);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& parent, const std::string& key, const std::string& path);
std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& parent, const std::string& key,
                                                        const std::string& path);
std::string join(const std::string& path, const std::string& key);
}  // namespace JSONRead

}  // namespace DiduzIntelligence
