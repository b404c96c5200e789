#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    /// A producer of the text in pieces: it calls its argument once per piece, in order.
    using Source = std::function<void(const std::function<void(std::span<const uint8_t>)>&)>;
    /// Parses the pieces `source` delivers, as parse() parses one buffer, without the whole text in
    /// memory. Errors of `source` pass unchanged; pieces after a failure are not delivered.
    static void parse(const Source& source, std::string_view part, bool stripPrefixes, SAXHandler& handler);
    static void parse(std::string_view data, std::string_view part, bool stripPrefixes, SAXHandler& handler) {
        parse(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), part, stripPrefixes,
              handler);
    }
};

/// One parse fed by its caller a stretch of bytes at a time, for readers that hand part of a document to a scanner of
/// their own: the caller may stop feeding after an element's start, deliver that element's content to
/// the handler itself (through deliver(), so that its errors read as the parse's), and go on feeding after
/// it. Errors are those of SAX::parse, thrown by the feed() or deliver() that meets them; after an error
/// the stream takes nothing more.
class SAXStream {
  public:
    SAXStream(std::string_view part, bool stripPrefixes, SAXHandler& handler);
    ~SAXStream();
    SAXStream(const SAXStream&) = delete;
    SAXStream& operator=(const SAXStream&) = delete;

    /// Parses the next bytes of the document; `last` ends it (empty last bytes are fine).
    void feed(std::span<const uint8_t> bytes, bool last);
    /// Feeds `count` line feeds, standing in for content delivered by the caller, so that the line
    /// numbers of later errors stay those of the document.
    void feedLineFeeds(std::int64_t count);
    /// Runs `work` (calls of the handler made outside the parser): its errors become what parse()
    /// would have thrown had the handler met them during the parse.
    void deliver(const std::function<void()>& work);
    /// The byte offset, in all that was fed, of the last element start reported to the handler, and its
    /// name as the handler got it; -1 and empty before the first.
    std::int64_t lastStartOffset() const;
    const std::string& lastStartName() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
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
