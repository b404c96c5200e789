#pragma once

// The provider settings model's background work and the stamps that keep its late results out. Included
// by the model's own source files only.
//
// Every field that background work fills (the router preview, the model choices, one identity's
// diagnostic or model list) has tickets: work takes the next ticket of its field when it starts, and its
// result is stored only when its ticket is newer than the last one stored, so the result of the work
// started last wins whatever order the work finishes in. invalidate() drops every ticket given out so far
// (a key or an endpoint the work was for was saved or removed).

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "AIModelsUI/ProviderSettingsModel.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"

namespace AIModelsUI {

namespace Detail {

class Tickets {
  public:
    std::uint64_t issue(const std::string& field) { return ++fields_[field].issued; }
    // Whether a result of that ticket may be stored; records it as the newest stored.
    bool accept(const std::string& field, std::uint64_t ticket) {
        auto& f = fields_[field];
        if (ticket <= f.floor) return false;
        f.floor = ticket;
        return true;
    }
    void invalidate(const std::string& field) {
        auto& f = fields_[field];
        f.floor = f.issued;
    }
    // The newest ticket stored or invalidated.
    std::uint64_t floor(const std::string& field) const {
        const auto it = fields_.find(field);
        return it == fields_.end() ? 0 : it->second.floor;
    }

  private:
    struct Field {
        std::uint64_t issued = 0;
        std::uint64_t floor = 0;
    };
    std::map<std::string, Field> fields_;
};

// The user's sentence of a failure: a model-layer error's full message, else what() (no store puts a key
// into either).
inline std::string errorText(const std::exception& error) {
    if (const auto* h = dynamic_cast<const HalyxCore::HalyxError*>(&error)) return h->message();
    return error.what();
}

// The ticket fields.
inline std::string testField(const std::string& id) { return "test|" + id; }
inline std::string listField(const std::string& id) { return "list|" + id; }
inline std::string cacheField(const std::string& id) { return "cache|" + id; }
inline std::string keyField(const std::string& id) { return "key|" + id; }
inline constexpr const char* maskedField = "masked";
inline constexpr const char* choicesField = "choices";
inline constexpr const char* routerField = "router";
inline constexpr const char* appleField = "apple";
inline constexpr const char* spentField = "spent";

}  // namespace Detail

template <class W, class Then>
void ProviderSettingsModel::background(const std::string& field, W work, Then then) {
    if (closed_) return;
    const std::uint64_t ticket = tickets_->issue(field);
    background_->post([work = std::move(work), then = std::move(then), weak = weak_from_this(), stop = stop_,
                       main = main_, field, ticket]() mutable {
        if (stop.isCancelled()) return;
        using Result = decltype(work());
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (const std::exception&) {  // a service that failed leaves the field as it was
            return;
        }
        if (stop.isCancelled()) return;
        main->post([weak, stop, then = std::move(then), result = std::move(*result), field, ticket]() mutable {
            const auto model = weak.lock();
            if (!model || stop.isCancelled() || !model->tickets_->accept(field, ticket)) return;
            then(*model, std::move(result));
        });
    });
}

}  // namespace AIModelsUI
