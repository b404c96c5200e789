/*
 * Looks up interface text, fills in its format arguments and posts spoken announcements. A lookup
 * uses the override bundle if a language was chosen, otherwise the module bundle, and falls back
 * to the key itself; L then formats the result. Bundles are handed out as shared pointers to const
 * and swapped atomically, so a lookup in progress keeps the bundle it loaded. The announcement
 * host, in contrast, is a plain pointer for the main thread. ModuleStrings repeats the lookup
 * scheme with bundles of its own per object.
 */
#include "DiduzUI/Design/Localization.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace DiduzUI {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative char values, which
// UTF-8 bytes can be.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Two atomics rather than a mutex: lookups happen while painting, and a lock there would be taken on
// every cell label of every frame.
std::atomic<std::shared_ptr<const Bundle>>& moduleBundle() {
    // The slot starts with an empty bundle and setModuleBundle never stores null, so readers
    // dereference it without a test. In the override slot below, null means that no language was
    // chosen.
    static std::atomic<std::shared_ptr<const Bundle>> b{std::make_shared<const Bundle>()};
    return b;
}
std::atomic<std::shared_ptr<const Bundle>>& overrideBundle() {
    static std::atomic<std::shared_ptr<const Bundle>> b{nullptr};
    return b;
}

}  // namespace

// Records which languages exist, not their strings: "fr.lproj" adds "fr". The error_code overloads
// make a missing root give an empty list instead of an exception.
std::shared_ptr<const Bundle> Bundle::open(const std::filesystem::path& root) {
    auto bundle = std::make_shared<Bundle>();
    bundle->root_ = root;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() == ".lproj" && it->is_directory(ec)) bundle->localizations_.push_back(p.stem().string());
    }
    // Directory order is unspecified; sorting makes the choice among several regions of one
    // language repeatable.
    std::sort(bundle->localizations_.begin(), bundle->localizations_.end());
    return bundle;
}

// Null means that the folder is not there. A folder whose table is absent or damaged still gives a
// bundle, with no strings, so choosing that language succeeds and keys are shown.
std::shared_ptr<const Bundle> Bundle::openLocalization(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return nullptr;
    auto bundle = std::make_shared<Bundle>();
    bundle->root_ = folder;
    std::ifstream in(folder / "Localizable.json", std::ios::binary);
    if (!in) return bundle;
    // A damaged table is not an error for the user: the interface falls back to English keys.
    auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return bundle;
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.value().is_string()) bundle->strings_.emplace(it.key(), it.value().get<std::string>());
    return bundle;
}

// The fallback serves missing keys only; an empty translation is returned as it is.
std::string Bundle::localizedString(std::string_view key, std::string_view fallback) const {
    auto it = strings_.find(key);
    return it == strings_.end() ? std::string(fallback) : it->second;
}

namespace DiduzUILocalization {

std::shared_ptr<const Bundle> bundle() { return moduleBundle().load(); }

// Leaves the override alone: a language chosen earlier keeps its strings until use is called
// again.
void setModuleBundle(std::shared_ptr<const Bundle> b) {
    moduleBundle().store(b ? std::move(b) : std::make_shared<const Bundle>());
}

std::string string(std::string_view key) {
    if (key.empty()) return {};
    auto b = overrideBundle().load();
    if (!b) b = moduleBundle().load();
    // The key is its own fallback, so a key missing from the override shows as the key and is not
    // sought in the module bundle.
    std::string answer = b->localizedString(key, key);
    return answer.empty() ? std::string(key) : answer;
}

namespace {
// The platform's preferred-localisation choice for a preference list of one language: an exact
// match, else the same base language, else the development language.
std::optional<std::string> preferredLocalization(const Bundle& b, std::string_view language) {
    const auto& locs = b.localizations();
    if (locs.empty()) return std::nullopt;
    auto norm = [](std::string_view s) {
        std::string out = lower(s);
        std::replace(out.begin(), out.end(), '_', '-');
        return out;
    };
    const std::string want = norm(language);
    const std::string wantBase = want.substr(0, want.find('-'));
    for (const auto& l : locs)
        if (norm(l) == want) return l;
    for (const auto& l : locs) {
        std::string n = norm(l);
        if (n.substr(0, n.find('-')) == wantBase) return l;
    }
    for (const auto& l : locs)
        if (norm(l) == b.developmentLocalization()) return l;
    return locs.front();
}
}  // namespace

std::shared_ptr<const Bundle> bundleForLanguage(std::string_view language) {
    auto module = moduleBundle().load();
    auto chosen = preferredLocalization(*module, language);
    if (!chosen) return nullptr;
    const std::string prefix = lower(language.substr(0, std::min<std::size_t>(2, language.size())));
    // Filters out the fallback of the previous step: if "de" was asked for and "en" was chosen,
    // the prefix "de" does not match and the caller learns that the language is unavailable.
    if (!lower(*chosen).starts_with(prefix)) return nullptr;
    return Bundle::openLocalization(module->root() / (*chosen + ".lproj"));
}

// Passing no language removes the override. On failure the current override stays in place.
bool use(std::optional<std::string_view> language) {
    if (!language) {
        overrideBundle().store(nullptr);
        return true;
    }
    auto b = bundleForLanguage(*language);
    if (!b) return false;
    overrideBundle().store(std::move(b));
    return true;
}

}  // namespace DiduzUILocalization

// ---- formatting ----

namespace {

// One parsed conversion. A precision of -1 means none was written, which differs from 0, the
// result of a bare point as in "%.f".
struct Spec {
    bool left = false, zero = false, plus = false, space = false;
    int width = 0;
    int precision = -1;
    char conv = 0;
};

// Width counts bytes. Zeros go between sign and digits: -42 in width 6 becomes -00042. Left
// alignment wins over zero fill, and text is filled with spaces even if zeros were asked for.
void pad(std::string& out, std::string body, const Spec& s, bool numeric) {
    if (static_cast<int>(body.size()) >= s.width) {
        out += body;
        return;
    }
    std::size_t fill = static_cast<std::size_t>(s.width) - body.size();
    if (s.left) {
        out += body;
        out.append(fill, ' ');
    } else if (s.zero && numeric) {
        std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        out += body.substr(0, sign);
        out.append(fill, '0');
        out += body.substr(sign);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// to_chars ignores the locale, so no grouping marks appear. Plus wins over space when both flags
// are set.
std::string intText(long long v, const Spec& s) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string body(buf, r.ptr);
    if (v >= 0 && s.plus) body.insert(body.begin(), '+');
    else if (v >= 0 && s.space) body.insert(body.begin(), ' ');
    return body;
}

std::string doubleText(double v, const Spec& s) {
    char buf[512];
    std::chars_format f = s.conv == 'e'   ? std::chars_format::scientific
                          : s.conv == 'g' ? std::chars_format::general
                                          : std::chars_format::fixed;
    // The default of 6 is printf's. The cap keeps the longest fixed form within the buffer: a
    // sign, 309 digits, a point and 100 decimals make 411 characters.
    int precision = s.precision < 0 ? 6 : std::min(s.precision, 100);
    auto r = std::to_chars(buf, buf + sizeof buf, v, f, precision);
    std::string body = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("inf");
    if (!(v < 0) && s.plus) body.insert(body.begin(), '+');
    return body;
}

// Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 shows as 0.3.
std::string anyText(const FormatArgument& a) {
    if (auto* s = std::get_if<std::string>(&a)) return *s;
    if (auto* i = std::get_if<long long>(&a)) return intText(*i, Spec{});
    Spec g;
    g.conv = 'g';
    g.precision = 15;
    return doubleText(std::get<double>(a), g);
}

}  // namespace

// Works like printf, but checks each argument's stored type. A conversion with a missing or
// unsuitable argument is copied to the output as written. For example, "%2$@ of %1$d" with 3 and
// "Sheet" gives "Sheet of 3".
std::string formatString(std::string_view fmt, const std::vector<FormatArgument>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') {
            out += fmt[i++];
            continue;
        }
        const std::size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec s;
        std::optional<std::size_t> position;
        // A leading "<n>$" picks the argument by position.
        std::size_t j = i;
        while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) ++j;
        // Digits count as a position only before a dollar sign. Otherwise i has not moved, and the
        // loops below read them again as flags and width, as in "%05d".
        if (j > i && j < fmt.size() && fmt[j] == '$') {
            std::size_t n = 0;
            std::from_chars(fmt.data() + i, fmt.data() + j, n);
            if (n > 0) position = n - 1;
            i = j + 1;
        }
        for (; i < fmt.size(); ++i) {
            char c = fmt[i];
            if (c == '-') s.left = true;
            else if (c == '0') s.zero = true;
            else if (c == '+') s.plus = true;
            else if (c == ' ') s.space = true;
            else break;
        }
        while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])))
            s.width = std::min(s.width * 10 + (fmt[i++] - '0'), 1000);
        if (i < fmt.size() && fmt[i] == '.') {
            s.precision = 0;
            ++i;
            while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])))
                s.precision = std::min(s.precision * 10 + (fmt[i++] - '0'), 1000);
        }
        while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'q' || fmt[i] == 'z')) ++i;
        // The format ended inside a conversion, so the text from the percent sign on is kept:
        // "50%" prints unchanged.
        if (i >= fmt.size()) {
            out += fmt.substr(start);
            break;
        }
        s.conv = fmt[i++];
        // Only conversions without a position advance next, and they do so even when the argument
        // turns out to be missing or unsuitable.
        const std::size_t index = position ? *position : next++;
        const FormatArgument* arg = index < args.size() ? &args[index] : nullptr;
        const std::string_view raw = fmt.substr(start, i - start);
        if (!arg) {
            out += raw;
            continue;
        }
        switch (s.conv) {
        case 'd':
        case 'i':
        case 'u':
            // A double is not truncated to fit an integer conversion; the conversion text is shown
            // instead.
            if (auto* v = std::get_if<long long>(arg)) pad(out, intText(*v, s), s, true);
            else out += raw;
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'g':
            // Integers are widened here, so "%.1f" with 3 gives "3.0".
            if (auto* d = std::get_if<double>(arg)) pad(out, doubleText(*d, s), s, true);
            else if (auto* v = std::get_if<long long>(arg)) pad(out, doubleText(static_cast<double>(*v), s), s, true);
            else out += raw;
            break;
        case 's':
        case '@': pad(out, anyText(*arg), s, false); break;
        default: out += raw; break;
        }
    }
    return out;
}

// Translation comes before formatting, so a translation can reorder arguments by position.
// Inserted text is not scanned again, and a percent sign in an argument stays as it is.
std::string L(std::string_view key, const std::vector<FormatArgument>& args) {
    return formatString(DiduzUILocalization::string(key), args);
}

// ---- announcements ----

namespace {
std::shared_ptr<AnnouncementHost>& hostSlot() {
    static std::shared_ptr<AnnouncementHost> host;  // main thread only
    return host;
}
}  // namespace

namespace ZELKAccessibility {

void setHost(std::shared_ptr<AnnouncementHost> host) { hostSlot() = std::move(host); }

void announce(std::string_view text, AnnouncementPriority priority) {
    if (text.empty()) return;
    // The local copy keeps the host alive during the calls below, even if one of them replaces it.
    auto host = hostSlot();
    if (!host) return;
    // Prefers the main window, then the key window, then the first visible one; with none of these
    // the announcement is dropped.
    std::optional<int> target = host->mainWindow();
    if (!target) target = host->keyWindow();
    if (!target) {
        for (const auto& w : host->windows())
            if (w.visible) {
                target = w.id;
                break;
            }
    }
    if (!target) return;
    host->postAnnouncement(*target, std::string(text), static_cast<int>(priority));
}

}  // namespace ZELKAccessibility

ModuleStrings::ModuleStrings() : module_(std::make_shared<const Bundle>()) {}

void ModuleStrings::setBundle(std::shared_ptr<const Bundle> b) { module_.store(b ? std::move(b) : std::make_shared<const Bundle>()); }

// The code must match the folder name, since no matching by base language happens here. No code,
// an empty one or a missing folder clears the forced language. The root is read now, so set the
// bundle first: a later setBundle does not reopen the forced table.
void ModuleStrings::forceLanguage(const std::optional<std::string>& code) {
    std::shared_ptr<const Bundle> forced;
    if (code && !code->empty()) {
        const auto root = bundle()->root();
        if (!root.empty()) forced = Bundle::openLocalization(root / (*code + ".lproj"));
    }
    forced_.store(std::move(forced));
}

// A forced table replaces the module's entirely; a key it lacks comes back as the key.
std::string ModuleStrings::string(std::string_view key) const {
    const auto forced = forced_.load();
    return (forced ? forced : bundle())->localizedString(key, key);
}

std::string ModuleStrings::format(std::string_view key, const std::vector<FormatArgument>& args) const {
    return formatString(string(key), args);
}

}  // namespace DiduzUI
