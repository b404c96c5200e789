#pragma once

// Interface strings. Texts are written in English in the code, and the English text is the key under
// which a translation is looked up; a missing or empty translation shows the key, so the interface is
// complete in English without any translation files.
//
// A Bundle is a folder of translations: one sub-folder "<localisation>.lproj" per language, holding
// "Localizable.json", a JSON object from English key to translated text. The module bundle is the
// folder the application installs (setModuleBundle, at start-up); an override can pin lookups to one
// language's folder (use(language)).
//
// Thread safety: lookups may run on any thread. The module bundle and the override are swapped
// atomically (a lookup sees either the old or the new bundle, never a torn one); strings already looked
// up keep the language they were looked up in.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DiduzUI {

class Bundle {
  public:
    // A bundle without folders or strings (English only).
    Bundle() = default;
    // Reads the localisations below `root`: the names of its "*.lproj" folders. A missing root gives a
    // bundle with no localisations.
    static std::shared_ptr<const Bundle> open(const std::filesystem::path& root);
    // The strings of one "<name>.lproj" folder; nothing when the folder is missing. A folder without a
    // readable, well-formed Localizable.json holds no strings (the lookups show their keys).
    static std::shared_ptr<const Bundle> openLocalization(const std::filesystem::path& folder);

    const std::filesystem::path& root() const { return root_; }
    const std::vector<std::string>& localizations() const { return localizations_; }
    std::string developmentLocalization() const { return "en"; }
    // The translation of key, or `fallback` when the bundle has none.
    std::string localizedString(std::string_view key, std::string_view fallback) const;

  private:
    std::filesystem::path root_;
    std::vector<std::string> localizations_;
    std::map<std::string, std::string, std::less<>> strings_;
};

// A format argument of L(key, args): integers, floating-point numbers or text.
using FormatArgument = std::variant<long long, double, std::string>;

namespace DiduzUILocalization {
// The module bundle (an empty bundle until setModuleBundle).
std::shared_ptr<const Bundle> bundle();
void setModuleBundle(std::shared_ptr<const Bundle> bundle);

std::string string(std::string_view key);
// The bundle of the localisation the module bundle prefers for `language`, or nothing.
std::shared_ptr<const Bundle> bundleForLanguage(std::string_view language);
// No language: clear the override (true). A language without a matching folder: false, nothing changed.
bool use(std::optional<std::string_view> language);
}  // namespace DiduzUILocalization

// The string lookup of one feature module: its own bundle (empty until set), and a forced language that
// pins lookups to one "<code>.lproj" folder of it (a code without such a folder clears the forcing). A
// key without a translation shows as itself; format keys are looked up, then filled. Lookups may run on
// any thread: the bundles are swapped whole.
class ModuleStrings {
  public:
    ModuleStrings();
    std::shared_ptr<const Bundle> bundle() const { return module_.load(); }
    void setBundle(std::shared_ptr<const Bundle> bundle);
    void forceLanguage(const std::optional<std::string>& code);
    std::string string(std::string_view key) const;
    std::string format(std::string_view key, const std::vector<FormatArgument>& args) const;

  private:
    std::atomic<std::shared_ptr<const Bundle>> module_;
    std::atomic<std::shared_ptr<const Bundle>> forced_;
};

inline std::string L(std::string_view key) { return DiduzUILocalization::string(key); }
// The translated format filled with `args`, C-locale, printf style: %d %i %ld %lld %u %s %@ %f %g %e
// with flags, width and precision, positional %1$@, and %%. A placeholder without an argument, or of
// a kind its argument cannot fill, is shown as it stands.
std::string L(std::string_view key, const std::vector<FormatArgument>& args);
std::string formatString(std::string_view format, const std::vector<FormatArgument>& args);

// Spoken announcements for assistive technologies.
enum class AnnouncementPriority : int { low = 10, medium = 50, high = 90 };

// What the announcer needs of the application: its windows and a way to post to one.
class AnnouncementHost {
  public:
    struct Window {
        int id = 0;
        bool visible = false;
    };
    virtual ~AnnouncementHost() = default;
    virtual std::optional<int> mainWindow() const = 0;
    virtual std::optional<int> keyWindow() const = 0;
    // In the application's window order.
    virtual std::vector<Window> windows() const = 0;
    virtual void postAnnouncement(int window, const std::string& text, int priority) = 0;
};

namespace ZELKAccessibility {
// Installed by the application (main thread); announcements without a host do nothing.
void setHost(std::shared_ptr<AnnouncementHost> host);
// Posts to the main window, else the key window, else the first visible window; nothing for an empty
// text or without a window. Main thread only.
void announce(std::string_view text, AnnouncementPriority priority);
}  // namespace ZELKAccessibility

// The notification that starts renaming the active sheet's tab.
inline constexpr std::string_view zelkRenameSheet = "ai.tarnwick.zelk.diduz.renameDiduz";

}  // namespace DiduzUI
