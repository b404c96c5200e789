/*
 * Holds at most one view factory per studio section for the whole process: set() stores or removes
 * it, and make() looks it up and calls it to build a view.
 */
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"

namespace FeatureAutomation {

StudioSectionViews& StudioSectionViews::shared() {
    static StudioSectionViews views;
    return views;
}

void StudioSectionViews::set(StudioSection section, StudioSectionFactory factory) {
    // Calling an empty std::function throws, so an empty factory is erased, not stored.
    if (factory)
        factories_[section] = std::move(factory);
    else
        factories_.erase(section);
}

std::unique_ptr<DiduzUI::PaneView> StudioSectionViews::make(StudioSection section,
                                                            const std::shared_ptr<StudioModel>& studio,
                                                            DiduzUI::WorkbookSession& session) const {
    const auto it = factories_.find(section);
    if (it == factories_.end()) return nullptr;
    return it->second(studio, session);
}

}  // namespace FeatureAutomation
