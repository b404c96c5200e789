#include "DiduzCore/Engine/Fill.hpp"

namespace DiduzCore {

const std::vector<std::vector<std::string>>& FillLists::lists() {
    // Weeks start on Monday in both languages; "May" is both the full and the short month name.
    static const std::vector<std::vector<std::string>> table = {
        {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
        {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
        {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
         "November", "December"},
        {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"},
        {"janvier", "f\u00e9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\u00fbt", "septembre",
         "octobre", "novembre", "d\u00e9cembre"},
        {"Q1", "Q2", "Q3", "Q4"},
        {"T1", "T2", "T3", "T4"},
    };
    return table;
}

}  // namespace DiduzCore
