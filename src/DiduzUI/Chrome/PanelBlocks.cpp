/*
 * Turns keys, values and states into the display text, colours and fonts of panel blocks. The make
 * functions look their keys up through L, so callers pass untranslated keys and get back values
 * that hold display text. In a value table the row decides background and font, while the column
 * and the cell text decide the alignment. Nothing is kept between calls except one C locale
 * object, made on first use.
 */
#include "DiduzUI/Chrome/PanelBlocks.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

SectionHeader SectionHeader::make(std::string_view key) { return SectionHeader{L(key)}; }

// ICU maps the whole string by the locale's rules, so the length can change: "ß" becomes "SS", and
// under Turkish rules "i" becomes a dotted capital.
std::string SectionHeader::shownText(std::string_view locale) const {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    const icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    u.toUpper(loc);
    std::string out;
    u.toUTF8String(out);
    return out;
}

EmptyStateView EmptyStateView::make(std::string systemImage, std::string_view title, std::string_view message,
                                    std::optional<std::string_view> actionTitle, std::function<void()> action) {
    EmptyStateView v;
    v.systemImage = std::move(systemImage);
    v.title = L(title);
    v.message = L(message);
    // Without a title the optional stays empty, so showsButton is false even if an action was
    // given.
    if (actionTitle) v.actionTitle = L(*actionTitle);
    v.action = std::move(action);
    return v;
}

MetricChip MetricChip::make(std::string_view labelKey, std::string value) { return {L(labelKey), std::move(value)}; }

bool isNumericCellText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ',') s += c;
    if (s.empty()) return false;
    // strtod skips leading white space by itself, so without this test " 12" would count as a
    // number.
    if (std::isspace(static_cast<unsigned char>(s.front())) || std::isspace(static_cast<unsigned char>(s.back())))
        return false;
    // strtod in the C locale accepts decimal, exponent, hexadecimal, infinity and NaN forms, as this
    // check means to; the process locale may not be C once the interface runs, so use strtod_l.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod sets errno on failure but does not clear it on success; a stale ERANGE would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, cLocale);
    // A partial parse, such as the 12 in "12 kg", stops short of the end.
    if (end != s.c_str() + s.size()) return false;
    if (errno == ERANGE) return false;  // overflow or underflow
    (void)v;
    return true;
}

HorizontalAlignment ValueTable::alignment(std::size_t column, const std::string& text) const {
    // The first column stays leading even when it holds numbers.
    if (column == 0) return HorizontalAlignment::leading;
    return isNumericCellText(text) ? HorizontalAlignment::trailing : HorizontalAlignment::leading;
}

DynamicColor ValueTable::background(std::size_t row) const {
    if (isHeader(row)) return ZELK::Palette::surfaceRaised();
    // Rows count from the top of the table, headers included: with one header row, row 1 gets the
    // half-opaque canvas and row 2 the surface.
    return row % 2 == 1 ? ZELK::Palette::canvas().withOpacity(0.5) : ZELK::Palette::surface();
}

ZELK::FontSpec ValueTable::font(std::size_t row) const {
    if (isHeader(row)) return ZELK::FontSpec{11.5, ZELK::FontWeight::semibold};
    return ZELK::FontSpec{12, ZELK::FontWeight::regular, false, true};
}

StatusBadge badge(ZELK::AIOrigin v) {
    return StatusBadge{ZELK::label(v), std::string(ZELK::systemImage(v)), ZELK::tone(v)};
}
StatusBadge badge(ZELK::AgentState v) {
    return StatusBadge{ZELK::label(v), std::string(ZELK::systemImage(v)), ZELK::tone(v)};
}
StatusBadge badge(ZELK::ActivityState v) {
    return StatusBadge{ZELK::label(v), std::string(ZELK::systemImage(v)), ZELK::tone(v)};
}

std::string help(ZELK::AIOrigin origin) {
    return L(origin == ZELK::AIOrigin::local ? "Computed by a model on this computer. Nothing leaves the machine."
                                             : "Computed by a model reached over the network.");
}

}  // namespace DiduzUI
