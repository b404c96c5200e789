#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <set>
#include <vector>

namespace DiduzIO {

/// The attributes of one element, in document order, as views into the parser's buffers: valid only
/// during the `start` call that receives them. A flat list: elements carry a handful of attributes,
/// so a scan beats hashing, and nothing is allocated per element once the list has grown.
class XMLAttributes {
  public:
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };

    /// The value of the attribute `name`, or nothing.
    std::optional<std::string_view> find(std::string_view name) const {
        for (const auto& a : items_)
            if (a.name == name) return a.value;
        return std::nullopt;
    }
    /// The value of the attribute `name`, or `fallback` when absent.
    std::string_view value(std::string_view name, std::string_view fallback = {}) const {
        return find(name).value_or(fallback);
    }
    bool contains(std::string_view name) const { return find(name).has_value(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    /// Appends an attribute; a later duplicate name is shadowed by the first, as XML forbids both.
    void add(std::string_view name, std::string_view value) { items_.push_back({name, value}); }
    void clear() { items_.clear(); }

  private:
    std::vector<Attribute> items_;
};

/// Receives the events of one SAX parse, in document order, on the parsing thread.
class SAXHandler {
  public:
    virtual ~SAXHandler() = default;
    /// An element begins. May throw; the parse stops and the error is passed on.
    /// `name` and the attributes are views valid only during the call.
    virtual void start(std::string_view name, const XMLAttributes& attributes) = 0;
    /// An element ends. May throw.
    virtual void end(std::string_view name) = 0;
    /// A piece of character data inside the current element; one run may arrive in pieces.
    virtual void text(std::string_view piece) = 0;
    /// Whether character data should be delivered now.
    virtual bool wantsText() const = 0;
};

/// The one event-driven XML reader of the file layer (expat underneath). Names arrive as written
/// (namespace processing off); document type definitions that declare anything, and external
/// entities, are refused.
struct SAX {
    /// Parses `data`, naming `part` in errors. With `stripPrefixes`, element names and attribute
    /// keys lose their prefix and "xmlns:" declarations are dropped. Throws DiduzIOError:
    /// corrupted(part, ...) for malformed XML or a handler's foreign error, unsafeArchive for a
    /// DTD, a handler's DiduzIOError unchanged.
    static void parse(std::span<const uint8_t> data, std::string_view part, bool stripPrefixes,
                      SAXHandler& handler);
    /// Calls the feeder it is given with each piece of the document, in order.
    using Producer = std::function<void(const std::function<void(std::span<const uint8_t>)>& feed)>;
    /// The same, over a document that arrives in pieces (an entry inflated as it is read), so that
    /// the whole document is never held at once. A parse failure is thrown from the feeder.
    static void parse(const Producer& produce, std::string_view part, bool stripPrefixes, SAXHandler& handler);
    static void parse(std::string_view data, std::string_view part, bool stripPrefixes, SAXHandler& handler) {
        parse(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), part, stripPrefixes,
              handler);
    }
};

/// A ready-made handler for small parts: callbacks at element starts and ends, and the whole text
/// of the elements named in `textElements` (nested text included) handed to `onEnd`.
class ClosureSAX : public SAXHandler {
  public:
    std::function<void(std::string_view, const XMLAttributes&)> onStart = [](std::string_view,
                                                                             const XMLAttributes&) {};
    std::function<void(std::string_view, const std::string&)> onEnd = [](std::string_view, const std::string&) {};
    std::set<std::string, std::less<>> textElements;
    std::string buffer;
    int depthCollecting = 0;
    std::vector<std::string> path;

    void start(std::string_view name, const XMLAttributes& attributes) override;
    void end(std::string_view name) override;
    void text(std::string_view piece) override { buffer.append(piece); }
    bool wantsText() const override { return depthCollecting > 0; }
};

}  // namespace DiduzIO
