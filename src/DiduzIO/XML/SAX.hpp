#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace DiduzIO {

/// Attributes of one element, by name as written (or stripped of its prefix).
using XMLAttributes = std::unordered_map<std::string, std::string>;

/// Receives the events of one SAX parse, in document order, on the parsing thread.
class SAXHandler {
  public:
    virtual ~SAXHandler() = default;
    /// An element begins. May throw; the parse stops and the error is passed on.
    virtual void start(const std::string& name, const XMLAttributes& attributes) = 0;
    /// An element ends. May throw.
    virtual void end(const std::string& name) = 0;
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
    static void parse(std::string_view data, std::string_view part, bool stripPrefixes, SAXHandler& handler) {
        parse(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), part, stripPrefixes,
              handler);
    }
};

/// A ready-made handler for small parts: callbacks at element starts and ends, and the whole text
/// of the elements named in `textElements` (nested text included) handed to `onEnd`.
class ClosureSAX : public SAXHandler {
  public:
    std::function<void(const std::string&, const XMLAttributes&)> onStart = [](const std::string&,
                                                                               const XMLAttributes&) {};
    std::function<void(const std::string&, const std::string&)> onEnd = [](const std::string&,
                                                                           const std::string&) {};
    std::unordered_set<std::string> textElements;
    std::string buffer;
    int depthCollecting = 0;
    std::vector<std::string> path;

    void start(const std::string& name, const XMLAttributes& attributes) override;
    void end(const std::string& name) override;
    void text(std::string_view piece) override { buffer.append(piece); }
    bool wantsText() const override { return depthCollecting > 0; }
};

}  // namespace DiduzIO
