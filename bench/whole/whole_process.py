#!/usr/bin/python3
"""Whole-process benchmarks: zelk-sheet as a user runs it, against the peers installed on the machine.

  bench/whole/whole_process.py [--build build/default] [--runs 3] [--keep DIR] [--criteria] [--fin-model] [--csv]

Generates its inputs (deterministic, nothing large is committed): the W1 workbook as CSV (500,000
formulas), W1 with the chain and IF columns only, both again as XLSX (recalculated and saved as XLSX),
and a CSV of 1,000,000 rows x 10 mixed columns (about 80 MB). Each command runs --runs times; the table gives the median wall time and the largest
peak resident memory. Peers, where installed (`scripts/setup --peers`): LibreOffice converting the same
CSV (formulas evaluated on load) with its start-up, measured on a one-row file, taken off; DuckDB reading
the CSV into a table on one thread (bench program duckdb_csv_read). With --csv only `info` of 80 MB CSV files of 20
and of 200 columns against DuckDB, each checked to count every line. With --criteria only W1 with a
comparing SUMIF is run (w1_workbook.py --compare), with --fin-model only the financial model
(fin_model.py, XLSX); each on 1, 4 and all cores (taskset), against LibreOffice loading the same file
in-process with recalculation through its Python bridge, start-up excluded (lo_inprocess.py), on as
many cores. Since `recalc` also saves, a second comparison has LibreOffice store the recalculated
workbook as XLSX too (the "with save" columns), measured in the same office as the first (one office per
core count)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fin_model  # noqa: E402
import lo_inprocess  # noqa: E402
import w1_workbook  # noqa: E402


def wide_csv(path: str) -> None:
    names = ["alpha", "beta", "gamma", "delta", "epsilon"]
    with open(path, "w", newline="") as out:
        out.write("id,amount,name,date,active,share,customer,count,code,ratio\n")
        lines = []
        for i in range(1, 1_000_000):
            lines.append(
                f"{i},{i % 100000}.{10 + i % 90},{names[i % 5] if i % 17 else ''},2024-{1 + i % 12}-{1 + i % 28},"
                f"{'TRUE' if i & 1 else 'FALSE'},{i % 100}.5%,\"Smith, John {i % 1000}\","
                f"{i * 7 % 1000003 if i % 23 else ''},A-{i % 10000},{-(i % 977)}e-3\n")
            if len(lines) == 50_000:
                out.writelines(lines)
                lines.clear()
        out.writelines(lines)


def numeric_csv(path: str, columns: int, megabytes: int = 80) -> int:
    """A CSV of `columns` columns of integers, decimals and short texts, about `megabytes` MB; gives its
    lines (a header and the rows)."""
    lines = 1
    with open(path, "w", newline="") as out:
        out.write(",".join(f"c{c}" for c in range(columns)) + "\n")
        written, block, r = 0, [], 0
        while written < megabytes * 1_000_000:
            fields = []
            for c in range(columns):
                kind = c % 3
                fields.append(str(r * 7 + c) if kind == 0 else f"{(r + c) % 1000}.{c % 100:02d}" if kind == 1
                              else f"t{(r * 31 + c) % 997}")
            line = ",".join(fields) + "\n"
            block.append(line)
            written += len(line)
            r += 1
            if len(block) == 10_000:
                out.writelines(block)
                block.clear()
        out.writelines(block)
        lines += r
    return lines


def csv_rows(zelk, work, args, row) -> None:
    """`zelk-sheet info` of an 80 MB CSV of 20 and of 200 columns, against DuckDB reading it on one thread;
    `info` must count every line of the file as a row."""
    for columns in (20, 200):
        path = os.path.join(work, f"numbers-{columns}.csv")
        lines = numeric_csv(path, columns)
        out = subprocess.run([zelk, "info", path, "--json"], check=True, capture_output=True, text=True).stdout
        if f'"rows":{lines}' not in out.replace(" ", ""):
            raise SystemExit(f"info of {path} does not count its {lines} lines: {out[:400]}")
        seconds, peak = measure([zelk, "info", path], args.runs)
        duck = None if args.no_peers else duckdb(args.build, path, args.runs)
        row(f"80 MB CSV info, {columns} columns", seconds, peak, "DuckDB 1 thread" if duck else None, duck,
            "<= 0.5")


def measure(argv, runs, env=None, cwd=None, cpu=None):
    """Median wall seconds and the largest peak RSS (MiB) of `runs` runs of argv; the median processor
    seconds (user and system) are appended to `cpu` when given."""
    times, peaks, used = [], [], []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        took = time.monotonic() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"failed: {' '.join(argv)}\n{err}")
        times.append(took)
        peaks.append(usage.ru_maxrss / 1024)
        used.append(usage.ru_utime + usage.ru_stime)
    if cpu is not None:
        cpu.append(statistics.median(used))
    return statistics.median(times), max(peaks)


def libreoffice(csv_path, work, runs):
    soffice = shutil.which("soffice")
    if not soffice:
        return None
    profile = os.path.join(work, "lo-profile")
    out = os.path.join(work, "lo-out")
    env = dict(os.environ, HOME=work)
    argv = [soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "ods", "--outdir", out]
    tiny = os.path.join(work, "tiny.csv")
    with open(tiny, "w") as f:
        f.write("1,=A1*2\n")
    measure(argv + [tiny], 1, env)  # first start creates the profile
    startup, _ = measure(argv + [tiny], runs, env)
    whole, peak = measure(argv + [csv_path], runs, env)
    return whole - startup, peak, whole


def duckdb(build, csv_path, runs):
    tool = os.path.join(build, "bench", "duckdb_csv_read")
    if not os.access(tool, os.X_OK):
        return None
    values = []
    for _ in range(runs):
        values.append(float(subprocess.run([tool, csv_path], check=True, capture_output=True, text=True).stdout))
    return statistics.median(values)


HEADER = ("benchmark", "seconds", "peak MiB", "peer", "peer seconds", "ratio", "target")
# The like-for-like comparison of the scaling rows: the peer also saves.
SAVE_HEADER = ("peer with save", "seconds", "ratio")


def print_rows(rows) -> None:
    header = HEADER + (SAVE_HEADER if any(len(r) > len(HEADER) for r in rows) else ())
    rows = [tuple(r) + ("-",) * (len(header) - len(r)) for r in rows]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


def scaling_rows(zelk, path, name, args, row) -> None:
    """`zelk-sheet recalc` of one file on 1, 4 and all cores, against LibreOffice in-process on as many:
    loading and recalculating, and (the extra columns) loading, recalculating and storing as XLSX."""
    out = os.path.join(os.path.dirname(path), "out-" + os.path.basename(path))
    peers = not args.no_peers and lo_inprocess.available()
    cores = os.cpu_count() or 1
    for n in sorted({1, min(4, cores), cores}):
        argv = ["taskset", "-c", f"0-{n - 1}", zelk, "recalc", path, "--out", out]
        cpu = []
        seconds, peak = measure(argv, args.runs, cpu=cpu)
        label = f"{name} recalc, {n} core{'s' if n > 1 else ''} (cpu {cpu[0]:.2f} s)"
        if peers:
            peer = lo_inprocess.measure_both(path, args.runs, n)
            peer_seconds, peer_peak = peer[False]
            saved_seconds, saved_peak = peer[True]
            row(label, seconds, peak, f"LibreOffice UNO ({peer_peak:.0f} MiB)", peer_seconds, "<= 0.1",
                (f"LibreOffice UNO + XLSX ({saved_peak:.0f} MiB)", f"{saved_seconds:.3f}",
                 f"{seconds / saved_seconds:.3f}"))
        else:
            row(label, seconds, peak)


def criteria_rows(zelk, work, args, row) -> None:
    """W1 with a comparing SUMIF."""
    path = os.path.join(work, "w1-compare.csv")
    if not os.path.exists(path):
        w1_workbook.write(path, False, True)
    scaling_rows(zelk, path, "W1 comparing SUMIF", args, row)


def fin_model_rows(zelk, work, args, row) -> None:
    """The financial model: 21 sheets, 1,200,000 formulas."""
    path = os.path.join(work, "fin-model.xlsx")
    if not os.path.exists(path):
        fin_model.write_xlsx(path)
    scaling_rows(zelk, path, "Financial model XLSX", args, row)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep")
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--criteria", action="store_true")
    parser.add_argument("--fin-model", action="store_true")
    parser.add_argument("--csv", action="store_true")
    args = parser.parse_args()
    zelk = os.path.abspath(os.path.join(args.build, "bin", "zelk-sheet"))
    work = args.keep or tempfile.mkdtemp(prefix="zelk-whole-")
    os.makedirs(work, exist_ok=True)
    try:
        rows = []

        def row(name, seconds, peak, peer_name=None, peer_seconds=None, target=None, saving=()):
            ratio = f"{seconds / peer_seconds:.3f}" if peer_seconds else "-"
            rows.append((name, f"{seconds:.3f}", f"{peak:.0f}", peer_name or "-",
                         f"{peer_seconds:.3f}" if peer_seconds else "-", ratio, target or "-") + tuple(saving))

        if args.criteria or args.fin_model or args.csv:
            if args.csv:
                csv_rows(zelk, work, args, row)
            if args.criteria:
                criteria_rows(zelk, work, args, row)
            if args.fin_model:
                fin_model_rows(zelk, work, args, row)
            print_rows(rows)
            return

        w1 = os.path.join(work, "w1.csv")
        plain = os.path.join(work, "w1-plain.csv")
        wide = os.path.join(work, "wide.csv")
        w1x = os.path.join(work, "w1.xlsx")
        plainx = os.path.join(work, "w1-plain.xlsx")
        for path, make in ((w1, lambda p: w1_workbook.write(p, False)), (plain, lambda p: w1_workbook.write(p, True)),
                           (w1x, lambda p: w1_workbook.write_xlsx(p, False)),
                           (plainx, lambda p: w1_workbook.write_xlsx(p, True)), (wide, wide_csv)):
            if not os.path.exists(path):
                make(path)
        for name, path in (("W1 recalc", w1), ("W1 chain+IF recalc", plain), ("W1 XLSX recalc", w1x),
                           ("W1 chain+IF XLSX recalc", plainx)):
            out = os.path.join(work, "out-" + os.path.basename(path))
            seconds, peak = measure([zelk, "recalc", path, "--out", out], args.runs)
            peer = None if args.no_peers else libreoffice(path, work, args.runs)
            if peer:
                row(name, seconds, peak, f"LibreOffice ({peer[1]:.0f} MiB)", peer[0], "<= 0.1")
            else:
                row(name, seconds, peak)
        info, info_peak = measure([zelk, "info", wide], args.runs)
        native = os.path.join(work, "wide.zelksheet")
        convert, convert_peak = measure([zelk, "convert", wide, native], args.runs)
        duck = None if args.no_peers else duckdb(args.build, wide, args.runs)
        row("80 MB CSV info", info, info_peak, "DuckDB 1 thread" if duck else None, duck, "<= 0.5")
        row("80 MB CSV convert", convert, convert_peak, "DuckDB 1 thread" if duck else None, duck, "<= 1.0")
        print_rows(rows)
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(native) for f in files)
        print(f"native package of the 80 MB CSV: {size / 1e6:.1f} MB")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
