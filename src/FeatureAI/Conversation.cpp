/*
 * Forwards changes of a chat answer's observed properties to its one changed signal.
 */
#include "FeatureAI/Conversation.hpp"

namespace FeatureAI {

ChatAnswer::ChatAnswer(std::string modelName, bool isLocalModel)
    : id(Platform::Uuid::random()), modelName(std::move(modelName)), isLocalModel(isLocalModel) {
    // The callback holds this, so the answer must keep its address; copying is deleted.
    const auto tell = [this](const auto&) { changed.emit(); };
    watches_.push_back(text.observe(tell));
    watches_.push_back(isStreaming.observe(tell));
    watches_.push_back(error.observe(tell));
    watches_.push_back(usage.observe(tell));
    watches_.push_back(stopReason.observe(tell));
}

}  // namespace FeatureAI
