// The graph's small dependents list against std::vector: every operation the graph uses, on lists that
// stay inside the inline room, fill it exactly, and grow past it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/KeyList.hpp"

using namespace DiduzCore;

namespace {

// Reads the list through its iterators, so order is compared too and a failure prints the keys.
std::vector<std::uint64_t> asVector(const KeyList& list) { return {list.begin(), list.end()}; }

enum class Op { Push, PopBack, EraseFirst, EraseMiddle, InsertFront, InsertEnd, Clear, CopyIn, MoveIn, Swap };

// One operation on one starting list. The start decides whether the list is inline or on the heap
// beforehand, and the keys decide where it ends up.
struct Case {
    std::string name;
    std::vector<std::uint64_t> start;  // pushed one by one
    Op op;
    std::vector<std::uint64_t> keys;  // what the operation adds, if anything
};

// Applies the same operation to the list and to its model; copy, move and swap take their second list
// from the case's keys.
void apply(const Case& c, KeyList& list, std::vector<std::uint64_t>& model) {
    switch (c.op) {
        case Op::Push:
            for (const std::uint64_t k : c.keys) {
                list.push_back(k);
                model.push_back(k);
            }
            break;
        case Op::PopBack:
            // Needs a start that is not empty, as erasing the first key does; std::vector has the
            // same precondition.
            list.pop_back();
            model.pop_back();
            break;
        case Op::EraseFirst:
            list.erase(list.begin());
            model.erase(model.begin());
            break;
        case Op::EraseMiddle:
            // Removes everything but the first and last key, so the start needs at least two: {1,
            // 2, 3, 4, 5} becomes {1, 5}, while {1, 2} gives an empty range and must stay as it
            // is.
            list.erase(list.begin() + 1, list.end() - 1);
            model.erase(model.begin() + 1, model.end() - 1);
            break;
        case Op::InsertFront:
            // The keys already there have to move up behind the new ones, also when the list grows
            // in the same step: {1, 2} with {7, 8} becomes {7, 8, 1, 2}.
            list.insert(list.begin(), c.keys.begin(), c.keys.end());
            model.insert(model.begin(), c.keys.begin(), c.keys.end());
            break;
        case Op::InsertEnd:
            list.insert(list.end(), c.keys.begin(), c.keys.end());
            model.insert(model.end(), c.keys.begin(), c.keys.end());
            break;
        case Op::Clear:
            list.clear();
            model.clear();
            break;
        case Op::CopyIn: {
            const KeyList source(c.keys.begin(), c.keys.end());
            list = source;
            model = c.keys;
            EXPECT_EQ(asVector(source), c.keys) << "the source of a copy keeps its keys";
            break;
        }
        case Op::MoveIn: {
            KeyList source(c.keys.begin(), c.keys.end());
            list = std::move(source);
            // Copied from the case, since the source has already been moved from.
            model = c.keys;
            EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
            source.push_back(99);         // and usable
            EXPECT_EQ(asVector(source), std::vector<std::uint64_t>{99});
            break;
        }
        case Op::Swap: {
            KeyList other(c.keys.begin(), c.keys.end());
            std::vector<std::uint64_t> otherModel = c.keys;
            // Kept so that both sides of the swap are checked: the other list here, the first one
            // by the caller.
            const std::vector<std::uint64_t> before = model;
            list.swap(other);
            model.swap(otherModel);
            EXPECT_EQ(asVector(other), before);
            break;
        }
    }
}

// The inline room holds two keys, so a third moves the list to the heap. The cases pair the
// operations with starts and results on either side of that border, because moving between the two
// kinds of storage is where keys could be lost or their memory mishandled.
TEST(KeyList, MatchesAStandardVector) {
    const std::vector<Case> cases = {
        {"push into empty", {}, Op::Push, {1}},
        {"push fills the inline room", {1}, Op::Push, {2}},
        {"push past the inline room", {1, 2}, Op::Push, {3}},
        {"push far past the inline room", {}, Op::Push, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"pop back inline", {1, 2}, Op::PopBack, {}},
        {"pop back on the heap", {1, 2, 3}, Op::PopBack, {}},
        {"erase first inline", {1, 2}, Op::EraseFirst, {}},
        {"erase first on the heap", {1, 2, 3, 4, 5}, Op::EraseFirst, {}},
        {"erase a middle run", {1, 2, 3, 4, 5}, Op::EraseMiddle, {}},
        {"erase an empty middle run", {1, 2}, Op::EraseMiddle, {}},
        {"insert at front grows", {1, 2}, Op::InsertFront, {7, 8}},
        {"insert at front inline", {1}, Op::InsertFront, {7}},
        {"insert at end grows", {1}, Op::InsertEnd, {7, 8, 9}},
        {"insert nothing", {1, 2, 3}, Op::InsertEnd, {}},
        {"clear inline", {1, 2}, Op::Clear, {}},
        {"clear on the heap", {1, 2, 3, 4}, Op::Clear, {}},
        {"copy inline over heap", {1, 2, 3, 4}, Op::CopyIn, {5}},
        {"copy heap over inline", {1}, Op::CopyIn, {5, 6, 7, 8}},
        {"move heap over heap", {1, 2, 3}, Op::MoveIn, {5, 6, 7, 8}},
        {"move inline over heap", {1, 2, 3}, Op::MoveIn, {5, 6}},
        {"move heap over empty", {}, Op::MoveIn, {5, 6, 7}},
        {"swap inline with heap", {1, 2}, Op::Swap, {5, 6, 7}},
        {"swap heap with empty", {1, 2, 3}, Op::Swap, {}},
        {"swap inline with inline", {1}, Op::Swap, {5, 6}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure reported below, including those from apply().
        SCOPED_TRACE(c.name);
        KeyList list;
        std::vector<std::uint64_t> model;
        // Pushing one by one lets the list reach the heap through its own growth.
        for (const std::uint64_t k : c.start) {
            list.push_back(k);
            model.push_back(k);
        }
        apply(c, list, model);
        EXPECT_EQ(asVector(list), model);
        EXPECT_EQ(list.size(), model.size());
        EXPECT_EQ(list.empty(), model.empty());
        EXPECT_GE(list.capacity(), list.size());
        // The capacity alone must tell where the keys live. Whether a list that shrinks goes back
        // to the inline room is left open; onHeap() and capacity() just have to agree.
        EXPECT_EQ(list.onHeap(), list.capacity() > KeyList::inlineCapacity);
        // Still a working list afterwards: it grows on from whatever state the operation left.
        for (std::uint64_t k = 100; k < 105; ++k) {
            // Five more keys take even an empty list past the inline room, so each case ends with
            // a list on the heap.
            list.push_back(k);
            model.push_back(k);
        }
        EXPECT_EQ(asVector(list), model);
        // Copies a list on the heap; equality is checked by the list's own operator and again
        // through the model.
        const KeyList copy = list;
        EXPECT_TRUE(copy == list);
        EXPECT_EQ(asVector(copy), model);
    }
}

}  // namespace
