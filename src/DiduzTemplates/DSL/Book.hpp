#pragma once

// The builder of one template build. A Book owns a new workbook, knows the build's language and the
// template's accent, adds sheets and hands out one Pad per sheet, collects problems instead of failing,
// and finishes the workbook: default print setup where a sheet has none, merges whose top-left cell
// wraps text ordered last, the first sheet active, and one full recalculation.
//
// Calling order: create; sheet() and pad operations, interleaved; finish() once; drop the book. Nothing
// is written through the book or its pads after finish(). A book and its pads belong to the thread that
// runs the build; two builds share only the function registry.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/locid.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzTemplates/DSL/Styles.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace DiduzTemplates {

class Pad;

// A locale is French when its language code is exactly "fr", whatever its region; every other locale,
// and one without a language code, is English.
bool isFrench(const icu::Locale& locale);

class Book {
  public:
    // A new book over a new, empty workbook; sets the title, the author "Zelk Vedur" and the subject
    // sentence in the build's language.
    Book(const icu::Locale& locale, RGBA accent, std::string title);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Appends a sheet named `fr` in a French book, else `en` (an invalid name is reported and used
    // anyway), tabbed in `tab` or the accent, with gridlines as given; returns its pad, valid while the
    // book lives.
    Pad& sheet(std::string_view en, std::string_view fr, std::optional<RGBA> tab = std::nullopt,
               bool gridlines = false);

    // Completes and recalculates the workbook and hands it over.
    DiduzCore::WorkbookPtr finish();
    // As finish, with the engine that recalculated it: its graph and values stand for the workbook as
    // handed over, nothing dirty and no undo step.
    std::pair<DiduzCore::WorkbookPtr, std::unique_ptr<DiduzCore::CalcEngine>> finishCalculated();

    // The twelve short month names of the build's language ("Jan" … "Dec", "Janv." … "Déc.").
    const std::vector<std::string>& months() const;

    // The text of the build's language.
    const std::string_view tr(std::string_view en, std::string_view fr) const { return french ? fr : en; }

    // A workbook-wide defined name for an absolute reference on the pad's sheet ("$B$6"), the sheet
    // quoted as formulas need it.
    void name(std::string_view name, const Pad& pad, std::string_view ref,
              std::optional<std::string> comment = std::nullopt);

    // One line per problem met while writing; the build goes on after each.
    const std::vector<std::string>& problems() const { return problems_; }
    void problem(std::string line) { problems_.push_back(std::move(line)); }

    DiduzCore::Workbook& book() { return *workbook_; }
    const DiduzCore::WorkbookPtr& workbook() const { return workbook_; }

    const icu::Locale locale;
    const bool french;
    const Theme theme;

  private:
    DiduzCore::WorkbookPtr workbook_;
    std::vector<std::unique_ptr<Pad>> pads_;
    std::vector<std::string> problems_;
};

}  // namespace DiduzTemplates
