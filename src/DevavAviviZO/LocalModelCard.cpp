#include "DevavAviviZO/LocalModelCard.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace DevavAviviZO {

using nlohmann::json;

namespace {

bool endsWithLower(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

template <class T>
std::optional<T> optionalMember(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

}  // namespace

std::int64_t LocalModelCard::weightsBytes() const {
    std::int64_t sum = 0;
    for (const auto& f : files) {
        if (!endsWithLower(f.path, ".gguf") && !endsWithLower(f.path, ".safetensors")) continue;
        if (f.size < 0 || __builtin_add_overflow(sum, f.size, &sum)) return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

json toJSON(const LocalModelCard& c) {
    json files = json::array();
    for (const auto& f : c.files) {
        json file = {{"path", f.path}, {"size", f.size}};
        if (f.sha256) file["sha256"] = *f.sha256;
        if (f.gitBlobSHA1) file["gitBlobSHA1"] = *f.gitBlobSHA1;
        files.push_back(std::move(file));
    }
    json j = {{"id", c.id}, {"displayName", c.displayName}, {"family", c.family}, {"publisher", c.publisher},
              {"repo", c.repo}, {"revision", c.revision}, {"architecture", c.architecture},
              {"quantization", c.quantization}, {"totalBytes", c.totalBytes}, {"files", files},
              {"contextLength", c.contextLength}, {"minimumDeviceMemoryGB", c.minimumDeviceMemoryGB},
              {"estimatedRuntimeMemoryBytes", c.estimatedRuntimeMemoryBytes}, {"tags", c.tags}};
    if (c.parameterCount) j["parameterCount"] = *c.parameterCount;
    return j;
}

LocalModelCard cardFromJSON(const json& j) {
    LocalModelCard c;
    c.id = j.at("id").get<std::string>();
    c.displayName = j.value("displayName", c.id);
    c.family = j.value("family", "");
    c.publisher = j.value("publisher", "");
    c.repo = j.value("repo", "");
    c.revision = j.at("revision").get<std::string>();
    c.architecture = j.value("architecture", "");
    c.quantization = j.value("quantization", "");
    c.parameterCount = optionalMember<std::int64_t>(j, "parameterCount");
    c.totalBytes = j.at("totalBytes").get<std::int64_t>();
    for (const auto& f : j.at("files")) {
        LocalModelFile file;
        file.path = f.at("path").get<std::string>();
        file.size = f.at("size").get<std::int64_t>();
        file.sha256 = optionalMember<std::string>(f, "sha256");
        file.gitBlobSHA1 = optionalMember<std::string>(f, "gitBlobSHA1");
        c.files.push_back(std::move(file));
    }
    c.contextLength = j.value("contextLength", std::int64_t{0});
    c.minimumDeviceMemoryGB = j.value("minimumDeviceMemoryGB", 0.0);
    c.estimatedRuntimeMemoryBytes = j.value("estimatedRuntimeMemoryBytes", std::int64_t{0});
    c.tags = j.value("tags", std::vector<std::string>{});
    return c;
}

namespace ModelPath {

bool isSafeID(std::string_view id) {
    if (id.empty() || id.size() > 128 || id.front() == '.') return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(id.data());
    const std::int32_t length = static_cast<std::int32_t>(id.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_' || c == '.') continue;
        if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !u_isdigit(c) && !(U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_N_MASK)))
            return false;
    }
    return true;
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos)
        return false;
    for (std::size_t at = 0; at <= path.size();) {
        const auto end = std::min(path.find('/', at), path.size());
        const auto part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

bool isHex(std::string_view text, std::size_t count) {
    if (text.size() != count) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace ModelPath

}  // namespace DevavAviviZO
