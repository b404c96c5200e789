/*
 * Keeps the lists of panes and actions sorted as they are registered, so lookups only filter and
 * never sort. Registering an id or renderer kind again replaces the earlier entry. Lookups by
 * placement or group return copies, while a renderer is handed out as a pointer into the map. The
 * constructor derives the display provider and the number-format tools from ICU's default locale,
 * so that locale must be set before the first call to shared().
 */
#include "DiduzUI/Session/Workspace.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/locid.h>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

namespace {
// Indexed by the numeric value of WorkspaceAction::Group in both directions, so the order here
// must match the enum.
constexpr std::string_view groupNames[] = {"Insert", "Data", "Analyze", "Tools"};

template <typename T>
void insertSorted(std::vector<T>& list, T entry) {
    // Erasing first makes a repeated id a replacement: "c" registered at 10 and again at 30 leaves
    // one entry, placed by 30.
    std::erase_if(list, [&](const T& e) { return e.id == entry.id; });
    list.push_back(std::move(entry));
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.id < b.id;  // code-point order, no locale
    });
}
}  // namespace

std::string_view toString(WorkspaceAction::Group g) { return groupNames[static_cast<int>(g)]; }

std::optional<WorkspaceAction::Group> actionGroupFromString(std::string_view raw) {
    // The match is exact, so "insert" gives nullopt. The bound must follow the length of
    // groupNames.
    for (int i = 0; i < 4; ++i)
        if (groupNames[i] == raw) return static_cast<WorkspaceAction::Group>(i);
    return std::nullopt;
}

std::string localizedTitle(WorkspaceAction::Group g) { return L(toString(g)); }

std::string capitalizedWords(std::string_view text) {
    std::string out(text);
    bool start = true;
    for (char& c : out) {
        // The ctype functions are undefined for negative char values, hence the cast.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
            start = false;
        } else {
            // A digit continues a word and anything else ends it: "3d-VIEW" becomes "3d-View".
            start = !std::isdigit(u);
        }
    }
    return out;
}

WorkspacePane WorkspacePane::make(std::string id, std::string titleKey, std::string systemImage, Placement placement,
                                  int order, std::function<std::unique_ptr<PaneView>(WorkbookSession&)> content) {
    WorkspacePane p;
    // Must run before id and titleKey are moved from below.
    p.plainTitle = titleKey.empty() ? capitalizedWords(id) : titleKey;
    p.id = std::move(id);
    p.title = std::move(titleKey);
    p.systemImage = std::move(systemImage);
    p.placement = placement;
    p.order = order;
    p.content = std::move(content);
    return p;
}

WorkspacePane WorkspacePane::localized(std::string id, std::string title, std::string systemImage,
                                       Placement placement, int order,
                                       std::function<std::unique_ptr<PaneView>(WorkbookSession&)> content) {
    WorkspacePane p = make(std::move(id), title, std::move(systemImage), placement, order, std::move(content));
    // Overwrites what make() chose, so an empty title stays empty here instead of becoming the
    // capitalised id.
    p.plainTitle = std::move(title);
    return p;
}

Workspace& Workspace::shared() {
    static Workspace registry;
    return registry;
}

Workspace::Workspace() {
    const icu::Locale& locale = icu::Locale::getDefault();
    DiduzFormat::FormatLocale formatLocale(locale);
    // Read before formatLocale is moved into the provider.
    std::string symbol = formatLocale.currencySymbol.empty() ? "$" : formatLocale.currencySymbol;
    displayProvider = std::make_shared<FormatDisplayProvider>(std::move(formatLocale));
    formatTools = NumberFormatTools::engine(std::move(symbol));
}

void Workspace::registerPane(WorkspacePane pane) { insertSorted(panes_, std::move(pane)); }
void Workspace::registerAction(WorkspaceAction action) { insertSorted(actions_, std::move(action)); }
void Workspace::registerRenderer(const std::string& kind, ObjectRenderer renderer) {
    renderers_[kind] = std::move(renderer);
}

std::vector<WorkspacePane> Workspace::panes(WorkspacePane::Placement placement) const {
    std::vector<WorkspacePane> out;
    for (const auto& p : panes_)
        if (p.placement == placement) out.push_back(p);
    return out;
}

std::vector<WorkspaceAction> Workspace::actions(WorkspaceAction::Group group) const {
    std::vector<WorkspaceAction> out;
    for (const auto& a : actions_)
        if (a.group == group) out.push_back(a);
    return out;
}

const ObjectRenderer* Workspace::renderer(const std::string& kind) const {
    auto it = renderers_.find(kind);
    // Map nodes stay put, so the pointer survives later registrations; registering the same kind
    // again changes the renderer it points to.
    return it == renderers_.end() ? nullptr : &it->second;
}

}  // namespace DiduzUI
