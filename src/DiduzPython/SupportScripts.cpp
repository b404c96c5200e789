#include "DiduzPython/SupportScripts.hpp"

namespace DiduzPython::SupportScripts {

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

const std::string_view runner = R"PY(import json, math, os, sys, traceback, types

config_path = sys.argv[1]
with open(config_path, encoding="utf-8") as f:
    config = json.load(f)
run_dir = os.path.dirname(os.path.abspath(config_path))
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

writes = []
buffered_text = [0]
max_cell_text = config.get("maxCellTextBytes", 1 << 20)
max_buffered_text = config.get("maxBufferedTextBytes", 256 << 20)


class ZelkError(Exception):
    pass


def _cell(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        v = float(value)
        if math.isnan(v) or math.isinf(v):
            return {"error": "#NUM!"}
        return v
    if hasattr(value, "item") and callable(value.item):
        return _cell(value.item())
    text = str(value)
    size = len(text.encode("utf-8", "surrogatepass"))
    if size > max_cell_text:
        raise ZelkError("A cell text of %d bytes is longer than the limit of %d bytes." % (size, max_cell_text))
    buffered_text[0] += size
    if buffered_text[0] > max_buffered_text:
        raise ZelkError("The script buffered more than %d bytes of text for writing." % max_buffered_text)
    return text


def write(anchor, values, sheet=None, formulas=False):
    """Buffers a block of values (a value, a list, or a list of rows) to write at `anchor`."""
    if not isinstance(values, (list, tuple)):
        values = [[values]]
    elif values and not isinstance(values[0], (list, tuple)):
        values = [list(values)]
    rows = [[_cell(v) for v in row] for row in values]
    for i, row in enumerate(rows):
        if rows and len(row) != len(rows[0]):
            raise ZelkError("Row %d of the block at %s has %d cells; the first row has %d." %
                            (i + 1, anchor, len(row), len(rows[0])))
    block = {"anchorA1": str(anchor), "rows": rows, "formulas": bool(formulas), "formats": []}
    if sheet is not None:
        block["diduz"] = str(sheet)
    writes.append(block)


zelk = types.ModuleType("zelk")
zelk.write = write
zelk.ZelkError = ZelkError
zelk.workbook_name = config.get("workbookName", "")
sys.modules["zelk"] = zelk

script_name = config.get("scriptName", "script.py")
error = None
with open(os.path.join(run_dir, "script", script_name), encoding="utf-8") as f:
    source = f.read()
if config.get("workingDirectory"):
    os.chdir(config["workingDirectory"])
main = types.ModuleType("__main__")
main.__file__ = script_name
sys.modules["__main__"] = main
try:
    exec(compile(source, script_name, "exec"), main.__dict__)
except SystemExit as e:
    if e.code not in (None, 0):
        error = {"type": "SystemExit", "message": str(e.code), "traceback": ""}
except BaseException as e:
    line = None
    if isinstance(e, SyntaxError) and e.filename == script_name:
        line = e.lineno
    for frame in traceback.extract_tb(e.__traceback__):
        if frame.filename == script_name:
            line = frame.lineno
    tb = traceback.format_exception(type(e), e, e.__traceback__)
    error = {"type": type(e).__name__, "message": str(e), "traceback": "".join(tb)}
    if line is not None:
        error["line"] = line

result = {"writes": writes, "appliedLimits": applied}
if error is not None:
    result["error"] = error
temp = os.path.join(run_dir, "result.json.tmp")
fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
with os.fdopen(fd, "w", encoding="utf-8") as f:
    json.dump(result, f)
os.replace(temp, os.path.join(run_dir, "result.json"))
sys.stdout.flush()
sys.stderr.flush()
os._exit(1 if error is not None else 0)
)PY";

}  // namespace DiduzPython::SupportScripts
