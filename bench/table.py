"""Prints the benchmark table from the key/value lines that bench/run collected."""
import sys

r = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    r[key] = float(value)

rows = []  # figure, measured, goal, ratio, limit (None: shown for information)


def ms(key):
    return f"{r[key] * 1000:.0f} ms"


def compare(figure, mine, theirs, limit):
    if mine in r and theirs in r:
        rows.append((figure, f"{ms(mine)} vs {ms(theirs)}",
                     "info" if limit is None else f"<= {limit:.2f}x", r[mine] / r[theirs], limit))


assert r["main.reported"] == r["main.matches"], "extsweep -test did not report every match"

compare("delete 200k: extsweep / find -delete", "main.delete.extsweep", "main.delete.find", 0.95)
compare("delete 200k: extsweep / floor", "main.delete.extsweep", "main.delete.floor", 1.10)
compare("report 200k: extsweep -test / find -print", "main.report.extsweep", "main.report.find", 0.40)
compare("report 200k: extsweep -test / fd (all cores)", "main.report.extsweep", "main.report.fd", 0.50)
compare("report 200k: extsweep -test / floor -n", "main.report.extsweep", "main.report.floor", None)

for key, label in (("main.rss.report", "peak RSS, -test, 200k files"),
                   ("main.rss.delete", "peak RSS, delete, 200k files"),
                   ("s1m.rss.report", "peak RSS, -test, 1M files")):
    if key in r:
        rows.append((label, f"{r[key]:.0f} KiB", "<= 4096 KiB", r[key] / 4096, 1.0))
# Flat in files: a hundred times the files may cost a little more depth (the 1M tree is a few
# folders deeper than the 10k one), never memory per file.
if "s1m.rss.report" in r:
    rows.append(("peak RSS, 1M / 10k files", f"{r['s1m.rss.report']:.0f} vs {r['s10k.rss.report']:.0f} KiB",
                 "<= 1.10x", r["s1m.rss.report"] / r["s10k.rss.report"], 1.10))
rows.append(("peak RSS, -test, 500 deep / 200k", f"{r['deep100k.rss.report']:.0f} vs {r['main.rss.report']:.0f} KiB",
             "info", r["deep100k.rss.report"] / r["main.rss.report"], None))

deleted = r["main.sys.deleted"]
assert deleted == r["main.matches"], "extsweep did not delete every match"
rows.append(("unlinkat calls per deleted file", f"{r['main.sys.unlinkat']:.0f} / {deleted:.0f}", "<= 1.00",
             r["main.sys.unlinkat"] / deleted, 1.0))
# fdopendir checks each folder it is handed with one fstat, and the loader and stdout add a
# fixed few; anything beyond those would be a stat per entry.
extra = r["main.sys.stat"] - r["main.folders"]
entries = r["main.files"] + r["main.folders"]
rows.append(("stat calls beyond one per folder", f"{extra:.0f} for {entries:.0f} entries", "<= 16 in all",
             extra / 16, 1.0))


def per_file(tree, mode):
    return r[f"{tree}.{mode}.extsweep"] / r[f"{tree}.files"] * 1e6


# Linear in files: a file costs about the same in a big tree as in a small one, and in a deep
# tree the same with twice the files. The 10k tree is shown too, but the start-up (about 2 ms)
# weighs on it.
for mode in ("delete", "report"):
    for tree, label, base, base_label, limit in (
            ("s10k", "10k", "s100k", "100k", None), ("s1m", "1M", "s100k", "100k", 1.25),
            ("deep100k", "100k 500 deep", "deep50k", "50k 500 deep", 1.25)):
        if f"{tree}.files" not in r:
            continue
        cost, base_cost = per_file(tree, mode), per_file(base, mode)
        rows.append((f"{mode}: us per file, {label} / {base_label}", f"{cost:.2f} vs {base_cost:.2f} us",
                     "info" if limit is None else f"<= {limit:.2f}x", cost / base_cost, limit))
for tree, label in (("s100k", "100k"), ("s1m", "1M"), ("deep100k", "100k 500 deep")):
    compare(f"delete {label}: extsweep / floor", f"{tree}.delete.extsweep", f"{tree}.delete.floor", None)

w = [max(len(row[i]) for row in rows) for i in range(3)]
print(f"{'figure':<{w[0]}}  {'measured':<{w[1]}}  {'goal':<{w[2]}}  ratio  result")
for figure, measured, goal, ratio, limit in rows:
    result = "-" if limit is None else ("PASS" if ratio <= limit else "MISS")
    print(f"{figure:<{w[0]}}  {measured:<{w[1]}}  {goal:<{w[2]}}  {ratio:5.2f}  {result}")
