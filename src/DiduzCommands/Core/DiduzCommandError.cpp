/*
 * Builds command errors, turns them into text and JSON and back, and converts exceptions of other
 * layers into them. wrap() tests the most direct types first, then asks the registered
 * translators, then tries JSON decoding errors, and falls back to the internal code. The text form
 * of a code comes from a table indexed by the enum's numeric value, which both directions of the
 * conversion rely on. The translator list is shared by the whole process and guarded by its own
 * mutex.
 */
#include "DiduzCommands/Core/DiduzCommandError.hpp"

#include <mutex>
#include <vector>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzCommands {

namespace {

// Indexed by the numeric value of Code, so the entries must stand in the enum's order:
// Code::invalidRange is 7 and rawValues[7] is "invalid_range". A new code needs its text at the
// same position and the array sizes raised here and in allCodes(). A missing entry would still
// compile and leave an empty text at the end.
constexpr std::array<std::string_view, 24> rawValues = {
    "invalid_input",      "unknown_command", "permission_denied", "approval_denied",   "workbook_not_found",
    "workbook_closed",    "diduz_not_found", "invalid_range",     "revision_conflict", "formula_parse_error",
    "limit_exceeded",     "cancelled",       "protected_diduz",   "validation_failed", "not_found",
    "conflict",           "unsupported",     "file_access_denied", "file_not_found",   "io_error",
    "data_error",         "analysis_error",  "nothing_to_undo",   "internal"};

struct Translators {
    std::mutex mutex;
    std::vector<DiduzCommandError::Translator> list;
};
// Built on first use, so a translator can be added even while static objects of other source files
// are being initialised.
Translators& translators() {
    static Translators t;
    return t;
}

const char* const cancelledMessage = "The command was cancelled.";

// Three kinds pass on the bare text or put a short lead before it. Cancellation drops the file
// layer's text and uses the shared error, so a cancelled load reads the same as any other
// cancelled command. Every other kind becomes io_error with the full description.
DiduzCommandError fromIOError(const DiduzIO::DiduzIOError& e) {
    using K = DiduzIO::DiduzIOError::Kind;
    using C = DiduzCommandError::Code;
    switch (e.kind()) {
        case K::unsupported: return {C::unsupported, e.text()};
        case K::fileNotFound: return {C::fileNotFound, "File not found: " + e.text()};
        case K::limitExceeded: return {C::limitExceeded, e.text()};
        case K::cancelled: return DiduzCommandError::cancelled();
        default: return {C::ioError, e.errorDescription()};
    }
}

// The path names where decoding stopped. For a missing key that is the enclosing object, so a
// missing "code" at the top level reads: Missing key “code” at $.
std::string decodingMessage(const JSONDecodingError& e) {
    const std::string path = decodingPath(e);
    switch (e.kind()) {
        case JSONDecodingError::Kind::typeMismatch: return "Wrong type at " + path + ": " + e.explanation();
        case JSONDecodingError::Kind::valueNotFound: return "Missing value at " + path + ": " + e.explanation();
        case JSONDecodingError::Kind::keyNotFound:
            return "Missing key \u201C" + e.missingKey() + "\u201D at " + path + ".";
        case JSONDecodingError::Kind::dataCorrupted: return "Invalid value at " + path + ": " + e.explanation();
    }
    // Reached only if the kind is none of the enumerators above.
    return e.what();
}

}  // namespace

const std::array<DiduzCommandError::Code, 24>& DiduzCommandError::allCodes() {
    static const std::array<Code, 24> codes = [] {
        std::array<Code, 24> a{};
        // The cast from index to Code holds only while the enumerators keep their default values,
        // 0 to 23 without gaps.
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Code>(i);
        return a;
    }();
    return codes;
}

std::string_view DiduzCommandError::rawValue(Code code) { return rawValues[static_cast<std::size_t>(code)]; }

// The position of the matching text is the code itself, the reverse of rawValue(). Nothing is
// trimmed or folded: "Internal" finds no code.
std::optional<DiduzCommandError::Code> DiduzCommandError::codeFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == text) return static_cast<Code>(i);
    }
    return std::nullopt;
}

DiduzCommandError::DiduzCommandError(Code code, std::string message, std::optional<JSONValue> details)
    : code_(code), message_(std::move(message)), details_(std::move(details)) {}

DiduzCommandError DiduzCommandError::invalidInput(std::string message, std::optional<std::string> path) {
    std::optional<JSONValue> details;
    // Without a path the details stay absent, rather than becoming an object with an empty or null
    // member.
    if (path) details = JSONValue::object({{"path", *path}});
    return {Code::invalidInput, std::move(message), std::move(details)};
}

DiduzCommandError DiduzCommandError::invalidRange(std::string_view text, std::optional<std::string> reason) {
    std::string message = "\u201C" + std::string(text) + "\u201D is not a valid range";
    // A reason is appended as given, with no full stop after it, so the caller supplies the
    // closing punctuation.
    message += reason ? ": " + *reason : std::string(" (examples: A1, B2:D9, A:C, Sheet1!A1:B5).");
    return {Code::invalidRange, std::move(message), JSONValue::object({{"range", std::string(text)}})};
}

DiduzCommandError DiduzCommandError::sheetNotFound(std::string_view phrase,
                                                   const std::vector<std::string>& available) {
    JSONValue::Array names(available.begin(), available.end());
    return {Code::sheetNotFound, "There is no sheet " + std::string(phrase) + ".",
            JSONValue::object({{"sheets", JSONValue(std::move(names))}})};
}

DiduzCommandError DiduzCommandError::limitExceeded(std::string message, std::int64_t limit,
                                                   std::optional<std::int64_t> actual) {
    JSONValue::Object details{{"limit", JSONValue(limit)}};
    // The member is left out when the actual amount is unknown, so a reader can tell that from a
    // real 0.
    if (actual) details.emplace("actual", JSONValue(*actual));
    return {Code::limitExceeded, std::move(message), JSONValue(std::move(details))};
}

const DiduzCommandError& DiduzCommandError::cancelled() {
    static const DiduzCommandError error(Code::cancelled, cancelledMessage);
    return error;
}

void DiduzCommandError::addTranslator(Translator translator) {
    auto& t = translators();
    std::lock_guard guard(t.mutex);
    t.list.push_back(std::move(translator));
}

// The order matters: a command error is returned as it is, details included, before anything can
// reword it. Translators are asked only about errors that none of the built-in tests above them
// recognise, so they cannot override those.
DiduzCommandError DiduzCommandError::wrap(const std::exception& error) {
    if (const auto* e = dynamic_cast<const DiduzCommandError*>(&error)) return *e;
    if (dynamic_cast<const Platform::Cancelled*>(&error)) return cancelled();
    if (const auto* e = dynamic_cast<const DiduzCore::ParseError*>(&error)) {
        return {Code::formulaParseError, e->message(),
                JSONValue::object({{"position", JSONValue(e->position())}})};
    }
    if (const auto* e = dynamic_cast<const DiduzIO::DiduzIOError*>(&error)) return fromIOError(*e);
    // The statistics and financial-model libraries share one error type; callers see its description.
    if (const auto* e = dynamic_cast<const Statistics::StatError*>(&error)) return {Code::analysisError, e->description()};
    std::vector<Translator> list;
    {
        auto& t = translators();
        std::lock_guard guard(t.mutex);
        // The list is copied so that translators run without the lock. One that adds another
        // translator, or itself calls wrap(), would otherwise deadlock on the mutex.
        list = t.list;
    }
    for (const auto& translate : list) {
        try {
            // The first translator that gives an answer wins; one that throws counts as having
            // none, and the next is asked.
            if (auto translated = translate(error)) return *translated;
        } catch (...) {
            // A translator boundary: a faulty translator must not turn wrap() into a thrower.
        }
    }
    if (const auto* e = dynamic_cast<const JSONDecodingError*>(&error)) return {Code::invalidInput, decodingMessage(*e)};
    const char* what = error.what();
    // An exception with a null or empty what() is reported by its type name, so the message is not
    // blank.
    return {Code::internal, what && *what ? std::string(what) : std::string(typeid(error).name())};
}

DiduzCommandError DiduzCommandError::wrap(std::exception_ptr error) {
    try {
        // Rethrowing is the only standard way to look inside an exception_ptr. A null pointer must
        // not be rethrown, so it skips this and gets the unknown error at the end.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return wrap(e);
    } catch (...) {
        // The conversion boundary: anything that is not an exception class still becomes an error value.
        return {Code::internal, "An unknown error occurred."};
    }
    return {Code::internal, "An unknown error occurred."};
}

std::string DiduzCommandError::description() const { return std::string(rawValue(code_)) + ": " + message_; }

JSONValue DiduzCommandError::json() const {
    JSONValue::Object o{{"code", JSONValue(rawValue(code_))}, {"message", JSONValue(message_)}};
    if (details_) o.emplace("details", *details_);
    return JSONValue(std::move(o));
}

// Members are tested for presence before type, so a missing code and a code that is a number give
// different errors. The reverse of json(): what that writes is read back as an equal error,
// provided the details are an object or absent.
DiduzCommandError DiduzCommandError::fromJSON(const JSONValue& json) {
    using K = JSONDecodingError::Kind;
    if (!json.isObject()) throw JSONDecodingError(K::typeMismatch, {}, "Expected an object.");
    if (!json.contains("code")) throw JSONDecodingError(K::keyNotFound, {}, "No value for key code.", "code");
    if (!json.contains("message")) {
        throw JSONDecodingError(K::keyNotFound, {}, "No value for key message.", "message");
    }
    const std::string* code = json["code"].stringValue();
    const std::string* message = json["message"].stringValue();
    if (!code) throw JSONDecodingError(K::typeMismatch, {"code"}, "Expected a string.");
    if (!message) throw JSONDecodingError(K::typeMismatch, {"message"}, "Expected a string.");
    auto parsed = codeFromRawValue(*code);
    if (!parsed) throw JSONDecodingError(K::dataCorrupted, {"code"}, "Unknown error code " + *code + ".");
    std::optional<JSONValue> details;
    // An explicit null counts as no details, the same as leaving the member out.
    if (json.contains("details") && !json["details"].isNull()) {
        if (!json["details"].isObject()) throw JSONDecodingError(K::typeMismatch, {"details"}, "Expected an object.");
        details = json["details"];
    }
    return {*parsed, *message, std::move(details)};
}

// Uses the same three fields as operator==, so equal errors hash alike. A field added to the
// comparison may be left out here, but not the other way round.
std::size_t DiduzCommandError::hash() const {
    std::size_t h = std::hash<std::string>()(message_) * 31 + static_cast<std::size_t>(code_);
    return details_ ? h ^ (details_->hash() << 1) : h;
}

// Keys and indexes are joined in order from the root: "cells", 2, "value" gives $.cells[2].value,
// and an empty chain gives $ alone. Keys are not quoted or escaped, so a key that contains a dot
// looks like two steps.
std::string decodingPath(const JSONDecodingError& error) {
    std::string path = "$";
    for (const auto& element : error.path()) {
        if (const auto* index = std::get_if<std::int64_t>(&element)) {
            path += "[" + std::to_string(*index) + "]";
        } else {
            path += "." + std::get<std::string>(element);
        }
    }
    return path;
}

}  // namespace DiduzCommands
