#pragma once

// The catalogue of built-in workbook templates: each has a stable id, a category, English and French
// titles and summaries, a symbol and an accent colour, and a content builder that writes its sheets
// through a Book. Building runs synchronously on the calling thread and touches only the new workbook,
// so builds may run at the same time on different threads. The catalogue never changes once made.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzTemplates {

class Book;

// A build with the engine that recalculated it, for a document whose session takes both over instead of
// registering every formula again.
struct CalculatedBuild {
    DiduzCore::WorkbookPtr workbook;
    std::unique_ptr<DiduzCore::CalcEngine> engine;
};

enum class TemplateCategory { personal, business, finance, planning, research, education };

namespace Category {
// The six categories in declaration order.
std::span<const TemplateCategory> allCases();
std::string_view rawValue(TemplateCategory c);
// Exact, case-sensitive; any other text gives none.
std::optional<TemplateCategory> fromRawValue(std::string_view text);
std::string_view title(TemplateCategory c);
std::string_view title(TemplateCategory c, const icu::Locale& locale);
}  // namespace Category

struct WorkbookTemplate {
    std::string id;
    TemplateCategory category;
    std::string title, summary;
    std::string systemImage;
    DiduzCore::RGBA accent;
    std::string titleFR, summaryFR;
    std::function<void(Book&)> content;

    const std::string& titleFor(const icu::Locale& locale) const;
    const std::string& summaryFor(const icu::Locale& locale) const;
    // A new, finished and recalculated workbook in the locale's language; never fails.
    DiduzCore::WorkbookPtr build(const icu::Locale& locale) const;
    // As build, with the problems the kit met (none for the built-in texts), for tests and diagnostics.
    DiduzCore::WorkbookPtr build(const icu::Locale& locale, std::vector<std::string>& problems) const;
    // As build, with its engine.
    CalculatedBuild buildCalculated(const icu::Locale& locale) const;
};

namespace TemplateLibrary {
// The templates in gallery order.
const std::vector<WorkbookTemplate>& all();
// The template with exactly that id, or none.
const WorkbookTemplate* find(std::string_view id);
// The templates of one category, in gallery order.
std::vector<const WorkbookTemplate*> templates(TemplateCategory category);
// A new empty one-sheet workbook ("Feuille1" in French, "Sheet1" otherwise) with an empty author.
DiduzCore::WorkbookPtr blank(const icu::Locale& locale);
}  // namespace TemplateLibrary

// Workbooks of templates already built (for their cards' previews), kept so that making a document from
// a template does not build it again: a template made in a locale it was kept for is a clone of the kept
// workbook (its cells shared copy-on-write, its formulas given fresh records with the values already
// calculated), the same workbook a build gives. A kept workbook is never changed. Builds are kept while
// their cells stay within the budget; a build that would pass it drops the oldest ones first. Any thread.
class TemplateBuilds {
  public:
    static constexpr std::int64_t defaultCellBudget = 2'000'000;
    explicit TemplateBuilds(std::int64_t cellBudget = defaultCellBudget) : budget_(cellBudget) {}

    // Keeps a finished build of the template in the locale; the caller changes it no more.
    void keep(const WorkbookTemplate& t, const icu::Locale& locale, DiduzCore::WorkbookPtr built);
    // A new workbook of the template for a document: a clone of the kept build, else a fresh build
    // (which is not kept).
    DiduzCore::WorkbookPtr make(const WorkbookTemplate& t, const icu::Locale& locale) const;
    bool holds(const WorkbookTemplate& t, const icu::Locale& locale) const;
    // Drops every kept build.
    void clear();
    std::int64_t keptCells() const;

  private:
    struct Kept {
        std::shared_ptr<const DiduzCore::Workbook> workbook;
        std::int64_t cells = 0;
        std::uint64_t order = 0;
    };
    static std::string key(const WorkbookTemplate& t, const icu::Locale& locale);
    mutable std::mutex mutex_;
    std::map<std::string, Kept> kept_;
    std::int64_t budget_, cells_ = 0;
    std::uint64_t next_ = 0;
};

}  // namespace DiduzTemplates
