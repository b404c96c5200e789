#pragma once

// The declarative form of an analysis tool and the values a user enters into it. A tool lists its fields
// (built with the factories below, in display order); the form view shows one control per field and
// writes FormValues, which the tool's run function reads back through getters that never fail.
//
// All types are values and may be copied to any thread; a field's visibility predicate may be called
// from any thread and decides only from the values it is given.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace AnalysisKit {

using TimePoint = std::chrono::system_clock::time_point;

struct FieldOption {
    std::string id;     // stored when the option is chosen
    std::string label;  // display text
    friend bool operator==(const FieldOption&, const FieldOption&) = default;
};

enum class NumberStyle { plain, percent };

struct RangeValue {
    std::string text;
    bool hasHeader = true;
    friend bool operator==(const RangeValue&, const RangeValue&) = default;
};

// The kinds of field, each with its settings.
struct FieldKind {
    struct Range {
        bool preset = true;  // an empty range may be filled from the selection
    };
    // Which columns a column field starts on, before the first free one: `binary` a 0/1 outcome, `values`
    // numbers that are not dates (a series), `dates` a date column (an optional field starts on one when
    // there is one, and on none otherwise), `labels` a column of texts rather than numbers (identifiers).
    enum class Prefer { any, binary, values, dates, labels };
    struct Column {
        std::string range;  // id of the range field
        bool numericOnly = false;
        bool optional = false;
        std::optional<std::int64_t> defaultIndex;
        Prefer prefer = Prefer::any;
    };
    struct Columns {
        std::string range;
        bool numericOnly = false;
        bool defaultAll = false;
    };
    struct Choice {
        std::vector<FieldOption> options;
        std::string defaultID;
    };
    struct Number {
        double defaultValue = 0;
        std::optional<double> min, max;
        NumberStyle style = NumberStyle::plain;
        std::optional<std::string> unit;
    };
    struct Integer {
        std::int64_t defaultValue = 0, min = 0, max = 0;
    };
    struct Toggle {
        bool defaultValue = false;
    };
    struct Text {
        std::string defaultValue, placeholder;
    };
    struct Cell {
        std::string defaultValue;
    };
    struct Cells {
        std::string defaultValue;
    };
    struct Date {
        TimePoint defaultValue;
    };
    struct Section {};
    using Variant = std::variant<Range, Column, Columns, Choice, Number, Integer, Toggle, Text, Cell, Cells, Date, Section>;
    Variant v;
};

// One stored value.
using FieldValue = std::variant<RangeValue,                  // range
                                std::string,                 // text (choice, text, cell, cells)
                                double,                      // number (number, integer)
                                bool,                        // bool
                                std::optional<std::int64_t>, // column
                                std::vector<std::int64_t>,   // columns
                                TimePoint>;                  // date

class FormValues;

struct FormField {
    using Visibility = std::function<bool(const FormValues&)>;
    std::string id;
    std::string label;
    FieldKind kind;
    std::optional<std::string> help;
    Visibility isVisible;  // empty: always visible
    Visibility helpIsVisible;  // empty: the help shows with its field

    FormField(std::string id, std::string label, FieldKind kind, std::optional<std::string> help = std::nullopt,
              Visibility visible = {});
    bool visible(const FormValues& values) const { return !isVisible || isVisible(values); }
    // A help that speaks of one state of the form (a toggle's other choice, say) shows only in that state.
    FormField showingHelpWhen(Visibility when) &&;
    // A column field that starts on the columns that fit (see FieldKind::Prefer).
    FormField preferring(FieldKind::Prefer prefer) &&;
    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind.v);
    }

    // Factories, as the tools use them.
    static FormField range(std::string id, std::string label, std::optional<std::string> help = std::nullopt);
    static FormField column(std::string id, std::string label, std::string of, bool numeric, bool optional = false,
                            std::optional<std::int64_t> defaultIndex = std::nullopt,
                            std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField columns(std::string id, std::string label, std::string of, bool numeric, bool all,
                             std::optional<std::string> help = std::nullopt, Visibility visible = {});
    // Without a default the first option's id, or the empty text without options.
    static FormField choice(std::string id, std::string label, std::vector<FieldOption> options,
                            std::optional<std::string> defaultID = std::nullopt,
                            std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField number(std::string id, std::string label, double defaultValue, std::optional<double> min = std::nullopt,
                            std::optional<double> max = std::nullopt, std::optional<std::string> unit = std::nullopt,
                            std::optional<std::string> help = std::nullopt, Visibility visible = {});
    // Stored as a fraction, shown as a percentage with the unit "%".
    static FormField percent(std::string id, std::string label, double defaultValue,
                             std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                             std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField integer(std::string id, std::string label, std::int64_t defaultValue, std::int64_t min,
                             std::int64_t max, std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField toggle(std::string id, std::string label, bool defaultValue,
                            std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField text(std::string id, std::string label, std::string defaultValue, std::string placeholder = {},
                          std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField cell(std::string id, std::string label, std::string defaultValue = {},
                          std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField cells(std::string id, std::string label, std::string defaultValue = {},
                           std::optional<std::string> help = std::nullopt, Visibility visible = {});
    static FormField date(std::string id, std::string label, TimePoint defaultValue,
                          std::optional<std::string> help = std::nullopt);
    static FormField section(std::string id, std::string title, Visibility visible = {});
    // The significance level of the hypothesis tests: id "alpha", 0.05 within 0.0001 ... 0.5.
    static FormField alpha(std::string label);
};

// The values of one form, keyed by field id.
class FormValues {
  public:
    using Storage = std::map<std::string, FieldValue, std::less<>>;
    Storage storage;

    FormValues() = default;
    // Every field at its default (hidden ones too; a section stores nothing; a later duplicate id wins).
    explicit FormValues(const std::vector<FormField>& defaults);

    const FieldValue* get(std::string_view id) const;
    void put(std::string id, std::optional<FieldValue> value);  // none removes the entry

    // Getters: never fail, a fixed fallback when the entry is absent or of another case.
    double number(std::string_view id) const;            // NaN
    std::int64_t int64(std::string_view id) const;       // rounded half away from zero, clamped; 0 when not finite
    bool boolean(std::string_view id) const;             // false
    std::string text(std::string_view id) const;         // empty
    std::string choice(std::string_view id) const { return text(id); }
    RangeValue range(std::string_view id) const;         // empty text, header on
    std::optional<std::int64_t> columnIndex(std::string_view id) const;
    std::vector<std::int64_t> columnIndices(std::string_view id) const;
    TimePoint date(std::string_view id) const;           // now

    void setNumber(std::string id, double v) { storage[std::move(id)] = v; }
    void setInt(std::string id, std::int64_t v) { storage[std::move(id)] = static_cast<double>(v); }
    void setBool(std::string id, bool v) { storage[std::move(id)] = v; }
    void setText(std::string id, std::string v) { storage[std::move(id)] = std::move(v); }
    void setChoice(std::string id, std::string v) { setText(std::move(id), std::move(v)); }
    void setRange(std::string id, std::string text, bool hasHeader) {
        storage[std::move(id)] = RangeValue{std::move(text), hasHeader};
    }
    void setColumn(std::string id, std::optional<std::int64_t> index) { storage[std::move(id)] = index; }
    void setColumns(std::string id, std::vector<std::int64_t> list) { storage[std::move(id)] = std::move(list); }
    void setDate(std::string id, TimePoint t) { storage[std::move(id)] = t; }

    // The numbers of a typed list ("1; 2,5%"), or none when any token does not read as a finite number.
    // `locale` decides the decimal separator: with a comma, commas inside tokens are decimal commas.
    static std::optional<std::vector<double>> numberList(std::string_view text, std::string_view locale);

    friend bool operator==(const FormValues&, const FormValues&) = default;
};

// Rounds half away from zero and converts without overflow: NaN gives 0, values beyond the 64-bit range
// give its ends. The one conversion from double to integer of the analysis modules.
std::int64_t clampedInt(double x);

}  // namespace AnalysisKit
