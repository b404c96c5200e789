#pragma once

// The formula printer: an expression tree back to formula text in a given formula syntax.

#include <string>
#include <string_view>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore {

class FormulaPrinter {
  public:
    explicit FormulaPrinter(FormulaSyntax syn = FormulaSyntax::canonical) : syn(syn) {}

    // Appends the text of `e` to `into` (no leading "=", no blanks, no added parentheses).
    void write(const Expr& e, std::string& into) const;
    // The text of `e` in `syntax`.
    static std::string write(const Expr& e, const FormulaSyntax& syntax) {
        std::string out;
        out.reserve(32);
        FormulaPrinter(syntax).write(e, out);
        return out;
    }

    // The written form of a sheet name before "!": unchanged when it reads as a plain name, otherwise
    // in apostrophes with every apostrophe doubled.
    static std::string quoteSheet(std::string_view name);
    // The address `range` shown with its sheet: `range` itself when it names a sheet already (a "!"
    // outside apostrophes, as command results give it), otherwise quoteSheet(sheet), "!" and `range`.
    // An empty `sheet` leaves `range` as it is.
    static std::string qualified(std::string_view sheet, std::string_view range);
    // "$" markers, column letters and 1-based row of one corner: $B$3, C7, $D9.
    static std::string cellText(const CellAddr& a);
    // The text of a number in this printer's syntax.
    std::string number(double x) const;

    FormulaSyntax syn;

  private:
    void writeNumber(double x, std::string& out) const;
    void writeStructured(const StructuredRef& r, std::string& out) const;
    void writeArgs(const std::vector<Expr>& args, std::string& out) const;
    static void writeCell(const CellAddr& a, std::string& out);
    static void writeSheetPrefix(const std::optional<std::string>& sheet, std::string& out);
};

}  // namespace DiduzCore
