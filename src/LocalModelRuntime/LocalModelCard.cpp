/*
 * Converts model cards to and from JSON, answers questions about a card, and checks the names it
 * brings along. toJSON() and cardFromJSON() are built from pairs of small helpers, one writer and
 * one reader per nested record, whose keys must stay in step. Enumerations travel as text through
 * tables indexed by enumerator value. Reading fails with an exception on a missing required key
 * but tolerates unknown names, so a round trip may drop what this code does not know. The
 * ModelPath functions are separate checks that a caller applies to ids and file paths; the JSON
 * reader does not call them.
 */
#include "LocalModelRuntime/LocalModelCard.hpp"

#include "LocalModelRuntime/Detail/HTTPSURL.hpp"
#include "LocalModelRuntime/Detail/JSONMembers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace LocalModelRuntime {

using nlohmann::json;
using Detail::defaultedMember;
using Detail::optionalMember;
using Detail::requiredMember;

namespace {

// Lowers the ASCII capitals of s but not of suffix, so the suffix must be given in lower case:
// "Model.GGUF" ends with ".gguf", while a suffix of ".GGUF" would match nothing.
bool endsWithLower(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

json validationJSON(const ValidationRecord& v) {
    json j = {{"downloaded", v.downloaded}, {"loaded", v.loaded}, {"generated", v.generated},
              {"cancelled", v.cancelled}, {"reloaded", v.reloaded}};
    // An unset optional is left out rather than written as false, so that "not tested" and
    // "failed" remain different after reading back.
    if (v.toolCall) j["toolCall"] = *v.toolCall;
    if (v.thinking) j["thinking"] = *v.thinking;
    if (v.image) j["image"] = *v.image;
    if (v.notes) j["notes"] = *v.notes;
    return j;
}

// The five core steps are required: if one is missing, the exception passes through cardFromJSON()
// and the whole card is refused. The later checks may be absent and then stay unset.
ValidationRecord validationFromJSON(const json& j) {
    ValidationRecord v;
    v.downloaded = requiredMember<bool>(j, "downloaded");
    v.loaded = requiredMember<bool>(j, "loaded");
    v.generated = requiredMember<bool>(j, "generated");
    v.cancelled = requiredMember<bool>(j, "cancelled");
    v.reloaded = requiredMember<bool>(j, "reloaded");
    v.toolCall = optionalMember<bool>(j, "toolCall");
    v.thinking = optionalMember<bool>(j, "thinking");
    v.image = optionalMember<bool>(j, "image");
    v.notes = optionalMember<std::string>(j, "notes");
    return v;
}

// These tables are indexed by enumerator value, so their order must follow the enum declarations
// in the header. A new enumerator needs an entry at the same position in its id table and, where
// there is one, its title table. The ids are also the stored JSON names, so changing one makes
// existing cards read differently.
constexpr std::string_view capabilityIDs[] = {"text", "vision", "tools", "reasoning", "structuredOutput"};
constexpr std::string_view verificationIDs[] = {"divodiziDiDezav", "verifiedInHalyx", "experimental", "unsupported"};
constexpr std::string_view verificationTitles[] = {"Verified in Zelk Vedur", "Verified in Zelk Halyx", "Experimental",
                                                   "Unsupported"};
constexpr std::string_view categoryIDs[] = {"installed", "recommended", "lightweight", "reasoning", "coding",
                                            "mathematics", "dataAnalysis", "vision", "experimental"};
constexpr std::string_view categoryTitles[] = {"Installed", "Recommended", "Lightweight", "Reasoning", "Coding",
                                               "Mathematics", "Data Analysis", "Vision", "Experimental"};

// The inverse of idOf(): the position of the text in the table becomes the enumerator, so "tools"
// at index 2 of capabilityIDs gives LocalCapability::tools. The match is exact and case-sensitive.
// The compiler does not check that E belongs to the table; the caller must pair them correctly.
template <class E, std::size_t N>
std::optional<E> named(const std::string_view (&ids)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (ids[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

json recordJSON(const VerifiedRecord& r) {
    json j = {{"date", r.date}, {"machine", r.machine}, {"platform", r.platform}, {"osVersion", r.osVersion},
              {"tokensPerSecond", r.tokensPerSecond}, {"timeToFirstToken", r.timeToFirstToken}};
    // Absent optionals get no key, which recordFromJSON() reads back as unset.
    if (r.peakMemoryBytes) j["peakMemoryBytes"] = *r.peakMemoryBytes;
    if (r.runtime) j["runtime"] = *r.runtime;
    return j;
}

VerifiedRecord recordFromJSON(const json& j) {
    VerifiedRecord r;
    r.date = requiredMember<std::string>(j, "date");
    r.machine = requiredMember<std::string>(j, "machine");
    r.platform = requiredMember<std::string>(j, "platform");
    r.osVersion = requiredMember<std::string>(j, "osVersion");
    r.tokensPerSecond = requiredMember<double>(j, "tokensPerSecond");
    r.timeToFirstToken = requiredMember<double>(j, "timeToFirstToken");
    r.peakMemoryBytes = optionalMember<std::int64_t>(j, "peakMemoryBytes");
    r.runtime = optionalMember<std::string>(j, "runtime");
    return r;
}

json sheetJSON(const DividOdavIvur& d) {
    json categories = json::array();
    for (auto c : d.categories) categories.push_back(std::string(idOf(c)));
    json j = {{"verification", std::string(idOf(d.verification))}, {"categories", categories}};
    if (d.note) j["note"] = *d.note;
    if (d.sheetMeasurement) j["diduzMeasurement"] = recordJSON(*d.sheetMeasurement);
    return j;
}

// Every key here is optional, so an empty object gives the default sheet. A missing verification
// keeps the member's default, experimental, which is also the result for an unknown name.
DividOdavIvur sheetFromJSON(const json& j) {
    DividOdavIvur d;
    if (const auto v = optionalMember<std::string>(j, "verification"))
        d.verification = named<VerificationLevel>(verificationIDs, *v).value_or(VerificationLevel::experimental);
    // Known categories keep their order and any repeats; unknown ones vanish and will not be
    // written again by sheetJSON().
    for (const auto& c : defaultedMember<std::vector<std::string>>(j, "categories", {}))
        if (auto category = named<ModelCategory>(categoryIDs, c)) d.categories.push_back(*category);
    d.note = optionalMember<std::string>(j, "note");
    if (const auto it = j.find("diduzMeasurement"); it != j.end() && !it->is_null()) d.sheetMeasurement = recordFromJSON(*it);
    return d;
}

}  // namespace

// The index is not range-checked, so the value must be a declared enumerator; values made by
// named() are.
std::string_view idOf(LocalCapability c) { return capabilityIDs[static_cast<std::size_t>(c)]; }
std::string_view idOf(VerificationLevel v) { return verificationIDs[static_cast<std::size_t>(v)]; }
std::string_view idOf(ModelCategory c) { return categoryIDs[static_cast<std::size_t>(c)]; }
std::string_view titleOf(VerificationLevel v) { return verificationTitles[static_cast<std::size_t>(v)]; }
std::string_view titleOf(ModelCategory c) { return categoryTitles[static_cast<std::size_t>(c)]; }

bool LocalModelCard::has(LocalCapability c) const {
    return std::find(capabilities.begin(), capabilities.end(), c) != capabilities.end();
}

// Each level takes its machine and date from its own record: the first from the sheet's
// measurement, the second from the card's verified record. Without that record the sentence is
// shortened, never filled from the other one. Unsupported leaves the switch and reaches the last
// return.
std::string LocalModelCard::verificationLabel() const {
    switch (sheet.verification) {
        case VerificationLevel::divodiziDiDezav:
            if (sheet.sheetMeasurement)
                return "Verified in Zelk Vedur on " + sheet.sheetMeasurement->machine + ", " + sheet.sheetMeasurement->date;
            return "Verified in Zelk Vedur";
        case VerificationLevel::verifiedInHalyx:
            if (verified)
                return "Verified in Zelk Halyx on " + verified->machine + ", " + verified->date + "; not yet run in Zelk Vedur";
            return "Verified in Zelk Halyx; not yet run in Zelk Vedur";
        case VerificationLevel::experimental: return "Experimental: not run by the publisher of Zelk Vedur";
        case VerificationLevel::unsupported: break;
    }
    return "Unsupported in Zelk Vedur";
}

std::int64_t LocalModelCard::weightsBytes() const {
    std::int64_t sum = 0;
    for (const auto& f : files) {
        if (!f.isWeights()) continue;
        // A negative size counts as unknown and yields the maximum, just like an overflow, so a
        // malformed card looks too large instead of small. The built-in stores a wrapped sum when
        // it overflows, which is why the function returns at once and does not go on adding.
        if (f.size < 0 || __builtin_add_overflow(sum, f.size, &sum)) return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

json toJSON(const LocalModelCard& c) {
    json files = json::array();
    for (const auto& f : c.files) {
        // sha256 is written even when unset, as an empty text that cardFromJSON() turns back into
        // an unset value; gitBlobSHA1 is simply omitted.
        json file = {{"path", f.path}, {"size", f.size}, {"sha256", f.sha256.value_or("")}};
        if (f.gitBlobSHA1) file["gitBlobSHA1"] = *f.gitBlobSHA1;
        files.push_back(std::move(file));
    }
    json capabilities = json::array();
    for (auto capability : c.capabilities) capabilities.push_back(std::string(idOf(capability)));
    // The capabilities and sheet keys are written even when the lists in them are empty. Reading
    // therefore restores an empty capability list instead of the text default, and takes the sheet
    // as stored instead of deriving it from "status".
    json j = {{"id", c.id}, {"displayName", c.displayName}, {"family", c.family}, {"publisher", c.publisher},
              {"repo", c.repo}, {"revision", c.revision}, {"architecture", c.architecture},
              {"quantization", c.quantization}, {"licenseID", c.licenseID}, {"licenseURL", c.licenseURL},
              {"redistributable", c.redistributable}, {"totalBytes", c.totalBytes}, {"files", files},
              {"contextLength", c.contextLength}, {"capabilities", capabilities},
              {"minimumDeviceMemoryGB", c.minimumDeviceMemoryGB},
              {"estimatedRuntimeMemoryBytes", c.estimatedRuntimeMemoryBytes}, {"tags", c.tags},
              {"diduz", sheetJSON(c.sheet)}};
    if (c.parameterCount) j["parameterCount"] = *c.parameterCount;
    if (c.verified) j["verified"] = recordJSON(*c.verified);
    if (c.notes) j["notes"] = *c.notes;
    if (c.baseURL) j["baseURL"] = *c.baseURL;
    if (c.fallbackBaseURL) j["fallbackBaseURL"] = *c.fallbackBaseURL;
    if (c.thinking) j["thinking"] = MLXRunnerProtocol::toJSON(*c.thinking);
    if (c.modelFamily) j["modelFamily"] = *c.modelFamily;
    if (c.validation) j["validation"] = validationJSON(*c.validation);
    return j;
}

LocalModelCard cardFromJSON(const json& j) {
    LocalModelCard c;
    c.id = requiredMember<std::string>(j, "id");
    // The id must be read first because it stands in for a missing display name.
    c.displayName = defaultedMember<std::string>(j, "displayName", c.id);
    c.family = defaultedMember<std::string>(j, "family", "");
    c.publisher = defaultedMember<std::string>(j, "publisher", "");
    c.repo = requiredMember<std::string>(j, "repo");
    c.revision = requiredMember<std::string>(j, "revision");
    c.architecture = requiredMember<std::string>(j, "architecture");
    c.quantization = defaultedMember<std::string>(j, "quantization", "");
    c.parameterCount = optionalMember<std::int64_t>(j, "parameterCount");
    c.licenseID = defaultedMember<std::string>(j, "licenseID", "unknown");
    c.licenseURL = defaultedMember<std::string>(j, "licenseURL", "");
    c.redistributable = defaultedMember<bool>(j, "redistributable", false);
    c.totalBytes = requiredMember<std::int64_t>(j, "totalBytes");
    for (const auto& f : requiredMember<json>(j, "files")) {
        LocalModelFile file;
        file.path = requiredMember<std::string>(f, "path");
        file.size = requiredMember<std::int64_t>(f, "size");
        // Manifests of early installs left it out; an empty text is what "no SHA-256" is written as.
        file.sha256 = optionalMember<std::string>(f, "sha256");
        if (file.sha256 && file.sha256->empty()) file.sha256.reset();
        file.gitBlobSHA1 = optionalMember<std::string>(f, "gitBlobSHA1");
        c.files.push_back(std::move(file));
    }
    c.contextLength = requiredMember<std::int64_t>(j, "contextLength");
    // A missing list keeps the member's default, text alone. A present list replaces it entirely:
    // ["vision"] gives vision without text, and a list of unknown names gives no capabilities at
    // all.
    if (const auto names = optionalMember<std::vector<std::string>>(j, "capabilities")) {
        c.capabilities.clear();
        for (const auto& name : *names)
            if (auto capability = named<LocalCapability>(capabilityIDs, name)) c.capabilities.push_back(*capability);
    }
    c.minimumDeviceMemoryGB = defaultedMember<double>(j, "minimumDeviceMemoryGB", 8.0);
    c.estimatedRuntimeMemoryBytes = defaultedMember<std::int64_t>(j, "estimatedRuntimeMemoryBytes", 0);
    if (const auto it = j.find("verified"); it != j.end() && !it->is_null()) c.verified = recordFromJSON(*it);
    c.notes = optionalMember<std::string>(j, "notes");
    c.baseURL = optionalMember<std::string>(j, "baseURL");
    c.fallbackBaseURL = optionalMember<std::string>(j, "fallbackBaseURL");
    c.tags = defaultedMember<std::vector<std::string>>(j, "tags", {});
    if (const auto it = j.find("thinking"); it != j.end() && !it->is_null())
        c.thinking = MLXRunnerProtocol::thinkingSupportFromJSON(*it);
    c.modelFamily = optionalMember<std::string>(j, "modelFamily");
    if (const auto it = j.find("validation"); it != j.end() && !it->is_null()) c.validation = validationFromJSON(*it);
    // A stored sheet wins and "status" is then ignored. Otherwise the verdict is derived, which
    // needs c.verified to have been read above. A missing status counts as "verified", but without
    // a verified record the result is still experimental; "unsupported" holds with or without a
    // record.
    if (const auto it = j.find("diduz"); it != j.end() && !it->is_null()) {
        c.sheet = sheetFromJSON(*it);
    } else {
        const std::string status = defaultedMember<std::string>(j, "status", "verified");
        c.sheet.verification = status == "verified" && c.verified ? VerificationLevel::verifiedInHalyx
                               : status == "unsupported"         ? VerificationLevel::unsupported
                                                                 : VerificationLevel::experimental;
    }
    return c;
}

ModelMemoryProfile LocalModelCard::memoryProfile() const {
    ModelMemoryProfile profile;
    // The sum over the weight files is used, not totalBytes, which is a separate stored figure.
    // The governor may thus receive the saturated maximum if a size is negative or the sum
    // overflows.
    profile.weightsBytes = weightsBytes();
    profile.parameterCount = parameterCount;
    profile.modelContextLength = contextLength;
    return profile;
}

bool LocalModelFile::isWeights() const { return endsWithLower(path, ".gguf") || endsWithLower(path, ".safetensors"); }

// A digest of the wrong length or with capital letters counts as no SHA-256, even though the field
// is set.
bool LocalModelFile::hasSHA256() const { return sha256 && ModelPath::isHex(*sha256, 64); }

// The parts are joined without adding a slash after the hub base, so hubBase must end in one.
// Repository "org/model" at revision "abc" gives the base followed by "org/model/resolve/abc/".
std::string LocalModelCard::huggingFaceBase(const std::string& repo, const std::string& revision, const std::string& hubBase) {
    return hubBase + repo + "/resolve/" + revision + "/";
}

// The mirror needs both the redistributable flag and an https address. A fallback that is set but
// not https is dropped without trying the hub in its place, so the list can be empty and callers
// must allow for that. If mirror and fallback are the same text, it appears once.
std::vector<std::string> LocalModelCard::sourceURLs(const std::string& hubBase) const {
    std::vector<std::string> out;
    if (redistributable && baseURL && Detail::isHTTPSURL(*baseURL)) out.push_back(*baseURL);
    const std::string fallback = fallbackBaseURL.value_or(huggingFaceBase(repo, revision, hubBase));
    if (Detail::isHTTPSURL(fallback) && std::find(out.begin(), out.end(), fallback) == out.end()) out.push_back(fallback);
    return out;
}

namespace ModelPath {

bool isSafeID(std::string_view id) {
    // The length limit also makes the narrowing to a 32-bit length below lossless. Refusing a
    // leading dot rules out "." and ".." as well as hidden names; later dots are fine, as in
    // "model-1.5".
    if (id.empty() || id.size() > 128 || id.front() == '.') return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(id.data());
    const std::int32_t length = static_cast<std::int32_t>(id.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT advances i past one character and gives a negative c for ill-formed UTF-8, so
        // the next test must come before the property lookups.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_' || c == '.') continue;
        // Marks are accepted beside letters because some scripts write vowels and accents as
        // separate code points. Spaces, slashes and control characters match none of the classes
        // and are refused.
        if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !u_isdigit(c) && !(U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_N_MASK)))
            return false;
    }
    return true;
}

bool isSafeRelative(std::string_view path) {
    if (path.empty() || path.size() > 511 || path.front() == '/' || path.find('\0') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos)
        return false;
    // The bound is <= so that a trailing slash is caught: in "a/" the second round starts at 2,
    // the size, and finds an empty part. In "a/b" the last part ends at 3, at becomes 4 and the
    // loop stops.
    for (std::size_t at = 0; at <= path.size();) {
        const auto end = std::min(path.find('/', at), path.size());
        const auto part = path.substr(at, end - at);
        if (part.empty() || part.front() == '.') return false;
        at = end + 1;
    }
    return true;
}

bool isAllowedFile(std::string_view path) {
    if (!isSafeRelative(path)) return false;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const auto name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    // The text after the last dot alone decides: "weights.GGUF" passes as gguf, "model.gguf.zip"
    // fails as zip, and "model." fails because its extension is empty.
    std::string extension(name.substr(dot + 1));
    for (char& ch : extension)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return std::find(std::begin(allowedExtensions), std::end(allowedExtensions), extension) != std::end(allowedExtensions);
}

// Capitals are refused, not converted, so a digest that passes is already in the lower-case form
// the card's fields use. A count of 0 accepts the empty text.
bool isHex(std::string_view text, std::size_t count) {
    if (text.size() != count) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace ModelPath

}  // namespace LocalModelRuntime
