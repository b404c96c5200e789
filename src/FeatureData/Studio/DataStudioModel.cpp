/*
 * Holds the state behind the Data Studio: the mode, the selected dataset's profile, and the
 * notices and errors of operations on datasets. The selection itself lives in the shared browser,
 * whose changes are passed on to this model's observers. Work goes to the workspace, and
 * completions come back through weak pointers, so a closed studio ignores them. Most operations
 * run through `perform`, which reports failures, and end in `select` or `datasetsChanged`, which
 * bring selection, grid and profile back in line with the catalog.
 */
#include "FeatureData/Studio/DataStudioModel.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/RangeInspector.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {

std::shared_ptr<DataStudioModel> DataStudioModel::of(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    auto browser = DatasetBrowser::of(session);
    return ws->feature<DataStudioModel>([ws, browser] { return std::make_shared<DataStudioModel>(ws, browser); });
}

DataStudioModel::DataStudioModel(std::shared_ptr<DataWorkspace> workspace, std::shared_ptr<DatasetBrowser> browser)
    : ws_(std::move(workspace)), browser_(std::move(browser)), results_(DatasetGridModel::make(ws_->mainQueue())) {
    // The callback captures a plain `this`, so the destructor has to cancel the subscription
    // before the object goes away.
    watchBrowser_ = browser_->changed.subscribe([this] { notify(); });
}

DataStudioModel::~DataStudioModel() { watchBrowser_.cancel(); }

void DataStudioModel::setMode(Mode m) {
    if (mode == m) return;
    mode = m;
    notify();
}

// ---- selection and profile ----

void DataStudioModel::select(std::optional<std::string> name) {
    // Selecting always leaves for the table view. A caller that must keep the current mode, as
    // `datasetsChanged` does, has to restore it afterwards.
    mode = Mode::table;
    browser_->select(name);
    // With no dataset, or a name the workspace does not know, the profile state is cleared so that
    // the old dataset's columns are not shown. Clearing `profileOf` also makes a profile still
    // being computed be discarded on arrival.
    if (!name || !ws_->info(*name)) {
        profiles.clear();
        profileOf.reset();
        profileLoaded_.reset();
    }
    // Forced, since the same name may now stand for other data, for example after a reconnect.
    if (showProfile) loadProfile(true);
    notify();
}

void DataStudioModel::datasetsChanged() {
    const auto names = ws_->datasetNames();
    const auto sel = selected();
    // False both when nothing is selected and when the selected dataset has left the list; both
    // cases fall back to the first entry, or to no selection if the list is empty.
    const bool listed = sel && std::find(names.begin(), names.end(), *sel) != names.end();
    if (!listed) {
        // The list changed under the studio (a statement of the SQL console made or dropped a table): another
        // dataset is selected, but the console stays where the user is, with its result.
        const Mode keep = mode;
        const auto entries = ws_->entries();
        select(entries.empty() ? std::nullopt : std::optional(entries.front().name));
        if (keep != mode) setMode(keep);
        return;
    }
    // The grid's generation is compared around the reload, so the costly profile is computed again
    // only when the reload gave the grid new content.
    const auto before = browser_->grid()->generation();
    browser_->reloadIfChanged();
    if (browser_->grid()->generation() != before && showProfile) loadProfile(true);
}

// Computes the column profiles of the selected dataset on the work queue. Without `force`,
// profiles already loaded for that dataset are kept. `profileOf` names the dataset last asked for
// and `profileLoaded_` the one last delivered; they differ while the first profile of a newly
// chosen dataset is under way.
void DataStudioModel::loadProfile(bool force) {
    const auto name = selected();
    if (!name || !ws_->info(*name)) {
        // Notifies only if there was something to clear, so repeated calls without a dataset cause
        // no needless redraws.
        if (!profiles.empty() || profileOf) {
            profiles.clear();
            profileOf.reset();
            notify();
        }
        return;
    }
    if (!force && profileOf == name && profileLoaded_ == name && !profiles.empty()) return;
    // Profiles of another dataset go at once, while those of the same one stay visible until their
    // replacement arrives.
    if (profileOf != name) profiles.clear();
    profileOf = name;
    profileLoading = true;
    profileError.reset();
    std::vector<std::string> columns;
    for (const auto& c : ws_->info(*name)->columns) columns.push_back(c.name);
    // Only the first `profiledColumns` columns are profiled. With two more than that, the last two
    // are left out and the flag tells the view that the list is incomplete.
    profileTruncated = columns.size() > profiledColumns;
    if (profileTruncated) columns.resize(profiledColumns);
    notify();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    const std::string target = *name;
    try {
        ws_->run<std::vector<DiduzData::ColumnProfile>>(
            L("Profiling \u201C%@\u201D\u2026", {Fmt::visible(target)}),
            [target, columns](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                return e.profile(target, columns, 5);
            },
            [weak, target](Result<std::vector<DiduzData::ColumnProfile>> r) {
                auto self = weak.lock();
                // `profileLoading` is left alone here, because by now it may belong to the request
                // for the other dataset.
                if (!self || self->profileOf != target) return;  // another dataset is shown by now
                self->profileLoading = false;
                if (r) {
                    self->profiles = std::move(*r);
                    self->profileLoaded_ = target;
                } else {
                    self->profileError = Fmt::error(r.error());
                }
                self->notify();
            });
    } catch (const std::exception& e) {  // the engine would not open
        // When `run` throws, its completion does not clear the flag, so it is reset here;
        // otherwise the view would show loading without end.
        profileLoading = false;
        profileError = Fmt::error(e);
        notify();
    }
}

// ---- maintenance ----

void DataStudioModel::perform(std::function<void(Done<void>)> body) {
    error.reset();
    notify();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    body([weak](Result<void> r) {
        auto self = weak.lock();
        if (!self || r) return;
        self->error = Fmt::error(r.error());
        self->notify();
    });
}

void DataStudioModel::refresh(const std::string& name) {
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    // The plain `this` is used only while `perform` runs the body, which happens before it
    // returns. The completion may come later and therefore holds just the weak pointer.
    perform([this, weak, name](Done<void> fail) {
        ws_->refresh(name, [weak, name, fail](Result<void> r) {
            auto self = weak.lock();
            if (!self) return;
            if (!r) return fail(r);
            self->notice = L("\u201C%@\u201D was re-read from its source.", {name});
            // Reloads the grid if its data changed and the profile with it. That path need not
            // notify, so the notice is announced separately below.
            self->datasetsChanged();
            self->notify();
        });
    });
}

void DataStudioModel::remove(const std::string& name) {
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    perform([this, weak, name](Done<void> fail) {
        ws_->remove(name, [weak, name, fail](Result<void> r) {
            auto self = weak.lock();
            if (!self) return;
            if (!r) return fail(r);
            // Checked when the removal is done, not when it was asked for: if the user has moved
            // to another dataset meanwhile, that selection stays.
            if (self->selected() == name) {
                const auto entries = self->ws_->entries();
                self->select(entries.empty() ? std::nullopt : std::optional(entries.front().name));
            }
        });
    });
}

void DataStudioModel::commitRename() {
    if (!renaming) return;
    const std::string old = *renaming;
    const std::string text = renameText;
    // Ends the editing before the rename runs, so a second commit finds nothing to do. The old
    // name and the text are copied first because the completion still needs them.
    renaming.reset();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    perform([this, weak, old, text](Done<void> fail) {
        ws_->rename(old, text, [weak, old, text, fail](Result<void> r) {
            auto self = weak.lock();
            if (!self) return;
            if (!r) return fail(r);
            // The dataset is selected by its name without outer blanks: the text " Sales " selects
            // "Sales". The selection follows the rename only if the old name is still selected.
            std::string t = text;
            while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
            while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
            if (self->selected() == old) self->select(t);
        });
    });
}

void DataStudioModel::reconnect(const std::string& name, const std::filesystem::path& url) {
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    perform([this, weak, name, url](Done<void> fail) {
        ws_->reconnect(name, url, [weak, name, fail](Result<void> r) {
            auto self = weak.lock();
            if (!self) return;
            if (!r) return fail(r);
            self->select(name);
        });
    });
}

void DataStudioModel::useSelectionAsDataset() {
    auto s = ws_->session();
    if (!s) return;
    const auto sel = s->selection();
    auto range = sel.primary();
    // A single selected cell stands for the block around it; a larger selection is taken as it is.
    if (range.r0 == range.r1 && range.c0 == range.c1) range = s->currentRegion(sel.active);
    // Whole columns or rows stand for the cells in use: the dataset, its recorded origin and the notice
    // all name the block that holds content (A1:C10, not A:C).
    if (const auto used = s->sheet().cells().usedRange(true))
        if (const auto cut = range.intersection(*used)) range = *cut;
    // A selection that misses the used cells arrives here uncut, so emptiness needs its own test
    // after the clipping.
    if (!RangeInspector::hasContent(*s, range)) {
        error = L("The selection is empty. Select the cells to use as a dataset first.");
        notify();
        return;
    }
    const std::string name = ws_->uniqueName(s->sheet().name());
    try {
        const auto info = ws_->importRange(s->sheetIndex(), range, s->guessHeader(range), name);
        // The notice quotes the range recorded in the catalog, so it agrees with the dataset's
        // stored origin. The requested range serves only when no range origin is found.
        const auto* entry = ws_->catalog[name];
        const auto* r = entry ? std::get_if<DatasetDescriptor::Range>(&entry->origin) : nullptr;
        const std::string a1 = r ? r->range.a1() : range.a1();
        notice = L("\u201C%@\u201D created from %@: %@ rows.", {name, a1, info.rowCount ? Fmt::count(*info.rowCount) : "\u2014"});
        select(name);
    } catch (const std::exception& e) {
        error = Fmt::error(e);
        notify();
    }
}

void DataStudioModel::approveLinkedData() {
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    ws_->approveLinkedData([weak] {
        // The approved datasets may have changed the list or the data of the selected one, and
        // `datasetsChanged` deals with both.
        if (auto self = weak.lock()) self->datasetsChanged();
    });
}

// ---- texts ----

std::string DataStudioModel::notRecognised(const std::filesystem::path& url) {
    return L("\u201C%@\u201D is not a recognised data file. Supported formats: CSV, TSV, Parquet, JSON, JSON Lines, SQLite and DuckDB.",
             {Fmt::visible(url.filename().string())});
}

std::string DataStudioModel::consentText(const std::vector<LinkedDataRequest>& requests) {
    // Every request is listed (the view scrolls): one approval never covers a read the user did not see.
    std::string files, queries;
    // Each line brings its own leading newline, so a list can follow its heading directly and an
    // empty string means that the section is left out.
    for (const auto& r : requests) (r.isSQL() ? queries : files) += "\n" + r.line();
    std::string out = L("This workbook describes datasets to rebuild from data outside it. Nothing has been read or run. "
                        "Load them only if you trust where the workbook comes from.");
    if (!files.empty()) out += "\n\n" + L("Files that will be read on this computer:") + files;
    if (!queries.empty()) out += "\n\n" + L("Queries that will run in the data engine:") + queries;
    return out;
}

std::string DataStudioModel::consentSummary(const std::vector<LinkedDataRequest>& requests) {
    const auto n = static_cast<std::int64_t>(requests.size());
    // Only exactly 1 takes the singular sentence; 0 takes the plural, as 2 does.
    return L(n == 1 ? "This workbook describes %@ read of data outside it (files or queries). Nothing has been read or run. "
                      "Review each one and load them only if you trust where the workbook comes from."
                    : "This workbook describes %@ reads of data outside it (files or queries). Nothing has been read or run. "
                      "Review each one and load them only if you trust where the workbook comes from.",
             {Fmt::count(n)});
}

}  // namespace FeatureData
