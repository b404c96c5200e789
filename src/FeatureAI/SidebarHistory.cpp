// The window's conversation saved with its workbook file (through the conversation store) and restored
// when the file is opened again: user messages, answers with text and run reports; notices never.

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/SidebarModel.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"

namespace FeatureAI {

using DiduzAIHost::ConversationEntry;

namespace {

std::string statusText(const DiduzAgent::DiduzAgentRunStatus& status) {
    using S = DiduzAgent::DiduzAgentRunStatus;
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, S::Running>) return "running";
            else if constexpr (std::is_same_v<V, S::Completed>) return "completed";
            else if constexpr (std::is_same_v<V, S::Cancelled>) return "cancelled";
            else if constexpr (std::is_same_v<V, S::BudgetExceeded>) return "budget_exceeded";
            else return "failed";
        },
        status.value);
}

// A run's answer is saved beside its report, which has the run item's id: the answer's id is that id with
// its last byte turned, so that every save names the same answer alike.
Platform::Uuid answerID(const Platform::Uuid& report) {
    auto bytes = report.bytes();
    bytes[15] ^= 0xa5;
    return Platform::Uuid(bytes);
}

}  // namespace

std::vector<ConversationEntry> AISidebarModel::entries() const {
    std::vector<ConversationEntry> out;
    for (const auto& item : items.get()) {
        // An answer or a report carries the time it came, which its question's item does not know.
        const auto entry = [&](Platform::Uuid id, ConversationEntry::Role role, std::string text, std::optional<std::string> model,
                               std::optional<bool> local, std::optional<std::string> status,
                               std::optional<std::chrono::system_clock::time_point> at = std::nullopt) {
            out.push_back(ConversationEntry{id, role, std::move(text), at.value_or(item.date), std::move(model), local, std::move(status)});
        };
        if (const auto* u = item.as<ConversationItem::User>()) {
            entry(item.id, ConversationEntry::Role::user, HalyxAgents::AuditRedactor::redact(u->text), std::nullopt, std::nullopt, std::nullopt);
        } else if (const auto* a = item.as<ConversationItem::Assistant>()) {
            const auto& answer = *a->answer;
            if (!answer.text.get().empty())
                entry(item.id, ConversationEntry::Role::assistant, answer.text.get(), answer.modelName,
                      answer.isLocalModel, std::nullopt, answer.finishedAt);
        } else if (const auto* r = item.as<ConversationItem::Run>()) {
            const auto& run = *r->run;
            const auto& report = run.report.get();
            if (!report) continue;
            if (auto text = run.answerText(); !text.empty())
                entry(answerID(item.id), ConversationEntry::Role::assistant, std::move(text), run.modelName, run.isLocalModel,
                      std::nullopt, run.finishedAt);
            entry(item.id, ConversationEntry::Role::report, report->changeStatement(), run.modelName, run.isLocalModel,
                  statusText(report->status), run.finishedAt);
        } else if (const auto* restored = item.as<ConversationItem::Restored>()) {
            out.push_back(restored->entry);
        }
    }
    return out;
}

void AISidebarModel::persistHistory() {
    if (!backend_->hostSettings().persistConversations) return;
    const auto s = session();
    const auto link = s ? backend_->link(*s) : std::nullopt;
    if (!link || !link->historyFile()) return;
    try {
        backend_->conversations().save(entries(), *link->historyFile(), link->displayName);
    } catch (const std::exception&) {  // an unwritable folder: the next save tries again with everything
    }
}

void AISidebarModel::restoreHistory() {
    if (!backend_->hostSettings().persistConversations) return;
    const auto s = session();
    const auto link = s ? backend_->link(*s) : std::nullopt;
    if (!link || !link->historyFile()) return;
    std::vector<ConversationItem> restored;
    for (auto& e : backend_->conversations().load(*link->historyFile())) {
        const auto date = e.date;
        restored.push_back(ConversationItem{e.id, ConversationItem::Restored{std::move(e)}, date});
    }
    items.set(std::move(restored));
}

void AISidebarModel::clearConversation() {
    if (isBusy()) return;
    items.set({});
    const auto s = session();
    const auto link = s ? backend_->link(*s) : std::nullopt;
    if (link && link->historyFile()) backend_->conversations().remove(*link->historyFile());
}

}  // namespace FeatureAI
