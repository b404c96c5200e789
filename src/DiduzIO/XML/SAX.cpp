/*
 * Turns XML text into handler calls through expat, either from one buffer, from a producer of
 * pieces, or from a stream the caller feeds. The C callbacks share one Delegate, which holds the
 * handler, the parser and the first failure. A callback that fails stores its exception there and
 * stops the parser; once control is back from expat, finish() turns that state into the error to
 * throw. The parser keeps a raw pointer to the Delegate, so the Delegate must stay at its address
 * while the parser lives. At the end, ClosureSAX builds element paths and collected text on top of
 * the same events.
 */
#include "DiduzIO/XML/SAX.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzIO {

namespace {

constexpr const char* kDTDRefusal = "the XML contains a document type definition, which is not allowed";

// The bridge between expat and the handler. Nothing may unwind through expat: every failure is
// recorded here, the parser stopped, and the failure rethrown after XML_Parse returns.
struct Delegate {
    SAXHandler& handler;
    bool strip;
    XML_Parser parser;
    std::exception_ptr failure;
    bool inCData = false;
    std::string cdata;
    XMLAttributes attributes;  // reused from element to element
    // Kept by a SAXStream only: where the last element start began, and its name.
    bool trackStarts = false;
    // Byte index of the start tag; -1 until an element has started.
    std::int64_t lastStart = -1;
    std::string lastStartName;

    void fail(std::exception_ptr e) {
        // The stop is final (XML_FALSE means not resumable). Expat may still make a few callbacks
        // after it, which is why they test stopped() first.
        failure = std::move(e);
        XML_StopParser(parser, XML_FALSE);
    }
    bool stopped() const { return failure != nullptr; }
};

// Cuts at the first colon: "x:row" gives "row", and a name without a colon comes back whole. The
// result points into `name`, so it lives no longer than that.
std::string_view stripName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* d = static_cast<Delegate*>(user);
    if (d->stopped()) return;
    try {
        XMLAttributes& attributes = d->attributes;
        attributes.clear();
        for (const XML_Char** a = atts; a && a[0]; a += 2) {
            std::string_view key = a[0];
            if (d->strip) {
                const auto colon = key.find(':');
                if (colon != std::string_view::npos) {
                    // A plain "xmlns" has no colon and is kept as an ordinary attribute.
                    if (key.starts_with("xmlns:")) continue;
                    key.remove_prefix(colon + 1);
                }
            }
            // Stripping can make two keys equal: "r:id" and "id" both become "id". The first in
            // document order is kept.
            if (!attributes.contains(key)) attributes.add(key, a[1]);
        }
        const std::string_view element = d->strip ? stripName(name) : std::string_view(name);
        // Recorded before the handler runs, so the position is already right for a caller whose
        // handler reacts to this very element.
        if (d->trackStarts) {
            d->lastStart = XML_GetCurrentByteIndex(d->parser);
            d->lastStartName.assign(element);
        }
        d->handler.start(element, attributes);
    } catch (...) {
        d->fail(std::current_exception());
    }
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* d = static_cast<Delegate*>(user);
    if (d->stopped()) return;
    try {
        d->handler.end(d->strip ? stripName(name) : std::string_view(name));
    } catch (...) {
        d->fail(std::current_exception());
    }
}

void XMLCALL onText(void* user, const XML_Char* s, int len) {
    auto* d = static_cast<Delegate*>(user);
    if (d->stopped()) return;
    try {
        // Expat may split a section into several pieces; they are gathered here and reach the
        // handler as one text when the section ends.
        if (d->inCData) {
            d->cdata.append(s, static_cast<size_t>(len));
            return;
        }
        if (d->handler.wantsText()) d->handler.text(std::string_view(s, static_cast<size_t>(len)));
    } catch (...) {
        d->fail(std::current_exception());
    }
}

void XMLCALL onCDataStart(void* user) {
    auto* d = static_cast<Delegate*>(user);
    d->inCData = true;
    d->cdata.clear();
}

void XMLCALL onCDataEnd(void* user) {
    auto* d = static_cast<Delegate*>(user);
    d->inCData = false;
    if (d->stopped()) return;
    try {
        // wantsText() is asked only now, which is enough: no element can start or end inside a
        // CDATA section.
        if (d->handler.wantsText()) d->handler.text(Platform::UTF8::decodeLossy(d->cdata));
    } catch (...) {
        d->fail(std::current_exception());
    }
    d->cdata.clear();
}

void refuse(Delegate* d) {
    // Keeps an earlier failure, so the error reported is the first one met.
    if (!d->stopped()) d->fail(std::make_exception_ptr(DiduzIOError::unsafeArchive(kDTDRefusal)));
}

// Declarations come before the root element, so the parse stops before any content could refer to
// the entity.
void XMLCALL onEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    refuse(static_cast<Delegate*>(user));
}

void XMLCALL onElementDecl(void* user, const XML_Char*, XML_Content* model) {
    auto* d = static_cast<Delegate*>(user);
    // Expat hands ownership of the model to this callback, so it must be freed even though the
    // declaration is refused.
    XML_FreeContentModel(d->parser, model);
    refuse(d);
}

void XMLCALL onAttlistDecl(void* user, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*,
                           int) {
    refuse(static_cast<Delegate*>(user));
}

void XMLCALL onUnparsedEntityDecl(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                  const XML_Char*, const XML_Char*) {
    refuse(static_cast<Delegate*>(user));
}

int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
    // Expat passes this callback the parser rather than the user data, so the Delegate has to be
    // fetched from it.
    refuse(static_cast<Delegate*>(XML_GetUserData(parser)));
    return XML_STATUS_ERROR;  // resolve nothing
}

struct ParserDeleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

namespace {

using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// Creates the parser and ties it to `d` both ways. `d` must already be in its final place, since
// the parser stores its address.
ParserPtr makeParser(Delegate& d) {
    ParserPtr owner(XML_ParserCreate("UTF-8"));
    if (!owner) throw DiduzIOError::internalError("the XML parser could not be created");
    XML_Parser parser = owner.get();
    d.parser = parser;
    XML_SetUserData(parser, &d);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetCdataSectionHandler(parser, onCDataStart, onCDataEnd);
    XML_SetEntityDeclHandler(parser, onEntityDecl);
    XML_SetUnparsedEntityDeclHandler(parser, onUnparsedEntityDecl);
    XML_SetElementDeclHandler(parser, onElementDecl);
    XML_SetAttlistDeclHandler(parser, onAttlistDecl);
    XML_SetExternalEntityRefHandler(parser, onExternalEntity);
    return owner;
}

// Feeds one piece; expat takes its input length as int, so large pieces go in slices.
XML_Status feed(XML_Parser parser, std::span<const uint8_t> data, bool last) {
    // 1 GiB fits an int. A buffer of 2.5 GiB goes in as 1, 1 and 0.5 GiB, and only the third call
    // may carry the end flag.
    constexpr size_t kSlice = size_t{1} << 30;
    size_t pos = 0;
    XML_Status status = XML_STATUS_OK;
    // The body runs at least once, so empty data with `last` set still ends the document and gets
    // expat's verdict.
    do {
        const size_t n = std::min(kSlice, data.size() - pos);
        const bool end = last && pos + n == data.size();
        status = XML_Parse(parser, reinterpret_cast<const char*>(data.data() + pos), static_cast<int>(n),
                           end ? XML_TRUE : XML_FALSE);
        pos += n;
    } while (status == XML_STATUS_OK && pos < data.size());
    return status;
}

// The outcome of a parse: the handler's failure, the parser's error, or nothing.
void finish(Delegate& d, XML_Status status, std::string_view part) {
    // Checked before the status, because a parser stopped by fail() would report only that it was
    // aborted, not why.
    if (d.failure) {
        try {
            std::rethrow_exception(d.failure);
        } catch (const DiduzIOError&) {
            throw;
        } catch (const std::exception& e) {
            throw DiduzIOError::corrupted(std::string(part), e.what());
        } catch (...) {
            throw DiduzIOError::corrupted(std::string(part), "unknown error");
        }
    }
    if (status == XML_STATUS_OK) return;
    const XML_Error code = XML_GetErrorCode(d.parser);
    const char* description = XML_ErrorString(code);
    std::string detail = description && *description ? description : "malformed XML";
    detail += " (line " + std::to_string(XML_GetCurrentLineNumber(d.parser)) + ")";
    throw DiduzIOError::corrupted(std::string(part), detail);
}

// Ends the delivery of pieces once the parse has stopped.
struct Stopped {};

}  // namespace

void SAX::parse(std::span<const uint8_t> data, std::string_view part, bool stripPrefixes,
                SAXHandler& handler) {
    Delegate d{handler, stripPrefixes, nullptr, nullptr, false, {}, {}, false, -1, {}};
    // Declared after `d`, so the parser is freed before the Delegate it points to.
    const ParserPtr owner = makeParser(d);
    finish(d, feed(d.parser, data, true), part);
}

void SAX::parse(const Source& source, std::string_view part, bool stripPrefixes, SAXHandler& handler) {
    Delegate d{handler, stripPrefixes, nullptr, nullptr, false, {}, {}, false, -1, {}};
    const ParserPtr owner = makeParser(d);
    XML_Status status = XML_STATUS_OK;
    try {
        source([&](std::span<const uint8_t> piece) {
            status = feed(d.parser, piece, false);
            // Unwinds out of the producer so that it reads no further pieces; the status already
            // holds the outcome.
            if (status != XML_STATUS_OK) throw Stopped{};
        });
    } catch (const Stopped&) {
    }
    // An empty final call ends the document, which is where a truncated one is found. It is
    // skipped after a failure, whose status must survive for finish().
    if (status == XML_STATUS_OK) status = XML_Parse(d.parser, nullptr, 0, XML_TRUE);
    finish(d, status, part);
}

// Lives on the heap, so the Delegate's address stays fixed. `owner` follows `delegate` and is
// therefore destroyed first.
struct SAXStream::State {
    Delegate delegate;
    ParserPtr owner;
    std::string part;
    bool failed = false;
};

SAXStream::SAXStream(std::string_view part, bool stripPrefixes, SAXHandler& handler)
    : state_(new State{Delegate{handler, stripPrefixes, nullptr, nullptr, false, {}, {}, true, -1, {}}, nullptr, std::string(part)}) {
    // Done in the body, once the Delegate sits in its final place.
    state_->owner = makeParser(state_->delegate);
}

SAXStream::~SAXStream() = default;

void SAXStream::feed(std::span<const uint8_t> bytes, bool last) {
    State& s = *state_;
    if (s.failed) return;
    const XML_Status status = bytes.empty() ? XML_Parse(s.delegate.parser, nullptr, 0, last ? XML_TRUE : XML_FALSE)
                                            : DiduzIO::feed(s.delegate.parser, bytes, last);
    if (status == XML_STATUS_OK && !s.delegate.failure) return;
    // Set before finish() throws, so that later feeds return at once instead of reaching a stopped
    // parser.
    s.failed = true;
    finish(s.delegate, status, s.part);
}

void SAXStream::feedLineFeeds(std::int64_t count) {
    static const std::string block(65536, '\n');
    // Goes in blocks: 150000 line feeds are fed as 65536, 65536 and 18928. A count of zero or less
    // feeds nothing.
    while (count > 0 && !state_->failed) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(block.size())));
        feed(std::span(reinterpret_cast<const uint8_t*>(block.data()), n), false);
        count -= static_cast<std::int64_t>(n);
    }
}

void SAXStream::deliver(const std::function<void()>& work) {
    State& s = *state_;
    try {
        work();
    } catch (...) {
        s.failed = true;
        // The parser is not running here, so the failure is stored without stopping it. With a
        // failure set, finish() throws whatever the status says.
        s.delegate.failure = std::current_exception();
        finish(s.delegate, XML_STATUS_OK, s.part);
    }
}

// Bytes given to feedLineFeeds() count too: after 100 bytes and 20 line feeds, an element opening
// the next piece is at 120.
std::int64_t SAXStream::lastStartOffset() const { return state_->delegate.lastStart; }
const std::string& SAXStream::lastStartName() const { return state_->delegate.lastStartName; }

// The path and the depth are updated before the callback, so onStart sees its own element as the
// last of `path`.
void ClosureSAX::start(std::string_view name, const XMLAttributes& attributes) {
    path.emplace_back(name);
    if (depthCollecting <= 0) {
        if (textElements.contains(name)) {
            depthCollecting = 1;
            buffer.clear();
        }
    } else {
        // Inside a collected element every start only deepens the count, even of an element that
        // is itself named in textElements; the outer one keeps the whole text.
        ++depthCollecting;
    }
    onStart(name, attributes);
}

// With "si" collected, <si><t>ab</t></si> takes the depth 1, 2, 1, 0: the end of "t" hands over an
// empty string, the end of "si" hands over "ab".
void ClosureSAX::end(std::string_view name) {
    std::string collected;
    if (depthCollecting == 1) {
        collected = buffer;
        depthCollecting = 0;
    } else if (depthCollecting > 0) {
        --depthCollecting;
    }
    onEnd(name, collected);
    // Popped after the callback, so onEnd still finds the ending element last in `path`.
    if (!path.empty()) path.pop_back();
}

}  // namespace DiduzIO
