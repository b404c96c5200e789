#pragma once

// The catalogue of supported local models ("catalog.json"): the cards in the order they are offered,
// the checks every card passes before its id names a folder or its paths name files, decoding of a
// catalogue document, the catalogue shipped with the application, and laying a refreshed catalogue
// over the current one without ever moving a model to other files or another commit.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LocalModelRuntime/LocalModelCard.hpp"

namespace LocalModelRuntime {

class CatalogError : public std::runtime_error {
  public:
    enum class Kind { unreadable, invalid };
    // The description is "The model catalogue could not be read: " or "The model catalogue is
    // invalid: " followed by the message.
    CatalogError(Kind kind, const std::string& message);
    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }

  private:
    Kind kind_;
    std::string message_;
};

struct ModelCatalog {
    static constexpr std::int64_t supportedSchema = 1;
    std::int64_t schema = supportedSchema;
    std::optional<std::string> generatedAt;  // free text
    std::optional<std::string> source;
    std::vector<LocalModelCard> models;
    bool operator==(const ModelCatalog&) const = default;

    const LocalModelCard* card(std::string_view id) const;

    // Throws CatalogError invalid naming the first rule the card breaks. A card with GGUF weights
    // needs no config.json (the GGUF file carries the model's configuration).
    static void validate(const LocalModelCard& card, bool requireSHA256);
    // A document: readable JSON of the catalogue format, schema 1, every card valid with SHA-256
    // required, no id twice. Throws CatalogError.
    static ModelCatalog decode(std::string_view data);
    // The catalogue shipped with the application: share/zelk-sheet/catalog.json beside the executable
    // or in the folder above it. Throws CatalogError (unreadable "catalog.json is missing from the app"
    // when there is none) or the file system's error.
    static ModelCatalog bundled();
    static ModelCatalog bundled(const std::filesystem::path& file);
    static std::optional<std::filesystem::path> bundledLocation();

    // The current catalogue with a refreshed one laid over it: a refreshed card replaces a card of the
    // same id only when its revision and files are the same (keeping a verdict measured in this
    // application); new cards come after the existing ones.
    ModelCatalog merging(const ModelCatalog& refreshed) const;

    std::string encode() const;
};

}  // namespace LocalModelRuntime
