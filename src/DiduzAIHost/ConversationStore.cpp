#include "DiduzAIHost/ConversationStore.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "DiduzAgent/Events/JsonForms.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JsonNesting.hpp"

namespace DiduzAIHost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 4> roleNames{"user", "assistant", "report", "notice"};
// A conversation of 400 entries is well below this; a larger file is not one of ours.
constexpr std::uintmax_t maxFileBytes = 64u << 20;

struct Unreadable {};

const std::string& text(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw Unreadable{};
    return it->get_ref<const std::string&>();
}

ConversationEntry decodeEntry(const json& j) {
    if (!j.is_object()) throw Unreadable{};
    ConversationEntry e;
    const auto id = Platform::Uuid::fromString(text(j, "id"));
    if (!id) throw Unreadable{};
    e.id = *id;
    const std::string& role = text(j, "role");
    std::size_t r = 0;
    while (r < roleNames.size() && roleNames[r] != role) ++r;
    if (r == roleNames.size()) throw Unreadable{};
    e.role = static_cast<ConversationEntry::Role>(r);
    e.text = text(j, "text");
    try {
        e.date = DiduzAgent::JsonForm::decodeDate(DiduzAgent::JsonForm::ordered(json(text(j, "date"))));
    } catch (const std::exception&) {
        throw Unreadable{};
    }
    if (auto it = j.find("model"); it != j.end() && !it->is_null()) e.model = text(j, "model");
    if (auto it = j.find("status"); it != j.end() && !it->is_null()) e.status = text(j, "status");
    if (auto it = j.find("isLocalModel"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) throw Unreadable{};
        e.isLocalModel = it->get<bool>();
    }
    return e;
}

}  // namespace

std::string ConversationStore::key(const fs::path& workbook) { return Platform::sha256Hex(workbook.lexically_normal().string()); }

fs::path ConversationStore::fileURL(const fs::path& workbook) const { return directory_ / (key(workbook) + ".json"); }

std::vector<ConversationEntry> ConversationStore::load(const fs::path& workbook) const {
    const fs::path file = fileURL(workbook);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > maxFileBytes) return {};
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    Platform::JsonNesting::Scanner nesting(16);
    if (!in || !nesting.feed(content)) return {};
    const json j = json::parse(content, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    try {
        for (const char* k : {"version", "workbookName", "updatedAt", "entries"})
            if (!j.contains(k)) return {};
        if (!j["version"].is_number_integer() || !j["workbookName"].is_string()) return {};
        text(j, "updatedAt");
        if (!j["entries"].is_array()) return {};
        std::vector<ConversationEntry> out;
        for (const auto& e : j["entries"]) out.push_back(decodeEntry(e));
        return out;
    } catch (const Unreadable&) {
        return {};
    } catch (const json::exception&) {
        return {};
    }
}

void ConversationStore::save(const std::vector<ConversationEntry>& entries, const fs::path& workbook,
                             const std::string& name) const {
    const std::size_t first = entries.size() > maxEntries ? entries.size() - maxEntries : 0;
    json list = json::array();
    for (std::size_t i = first; i < entries.size(); ++i) {
        const auto& e = entries[i];
        json j{{"id", e.id.string()},
               {"role", std::string(roleNames[static_cast<std::size_t>(e.role)])},
               {"text", HalyxCore::Redactor::redact(e.text)},
               {"date", DiduzAgent::JsonForm::isoDate(e.date)}};
        if (e.model) j["model"] = *e.model;
        if (e.isLocalModel) j["isLocalModel"] = *e.isLocalModel;
        if (e.status) j["status"] = *e.status;
        list.push_back(std::move(j));
    }
    const json file{{"version", currentVersion},
                    {"workbookName", name},
                    {"updatedAt", DiduzAgent::JsonForm::isoDate(std::chrono::system_clock::now())},
                    {"entries", std::move(list)}};
    Platform::Folders::ensureFolder(directory_, Platform::FilePermissions::ownerOnly);
    Platform::writeFileAtomically(fileURL(workbook), file.dump(-1, ' ', false, json::error_handler_t::replace),
                                  {Platform::FilePermissions::ownerOnly, {}});
}

void ConversationStore::remove(const fs::path& workbook) const {
    std::error_code ec;
    fs::remove(fileURL(workbook), ec);
}

void ConversationStore::removeAll() const {
    std::error_code ec;
    fs::directory_iterator it(directory_, ec);
    if (ec) return;
    for (const auto& item : it) {
        if (item.path().extension() != ".json") continue;
        std::error_code ignored;
        fs::remove(item.path(), ignored);
    }
}

}  // namespace DiduzAIHost
