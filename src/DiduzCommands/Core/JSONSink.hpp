#pragma once

// A receiver of JSON given piece by piece, so that a value with a JSON form of its own writes it once,
// whether the caller wants a tree (JSONTreeSink) or text in some layer's own format (written straight
// into its buffer, with no tree between). Writers give an object's members in ascending byte order of
// their keys, the order JSONValue's writer puts them in, so that text sinks need not sort.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {

// A key spelled out in the program with no byte that JSON text escapes (a control byte, '"', '\\' or 0x7F),
// as checked when the program is compiled.
class PlainKey {
  public:
    template <std::size_t N>
    consteval PlainKey(const char (&name)[N]) : text_(name, N - 1) {  // NOLINT(google-explicit-constructor)
        for (const char c : text_) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || c == '"' || c == '\\' || byte == 0x7F) throw "a plain key needs no escape";
        }
    }
    std::string_view text() const noexcept { return text_; }

  private:
    std::string_view text_;
};

class JSONSink {
  public:
    virtual ~JSONSink() = default;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    // The key of the object member whose value comes next.
    virtual void key(std::string_view key) = 0;
    // The same for a key known to need no escape: a text sink may write it as it stands.
    virtual void plainKey(PlainKey key) { this->key(key.text()); }
    virtual void string(std::string_view text) = 0;
    // The number `x` (as JSONValue(x) holds it: a double).
    virtual void integer(std::int64_t x) = 0;
    virtual void boolean(bool b) = 0;
    // A whole value given as a tree.
    virtual void value(const JSONValue& v) = 0;
};

// Builds the tree of what it is given; a key given twice in one object keeps the later value.
class JSONTreeSink final : public JSONSink {
  public:
    void beginObject() override { open(JSONValue(JSONValue::Object{})); }
    void endObject() override { close(); }
    void beginArray() override { open(JSONValue(JSONValue::Array{})); }
    void endArray() override { close(); }
    void key(std::string_view key) override { open_.back().key.assign(key); }
    void string(std::string_view text) override { put(JSONValue(std::string(text))); }
    void integer(std::int64_t x) override { put(JSONValue(x)); }
    void boolean(bool b) override { put(JSONValue(b)); }
    void value(const JSONValue& v) override { put(v); }
    // The value written (null when nothing was).
    JSONValue take() { return std::move(root_); }

  private:
    struct Open {
        JSONValue value;
        std::string key;
    };
    void open(JSONValue container) { open_.push_back({std::move(container), {}}); }
    void close() {
        JSONValue done = std::move(open_.back().value);
        open_.pop_back();
        put(std::move(done));
    }
    void put(JSONValue v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return;
        }
        Open& at = open_.back();
        if (JSONValue::Array* items = at.value.mutableArray()) {
            items->push_back(std::move(v));
        } else {
            JSONValue::Object& members = *at.value.mutableObject();
            members.insert_or_assign(members.end(), std::move(at.key), std::move(v));  // keys come in order
            at.key.clear();
        }
    }
    std::vector<Open> open_;
    JSONValue root_;
};

}  // namespace DiduzCommands
