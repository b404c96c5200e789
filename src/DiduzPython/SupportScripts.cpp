/*
 * Holds three self-contained Python programs as raw string literals, each run by an interpreter
 * and not by the C++ code around it. The first describes an interpreter's installation as JSON.
 * The second runs a user's script and offers it a `zelk` module, whose workbook calls travel as
 * JSON lines out on descriptor 4 and back on descriptor 3. The third parses a script without
 * executing it and reports its imports and the capabilities they and its calls suggest. The
 * programs share no state or helpers, so an edit to one leaves the others as they are. Inside a
 * literal, a comment must be Python's, and the closing delimiter must not appear.
 */
#include "DiduzPython/SupportScripts.hpp"

namespace DiduzPython::SupportScripts {

// Each lookup has its own try, so a failing one yields an empty value (`{}`, `None` or `[]`) and
// the JSON object keeps all its keys; an error halfway through the distributions also drops the
// packages gathered so far. Distributions are found in the order of sys.path, so keeping the first
// of a repeated name reports the copy that an import would find. A missing version becomes an
// empty string. A virtual environment shows itself by `prefix` differing from `base_prefix`, and
// `real_executable` follows the symbolic links such an environment usually has, leading to the
// binary of the base installation.
const std::string_view probe = R"PY(import json, os, site, sys
try:
    from importlib import metadata
    packages = {}
    for dist in metadata.distributions():
        name = dist.metadata.get("Name")
        if name and name not in packages:
            packages[name] = dist.version or ""
except Exception:
    packages = {}
try:
    user_site = site.getusersitepackages()
except Exception:
    user_site = None
try:
    site_packages = list(site.getsitepackages())
except Exception:
    site_packages = []
print(json.dumps({
    "version": "%d.%d.%d" % sys.version_info[:3],
    "executable": sys.executable,
    "real_executable": os.path.realpath(sys.executable),
    "prefix": sys.prefix,
    "base_prefix": sys.base_prefix,
    "is_venv": sys.prefix != sys.base_prefix,
    "site_packages": site_packages,
    "user_site": user_site,
    "packages": packages,
}))
)PY";

// Limits and the `zelk` module must be in place before exec. Answers are paired with requests by
// order, so the other end owes exactly one line per request. In the 1900 system serials 60 and 61
// both become 1 March 1900; `_zelk_serial` lets 60 be written back as 60. `_write` converts and
// measures every row before sending, so a ragged block sends nothing; 100000 rows of 10 columns
// travel as four parts of at most 262144 // 10 = 26214 rows, formats with the first. Output is
// flushed before "done" because os._exit skips Python's own flushing and exit handlers.
const std::string_view runner = R"PY(import datetime, json, math, os, re, sys, traceback, types

config_path = sys.argv[1]
with open(config_path, encoding="utf-8") as f:
    config = json.load(f)
run_dir = os.path.dirname(os.path.abspath(config_path))
figure_dir = os.path.join(run_dir, "figures")
applied = {}
try:
    import resource
    for name, value in config.get("limits", {}).items():
        which = getattr(resource, name, None)
        if which is None:
            continue
        # The CPU limit's hard ceiling lies one second above the soft one, so that SIGXCPU names the cause
        # before the kernel's SIGKILL would.
        hard = value + 1 if name == "RLIMIT_CPU" else value
        try:
            resource.setrlimit(which, (value, hard))
            applied[name] = value
        except (ValueError, OSError):
            pass
except ImportError:
    pass

# The bridge: answers arrive on descriptor 3, requests leave on descriptor 4. Programs the script starts
# do not inherit them.
for _fd in (3, 4):
    os.set_inheritable(_fd, False)
_answers = os.fdopen(3, "rb", buffering=1 << 16)
_next_id = [0]
_max_message = max(int(config.get("maxMessageBytes", 16 << 20)), 1024)


class ZelkError(Exception):
    pass


# The size of a sheet.
MAX_ROWS = 1048576
MAX_COLS = 16384


def _send(line):
    view = memoryview(line)
    while view:
        n = os.write(4, view)
        view = view[n:]


def _request(op, **members):
    _next_id[0] += 1
    members["op"] = op
    members["id"] = _next_id[0]
    line = json.dumps(members, ensure_ascii=False, allow_nan=False, separators=(",", ":")).encode("utf-8", "surrogatepass")
    if len(line) > _max_message:
        raise ZelkError("A request of %d bytes is larger than the bridge's limit of %d bytes." % (len(line), _max_message))
    _send(line + b"\n")
    answer = _answers.readline()
    if not answer:
        raise ZelkError("Zelk Vedur closed the connection to the script.")
    reply = json.loads(answer)
    if not reply.get("ok"):
        raise ZelkError(reply.get("error", "the request failed"))
    return reply.get("result")


_EPOCH_1900 = datetime.datetime(1899, 12, 30)
_EPOCH_1904 = datetime.datetime(1904, 1, 1)


class _CellDate(datetime.datetime):
    """A date read from a cell. It keeps the cell's serial number, which a datetime holds only to the
    microsecond, so that writing it back gives the cell's number exactly."""

    def _plain(self):
        return datetime.datetime(self.year, self.month, self.day, self.hour, self.minute, self.second, self.microsecond)

    def __repr__(self):
        return repr(self._plain())

    def __reduce_ex__(self, protocol):
        # Copies and pickles are plain datetimes.
        return self._plain().__reduce_ex__(protocol)


# Scripts see it as the datetime it is, in messages and reprs alike.
_CellDate.__name__ = _CellDate.__qualname__ = "datetime"
_CellDate.__module__ = "datetime"


# The workbook's date system: serial 0 is 1 January 1904 in the 1904 system. In the 1900 system serial 1 is
# 1 January 1900 and serial 60 the 29 February 1900 that the system counts although it never was, so serials
# from 61 on count from 30 December 1899 and the ones below from a day later.
_DATE1904 = bool(config.get("date1904", False))
_FIRST_OF_MARCH_1900 = datetime.datetime(1900, 3, 1)


def _epoch(serial_or_date, date1904):
    if date1904:
        return _EPOCH_1904
    early = serial_or_date < (61 if isinstance(serial_or_date, float) else _FIRST_OF_MARCH_1900)
    return _EPOCH_1900 + datetime.timedelta(days=1) if early else _EPOCH_1900


def _from_serial(value, date1904=None):
    if not isinstance(value, float):
        return value
    date1904 = _DATE1904 if date1904 is None else date1904
    try:
        d = _epoch(value, date1904) + datetime.timedelta(days=value)
    except OverflowError:
        return value
    d = _CellDate(d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond)
    d._zelk_serial = value
    return d


def _serial(value):
    exact = getattr(value, "_zelk_serial", None)
    if exact is not None:
        return exact
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            value = value.replace(tzinfo=None)
    else:
        value = datetime.datetime(value.year, value.month, value.day)
    delta = value - _epoch(value, _DATE1904)
    return delta.days + delta.seconds / 86400.0 + delta.microseconds / 86400e6


def to_serial(value):
    """The serial number of a date or a datetime in the workbook's date system, as a cell stores it."""
    if hasattr(value, "to_pydatetime"):
        value = value.to_pydatetime()
    if not isinstance(value, (datetime.date, datetime.datetime)):
        raise ZelkError("to_serial() takes a date or a datetime, not %s." % type(value).__name__)
    return _serial(value)


def from_serial(number):
    """The datetime of a serial number in the workbook's date system; to_serial() gives the number back."""
    if isinstance(number, bool) or not isinstance(number, (int, float)):
        raise ZelkError("from_serial() takes a number, not %s." % type(number).__name__)
    value = float(number)
    if math.isnan(value) or math.isinf(value):
        raise ZelkError("from_serial() takes a finite number, not %r." % value)
    d = _from_serial(value)
    if not isinstance(d, datetime.datetime):
        raise ZelkError("%r is no date of the workbook's date system." % number)
    return d


def _cell(value, column=None, dates=None):
    if value is None:
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, CellError):
        return {"error": str(value)}
    if isinstance(value, (int, float)):
        v = float(value)
        if math.isnan(v) or math.isinf(v):
            return {"error": "#NUM!"}
        return v
    if isinstance(value, (datetime.date, datetime.datetime)):
        if dates is not None:
            dates.add(column)
        return _serial(value)
    if type(value).__name__ in ("NaTType", "NAType"):
        return None
    if hasattr(value, "to_pydatetime"):
        return _cell(value.to_pydatetime(), column, dates)
    if hasattr(value, "item") and callable(value.item):
        try:
            return _cell(value.item(), column, dates)
        except (ValueError, TypeError):
            pass
    if isinstance(value, dict) and isinstance(value.get("error"), str):
        return {"error": value["error"]}
    return str(value)


def _grid(values):
    """The rows of a block: a value, a list, a list of rows, a data frame (with its header), a series, an array."""
    if hasattr(values, "columns") and hasattr(values, "itertuples"):
        header = [str(c) for c in values.columns]
        return [header] + [list(r) for r in values.itertuples(index=False, name=None)]
    if hasattr(values, "tolist") and callable(values.tolist):
        values = values.tolist()
    if not isinstance(values, (list, tuple)):
        return [[values]]
    if values and not isinstance(values[0], (list, tuple)) and not hasattr(values[0], "tolist"):
        return [list(values)]
    return [list(r.tolist() if hasattr(r, "tolist") else r) for r in values]


def _write(anchor, values, diduz, formulas):
    grid = _grid(values)
    dates = set()
    rows = [[_cell(v, j, dates) for j, v in enumerate(row)] for row in grid]
    width = len(rows[0]) if rows else 0
    for i, row in enumerate(rows):
        if len(row) != width:
            raise ZelkError("Row %d of the block at %s has %d cells; the first row has %d." % (i + 1, anchor, len(row), width))
    formats = [[0, j, len(rows) - 1, j, "yyyy-mm-dd"] for j in sorted(dates)] if rows else []
    base = {"anchor": str(anchor), "formulas": bool(formulas)}
    if diduz is not None:
        base["diduz"] = str(diduz)
    # Large blocks travel in parts of at most a quarter of the bridge's message limit.
    step = max(1, min(len(rows), (1 << 18) // max(width, 1))) if rows else 1
    start = 0
    first = True
    while True:
        part = rows[start:start + step]
        message = dict(base, rows=part, more=start + step < len(rows), continues=not first)
        if first and formats:
            message["formats"] = formats
        _request("write", **message)
        first = False
        start += step
        if start >= len(rows):
            break


def _either(sheet, diduz):
    # `diduz` is the keyword's older name, kept for scripts written with it.
    return sheet if sheet is not None else diduz


def write(anchor, values, sheet=None, formulas=False, diduz=None):
    """Buffers a block of values to write at `anchor` (on `sheet`, by default the active one): a value, a
    list (one row), a list of rows, a data frame (its header first), a series or an array. Nothing reaches
    the workbook before the run succeeds."""
    _write(anchor, values, _either(sheet, diduz), formulas)


def write_formula(anchor, formulas, sheet=None, diduz=None):
    """Buffers formula texts (with or without the leading =) to write at `anchor`."""
    _write(anchor, formulas, _either(sheet, diduz), True)


def read_range(a1, sheet=None, diduz=None):
    """The cells of a range (of `sheet`, by default the active one) as a list of rows; numbers of date
    columns come back as datetime values."""
    members = {"a1": str(a1)}
    sheet = _either(sheet, diduz)
    if sheet is not None:
        members["diduz"] = str(sheet)
    result = _request("read_range", **members)
    rows = result["rows"]
    date1904 = result.get("date1904", False)
    for j in result.get("date_columns", []):
        for row in rows:
            if j < len(row):
                row[j] = _from_serial(row[j], date1904)
    for row in rows:
        for j, v in enumerate(row):
            if isinstance(v, dict) and "error" in v:
                row[j] = CellError(v["error"])
    return rows


class _MissingPackage(ZelkError, ModuleNotFoundError):
    """A package a zelk call needs is not installed; scripts may catch it as either error."""


_MissingPackage.__name__ = _MissingPackage.__qualname__ = "ZelkError"


def _package(name, call):
    try:
        return __import__(name)
    except ModuleNotFoundError as e:
        if e.name != name:
            raise
        raise _MissingPackage("%s needs the %s package, which is not installed for this Python. Install %s into "
                              "the Python environment the script runs in." % (call, name, name), name=name) from None


def read_frame(a1, sheet=None, header=True, diduz=None):
    """The cells of a range as a pandas data frame, the first row naming the columns unless header is False."""
    pandas = _package("pandas", "to_dataframe()")
    rows = read_range(a1, _either(sheet, diduz))
    if header and rows:
        return pandas.DataFrame(rows[1:], columns=[str(c) for c in rows[0]])
    return pandas.DataFrame(rows)


def _numpy_array(rows):
    """Numbers (empty cells as NaN) become a float array; anything else keeps its values in an object array."""
    numpy = _package("numpy", "to_numpy()")
    if not rows:
        return numpy.empty((0, 0))
    def number(v):
        return isinstance(v, (int, float)) and not isinstance(v, bool)
    cells = [v for row in rows for v in row]
    if any(number(v) for v in cells) and all(v is None or number(v) for v in cells):
        return numpy.array([[numpy.nan if v is None else v for v in row] for row in rows], dtype=float)
    array = numpy.empty((len(rows), len(rows[0])), dtype=object)
    for i, row in enumerate(rows):
        for j, v in enumerate(row):
            array[i, j] = v
    return array


def _polars_frame(rows, header):
    polars = _package("polars", "to_polars()")
    import inspect
    # A column may mix kinds of values, which polars takes only when it is not strict.
    loose = {"strict": False} if "strict" in inspect.signature(polars.DataFrame).parameters else {}
    if header and rows:
        return polars.DataFrame(rows[1:], schema=[str(c) for c in rows[0]], orient="row", **loose)
    return polars.DataFrame(rows, orient="row", **loose)


_A1 = re.compile(r"^\$?([A-Za-z]{1,3})?\$?([0-9]{1,7})?$")


def _column_number(letters):
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - 64
    return n


def _bounds(a1):
    """(first row, first column, last row, last column), 1-based, of an address such as A1, $B$2:C9, A:C or
    2:5, with or without a sheet in front."""
    text = str(a1).strip()
    text = text[text.rfind("!") + 1:]
    parts = text.split(":")
    ends = [_A1.match(p) for p in parts] if 1 <= len(parts) <= 2 else [None]
    if not all(m and (m.group(1) or m.group(2)) for m in ends):
        raise ZelkError("\u201C%s\u201D is not a valid range." % a1)
    first, last = ends[0], ends[-1]
    if bool(first.group(1)) != bool(last.group(1)) or bool(first.group(2)) != bool(last.group(2)) or \
            (len(ends) == 1 and not (first.group(1) and first.group(2))):
        raise ZelkError("\u201C%s\u201D is not a valid range." % a1)
    def rows(m):
        return int(m.group(2)) if m.group(2) else None
    def cols(m):
        return _column_number(m.group(1)) if m.group(1) else None
    r0, r1 = (rows(first), rows(last)) if first.group(2) else (1, MAX_ROWS)
    c0, c1 = (cols(first), cols(last)) if first.group(1) else (1, MAX_COLS)
    r0, r1, c0, c1 = min(r0, r1), max(r0, r1), min(c0, c1), max(c0, c1)
    if r0 < 1 or r1 > MAX_ROWS or c0 < 1 or c1 > MAX_COLS:
        raise ZelkError("\u201C%s\u201D is not a valid range." % a1)
    return r0, c0, r1, c1


def _cell_name(row, col):
    letters = ""
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return letters + str(row)


def _quoted_sheet(name):
    if re.match(r"^[A-Za-z_][A-Za-z0-9_.]*$", name) and not re.match(r"^[A-Za-z]{1,3}[0-9]+$", name):
        return name
    return "'" + name.replace("'", "''") + "'"


class CellError(str):
    """An error value of a cell, such as #N/A."""


class Range(dict):
    """A range of the workbook, as zelk.selection() and a sheet's range() give it; it is also the dictionary
    {"diduz": sheet name, "a1": address} that plain scripts read."""

    @property
    def address(self):
        return self["a1"]

    @property
    def name(self):
        """The range as a formula names it, with its sheet: Data!A1:D100."""
        return _quoted_sheet(self["diduz"]) + "!" + self["a1"]

    @property
    def shape(self):
        """(rows, columns) of the range's address; a whole column counts every row of the sheet."""
        r0, c0, r1, c1 = _bounds(self["a1"])
        return (r1 - r0 + 1, c1 - c0 + 1)

    @property
    def sheet(self):
        return Vedur(self["diduz"])

    def _anchor(self):
        r0, c0, _, _ = _bounds(self["a1"])
        return _cell_name(r0, c0)

    def read(self):
        return read_range(self["a1"], self["diduz"])

    @property
    def values(self):
        """The cells as a list of rows, as read() gives them."""
        return self.read()

    @property
    def value(self):
        """The value of the range's first cell."""
        return read_range(self._anchor(), self["diduz"])[0][0]

    def to_dataframe(self, header=True):
        return read_frame(self["a1"], self["diduz"], header)

    def to_numpy(self):
        """The cells as a numpy array: floats (empty cells NaN) when they are all numbers, objects otherwise."""
        return _numpy_array(self.read())

    def to_polars(self, header=True):
        """The cells as a polars data frame, the first row naming the columns unless header is False."""
        return _polars_frame(self.read(), header)

    def write(self, values, formulas=False):
        """Buffers values to write from the range's first cell (see zelk.write)."""
        _write(self._anchor(), values, self["diduz"], formulas)

    def write_formula(self, formulas):
        """Buffers formula texts (or rows of them) to write from the range's first cell (see zelk.write_formula)."""
        _write(self._anchor(), formulas, self["diduz"], True)


class Sheet(str):
    """A sheet by its name; it is also the name itself. The class is named as the scripting guide names
    it, so that a script's mistake with it speaks of a 'Sheet' object."""

    @property
    def name(self):
        return str(self)

    def range(self, a1):
        return Range(diduz=str(self), a1=str(a1))

    def used_range(self):
        return Range(diduz=str(self), a1=used_range(str(self)))


# The class's older name in the module, kept for scripts that test isinstance(value, zelk.Vedur).
Vedur = Sheet


def active_sheet():
    """The workbook's active sheet."""
    return Vedur(_request("active_diduz"))


def sheet(name):
    """The sheet of that name; ZelkError when the workbook has none."""
    name = str(name)
    if name not in _request("sheets"):
        raise ZelkError("There is no sheet named \u201C%s\u201D." % name)
    return Vedur(name)


# The older names of the two, kept for scripts that use them.
active_diduz = active_sheet
diduz = sheet


def sheets():
    return [Vedur(name) for name in _request("sheets")]


def selection():
    return Range(_request("selection"))


def used_range(sheet=None, diduz=None):
    """The A1 address of the cells in use on `sheet`, by default the active one."""
    sheet = _either(sheet, diduz)
    return _request("used_range", **({"diduz": str(sheet)} if sheet is not None else {}))


_figures = [0]
_published = set()


def figure(fig=None, title=None):
    """Publishes a matplotlib figure (the current one by default) as a PNG picture of this run."""
    import matplotlib.pyplot as plt
    fig = fig if fig is not None else plt.gcf()
    _figures[0] += 1
    path = os.path.join(figure_dir, "figure-%d.png" % _figures[0])
    fig.savefig(path, format="png", dpi=100)
    if title is None and fig.axes and fig.axes[0].get_title():
        title = fig.axes[0].get_title()
    members = {"path": path}
    if title is not None:
        members["title"] = str(title)
    _request("figure", **members)
    _published.add(id(fig))


def show(value, name=None, rows=20):
    """Shows the first rows of a data frame, series or list of rows beside the run's output."""
    kind = type(value).__name__
    if hasattr(value, "to_frame") and not hasattr(value, "columns"):
        value = value.to_frame()
    if hasattr(value, "columns") and hasattr(value, "itertuples"):
        columns = [{"name": str(c), "dtype": str(t)} for c, t in zip(value.columns, value.dtypes)]
        data = [[_text(v) for v in r] for r in value.head(rows).itertuples(index=False, name=None)]
        count, cols = int(value.shape[0]), int(value.shape[1])
    else:
        grid = _grid(value)
        data = [[_text(v) for v in r] for r in grid[:rows]]
        cols = max((len(r) for r in grid), default=0)
        columns = [{"name": str(j), "dtype": ""} for j in range(cols)]
        count = len(grid)
    _request("table", name=str(name) if name is not None else "Table", kind=kind, columns=columns, data=data,
             rows=count, cols=cols, truncated=count > len(data))


def _text(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value)
    return str(value)


def _publish_open_figures():
    plt = sys.modules.get("matplotlib.pyplot")
    if plt is None:
        return
    for number in plt.get_fignums():
        fig = plt.figure(number)
        if id(fig) not in _published and fig.axes:
            figure(fig)


_runner_file = __file__


def _script_traceback(e):
    """The traceback as the script's author reads it: from the script's own code, without this runner's
    frames (the call that started the script, the zelk functions' insides), chained exceptions included."""
    shown = traceback.TracebackException(type(e), e, e.__traceback__)
    pending, seen = [shown], set()
    while pending:
        te = pending.pop()
        if id(te) in seen:
            continue
        seen.add(id(te))
        te.stack = traceback.StackSummary.from_list([f for f in te.stack if f.filename != _runner_file])
        pending.extend(t for t in (te.__cause__, te.__context__) if t is not None)
        pending.extend(getattr(te, "exceptions", None) or [])
    return "".join(shown.format())


zelk = types.ModuleType("zelk")
for _name in ("write", "write_formula", "read_range", "read_frame", "active_sheet", "sheet", "active_diduz", "diduz",
              "sheets", "selection", "used_range", "figure", "show", "ZelkError", "CellError", "Range", "Sheet", "Vedur",
              "MAX_ROWS", "MAX_COLS", "to_serial", "from_serial"):
    setattr(zelk, _name, globals()[_name])
zelk.workbook_name = config.get("workbookName", "")
sys.modules["zelk"] = zelk

script_name = config.get("scriptName", "script.py")
error = None
with open(os.path.join(run_dir, "script", script_name), encoding="utf-8") as f:
    source = f.read()
if config.get("workingDirectory"):
    os.chdir(config["workingDirectory"])
exit_status = 0
main = types.ModuleType("__main__")
main.__file__ = script_name
sys.modules["__main__"] = main
try:
    exec(compile(source, script_name, "exec"), main.__dict__)
    _publish_open_figures()
except SystemExit as e:
    # exit(n) is no exception of the script's: the run ends with that status, as Python itself would.
    if isinstance(e.code, bool) or e.code is None:
        exit_status = int(bool(e.code))
    elif isinstance(e.code, int):
        exit_status = e.code if 0 <= e.code <= 255 else 1
    else:
        print(e.code, file=sys.stderr)
        exit_status = 1
except BaseException as e:
    line = None
    if isinstance(e, SyntaxError) and e.filename == script_name:
        line = e.lineno
    for frame in traceback.extract_tb(e.__traceback__):
        if frame.filename == script_name:
            line = frame.lineno
    error = {"type": type(e).__name__, "message": str(e), "traceback": _script_traceback(e)}
    if line is not None:
        error["line"] = line

sys.stdout.flush()
sys.stderr.flush()
report = {"limits": applied}
if error is not None:
    report["error"] = error
try:
    _request("done", **report)
except Exception:
    pass
os._exit(1 if error is not None else exit_status)
)PY";

// `@SOURCE@` gives way to the script in base64, so its quotes and newlines cannot end the Python
// string. The queue walks the tree breadth first, so a module-level import fills `aliases` before
// the calls below it are met: after `import os as o`, `o.remove(p)` resolves to root `os` and last
// part `remove`, which signs "files". Names in DYNAMIC must match whole, so `re.compile()` is not
// counted as `compile()`. Evidence stops at 200 entries, yet the capability flags are still set.
// `emit()` exits, so source that fails to parse never reaches the walk; its blank line makes the
// marker start a line.
const std::string_view inspector = R"PY(import ast, base64, json, sys
from collections import deque

source = base64.b64decode("@SOURCE@").decode("utf-8", "replace")
capabilities = dict.fromkeys(["files", "network", "processes", "nativeCode", "dynamicCode", "workbookRead", "workbookWrite", "figures"], False)
finding = {"syntaxOK": True, "syntaxError": None, "imports": [], "evidence": [], "capabilities": capabilities}


def emit():
    print()
    print("ZELK-PYTHON-ANALYSIS:" + json.dumps(finding))
    sys.stdout.flush()
    sys.exit(0)


try:
    tree = ast.parse(source, "script.py")
except SyntaxError as e:
    text = (e.text or "").rstrip("\r\n")[:300]
    finding["syntaxOK"] = False
    finding["syntaxError"] = {"message": e.msg, "line": e.lineno, "column": e.offset, "text": text}
    emit()
except (ValueError, RecursionError, MemoryError) as e:
    finding["syntaxOK"] = False
    finding["syntaxError"] = {"message": (str(e)[:300] or type(e).__name__), "line": None, "column": None, "text": ""}
    emit()

MODULES = {
    "network": {"socket", "ssl", "http", "urllib", "urllib3", "requests", "httpx", "aiohttp", "ftplib", "smtplib", "poplib",
                "imaplib", "telnetlib", "xmlrpc", "websocket", "websockets", "paramiko", "boto3", "botocore", "grpc", "pycurl",
                "socketserver", "webbrowser"},
    "processes": {"subprocess", "multiprocessing", "pty", "pexpect", "sh", "signal"},
    "nativeCode": {"ctypes", "cffi", "_ctypes"},
    "files": {"pathlib", "shutil", "tempfile", "glob", "fnmatch", "sqlite3", "zipfile", "tarfile", "gzip", "bz2", "lzma", "pickle",
              "shelve", "fileinput", "mmap"},
    "dynamicCode": {"importlib", "runpy", "code", "codeop", "imp"},
}
OS_PROCESS = {"system", "popen", "fork", "forkpty", "kill", "killpg", "posix_spawn", "posix_spawnp", "startfile"}
OS_FILE = {"remove", "unlink", "rename", "replace", "mkdir", "makedirs", "rmdir", "removedirs", "listdir", "scandir", "walk", "chdir",
           "open", "chmod", "chown", "link", "symlink", "truncate", "stat", "readlink"}
FILE_CALLS = {"read_csv", "read_excel", "read_parquet", "read_json", "read_table", "read_pickle", "read_feather", "read_hdf", "read_sql",
              "to_csv", "to_excel", "to_parquet", "to_json", "to_pickle", "to_feather", "to_hdf", "loadtxt", "savetxt", "genfromtxt",
              "savefig", "fromfile", "tofile", "scan_csv", "scan_parquet", "write_csv", "write_parquet"}
ZELK_WRITE = {"write", "write_formula"}
ZELK_READ = {"values", "value", "to_numpy", "to_dataframe", "to_polars", "used_range", "selection", "range", "sheet", "sheets",
             "active_sheet", "active_diduz", "diduz", "read_range", "read_frame"}
DYNAMIC = {"eval", "exec", "compile", "__import__", "globals", "breakpoint"}

imports = set()
aliases = {}
evidence = []


def sign(capability, node, detail):
    capabilities[capability] = True
    if len(evidence) < 200:
        evidence.append({"capability": capability, "line": getattr(node, "lineno", None), "detail": detail[:120]})


def imported(module, alias, node):
    top = module.split(".")[0]
    imports.add(top)
    aliases[alias] = top
    for capability, names in MODULES.items():
        if top in names:
            sign(capability, node, "import " + module)
    if top in ("matplotlib", "seaborn"):
        sign("figures", node, "import " + module)
    if top == "concurrent" and "futures" in module:
        sign("processes", node, "import " + module)


def dotted(node):
    parts = []
    while isinstance(node, ast.Attribute):
        parts.append(node.attr)
        node = node.value
    if isinstance(node, ast.Name):
        parts.append(node.id)
    return ".".join(reversed(parts))


queue = deque([tree])
while queue:
    node = queue.popleft()
    queue.extend(ast.iter_child_nodes(node))
    if isinstance(node, ast.Import):
        for a in node.names:
            imported(a.name, (a.asname or a.name).split(".")[0], node)
    elif isinstance(node, ast.ImportFrom) and node.module:
        top = node.module.split(".")[0]
        imported(node.module, top, node)
        for a in node.names:
            aliases[a.asname or a.name] = top
            if top == "os" and a.name in OS_PROCESS:
                sign("processes", node, "from os import " + a.name)
    elif isinstance(node, ast.Call):
        name = dotted(node.func)
        parts = name.split(".") if name else [""]
        last = parts[-1]
        root = aliases.get(parts[0], parts[0])
        detail = name + "()"
        if name in DYNAMIC:
            sign("dynamicCode", node, detail)
        if name in ("open", "io.open"):
            sign("files", node, detail)
        if root == "os":
            if last in OS_PROCESS or last.startswith(("exec", "spawn")):
                sign("processes", node, detail)
            elif last in OS_FILE:
                sign("files", node, detail)
        if last in FILE_CALLS:
            sign("files", node, detail)
        if root == "zelk" or "zelk" in imports:
            if last in ZELK_WRITE:
                sign("workbookWrite", node, detail)
            elif root == "zelk" and last in ZELK_READ:
                sign("workbookRead", node, detail)
    elif isinstance(node, ast.Attribute) and isinstance(node.ctx, ast.Load):
        if "zelk" in imports and node.attr in ("values", "value"):
            sign("workbookRead", node, "." + node.attr)

finding["imports"] = sorted(imports)
finding["evidence"] = sorted(evidence, key=lambda e: (e["line"] or 0, e["capability"]))
emit()
)PY";

}  // namespace DiduzPython::SupportScripts
