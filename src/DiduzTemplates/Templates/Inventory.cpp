// The inventory: a catalogue of sixteen items with stock on hand, reorder flags and value fed by a log of
// receipts and issues, the lists behind the drop-downs, and a Summary of key figures, stock by category,
// an item lookup, the live list of items to reorder and a chart.

#include <cmath>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Inventory {

// English and French name of each category. Item rows refer to a category by its position here, so
// reordering this list would reassign the items.
const std::vector<std::pair<std::string, std::string>>& categories() {
    static const std::vector<std::pair<std::string, std::string>> rows = {
        {"Hardware", "Quincaillerie"}, {"Electrical", "Électricité"}, {"Plumbing", "Plomberie"}, {"Paint", "Peinture"}};
    return rows;
}

// Items refer to suppliers by position. lists() fills both columns in one loop over categories(),
// so this list must have as many entries as that one.
const std::vector<std::string>& suppliers() {
    static const std::vector<std::string> rows = {"Nordik Supply", "Atelier Boréal", "Maple Trade", "Rive-Sud Distribution"};
    return rows;
}

// After the code and the two names come the category index, the supplier index, the unit cost, the
// opening stock, the reorder point and the reorder quantity. Sixteen items fill rows 6 to 21 of
// the items sheet; the formulas there and elsewhere use these rows as fixed addresses, and
// movements() draws among exactly 16.
const std::vector<Item>& items() {
    static const std::vector<Item> rows = {
        {"HW-1001", "Wood screws #8 (box of 100)", "Vis à bois no 8 (boîte de 100)", 0, 0, 6.4, 120, 40, 100},
        {"HW-1002", "Hex bolts M8 (box of 50)", "Boulons hexagonaux M8 (boîte de 50)", 0, 0, 11.25, 60, 25, 60},
        {"HW-1003", "Door hinge, brass", "Charnière de porte, laiton", 0, 2, 4.85, 85, 30, 80},
        {"HW-1004", "Cabinet handle, steel", "Poignée d’armoire, acier", 0, 2, 3.1, 210, 60, 150},
        {"EL-2001", "LED bulb 9 W", "Ampoule DEL 9 W", 1, 1, 2.95, 320, 100, 300},
        {"EL-2002", "Extension cord 5 m", "Rallonge électrique 5 m", 1, 1, 13.5, 44, 20, 40},
        {"EL-2003", "Wall outlet, white", "Prise murale, blanche", 1, 3, 3.75, 150, 50, 120},
        {"EL-2004", "Circuit breaker 15 A", "Disjoncteur 15 A", 1, 3, 9.6, 38, 20, 40},
        {"PL-3001", "PVC pipe 2 m", "Tuyau de PVC 2 m", 2, 0, 7.2, 70, 25, 60},
        {"PL-3002", "Compression fitting 1/2 in", "Raccord à compression 1/2 po", 2, 0, 2.3, 180, 60, 150},
        {"PL-3003", "Kitchen faucet", "Robinet de cuisine", 2, 2, 84, 14, 6, 12},
        {"PL-3004", "Teflon tape", "Ruban de téflon", 2, 2, 0.95, 260, 80, 200},
        {"PA-4001", "Interior paint 3.78 L, white", "Peinture intérieure 3,78 L, blanche", 3, 1, 32.5, 48, 18, 36},
        {"PA-4002", "Primer 3.78 L", "Apprêt 3,78 L", 3, 1, 27.8, 30, 12, 24},
        {"PA-4003", "Paint roller kit", "Ensemble de rouleau à peinture", 3, 3, 12.4, 55, 20, 40},
        {"PA-4004", "Masking tape 36 mm", "Ruban-cache 36 mm", 3, 3, 3.6, 140, 50, 120},
    };
    return rows;
}

// Simulates 34 receipts and issues once, from a fixed seed, while tracking the stock of each item.
// The running stock is what keeps the sample plausible: an issue cannot take more than is left.
const std::vector<Movement>& movements() {
    static const std::vector<Movement> log = [] {
        const auto& list = items();
        std::vector<double> stock;
        for (const auto& item : list) stock.push_back(item.opening);
        LCG rng(99173);
        std::vector<Movement> out;
        for (int k = 0; k < 34; ++k) {
            // Scales a draw to an index from 0 to 15, which requires next() to stay below 1.
            const auto i = static_cast<std::size_t>(std::floor(16 * rng.next()));
            Movement m{0, static_cast<int>(i), false, 0};
            // A receipt happens on a draw below 0.22 or when the item has run out. The draw stands
            // first so that it is consumed in both cases; swapping the two tests would skip it for
            // an empty item and change the rest of the log.
            if (rng.next() < 0.22 || stock[i] <= 0) {
                m.incoming = true;
                // A receipt brings in the item's full reorder quantity.
                m.qty = list[i].qty;
                stock[i] += m.qty;
            } else {
                const double u = rng.next();
                // An issue takes between 12 % and 42 % of the opening stock, rounded up. With 120
                // in opening stock and u at 0.5, that is 0.27 of 120, or 32.4, so 33 units; if
                // just 20 remain, the cap makes it 20.
                m.qty = std::min(std::ceil((u * 0.3 + 0.12) * list[i].opening), stock[i]);
                stock[i] -= m.qty;
            }
            // Movement k falls on day 2k or 2k + 1, so the days keep rising and the log comes out
            // in date order without a sort.
            m.day = 2 * k + static_cast<int>(std::floor(2 * rng.next()));
            out.push_back(m);
        }
        return out;
    }();
    return log;
}

}  // namespace Sample::Inventory

namespace {

namespace S = Sample::Inventory;

// The state passed through all the builders: the book, its four pads, the words that depend on the
// language, and the sheet prefixes used to write formulas across sheets.
struct Build {
    Book& b;
    Pad &summary, &items, &movements, &lists;
    // The first three words are both cell contents and text compared inside formulas, so one
    // string has to serve both uses. If a cell said one thing and a formula looked for another,
    // the totals and flags would quietly stay at zero.
    std::string in, out, reorder, lead;
    std::string it, mv, ls;  // quoted prefixes of the Items, Movements and Lists sheets
};

// Puts the shared opening sentence before the instructions of one sheet, in the language of the
// book.
std::string howTo(const Build& d, std::string_view en, std::string_view fr) { return d.lead + std::string(d.b.tr(en, fr)); }

// A bold red highlight shared by the cells that need attention.
constexpr RGBA alertFill{0xFCE4E6FFu}, alertInk{0xC62B39FFu};

// Writes the choices behind the drop-downs and names their ranges, Categories, Suppliers and
// Movement_Types, which the items and movements sheets then use for their lists.
void lists(Build& d) {
    Book& b = d.b;
    Pad& p = d.lists;
    p.widths({180, 24, 220, 24, 120}, 0);
    p.titleBlock(b.tr("Lists", "Listes"), b.tr("Values offered by the drop-down lists", "Valeurs proposées par les listes déroulantes"),
                 howTo(d, "Edit these lists to change the choices offered on the other sheets.",
                       "Modifiez ces listes pour changer les choix offerts sur les autres feuilles."),
                 5);
    p.header(5, 0, {std::string(b.tr("Category", "Catégorie"))}, true, 24);
    p.header(5, 2, {std::string(b.tr("Supplier", "Fournisseur"))}, true, 24);
    p.header(5, 4, {std::string(b.tr("Movement", "Mouvement"))}, true, 24);
    for (std::size_t i = 0; i < S::categories().size(); ++i) {
        const auto& [en, fr] = S::categories()[i];
        p.text(6 + static_cast<std::int64_t>(i), 0, b.french ? fr : en, Sty::input());
        p.text(6 + static_cast<std::int64_t>(i), 2, S::suppliers()[i], Sty::input());
    }
    // The two movement types are styled as plain cells, not as inputs, because the formulas on the
    // other sheets contain these same words as literals.
    p.text(6, 4, d.in, Sty::plain());
    p.text(7, 4, d.out, Sty::plain());
    // Rows 10 to 13 are empty input cells inside the named ranges below. Up to four more
    // categories or suppliers can be typed there and will be offered without changing a name.
    p.paint("A10:A13", Sty::input());
    p.paint("C10:C13", Sty::input());
    p.freeze(5, 0);
    b.name("Categories", p, "$A$6:$A$13");
    b.name("Suppliers", p, "$C$6:$C$13");
    b.name("Movement_Types", p, "$E$6:$E$7");
}

// One row per item, from row 6. Received and issued are summed from the log, stock on hand follows
// from them, and the status and the value follow from the stock on hand, so a new movement updates
// the whole row.
void items(Build& d) {
    Book& b = d.b;
    Pad& p = d.items;
    p.widths({92, 250, 120, 170, 100, 84, 84, 84, 90, 110, 110, 100, 116}, 0);
    p.titleBlock(b.tr("Items", "Articles"), b.tr("One row per stock-keeping unit", "Une ligne par article en stock"),
                 howTo(d,
                       "Type in the blue cells; received, issued, on hand, the reorder flag and the value are formulas fed "
                       "by the Movements sheet.",
                       "Saisissez dans les cellules bleues ; les quantités reçues, sorties et en main, le signal de commande "
                       "et la valeur sont des formules alimentées par la feuille Mouvements."),
                 13);
    std::vector<std::string> titles;
    // The first element fixes the pair type and the remaining braces convert to it. The thirteen
    // titles match columns A to M and are used again for the table below.
    for (auto [en, fr] : {std::pair{"SKU", "Code"}, {"Item", "Article"}, {"Category", "Catégorie"}, {"Supplier", "Fournisseur"},
                          {"Unit cost", "Coût unitaire"}, {"Opening", "Ouverture"}, {"Received", "Reçu"}, {"Issued", "Sorti"},
                          {"On hand", "En main"}, {"Reorder point", "Seuil"}, {"Reorder qty", "À commander"},
                          {"Status", "État"}, {"Stock value", "Valeur du stock"}})
        titles.emplace_back(b.tr(en, fr));
    p.header(5, 0, titles, true, 24);
    const std::string log = d.mv;
    for (std::size_t k = 0; k < S::items().size(); ++k) {
        const auto& item = S::items()[k];
        const std::int64_t r = 6 + static_cast<std::int64_t>(k);
        const std::string R = std::to_string(r);
        const auto& category = S::categories()[static_cast<std::size_t>(item.cat)];
        p.text(r, 0, item.sku, Sty::input());
        p.text(r, 1, b.french ? item.fr : item.en, Sty::input());
        p.text(r, 2, b.french ? category.second : category.first, Sty::input());
        p.text(r, 3, S::suppliers()[static_cast<std::size_t>(item.sup)], Sty::input());
        p.num(r, 4, item.cost, Sty::input().format("#,##0.00"));
        p.num(r, 5, item.opening, Sty::input().format("#,##0"));
        // The same sum fills column G for receipts and column H for issues. It adds the quantities
        // of the log where both the code in column A and the movement type match. The ranges stop
        // at row 65, the last row prepared on the movements sheet, so the two must grow together.
        for (const auto& [c, type] : {std::pair{6, d.in}, {7, d.out}})
            p.fx(r, c,
                 "SUMIFS(" + log + "$E$6:$E$65," + log + "$B$6:$B$65,A" + R + "," + log + "$D$6:$D$65,\"" + type + "\")",
                 Sty::integer());
        // With 120 in opening stock, 100 received and 60 issued, this gives 160; at a unit cost of
        // 6.40 the value in column M is then 1,024.00.
        p.fx(r, 8, "F" + R + "+G" + R + "-H" + R, Sty::integer().bold());
        p.num(r, 9, item.point, Sty::input().format("#,##0"));
        p.num(r, 10, item.qty, Sty::input().format("#,##0"));
        // The flag is raised at the reorder point itself, not just below it: with a point of 40, a
        // stock of 40 already says to reorder. The count on the summary, its FILTER and the
        // highlights compare against this exact text.
        p.fx(r, 11, "IF(I" + R + "<=J" + R + ",\"" + d.reorder + "\",\"OK\")", Sty().centred());
        p.fx(r, 12, "I" + R + "*E" + R, Sty::money());
    }
    p.rules("A6:M22");
    // The table starts at the header row, and its column names have to equal the header cells,
    // which is why both take the same titles.
    p.table("Items", "A5:M21", titles);
    p.listRef("C6:C21", "Categories");
    p.listRef("D6:D21", "Suppliers");
    // Zero is accepted, as for an item with no opening stock. The rule covers cost and opening
    // stock in E and F, then the reorder point and quantity in J and K; the formula columns
    // between them are left out.
    const DiduzCore::DataValidation positive({}, DiduzCore::DataValidation::Kind::decimal, "greaterThanOrEqual", "0");
    const auto message = b.tr("Enter a positive number.", "Saisissez un nombre positif.");
    p.validate("E6:F21", positive, message);
    p.validate("J6:K21", positive, message);
    // The fixed column in $L6 tints the entire row of a flagged item, while the next rule marks
    // the status cell more strongly.
    p.when("A6:M21", "$L6=\"" + d.reorder + "\"", RGBA(0xFDF0D5FFu), std::nullopt, std::nullopt);
    p.when("L6:L21", "L6=\"" + d.reorder + "\"", alertFill, alertInk, true);
    // Turns the stock red when the logged issues exceed the opening stock plus the receipts.
    // Validation cannot catch this, since each quantity is valid on its own.
    p.when("I6:I21", "I6<0", std::nullopt, alertInk, true);
    p.note(5, 9, b.tr("A stock on hand at or below this quantity raises the reorder flag.",
                      "Un stock en main égal ou inférieur à cette quantité déclenche le signal de commande."));
    p.note(5, 8, b.tr("Opening + received \u2212 issued.", "Ouverture + reçu \u2212 sorti."));
    p.freeze(5, 2);
    p.printSetup(true, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Prepares 60 rows, 6 to 65. Sample movements fill the first 34, and the rest get the same styles
// and formulas, so a new entry needs nothing copied down. The quantities typed here feed columns G
// and H of the items sheet.
void movements(Build& d) {
    Book& b = d.b;
    Pad& p = d.movements;
    p.widths({104, 96, 260, 96, 80, 96, 110, 200}, 0);
    p.titleBlock(b.tr("Movements", "Mouvements"), b.tr("Log of receipts and issues", "Journal des entrées et des sorties"),
                 howTo(d,
                       "Add one row per receipt or issue: date, SKU, type and quantity. The item name, cost and amount are "
                       "looked up.",
                       "Ajoutez une ligne par entrée ou sortie : date, code, type et quantité. Le nom de l’article, le coût "
                       "et le montant sont recherchés."),
                 8);
    std::vector<std::string> titles;
    for (auto [en, fr] : {std::pair{"Date", "Date"}, {"SKU", "Code"}, {"Item", "Article"}, {"Type", "Type"},
                          {"Quantity", "Quantité"}, {"Unit cost", "Coût unitaire"}, {"Amount", "Montant"},
                          {"Reference", "Référence"}})
        titles.emplace_back(b.tr(en, fr));
    p.header(5, 0, titles, false, 24);
    const auto& log = S::movements();
    const Sty date = Sty::input().format("yyyy-mm-dd").centred();
    for (int i = 0; i < 60; ++i) {
        const std::int64_t r = 6 + i;
        const std::string R = std::to_string(r);
        if (i < static_cast<int>(log.size())) {
            const auto& m = log[static_cast<std::size_t>(i)];
            // The day is counted from early January and runs from 4 to 71, so this relies on
            // serial() carrying a day beyond 31 into the following months.
            p.num(r, 0, DiduzCore::DateSerial::serial(2027, 1, m.day + 4, false), date);
            p.text(r, 1, S::items()[static_cast<std::size_t>(m.item)].sku, Sty::input().left());
            p.text(r, 3, m.incoming ? d.in : d.out, Sty::input().centred());
            p.num(r, 4, m.qty, Sty::input().format("#,##0"));
            // References are built from the row index, so they are unique but leave gaps: the
            // third row would be PO-4102 as a receipt or Order 7306 as an issue.
            p.text(r, 7,
                   m.incoming ? std::string(b.tr("PO-", "BC-")) + std::to_string(4100 + i)
                              : std::string(b.tr("Order ", "Commande ")) + std::to_string(7300 + 3 * i),
                   Sty::input().left());
        } else {
            // Unused rows get a style but no value. The formulas below depend on this, since they
            // test column B for an empty cell.
            p.paint("A" + R, date);
            p.paint("B" + R, Sty::input().left());
            p.paint("D" + R, Sty::input().centred());
            p.paint("E" + R, Sty::input().format("#,##0"));
            p.paint("H" + R, Sty::input().left());
        }
        // Opens an IF that shows nothing while the code is empty; each formula that starts with it
        // must supply the closing parenthesis.
        const std::string empty = "IF(B" + R + "=\"\",\"\",";
        // An unknown code gives a question mark, which the highlight on column C looks for.
        p.fx(r, 2, empty + "XLOOKUP(B" + R + "," + d.it + "$A$6:$A$21," + d.it + "$B$6:$B$21,\"?\"))", Sty::label());
        // The cost is looked up live, so changing it on the items sheet also revalues movements
        // already logged. An unknown code costs 0, which keeps the amount a number.
        p.fx(r, 5, empty + "XLOOKUP(B" + R + "," + d.it + "$A$6:$A$21," + d.it + "$E$6:$E$21,0))", Sty::money());
        // Quantities are typed as positive numbers and the sign comes from the type: 10 units out
        // at 4.85 give -48.50. A type other than the word for issues, or none, counts as positive.
        p.fx(r, 6, empty + "E" + R + "*F" + R + "*IF(D" + R + "=\"" + d.out + "\",-1,1))", Sty().format("#,##0.00;-#,##0.00"));
    }
    // The drop-down offers the codes of the items sheet directly, not through a name. Its range
    // matches the one in the lookups, so a code picked from it is found.
    p.listRef("B6:B65", d.it + "$A$6:$A$21");
    p.listRef("D6:D65", "Movement_Types");
    using V = DiduzCore::DataValidation;
    // Zero is refused here, unlike on the items sheet, because a movement of nothing has no
    // meaning in the log.
    p.validate("E6:E65", V({}, V::Kind::decimal, "greaterThan", "0"),
               b.tr("Enter the quantity as a positive number; the type gives the direction.",
                    "Saisissez la quantité en nombre positif ; le type donne le sens."));
    // Dates are serial numbers to the spreadsheet, so the limit of 1 accepts practically any real
    // date while text is refused.
    p.validate("A6:A65", V({}, V::Kind::date, "greaterThan", "1"), b.tr("Enter a date.", "Saisissez une date."));
    p.when("C6:C65", "C6=\"?\"", alertFill, alertInk, true);
    p.when("D6:D65", "D6=\"" + d.in + "\"", std::nullopt, RGBA(0x12925AFFu), true);
    p.note(5, 2, b.tr("XLOOKUP on the SKU; “?” means the SKU is not in the Items sheet.",
                      "XLOOKUP sur le code ; « ? » signifie que le code est absent de la feuille Articles."));
    p.freeze(5, 0);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Writes the key figures and the table by category. Both read just the items sheet, where the
// movements have already been summed; the category names come from the lists sheet.
void summaryFigures(Build& d) {
    Book& b = d.b;
    Pad& p = d.summary;
    p.widths({200, 110, 110, 120, 96, 24, 150, 250}, 0);
    p.titleBlock(b.tr("Inventory", "Inventaire"),
                 b.tr("Stock position, value and items to reorder", "Position des stocks, valeur et articles à commander"),
                 howTo(d,
                       "Maintain the Items and Movements sheets; this page recalculates. Pick a SKU in the blue cell to "
                       "look an item up.",
                       "Tenez à jour les feuilles Articles et Mouvements ; cette page se recalcule. Choisissez un code dans "
                       "la cellule bleue pour consulter un article."),
                 8);
    p.kpi(5, 0, b.tr("Stock value", "Valeur du stock"), "SUM(" + d.it + "M6:M21)", "#,##0.00", 1, false);
    // This figure spans two columns, B and C, so the next one starts in column D. The value of a
    // key figure sits in the row under its label, which is why the names below point to row 6.
    p.kpi(5, 1, b.tr("Items", "Articles"), "COUNTA(" + d.it + "A6:A21)", "0", 2, false);
    p.kpi(5, 3, b.tr("To reorder", "À commander"), "COUNTIF(" + d.it + "L6:L21,\"" + d.reorder + "\")", "0", 1, false);
    p.kpi(5, 4, b.tr("Units", "Unités"), "SUM(" + d.it + "I6:I21)", "#,##0", 1, false);
    b.name("Stock_Value", p, "$A$6");
    b.name("Items_To_Reorder", p, "$D$6");
    b.name("Units_On_Hand", p, "$E$6");

    p.section(8, 0, b.tr("By category", "Par catégorie"), 5);
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Category", "Catégorie"}, {"Items", "Articles"}, {"Units", "Unités"}, {"Value", "Valeur"},
                          {"Share", "Part"}})
        head.emplace_back(b.tr(en, fr));
    p.header(9, 0, head, true, 24);
    // Rows 10 to 13 take their names from rows 6 to 9 of the lists sheet, hence r - 4. Renaming a
    // category there changes the label here at once, but items still carrying the old name drop
    // out of its sums until they are updated too.
    for (int r = 10; r <= 13; ++r) {
        const std::string R = std::to_string(r);
        p.fx(r, 0, d.ls + "A" + std::to_string(r - 4), Sty::label());
        p.fx(r, 1, "COUNTIFS(" + d.it + "$C$6:$C$21,A" + R + ")", Sty().format("0"));
        p.fx(r, 2, "SUMIFS(" + d.it + "$I$6:$I$21," + d.it + "$C$6:$C$21,A" + R + ")", Sty::integer());
        p.fx(r, 3, "SUMIFS(" + d.it + "$M$6:$M$21," + d.it + "$C$6:$C$21,A" + R + ")", Sty::money());
        // A category worth 250 in a total of 1,000 shows 25.0%. The test on the total avoids a
        // division by zero when the stock has no value.
        p.fx(r, 4, "IF($D$14=0,0,D" + R + "/$D$14)", Sty::pct());
    }
    p.text(14, 0, "Total", Sty::total().left());
    // Sums rows 10 to 13 in each column. The shares above divide by the total in D14, so moving
    // this row means changing their formula as well.
    for (auto [c, L, format] : {std::tuple{1, "B", "0"}, {2, "C", "#,##0"}, {3, "D", "#,##0.00"}, {4, "E", "0.0%"}})
        p.fx(14, c, std::string("SUM(") + L + "10:" + L + "13)", Sty::total().format(format));
    p.rules("A10:E14");
}

// A small form in columns G and H: the code chosen in H9 is named Lookup_SKU, and the rows below
// look up its details from that name.
void summaryLookup(Build& d) {
    Book& b = d.b;
    Pad& p = d.summary;
    p.section(8, 6, b.tr("Item lookup", "Consultation d’un article"), 2);
    p.text(9, 6, b.tr("SKU", "Code"), Sty::label().bold());
    // The starting code has to exist on the items sheet; otherwise the form would open with blank
    // fields.
    p.text(9, 7, "PL-3003", Sty::input().bold().left());
    p.listRef("H9", d.it + "$A$6:$A$21");
    b.name("Lookup_SKU", p, "$H$9");
    struct Field {
        const char *en, *fr, *column, *format;
    };
    // The column letters carry their dollar sign because they are joined with "$6:" and "$21"
    // below: "$I" becomes $I$6:$I$21. They follow the layout of the items sheet and must change
    // with it.
    static constexpr Field fields[] = {{"Item", "Article", "$B", "General"},
                                       {"Category", "Catégorie", "$C", "General"},
                                       {"Supplier", "Fournisseur", "$D", "General"},
                                       {"Unit cost", "Coût unitaire", "$E", "#,##0.00"},
                                       {"On hand", "En main", "$I", "#,##0"},
                                       {"Reorder point", "Seuil", "$J", "#,##0"},
                                       {"Status", "État", "$L", "General"}};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const auto& f = fields[i];
        const std::int64_t r = 10 + static_cast<std::int64_t>(i);
        p.text(r, 6, b.tr(f.en, f.fr), Sty::label());
        p.fx(r, 7, "XLOOKUP(Lookup_SKU," + d.it + "$A$6:$A$21," + d.it + f.column + "$6:" + f.column + "$21,\"\")",
             Sty().left().format(f.format));
    }
    p.text(17, 6, b.tr("Last movement", "Dernier mouvement"), Sty::label());
    // The date sits in row 17, just after the seven fields. MAXIFS returns 0 when nothing matches,
    // which would be displayed as a meaningless date, so the count is tested first and an item
    // without movements stays blank.
    p.fx(17, 7,
         "IF(COUNTIF(" + d.mv + "$B$6:$B$65,Lookup_SKU)=0,\"\",MAXIFS(" + d.mv + "$A$6:$A$65," + d.mv +
             "$B$6:$B$65,Lookup_SKU))",
         Sty().left().format("yyyy-mm-dd"));
    p.rules("G9:H18");
    p.outline("G9:H17", RGBA(0xD3D7E3FFu));
    // Row 16 holds the status, the seventh field counted from row 10; a field added before it
    // would move this cell.
    p.when("H16", "H16=\"" + d.reorder + "\"", alertFill, alertInk, true);
}

// Places the live list of flagged items at the bottom left and the chart of value by category to
// its right, then finishes the setup of the summary sheet.
void summaryReorder(Build& d) {
    Book& b = d.b;
    Pad& p = d.summary;
    p.section(19, 0, b.tr("Items to reorder", "Articles à commander"), 5);
    p.header(20, 0, {std::string(b.tr("SKU", "Code")), std::string(b.tr("Item", "Article"))}, true, 24);
    // The header covers two titles, so the remaining three columns are painted to carry its band
    // across the width of the section.
    p.paint("C20:E20", b.theme.header());
    // A single formula in A21 spills codes and names down columns A and B, one row per flagged
    // item. The cells below it must stay empty, up to 16 rows, or the result is a spill error.
    // FILTER fails when no row matches, and IFERROR turns that into the message.
    p.fx(21, 0,
         "IFERROR(FILTER(" + d.it + "A6:B21," + d.it + "L6:L21=\"" + d.reorder + "\"),\"" +
             std::string(b.tr("Nothing to reorder", "Rien à commander")) + "\")",
         Sty::label());
    p.note(20, 0,
           b.french ? "Tableau dynamique : FILTER renvoie les articles dont l’état est « " + d.reorder + " »."
                    : "Dynamic array: FILTER returns the items whose status is “" + d.reorder + "”.");
    auto spec = chartSpec(DiduzCharts::ChartKind::bar, std::string(b.tr("Stock value by category", "Valeur du stock par catégorie")),
                          palette(b.theme.accent));
    // The chart uses the category table of this same sheet, without its total row. It starts in
    // column G, clear of the columns into which the list spills.
    spec.categories = p.ref("A10:A13");
    spec.series.push_back(series(std::string(b.tr("Value", "Valeur")), p.ref("D10:D13")));
    spec.yAxis.numberFormat = "#,##0";
    p.chartAt(spec, 19, 6, 400, 230);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace

// Creates the four sheets first, since the builders write formulas that point from one to another.
// The summary is created first but written last.
void Templates::inventory(Book& b) {
    Build d{b,
            b.sheet("Summary", "Sommaire"),
            b.sheet("Items", "Articles", RGBA(0x2563EBFFu)),
            b.sheet("Movements", "Mouvements", RGBA(0xB45309FFu)),
            b.sheet("Lists", "Listes", RGBA(0x475569FFu)),
            std::string(b.tr("In", "Entrée")),
            std::string(b.tr("Out", "Sortie")),
            std::string(b.tr("Reorder", "Commander")),
            std::string(b.tr("the items and movements are examples to replace. ", "les articles et les mouvements sont des exemples à remplacer. ")),
            {},
            {},
            {}};
    // The prefixes are left empty in the braces above because they are taken from the pads held in
    // d, and they must be set before the first builder that puts them in a formula.
    d.it = d.items.quotedPrefix();
    d.mv = d.movements.quotedPrefix();
    d.ls = d.lists.quotedPrefix();
    lists(d);
    items(d);
    movements(d);
    summaryFigures(d);
    summaryLookup(d);
    summaryReorder(d);
}

}  // namespace DiduzTemplates
