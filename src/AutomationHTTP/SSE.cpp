/*
 * Turns events and comments into server-sent-event text and hands each frame to the sink in one
 * call. Both send() overloads and sendJSON() end in encoded(), comment() uses commentFrame(), and
 * write() passes the result on.
 */
#include "AutomationHTTP/SSE.hpp"

namespace AutomationHTTP {

namespace {

// Each CR or LF becomes one space, so text meant for a single line cannot end it early and begin
// another field.
std::string oneLine(std::string_view text, bool dropNul) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            out.push_back(' ');
        } else if (!(dropNul && c == '\0')) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string SSEEvent::encoded() const {
    std::string out;
    if (event) out += "event: " + oneLine(*event, false) + "\n";
    if (id) out += "id: " + oneLine(*id, true) + "\n";
    std::string_view rest = data;
    std::string line;
    auto flush = [&] {
        out += "data: ";
        out += line;
        out += "\n";
        line.clear();
    };
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\r') {
            if (i + 1 < rest.size() && rest[i + 1] == '\n') ++i;
            flush();
        } else if (c == '\n') {
            flush();
        } else {
            line.push_back(c);
        }
    }
    // Runs even when nothing is pending, so empty data still yields one "data: " line and
    // "a\r\nb\n" yields three: "a", "b" and an empty one.
    flush();
    out += "\n";
    return out;
}

std::string SSEWriter::commentFrame(std::string_view text) { return ": " + oneLine(text, false) + "\n\n"; }

void SSEWriter::write(std::string_view frame) {
    if (token_.isCancelled()) throw Platform::Cancelled();
    sink_(frame);
}

void SSEWriter::send(const SSEEvent& event) {
    // Checked before encoding to spare that work for an ended stream; write() checks again.
    if (token_.isCancelled()) throw Platform::Cancelled();
    write(event.encoded());
}

void SSEWriter::send(std::optional<std::string> event, std::string data, std::optional<std::string> id) {
    send(SSEEvent{std::move(event), std::move(data), std::move(id)});
}

void SSEWriter::sendJSON(std::optional<std::string> event, const JSONValue& json, std::optional<std::string> id) {
    send(SSEEvent{std::move(event), json.text(), std::move(id)});
}

void SSEWriter::comment(std::string_view text) { write(commentFrame(text)); }

}  // namespace AutomationHTTP
