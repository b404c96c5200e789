// Reference pointing while a formula is edited.

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/ReferenceScanner.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

using namespace DiduzCore;

// Writes a given range as a reference into the entry being edited and lists the references a
// formula holds. The first reference goes to the end of the text, and its place is kept in
// `pointing`; while that is set, the next range replaces it. Otherwise the text must end, spaces
// aside, in an operator, opening bracket or separator: "=A1+" takes a reference, "=A1" does not.
bool WorkbookSession::canPointReference() const {
    if (!isEditing.get()) return false;
    const std::string& t = editText.get();
    if (t.empty() || (t[0] != '=' && t[0] != '+' && t[0] != '-')) return false;
    if (pointing) return true;
    const std::size_t last = t.find_last_not_of(' ');
    if (last == std::string::npos) return false;
    return std::string_view("=+-*/^&(,;<>:").find(t[last]) != std::string_view::npos;
}

void WorkbookSession::pointReference(const RangeRef& range) {
    if (!canPointReference()) return;
    std::string ref = range.a1();
    // When another sheet is in view than the one being edited, the name is needed, or the
    // reference would mean the entry's own sheet.
    if (editSheet.get() != sheetIndex()) ref = FormulaPrinter::quoteSheet(sheet().name()) + "!" + ref;
    const std::u16string text = Platform::toUTF16(editText.get());
    const std::u16string inserted = Platform::toUTF16(ref);
    std::u16string next;
    std::int64_t location;
    // A remembered stretch that no longer fits in the text is not used; the reference is then
    // appended.
    if (pointing && pointing->location >= 0 && pointing->length >= 0 &&
        pointing->location + pointing->length <= static_cast<std::int64_t>(text.size())) {
        location = pointing->location;
        next = text.substr(0, static_cast<std::size_t>(location)) + inserted +
               text.substr(static_cast<std::size_t>(location + pointing->length));
    } else {
        location = static_cast<std::int64_t>(text.size());
        next = text + inserted;
    }
    editText.set(Platform::fromUTF16(next));
    // Counted in UTF-16 units. Putting "B2" behind "=A1+" records location 4 and length 2, so the
    // next range overwrites just those two units.
    pointing = TextRange{location, static_cast<std::int64_t>(inserted.size())};
    invalidate(false);
}

std::vector<WorkbookSession::EditReference> WorkbookSession::editReferences() const {
    std::vector<EditReference> out;
    if (!isEditing.get() || !editText.get().starts_with("=")) return out;
    for (const auto& item : ReferenceScanner::scan(editText.get())) {
        std::int64_t sheet = editSheet.get();
        // A reference without a sheet name belongs to the sheet of the edited entry, which need
        // not be the one in view.
        if (item.sheet)
            if (auto index = workbook_->sheetIndex(*item.sheet)) sheet = *index;
        out.push_back(EditReference{sheet, item.range, item.colorIndex});
    }
    return out;
}

}  // namespace DiduzUI
