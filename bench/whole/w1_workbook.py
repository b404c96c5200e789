#!/usr/bin/python3
"""Writes the W1 workbook as one CSV sheet: A numbers, B =A*2+1, C a running chain, D VLOOKUP into a
10,000-row table (H:I), E IF, F SUMIF over 1,000 criteria rows (K:L); 100,000 rows, 500,000 formulas.
With --plain only the chain and IF columns are formulas (D and F are left out)."""
import sys

ROWS, TABLE, CRITERIA = 100_000, 10_000, 1_000


def write(path: str, plain: bool) -> None:
    with open(path, "w", newline="") as out:
        rows(out, plain)


def rows(out, plain: bool) -> None:
    for r in range(1, ROWS + 1):
        a = (r - 1) % TABLE
        cells = [str(a), f"=A{r}*2+1", "=B1" if r == 1 else f"=C{r - 1}+B{r}"]
        cells.append("" if plain else f"=VLOOKUP(A{r},$H$1:$I${TABLE},2,FALSE)")
        cells.append(f"=IF(B{r}>100000,B{r},-B{r})")
        cells.append("" if plain else f"=SUMIF($K$1:$K${CRITERIA},MOD(A{r},97),$L$1:$L${CRITERIA})")
        cells.append("")
        if r <= TABLE:
            cells += [str(r - 1), repr((r - 1) * 0.5)]
        else:
            cells += ["", ""]
        cells.append("")
        if r <= CRITERIA:
            cells += [str((r - 1) % 97), str(r - 1)]
        out.write(",".join(f'"{c}"' if "," in c else c for c in cells).rstrip(",") + "\n")


if __name__ == "__main__":
    names = [a for a in sys.argv[1:] if not a.startswith("--")]
    if names:
        write(names[0], "--plain" in sys.argv)
    else:
        rows(sys.stdout, "--plain" in sys.argv)
