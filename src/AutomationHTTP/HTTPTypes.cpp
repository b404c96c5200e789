/*
 * Implements the lookups and tables behind the HTTP value types. Header lookups all go through one
 * ASCII case-folding comparison, while query items are compared byte for byte. Headers live in a
 * single vector in insertion order, so each lookup is a linear scan, repeated names can coexist,
 * and the single-value lookups take the earliest match. Changing a header list means erasing
 * matching fields and appending at the end, never editing in place.
 */
#include "AutomationHTTP/HTTPTypes.hpp"

#include <algorithm>

namespace AutomationHTTP {

namespace {
// Setting off only A-Z keeps bytes from 0x80 up unchanged: 'G' (0x47) becomes 'g' (0x67), '['
// (0x5B) stays.
unsigned char fold(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c; }
}  // namespace

bool caseInsensitiveEquals(std::string_view a, std::string_view b) noexcept {
    // Also keeps b[i] within range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return out;
}

bool isTokenChar(unsigned char c) noexcept {
    // Explicit ranges rather than isalnum, so the answer does not depend on the locale.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
        case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

const HTTPMethod HTTPMethod::get{"GET"};
const HTTPMethod HTTPMethod::head{"HEAD"};
const HTTPMethod HTTPMethod::post{"POST"};
const HTTPMethod HTTPMethod::put{"PUT"};
const HTTPMethod HTTPMethod::patch{"PATCH"};
const HTTPMethod HTTPMethod::del{"DELETE"};
const HTTPMethod HTTPMethod::options{"OPTIONS"};

const std::vector<HTTPMethod>& HTTPMethod::known() {
    // Copies the constants on the first call, so that call must come after they have been
    // initialised.
    static const std::vector<HTTPMethod> list{get, head, post, put, patch, del, options};
    return list;
}

// The views point at string literals and stay valid after the status is gone. A code can be a
// success and still be unnamed: 206 passes isSuccess but reads "Status".
std::string_view HTTPStatus::reasonPhrase() const noexcept {
    switch (code) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 422: return "Unprocessable Content";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 499: return "Client Closed Request";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Status";
    }
}

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields) {
    // Appends without looking for duplicates, so a name listed twice yields two fields.
    for (const auto& [name, value] : fields) fields_.push_back({name, value});
}

std::optional<std::string> HTTPHeaders::operator[](std::string_view name) const {
    for (const auto& f : fields_) {
        if (caseInsensitiveEquals(f.name, name)) return f.value;
    }
    return std::nullopt;
}

void HTTPHeaders::set(std::string_view name, std::optional<std::string> value) {
    remove(name);
    // Only nullopt means removal; an empty string is a value and still adds a field.
    if (value) fields_.push_back({std::string(name), std::move(*value)});
}

void HTTPHeaders::add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

void HTTPHeaders::remove(std::string_view name) {
    // The remaining fields keep their relative order; a name that is not present changes nothing.
    std::erase_if(fields_, [&](const Field& f) { return caseInsensitiveEquals(f.name, name); });
}

// Values stay separate and in list order, not joined with commas; no match gives an empty vector.
std::vector<std::string> HTTPHeaders::all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_) {
        if (caseInsensitiveEquals(f.name, name)) out.push_back(f.value);
    }
    return out;
}

bool HTTPHeaders::contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const Field& f) { return caseInsensitiveEquals(f.name, name); });
}

std::size_t HTTPHeaders::count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(fields_.begin(), fields_.end(),
                                                  [&](const Field& f) { return caseInsensitiveEquals(f.name, name); }));
}

// The pointer leads into fields_, so any later add, set, remove or merge may invalidate it.
const std::string* HTTPHeaders::first(std::string_view name) const {
    for (const auto& f : fields_) {
        if (caseInsensitiveEquals(f.name, name)) return &f.value;
    }
    return nullptr;
}

void HTTPHeaders::merge(const HTTPHeaders& other) {
    // All removals come before the append, so names repeated within `other` survive: merging {a:4,
    // A:5} into {A:1, B:2} gives {B:2, a:4, A:5}. Calling set per field would keep only A:5.
    for (const auto& f : other.fields_) remove(f.name);
    fields_.insert(fields_.end(), other.fields_.begin(), other.fields_.end());
}

std::optional<std::string> QueryItems::operator[](std::string_view name) const {
    for (const auto& i : items) {
        // An item with an empty value returns an empty string, which differs from the nullopt of
        // an absent name.
        if (i.name == name) return i.value;
    }
    return std::nullopt;
}

std::vector<std::string> QueryItems::all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& i : items) {
        if (i.name == name) out.push_back(i.value);
    }
    return out;
}

}  // namespace AutomationHTTP
