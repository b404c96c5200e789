/*
 * Keeps secrets by service and account in one JSON file that is read whole for every operation.
 * Each public method checks its names, opens the folder, locks it and decodes the file into a
 * Document; the two that change something then encode the Document and replace the file under the
 * same lock. The object holds nothing but the folder path, so a change made by another process is
 * seen at the next call.
 */
#include "Platform/Secrets/FileSecretStore.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "Platform/Base64.hpp"
#include "Platform/Secrets/Detail/PrivateFile.hpp"

namespace Platform {

namespace {

using Kind = SecretStoreError::Kind;

// decode accepts this number alone and encode writes it, so raising it makes existing files count
// as corrupt unless decode learns to read both.
constexpr int kVersion = 1;
// Far beyond any set of credentials; a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// `secret` holds the decoded bytes; base64 exists in the file alone and lets a secret that is not
// valid UTF-8 pass through JSON.
struct Item {
    std::string label;
    std::string secret;
};
using Document = std::map<std::string, std::map<std::string, Item>, std::less<>>;  // service -> account -> item

// The parser's own messages quote the text around the fault, which may be a secret: they are never passed on.
[[noreturn]] void corrupt(const std::filesystem::path& file) {
    throw SecretStoreError(Kind::corrupt, "The secret store file " + file.string() + " is unreadable.");
}

// One fault anywhere rejects the whole file, so a caller never works on, or writes back, a partial
// document.
Document decode(const std::string& text, const std::filesystem::path& file) {
    auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, malformed text gives a discarded value, which is not an object either;
    // this one test covers both cases.
    if (!root.is_object()) corrupt(file);
    auto version = root.find("version");
    auto services = root.find("services");
    // The type is tested before the value is fetched, as get would throw on a string. A version
    // written as 1.0 is a float and is rejected too.
    if (version == root.end() || !version->is_number_integer() || version->get<long long>() != kVersion) corrupt(file);
    if (services == root.end() || !services->is_object()) corrupt(file);
    Document doc;
    for (const auto& [service, accounts] : services->items()) {
        if (!accounts.is_object()) corrupt(file);
        auto& entries = doc[service];
        for (const auto& [account, item] : accounts.items()) {
            if (!item.is_object()) corrupt(file);
            auto secret = item.find("secret");
            auto label = item.find("label");
            if (secret == item.end() || !secret->is_string()) corrupt(file);
            // The label may be missing and then becomes an empty string, which the next rewrite
            // puts into the file.
            if (label != item.end() && !label->is_string()) corrupt(file);
            auto bytes = base64Decode(secret->get_ref<const std::string&>());
            if (!bytes) corrupt(file);
            entries[account] = Item{label != item.end() ? label->get<std::string>() : std::string(), std::move(*bytes)};
        }
    }
    return doc;
}

std::string encode(const Document& doc) {
    // ordered_json keeps insertion order, so "version" precedes "services" in the file and the
    // names follow the byte order of the maps.
    nlohmann::ordered_json services = nlohmann::ordered_json::object();
    for (const auto& [service, accounts] : doc) {
        // A service without accounts is left out, such as one that decode read as an empty object.
        if (accounts.empty()) continue;
        auto& entries = services[service];
        for (const auto& [account, item] : accounts)
            entries[account] = {{"label", item.label}, {"secret", base64Encode(item.secret)}};
    }
    nlohmann::ordered_json root = {{"version", kVersion}, {"services", std::move(services)}};
    return root.dump(2) + "\n";
}

// Reads the document under a lock the caller holds; a missing file is an empty document.
Document load(int folderFd, const std::filesystem::path& folder) {
    auto text = Detail::readPrivateFile(folderFd, folder, FileSecretStore::fileName, kMaxFileBytes);
    // Only a missing file counts as empty. A file of zero length does yield text, fails to parse
    // and is reported as corrupt.
    if (!text) return {};
    return decode(*text, folder / FileSecretStore::fileName);
}

// The pointer leads into `doc` and is valid only while that document lives and the entry stays in
// it.
const Item* find(const Document& doc, std::string_view service, std::string_view account) {
    auto s = doc.find(service);
    if (s == doc.end()) return nullptr;
    // The outer map compares through std::less<> and takes a string_view directly; the inner one
    // uses the default order and needs a std::string.
    auto a = s->second.find(std::string(account));
    return a == s->second.end() ? nullptr : &a->second;
}

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::string> FileSecretStore::read(std::string_view service, std::string_view account) {
    checkNames(service, account);
    // Declared before the lock, so it is destroyed after it: the folder is unlocked while its
    // descriptor is still open. The other methods rely on the same order.
    auto dir = Detail::openPrivateFolder(folder_, /*create=*/false);
    if (!dir) return std::nullopt;
    Detail::FolderLock lock(dir.get(), /*exclusive=*/false, folder_);
    Document doc = load(dir.get(), folder_);
    const Item* item = find(doc, service, account);
    if (!item) return std::nullopt;
    return item->secret;
}

void FileSecretStore::store(std::string_view service, std::string_view account, std::string_view secret,
                            std::string_view label) {
    checkNames(service, account);
    auto dir = Detail::openPrivateFolder(folder_, /*create=*/true);
    // Taken before the load and held until the write is done. If two processes both loaded an
    // empty document and each added one secret, the later write would drop the earlier secret.
    Detail::FolderLock lock(dir.get(), /*exclusive=*/true, folder_);
    // A corrupt file fails here rather than being replaced: overwriting it would lose every other secret.
    Document doc = load(dir.get(), folder_);
    // Replaces label and secret together, so storing again with an empty label clears the old one.
    doc[std::string(service)][std::string(account)] = Item{std::string(label), std::string(secret)};
    Detail::writePrivateFile(dir.get(), folder_, fileName, encode(doc));
}

void FileSecretStore::remove(std::string_view service, std::string_view account) {
    checkNames(service, account);
    auto dir = Detail::openPrivateFolder(folder_, /*create=*/false);
    if (!dir) return;
    Detail::FolderLock lock(dir.get(), /*exclusive=*/true, folder_);
    Document doc = load(dir.get(), folder_);
    auto s = doc.find(service);
    // An unknown service or account is not an error, and the file is then not rewritten.
    if (s == doc.end() || s->second.erase(std::string(account)) == 0) return;
    if (s->second.empty()) doc.erase(s);
    // Removing the last secret leaves a file with an empty "services" object rather than deleting
    // it.
    Detail::writePrivateFile(dir.get(), folder_, fileName, encode(doc));
}

std::vector<std::string> FileSecretStore::accounts(std::string_view service) {
    // There is no account to check here. A missing folder, file or service gives an empty list.
    checkService(service);
    std::vector<std::string> names;
    auto dir = Detail::openPrivateFolder(folder_, /*create=*/false);
    if (!dir) return names;
    Detail::FolderLock lock(dir.get(), /*exclusive=*/false, folder_);
    Document doc = load(dir.get(), folder_);
    auto s = doc.find(service);
    if (s == doc.end()) return names;
    for (const auto& [account, item] : s->second) names.push_back(account);  // std::map: already sorted by bytes
    return names;
}

}  // namespace Platform
