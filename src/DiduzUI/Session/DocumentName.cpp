/*
 * Keeps a function that reads the name as the session's attachment and calls it anew on every
 * lookup, so a changed name shows without another set.
 */
#include "DiduzUI/Session/DocumentName.hpp"

#include <memory>

#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI::DocumentName {

namespace {
constexpr const char* key = "document.name";
using Reader = std::function<std::string()>;
}  // namespace

void set(WorkbookSession& session, std::function<std::string()> name) {
    session.attachment(key) = name ? std::make_shared<Reader>(std::move(name)) : nullptr;
}

std::string of(WorkbookSession& session) {
    // The cast is unchecked: only a Reader may be stored under this key.
    const auto reader = std::static_pointer_cast<Reader>(session.attachment(key));
    return reader && *reader ? (*reader)() : std::string();
}

}  // namespace DiduzUI::DocumentName
