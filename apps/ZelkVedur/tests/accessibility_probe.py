"""Every request an assistive tool may send, sent to every element of an application on the accessibility
bus (AT-SPI), as a screen reader, a test robot or a careless client sends them: each interface an element
lists read whole with Properties.GetAll and property by property with Get, each method of each interface
called with fitting arguments, with arguments outside the element, with too few and with none, every
property set in every type of the bus, and Properties' own methods with missing arguments. Methods that would change the window (press a button, type,
set a value, take the focus) are sent only with arguments the element must refuse, so the walk leaves the
window as it was.

probe(bus, owner, root) walks the tree under root and returns the list of requests that got no answer at all
(a time-out, or the connection gone); the caller checks that the application still runs.
"""

import sys

import dbus

ATSPI = "org.a11y.atspi."
PROPERTIES = "org.freedesktop.DBus.Properties"
BIG = 2 ** 31 - 1
CHILDREN = 40
DEEP = 3  # elements of a kind that get the requests with arguments outside them

# Methods that only read, with fitting arguments (n: the element's character count or child count).
READING = {
    "Accessible": [("GetChildAtIndex", "i", lambda n: [0]), ("GetChildren", "", None), ("GetIndexInParent", "", None),
                   ("GetRelationSet", "", None), ("GetRole", "", None), ("GetRoleName", "", None),
                   ("GetLocalizedRoleName", "", None), ("GetState", "", None), ("GetAttributes", "", None),
                   ("GetApplication", "", None), ("GetInterfaces", "", None)],
    "Component": [("Contains", "iiu", lambda n: [1, 1, 0]), ("GetAccessibleAtPoint", "iiu", lambda n: [1, 1, 0]),
                  ("GetExtents", "u", lambda n: [0]), ("GetPosition", "u", lambda n: [1]), ("GetSize", "", None),
                  ("GetLayer", "", None), ("GetMDIZOrder", "", None), ("GetAlpha", "", None)],
    "Action": [("GetActions", "", None), ("GetName", "i", lambda n: [0]), ("GetDescription", "i", lambda n: [0]),
               ("GetLocalizedName", "i", lambda n: [0]), ("GetKeyBinding", "i", lambda n: [0])],
    "Text": [("GetText", "ii", lambda n: [0, -1]), ("GetText", "ii", lambda n: [0, n]),
             ("GetTextAtOffset", "iu", lambda n: [0, 1]), ("GetTextAtOffset", "iu", lambda n: [n, 2]),
             ("GetTextAtOffset", "iu", lambda n: [0, 3]), ("GetTextBeforeOffset", "iu", lambda n: [n, 0]),
             ("GetTextAfterOffset", "iu", lambda n: [0, 6]), ("GetStringAtOffset", "iu", lambda n: [0, 2]),
             ("GetCharacterAtOffset", "i", lambda n: [0]), ("GetAttributes", "i", lambda n: [0]),
             ("GetAttributeValue", "is", lambda n: [0, "weight"]), ("GetAttributeRun", "ib", lambda n: [0, True]),
             ("GetDefaultAttributes", "", None), ("GetDefaultAttributeSet", "", None),
             ("GetCharacterExtents", "iu", lambda n: [0, 0]), ("GetOffsetAtPoint", "iiu", lambda n: [1, 1, 0]),
             ("GetNSelections", "", None), ("GetSelection", "i", lambda n: [0]),
             ("GetRangeExtents", "iiu", lambda n: [0, n, 0]), ("GetBoundedRanges", "iiiiuuu", lambda n: [0, 0, 9, 9, 0, 0, 0])],
    "Table": [("GetAccessibleAt", "ii", lambda n: [0, 0]), ("GetIndexAt", "ii", lambda n: [0, 0]),
              ("GetRowAtIndex", "i", lambda n: [0]), ("GetColumnAtIndex", "i", lambda n: [0]),
              ("GetRowDescription", "i", lambda n: [0]), ("GetColumnDescription", "i", lambda n: [0]),
              ("GetRowExtentAt", "ii", lambda n: [0, 0]), ("GetColumnExtentAt", "ii", lambda n: [0, 0]),
              ("GetRowHeader", "i", lambda n: [0]), ("GetColumnHeader", "i", lambda n: [0]),
              ("GetSelectedRows", "", None), ("GetSelectedColumns", "", None), ("IsRowSelected", "i", lambda n: [0]),
              ("IsColumnSelected", "i", lambda n: [0]), ("IsSelected", "ii", lambda n: [0, 0]),
              ("GetRowColumnExtentsAtIndex", "i", lambda n: [0])],
    "TableCell": [("GetRowHeaderCells", "", None), ("GetColumnHeaderCells", "", None), ("GetRowColumnSpan", "", None)],
    "Application": [("GetLocale", "u", lambda n: [0]), ("GetApplicationBusAddress", "", None)],
}

# Every method, with arguments no element can take: negative and huge indexes, offsets and rows.
def outside(signature):
    values = []
    for kind in signature:
        values.append({"i": BIG, "u": 99, "s": "x", "b": True, "d": 1e308}[kind])
    return values


ALL_METHODS = {
    "Accessible": ["GetChildAtIndex:i"],
    "Component": ["Contains:iiu", "GetAccessibleAtPoint:iiu", "GetExtents:u", "GetPosition:u", "SetExtents:iiiiu",
                  "SetPosition:iiu", "SetSize:ii", "ScrollTo:u", "ScrollToPoint:uii"],
    "Action": ["DoAction:i", "GetName:i", "GetDescription:i", "GetLocalizedName:i", "GetKeyBinding:i"],
    "Text": ["GetText:ii", "SetCaretOffset:i", "GetTextBeforeOffset:iu", "GetTextAtOffset:iu", "GetTextAfterOffset:iu",
             "GetStringAtOffset:iu", "GetCharacterAtOffset:i", "GetAttributeValue:is", "GetAttributes:i",
             "GetCharacterExtents:iu", "GetOffsetAtPoint:iiu", "GetSelection:i", "AddSelection:ii", "RemoveSelection:i",
             "SetSelection:iii", "GetRangeExtents:iiu", "GetBoundedRanges:iiiiuuu", "GetAttributeRun:ib",
             "ScrollSubstringTo:iiu", "ScrollSubstringToPoint:iiuii"],
    "EditableText": ["InsertText:isi", "CopyText:ii", "CutText:ii", "DeleteText:ii", "PasteText:i"],
    "Table": ["GetAccessibleAt:ii", "GetIndexAt:ii", "GetRowAtIndex:i", "GetColumnAtIndex:i", "GetRowDescription:i",
              "GetColumnDescription:i", "GetRowExtentAt:ii", "GetColumnExtentAt:ii", "GetRowHeader:i", "GetColumnHeader:i",
              "IsRowSelected:i", "IsColumnSelected:i", "IsSelected:ii", "AddRowSelection:i", "AddColumnSelection:i",
              "RemoveRowSelection:i", "RemoveColumnSelection:i", "GetRowColumnExtentsAtIndex:i"],
    "Application": ["GetLocale:u", "RegisterEventListener:s", "DeregisterEventListener:s"],
    "Value": ["SetCurrentValue:d"],
}

# Method names that the protocol does not have but a bridge may take for a property's setter or getter.
STRAYS = [("Application", "SetId"), ("Value", "SetCurrentValue"), ("Accessible", "GetName"), ("Table", "GetNRows"),
          ("Text", "GetCharacterCount"), ("Accessible", "NoSuchMethod")]

NEGATIVE = {"i": -7, "u": 7, "s": "", "b": False, "d": -1.0}


# Every type of the bus a caller may wrap a new property value in: the integers and the double carry the
# property's current value where the type holds it exactly (so that a property that can be set keeps its
# value) and 1 where the property is no number; a Boolean, a text, a path, a signature and containers
# something of their own, which no number property takes.
INTEGERS = [(dbus.Byte, 0, 255), (dbus.Int16, -2 ** 15, 2 ** 15 - 1), (dbus.UInt16, 0, 2 ** 16 - 1),
            (dbus.Int32, -2 ** 31, 2 ** 31 - 1), (dbus.UInt32, 0, 2 ** 32 - 1), (dbus.Int64, -2 ** 63, 2 ** 63 - 1),
            (dbus.UInt64, 0, 2 ** 64 - 1)]


def variants(current):
    values = []
    number = isinstance(current, (int, float)) and not isinstance(current, bool)
    for kind, low, high in INTEGERS:
        if not number:
            values.append(kind(1, variant_level=1))
        elif float(current).is_integer() and low <= current <= high:
            values.append(kind(int(current), variant_level=1))
    values.append(dbus.Double(float(current) if number else 1.0, variant_level=1))
    values += [dbus.Boolean(True, variant_level=1), dbus.String("7", variant_level=1),
               dbus.ObjectPath("/org/a11y/atspi/null", variant_level=1), dbus.Signature("i", variant_level=1),
               dbus.Array([dbus.Int32(1)], signature="i", variant_level=1),
               dbus.Struct((dbus.Int32(1), dbus.String("x")), signature="is", variant_level=1),
               dbus.Dictionary({"x": dbus.Int32(1)}, signature="sv", variant_level=1)]
    return values


def _typed(signature, values):
    typed = []
    for kind, value in zip(signature, values):
        typed.append({"i": dbus.Int32, "u": dbus.UInt32, "s": dbus.String, "b": dbus.Boolean, "d": dbus.Double}[kind](value))
    return typed


class Prober:
    def __init__(self, bus, owner, timeout=10):
        self.bus = bus
        self.owner = owner
        self.timeout = timeout
        self.unanswered = []
        self.requests = 0
        self.elements = 0
        self.kinds = {}  # elements walked so far by kind (role and interfaces)

    def call(self, path, interface, member, signature, args):
        """One request; an error answer is an answer. Returns the reply, or None."""
        self.requests += 1
        try:
            return self.bus.call_blocking(self.owner, path, interface, member, signature, args, timeout=self.timeout)
        except dbus.DBusException as e:
            if e.get_dbus_name() in ("org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Disconnected",
                                     "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.Timeout"):
                self.unanswered.append("%s %s.%s(%s) %r: %s" % (path, interface, member, signature, args, e.get_dbus_name()))
            return None

    def element(self, path):
        """Every request to one element; returns the paths of its children. Each element is read whole
        (GetAll and Get of each interface it lists, and its reading methods); the requests with arguments
        outside the element go to the first few elements of each kind (role and interfaces), which are
        answered by the same code as the rest of their kind."""
        self.elements += 1
        interfaces = self.call(path, ATSPI + "Accessible", "GetInterfaces", "", []) or []
        names = [str(i)[len(ATSPI):] for i in interfaces if str(i).startswith(ATSPI)]
        role = str(self.call(path, ATSPI + "Accessible", "GetRoleName", "", []))
        counts = {}
        for name in names:
            values = self.call(path, PROPERTIES, "GetAll", "s", [ATSPI + name])
            for prop in (values or {}):
                self.call(path, PROPERTIES, "Get", "ss", [ATSPI + name, str(prop)])
            if values:
                counts[name] = values
        characters = int(counts.get("Text", {}).get("CharacterCount", 0))
        for name in names:
            for member, signature, arguments in READING.get(name, []):
                n = characters if name == "Text" else 0
                self.call(path, ATSPI + name, member, signature, _typed(signature, arguments(n)) if arguments else [])
        kind = "%s %s" % (role, ",".join(sorted(names)))
        self.kinds[kind] = self.kinds.get(kind, 0) + 1
        if self.kinds[kind] <= DEEP:
            self.outside(path, names)
            self.setting(path, counts)
        # A table's cells are many and alike: the first few of any element stand for the rest.
        children = self.call(path, ATSPI + "Accessible", "GetChildren", "", []) or []
        return [str(child[1]) for child in children[:CHILDREN]]

    def setting(self, path, properties):
        """Set of every property of every interface the element lists, in every type of the bus: each
        gets a reply (done, or an error), whatever the type."""
        for name, values in properties.items():
            for prop, current in values.items():
                for value in variants(current):
                    self.call(path, PROPERTIES, "Set", "ssv", [ATSPI + name, str(prop), value])

    def outside(self, path, names):
        """The methods of the interfaces the element lists, and of one it does not list, which the bridge
        must not take for one it has (a table's method on a button, a text's on a cell); the unlisted one
        turns with each element, so that a walk covers them all. Each with arguments outside the element,
        negative ones and one argument short; then names the protocol does not have, and Properties' own
        methods with what is missing or wrong."""
        others = [name for name in ALL_METHODS if name not in names]
        unlisted = others[self.elements % len(others)] if others else None
        for name in [n for n in ALL_METHODS if n in names or n == unlisted]:
            for entry in ALL_METHODS[name]:
                member, signature = entry.split(":")
                self.call(path, ATSPI + name, member, signature, _typed(signature, outside(signature)))
                self.call(path, ATSPI + name, member, signature, _typed(signature, [NEGATIVE[k] for k in signature]))
                self.call(path, ATSPI + name, member, signature[:-1], _typed(signature[:-1], outside(signature)))
        for name, member in STRAYS:
            self.call(path, ATSPI + name, member, "", [])
        for name in ["Accessible", "Text", "Table", "Value", "Application", "Nothing"]:
            self.call(path, PROPERTIES, "GetAll", "s", [ATSPI + name])
            self.call(path, PROPERTIES, "Get", "s", [ATSPI + name])
            self.call(path, PROPERTIES, "Get", "ss", [ATSPI + name, "NoSuchProperty"])
            self.call(path, PROPERTIES, "Set", "ss", [ATSPI + name, "Name"])
            self.call(path, PROPERTIES, "Set", "ssv", [ATSPI + name, "Name", dbus.String("x", variant_level=1)])
        self.call(path, PROPERTIES, "GetAll", "", [])
        self.call(path, PROPERTIES, "Get", "", [])
        self.call(path, PROPERTIES, "Set", "", [])
        self.call(path, PROPERTIES, "GetAll", "i", [dbus.Int32(3)])


def probe(bus, owner, root="/org/a11y/atspi/accessible/root", alive=lambda: True, limit=4000, kinds=None):
    """Walks the tree under root, sending every request to each element; stops early when the application
    is gone. Returns the Prober (its unanswered list, and the counts of elements and requests)."""
    prober = Prober(bus, owner)
    if kinds is not None:
        prober.kinds = kinds
    seen = set()
    queue = [root]
    while queue and len(seen) < limit:
        path = queue.pop(0)
        if path in seen or path == "/org/a11y/atspi/null":
            continue
        seen.add(path)
        queue.extend(prober.element(path))
        if not alive():
            prober.unanswered.append("the application ended after the requests to %s" % path)
            break
    return prober


def main(argv):
    """accessibility_probe.py [--kinds FILE] ADDRESS OWNER [ROOT ...]: the walk under each ROOT (the
    application's root when none is given) of the application OWNER on the bus at ADDRESS; prints one line
    of counts and the unanswered requests, and ends with status 1 when a request got no answer. FILE keeps
    the kinds of element walked so far from one walk to the next, so that later walks send the requests
    with arguments outside an element only to kinds not seen enough."""
    import json
    import os
    argv = list(argv)
    kinds_file = None
    if len(argv) > 2 and argv[1] == "--kinds":
        kinds_file = argv[2]
        del argv[1:3]
    if len(argv) < 3:
        print(main.__doc__, file=sys.stderr)
        return 2
    kinds = {}
    if kinds_file and os.path.exists(kinds_file):
        with open(kinds_file) as f:
            kinds = json.load(f)
    bus = dbus.bus.BusConnection(argv[1])
    roots = argv[3:] or ["/org/a11y/atspi/accessible/root"]
    elements = requests = 0
    unanswered = []
    for root in roots:
        prober = probe(bus, argv[2], root, kinds=kinds)
        elements += prober.elements
        requests += prober.requests
        unanswered += prober.unanswered
    if kinds_file:
        with open(kinds_file, "w") as f:
            json.dump(kinds, f)
    print(json.dumps({"elements": elements, "requests": requests, "unanswered": unanswered[:20]}), flush=True)
    return 1 if unanswered else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
