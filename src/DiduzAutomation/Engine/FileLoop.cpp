// The For each file step: the nested items once per matching file of a folder, in file-browser order.

#include <fnmatch.h>
#include <locale.h>

#include <unicode/coll.h>

#include <memory>

#include "DiduzAutomation/Engine/RunContext.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {

namespace fs = std::filesystem;

namespace {

// fnmatch folds case through the thread's locale: the C locale folds ASCII only, so "ÉTÉ*" would not
// match "été.csv". The pattern is matched under C.UTF-8 for this thread alone.
bool matches(const std::string& pattern, const std::string& name) {
    // The locale object is made on the first call and shared by later ones. If newlocale fails it
    // stays null, and the match runs under whatever locale the thread already has.
    static const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    const locale_t previous = utf8 ? ::uselocale(utf8) : nullptr;
    // With no FNM_PERIOD flag a leading "*" also matches a leading dot, so hidden names have to be
    // dropped by the caller.
    const bool ok = ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    if (previous) ::uselocale(previous);
    return ok;
}

// Case-insensitive, runs of digits by value: the order a file browser shows.
void browserSort(std::vector<std::string>& names) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    // Without a collator the names sort by their case-folded text alone, so digits no longer count
    // by value and "file10" comes before "file2".
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return Platform::caseFold(a) < Platform::caseFold(b); });
        return;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Secondary strength ignores case but still tells accents apart. "A.csv" and "a.csv" compare
    // equal, and the stable sort leaves such names in directory order.
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        // A fresh status for each comparison, since ICU calls do nothing once they are handed a
        // failed one.
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
}

}  // namespace

// Collects and sorts the matching names first, then runs the nested items for each, so files that
// the items create in the folder do not join the loop. Any failure to list the folder, an empty
// match or a cancel ends in a throw. A failing file either ends the step or is noted as skipped,
// depending on the error policy.
StepOutcome WorkflowEngine::forEachFile(const WorkflowStep& step, const WorkflowItem& item, const std::vector<std::int64_t>& path,
                                        RunContext& ctx, LoopState& state) {
    const Steps::Settings s(step);
    const fs::path folder = ctx.readURL(s.text("folder"), "Folder", true);
    const std::string pattern = s.text("pattern");
    std::vector<std::string> names;
    std::error_code ec;
    // Both the constructor and increment report through ec instead of throwing. An error ends the
    // loop, and the check after it turns the error into a step failure rather than a partial list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (matches(pattern, name)) names.push_back(name);
    }
    if (ec) throw WorkflowError::step(folder.string() + ": " + ec.message());
    browserSort(names);
    std::vector<fs::path> files;
    for (const auto& name : names) {
        const fs::path file = folder / name;
        const auto st = fs::status(file, ec);
        // status follows symbolic links, so a link whose target is gone counts as missing and is
        // left out.
        if (!fs::exists(st)) continue;
        // Folders are left out unless they are packages: "Budget.ZELKSHEET" passes because the
        // extension is case-folded, a plain subfolder does not.
        if (fs::is_directory(st) && Platform::caseFold(file.extension().string()) != ".zelksheet") continue;
        files.push_back(file);
    }
    if (files.empty()) throw WorkflowError::step("No file matches \u201C" + pattern + "\u201D in " + folder.string() + ".");

    const bool isolated = s.flag("isolated");
    // The run's state before the loop. The workbook fields are put back only for isolated runs,
    // the iteration label in both cases.
    const auto savedBook = ctx.workbook;
    const auto savedCalc = ctx.calc;
    const auto savedParts = ctx.preserved;
    const auto savedURL = ctx.workbookURL;
    // The optional keeps "not set" apart from "set to an empty text", so restore can erase the
    // variable instead of leaving an empty one behind.
    const auto savedName = ctx.variables.count("workbook") ? std::optional(ctx.variables["workbook"]) : std::nullopt;
    const auto savedIteration = ctx.iteration;
    const auto cleanUp = [&] {
        ctx.iteration = savedIteration;
        ctx.variables.erase("input");
        ctx.variables.erase("index");
    };
    const auto restore = [&] {
        ctx.workbook = savedBook;
        ctx.calc = savedCalc;
        ctx.preserved = savedParts;
        ctx.workbookURL = savedURL;
        if (savedName) ctx.variables["workbook"] = *savedName;
        else ctx.variables.erase("workbook");
    };
    const auto n = static_cast<std::int64_t>(files.size());
    std::vector<std::string> skipped;
    for (std::int64_t i = 0; i < n; ++i) {
        // Polled before each file, so a cancel that arrives between two files does not start the
        // next one.
        if (flag_->isCancelled()) {
            cleanUp();
            throw WorkflowError::cancelled();
        }
        const fs::path& file = files[static_cast<std::size_t>(i)];
        const std::string name = file.filename().string();
        ctx.variables["input"] = file.string();
        // The index that the items see starts at 1, while i starts at 0.
        ctx.variables["index"] = std::to_string(i + 1);
        ctx.iteration = name;
        if (state.progress)
            state.progress({WorkflowProgress::Detail{std::to_string(i + 1) + " of " + std::to_string(n) + ": " + name}, path,
                            std::string(title(StepKind::forEachFile)), ctx.iteration, state.fraction()});
        // An isolated pass starts from a clone of the workbook as it stood before the loop.
        // Otherwise each file works on what the previous one left, and changes add up.
        if (isolated) {
            if (savedBook) {
                ctx.adopt(savedBook->clone(), savedURL, savedParts, true);
            } else {
                ctx.workbook.reset();
                ctx.calc.reset();
                ctx.preserved.reset();
                ctx.workbookURL.reset();
            }
        }
        const Flow flow = execute(step.items(), path, ctx, state);
        // Restored before the flow is examined, so a cancelled or stopped pass also gives the
        // original workbook back.
        if (isolated) restore();
        if (flow.kind == FlowKind::cancelled) {
            cleanUp();
            throw WorkflowError::cancelled();
        }
        if (flow.kind == FlowKind::stopped) {
            // The item's own policy wins, and the workflow's applies only when the item has none.
            if (item.onError.value_or(state.workflow->onError) == ErrorPolicy::continue_) {
                skipped.push_back(name);
                continue;
            }
            cleanUp();
            throw WorkflowError::step(flow.failure);
        }
    }
    cleanUp();
    // With 5 files and 2 skipped this gives 3. Even when all are skipped the step still returns an
    // outcome, with a count of 0 and one issue per file.
    const std::int64_t processed = n - static_cast<std::int64_t>(skipped.size());
    StepOutcome out;
    out.message = std::to_string(processed) + " of " + std::to_string(n) + " file" + plural(n) + " processed.";
    out.outputs.push_back({StepOutput::Kind::count, "Files", std::to_string(processed)});
    for (const auto& name : skipped) out.issues.push_back("Skipped " + name + " after a failure.");
    return out;
}

}  // namespace DiduzAutomation
