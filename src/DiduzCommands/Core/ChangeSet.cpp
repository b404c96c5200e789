/*
 * Sums up a change set in one line, folds a later change set into an earlier one, and carries
 * change sets to JSON and back. The member names are spelled out twice, in write() and in
 * fromJSON(), so a key added or renamed in one must follow in the other; json() only runs write()
 * into a tree. Reading passes through the strict helpers at the top, which carry the path walked
 * so far, so that an exception points at the member that stopped it. A failed read returns no
 * partial result.
 */
#include "DiduzCommands/Core/ChangeSet.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace DiduzCommands {

namespace {

using K = JSONDecodingError::Kind;
using Path = std::vector<JSONDecodingError::PathElement>;

// The plural is a bare "s" for any number but 1: "1 cell", "3 cells", "0 cells".
std::string counted(std::int64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Strict readers for the members of the JSON form.
const JSONValue& need(const JSONValue& o, const std::string& key, const Path& path) {
    if (!o.isObject()) throw JSONDecodingError(K::typeMismatch, path, "Expected an object.");
    // A missing key is reported at the path of the object that lacks it, with the key passed
    // separately; a null is reported at the path of the member itself, one element longer.
    if (!o.contains(key)) throw JSONDecodingError(K::keyNotFound, path, "No value for key " + key + ".", key);
    if (o[key].isNull()) {
        Path at = path;
        at.emplace_back(key);
        throw JSONDecodingError(K::valueNotFound, at, "Expected a value but found null.");
    }
    return o[key];
}
Path join(Path p, JSONDecodingError::PathElement e) {
    p.push_back(std::move(e));
    return p;
}
std::string needString(const JSONValue& o, const std::string& key, const Path& path) {
    const JSONValue& v = need(o, key, path);
    if (!v.isString()) throw JSONDecodingError(K::typeMismatch, join(path, key), "Expected a string.");
    return *v.stringValue();
}
std::int64_t needInt(const JSONValue& o, const std::string& key, const Path& path) {
    auto i = need(o, key, path).intValue();
    if (!i) throw JSONDecodingError(K::typeMismatch, join(path, key), "Expected an integer.");
    return *i;
}
bool needBool(const JSONValue& o, const std::string& key, const Path& path) {
    auto b = need(o, key, path).boolValue();
    if (!b) throw JSONDecodingError(K::typeMismatch, join(path, key), "Expected a boolean.");
    return *b;
}
// Hands back a reference, not a copy, so `o` has to outlive the loop over the result.
const JSONValue::Array& needArray(const JSONValue& o, const std::string& key, const Path& path) {
    const JSONValue& v = need(o, key, path);
    if (!v.isArray()) throw JSONDecodingError(K::typeMismatch, join(path, key), "Expected an array.");
    return *v.arrayValue();
}
// Lets null through, which is the written value of an empty cell. Unlike need() it does not test
// that `o` is an object, so callers read another member of the same object through need() first;
// braced initialisers run left to right, which keeps that order.
JSONValue needAny(const JSONValue& o, const std::string& key, const Path& path) {
    if (!o.contains(key)) throw JSONDecodingError(K::keyNotFound, path, "No value for key " + key + ".", key);
    return o[key];
}

ChangeSet::CellState readState(const JSONValue& o, const Path& path) {
    need(o, "input", path);
    return {needString(o, "input", path), needAny(o, "value", path)};
}

}  // namespace

std::string ChangeSet::summary() const {
    std::vector<std::string> parts;
    // Uses the running count, not the length of `cells`: with 5000 changed cells and 200 of them
    // listed this still says "5000 cells".
    if (cellCount > 0) parts.push_back(counted(cellCount, "cell"));
    if (!structural.empty()) {
        // The kinds as they stand (the words callers match on in the JSON form), each once, in the order
        // of their first change.
        std::vector<std::string_view> kinds;
        // The views borrow from `structural`, which stays as it is during this call. The kinds
        // names, diduzAdded, names give "names, diduzAdded".
        for (const auto& s : structural)
            if (std::find(kinds.begin(), kinds.end(), s.kind) == kinds.end()) kinds.push_back(s.kind);
        std::string part;
        for (const auto& k : kinds) part += std::string(part.empty() ? "" : ", ") + std::string(k);
        parts.push_back(part);
    }
    if (!objects.empty()) parts.push_back(counted(static_cast<std::int64_t>(objects.size()), "object"));
    if (recalculation.dependentsChanged > 0) {
        parts.push_back(counted(recalculation.dependentsChanged, "dependent") + " recalculated");
    }
    // Recalculation alone is enough to fill `parts`, so a change set for which isEmpty() is true
    // can still read "2 dependents recalculated".
    if (parts.empty()) return "no change";
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

// Expects `other` to be the later change and a different object from this one, since a vector
// cannot insert a range of itself. Changes are appended, not reconciled: a cell changed in both
// sets is listed twice, room allowing, and counted twice.
void ChangeSet::merge(const ChangeSet& other, std::int64_t cellLimit) {
    // Clamped at 0, because a negative room would turn into a huge unsigned number on the next
    // line. With a limit of 200, 150 cells listed and 80 arriving, room is 50, 50 are taken and
    // the list is marked truncated.
    const std::int64_t room = std::max<std::int64_t>(0, cellLimit - static_cast<std::int64_t>(cells.size()));
    const auto taken = std::min<std::size_t>(static_cast<std::size_t>(room), other.cells.size());
    cells.insert(cells.end(), other.cells.begin(), other.cells.begin() + static_cast<std::ptrdiff_t>(taken));
    cellCount += other.cellCount;
    cellsTruncated = cellsTruncated || other.cellsTruncated || taken < other.cells.size();
    structural.insert(structural.end(), other.structural.begin(), other.structural.end());
    objects.insert(objects.end(), other.objects.begin(), other.objects.end());
    recalculation.evaluated += other.recalculation.evaluated;
    recalculation.dependentsChanged += other.recalculation.dependentsChanged;
    // Compared before subtracting, since the unsigned difference would wrap for a sample already
    // over the maximum, which fromJSON() can produce. With 15 present and 9 arriving, 5 are added,
    // while dependentsChanged still counts them all.
    const std::size_t sampleRoom = maxSample > recalculation.sample.size() ? maxSample - recalculation.sample.size() : 0;
    const auto& theirs = other.recalculation.sample;
    recalculation.sample.insert(recalculation.sample.end(), theirs.begin(),
                                theirs.begin() + static_cast<std::ptrdiff_t>(std::min(sampleRoom, theirs.size())));
    // errorsBefore stays as it was, so the pair spans both changes: 2 to 3 errors followed by 3 to
    // 1 becomes 2 to 1.
    recalculation.errorsAfter = other.recalculation.errorsAfter;
}

// The sequence of calls supplies the key order, so a new member has to go in at its sorted place.
// "cellCount" comes before "cells" because an upper-case C sorts below a lower-case s, and "diduz"
// before "diduzId" because it is a prefix of it.
void ChangeSet::write(JSONSink& out) const {
    // Each object's members in ascending byte order of their keys.
    const auto state = [&out](const CellState& s) {
        out.beginObject();
        out.plainKey("input");
        out.string(s.input);
        out.plainKey("value");
        out.value(s.value);
        out.endObject();
    };
    out.beginObject();
    out.plainKey("cellCount");
    out.integer(cellCount);
    out.plainKey("cells");
    out.beginArray();
    for (const auto& c : cells) {
        out.beginObject();
        out.plainKey("after");
        state(c.after);
        out.plainKey("before");
        state(c.before);
        out.plainKey("cell");
        out.string(c.cell);
        out.plainKey("contentChanged");
        out.boolean(c.contentChanged);
        out.plainKey("diduz");
        out.string(c.sheet);
        out.plainKey("diduzId");
        out.integer(c.sheetId);
        // Left out when there is none rather than written as null; fromJSON() takes its absence as
        // an empty optional.
        if (c.spill) {
            out.plainKey("spill");
            out.string(*c.spill);
        }
        out.plainKey("styleChanged");
        out.boolean(c.styleChanged);
        out.endObject();
    }
    out.endArray();
    out.plainKey("cellsTruncated");
    out.boolean(cellsTruncated);
    out.plainKey("objects");
    out.beginArray();
    for (const auto& o : objects) {
        out.beginObject();
        out.plainKey("change");
        out.string(o.change);
        out.plainKey("diduz");
        out.string(o.sheet);
        out.plainKey("diduzId");
        out.integer(o.sheetId);
        out.plainKey("id");
        out.string(o.id);
        out.plainKey("kind");
        out.string(o.kind);
        out.plainKey("name");
        out.string(o.name);
        out.endObject();
    }
    out.endArray();
    out.plainKey("recalculation");
    out.beginObject();
    out.plainKey("dependentsChanged");
    out.integer(recalculation.dependentsChanged);
    out.plainKey("errorsAfter");
    out.integer(recalculation.errorsAfter);
    out.plainKey("errorsBefore");
    out.integer(recalculation.errorsBefore);
    out.plainKey("evaluated");
    out.integer(recalculation.evaluated);
    out.plainKey("sample");
    out.beginArray();
    for (const auto& d : recalculation.sample) {
        out.beginObject();
        out.plainKey("after");
        out.value(d.after);
        out.plainKey("before");
        out.value(d.before);
        out.plainKey("cell");
        out.string(d.cell);
        out.plainKey("diduz");
        out.string(d.sheet);
        out.plainKey("diduzId");
        out.integer(d.sheetId);
        out.endObject();
    }
    out.endArray();
    out.endObject();
    out.plainKey("structural");
    out.beginArray();
    for (const auto& s : structural) {
        out.beginObject();
        out.plainKey("description");
        out.string(s.description);
        out.plainKey("detail");
        out.value(s.detail);
        if (s.sheet) {
            out.plainKey("diduz");
            out.string(*s.sheet);
        }
        if (s.sheetId) {
            out.plainKey("diduzId");
            out.integer(*s.sheetId);
        }
        out.plainKey("kind");
        out.string(s.kind);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

JSONValue ChangeSet::json() const {
    JSONTreeSink tree;
    write(tree);
    return tree.take();
}

ChangeSet ChangeSet::fromJSON(const JSONValue& json) {
    ChangeSet out;
    const Path root;
    const auto& cellList = needArray(json, "cells", root);
    for (std::size_t i = 0; i < cellList.size(); ++i) {
        // The index is part of the path, so a mistyped input in the third cell's old state is
        // reported at cells, 2, before, input.
        const Path at = join(join(root, "cells"), static_cast<std::int64_t>(i));
        const JSONValue& c = cellList[i];
        CellChange change{needString(c, "diduz", at), needInt(c, "diduzId", at), needString(c, "cell", at),
                          readState(need(c, "before", at), join(at, "before")),
                          readState(need(c, "after", at), join(at, "after")), needBool(c, "contentChanged", at),
                          needBool(c, "styleChanged", at), std::nullopt};
        // Optional, so a member that is not a string leaves the field empty instead of throwing.
        if (const std::string* spill = c["spill"].stringValue()) change.spill = *spill;
        out.cells.push_back(std::move(change));
    }
    // Taken as written and not compared with the list, which is shorter whenever it was truncated.
    out.cellCount = needInt(json, "cellCount", root);
    out.cellsTruncated = needBool(json, "cellsTruncated", root);
    const auto& structuralList = needArray(json, "structural", root);
    for (std::size_t i = 0; i < structuralList.size(); ++i) {
        const Path at = join(join(root, "structural"), static_cast<std::int64_t>(i));
        const JSONValue& s = structuralList[i];
        StructuralChange change{needString(s, "kind", at), std::nullopt, std::nullopt, needString(s, "description", at),
                                needAny(s, "detail", at)};
        if (const std::string* d = s["diduz"].stringValue()) change.sheet = *d;
        if (auto id = s["diduzId"].intValue()) change.sheetId = *id;
        out.structural.push_back(std::move(change));
    }
    const auto& objectList = needArray(json, "objects", root);
    for (std::size_t i = 0; i < objectList.size(); ++i) {
        const Path at = join(join(root, "objects"), static_cast<std::int64_t>(i));
        const JSONValue& o = objectList[i];
        // Filled by position, so the order must match the fields of ObjectChange; two strings
        // swapped there would still compile.
        out.objects.push_back({needString(o, "change", at), needString(o, "diduz", at), needInt(o, "diduzId", at),
                               needString(o, "id", at), needString(o, "kind", at), needString(o, "name", at)});
    }
    const Path recalcPath = join(root, "recalculation");
    const JSONValue& r = need(json, "recalculation", root);
    out.recalculation.evaluated = needInt(r, "evaluated", recalcPath);
    out.recalculation.dependentsChanged = needInt(r, "dependentsChanged", recalcPath);
    const auto& sample = needArray(r, "sample", recalcPath);
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const Path at = join(join(recalcPath, "sample"), static_cast<std::int64_t>(i));
        const JSONValue& d = sample[i];
        out.recalculation.sample.push_back({needString(d, "diduz", at), needInt(d, "diduzId", at),
                                            needString(d, "cell", at), needAny(d, "before", at),
                                            needAny(d, "after", at)});
    }
    out.recalculation.errorsBefore = needInt(r, "errorsBefore", recalcPath);
    out.recalculation.errorsAfter = needInt(r, "errorsAfter", recalcPath);
    return out;
}

}  // namespace DiduzCommands
