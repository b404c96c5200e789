#pragma once

// The entries of a window's AI conversation (ConversationItem) and the answer of a chat-only model
// (ChatAnswer). Items are values; a chat answer and a run state are shared objects that keep changing
// after their item was added, so the views observe them directly. Two items are equal when their ids
// are equal and they hold the same objects (or equal values).
//
// Threads: main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "DiduzAIHost/ConversationStore.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAI/RunState.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureAI {

// The streamed answer of a chat-only model; filled by the sidebar model's chat task.
class ChatAnswer {
  public:
    ChatAnswer(std::string modelName, bool isLocalModel);
    ChatAnswer(const ChatAnswer&) = delete;
    ChatAnswer& operator=(const ChatAnswer&) = delete;

    const Platform::Uuid id;
    const std::string modelName;  // the model's display name
    const bool isLocalModel;

    DiduzUI::Signal<> changed;  // after any member below changed
    DiduzUI::Property<std::string> text;
    DiduzUI::Property<bool> isStreaming{true};
    DiduzUI::Property<std::optional<std::string>> error;  // the stream's last failure, plain text
    DiduzUI::Property<std::optional<HalyxCore::TokenUsage>> usage;
    DiduzUI::Property<std::optional<HalyxCore::StopReason>> stopReason;
    // When the stream ended: the time a kept answer carries, not its question's.
    std::optional<std::chrono::system_clock::time_point> finishedAt;

  private:
    std::vector<DiduzUI::Subscription> watches_;
};

// What a notice offers the user.
enum class NoticeAction {
    manageModels,      // open the model manager
    providerSettings,  // open the AI providers settings
    allowCloud,        // after a confirmation, setPrivacy(cloudWithDisclosure)
    resumeReinspecting,  // resume the notice's run again, the agent reading the workbook anew
};

struct ConversationItem {
    struct User {
        std::string text;
        friend bool operator==(const User&, const User&) = default;
    };
    struct Assistant {
        std::shared_ptr<ChatAnswer> answer;
        friend bool operator==(const Assistant&, const Assistant&) = default;
    };
    struct Run {
        std::shared_ptr<RunState> run;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct Notice {
        std::string text;  // plain text (may quote a provider's message)
        Tone tone = Tone::neutral;
        std::optional<NoticeAction> action;
        std::shared_ptr<RunState> run;  // the run the action is about, when it is about one
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    struct Restored {
        DiduzAIHost::ConversationEntry entry;
        friend bool operator==(const Restored&, const Restored&) = default;
    };
    using Kind = std::variant<User, Assistant, Run, Notice, Restored>;

    Platform::Uuid id;
    Kind kind;
    // When the item joined the conversation; a saved entry keeps it, so each message shows its own time
    // when the conversation is restored.
    std::chrono::system_clock::time_point date = std::chrono::system_clock::now();

    template <class K>
    const K* as() const {
        return std::get_if<K>(&kind);
    }
    friend bool operator==(const ConversationItem&, const ConversationItem&) = default;
};

}  // namespace FeatureAI
