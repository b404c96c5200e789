// The studio model's script library: the workbook's scripts, kept as attachments and written back at once
// (marking the document edited, with no undo step), their names, selection and consent states, and the
// insertion of snippets into the editor.

#include <algorithm>
#include <chrono>

#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid.hpp"

namespace FeaturePython {

namespace S = PythonStrings;
using Origin = PythonConsent::Origin;
using Review = PythonConsent::Review;

namespace {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string lower(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // UTF-8 bytes can be where char is signed.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto a = text.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    auto b = text.find_last_not_of(blanks);
    return std::string(text.substr(a, b - a + 1));
}

}  // namespace

// The pointer leads into scripts_, so adding, removing or reloading scripts invalidates it. It is
// also null when the selected id is no longer in the list, which reloadScripts uses to choose a
// new selection.
const PythonScript* PythonStudioModel::selected() const {
    if (!selectedID_) return nullptr;
    for (const auto& s : scripts_)
        if (s.id == *selectedID_) return &s;
    return nullptr;
}

std::string PythonStudioModel::code() const {
    const auto* s = selected();
    return s ? s->code : std::string();
}

PythonConsent::ScriptState PythonStudioModel::state(const std::string& id) const {
    auto it = scriptStates_.find(id);
    // A script with no recorded state is treated as one that came with the workbook and was not
    // reviewed, the more cautious answer.
    return it != scriptStates_.end() ? it->second : PythonConsent::ScriptState{Origin::workbook, Review::none};
}

void PythonStudioModel::setState(const std::string& id, PythonConsent::ScriptState state) { scriptStates_[id] = state; }

bool PythonStudioModel::isReviewed(const std::string& id) const {
    auto s = state(id);
    // Scripts made in this session count as reviewed without a consent step.
    return s.origin == Origin::session || s.review != Review::none;
}

bool PythonStudioModel::isTrusted(const std::string& id) const {
    for (const auto& s : scripts_)
        if (s.id == id) return DiduzPython::PythonTrust(environment_.support).isTrusted(DiduzPython::codeHash(s.code), "", true);
    return false;
}

void PythonStudioModel::alwaysTrust(const std::string& id) {
    for (const auto& s : scripts_) {
        if (s.id != id) continue;
        DiduzPython::PythonTrust(environment_.support).trust(DiduzPython::codeHash(s.code), workbookID(true), true, s.name);
        auto next = state(id);
        // Raises the review to at least restricted and keeps a value that already ranks higher.
        next.review = std::max(next.review, Review::restricted);
        setState(id, next);
        markEdited();  // the workbook may have just been given its identity
        notify();
        return;
    }
}

void PythonStudioModel::insertionTaken(const std::string& id) {
    // The id check keeps a late report about an earlier insertion from clearing a newer one.
    if (pendingInsertion_ && pendingInsertion_->id == id) pendingInsertion_.reset();
}

void PythonStudioModel::save(const PythonScript& script) {
    // The session is held weakly. Once it is gone nothing is written, though the callers still
    // change the list in memory.
    if (auto s = session_.lock()) DiduzAutomation::PythonScripts::save(script, s->workbook());
}

void PythonStudioModel::markEdited() const {
    if (auto s = session_.lock()) s->noteUntrackedChange();
}

void PythonStudioModel::resetResults() {
    tables_.clear();
    figures_.clear();
    changes_.clear();
    changesNote_.reset();
    errorLine_.reset();
    runUndo_.reset();
    ++resultsRevision_;
}

void PythonStudioModel::reloadScripts() {
    auto s = session_.lock();
    if (!s) return;
    scripts_ = DiduzAutomation::PythonScripts::load(s->workbook());
    // States already known survive a reload; just the newly seen scripts start as unreviewed
    // workbook scripts.
    for (const auto& script : scripts_)
        if (!scriptStates_.contains(script.id)) scriptStates_[script.id] = {Origin::workbook, Review::none};
    if (!selected()) selectedID_ = scripts_.empty() ? std::nullopt : std::optional(scripts_.front().id);
    // Rises even when the selection stays the same, because the reloaded code may differ.
    ++documentRevision_;
    notify();
}

std::string PythonStudioModel::uniqueName(const std::string& base) const {
    auto taken = [&](const std::string& name) {
        return std::ranges::any_of(scripts_, [&](const auto& s) { return lower(s.name) == lower(name); });
    };
    if (!taken(base)) return base;
    // With Script and script 2 taken, a base of Script gives Script 3, as case is ignored. The
    // loop ends because the list is finite.
    for (std::int64_t n = 2;; ++n) {
        auto candidate = base + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

PythonScript PythonStudioModel::newScript(std::optional<std::string> code, std::optional<std::string> name) {
    PythonScript script;
    script.id = Platform::Uuid::random().string();
    script.name = uniqueName(name ? *name : S::text("Script"));
    script.code = code ? *code : PythonSnippets::starter();
    script.modified = nowSeconds();
    save(script);
    scripts_.push_back(script);
    // Has to come before select, which notifies: observers would otherwise see the new script with
    // the default workbook origin.
    setState(script.id, {Origin::session, Review::none});
    select(script.id);
    markEdited();
    notify();
    return script;
}

void PythonStudioModel::select(std::optional<std::string> id) {
    if (id == selectedID_) return;
    selectedID_ = std::move(id);
    errorLine_.reset();
    ++documentRevision_;
    notify();
}

void PythonStudioModel::rename(const std::string& id, const std::string& name) {
    auto text = trimmed(name);
    if (text.empty()) return;
    auto it = std::ranges::find_if(scripts_, [&](const auto& s) { return s.id == id; });
    if (it == scripts_.end() || it->name == text) return;
    // The stored name is cut to 80 characters after trimming.
    it->name = DiduzPython::firstCharacters(text, 80);
    it->modified = nowSeconds();
    save(*it);
    markEdited();
    notify();
}

void PythonStudioModel::duplicate(const std::string& id) {
    auto it = std::ranges::find_if(scripts_, [&](const auto& s) { return s.id == id; });
    if (it == scripts_.end()) return;
    // A copy, because newScript appends to scripts_ and may move its elements, leaving the
    // iterator dangling.
    const auto source = *it;
    const bool hadState = scriptStates_.contains(source.id);
    const auto sourceState = state(source.id);
    auto copy = newScript(source.code, S::format("%@ copy", {source.name}));
    // The copy takes over the source's state. Left with the session origin from newScript, a copy
    // of an unreviewed workbook script would count as reviewed.
    if (hadState) setState(copy.id, sourceState);
    notify();
}

void PythonStudioModel::remove(const std::string& script) {
    const std::string id = script;  // the argument may be the list's own text
    auto it = std::ranges::find_if(scripts_, [&](const auto& s) { return s.id == id; });
    if (it == scripts_.end()) return;
    // Taken before the erase, after which the same index names the following script. From A, B, C,
    // removing B selects C, and removing C selects B.
    const auto index = static_cast<std::size_t>(it - scripts_.begin());
    if (auto s = session_.lock()) DiduzAutomation::PythonScripts::remove(id, s->workbook());
    scripts_.erase(it);
    scriptStates_.erase(id);
    if (selectedID_ == id) {
        selectedID_.reset();
        std::optional<std::string> next;
        if (index < scripts_.size())
            next = scripts_[index].id;
        else if (!scripts_.empty())
            next = scripts_.back().id;
        select(next);
        // When the last script goes, next is empty and equals the selection just reset, so select
        // returns early; this still raises the revision.
        ++documentRevision_;
    }
    markEdited();
    notify();
}

void PythonStudioModel::userEdited(const std::string& text) {
    auto it = std::ranges::find_if(scripts_, [&](const auto& s) { return selectedID_ && s.id == *selectedID_; });
    // Unchanged text returns early, so an editor that reports the text it was given does not mark
    // the document edited.
    if (it == scripts_.end() || it->code == text) return;
    it->code = text;
    it->modified = nowSeconds();
    save(*it);
    // The line number belonged to the text before this edit. documentRevision_ stays as it is,
    // since the change came from the editor itself.
    errorLine_.reset();
    markEdited();
    notify();
}

void PythonStudioModel::insertSnippet(const PythonSnippets::Snippet& snippet) {
    const auto* script = selected();
    if (!script) {
        newScript(snippet.code, S::text(snippet.title));
        return;
    }
    // A blank script or an untouched starter is replaced as a whole; otherwise the snippet is
    // added to what is there.
    const bool replace = trimmed(script->code).empty() || script->code == PythonSnippets::starter();
    // The script's code is not changed here. The insertion waits until insertionTaken reports its
    // id, and a second snippet before that replaces the first.
    pendingInsertion_ = Insertion{Platform::Uuid::random().string(),
                                  replace ? std::string(PythonSnippets::replaceAllMarker) + snippet.code : snippet.code};
    notify();
}

}  // namespace FeaturePython
