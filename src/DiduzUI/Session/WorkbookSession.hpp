#pragma once

// The live side of one open workbook in one window. The session owns the workbook's engine and is the
// one road by which the window's views and the command centre change the workbook: every change runs
// through perform() - halt the background pass, one engine transaction under an undo label,
// recalculation, invalidation and one SessionMutation. The engine's undo stacks are the history.
//
// Threading: every member is main-thread only. The only work that leaves the main thread is the
// background recalculation pass, which runs on the session's own serial queue and touches only the
// engine and an atomic flag; its results come back through the main queue. A session is held by
// shared_ptr (create()), so that a pass finishing after the window closed finds nothing to publish.
//
// Callbacks: view listeners (after each invalidation) and mutation observers (after each model change)
// are called synchronously on the main thread and may call back into the session.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/Clipboard.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/Pasteboard.hpp"
#include "DiduzUI/Session/Selection.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzUI {

class Workspace;

enum class MutationOrigin : std::uint8_t { interface, command };
std::string_view toString(MutationOrigin origin);
std::optional<MutationOrigin> mutationOriginFromString(std::string_view raw);

struct SessionMutation {
    enum class Kind : std::uint8_t { edit, undo, redo, untracked };
    Kind kind = Kind::edit;
    std::string label;  // the untranslated undo label, or "Document Change"
    std::int64_t revisionBefore = 0, revisionAfter = 0;
    MutationOrigin origin = MutationOrigin::interface;
    std::int64_t cellCount = 0, metaCount = 0, structuralCount = 0;
    friend bool operator==(const SessionMutation&, const SessionMutation&) = default;
};
std::string_view toString(SessionMutation::Kind kind);
std::optional<SessionMutation::Kind> mutationKindFromString(std::string_view raw);

// What the session needs of the desktop, injected so that it runs without one.
struct SessionServices {
    std::shared_ptr<Pasteboard> pasteboard;  // none: a private in-memory pasteboard
    std::function<void()> beep;              // none: silent
    Platform::MainQueue* mainQueue = nullptr;  // none: the process's main queue
    Workspace* workspace = nullptr;            // none: Workspace::shared()
};

// A find result.
struct FindHit {
    std::int64_t sheet = 0;
    DiduzCore::CellRef cell;
    friend bool operator==(const FindHit&, const FindHit&) = default;
};

class WorkbookSession : public std::enable_shared_from_this<WorkbookSession> {
  public:
    struct FindOptions {
        bool matchCase = false, wholeCell = false, inFormulas = false, allSheets = false;
    };
    struct ClipSource {
        std::int64_t sheetID = 0;
        DiduzCore::RangeRef range;
        friend bool operator==(const ClipSource&, const ClipSource&) = default;
    };
    struct TextRange {
        std::int64_t location = 0, length = 0;
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };

    // Builds the engine over the workbook (adding a first sheet to a workbook without any), the input
    // parser for `locale` (an ICU locale name; empty for the process's), recalculates unless cached
    // values are trusted, and tells the registry's session observers. Cached values are not trusted
    // when some formula has none (a file written without results): then everything is calculated.
    static std::shared_ptr<WorkbookSession> create(DiduzCore::WorkbookPtr workbook, bool trustCachedValues,
                                                   std::string locale = {}, SessionServices services = {});
    // A session that takes over `engine` and its workbook as they are: the graph, the values and what
    // is dirty (a workbook the engine has just recalculated, with no undo step, as a template build
    // leaves it), so that no formula is registered again. The engine belongs to this session alone from
    // here on. Pending work, if any, is calculated as create does.
    static std::shared_ptr<WorkbookSession> adopting(std::unique_ptr<DiduzCore::CalcEngine> engine,
                                                     std::string locale = {}, SessionServices services = {});
    ~WorkbookSession();
    WorkbookSession(const WorkbookSession&) = delete;
    WorkbookSession& operator=(const WorkbookSession&) = delete;

    DiduzCore::Workbook& workbook() const { return *workbook_; }
    const DiduzCore::WorkbookPtr& workbookPtr() const { return workbook_; }
    DiduzCore::CalcEngine& engine() const { return *engine_; }
    Workspace& workspace() const { return *workspace_; }

    // ---- observable state ----
    Property<std::int64_t> revision{0};
    Property<std::int64_t> contentRevision{0};
    Property<bool> isCalculating{false};
    Property<double> calcProgress{0};
    Property<bool> isEditing{false};
    Property<std::string> editText;
    Property<bool> editIsQuick{true};
    Property<DiduzCore::CellRef> editCell{DiduzCore::CellRef{0, 0}};
    Property<std::int64_t> editSheet{0};
    Property<std::optional<std::string>> editError;
    Property<bool> editInFormulaBar{false};
    Property<double> zoom{1.0};
    Property<bool> showFormulas{false};
    Property<std::optional<std::string>> inspectorPane{std::string("format")};
    Property<std::optional<std::string>> bottomPane;
    Property<std::optional<std::string>> studioPane;
    Property<bool> showSidebar{true};
    Property<std::optional<std::string>> statusMessage;
    Property<std::int64_t> syncCalcThreshold{20000};
    Property<std::int64_t> syncCostLimit{100000};
    Property<std::optional<ClipSource>> clipSource;
    Property<std::optional<Platform::Uuid>> selectedObjectID;

    // Written every time (no comparison): statistics of the last finished pass.
    const DiduzCore::RecalcStats& lastCalc() const { return lastCalc_; }
    Subscription observeLastCalc(std::function<void(const DiduzCore::RecalcStats&)> f) {
        return lastCalcChanged_.subscribe(std::move(f));
    }
    const DiduzCore::InputParser& parser() const { return *parser_; }
    const DiduzCore::FormulaSyntax& syntax() const { return parser_->syntax(); }
    const std::string& locale() const { return locale_; }
    // Stores the locale and always rebuilds the parser.
    void setLocale(std::string locale);

    std::optional<TextRange> pointing;                 // filled by reference pointing
    // State that a window layer keeps per session (its chrome), created by that layer on first use and
    // released with the session.
    std::shared_ptr<void>& attachment(const std::string& key) { return attachments_[key]; }
    std::optional<DiduzCore::CellRef> scrollTarget;    // one-shot request to the grid
    std::optional<Platform::Uuid> revealObject;        // one-shot: the grid scrolls that object of the sheet into view
    std::function<void()> hostOnChange;                // the document's change hook

    // ---- revisions, listeners, observers ----
    std::int64_t modelRevision() const { return engine_->changeCount() + untrackedChanges_; }
    std::int64_t untrackedChanges() const { return untrackedChanges_; }
    void invalidate(bool content);
    // True while listeners hear of a change that a command made (the API, D-Bus, the console, an agent),
    // not the user in this window. Views may fold such notices into one refresh a frame: a busy client
    // changes the workbook hundreds of times a second, and the window only needs to show the latest.
    bool notifyingCommandChange() const { return commandChange_; }
    Subscription addListener(std::function<void()> listener) { return listeners_.subscribe(std::move(listener)); }
    Subscription addMutationObserver(std::function<void(const SessionMutation&)> observer) {
        return mutations_.subscribe(std::move(observer));
    }
    // A callback for features that change what the engine's history does not hold; it does nothing once
    // the session is gone.
    std::function<void()> onChange();
    void noteUntrackedChange();
    // Edits that a feature holds back on a timer (a chart control's coalesced commit) must land before
    // anything that reads or rewrites the history or the file: undo, redo, a sheet switch, saving and
    // closing call flushPendingEdits() first, which calls every registered flusher.
    Subscription addPendingEditFlusher(std::function<void()> flush) { return flushers_.subscribe(std::move(flush)); }
    void flushPendingEdits() { flushers_.emit(); }

    // ---- editing and history ----
    template <class F>
    auto read(F&& body) -> decltype(body()) {
        return engine_->read(std::forward<F>(body));
    }
    // One undoable step under `label` (an interface-string key). The body's error passes on after the
    // session has recorded whatever it changed.
    template <class F>
    auto perform(std::string_view label, MutationOrigin origin, F&& body) -> decltype(body(std::declval<DiduzCore::CalcEngine&>()));
    // The steps that one action of the user makes (an autofit of several columns, each column its own
    // command) as one undoable step under `label`: the commands run inside it as they would alone (their
    // guards, their refusals), and their changes join this step; one mutation tells of it.
    template <class F>
    void asOneStep(std::string_view label, F&& body);
    // Reads and dry runs for the command centre: halted calculation, no undo step, no mutation.
    template <class F>
    auto withExclusiveModel(F&& body) -> decltype(body(std::declval<DiduzCore::CalcEngine&>()));
    std::vector<std::string> undo(MutationOrigin origin = MutationOrigin::interface);
    std::vector<std::string> redo(MutationOrigin origin = MutationOrigin::interface);
    bool canUndo() const { return engine_->canUndo(); }
    bool canRedo() const { return engine_->canRedo(); }
    // True while the steps of one user action are being gathered into one (asOneStep), the only group a
    // user opens; the command centre waits for it to close rather than join it.
    bool hasOpenUndoGroup() const { return oneStepDepth_ > 0; }

    // ---- recalculation ----
    // Whether a pass ran or started: none does when no formula is pending.
    bool runCalc(bool force);
    void recalculateAll();
    // Runs the main queue while it waits (polling every 100 ms); `isCancelled` may be asked from there.
    DiduzCore::RecalcStats recalculateAndWait(bool force, const std::function<bool()>& isCancelled = {});

    // ---- cell editing ----
    // The text an edit of a cell starts from: its input (the formula, the typed text), except that a
    // number shown as a date or a time reads as typed input would give it back ("2026-12-27",
    // "14:30:00", "2026-12-27 14:30:00"), so that entering the text again stores the same value.
    std::string editableText(std::int64_t sheet, DiduzCore::CellRef cell) const;
    void beginEdit(std::optional<std::string> text, bool quick, bool inFormulaBar = false);
    void userEdited(const std::string& text);
    // Stores the entry as typed input in the edited cell (one "Typing" step) and ends the edit; false,
    // with the edit left open and `editError` saying why, when a blocking validation rule or the parser
    // refuses the entry. Another caller's change commits the edit first, so nothing reshapes the sheet
    // under an open edit.
    bool commitEdit(std::optional<MoveDirection> move = std::nullopt, bool fillSelection = false);
    void cancelEdit();
    bool allowed(const std::function<void()>& check);
    bool editable(const std::vector<DiduzCore::RangeRef>& ranges, DiduzCore::EditKind kind,
                  std::optional<std::int64_t> sheet = std::nullopt);
    bool editable(DiduzCore::EditKind kind, std::optional<std::int64_t> sheet = std::nullopt);
    static std::string message(const DiduzCore::EditRuleViolation& violation);
    // Stores a value picked from a drop-down as it stands, never parsed as typed input ("Choose Value";
    // a blank or empty text clears the cell). False for a sheet outside the workbook or a protected cell.
    bool enterValue(std::int64_t sheet, DiduzCore::CellRef cell, const DiduzCore::Value& value);

    // ---- reference pointing ----
    // Whether a pointed range may go into the edit text now: a formula edit whose text ends (spaces
    // aside) with one of "=+-*/^&(,;<>:", or whose last change was a pointing.
    bool canPointReference() const;
    // Inserts the range's reference (sheet-qualified when another sheet is shown), replacing the one
    // inserted by the last pointing.
    void pointReference(const DiduzCore::RangeRef& range);
    struct EditReference {
        std::int64_t sheet = 0;
        DiduzCore::RangeRef range;
        std::int64_t colorIndex = 0;
        friend bool operator==(const EditReference&, const EditReference&) = default;
    };
    // The references of the formula being edited, resolved to sheet indexes.
    std::vector<EditReference> editReferences() const;

    // ---- sheets and selection ----
    std::int64_t sheetIndex() const;
    DiduzCore::Sheet& sheet() const;
    // Not undoable. A cell edit is committed first unless it is a formula (a formula edit stays open
    // so that references on the other sheet can be pointed at).
    void activateSheet(std::int64_t index);
    void addSheet();
    void duplicateSheet(std::int64_t at);
    void moveSheet(std::int64_t from, std::int64_t to);
    void removeSheet(std::int64_t at);
    bool renameSheet(std::int64_t at, const std::string& name);

    // ---- sheet objects (structure permission; one undoable step each) ----
    std::optional<DiduzCore::SheetObject> selectedObject() const;
    void addObject(const DiduzCore::SheetObject& object);
    void updateObject(const DiduzCore::SheetObject& object, std::string_view label);
    void removeObject(const Platform::Uuid& id);
    // Two columns right of the primary range, level with its first row, in sheet points.
    std::pair<double, double> suggestedObjectOrigin() const;
    SheetSelection selection() const;
    void setSelection(SheetSelection selection);
    void select(const DiduzCore::RangeRef& range, std::optional<DiduzCore::CellRef> active = std::nullopt,
                std::optional<std::int64_t> sheet = std::nullopt);
    void selectCell(DiduzCore::CellRef cell, bool extend, bool add);
    void selectRows(std::int64_t a, std::int64_t b, bool add);
    void selectCols(std::int64_t a, std::int64_t b, bool add);
    void selectAll();
    DiduzCore::RangeRef currentRegion(DiduzCore::CellRef around);
    void move(MoveDirection d, bool extend);
    void moveToEdge(MoveDirection d, bool extend);
    // The move after an entry (Return, Tab and their Shift forms): within a selected range the active
    // cell cycles through it; from a single cell Tab moves across and Return down, except that Return
    // after a run of Tabs goes to the next row in the column where the run started.
    void advance(MoveDirection d);
    bool goTo(std::string_view text);
    SelectionSummary selectionSummary();

    // ---- clipboard ----
    void copy(bool cut);
    void paste(DiduzCore::PasteMode mode = DiduzCore::PasteMode::all, bool transpose = false);
    void clearClipMarker();
    Pasteboard& pasteboard() const { return *services_.pasteboard; }
    // The queue of this session's main thread (where its results and timers are delivered).
    Platform::MainQueue& mainQueue() const { return *services_.mainQueue; }
    // The system beep of a refused action (silent without a desktop).
    void beep() const {
        if (services_.beep) services_.beep();
    }

    // ---- rows, columns, fill, sort, clear and style toggles (each one undoable step) ----
    // Sizes are limited to 0 ... 2000 points (not-a-number becomes 0).
    void setColumnWidth(std::int64_t firstCol, std::int64_t lastCol, double width);
    void setRowHeight(std::int64_t firstRow, std::int64_t lastRow, double height);
    void setFrozen(std::int64_t rows, std::int64_t cols);
    void setHidden(bool rows, bool hidden);
    void insertRows() { structural(true, true); }
    void insertCols() { structural(false, true); }
    void deleteRows() { structural(true, false); }
    void deleteCols() { structural(false, false); }
    void sortSelection(bool ascending);
    bool guessHeader(const DiduzCore::RangeRef& range);
    void fill(const DiduzCore::RangeRef& from, const DiduzCore::RangeRef& into);
    void fillDown();
    void fillRight();
    void clearSelection(DiduzCore::ClearMode mode);
    // Applies a style change to every selected range under `label` (format permission first).
    void applyStyle(std::string_view label, const std::function<void(DiduzCore::CellStyle&)>& change);
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleStrikethrough();
    void toggleMerge();
    enum class BorderPreset : std::uint8_t { none, all, outline, top, bottom, left, right, inside, thickOutline, topAndBottom };
    static std::string_view toString(BorderPreset preset);
    static std::optional<BorderPreset> borderPresetFromString(std::string_view raw);
    void applyBorders(BorderPreset preset, const DiduzCore::BorderEdge& edge);
    // The style of the active cell, which the format controls show.
    const DiduzCore::CellStyle& activeStyle() const;

    // ---- find and replace ----
    std::vector<FindHit> find(const std::string& text, const FindOptions& options);
    std::int64_t replaceAll(const std::string& text, const std::string& replacement, const FindOptions& options);

  private:
    struct Token {};

  public:
    // Without `engine`, one is made over the workbook; with it, `workbook` is the engine's.
    WorkbookSession(Token, DiduzCore::WorkbookPtr workbook, bool trustCachedValues, std::string locale,
                    SessionServices services, std::unique_ptr<DiduzCore::CalcEngine> engine = nullptr);

  private:
    std::map<std::string, std::shared_ptr<void>> attachments_;
    void haltCalculation();
    void publish(std::uint64_t passID, DiduzCore::RecalcStats stats);
    void afterChange(std::string_view label, MutationOrigin origin, std::int64_t revisionBefore,
                     std::int64_t changeBefore);
    std::vector<std::string> stepHistory(bool undo, MutationOrigin origin);
    void applyStep(bool undo);
    void clampSelection();
    void refuse(const std::string& message);
    void setLastCalc(DiduzCore::RecalcStats stats);
    std::optional<DiduzCore::CellRef> visibleStep(DiduzCore::CellRef c, MoveDirection d) const;
    bool hasContent(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) const;
    std::string displayText(const DiduzCore::Cell& cell) const;
    // Whether a text, typed as it stands, would become something else (a number, a date, a formula).
    bool readsAsAnotherValue(const std::string& text) const;
    void storeSelection(SheetSelection selection);
    void structural(bool rows, bool insert);
    void closeEdit();

    DiduzCore::WorkbookPtr workbook_;
    std::unique_ptr<DiduzCore::CalcEngine> engine_;
    SessionServices services_;
    Workspace* workspace_;
    std::string locale_;
    std::unique_ptr<DiduzCore::InputParser> parser_;
    DiduzCore::RecalcStats lastCalc_{};
    Signal<DiduzCore::RecalcStats> lastCalcChanged_;
    Signal<> listeners_;
    Signal<> flushers_;
    Signal<SessionMutation> mutations_;
    std::int64_t untrackedChanges_ = 0;
    MutationOrigin historyOrigin_ = MutationOrigin::interface;
    bool commandChange_ = false;  // see notifyingCommandChange()
    int oneStepDepth_ = 0;        // inside asOneStep()
    void invalidateFrom(MutationOrigin origin, bool content);
    std::map<std::int64_t, SheetSelection> viewStates_;
    // A row typed with Tab: the column the run started in and the cell Tab last landed on. Return from
    // that very cell goes to the next row in the start column; any other move ends the run.
    struct TabRun {
        std::int64_t sheetID = -1;
        std::int64_t startCol = 0;
        DiduzCore::CellRef landed;
    };
    std::optional<TabRun> tabRun_;
    // The open edit's sheet by its stable id: the edit stays with its sheet when pointing shows another.
    std::int64_t editSheetID_ = -1;

    // Background recalculation: one serial queue; the flag is the only state it shares besides the engine.
    std::unique_ptr<Platform::SerialQueue> calcQueue_;
    std::shared_ptr<std::atomic<bool>> cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t calcPassID_ = 0;

    // The internal clipboard, with the stable id of the sheet it came from: a cut moves cells only when
    // pasted on that very sheet, whatever names sheets have gained or lost since.
    std::optional<DiduzCore::CellClip> clip_;
    std::int64_t clipSheetID_ = -1;
    std::int64_t clipChangeCount_ = -1;
};

// ---- templates ----

template <class F>
auto WorkbookSession::perform(std::string_view label, MutationOrigin origin, F&& body)
    -> decltype(body(std::declval<DiduzCore::CalcEngine&>())) {
    // Inside asOneStep: the step joins the open one, which records, recalculates and tells of it.
    if (oneStepDepth_ > 0) return engine_->transaction(label, [&]() -> decltype(auto) { return body(*engine_); });
    haltCalculation();
    const std::int64_t before = modelRevision();
    const std::int64_t changes = engine_->changeCount();
    struct After {
        WorkbookSession* s;
        std::string_view label;
        MutationOrigin origin;
        std::int64_t before, changes;
        ~After() { s->afterChange(label, origin, before, changes); }
    } after{this, label, origin, before, changes};
    // Layout edits that leave a layout as it was are no part of the step (cells that end as they were
    // never are), so an edit that changes nothing leaves no step.
    return engine_->transaction(label, [&]() -> decltype(auto) {
        engine_->omitUnchangedLayout();
        return body(*engine_);
    });
}

template <class F>
void WorkbookSession::asOneStep(std::string_view label, F&& body) {
    perform(label, MutationOrigin::interface, [&](DiduzCore::CalcEngine&) {
        ++oneStepDepth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{oneStepDepth_};
        body();
    });
}

template <class F>
auto WorkbookSession::withExclusiveModel(F&& body) -> decltype(body(std::declval<DiduzCore::CalcEngine&>())) {
    haltCalculation();
    const bool pendingBefore = engine_->hasPendingWork();
    struct After {
        WorkbookSession* s;
        bool pendingBefore;
        ~After() {
            const bool pendingAfter = s->engine_->hasPendingWork();
            s->runCalc(false);
            if (pendingBefore || pendingAfter) s->invalidate(true);
        }
    } after{this, pendingBefore};
    return body(*engine_);
}

}  // namespace DiduzUI
