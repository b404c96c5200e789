/*
 * Implements the values templates compute with: conversion from JSON, truth, printing, member
 * access and equality. Lists and dictionaries sit behind shared pointers, so copying a value
 * copies only the handle. A container can thereby come to hold itself, so the recursive walks for
 * printing and comparing carry a depth and throw TemplateError past the limit. text() spells
 * scalars in Python style and leaves containers to the JSON writer.
 */
#include "TemplateValue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ChatTemplate.hpp"

namespace MLXRunner {

using MLXRunnerProtocol::LocalJSON;

TemplateValue TemplateValue::fromJSON(const LocalJSON& j) {
    switch (j.kind()) {
        case LocalJSON::Kind::null: return none();
        case LocalJSON::Kind::boolean: return *j.boolValue();
        case LocalJSON::Kind::number:
            // Integers are tried first so that 3 stays an integer and prints as `3`; as a double
            // it would print as `3.0`.
            if (auto i = j.intValue()) return *i;
            return *j.doubleValue();
        case LocalJSON::Kind::string: return std::string(*j.stringValue());
        case LocalJSON::Kind::array: {
            TemplateList l;
            for (const auto& e : *j.arrayValue()) l.push_back(fromJSON(e));
            return l;
        }
        case LocalJSON::Kind::object: {
            TemplateDict d;
            for (const auto& [k, e] : *j.objectValue()) d.emplace_back(k, fromJSON(e));
            return d;
        }
    }
    return {};
}

// Booleans count as 1 or 0, although isNumber() excludes them. For a kind that is not numeric,
// std::get throws std::bad_variant_access.
double TemplateValue::number() const {
    if (kind() == Kind::integer) return static_cast<double>(integer());
    if (kind() == Kind::boolean) return boolean() ? 1 : 0;
    return std::get<double>(v_);
}

// Null for any other kind. The pointer is borrowed and valid only while some value still holds the
// container.
const TemplateList* TemplateValue::list() const {
    auto* p = std::get_if<std::shared_ptr<TemplateList>>(&v_);
    return p ? p->get() : nullptr;
}

// Constness covers the handle, not the shared contents, which is what lets set() be const.
TemplateDict* TemplateValue::dict() const {
    auto* p = std::get_if<std::shared_ptr<TemplateDict>>(&v_);
    return p ? p->get() : nullptr;
}

bool TemplateValue::truthy() const {
    switch (kind()) {
        case Kind::undefined: case Kind::none: return false;
        case Kind::boolean: return boolean();
        case Kind::integer: return integer() != 0;
        case Kind::number: return number() != 0;
        case Kind::string: return !str().empty();
        case Kind::list: return !list()->empty();
        case Kind::dict: return !dict()->empty();
    }
    return false;
}

namespace {

std::string floatText(double d) {
    // Whole values below 1e16 get one fraction digit, so the float 2 prints as `2.0`. The bound
    // also keeps the fixed notation within buf: at most 16 digits, a sign and `.0`. Other values
    // get 17 significant digits, enough to restore the same double.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", d);
        return buf;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

void jsonString(std::string& out, const std::string& s) {
    out += '"';
    // Read as unsigned, bytes from 0x80 up do not fall under the control character test below, so
    // UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Containers nested deeper than this are refused where they are printed or compared: a namespace that
// holds itself would otherwise recurse until the stack runs out, and a conversation's data is nested a
// few levels only.
constexpr int maxNesting = 256;

void checkNesting(int depth) {
    if (depth > maxNesting)
        throw TemplateError("A value of the template holds itself, or is nested too deeply to be used here.");
}

void jsonInto(std::string& out, const TemplateValue& v, int depth) {
    using K = TemplateValue::Kind;
    checkNesting(depth);
    switch (v.kind()) {
        case K::undefined: case K::none: out += "null"; break;
        case K::boolean: out += v.boolean() ? "true" : "false"; break;
        case K::integer: out += std::to_string(v.integer()); break;
        case K::number: out += floatText(v.number()); break;
        case K::string: jsonString(out, v.str()); break;
        case K::list: {
            out += '[';
            bool first = true;
            for (const auto& e : *v.list()) out += first ? "" : ", ", jsonInto(out, e, depth + 1), first = false;
            out += ']';
            break;
        }
        case K::dict: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : *v.dict()) {
                out += first ? "" : ", ";
                jsonString(out, k);
                out += ": ";
                jsonInto(out, e, depth + 1);
                first = false;
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string TemplateValue::text() const {
    switch (kind()) {
        case Kind::undefined: return {};
        case Kind::none: return "None";
        case Kind::boolean: return boolean() ? "True" : "False";
        case Kind::integer: return std::to_string(integer());
        case Kind::number: return floatText(number());
        case Kind::string: return str();
        // Members follow JSON spelling: a list of none and true prints `[null, true]`, though
        // alone they print `None` and `True`.
        case Kind::list: case Kind::dict: return json();
    }
    return {};
}

std::string TemplateValue::json() const {
    std::string out;
    jsonInto(out, *this, 0);
    return out;
}

// Returns a copy, but a container member still shares its contents, so a change made through the
// copy shows in this dictionary too.
TemplateValue TemplateValue::member(std::string_view key) const {
    if (auto* d = dict())
        for (const auto& [k, v] : *d)
            if (k == key) return v;
    return {};
}

void TemplateValue::set(std::string key, TemplateValue value) const {
    auto* d = dict();
    if (!d) return;
    // An existing key keeps its place and gets the new value; only a new key goes to the end.
    for (auto& [k, v] : *d)
        if (k == key) { v = std::move(value); return; }
    d->emplace_back(std::move(key), std::move(value));
}

namespace {

bool equal(const TemplateValue& a, const TemplateValue& b, int depth) {
    using K = TemplateValue::Kind;
    // Integers and floats compare by value, so 1 equals 1.0. This must come before the kind check,
    // which would call them unequal.
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case K::undefined: case K::none: return true;
        case K::boolean: return a.boolean() == b.boolean();
        case K::string: return a.str() == b.str();
        case K::list: {
            const TemplateList &x = *a.list(), &y = *b.list();
            // A shared container equals itself without a walk, even one that holds itself.
            if (&x == &y) return true;
            checkNesting(depth);
            // Given both ends, std::equal returns false for different lengths instead of reading
            // past the shorter list.
            return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                              [depth](const TemplateValue& p, const TemplateValue& q) { return equal(p, q, depth + 1); });
        }
        case K::dict: {
            const TemplateDict &x = *a.dict(), &y = *b.dict();
            if (&x == &y) return true;
            checkNesting(depth);
            return std::equal(x.begin(), x.end(), y.begin(), y.end(), [depth](const auto& p, const auto& q) {
                return p.first == q.first && equal(p.second, q.second, depth + 1);
            });
        }
        default: return false;
    }
}

}  // namespace

bool operator==(const TemplateValue& a, const TemplateValue& b) { return equal(a, b, 0); }

}  // namespace MLXRunner
