/*
 * Edits a workflow's tree of steps through index paths and reports the outcome as an optional or a
 * bool. Look-ups and edits both start at resolve, which walks from the top-level list into loop
 * bodies; edits then go through mutate, which hands the list it found to a lambda that checks or
 * clamps the last index. A path {2, 0} splits into the container {2} and position 0: the first
 * item in the body of the loop at 2. The later functions compare two versions of a tree, and carry
 * a parameter's new name into the defaults and steps that refer to it. No state is kept between
 * calls.
 */
#include "FeatureAutomation/Workflows/WorkflowEditing.hpp"

#include <algorithm>

#include "DiduzAutomation/Model/WorkflowVariables.hpp"

namespace FeatureAutomation::WorkflowEditing {

using DiduzAutomation::JSONValue;

namespace {

bool isLoop(const WorkflowStep& step) { return step.kind() == StepKind::forEachFile; }

// The sign is tested before the cast to unsigned. With three items, 0 to 2 pass, while -1 and 3 do
// not.
bool inRange(std::int64_t i, std::size_t size) { return i >= 0 && static_cast<std::uint64_t>(i) < size; }

// The builtin returns true when the exact sum does not fit in 64 bits, so a huge offset gives none
// instead of signed overflow, which is undefined in C++.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The path must not be empty, as end() - 1 would then lie before begin(). Callers rule that out
// first.
IndexPath containerOf(const IndexPath& path) { return IndexPath(path.begin(), path.end() - 1); }

IndexPath appended(IndexPath path, std::int64_t index) {
    path.push_back(index);
    return path;
}

// The list the container path names, for reading.
const std::vector<WorkflowItem>* resolve(const Workflow& workflow, const IndexPath& container) {
    // An empty container skips the loop below and gives the top-level list. For {2}, item 2 must
    // exist and be a loop, and its body becomes the list. An index out of range or an item of
    // another kind ends the walk with null.
    const std::vector<WorkflowItem>* list = &workflow.steps;
    for (const std::int64_t index : container) {
        if (!inRange(index, list->size())) return nullptr;
        const auto& item = (*list)[static_cast<std::size_t>(index)];
        if (!isLoop(item.step)) return nullptr;
        list = &item.step.items();
    }
    return list;
}

// Shares the walk of the const overload. Casting the const away is allowed because the workflow
// passed in here is not const.
std::vector<WorkflowItem>* resolve(Workflow& workflow, const IndexPath& container) {
    return const_cast<std::vector<WorkflowItem>*>(resolve(static_cast<const Workflow&>(workflow), container));
}

}  // namespace

std::optional<WorkflowItem> item(const Workflow& workflow, const IndexPath& path) {
    if (path.empty()) return std::nullopt;
    const auto* list = resolve(workflow, containerOf(path));
    if (!list || !inRange(path.back(), list->size())) return std::nullopt;
    return (*list)[static_cast<std::size_t>(path.back())];
}

// The pointer leads into the workflow's own vector, so an insertion or removal in that list can
// leave it dangling. Use item when the value must outlive an edit.
const WorkflowItem* itemAt(const Workflow& workflow, const IndexPath& path) {
    if (path.empty()) return nullptr;
    const auto* list = resolve(workflow, containerOf(path));
    if (!list || !inRange(path.back(), list->size())) return nullptr;
    return &(*list)[static_cast<std::size_t>(path.back())];
}

// A loop with an empty body gives an empty vector, while a path that names no list gives none.
std::optional<std::vector<WorkflowItem>> items(const Workflow& workflow, const IndexPath& container) {
    const auto* list = resolve(workflow, container);
    if (!list) return std::nullopt;
    return *list;
}

// Searches the flattened tree from its start, so items inside loop bodies are found as well, and
// the first match wins.
std::optional<IndexPath> path(const Platform::Uuid& id, const Workflow& workflow) {
    for (const auto& entry : workflow.flattened())
        if (entry.item->id == id) return IndexPath(entry.path.begin(), entry.path.end());
    return std::nullopt;
}

// True says that the list was found and `edit` was called, not that something changed: the lambda
// may still refuse the last index. That is why remove and both moves track their own result.
bool mutate(Workflow& workflow, const IndexPath& container, const std::function<void(std::vector<WorkflowItem>&)>& edit) {
    // The lists are held in place (a loop's body is a member of its step), so editing the resolved list
    // is writing it back along the way; the loop's folder, pattern and isolation are untouched.
    auto* list = resolve(workflow, container);
    if (!list) return false;
    edit(*list);
    return true;
}

std::optional<IndexPath> insert(const WorkflowStep& step, Workflow& workflow, const IndexPath& at) {
    if (at.empty()) return std::nullopt;
    const IndexPath container = containerOf(at);
    // Checked before mutate so that a refused loop leaves the list untouched. A loop is accepted
    // just where the container is empty, which is the top level.
    if (isLoop(step) && !container.empty()) return std::nullopt;
    std::int64_t placed = 0;
    const bool done = mutate(workflow, container, [&](std::vector<WorkflowItem>& list) {
        // In a list of three, position -1 becomes 0 and 9 becomes 3, the end. The caller gets the
        // path with the clamped position, so it names the new item.
        placed = std::clamp<std::int64_t>(at.back(), 0, static_cast<std::int64_t>(list.size()));
        list.insert(list.begin() + placed, WorkflowItem{Platform::Uuid::random(), step, std::nullopt});
    });
    if (!done) return std::nullopt;
    return appended(container, placed);
}

std::optional<IndexPath> add(StepKind kind, Workflow& workflow, const std::optional<IndexPath>& after) {
    const WorkflowStep step = WorkflowStep::make(kind);
    if (!after || after->empty()) return insert(step, workflow, {static_cast<std::int64_t>(workflow.steps.size())});
    // After {1, 0}, a plain step goes to {1, 1}, in the same body. A loop may not go there, so it
    // falls through to the code below and lands at {2}, behind the outer loop.
    if (after->size() == 1 || kind != StepKind::forEachFile) {
        const auto next = checkedAdd(after->back(), 1);
        if (!next) return std::nullopt;
        return insert(step, workflow, appended(containerOf(*after), *next));
    }
    const auto next = checkedAdd(after->front(), 1);
    if (!next) return std::nullopt;
    return insert(step, workflow, {*next});
}

std::optional<WorkflowItem> remove(Workflow& workflow, const IndexPath& at) {
    if (at.empty()) return std::nullopt;
    std::optional<WorkflowItem> removed;
    // The result of mutate can be ignored: with an unknown container or index the lambda assigns
    // nothing and `removed` stays empty.
    mutate(workflow, containerOf(at), [&](std::vector<WorkflowItem>& list) {
        if (!inRange(at.back(), list.size())) return;
        removed = list[static_cast<std::size_t>(at.back())];
        list.erase(list.begin() + at.back());
    });
    return removed;
}

std::optional<IndexPath> duplicate(Workflow& workflow, const IndexPath& at) {
    auto original = item(workflow, at);
    if (!original) return std::nullopt;
    WorkflowItem copy = *original;
    copy.id = Platform::Uuid::random();
    // Without new ids the copy's body would share ids with the original's, and path would find the
    // original for both.
    for (auto& inner : copy.step.items()) inner.id = Platform::Uuid::random();
    const std::int64_t position = at.back() + 1;  // in range: at.back() indexes a list
    mutate(workflow, containerOf(at), [&](std::vector<WorkflowItem>& list) { list.insert(list.begin() + position, copy); });
    return appended(containerOf(at), position);
}

// Both positions are checked before the swap, so a step at either end of its list stays put and
// the answer is none. Items do not leave their list here, so a top-level loop remains at the top
// level. Offset 0 succeeds and returns the same path.
std::optional<IndexPath> move(Workflow& workflow, const IndexPath& at, std::int64_t offset) {
    if (at.empty()) return std::nullopt;
    const auto target = checkedAdd(at.back(), offset);
    if (!target) return std::nullopt;
    bool exchanged = false;
    mutate(workflow, containerOf(at), [&](std::vector<WorkflowItem>& list) {
        if (!inRange(at.back(), list.size()) || !inRange(*target, list.size())) return;
        std::swap(list[static_cast<std::size_t>(at.back())], list[static_cast<std::size_t>(*target)]);
        exchanged = true;
    });
    if (!exchanged) return std::nullopt;
    return appended(containerOf(at), *target);
}

std::optional<IndexPath> move(const Platform::Uuid& id, Workflow& workflow, const IndexPath& before) {
    const auto source = path(id, workflow);
    if (!source || before.empty()) return std::nullopt;
    const auto moved = item(workflow, *source);
    IndexPath container = containerOf(before);
    std::int64_t position = before.back();
    if (isLoop(moved->step) && !container.empty()) return std::nullopt;
    // The drop path starts with the whole source path, so it lies inside the moved loop. Removing
    // the loop would take the destination away with it.
    if (before.size() > source->size() && std::equal(source->begin(), source->end(), before.begin())) return std::nullopt;
    if (!resolve(workflow, container)) return std::nullopt;

    // Removal and insertion are done on a copy, so a failed insertion cannot lose the item. The
    // original is replaced in one step at the end.
    Workflow copy = workflow;
    remove(copy, *source);
    const IndexPath sourceContainer = containerOf(*source);
    const std::size_t depth = source->size() - 1;
    // The removal shifts the later siblings of the moved item down by one, in the destination's own
    // path as well as in the list it names.
    if (container.size() >= source->size() && std::equal(sourceContainer.begin(), sourceContainer.end(), container.begin()) &&
        source->back() < container[depth])
        --container[depth];
    // Indexes in `before` count the list with the item still in it. Moving {0} before {2} in a, b,
    // c removes a, lowers the position to 1 and gives b, a, c. Moving {0} before {2, 1} lowers the
    // container to {1} instead and leaves position 1 alone. At most one of the two corrections
    // applies, since the first needs a container longer than the source's own.
    if (sourceContainer == container && source->back() < position) --position;
    std::int64_t placed = 0;
    const bool done = mutate(copy, container, [&](std::vector<WorkflowItem>& list) {
        placed = std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(list.size()));
        list.insert(list.begin() + placed, *moved);
    });
    if (!done) return std::nullopt;
    workflow = std::move(copy);
    return appended(container, placed);
}

void update(WorkflowStep step, Workflow& workflow, const IndexPath& at) {
    if (at.empty()) return;
    mutate(workflow, containerOf(at), [&](std::vector<WorkflowItem>& list) {
        if (!inRange(at.back(), list.size())) return;
        auto& target = list[static_cast<std::size_t>(at.back())];
        // The body must be taken out before the assignment below overwrites the target. When the
        // target is not a loop, a new loop keeps the body it came with.
        if (isLoop(step) && isLoop(target.step)) step.items() = std::move(target.step.items());  // the body moves over
        target.step = std::move(step);
    });
}

void setPolicy(std::optional<ErrorPolicy> policy, Workflow& workflow, const IndexPath& at) {
    if (at.empty()) return;
    mutate(workflow, containerOf(at), [&](std::vector<WorkflowItem>& list) {
        if (inRange(at.back(), list.size())) list[static_cast<std::size_t>(at.back())].onError = policy;
    });
}

namespace {

// A loop's settings apart from its body.
bool sameOwnSettings(const WorkflowStep& a, const WorkflowStep& b) {
    // For loops both sides are copied and their bodies emptied, so that a change inside the body
    // does not mark the loop itself.
    if (!isLoop(a)) return a == b;
    WorkflowStep x = a, y = b;
    x.items().clear();
    y.items().clear();
    return x == y;
}

// `at` is the running path, pushed and popped around each item, and `out` collects copies of it.
// Body items are added before their loop: a changed first item and a changed folder in loop 1 give
// {1, 0}, then {1}. On false both hold partial results, which changedInPlace drops.
bool collectChanges(const std::vector<WorkflowItem>& a, const std::vector<WorkflowItem>& b, IndexPath& at, std::vector<IndexPath>& out) {
    if (a.size() != b.size()) return false;
    // Ids and kinds of the whole list are compared first, so the pass below can pair items by
    // position.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].step.kind() != b[i].step.kind()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        at.push_back(static_cast<std::int64_t>(i));
        if (isLoop(a[i].step)) {
            const std::size_t before = out.size();
            if (!collectChanges(a[i].step.items(), b[i].step.items(), at, out)) return false;
            // With its body unchanged, the whole steps compare; else the loop's own settings alone.
            const bool same = out.size() == before ? a[i].step == b[i].step : sameOwnSettings(a[i].step, b[i].step);
            if (!same || a[i].onError != b[i].onError) out.push_back(at);
        } else if (a[i].onError != b[i].onError || !(a[i].step == b[i].step)) {
            out.push_back(at);
        }
        at.pop_back();
    }
    return true;
}

}  // namespace

std::optional<std::vector<IndexPath>> changedInPlace(const Workflow& before, const Workflow& after) {
    std::vector<IndexPath> out;
    IndexPath at;
    if (!collectChanges(before.steps, after.steps, at, out)) return std::nullopt;
    return out;
}

std::optional<std::string> freshParameterName(const std::string& base, const Workflow& workflow) {
    // A bound on the search: a base that can never form a valid name (a leading digit) would otherwise
    // never end, and no workflow holds anywhere near this many parameters.
    constexpr int maxTries = 10'000;
    for (int n = 1; n <= maxTries; ++n) {
        // With "who" and "who2" taken, the candidates run "who", "who2", "who3", and the third is
        // returned if it is valid.
        const std::string candidate = n == 1 ? base : base + std::to_string(n);
        const bool taken = std::any_of(workflow.parameters.begin(), workflow.parameters.end(),
                                       [&](const auto& p) { return p.name == candidate; });
        if (!taken && DiduzAutomation::WorkflowParameter::isValidName(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string rewriteReferences(const std::string& text, const std::string& from, const std::string& to) {
    if (text.find("{{") == std::string::npos) return text;
    std::string out = text;
    for (const auto& ref : DiduzAutomation::WorkflowVariables::references(text)) {
        if (ref.name != from) continue;
        std::string replacement = "{{" + to;
        for (const auto& m : ref.modifiers) replacement += "." + m;
        replacement += "}}";
        // Replaces each occurrence of this spelling and resumes behind the inserted text, so a
        // replacement is not searched again. A second reference with the same spelling then finds
        // nothing left to do.
        for (std::size_t at = out.find(ref.text); at != std::string::npos; at = out.find(ref.text, at + replacement.size()))
            out.replace(at, ref.text.size(), replacement);
    }
    return out;
}

namespace {

// The try block surrounds one item, so a step that cannot be rebuilt does not stop the steps after
// it. A loop's body is rewritten by its own call, where the same holds for each inner step.
void rewriteItems(std::vector<WorkflowItem>& list, const std::string& from, const std::string& to) {
    const auto rewrite = [&](const std::string& s) { return rewriteReferences(s, from, to); };
    for (auto& it : list) {
        try {
            JSONValue settings = it.step.settings();
            if (isLoop(it.step)) {
                auto body = it.step.items();
                rewriteItems(body, from, to);
                for (const char* key : {"folder", "pattern"})
                    if (auto v = settings.at(key); v && v->stringValue()) settings.set(key, JSONValue(rewrite(*v->stringValue())));
                // The loop is rebuilt with an empty list of steps and gets the rewritten body
                // afterwards, so the body does not have to pass through the settings.
                settings.set("steps", JSONValue(JSONValue::Array{}));
                WorkflowStep rebuilt(it.step.kind(), settings);
                rebuilt.items() = std::move(body);
                it.step = std::move(rebuilt);
            } else {
                it.step = WorkflowStep(it.step.kind(), settings.mapStrings(rewrite));
            }
        } catch (const std::exception&) {
            // A step whose rewritten settings no longer build keeps its settings as they were.
        }
    }
}

}  // namespace

std::vector<std::string> choicesFromText(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the end of the text, where the piece is empty and dropped. For "a, b,"
    // the pieces are "a", "b" and an empty one, and the next start lies past the end.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string_view piece = text.substr(start, comma - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

std::string choicesText(const std::vector<std::string>& choices) {
    std::string out;
    for (const auto& c : choices) out += (out.empty() ? "" : ", ") + c;
    return out;
}

bool renameParameter(const std::string& from, const std::string& to, Workflow& workflow) {
    auto& params = workflow.parameters;
    // The checks down to the look-up of `from` come before the first change, so a refusal leaves
    // the workflow as it was.
    if (to == from || !DiduzAutomation::WorkflowParameter::isValidName(to) || params.empty()) return false;
    if (std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.name == to; })) return false;
    const auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.name == from; });
    if (it == params.end()) return false;
    it->name = to;
    // A label that merely repeated the old name follows it; one worded differently stays.
    if (it->label == from) it->label = to;
    // The defaults of the other parameters may refer to the renamed one too, so each is rewritten.
    for (auto& p : params)
        if (p.defaultValue) p.defaultValue = rewriteReferences(*p.defaultValue, from, to);
    rewriteItems(workflow.steps, from, to);
    return true;
}

}  // namespace FeatureAutomation::WorkflowEditing
