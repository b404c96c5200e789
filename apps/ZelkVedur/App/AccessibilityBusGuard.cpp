/*
 * Stands between the accessibility bus and the toolkit's bridge: it takes over the bridge's object
 * path, looks up the element a call addresses, and then answers the call, refuses it with a D-Bus
 * error or passes it on. A timer repeats the take-over, because the bridge can register anew. A
 * method call runs from path to element, from interface name to enum, through the test that the
 * element has that interface, and then through a table of signatures and argument checks. Property
 * calls branch off early and are answered here. Later steps use interfaces and arguments that
 * earlier ones proved present, so the order must stay.
 */
#include "App/AccessibilityBusGuard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace ZelkVedur {
namespace {

// The names of the AT-SPI protocol.
constexpr auto kAccessiblePath = "/org/a11y/atspi/accessible";
// The application itself sits at this fixed path; other elements have a number in the place of
// "root".
constexpr auto kRootPath = "/org/a11y/atspi/accessible/root";
constexpr auto kNullPath = "/org/a11y/atspi/null";
constexpr auto kBusName = "a11y";  // the toolkit's connection to the accessibility bus
constexpr auto kProperties = "org.freedesktop.DBus.Properties";
constexpr auto kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr auto kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr auto kUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr auto kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr auto kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr auto kReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";

// An element as the protocol names it: the bus name of its application and its object path.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

// The fields written here, in this order, give the D-Bus signature (so). The reading operator
// below must take them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference) {
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference) {
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

struct CellPosition {
    int row = 0;
    int column = 0;
};

// Travels as (ii), row before column.
QDBusArgument& operator<<(QDBusArgument& argument, const CellPosition& position) {
    argument.beginStructure();
    argument << position.row << position.column;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, CellPosition& position) {
    argument.beginStructure();
    argument >> position.row >> position.column;
    argument.endStructure();
    return argument;
}

// A run of text with its attributes, as Text.GetBoundedRanges lists them.
struct TextRange {
    int start = 0;
    int end = 0;
    QString text;
    QDBusVariant data;
};

// Travels as (iisv); the variant lets each range carry data of its own type.
QDBusArgument& operator<<(QDBusArgument& argument, const TextRange& range) {
    argument.beginStructure();
    argument << range.start << range.end << range.text << range.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TextRange& range) {
    argument.beginStructure();
    argument >> range.start >> range.end >> range.text >> range.data;
    argument.endStructure();
    return argument;
}

}  // namespace
}  // namespace ZelkVedur

// The macro has to stand at global scope, so both namespaces are closed above and opened again
// below. The types stay reachable by their qualified names within this translation unit.
Q_DECLARE_METATYPE(ZelkVedur::Reference)
Q_DECLARE_METATYPE(ZelkVedur::CellPosition)
Q_DECLARE_METATYPE(ZelkVedur::TextRange)

namespace ZelkVedur {
namespace {

// Set once by install. standInFront compares the registered object with it to see whether the
// guard already holds the path.
AccessibilityBusGuard* theGuard = nullptr;

// The interfaces the toolkit's bridge serves, and what an element needs to have each.
enum class Interface { accessible, application, component, action, text, editableText, value, table, tableCell, other };

// Matches the whole name, case included. A call that names no interface ends as "other", just like
// an unknown name.
Interface interfaceNamed(const QString& name) {
    static const std::array<std::pair<std::string_view, Interface>, 9> names{{
        {"org.a11y.atspi.Accessible", Interface::accessible},
        {"org.a11y.atspi.Application", Interface::application},
        {"org.a11y.atspi.Component", Interface::component},
        {"org.a11y.atspi.Action", Interface::action},
        {"org.a11y.atspi.Text", Interface::text},
        {"org.a11y.atspi.EditableText", Interface::editableText},
        {"org.a11y.atspi.Value", Interface::value},
        {"org.a11y.atspi.Table", Interface::table},
        {"org.a11y.atspi.TableCell", Interface::tableCell},
    }};
    // Kept in a named variable because the string_view below only points into its bytes.
    const QByteArray utf8 = name.toUtf8();
    for (const auto& [text, interface] : names)
        if (std::string_view(utf8.constData(), size_t(utf8.size())) == text) return interface;
    return Interface::other;
}

bool isRoot(const QString& path) { return path == QLatin1String(kRootPath); }

// Whether the element has the interface, as the bridge lists it; the bridge itself calls into some of
// them without looking (a table's methods on a cell, the editable text's on a button).
bool has(QAccessibleInterface* element, Interface interface, const QString& path) {
    // Callers ask this before they touch the matching interface: propertyValue and the table
    // checks dereference its pointer without a test of their own, so a case that says true too
    // early would end in a null dereference.
    switch (interface) {
        case Interface::accessible:
        case Interface::component:
        case Interface::action:
        // The callers sort out "other" before they ask, so this answer is not used for it.
        case Interface::other: return true;
        case Interface::application: return isRoot(path);
        case Interface::text: return element->textInterface() != nullptr;
        case Interface::editableText:
            // The offsets given to the editing methods are measured against the text interface, so
            // an editable element must have that one as well.
            return element->editableTextInterface() != nullptr && element->textInterface() != nullptr;
        case Interface::value: return element->valueInterface() != nullptr;
        case Interface::table: return element->tableInterface() != nullptr;
        case Interface::tableCell: return element->tableCellInterface() != nullptr;
    }
    return false;
}

// An element's path splits into six parts, the first empty because of the leading slash:
// "/org/a11y/atspi/accessible/42" gives "", "org", "a11y", "atspi", "accessible", "42". The bare
// tree path has five parts and so names no element. A null result becomes an UnknownObject error
// in handleMessage.
QAccessibleInterface* elementAt(const QString& path) {
    if (isRoot(path)) return QAccessible::queryAccessibleInterface(qApp);
    const QStringList parts = path.split(u'/');
    if (parts.size() != 6) return nullptr;
    bool number = false;
    // The conversion also fails for a number beyond 32 bits, so such a path is not cut down to
    // some other element's id.
    const QAccessible::Id id = parts.at(5).toUInt(&number);
    return number ? QAccessible::accessibleInterface(id) : nullptr;
}

// The counterpart of elementAt: the number uniqueId gives here is the one elementAt looks up when
// a client calls back with the path.
Reference referenceTo(QAccessibleInterface* element, const QDBusConnection& connection) {
    QString path;
    // An object path on the bus may not be empty, so "no element" has to be a path of its own. The
    // parent of a topmost element is sent this way.
    if (!element || !element->isValid()) path = QLatin1String(kNullPath);
    else if (element->role() == QAccessible::Application) path = QLatin1String(kRootPath);
    else path = QLatin1String(kAccessiblePath) + u'/' + QString::number(QAccessible::uniqueId(element));
    return {connection.baseService(), QDBusObjectPath(path)};
}

// The actions a screen reader is offered: the element's own, and increase and decrease for a value.
int actionCount(QAccessibleInterface* element) {
    // Bounds the index of the Action methods and is the NActions property, so both agree. An
    // element with a value but no actions of its own counts 2; one with a press action and a value
    // counts 3; an increase action the element already lists is not counted twice.
    QStringList names;
    if (auto* actions = element->actionInterface()) names = actions->actionNames();
    if (element->valueInterface()) {
        if (!names.contains(QAccessibleActionInterface::increaseAction())) names << QAccessibleActionInterface::increaseAction();
        if (!names.contains(QAccessibleActionInterface::decreaseAction())) names << QAccessibleActionInterface::decreaseAction();
    }
    return int(names.size());
}

// What each method of a served interface takes: its AT-SPI argument types and the check of their values
// against the element (absent: any value of those types).
using Check = bool (*)(QAccessibleInterface*, const QVariantList&);

// at() needs the index to exist. The checks may rely on that because handleMessage compares the
// call's signature with the table's before it runs a check; a new caller has to do the same.
int arg(const QVariantList& arguments, int index) { return arguments.at(index).toInt(); }
unsigned argU(const QVariantList& arguments, int index) { return arguments.at(index).toUInt(); }

int characters(QAccessibleInterface* e) { return e->textInterface() ? e->textInterface()->characterCount() : 0; }
// The offset just past the last character is allowed, since a caret can stand there: a text of 5
// characters takes 0 to 5 and refuses 6. Without a text interface the length is 0 and only offset
// 0 passes.
bool offsetIn(QAccessibleInterface* e, int offset) { return offset >= 0 && offset <= characters(e); }
// A range of text: its end may be -1, "to the end".
bool rangeIn(QAccessibleInterface* e, int start, int end) {
    // With 5 characters, (2, -1), (2, 2) and (0, 5) pass, while (3, 2) and (0, 6) are refused.
    // Callers that need a real end exclude -1 themselves.
    return offsetIn(e, start) && (end == -1 || (end >= start && end <= characters(e)));
}
bool coordinates(unsigned type) { return type <= 2; }  // screen, window, parent
bool selectionIn(QAccessibleInterface* e, int index) {
    // Index 0 passes even when nothing is selected, so a client may ask for the first selection
    // without asking for their number first. With 2 selections, 0 and 1 pass.
    const int count = e->textInterface() ? e->textInterface()->selectionCount() : 0;
    return index >= 0 && index < std::max(count, 1);
}
// This and columns() dereference the table interface directly, so they may run only for an element
// that has() accepted as a table.
int rows(QAccessibleInterface* e) { return e->tableInterface()->rowCount(); }
int columns(QAccessibleInterface* e) { return e->tableInterface()->columnCount(); }
bool rowIn(QAccessibleInterface* e, int row) { return row >= 0 && row < rows(e); }
bool columnIn(QAccessibleInterface* e, int column) { return column >= 0 && column < columns(e); }
// A cell the bridge asks for its span or selection without looking whether there is one.
bool cellIn(QAccessibleInterface* e, int row, int column) {
    // The bounds come first so that cellAt is not asked about a position outside the table. Inside
    // the bounds it can still return null or an element that is no cell, which the last line turns
    // away.
    if (!rowIn(e, row) || !columnIn(e, column)) return false;
    QAccessibleInterface* cell = e->tableInterface()->cellAt(row, column);
    return cell && cell->isValid() && cell->tableCellInterface();
}

// One row of the table below. The signature is written in D-Bus type codes and compared as a
// whole: "iiu" means two signed 32-bit integers followed by an unsigned one.
struct Method {
    Interface interface;
    const char* name;
    const char* signature;
    Check check;
};

// The list of what may pass: a method of a served interface that has no row here is refused as
// unknown and does not reach the bridge. A row without a check lets all values of the right types
// through. GetTextAtOffset and GetBoundedRanges must keep a check, because handleMessage calls
// theirs without testing for null. The checks capture nothing, which is what lets them convert to
// plain function pointers.
const Method kMethods[] = {
    {Interface::accessible, "GetChildAtIndex", "i",
     [](QAccessibleInterface* e, const QVariantList& a) { return arg(a, 0) >= 0 && arg(a, 0) < e->childCount(); }},
    {Interface::accessible, "GetChildren", "", nullptr},
    {Interface::accessible, "GetIndexInParent", "", nullptr},
    {Interface::accessible, "GetRelationSet", "", nullptr},
    {Interface::accessible, "GetRole", "", nullptr},
    {Interface::accessible, "GetRoleName", "", nullptr},
    {Interface::accessible, "GetLocalizedRoleName", "", nullptr},
    {Interface::accessible, "GetState", "", nullptr},
    {Interface::accessible, "GetAttributes", "", nullptr},
    {Interface::accessible, "GetApplication", "", nullptr},
    {Interface::accessible, "GetInterfaces", "", nullptr},

    {Interface::application, "GetLocale", "u", nullptr},
    {Interface::application, "RegisterEventListener", "s", nullptr},
    {Interface::application, "DeregisterEventListener", "s", nullptr},
    {Interface::application, "GetApplicationBusAddress", "", nullptr},

    {Interface::component, "Contains", "iiu", [](QAccessibleInterface*, const QVariantList& a) { return coordinates(argU(a, 2)); }},
    {Interface::component, "GetAccessibleAtPoint", "iiu",
     [](QAccessibleInterface*, const QVariantList& a) { return coordinates(argU(a, 2)); }},
    {Interface::component, "GetExtents", "u", [](QAccessibleInterface*, const QVariantList& a) { return coordinates(argU(a, 0)); }},
    {Interface::component, "GetPosition", "u", [](QAccessibleInterface*, const QVariantList& a) { return coordinates(argU(a, 0)); }},
    {Interface::component, "GetSize", "", nullptr},
    {Interface::component, "GetLayer", "", nullptr},
    {Interface::component, "GetMDIZOrder", "", nullptr},
    {Interface::component, "GrabFocus", "", nullptr},
    {Interface::component, "GetAlpha", "", nullptr},
    {Interface::component, "SetExtents", "iiiiu", nullptr},
    {Interface::component, "SetPosition", "iiu", nullptr},
    {Interface::component, "SetSize", "ii", nullptr},
    {Interface::component, "ScrollTo", "u", nullptr},
    {Interface::component, "ScrollToPoint", "uii", nullptr},

    {Interface::action, "GetDescription", "i",
     [](QAccessibleInterface* e, const QVariantList& a) { return arg(a, 0) >= 0 && arg(a, 0) < actionCount(e); }},
    {Interface::action, "GetName", "i",
     [](QAccessibleInterface* e, const QVariantList& a) { return arg(a, 0) >= 0 && arg(a, 0) < actionCount(e); }},
    {Interface::action, "GetLocalizedName", "i",
     [](QAccessibleInterface* e, const QVariantList& a) { return arg(a, 0) >= 0 && arg(a, 0) < actionCount(e); }},
    {Interface::action, "GetKeyBinding", "i",
     [](QAccessibleInterface* e, const QVariantList& a) { return arg(a, 0) >= 0 && arg(a, 0) < actionCount(e); }},
    {Interface::action, "DoAction", "i",
     [](QAccessibleInterface* e, const QVariantList& a) { return arg(a, 0) >= 0 && arg(a, 0) < actionCount(e); }},
    {Interface::action, "GetActions", "", nullptr},

    {Interface::text, "GetText", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::text, "GetStringAtOffset", "iu",
     [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)) && argU(a, 1) <= 4; }},
    {Interface::text, "GetTextBeforeOffset", "iu",
     [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)) && argU(a, 1) <= 6; }},
    {Interface::text, "GetTextAtOffset", "iu",
     [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)) && argU(a, 1) <= 6; }},
    {Interface::text, "GetTextAfterOffset", "iu",
     [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)) && argU(a, 1) <= 6; }},
    {Interface::text, "SetCaretOffset", "i", [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)); }},
    {Interface::text, "GetCharacterAtOffset", "i", [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)); }},
    {Interface::text, "GetAttributeValue", "is", [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)); }},
    {Interface::text, "GetAttributes", "i", [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)); }},
    {Interface::text, "GetAttributeRun", "ib", [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)); }},
    {Interface::text, "GetDefaultAttributes", "", nullptr},
    {Interface::text, "GetDefaultAttributeSet", "", nullptr},
    {Interface::text, "GetCharacterExtents", "iu",
     [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)) && coordinates(argU(a, 1)); }},
    {Interface::text, "GetOffsetAtPoint", "iiu", [](QAccessibleInterface*, const QVariantList& a) { return coordinates(argU(a, 2)); }},
    {Interface::text, "GetNSelections", "", nullptr},
    {Interface::text, "GetSelection", "i", [](QAccessibleInterface* e, const QVariantList& a) { return selectionIn(e, arg(a, 0)); }},
    {Interface::text, "AddSelection", "ii",
     [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)) && arg(a, 1) != -1; }},
    {Interface::text, "RemoveSelection", "i", [](QAccessibleInterface* e, const QVariantList& a) { return selectionIn(e, arg(a, 0)); }},
    {Interface::text, "SetSelection", "iii",
     [](QAccessibleInterface* e, const QVariantList& a) {
         // rangeIn accepts -1 as an end, but here both ends must be real offsets, so -1 is taken
         // out again. With 5 characters, (0, 1, 4) passes and (0, 1, -1) does not.
         return selectionIn(e, arg(a, 0)) && rangeIn(e, arg(a, 1), arg(a, 2)) && arg(a, 2) != -1;
     }},
    {Interface::text, "GetRangeExtents", "iiu",
     [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)) && coordinates(argU(a, 2)); }},
    {Interface::text, "GetBoundedRanges", "iiiiuuu",
     [](QAccessibleInterface*, const QVariantList& a) { return coordinates(argU(a, 4)); }},
    {Interface::text, "ScrollSubstringTo", "iiu", [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::text, "ScrollSubstringToPoint", "iiuii",
     [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)) && coordinates(argU(a, 2)); }},

    {Interface::editableText, "SetTextContents", "s", nullptr},
    {Interface::editableText, "InsertText", "isi",
     [](QAccessibleInterface* e, const QVariantList& a) {
         // The length counts in QString units, that is UTF-16: "abc" takes 0 to 3, and a character
         // outside the basic plane counts as two. The position may equal the text's length, which
         // appends.
         return offsetIn(e, arg(a, 0)) && arg(a, 2) >= 0 && arg(a, 2) <= a.at(1).toString().size();
     }},
    {Interface::editableText, "CopyText", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::editableText, "CutText", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::editableText, "DeleteText", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return rangeIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::editableText, "PasteText", "i", [](QAccessibleInterface* e, const QVariantList& a) { return offsetIn(e, arg(a, 0)); }},

    {Interface::table, "GetAccessibleAt", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return rowIn(e, arg(a, 0)) && columnIn(e, arg(a, 1)); }},
    {Interface::table, "GetIndexAt", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return cellIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::table, "GetRowAtIndex", "i",
     [](QAccessibleInterface* e, const QVariantList& a) {
         // The index counts the table's children here, not its cells. Being inside the count is
         // not enough, since child() may still return null, and a table without columns has no
         // place to report.
         return arg(a, 0) >= 0 && arg(a, 0) < e->childCount() && columns(e) > 0 && e->child(arg(a, 0)) != nullptr;
     }},
    {Interface::table, "GetColumnAtIndex", "i",
     [](QAccessibleInterface* e, const QVariantList& a) {
         // The same conditions as GetRowAtIndex, so a client that got a row for an index can also
         // ask for its column.
         return arg(a, 0) >= 0 && arg(a, 0) < e->childCount() && columns(e) > 0 && e->child(arg(a, 0)) != nullptr;
     }},
    {Interface::table, "GetRowDescription", "i", [](QAccessibleInterface* e, const QVariantList& a) { return rowIn(e, arg(a, 0)); }},
    {Interface::table, "GetColumnDescription", "i", [](QAccessibleInterface* e, const QVariantList& a) { return columnIn(e, arg(a, 0)); }},
    {Interface::table, "GetRowExtentAt", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return cellIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::table, "GetColumnExtentAt", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return cellIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::table, "GetRowHeader", "i", [](QAccessibleInterface* e, const QVariantList& a) { return cellIn(e, arg(a, 0), 0); }},
    {Interface::table, "GetColumnHeader", "i", [](QAccessibleInterface* e, const QVariantList& a) { return columnIn(e, arg(a, 0)); }},
    {Interface::table, "GetSelectedRows", "", nullptr},
    {Interface::table, "GetSelectedColumns", "", nullptr},
    {Interface::table, "IsRowSelected", "i", [](QAccessibleInterface* e, const QVariantList& a) { return rowIn(e, arg(a, 0)); }},
    {Interface::table, "IsColumnSelected", "i", [](QAccessibleInterface* e, const QVariantList& a) { return columnIn(e, arg(a, 0)); }},
    {Interface::table, "IsSelected", "ii", [](QAccessibleInterface* e, const QVariantList& a) { return cellIn(e, arg(a, 0), arg(a, 1)); }},
    {Interface::table, "AddRowSelection", "i", [](QAccessibleInterface* e, const QVariantList& a) { return rowIn(e, arg(a, 0)); }},
    {Interface::table, "AddColumnSelection", "i", [](QAccessibleInterface* e, const QVariantList& a) { return columnIn(e, arg(a, 0)); }},
    {Interface::table, "RemoveRowSelection", "i", [](QAccessibleInterface* e, const QVariantList& a) { return rowIn(e, arg(a, 0)); }},
    {Interface::table, "RemoveColumnSelection", "i", [](QAccessibleInterface* e, const QVariantList& a) { return columnIn(e, arg(a, 0)); }},
    {Interface::table, "GetRowColumnExtentsAtIndex", "i",
     [](QAccessibleInterface* e, const QVariantList& a) {
         // Here the index counts cells row by row. In a table of 3 rows and 4 columns, index 6 is
         // row 1, column 2, and 12 is refused.
         const int cols = columns(e);
         const qint64 index = arg(a, 0);
         // The test for columns comes first, because the divisions further along need a divisor
         // above 0. The product is taken in 64 bits: 1,048,576 rows of 16,384 columns make
         // 17,179,869,184 cells, far more than an int holds. Once the index is below that product,
         // both casts back to int fit.
         return cols > 0 && index >= 0 && index < qint64(rows(e)) * cols && cellIn(e, int(index / cols), int(index % cols));
     }},

    {Interface::tableCell, "GetRowHeaderCells", "", nullptr},
    {Interface::tableCell, "GetColumnHeaderCells", "", nullptr},
    {Interface::tableCell, "GetRowColumnSpan", "", nullptr},
};

// The word or sentence at an offset, as QTextCursor selects the one under it: from the last boundary at or
// before the offset that starts or ends an item to the next such boundary after it, the text's ends where
// there is none. The toolkit's own walk never ends for a text that starts with a space or a sign ("$1",
// "(none)") or for an offset at the end of a word that ends the text, and freezes the window with it.
QVariantList textAround(const QString& text, int offset, QTextBoundaryFinder::BoundaryType type) {
    // The three values are text, start and end in the order the reply sends them. An empty text
    // gives -1 for both ends, even for offset 0, which the table's check lets through.
    if (text.isEmpty() || offset < 0 || offset > text.size()) return {QString(), -1, -1};
    // A boundary can also be a mere break between signs or spaces. Only those that start or end an
    // item count as an edge of the result.
    const auto item = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset);
    qsizetype start = 0;
    // Tests the offset itself before stepping back, so an offset on an edge belongs to what
    // follows it. In "one two" the edges are 0, 3, 4 and 7: offset 5 steps back to 4 and yields
    // "two", 4, 7, while offset 3 stays and yields the space between the words, 3 to 4.
    for (qsizetype at = offset;;) {
        if (finder.isAtBoundary() && (finder.boundaryReasons() & item)) {
            start = at;
            break;
        }
        at = finder.toPreviousBoundary();
        // toPreviousBoundary returns -1 once it has run out. Leaving at 0 or below ends the walk
        // in each case and keeps start at 0, which is how "$1" is handled: no item starts at its
        // front.
        if (at <= 0) break;
    }
    // Needed because the walk back may have run off the front, and from there the finder would
    // find no next boundary.
    finder.setPosition(start);
    qsizetype end = text.size();
    for (;;) {
        const qsizetype at = finder.toNextBoundary();
        // Keeps end at the text's length when no edge lies before it. At the end of "one", start
        // is already 3 and there is no further boundary, so the result is an empty text from 3 to
        // 3.
        if (at < 0 || at >= text.size()) break;
        if (finder.boundaryReasons() & item) {
            end = at;
            break;
        }
    }
    // Narrowed to int because the reply carries both offsets as 32-bit integers.
    return {text.mid(start, end - start), int(start), int(end)};
}

// Looks for interface and name together, as one name can occur twice: GetAttributes takes nothing
// on Accessible but an offset on Text. The pointer leads into the static table and stays valid.
const Method* methodNamed(Interface interface, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    for (const Method& method : kMethods)
        if (method.interface == interface && utf8 == method.name) return &method;
    return nullptr;
}

// The properties of the served interfaces, by interface, each computed from the element as the bridge
// answers its Get: a plain value, an element's reference, or a cell's position.
QVariant propertyValue(QAccessibleInterface* e, Interface interface, const QString& name, const QDBusConnection& connection,
                       int applicationId, bool* known) {
    *known = true;
    // The caller must have asked has() first, since the cases below use the interfaces without a
    // test. The C++ type returned also fixes the type on the bus: int goes out as i, double as d,
    // QString as s and Reference as (so).
    const auto is = [&name](const char* wanted) { return name == QLatin1String(wanted); };
    switch (interface) {
        case Interface::accessible:
            if (is("Name")) return e->text(QAccessible::Name);
            if (is("Description")) return e->text(QAccessible::Description);
            if (is("Parent")) {
                // Null for an element without a parent; referenceTo then sends the null path.
                QAccessibleInterface* parent = e->parent();
                return QVariant::fromValue(referenceTo(parent, connection));
            }
            if (is("ChildCount")) return e->childCount();
            if (is("Locale")) return QLocale().name();
            // An element need not have a QObject behind it; it then reports an empty id instead of
            // an error.
            if (is("AccessibleId")) return e->object() ? e->object()->objectName() : QString();
            if (is("HelpText")) return e->text(QAccessible::Help);
            break;
        case Interface::application:
            if (is("ToolkitName")) return QStringLiteral("Qt");
            if (is("Version")) return QString::fromLatin1(qVersion());
            if (is("AtspiVersion")) return QStringLiteral("2.1");
            // The number last set through Set, kept by the guard and passed in by the caller.
            if (is("Id")) return applicationId;
            break;
        case Interface::action:
            if (is("NActions")) return actionCount(e);
            break;
        case Interface::text:
            if (is("CharacterCount")) return e->textInterface()->characterCount();
            if (is("CaretOffset")) return e->textInterface()->cursorPosition();
            break;
        case Interface::value:
            // The element may keep its value as an integer or another type. The conversion makes
            // the four numeric properties doubles whatever it holds.
            if (is("MinimumValue")) return e->valueInterface()->minimumValue().toDouble();
            if (is("MaximumValue")) return e->valueInterface()->maximumValue().toDouble();
            if (is("MinimumIncrement")) return e->valueInterface()->minimumStepSize().toDouble();
            if (is("CurrentValue")) return e->valueInterface()->currentValue().toDouble();
            if (is("Text")) return e->text(QAccessible::Value);
            break;
        case Interface::table:
            if (is("NRows")) return e->tableInterface()->rowCount();
            if (is("NColumns")) return e->tableInterface()->columnCount();
            if (is("Caption")) return QVariant::fromValue(referenceTo(e->tableInterface()->caption(), connection));
            if (is("Summary")) return QVariant::fromValue(referenceTo(e->tableInterface()->summary(), connection));
            if (is("NSelectedRows")) return e->tableInterface()->selectedRowCount();
            if (is("NSelectedColumns")) return e->tableInterface()->selectedColumnCount();
            break;
        case Interface::tableCell:
            if (is("ColumnSpan")) return e->tableCellInterface()->columnExtent();
            if (is("RowSpan")) return e->tableCellInterface()->rowExtent();
            if (is("Position"))
                return QVariant::fromValue(CellPosition{e->tableCellInterface()->rowIndex(), e->tableCellInterface()->columnIndex()});
            if (is("Table")) return QVariant::fromValue(referenceTo(e->tableCellInterface()->table(), connection));
            break;
        case Interface::component:
        case Interface::editableText:
        case Interface::other: break;
    }
    *known = false;
    // Reached for a name the interface does not have. The flag is needed because an empty value is
    // also a proper answer, such as an element without a description.
    return {};
}

// These lists and propertyValue must name the same properties. One that stands only in
// propertyValue is refused as unknown before it is computed; one that stands only here is left out
// of GetAll, while Get would reply with an empty value.
const std::array<const char*, 7> kAccessibleProperties{"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"};
const std::array<const char*, 4> kApplicationProperties{"ToolkitName", "Version", "AtspiVersion", "Id"};
const std::array<const char*, 1> kActionProperties{"NActions"};
const std::array<const char*, 2> kTextProperties{"CharacterCount", "CaretOffset"};
const std::array<const char*, 5> kValueProperties{"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"};
const std::array<const char*, 6> kTableProperties{"NRows", "NColumns", "Caption", "Summary", "NSelectedRows", "NSelectedColumns"};
const std::array<const char*, 4> kTableCellProperties{"ColumnSpan", "Position", "RowSpan", "Table"};

// The size is deduced, so lists of different lengths share this one function.
template <size_t N>
QStringList listOf(const std::array<const char*, N>& names) {
    QStringList list;
    for (const char* name : names) list << QString::fromLatin1(name);
    return list;
}

// Component and EditableText have no properties here: GetAll answers them with an empty map, and
// Get or Set of a name on them is refused as an unknown property.
QStringList propertiesOf(Interface interface) {
    switch (interface) {
        case Interface::accessible: return listOf(kAccessibleProperties);
        case Interface::application: return listOf(kApplicationProperties);
        case Interface::action: return listOf(kActionProperties);
        case Interface::text: return listOf(kTextProperties);
        case Interface::value: return listOf(kValueProperties);
        case Interface::table: return listOf(kTableProperties);
        case Interface::tableCell: return listOf(kTableCellProperties);
        case Interface::component:
        case Interface::editableText:
        case Interface::other: return {};
    }
    return {};
}

// A value of one of the bus's integer types (y, n, q, i, u, x, t); nothing for any other type.
std::optional<qint64> wholeNumber(const QVariant& value) {
    // The type is tested before the value is converted, because QVariant by itself would turn true
    // into 1 and the text "12" into 12.
    switch (value.metaType().id()) {
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            // An unsigned value above 9,223,372,036,854,775,807 would turn negative in the cast,
            // so it counts as no number.
            if (u > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
            return qint64(u);
        }
        default:
            return std::nullopt;
    }
}

// A finite value of one of the bus's number types (the integers and d).
std::optional<double> realNumber(const QVariant& value) {
    if (value.metaType().id() == QMetaType::Double) {
        const double d = value.toDouble();
        // Infinity and NaN are numbers to the bus but give no position on a scale, so they are
        // refused.
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // Taken before wholeNumber, which refuses the upper half of this type; a double can hold such
    // a value, if only rounded.
    if (value.metaType().id() == QMetaType::ULongLong) return double(value.toULongLong());
    if (const auto whole = wholeNumber(value)) return double(*whole);
    return std::nullopt;
}

// Returns true because the message has been dealt with, refusal included. Callers can therefore
// end with "return refuse(...)", and the call gets this one error as its reply.
bool refuse(const QDBusMessage& message, const QDBusConnection& connection, const char* error, const QString& text) {
    connection.send(message.createErrorReply(QLatin1String(error), text));
    return true;
}

}  // namespace

void AccessibilityBusGuard::install() {
    // A second call changes nothing, so there is one guard and one timer.
    if (theGuard) return;
    // Qt D-Bus can only send types registered with it, so this has to come before the guard
    // answers its first call. The list of ranges is a type of its own and needs its own
    // registration.
    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<CellPosition>();
    qDBusRegisterMetaType<TextRange>();
    qDBusRegisterMetaType<QList<TextRange>>();
    theGuard = new AccessibilityBusGuard(qApp);
    // The bridge reaches the bus a moment after the event loop starts (it first asks the session bus
    // where the accessibility bus is) and registers again when accessibility is switched on anew.
    // Looking for its object is a lookup in the connection's table of paths, so the watch is cheap.
    auto* watch = new QTimer(theGuard);
    watch->setInterval(100);
    QObject::connect(watch, &QTimer::timeout, theGuard, &AccessibilityBusGuard::standInFront);
    watch->start();
    // Makes a first attempt as soon as the event loop runs, without waiting for the first 100 ms
    // to pass.
    QTimer::singleShot(0, theGuard, &AccessibilityBusGuard::standInFront);
}

void AccessibilityBusGuard::standInFront() {
    // Looks up an existing connection by name and does not open one. Until the toolkit has made
    // its connection, this one counts as not connected and the tick ends here.
    QDBusConnection bus{QLatin1String(kBusName)};
    if (!bus.isConnected()) return;
    QObject* registered = bus.objectRegisteredAt(QLatin1String(kAccessiblePath));
    // The usual end of a tick: either the bridge has not registered yet, or the guard already
    // holds the path. Without the second test the guard would take itself for the bridge and pass
    // calls to itself.
    if (!registered || registered == theGuard) return;
    // Only a virtual object has the introspect and handleMessage that the guard passes calls on
    // to. Anything else at the path is left alone.
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (!bridge) return;
    // A path holds one object at a time, so the bridge has to leave before the guard can register.
    bus.unregisterObject(QLatin1String(kAccessiblePath), QDBusConnection::UnregisterNode);
    // Set before the guard is registered, since handleMessage turns down every message while it
    // has no bridge.
    theGuard->bridge_ = bridge;
    // SubPath makes the guard answer for the paths below as well, which is where the elements are.
    if (!bus.registerVirtualObject(QLatin1String(kAccessiblePath), theGuard, QDBusConnection::SubPath)) {
        // Never leave the tree unanswered: the bridge goes back where it was.
        bus.registerVirtualObject(QLatin1String(kAccessiblePath), bridge, QDBusConnection::SubPath);
        // Back to the state before the attempt. The next tick finds the bridge at the path and
        // tries again.
        theGuard->bridge_ = nullptr;
    }
}

QString AccessibilityBusGuard::introspect(const QString& path) const { return bridge_ ? bridge_->introspect(path) : QString(); }

// The way out for calls that are not answered here. When the bridge reports a call as not handled,
// the caller still gets an error naming interface and method.
bool AccessibilityBusGuard::forward(const QDBusMessage& message, const QDBusConnection& connection) {
    if (bridge_ && bridge_->handleMessage(message, connection)) return true;
    return refuse(message, connection, kUnknownMethod,
                  QStringLiteral("The element does not answer %1.%2").arg(message.interface(), message.member()));
}

bool AccessibilityBusGuard::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // False leaves the message to the connection, as nothing here could answer it.
    if (!bridge_) return false;
    if (message.type() != QDBusMessage::MethodCallMessage) return bridge_->handleMessage(message, connection);
    const QString interface = message.interface();
    // Goes ahead of the element lookup, so a path that names no element, such as the tree's own,
    // can still be introspected.
    if (interface == QLatin1String("org.freedesktop.DBus.Introspectable")) return bridge_->handleMessage(message, connection);
    // Looked up anew for each call, since an element may have gone since the client learned its
    // path. A stale id gives null or an invalid interface, and both are refused.
    QAccessibleInterface* element = elementAt(message.path());
    if (!element || !element->isValid())
        return refuse(message, connection, kUnknownObject, QStringLiteral("No element at %1").arg(message.path()));
    // Must come before the interface lookup: the Properties interface is not among the served
    // names and would be forwarded as "other".
    if (interface == QLatin1String(kProperties)) return answerProperties(element, message, connection);
    const Interface served = interfaceNamed(interface);
    // Interfaces the guard does not know go to the bridge without any check of their arguments.
    if (served == Interface::other) return forward(message, connection);
    // From here on the code may use the element's interface for this call without testing it for
    // null.
    if (!has(element, served, message.path()))
        return refuse(message, connection, kUnknownInterface, QStringLiteral("The element has no interface %1").arg(interface));
    // A value is set through its property; the method of the same name takes one number.
    if (served == Interface::value && message.member() == QLatin1String("SetCurrentValue") && message.signature() == QLatin1String("d")) {
        // The table has no row for this method, so it has to be answered before the lookup. The
        // signature "d" guarantees the one argument; with any other signature the call falls
        // through and is refused as an unknown method.
        element->valueInterface()->setCurrentValue(message.arguments().at(0).toDouble());
        connection.send(message.createReply());
        return true;
    }
    // May be null. The two special cases below test for that themselves, and the refusal follows
    // after them.
    const Method* method = methodNamed(served, message.member());
    // Words and sentences (AT-SPI's boundaries 1 to 4) are found here; characters and lines go to the toolkit.
    if (method && served == Interface::text && message.member() == QLatin1String("GetTextAtOffset") &&
        message.signature() == QLatin1String(method->signature) && method->check(element, message.arguments())) {
        // The check lets 0 to 6 through. 1 and 2 both ask for a word and 3 and 4 both for a
        // sentence, and each pair gets the same answer; 0, 5 and 6 drop out of this block and are
        // forwarded.
        const unsigned boundary = message.arguments().at(1).toUInt();
        if (boundary >= 1 && boundary <= 4) {
            QAccessibleTextInterface* text = element->textInterface();
            const auto type = boundary <= 2 ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence;
            // The list given to createReply becomes three separate reply arguments (text, start,
            // end), not one array.
            connection.send(message.createReply(textAround(text->text(0, text->characterCount()), message.arguments().at(0).toInt(), type)));
            return true;
        }
    }
    // The bridge lists no ranges here and fails to send even that empty list, leaving the caller waiting.
    if (method && served == Interface::text && message.member() == QLatin1String("GetBoundedRanges") &&
        message.signature() == QLatin1String(method->signature) && method->check(element, message.arguments())) {
        // Wrapped as one typed value, so the reply has the signature a(iisv) even though the list
        // is empty. A bare empty list would make a reply without arguments.
        connection.send(message.createReply(QVariant::fromValue(QList<TextRange>{})));
        return true;
    }
    if (!method) return refuse(message, connection, kUnknownMethod, QStringLiteral("%1 has no method %2").arg(interface, message.member()));
    // Has to precede the check, which reads its arguments by index and type.
    if (message.signature() != QLatin1String(method->signature))
        return refuse(message, connection, kInvalidArgs,
                      QStringLiteral("%1.%2 takes (%3), not (%4)")
                          .arg(interface, message.member(), QLatin1String(method->signature), message.signature()));
    if (method->check && !method->check(element, message.arguments()))
        return refuse(message, connection, kInvalidArgs,
                      QStringLiteral("%1.%2: an argument lies outside the element").arg(interface, message.member()));
    // Reached only with a listed method, the exact signature and values the element accepts.
    return forward(message, connection);
}

bool AccessibilityBusGuard::answerProperties(QAccessibleInterface* element, const QDBusMessage& message,
                                             const QDBusConnection& connection) {
    // Takes Get, Set and GetAll in the order member, signature, interface, property name, so the
    // error a client gets names the first thing that is wrong.
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList arguments = message.arguments();
    if (member == QLatin1String("GetAll")) {
        if (signature != QLatin1String("s"))
            return refuse(message, connection, kInvalidArgs, QStringLiteral("GetAll takes (s), not (%1)").arg(signature));
        return answerGetAll(element, arguments.at(0).toString(), message, connection);
    }
    const bool get = member == QLatin1String("Get");
    if (!get && member != QLatin1String("Set"))
        return refuse(message, connection, kUnknownMethod, QStringLiteral("%1 has no method %2").arg(QLatin1String(kProperties), member));
    // Guarantees two arguments for Get and three for Set, which the at() calls below depend on. A
    // Set whose value is not wrapped in a variant fails here.
    if (signature != QLatin1String(get ? "ss" : "ssv"))
        return refuse(message, connection, kInvalidArgs,
                      QStringLiteral("%1 takes (%2), not (%3)").arg(member, QLatin1String(get ? "ss" : "ssv"), signature));
    const QString interface = arguments.at(0).toString();
    const QString name = arguments.at(1).toString();
    // An interface the element lacks gets the same answer from Get and Set as from GetAll.
    const Interface served = interfaceNamed(interface);
    if (served == Interface::other || !has(element, served, message.path()))
        return refuse(message, connection, kUnknownInterface, QStringLiteral("The element has no interface %1").arg(interface));
    // Because the name is known from here on, Get below does not look at the flag that
    // propertyValue sets.
    if (!propertiesOf(served).contains(name))
        return refuse(message, connection, kUnknownProperty, QStringLiteral("%1 has no property %2").arg(interface, name));
    if (get) {
        bool known = false;
        const QVariant value = propertyValue(element, served, name, connection, applicationId_, &known);
        // Get replies with a variant on the bus; without the wrapper the value would go out under
        // its bare type.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    // Only the registry's number for the application and a value's current value can be set, each from a
    // number of the bus's types: a Boolean, a text of digits or a container is no number and changes
    // nothing.
    const QVariant value = qvariant_cast<QDBusVariant>(arguments.at(2)).variant();
    if (served == Interface::application && name == QLatin1String("Id")) {
        const std::optional<qint64> id = wholeNumber(value);
        // Id is an int on the bus, but any integer type is accepted if its value fits: 7 sent as a
        // 64-bit number passes, 4,294,967,295 does not.
        if (!id || *id < std::numeric_limits<int>::min() || *id > std::numeric_limits<int>::max())
            return refuse(message, connection, kInvalidArgs, QStringLiteral("Id takes a whole number (i)"));
        // Answered here: the bridge takes the number without ever replying, which left the registry (and
        // any caller) waiting its whole time-out. The guard answers Get of Id from its own copy.
        applicationId_ = int(*id);
        connection.send(message.createReply());
        return true;
    }
    if (served == Interface::value && name == QLatin1String("CurrentValue")) {
        // Takes integers too, so 5 sent as an int sets 5.0.
        const std::optional<double> wanted = realNumber(value);
        if (!wanted)
            return refuse(message, connection, kInvalidArgs,
                          QStringLiteral("CurrentValue takes a number (d)"));
        // The reply carries no value, so a client that wants to know what the element made of the
        // number has to read CurrentValue again.
        element->valueInterface()->setCurrentValue(*wanted);
        connection.send(message.createReply());
        return true;
    }
    // Only properties the interface really has get here; unknown names were refused above, so the
    // two errors stay distinct.
    return refuse(message, connection, kReadOnly, QStringLiteral("%1.%2 is read-only").arg(interface, name));
}

bool AccessibilityBusGuard::answerGetAll(QAccessibleInterface* element, const QString& interface, const QDBusMessage& message,
                                         const QDBusConnection& connection) const {
    const Interface served = interfaceNamed(interface);
    // The same test and the same error as in Get and Set, and it also makes the interface pointers
    // usable for propertyValue.
    if (served == Interface::other || !has(element, served, message.path()))
        return refuse(message, connection, kUnknownInterface, QStringLiteral("The element has no interface %1").arg(interface));
    // The map goes out as a{sv}, which puts each value into a variant by itself. The values are
    // therefore inserted bare, unlike the one in Get.
    QVariantMap values;
    for (const QString& name : propertiesOf(served)) {
        bool known = false;
        const QVariant value = propertyValue(element, served, name, connection, applicationId_, &known);
        // Leaves out a listed name that propertyValue does not know, so the client sees no empty
        // entry for it.
        if (known) values.insert(name, value);
    }
    connection.send(message.createReply(QVariant::fromValue(values)));
    return true;
}

}  // namespace ZelkVedur
