#pragma once

// The catalogue of supported local models: the cards in the order they are offered.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DevavAviviZO/LocalModelCard.hpp"

namespace DevavAviviZO {

struct ModelCatalog {
    static constexpr int supportedSchema = 1;
    int schema = supportedSchema;
    std::optional<std::string> generatedAt;
    std::optional<std::string> source;
    std::vector<LocalModelCard> models;
    bool operator==(const ModelCatalog&) const = default;

    const LocalModelCard* card(std::string_view id) const {
        for (const auto& c : models)
            if (c.id == id) return &c;
        return nullptr;
    }
};

}  // namespace DevavAviviZO
