#!/usr/bin/python3
"""LibreOffice as a peer of the whole-process benchmarks, driven in-process through its Python UNO
bridge: one office is started (headless, its own profile, optionally on the first N cores) and its
start-up is left out; each run loads the file hidden, recalculates every formula (calculateAll) and
closes it. The time is the load and the recalculation, measured around the two calls; the peak memory
is the office process's peak resident size over the run (its high-water mark reset before the load),
which includes what the office holds before any file is opened. With --save (measure(save=True)) each
run also stores the recalculated workbook as XLSX (storeToURL, filter "Calc MS Excel 2007 XML") to a
file of its own, and the time runs to the end of the store: the same work as `zelk-sheet recalc`.

  bench/whole/lo_inprocess.py FILE [--runs 3] [--cores N] [--save]

Needs LibreOffice and python3-uno (`scripts/setup --peers`); use /usr/bin/python3."""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import tempfile
import time

OFFICE = "/usr/lib/libreoffice/program/soffice.bin"

# The text import: comma, double quote, UTF-8, from line 1, standard columns, language, quoted fields
# not as text, special numbers detected, (three export options), formulas evaluated.
CSV_OPTIONS = "44,34,76,1,,0,false,true,false,false,false,-1,true"


def available() -> bool:
    return importlib.util.find_spec("uno") is not None and os.access(OFFICE, os.X_OK)


class Office:
    """A headless office listening on a private pipe, stopped on exit."""

    def __init__(self, cores=None):
        import uno
        self.work = tempfile.mkdtemp(prefix="zelk-lo-")
        pipe = f"zelkbench{os.getpid()}"
        argv = [OFFICE, f"-env:UserInstallation=file://{self.work}/profile", "--headless", "--invisible",
                "--norestore", "--nologo", "--nodefault", f"--accept=pipe,name={pipe};urp;"]
        if cores:
            argv = ["taskset", "-c", f"0-{cores - 1}"] + argv
        env = dict(os.environ, HOME=self.work)
        # A first start in a new profile only creates it and exits asking for a restart (status 81).
        if subprocess.run(argv[:-1] + ["--terminate_after_init"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 81:
            subprocess.run(argv[:-1] + ["--terminate_after_init"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 120
        while True:
            try:
                context = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                break
            except Exception:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise SystemExit("LibreOffice did not start")
                time.sleep(0.25)
        self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def _status(self, key: str) -> float:
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def run(self, path: str, save: bool = False):
        """Seconds to load and recalculate the file (and, with `save`, store it as XLSX), and the office's
        peak MiB over it."""
        import uno
        from com.sun.star.beans import PropertyValue

        def prop(name, value):
            p = PropertyValue()
            p.Name, p.Value = name, value
            return p

        props = [prop("Hidden", True)]
        if path.endswith(".csv"):
            props += [prop("FilterName", "Text - txt - csv (StarCalc)"), prop("FilterOptions", CSV_OPTIONS)]
        # A lock file left by an office that was stopped while it held the file makes the load fail.
        lock = os.path.join(os.path.dirname(os.path.abspath(path)), f".~lock.{os.path.basename(path)}#")
        if os.path.exists(lock):
            os.remove(lock)
        with open(f"/proc/{self.proc.pid}/clear_refs", "w") as f:
            f.write("5")  # resets the peak resident size to the current one
        start = time.monotonic()
        doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                tuple(props))
        if doc is None:
            raise SystemExit(f"LibreOffice could not load {path}")
        doc.calculateAll()
        if save:
            out = os.path.join(self.work, "stored.xlsx")
            doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "Calc MS Excel 2007 XML"),
                                                          prop("Overwrite", True)))
        took = time.monotonic() - start
        peak = self._status("VmHWM")
        doc.close(True)
        return took, peak

    def close(self):
        try:
            if hasattr(self, "desktop"):
                self.desktop.terminate()
        except Exception:
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def measure(path: str, runs: int, cores=None, save=False):
    """Median seconds and largest peak MiB of `runs` loads with recalculation (and stores, with `save`) in
    one office."""
    return measure_both(path, runs, cores, (save,))[save]


def measure_both(path: str, runs: int, cores=None, kinds=(False, True)):
    """For each of `kinds` (False: load and recalculate; True: the same and store as XLSX), the median
    seconds and largest peak MiB of `runs` runs in one office, each kind's runs after a first one that
    warms the office's caches, libraries and filters. The loads without store come first: an office that
    has stored a workbook holds more afterwards (300 to 600 MiB more of the financial model), which would
    count in their peaks."""
    office = Office(cores)
    results = {}
    try:
        for save in kinds:
            office.run(path, save)
            rs = [office.run(path, save) for _ in range(runs)]
            results[save] = (statistics.median(r[0] for r in rs), max(r[1] for r in rs))
    finally:
        office.close()
    return results


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", type=int)
    parser.add_argument("--save", action="store_true")
    args = parser.parse_args()
    if not available():
        raise SystemExit("LibreOffice with python3-uno is not installed (scripts/setup --peers)")
    seconds, peak = measure(args.file, args.runs, args.cores, args.save)
    print(f"{seconds:.3f} s, peak {peak:.0f} MiB")
