/*
 * Compiles a format code into sections, selects the section that suits a value and renders the
 * value through it. The constructor sets apart the section for text, and choose picks among the
 * rest by sign or condition. renderNumber then hands the digits to the General, number, fraction
 * or date renderer, and finish turns the buffer into a cell. Compiled formats are shared through a
 * locked table with a small cache per thread in front; a generation counter ties the two together,
 * so whoever empties the table must also raise it.
 */
#include "DiduzFormat/NumberFormat.hpp"

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "DiduzFormat/DateRender.hpp"
#include "DiduzFormat/DecimalDigits.hpp"
#include "DiduzFormat/Detail/Color.hpp"
#include "DiduzFormat/Detail/TextUtil.hpp"
#include "DiduzFormat/FormatParser.hpp"
#include "DiduzFormat/GeneralFormat.hpp"
#include "DiduzFormat/NumberRender.hpp"
#include "DiduzFormat/RenderBuffer.hpp"

namespace DiduzFormat {

using DiduzCore::Value;

namespace {

constexpr std::size_t kCacheLimit = 4096;
// Stands in for a number that no section of a multi-section code accepts, or that the date
// renderer reports it cannot show.
constexpr const char* kOverflow = "########";

RenderedCell plain(std::string text) {
    return RenderedCell{std::move(text), std::nullopt, std::nullopt, std::nullopt};
}

// The result of a rendering: the buffer's text (ill-formed UTF-8 replaced), the colour, and the fill
// position converted from bytes to characters.
RenderedCell finish(RenderBuffer&& buffer, std::optional<RGBA> color) {
    RenderedCell r;
    if (buffer.fillOffset) {
        // The position must be counted before the bytes are moved out below. The prefix is
        // repaired first because the final text is repaired too, and the index refers to
        // characters of that text.
        std::string prefix = buffer.bytes.substr(0, *buffer.fillOffset);
        std::string decoded = detail::repairedUTF8(std::move(prefix));
        r.fillIndex = static_cast<int>(detail::characterCount(decoded));
        r.fillCharacter = std::move(buffer.fillCharacter);
    }
    r.text = detail::repairedUTF8(std::move(buffer.bytes));
    r.color = color;
    return r;
}

// Process-wide cache of compiled formats: a read-mostly table behind a shared mutex, with a small
// per-thread front cache so that repeated lookups of the same codes touch no shared cache line.
struct Cache {
    // Guards the table only; the generation is atomic so that frontLookup can read it without
    // taking the lock.
    std::shared_mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const NumberFormat>> table;
    // Raised whenever the table is emptied, so that front caches drop what they remember.
    std::atomic<std::uint64_t> generation{1};
};

Cache& cache() {
    static Cache* instance = new Cache();  // never released: formats may be rendered during exit
    return *instance;
}

struct FrontSlot {
    // The shared counter starts at 1, so a slot that was never filled cannot match, not even for
    // an empty code, which its default text would equal.
    std::uint64_t generation = 0;
    std::string code;
    std::shared_ptr<const NumberFormat> format;
};

// Each code hashes to exactly one slot. Two codes that share a slot evict each other and go back
// to the shared table, which costs time but does not change results.
constexpr std::size_t kFrontSlots = 64;

struct FrontCache {
    FrontSlot slots[kFrontSlots];
};

// Each thread has its own slots, so reading and refilling them needs no lock.
FrontCache& frontCache() {
    thread_local FrontCache front;
    return front;
}

// Finds a format under the shared lock, or compiles it with no lock held and then stores it. Two
// threads that miss together may both compile the same code; the later one replaces the entry, and
// each returns a usable format. Formats already handed out survive a clearing, since their holders
// own a reference.
std::shared_ptr<const NumberFormat> lookupShared(std::string_view code) {
    Cache& c = cache();
    {
        std::shared_lock guard(c.lock);
        auto it = c.table.find(std::string(code));
        if (it != c.table.end()) return it->second;
    }
    auto compiled = std::make_shared<const NumberFormat>(std::string(code));
    {
        std::unique_lock guard(c.lock);
        // The size is tested before inserting: a table of 4,096 grows to 4,097, and the next
        // insertion clears it and leaves a single entry.
        if (c.table.size() > kCacheLimit) {
            c.table.clear();
            c.generation.fetch_add(1, std::memory_order_release);
        }
        c.table.insert_or_assign(std::string(code), compiled);
    }
    return compiled;
}

// The front slot that holds the format of a code, filled from the shared table when needed.
const FrontSlot& frontLookup(std::string_view code) {
    // Read before the lookup, not after it. If the table is emptied in between, the slot is
    // stamped with the older number and so fails the next comparison.
    const std::uint64_t gen = cache().generation.load(std::memory_order_acquire);
    FrontSlot& slot = frontCache().slots[std::hash<std::string_view>{}(code) % kFrontSlots];
    if (slot.generation == gen && slot.code == code) return slot;
    // Fetched before the slot is touched, so that an exception while compiling leaves the old code
    // and format still paired. The returned reference shows this code only until the same thread
    // refills the slot.
    auto format = lookupShared(code);
    slot.code.assign(code);
    slot.format = std::move(format);
    // A table emptied meanwhile leaves this slot stale, so it is looked up again next time.
    slot.generation = gen;
    return slot;
}

}  // namespace

// Mixes in the same four fields that operator== compares. An absent optional contributes its own
// constant, and every step depends on the seed so far, so the order of the calls matters.
std::size_t RenderedCell::hash() const {
    std::size_t seed = std::hash<std::string>{}(text);
    auto mix = [&](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(color ? std::hash<std::uint32_t>{}(detail::packed(*color)) : 0x51);
    mix(fillIndex ? std::hash<int>{}(*fillIndex) : 0x52);
    mix(fillCharacter ? std::hash<std::string>{}(*fillCharacter) : 0x53);
    return seed;
}

// Splits the code into at most four sections and drops the rest. A fourth section takes text
// whatever its kind, while the last of two or three does so only if its kind is text. Since one
// section is removed at most, and only when there are two or more, sections_ keeps at least one
// entry as long as splitSections yields one. The predicates and choose rely on that.
NumberFormat::NumberFormat(std::string code) : code_(std::move(code)) {
    auto parts =
        FormatParser::splitSections(code_.empty() ? std::string_view("General") : std::string_view(code_));
    if (parts.size() > 4) parts.resize(4);
    for (const auto& part : parts) sections_.push_back(FormatParser::parseSection(part));
    if (sections_.size() == 4) {
        textSection_ = std::move(sections_.back());
        sections_.pop_back();
    } else if (sections_.size() >= 2) {
        if (sections_.back().kind == SectionKind::text) {
            textSection_ = std::move(sections_.back());
            sections_.pop_back();
        }
    } else if (sections_.front().kind == SectionKind::text) {
        // Copied rather than moved: numbers are rendered through this section as well.
        textSection_ = sections_.front();
    }
    for (const auto& s : sections_) {
        if (s.condition) hasConditions_ = true;
    }
    // Lets render skip choose: with one section and no condition the answer is that section, with
    // the minus sign kept.
    simple_ = sections_.size() == 1 && sections_.front().isPlain && !sections_.front().condition;
}

std::shared_ptr<const NumberFormat> NumberFormat::cached(std::string_view code) {
    // Returns a copy of the pointer, so the caller's format outlives a refill of the slot or an
    // emptying of the table.
    return frontLookup(code).format;
}

RenderedCell NumberFormat::renderCached(std::string_view code, const Value& value, const FormatLocale& locale,
                                        bool date1904, std::optional<int> generalMaxChars) {
    // The slot keeps the format alive during the call, which saves touching the shared reference
    // count.
    return frontLookup(code).format->render(value, locale, date1904, generalMaxChars);
}

const std::shared_ptr<const NumberFormat>& NumberFormat::general() {
    static const std::shared_ptr<const NumberFormat> format = std::make_shared<const NumberFormat>("General");
    return format;
}

std::string NumberFormat::general(double x, std::optional<int> maxChars, const FormatLocale& locale) {
    return GeneralFormat::render(x, maxChars, locale.decimalSeparator);
}

std::size_t NumberFormat::cacheCount() {
    Cache& c = cache();
    std::shared_lock guard(c.lock);
    return c.table.size();
}

void NumberFormat::emptyCache() {
    Cache& c = cache();
    std::unique_lock guard(c.lock);
    c.table.clear();
    // Without this, the front slots would go on answering for codes that have left the table. They
    // notice at their next lookup and hold on to the old formats until they are refilled.
    c.generation.fetch_add(1, std::memory_order_release);
}

// Like the predicates below, this judges by the first section alone, whatever the later ones
// contain.
bool NumberFormat::isDateTime() const noexcept {
    return sections_.front().kind == SectionKind::date;
}

bool NumberFormat::isText() const noexcept {
    return sections_.front().kind == SectionKind::text;
}

bool NumberFormat::isPercent() const noexcept {
    return sections_.front().percentCount > 0 && sections_.front().kind != SectionKind::date;
}

bool NumberFormat::isGeneral() const noexcept {
    // The token count rules out sections that put literals or a fill around the General text.
    return sections_.size() == 1 && sections_.front().kind == SectionKind::general &&
           sections_.front().tokens.size() == 1;
}

std::optional<int> NumberFormat::decimalPlaces() const noexcept {
    const auto& s = sections_.front();
    if (s.kind == SectionKind::number || s.kind == SectionKind::scientific) return s.fracCount;
    return std::nullopt;
}

// Picks the section for a number. The flag absolute means that the section shows the magnitude and
// no minus sign is added. Without conditions, two sections split into x >= 0 and negative, and
// three into positive, negative and zero, with negative zero going to the third. An empty result
// means that no section accepts the number.
std::optional<NumberFormat::Choice> NumberFormat::choose(double x) const noexcept {
    const std::size_t n = sections_.size();
    if (!hasConditions_) {
        if (n == 1) return Choice{&sections_[0], false};
        if (n == 2) return x >= 0 ? Choice{&sections_[0], false} : Choice{&sections_[1], true};
        if (x > 0) return Choice{&sections_[0], false};
        if (x < 0) return Choice{&sections_[1], true};
        return Choice{&sections_[2], false};
    }
    const FormatSection& s0 = sections_[0];
    // With conditions, the sign is dropped only if there are three sections and the second has no
    // condition. So -5 under two sections, the first conditioned on >100, takes the second and
    // keeps its minus, unlike the same pair without a condition.
    const bool absolute = n >= 3 && !sections_[1].condition && x < 0;
    bool first = s0.condition ? s0.condition->holds(x) : (n >= 3 ? x > 0 : x >= 0);
    if (first) return Choice{&s0, absolute};
    if (n == 1) return std::nullopt;
    const FormatSection& s1 = sections_[1];
    if (s1.condition) {
        if (s1.condition->holds(x)) return Choice{&s1, absolute};
        if (n < 3) return std::nullopt;
        return Choice{&sections_[2], absolute};
    }
    // The second section has no condition here. With three sections it takes the negatives and
    // leaves what remains to the third; with two it takes everything the first refused.
    if (x < 0 || n == 2) return Choice{&s1, absolute};
    return Choice{&sections_[2], absolute};
}

RenderedCell NumberFormat::render(const Value& value, const FormatLocale& locale, bool date1904,
                                  std::optional<int> generalMaxChars) const {
    switch (value.kind()) {
        case Value::Kind::number: {
            const double x = value.asNumber();
            // Shortcut for the common single-section code, giving what the number case of
            // renderNumber would. It reads only the bytes of the buffer, so isPlain must hold for
            // number sections without a fill. Non-finite numbers go the long way to get their
            // error text.
            if (simple_ && std::isfinite(x)) {
                const FormatSection& s0 = sections_.front();
                RenderBuffer buffer;
                if (x < 0) buffer.append('-');
                DecimalDigits digits = DecimalDigits::make(std::fabs(x), s0.fracCount, s0.shift10);
                NumberRenderer::layout(s0, digits, std::nullopt, locale, buffer);
                return RenderedCell{detail::repairedUTF8(std::move(buffer.bytes)), s0.color, std::nullopt,
                                    std::nullopt};
            }
            return renderNumber(x, locale, date1904, generalMaxChars);
        }
        case Value::Kind::text:
            return renderText(value.textView());
        case Value::Kind::boolean:
            return plain(value.asBool() ? "TRUE" : "FALSE");
        case Value::Kind::error:
            return plain(std::string(DiduzCore::toString(value.asError())));
        case Value::Kind::array: {
            const auto& items = value.asArray().items();
            // An array shows its first item, or a default Value when it has none. The call is
            // recursive, so a nested array is unwrapped in turn.
            return render(items.empty() ? Value() : items.front(), locale, date1904, generalMaxChars);
        }
        case Value::Kind::lambda:
            return plain("#CALC!");
        case Value::Kind::blank:
            return plain(std::string());
    }
    return plain(std::string());
}

RenderedCell NumberFormat::renderNumber(double x, const FormatLocale& locale, bool date1904,
                                        std::optional<int> generalMaxChars) const {
    if (!std::isfinite(x)) return plain("#NUM!");
    auto choice = choose(x);
    if (!choice) {
        // A single section whose condition fails falls back to General, which writes its own minus
        // sign.
        if (sections_.size() == 1)
            return plain(GeneralFormat::render(x, generalMaxChars, locale.decimalSeparator));
        return plain(kOverflow);
    }
    const FormatSection& section = *choice->section;
    // True when no minus sign may be written, either because x is not negative or because the
    // chosen section shows magnitudes.
    const bool unsignedShown = x >= 0 || choice->absolute;
    RenderBuffer buffer;
    switch (section.kind) {
        case SectionKind::general:
        case SectionKind::text: {
            if (section.tokens.size() == 1 && (section.tokens.front().kind == Token::Kind::general ||
                                               section.tokens.front().kind == Token::Kind::text)) {
                // Only the General text: no buffer needed.
                std::string g = GeneralFormat::render(unsignedShown ? std::fabs(x) : x, generalMaxChars,
                                                      locale.decimalSeparator);
                return RenderedCell{detail::repairedUTF8(std::move(g)), section.color, std::nullopt,
                                    std::nullopt};
            }
            // Rendered at the first placeholder and reused by later ones. The sign is part of this
            // text, so a literal $ before General turns -5 into $-5, whereas the number,
            // scientific and fraction cases put the minus ahead of all tokens.
            std::optional<std::string> g;
            for (const Token& t : section.tokens) {
                switch (t.kind) {
                    case Token::Kind::literal:
                        buffer.append(t.bytes);
                        break;
                    case Token::Kind::fill:
                        buffer.recordFill(t.bytes);
                        break;
                    case Token::Kind::text:
                    case Token::Kind::general:
                        if (!g) {
                            g = GeneralFormat::render(unsignedShown ? std::fabs(x) : x, generalMaxChars,
                                                      locale.decimalSeparator);
                        }
                        buffer.append(*g);
                        break;
                    default:
                        break;
                }
            }
            break;
        }
        case SectionKind::number: {
            if (!unsignedShown) buffer.append('-');
            DecimalDigits digits = DecimalDigits::make(std::fabs(x), section.fracCount, section.shift10);
            NumberRenderer::layout(section, digits, std::nullopt, locale, buffer);
            break;
        }
        case SectionKind::scientific: {
            if (!unsignedShown) buffer.append('-');
            auto [digits, exponent] = NumberRenderer::scientificDigits(section, std::fabs(x));
            NumberRenderer::layout(section, digits, exponent, locale, buffer);
            break;
        }
        case SectionKind::fraction: {
            if (!unsignedShown) buffer.append('-');
            NumberRenderer::fraction(section, std::fabs(x), locale, buffer);
            break;
        }
        case SectionKind::date: {
            // A negative date in the 1904 system is shown as a minus and the date of its
            // magnitude. In the other system the renderer gets the signed number and decides
            // whether it can show it.
            if (date1904 && x < 0) {
                buffer.append('-');
                if (!DateRenderer::render(section, -x, locale, true, buffer)) return plain(kOverflow);
            } else if (!DateRenderer::render(section, x, locale, date1904, buffer)) {
                return RenderedCell{kOverflow, section.color, std::nullopt, std::nullopt};
            }
            break;
        }
    }
    return finish(std::move(buffer), section.color);
}

// Without a text section the text passes through with only its UTF-8 repaired. Otherwise each text
// placeholder receives the whole text, so a section made of literals alone hides it. Tokens of
// other kinds write nothing.
RenderedCell NumberFormat::renderText(std::string_view s) const {
    if (!textSection_) return plain(detail::repairedUTF8(std::string(s)));
    RenderBuffer buffer;
    for (const Token& t : textSection_->tokens) {
        switch (t.kind) {
            case Token::Kind::literal:
                buffer.append(t.bytes);
                break;
            case Token::Kind::fill:
                buffer.recordFill(t.bytes);
                break;
            case Token::Kind::text:
                buffer.append(s);
                break;
            default:
                break;
        }
    }
    return finish(std::move(buffer), textSection_->color);
}

}  // namespace DiduzFormat
