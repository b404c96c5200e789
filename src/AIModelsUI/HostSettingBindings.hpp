#pragma once

// A two-way binding of one field of the host AI settings, for the plain controls of the provider settings
// page (number fields, pickers, switches). Reading gives the field in the model's `host`; writing applies
// a change that sets only that field to the settings the host store holds at that moment and saves them at
// once, so two controls changed one after the other never undo each other and a change another writer
// made meanwhile is kept. On success `host` becomes the saved settings; on failure the model's `message`
// says why and `host` keeps the old value, so the control shows it again. There is no save step.
//
//     auto python = hostBinding(model, &AIHostSettings::agentPython);
//     toggle.setChecked(python.get());
//     python.set(true);                       // writes ai-host.json now
//     auto watch = python.observe([&](bool on) { toggle.setChecked(on); });
//
// Threads: main thread only, like the model.

#include <functional>
#include <utility>

#include "AIModelsUI/ProviderSettingsModel.hpp"

namespace AIModelsUI {

template <class T>
class HostBinding {
  public:
    using Field = T DiduzAIHost::AIHostSettings::*;

    HostBinding(ProviderSettingsModel& model, Field field) : model_(&model), field_(field) {}

    const T& get() const { return model_->host().*field_; }
    // False when the store refused the write (the model's message then says why).
    bool set(T value) const {
        Field field = field_;
        return model_->updateHost([field, &value](DiduzAIHost::AIHostSettings& s) { s.*field = std::move(value); });
    }
    // Calls `observer` with the field's value whenever `host` changes it (not for changes of other fields).
    [[nodiscard]] DiduzUI::Subscription observe(std::function<void(const T&)> observer) const {
        Field field = field_;
        auto last = std::make_shared<T>(get());
        return model_->host.observe([field, last, observer = std::move(observer)](const DiduzAIHost::AIHostSettings& s) {
            if (s.*field == *last) return;
            *last = s.*field;
            observer(*last);
        });
    }

  private:
    ProviderSettingsModel* model_;
    Field field_;
};

template <class T>
HostBinding<T> hostBinding(ProviderSettingsModel& model, T DiduzAIHost::AIHostSettings::*field) {
    return HostBinding<T>(model, field);
}

}  // namespace AIModelsUI
