/*
 * Builds the load and save errors and their user-facing sentences. Each factory fills only the
 * payloads its kind uses, and the private constructor then has describe() compose the sentence
 * once. The result is stored in the error, so what() can hand out a pointer to it without building
 * anything.
 */
#include "DiduzIO/DiduzIOError.hpp"

#include <utility>

namespace DiduzIO {

namespace {

// Kinds that return `text` unchanged need a complete sentence from the caller; the others put a
// fixed phrase before it, so a short reason is enough.
std::string describe(DiduzIOError::Kind kind, const std::string& text, const std::string& part,
                     std::int64_t found, std::int64_t supported) {
    using K = DiduzIOError::Kind;
    switch (kind) {
        case K::unsupported:
        case K::tooLarge:
        case K::invalidWorkbook:
        case K::limitExceeded:
            return text;
        case K::corrupted:
            // Part "styles.xml" with reason "bad index" reads "The file is damaged (styles.xml):
            // bad index".
            return "The file is damaged (" + part + "): " + text;
        case K::unsafeArchive:
            return "The archive was rejected for safety: " + text;
        case K::unsupportedVersion:
            return "This document uses format version " + std::to_string(found) +
                   "; this version of Zelk Vedur reads up to version " + std::to_string(supported) +
                   ". Update the application to open it.";
        case K::fileNotFound:
            return "File not found: " + text;
        case K::writeFailed:
            return "The file could not be written: " + text;
        case K::internalError:
            return "Internal error: " + text;
        case K::cancelled:
            return "Loading was cancelled.";
    }
    return text;
}

}  // namespace

// The parameters have been moved from by the time describe() runs, so it is given the members.
// That works because description_ is declared after all the members it reads; moving it above them
// in the class would read them uninitialised.
DiduzIOError::DiduzIOError(Kind kind, std::string text, std::string part, std::int64_t found,
                           std::int64_t supported, LoadLimit limit)
    : kind_(kind),
      text_(std::move(text)),
      part_(std::move(part)),
      found_(found),
      supported_(supported),
      limit_(limit),
      description_(describe(kind_, text_, part_, found_, supported_)) {}

DiduzIOError DiduzIOError::unsupported(std::string message) {
    return {Kind::unsupported, std::move(message)};
}

// The kind stays `unsupported`, so code that switches on kind() treats both alike; only
// isUnavailableInThisBuild() tells them apart.
DiduzIOError DiduzIOError::unavailable(std::string message) {
    DiduzIOError error(Kind::unsupported, std::move(message));
    error.unavailable_ = true;
    return error;
}
DiduzIOError DiduzIOError::corrupted(std::string part, std::string reason) {
    // The reason goes first, because it is the text payload and the part has its own field.
    return {Kind::corrupted, std::move(reason), std::move(part)};
}
DiduzIOError DiduzIOError::tooLarge(std::string message) {
    return {Kind::tooLarge, std::move(message)};
}
DiduzIOError DiduzIOError::unsafeArchive(std::string reason) {
    return {Kind::unsafeArchive, std::move(reason)};
}
DiduzIOError DiduzIOError::invalidWorkbook(std::string message) {
    return {Kind::invalidWorkbook, std::move(message)};
}
DiduzIOError DiduzIOError::unsupportedVersion(std::int64_t found, std::int64_t supported) {
    // The sentence is built from the two numbers alone, so text() stays empty.
    return {Kind::unsupportedVersion, {}, {}, found, supported};
}
DiduzIOError DiduzIOError::fileNotFound(std::string path) {
    return {Kind::fileNotFound, std::move(path)};
}
DiduzIOError DiduzIOError::writeFailed(std::string reason) {
    return {Kind::writeFailed, std::move(reason)};
}
DiduzIOError DiduzIOError::internalError(std::string detail) {
    return {Kind::internalError, std::move(detail)};
}
DiduzIOError DiduzIOError::limitExceeded(LoadLimit limit, std::string message) {
    // The one factory that sets a limit. Errors of other kinds hold the constructor's default,
    // which limit() hides.
    return {Kind::limitExceeded, std::move(message), {}, 0, 0, limit};
}
DiduzIOError DiduzIOError::cancelled() {
    return {Kind::cancelled, {}};
}

std::optional<LoadLimit> DiduzIOError::limit() const {
    if (kind_ != Kind::limitExceeded) return std::nullopt;
    return limit_;
}

// Compares limit() rather than limit_, so the unused default plays no role. The description
// follows from the compared fields, and unavailable_ is left out: an unavailable() error equals an
// unsupported() one with the same message.
bool operator==(const DiduzIOError& a, const DiduzIOError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.part_ == b.part_ && a.found_ == b.found_ &&
           a.supported_ == b.supported_ && a.limit() == b.limit();
}

// Gives the case's identifier, not the sentence for users. A new kind needs an entry both here and
// in describe().
std::string_view toString(DiduzIOError::Kind kind) {
    using K = DiduzIOError::Kind;
    switch (kind) {
        case K::unsupported:
            return "unsupported";
        case K::corrupted:
            return "corrupted";
        case K::tooLarge:
            return "tooLarge";
        case K::unsafeArchive:
            return "unsafeArchive";
        case K::invalidWorkbook:
            return "invalidWorkbook";
        case K::unsupportedVersion:
            return "unsupportedVersion";
        case K::fileNotFound:
            return "fileNotFound";
        case K::writeFailed:
            return "writeFailed";
        case K::internalError:
            return "internalError";
        case K::limitExceeded:
            return "limitExceeded";
        case K::cancelled:
            return "cancelled";
    }
    return "internalError";
}

}  // namespace DiduzIO
