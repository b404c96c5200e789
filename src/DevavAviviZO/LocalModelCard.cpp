/*
 * Turns model cards into JSON and back, words their verification for display, adds up their weight
 * files and checks the names used for folders and files. Enum values and their JSON names are
 * linked by position in the name tables, which both directions share. Reading builds a card field
 * by field and throws on a wrong shape, but skips unknown capability and category names. The
 * ModelPath checks stand apart: reading a card does not call them, so whoever builds a path from
 * an id or a file entry has to do so first.
 */
#include "DevavAviviZO/LocalModelCard.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace DevavAviviZO {

using nlohmann::json;

namespace {

// The suffix must be given in lower case, since only the text is folded. Folding covers ASCII
// letters, so "Model.GGUF" matches ".gguf".
bool endsWithLower(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// An absent key and an explicit null both give nullopt, but a present value of the wrong type
// still throws.
template <class T>
std::optional<T> optionalMember(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

// Each table below is indexed by the enum's numeric value, so its entries must keep the order of
// the enumerators in the header. An enumerator inserted there needs its entry at the same place
// here, or later names shift by one.
constexpr std::string_view capabilityIDs[] = {"text", "vision", "tools", "reasoning", "structuredOutput"};
constexpr std::string_view verificationIDs[] = {"divodiziDiDezav", "verifiedInHalyx", "experimental", "unsupported"};
constexpr std::string_view verificationTitles[] = {"Verified in Zelk Vedur", "Verified in Zelk Halyx", "Experimental",
                                                   "Unsupported"};
constexpr std::string_view categoryIDs[] = {"installed", "recommended", "lightweight", "reasoning", "coding",
                                            "mathematics", "dataAnalysis", "vision", "experimental"};
constexpr std::string_view categoryTitles[] = {"Installed", "Recommended", "Lightweight", "Reasoning", "Coding",
                                               "Mathematics", "Data Analysis", "Vision", "Experimental"};

// The position of the match becomes the enum value: "tools" is at index 2 of capabilityIDs and
// gives LocalCapability::tools. Matching is exact, including case. E cannot be deduced from the
// arguments, so the caller names it.
template <class E, std::size_t N>
std::optional<E> named(const std::string_view (&ids)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (ids[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

json recordJSON(const VerifiedRecord& r) {
    json j = {{"date", r.date}, {"machine", r.machine}, {"platform", r.platform}, {"osVersion", r.osVersion},
              {"tokensPerSecond", r.tokensPerSecond}, {"timeToFirstToken", r.timeToFirstToken}};
    // Optional values are left out rather than written as null; recordFromJSON reads both as
    // absent.
    if (r.peakMemoryBytes) j["peakMemoryBytes"] = *r.peakMemoryBytes;
    if (r.runtime) j["runtime"] = *r.runtime;
    return j;
}

// The first six members are required, and at() throws if one is missing. Only the last two may be
// absent or null.
VerifiedRecord recordFromJSON(const json& j) {
    VerifiedRecord r;
    r.date = j.at("date").get<std::string>();
    r.machine = j.at("machine").get<std::string>();
    r.platform = j.at("platform").get<std::string>();
    r.osVersion = j.at("osVersion").get<std::string>();
    r.tokensPerSecond = j.at("tokensPerSecond").get<double>();
    r.timeToFirstToken = j.at("timeToFirstToken").get<double>();
    r.peakMemoryBytes = optionalMember<std::int64_t>(j, "peakMemoryBytes");
    r.runtime = optionalMember<std::string>(j, "runtime");
    return r;
}

json diduzJSON(const DividOdavIvur& d) {
    // Starts as an explicit array so that an empty list is written as [] and not as null.
    json categories = json::array();
    for (auto c : d.categories) categories.push_back(std::string(idOf(c)));
    json j = {{"verification", std::string(idOf(d.verification))}, {"categories", categories}};
    if (d.note) j["note"] = *d.note;
    if (d.diduzMeasurement) j["diduzMeasurement"] = recordJSON(*d.diduzMeasurement);
    return j;
}

DividOdavIvur diduzFromJSON(const json& j) {
    DividOdavIvur d;
    // A missing key keeps the struct's default, experimental, and an unknown name gives the same.
    // A value that is not a string throws.
    if (const auto it = j.find("verification"); it != j.end())
        d.verification = named<VerificationLevel>(verificationIDs, it->get<std::string>()).value_or(VerificationLevel::experimental);
    // Order and duplicates are kept as read. value() needs an object, so it throws if j is
    // anything else, null included.
    for (const auto& c : j.value("categories", json::array()))
        if (auto category = named<ModelCategory>(categoryIDs, c.get<std::string>())) d.categories.push_back(*category);
    d.note = optionalMember<std::string>(j, "note");
    if (const auto it = j.find("diduzMeasurement"); it != j.end() && !it->is_null()) d.diduzMeasurement = recordFromJSON(*it);
    return d;
}

}  // namespace

// These lookups have no range check; the argument must be one of the declared enumerators.
std::string_view idOf(LocalCapability c) { return capabilityIDs[static_cast<std::size_t>(c)]; }
std::string_view idOf(VerificationLevel v) { return verificationIDs[static_cast<std::size_t>(v)]; }
std::string_view idOf(ModelCategory c) { return categoryIDs[static_cast<std::size_t>(c)]; }
std::string_view titleOf(VerificationLevel v) { return verificationTitles[static_cast<std::size_t>(v)]; }
std::string_view titleOf(ModelCategory c) { return categoryTitles[static_cast<std::size_t>(c)]; }

bool LocalModelCard::has(LocalCapability c) const {
    return std::find(capabilities.begin(), capabilities.end(), c) != capabilities.end();
}

// Two separate measurements feed the label: the first case reads the one inside diduz, the second
// the card's own verified record. Either may be missing even when the level says verified, and
// then machine and date are left out.
std::string LocalModelCard::verificationLabel() const {
    switch (diduz.verification) {
        case VerificationLevel::divodiziDiDezav:
            if (diduz.diduzMeasurement)
                return "Verified in Zelk Vedur on " + diduz.diduzMeasurement->machine + ", " + diduz.diduzMeasurement->date;
            return "Verified in Zelk Vedur";
        case VerificationLevel::verifiedInHalyx:
            if (verified)
                return "Verified in Zelk Halyx on " + verified->machine + ", " + verified->date + "; not yet run in Zelk Vedur";
            return "Verified in Zelk Halyx; not yet run in Zelk Vedur";
        case VerificationLevel::experimental: return "Experimental: not run by the publisher of Zelk Vedur";
        // Leaves the switch for the final return, which also covers a value outside the enum.
        case VerificationLevel::unsupported: break;
    }
    return "Unsupported in Zelk Vedur";
}

std::int64_t LocalModelCard::weightsBytes() const {
    std::int64_t sum = 0;
    for (const auto& f : files) {
        if (!endsWithLower(f.path, ".gguf") && !endsWithLower(f.path, ".safetensors")) continue;
        // A negative size saturates the total like an overflow does, so a bad entry makes the
        // model look too large, not too small. On overflow the builtin stores a wrapped sum, which
        // is why the function returns at once. Weight files of 4 and 6 bytes beside a 100-byte
        // text file give 10.
        if (f.size < 0 || __builtin_add_overflow(sum, f.size, &sum)) return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

// The "diduz" object is written for each card, so a card read back from this output does not go
// through the older "status" key.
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
              {"estimatedRuntimeMemoryBytes", c.estimatedRuntimeMemoryBytes}, {"tags", c.tags},
              {"diduz", diduzJSON(c.diduz)}};
    // Written even when empty, because a missing key would be read back as the default, text.
    json capabilities = json::array();
    for (auto capability : c.capabilities) capabilities.push_back(std::string(idOf(capability)));
    j["capabilities"] = capabilities;
    if (c.parameterCount) j["parameterCount"] = *c.parameterCount;
    if (c.verified) j["verified"] = recordJSON(*c.verified);
    return j;
}

// Only id, revision, totalBytes and files are required. For the other plain fields value()
// supplies a default when the key is absent, but an explicit null there throws, unlike in the
// fields read with optionalMember.
LocalModelCard cardFromJSON(const json& j) {
    LocalModelCard c;
    c.id = j.at("id").get<std::string>();
    // Falls back to the id, which therefore has to be read first.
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
    if (const auto it = j.find("capabilities"); it != j.end()) {
        // The default list already holds text, so it is cleared before the names are added:
        // ["vision"] gives vision alone. Without the key the default stays.
        c.capabilities.clear();
        for (const auto& name : *it)
            if (auto capability = named<LocalCapability>(capabilityIDs, name.get<std::string>())) c.capabilities.push_back(*capability);
    }
    // Must come before the diduz step, whose fallback looks at c.verified.
    if (const auto it = j.find("verified"); it != j.end() && !it->is_null()) c.verified = recordFromJSON(*it);
    if (const auto it = j.find("diduz"); it != j.end()) {
        c.diduz = diduzFromJSON(*it);
    } else {
        // A missing status counts as "verified", yet that alone is not enough: a card with neither
        // status nor a verified record ends up experimental.
        const std::string status = j.value("status", std::string("verified"));
        c.diduz.verification = status == "verified" && c.verified ? VerificationLevel::verifiedInHalyx
                               : status == "unsupported"         ? VerificationLevel::unsupported
                                                                 : VerificationLevel::experimental;
    }
    return c;
}

namespace ModelPath {

bool isSafeID(std::string_view id) {
    // The limit counts bytes, not characters, and keeps the length well within the 32-bit index
    // used below. Refusing a leading dot also rules out "." and "..".
    if (id.empty() || id.size() > 128 || id.front() == '.') return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(id.data());
    const std::int32_t length = static_cast<std::int32_t>(id.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Advances i past a whole character, which is why the loop has no increment, and sets c
        // negative for ill-formed UTF-8.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_' || c == '.') continue;
        // Marks are allowed so that letters written with combining accents pass, such as "e"
        // followed by U+0301. Separators, spaces and control characters fall in none of these
        // classes.
        if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !u_isdigit(c) && !(U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_N_MASK)))
            return false;
    }
    return true;
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos)
        return false;
    // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts
    // at 2, equal to the size, finds an empty part and refuses the path. For "a/b" the index goes
    // from 0 to 2 to 4 and the loop ends.
    for (std::size_t at = 0; at <= path.size();) {
        const auto end = std::min(path.find('/', at), path.size());
        const auto part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// Upper-case digits are refused, so an accepted value has a single spelling and can be compared as
// text.
bool isHex(std::string_view text, std::size_t count) {
    if (text.size() != count) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace ModelPath

}  // namespace DevavAviviZO
