// Edits of a workflow's step tree by index path, as the editor's canvas makes them: insertion, addition,
// removal, copies, exchanges and drag and drop, with loops kept in the top-level list; and parameter
// names, whose rename rewrites every reference.

#include <gtest/gtest.h>

#include <algorithm>

#include "DiduzAutomation/Model/StepFields.hpp"
#include "FeatureAutomation/Workflows/WorkflowEditing.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
namespace E = FeatureAutomation::WorkflowEditing;
using O = JSONValue::Object;

// Applies edits to small workflow trees and compares the tree afterwards, mostly as one line of
// text. cell() and loop() build steps, sample() puts them together, and shape() writes a tree so
// that both order and nesting can be seen. An index path counts from 0 at each level: {2, 1} is
// the second step inside the loop at top-level place 2. The table tests give every case a tree of
// its own, so cases can be added or reordered freely. The later tests cover parameter names,
// choice lists and the decoder's limit on nested loops.
WorkflowStep cell(const std::string& text) { return WorkflowStep(StepKind::setCell, JSONValue(O{{"input", JSONValue(text)}})); }

// Starts from the step that make() gives for the kind and replaces only its body. itemsOf() wraps
// each step in an item, which carries the id the edits look for.
WorkflowStep loop(std::vector<WorkflowStep> body) {
    WorkflowStep s = WorkflowStep::make(StepKind::forEachFile);
    s.items() = Workflow::itemsOf(std::move(body));
    return s;
}

// Top level: a, b, loop(c, d), e.
Workflow sample() {
    Workflow w;
    w.steps = Workflow::itemsOf({cell("a"), cell("b"), loop({cell("c"), cell("d")}), cell("e")});
    return w;
}

// A step without an input text is shown by its kind instead, so an added sort step reads "sort".
std::string value(const WorkflowItem& item) {
    const auto* v = item.step.member("input");
    return v && v->stringValue() ? *v->stringValue() : std::string(toString(item.step.kind()));
}

// The tree as text: "a b [c d] e".
std::string shape(const std::vector<WorkflowItem>& items) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += " ";
        // Calls itself for a loop's body and puts it in brackets; an empty loop gives "[]".
        out += i.step.kind() == StepKind::forEachFile ? "[" + shape(i.step.items()) + "]" : value(i);
    }
    return out;
}

// The edit returns where the step ended up. With no result the edit was refused, and after must
// then be the untouched sample.
struct Case {
    const char* name;
    std::function<std::optional<IndexPath>(Workflow&)> edit;
    std::optional<IndexPath> result;
    const char* after;
};

// Inserting clamps an index beyond either end of a list: {99} lands at 4 and {-5} at 0. It refuses
// an empty path, a parent that is no loop, and a loop inside a loop. Adding places the step after
// the given one, so {2, 0} gives {2, 1}; a new loop cannot stay in there and goes after the
// enclosing loop, at {3}. An addition after INT64_MAX has no next index and is refused.
TEST(WorkflowEditing, EditsByIndexPathDoTheirWholeEditOrNothing) {
    // An id that no step of the sample has, for the drag that must find nothing.
    const Platform::Uuid none = Platform::Uuid::random();
    // move() has two forms. With a path and an offset it exchanges two steps: a and the loop swap
    // places, and b stays between them. With an id and a path it drags, and the path counts places
    // before the step is taken out. Dragging a from 0 to {3} therefore ends at {2}, and dragging
    // it to {2, 1} ends at {1, 1}, because the loop itself moves up by one. For the same reason b
    // at 1 dropped at {2} stays where it is.
    const std::vector<Case> cases = {
        {"insert clamps past the end", [](Workflow& w) { return E::insert(cell("x"), w, {99}); }, IndexPath{4}, "a b [c d] e x"},
        {"insert clamps below zero", [](Workflow& w) { return E::insert(cell("x"), w, {-5}); }, IndexPath{0}, "x a b [c d] e"},
        {"insert into a loop", [](Workflow& w) { return E::insert(cell("x"), w, {2, 1}); }, IndexPath{2, 1}, "a b [c x d] e"},
        {"no loop inside a loop", [](Workflow& w) { return E::insert(loop({}), w, {2, 0}); }, std::nullopt, "a b [c d] e"},
        {"insert into a step that is no loop", [](Workflow& w) { return E::insert(cell("x"), w, {0, 0}); }, std::nullopt, "a b [c d] e"},
        {"insert at an empty path", [](Workflow& w) { return E::insert(cell("x"), w, {}); }, std::nullopt, "a b [c d] e"},
        {"add after a step in a loop", [](Workflow& w) { return E::add(StepKind::sort, w, IndexPath{2, 0}); }, IndexPath{2, 1}, "a b [c sort d] e"},
        {"add a loop after a step in a loop", [](Workflow& w) { return E::add(StepKind::forEachFile, w, IndexPath{2, 0}); },
         IndexPath{3}, "a b [c d] [] e"},
        {"add without a path appends", [](Workflow& w) { return E::add(StepKind::sort, w, std::nullopt); }, IndexPath{4}, "a b [c d] e sort"},
        {"add past the largest index", [](Workflow& w) { return E::add(StepKind::sort, w, IndexPath{INT64_MAX}); }, std::nullopt, "a b [c d] e"},
        {"remove in a loop", [](Workflow& w) { return E::remove(w, {2, 1}) ? std::optional<IndexPath>(IndexPath{}) : std::nullopt; },
         IndexPath{}, "a b [c] e"},
        {"remove out of range", [](Workflow& w) { return E::remove(w, {2, 5}) ? std::optional<IndexPath>(IndexPath{}) : std::nullopt; },
         std::nullopt, "a b [c d] e"},
        {"duplicate a loop", [](Workflow& w) { return E::duplicate(w, {2}); }, IndexPath{3}, "a b [c d] [c d] e"},
        {"exchange two places away", [](Workflow& w) { return E::move(w, {0}, 2); }, IndexPath{2}, "[c d] b a e"},
        {"exchange before the start", [](Workflow& w) { return E::move(w, {0}, -1); }, std::nullopt, "a b [c d] e"},
        {"exchange by an offset that overflows", [](Workflow& w) { return E::move(w, {1}, INT64_MAX); }, std::nullopt, "a b [c d] e"},
        {"exchange by nothing", [](Workflow& w) { return E::move(w, {1}, 0); }, IndexPath{1}, "a b [c d] e"},
        {"drag in front of a later step", [](Workflow& w) { return E::move(w.steps[0].id, w, {3}); }, IndexPath{2}, "b [c d] a e"},
        {"drag into a loop that moves up", [](Workflow& w) { return E::move(w.steps[0].id, w, {2, 1}); }, IndexPath{1, 1}, "b [c a d] e"},
        {"drag out of a loop to the end", [](Workflow& w) { return E::move(w.steps[2].step.items()[0].id, w, {4}); }, IndexPath{4},
         "a b [d] e c"},
        {"drag onto its own place", [](Workflow& w) { return E::move(w.steps[1].id, w, {2}); }, IndexPath{1}, "a b [c d] e"},
        {"drag a loop into a list", [](Workflow& w) { return E::move(w.steps[2].id, w, {2, 0}); }, std::nullopt, "a b [c d] e"},
        {"drag an unknown id", [none](Workflow& w) { return E::move(none, w, {0}); }, std::nullopt, "a b [c d] e"},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so that an edit that was wrongly applied shows up only under
        // its own name.
        Workflow w = sample();
        const auto got = c.edit(w);
        EXPECT_EQ(got, c.result) << c.name;
        EXPECT_EQ(shape(w.steps), c.after) << c.name;
    }
}

TEST(WorkflowEditing, CopiesGetFreshIdsAndLoopsKeepTheirBodyOnUpdate) {
    Workflow w = sample();
    ASSERT_TRUE(E::duplicate(w, {2}));
    // Fresh ids are needed in the copy's body as well as on the loop itself: steps are found by
    // id, and a shared id would make path() ambiguous. The lookup below must find the copied d at
    // {3, 1}, not the original at {2, 1}.
    EXPECT_NE(w.steps[3].id, w.steps[2].id);
    EXPECT_NE(w.steps[3].step.items()[0].id, w.steps[2].step.items()[0].id);
    EXPECT_EQ(E::path(w.steps[3].step.items()[1].id, w), (IndexPath{3, 1}));

    // Has settings but no steps. update() must take over the settings and keep the body already in
    // the tree, or changing a pattern would empty the loop.
    WorkflowStep other = WorkflowStep(StepKind::forEachFile, JSONValue(O{{"folder", JSONValue("/in")}, {"pattern", JSONValue("*.tsv")}}));
    E::update(other, w, {2});
    EXPECT_EQ(shape(w.steps[2].step.items()), "c d");
    EXPECT_EQ(*w.steps[2].step.member("pattern")->stringValue(), "*.tsv");

    E::setPolicy(ErrorPolicy::continue_, w, {2, 0});
    EXPECT_EQ(w.steps[2].step.items()[0].onError, ErrorPolicy::continue_);
    // Passing no policy clears the step's own setting; it does not store a default.
    E::setPolicy(std::nullopt, w, {2, 0});
    EXPECT_FALSE(w.steps[2].step.items()[0].onError);
}

// changedInPlace() has two kinds of empty answer. An empty list means that no step changed, as
// when only the workflow's name did. No list at all means that steps were added, removed, moved or
// changed to another kind, so paths in the old tree no longer match those in the new one.
TEST(WorkflowEditing, ChangesInPlaceNameTheirStepsAndAnythingElseNamesNone) {
    using Paths = std::vector<IndexPath>;
    // Puts the paths in a fixed order, so the test does not depend on the order in which they are
    // reported. {2} sorts before {2, 0}.
    const auto sorted = [](std::optional<Paths> p) {
        if (p) std::sort(p->begin(), p->end());
        return p;
    };
    const struct {
        const char* name;
        std::function<void(Workflow&)> edit;
        std::optional<Paths> changed;
    } cases[] = {
        {"nothing", [](Workflow&) {}, Paths{}},
        {"the workflow's own settings", [](Workflow& w) { w.name = "Renamed"; w.summary = "Other"; }, Paths{}},
        {"one step", [](Workflow& w) { E::update(cell("b2"), w, {1}); }, Paths{{1}}},
        {"a step in a loop", [](Workflow& w) { E::update(cell("d2"), w, {2, 1}); }, Paths{{2, 1}}},
        {"a loop's own settings",
         [](Workflow& w) { E::update(WorkflowStep(StepKind::forEachFile, JSONValue(O{{"pattern", JSONValue("*.tsv")}})), w, {2}); },
         Paths{{2}}},
        {"a loop and its body", [](Workflow& w) {
             // The loop and its step are both changed, so both paths are listed. A change to the
             // body alone, as in the case of {2, 1}, does not list the loop.
             E::setPolicy(ErrorPolicy::continue_, w, {2});
             E::update(cell("c2"), w, {2, 0});
         }, Paths{{2}, {2, 0}}},
        {"a policy and a step", [](Workflow& w) {
             E::setPolicy(ErrorPolicy::stop, w, {0});
             E::update(cell("e2"), w, {3});
         }, Paths{{0}, {3}}},
        {"an insert", [](Workflow& w) { E::insert(cell("z"), w, {1}); }, std::nullopt},
        {"a removal in a loop", [](Workflow& w) { E::remove(w, {2, 0}); }, std::nullopt},
        {"a move", [](Workflow& w) { E::move(w, {0}, 1); }, std::nullopt},
        {"a step of another kind with the same id", [](Workflow& w) { w.steps[1].step = WorkflowStep::make(StepKind::recalculate); }, std::nullopt},
    };
    for (const auto& c : cases) {
        const Workflow before = sample();
        // A copy and not a second sample(), so that the steps have the same ids on both sides.
        Workflow after = before;
        c.edit(after);
        EXPECT_EQ(sorted(E::changedInPlace(before, after)), c.changed) << c.name;
    }
}

TEST(WorkflowEditing, FreshParameterNamesSkipTakenOnesAndGiveUpOnAnImpossibleBase) {
    Workflow w;
    EXPECT_EQ(E::freshParameterName("value", w), "value");
    w.parameters = {WorkflowParameter::make("value", ""), WorkflowParameter::make("value2", "")};
    // The bare name and value2 are taken, so the number goes on to 3.
    EXPECT_EQ(E::freshParameterName("value", w), "value3");
    // A name may not begin with a digit, and no number at the end can mend that, so the search
    // gives up.
    EXPECT_EQ(E::freshParameterName("9lives", w), std::nullopt);
    // No parameter is called date here, yet the name is not free: the rename test below refuses it
    // as well.
    EXPECT_EQ(E::freshParameterName("date", w), "date2");
}

TEST(WorkflowEditing, ChoicesAreSplitAtCommasTrimmedAndKeptAsTyped) {
    // Blanks and tabs around a choice are removed and empty entries dropped. Inside the list
    // nothing is merged: North given twice stays twice, in the order typed.
    EXPECT_EQ(E::choicesFromText("a,  b\t ,, c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(E::choicesFromText("North, O'Brien, North"), (std::vector<std::string>{"North", "O'Brien", "North"}));
    EXPECT_EQ(E::choicesFromText(" , ,"), std::vector<std::string>{});
    // The text form joins with a comma and one blank, so uneven spacing is evened out on the way
    // back.
    EXPECT_EQ(E::choicesText(E::choicesFromText("a,  b\t ,, c")), "a, b, c");
}

TEST(WorkflowEditing, RenamingAParameterRewritesEveryReference) {
    Workflow w;
    // The other two parameters are there to catch careless replacing: copy refers to source in its
    // default value, and sources merely begins with the same letters.
    w.parameters = {WorkflowParameter::make("source", "Source file"), WorkflowParameter::make("copy", "copy", WorkflowParameter::Kind::text, "{{source}} copy"),
                    WorkflowParameter::make("sources", "source")};
    // Covers a reference with blanks inside the braces, one with a suffix after a dot, and one in
    // a step nested in the loop.
    WorkflowStep looped = WorkflowStep(StepKind::forEachFile, JSONValue(O{{"folder", JSONValue("{{ source }}")}, {"pattern", JSONValue("{{source.ext}}")}}));
    looped.items() = Workflow::itemsOf({cell("{{source.basename}}")});
    w.steps = Workflow::itemsOf({cell("{{source}} {{ source }} {{sources}}"), looped});
    const auto ids = std::vector{w.steps[0].id, w.steps[1].id};

    ASSERT_TRUE(E::renameParameter("source", "ledger", w));
    EXPECT_EQ(w.parameters[0].name, "ledger");
    EXPECT_EQ(w.parameters[0].label, "Source file");
    EXPECT_EQ(w.parameters[1].defaultValue, "{{ledger}} copy");
    EXPECT_EQ(w.parameters[2].label, "source");  // only the renamed parameter's own label follows
    // Blanks inside the braces are not kept: "{{ source }}" comes back as "{{ledger}}". The longer
    // name sources is left alone.
    EXPECT_EQ(value(w.steps[0]), "{{ledger}} {{ledger}} {{sources}}");
    EXPECT_EQ(*w.steps[1].step.member("folder")->stringValue(), "{{ledger}}");
    EXPECT_EQ(*w.steps[1].step.member("pattern")->stringValue(), "{{ledger.ext}}");
    EXPECT_EQ(value(w.steps[1].step.items()[0]), "{{ledger.basename}}");
    // The rename rewrites the steps where they are; with new ids, anything that refers to a step
    // by its id would lose it.
    EXPECT_EQ((std::vector{w.steps[0].id, w.steps[1].id}), ids);

    const Workflow before = w;
    // Refused in turn: two names that are not free although no parameter has them, a digit in
    // front, a blank, a hyphen, another parameter's name, and the parameter's own present name.
    for (const char* bad : {"date", "input", "1st", "two words", "a-b", "sources", "ledger"})
        EXPECT_FALSE(E::renameParameter("ledger", bad, w)) << bad;
    EXPECT_FALSE(E::renameParameter("missing", "fresh", w));
    // Compares the whole workflow, so a refused rename may not leave even one reference rewritten.
    EXPECT_EQ(w, before);
}

TEST(WorkflowDecoding, LoopsNestedTooDeepAreRefusedWithTheDepth) {
    const auto nested = [](int depth) {
        std::string item = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"setCell","settings":{}})";
        // Builds from the inside out: depth 0 is the single setCell step, and each turn wraps what
        // is there in one more loop.
        for (int i = 0; i < depth; ++i)
            item = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"forEachFile","settings":{"steps":[)" + item + "]}}";
        return R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","name":"Deep","steps":[)" + item + "]}";
    };
    // Eight loops are the most that is accepted and nine the first refused, so the two calls pin
    // the limit from both sides.
    EXPECT_NO_THROW(Workflow::decode(nested(8)));
    try {
        Workflow::decode(nested(9));
        // Reached only if decode() returned without throwing.
        FAIL() << "nine loops deep decoded";
    } catch (const WorkflowDecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("nested more than 8 deep"), std::string::npos) << e.what();
    }
    // Far beyond the limit the refusal must still be the decoder's own exception, the one type a
    // caller has to catch.
    EXPECT_THROW(Workflow::decode(nested(300)), WorkflowDecodeError);
}

}  // namespace
