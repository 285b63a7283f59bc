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
assert r["main.reported.one"] == r["main.matches"], "extsweep -test, 1 worker, did not report every match"

workers = int(r["workers"])
report_workers = int(r.get("report_workers", workers))
cores = int(r["cores"])
# "extsweep" is the default number of workers (`workers` of them), "one" EXTSWEEP_THREADS=1,
# "floor_par" the floor with `workers` threads, "baseline" an earlier build's walk.
dflt = f"{workers} workers"
rdflt = f"{report_workers} workers"
compare(f"delete 200k, {dflt}: extsweep / find -delete", "main.delete.extsweep", "main.delete.find", 0.15)
compare(f"delete 200k, {dflt}: extsweep / floor -t {workers}", "main.delete.extsweep", "main.delete.floor_par",
        1.30)
compare("delete 200k, 1 worker: extsweep / baseline", "main.delete.one", "main.delete.baseline", 1.05)
compare("delete 200k, 1 worker: extsweep / find -delete", "main.delete.one", "main.delete.find", 0.95)
compare("delete 200k, 1 worker: extsweep / floor", "main.delete.one", "main.delete.floor", 1.10)
# Where there are cores to spare the default has to beat one worker by far (the goals above);
# on two cores it must at least not lose.
compare(f"delete 200k: {dflt} / 1 worker", "main.delete.extsweep", "main.delete.one",
        1.00 if cores <= 2 else None)
compare(f"report 200k, {rdflt}: extsweep -test / find -print", "main.report.extsweep", "main.report.find", 0.15)
compare(f"report 200k, {rdflt}: extsweep -test / fd", "main.report.extsweep", "main.report.fd", 0.20)
compare(f"report 200k, {rdflt}: extsweep -test / floor -n -t {report_workers}", "main.report.extsweep",
        "main.report.floor_par", None)
compare("report 200k, 1 worker: extsweep -test / baseline", "main.report.one", "main.report.baseline", 1.05)
compare("report 200k, 1 worker: extsweep -test / find -print", "main.report.one", "main.report.find", 0.40)
compare(f"report 200k, 1 worker: extsweep -test / fd ({cores} cores)", "main.report.one", "main.report.fd", 0.50)
compare("report 200k, 1 worker: extsweep -test / floor -n", "main.report.one", "main.report.floor", None)
compare(f"report 200k: {rdflt} / 1 worker", "main.report.extsweep", "main.report.one",
        1.00 if cores <= 2 else None)
compare(f"cold report 200k: {rdflt} / 1 worker", "main.cold.extsweep", "main.cold.one", None)
compare(f"cold report 200k: {rdflt} / find -print", "main.cold.extsweep", "main.cold.find", None)
compare("cold report 200k: 1 worker / find -print", "main.cold.one", "main.cold.find", None)
compare(f"cold report 200k: floor -n -t {report_workers} / floor -n", "main.cold.floor_par", "main.cold.floor", None)
if "main.delete.baseline" not in r:
    print("No EXTSWEEP_BENCH_BASELINE: one worker was not compared with an earlier build.\n")

# Workers cost memory (a stack and folders in flight each); one worker keeps today's bound.
for key, label, limit in (("main.rss.report", f"peak RSS, -test, 200k files, {rdflt}", 16384),
                          ("main.rss.delete", f"peak RSS, delete, 200k files, {dflt}", 16384),
                          ("s1m.rss.report", f"peak RSS, -test, 1M files, {rdflt}", 16384),
                          ("s1m.rss.delete", f"peak RSS, delete, 1M files, {dflt}", 16384),
                          ("main.rss.report.one", "peak RSS, -test, 200k files, 1 worker", 4096),
                          ("s1m.rss.report.one", "peak RSS, -test, 1M files, 1 worker", 4096),
                          ("s1m.rss.delete.one", "peak RSS, delete, 1M files, 1 worker", 4096)):
    if key in r:
        rows.append((label, f"{r[key]:.0f} KiB", f"<= {limit} KiB", r[key] / limit, 1.0))
# Flat in files: one worker holds nothing but the folders on its way down, the same at any
# size. The default workers add what the caps allow (256 KiB of held lines, in buffers of up
# to twice that, and per worker a stretch and a listing buffer, partly touched) and nothing
# per file; here that is well under 1 MiB. Ratios against one worker and smaller trees for information: a size's median still
# varies by a few hundred KiB with the pages of the shared libraries a run touches, and the
# 10k tree ends before the caps fill.
for mode, label in (("report", f"-test, {rdflt}"), ("delete", f"delete, {dflt}")):
    big, one = f"s1m.rss.{mode}", f"s1m.rss.{mode}.one"
    if big in r and one in r:
        rows.append((f"peak RSS, {label}, 1M files: added to 1 worker's", f"{r[big] - r[one]:.0f} KiB",
                     "<= 1024 KiB", (r[big] - r[one]) / 1024, 1.0))
    for base, base_label in ((one, "1M files, 1 worker"), (f"main.rss.{mode}", "200k files"),
                             (f"s10k.rss.{mode}", "10k files")):
        if big in r and base in r:
            rows.append((f"peak RSS, {label}: 1M files / {base_label}", f"{r[big]:.0f} vs {r[base]:.0f} KiB",
                         "info", r[big] / r[base], None))
rows.append(("peak RSS, -test, 500 deep / 200k", f"{r['deep100k.rss.report']:.0f} vs {r['main.rss.report']:.0f} KiB",
             "info", r["deep100k.rss.report"] / r["main.rss.report"], None))

deleted = r["main.sys.deleted"]
assert deleted == r["main.matches"], "extsweep did not delete every match"
rows.append(("unlinkat calls per deleted file", f"{r['main.sys.unlinkat']:.0f} / {deleted:.0f}", "<= 1.00",
             r["main.sys.unlinkat"] / deleted, 1.0))
# Listings come with the entries' types, so a walk needs no stat of its own: what is counted
# is the loader's and the output check's fixed few; anything beyond would be a stat per entry.
entries = r["main.files"] + r["main.folders"]
rows.append(("stat calls in all", f"{r['main.sys.stat']:.0f} for {entries:.0f} entries", "<= 16",
             r["main.sys.stat"] / 16, 1.0))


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
    compare(f"delete {label}: extsweep / floor -t {workers}", f"{tree}.delete.extsweep",
            f"{tree}.delete.floor_par", None)

w = [max(len(row[i]) for row in rows) for i in range(3)]
print(f"{'figure':<{w[0]}}  {'measured':<{w[1]}}  {'goal':<{w[2]}}  ratio  result")
for figure, measured, goal, ratio, limit in rows:
    result = "-" if limit is None else ("PASS" if ratio <= limit else "MISS")
    print(f"{figure:<{w[0]}}  {measured:<{w[1]}}  {goal:<{w[2]}}  {ratio:5.2f}  {result}")

# The scaling table: median times on the 200k tree per number of workers.
counts = sorted({int(k.rsplit(".t", 1)[1]) for k in r if k.startswith("main.scale.delete.extsweep.t")})
if counts:
    lines = []
    for mode, tool, label in (("delete", "extsweep", "delete: extsweep"), ("delete", "floor", "delete: floor -t N"),
                              ("report", "extsweep", "report: extsweep -test"),
                              ("report", "floor", "report: floor -n -t N")):
        lines.append((label, [f"{r[f'main.scale.{mode}.{tool}.t{n}'] * 1000:.0f}" for n in counts]))
    for mode in ("delete", "report"):
        lines.append((f"{mode}: extsweep / floor", [
            f"{r[f'main.scale.{mode}.extsweep.t{n}'] / r[f'main.scale.{mode}.floor.t{n}']:.2f}" for n in counts]))
    w0 = max(len(label) for label, _ in lines)
    print(f"\nscaling, 200k tree, warm cache: median ms per number of workers (EXTSWEEP_THREADS=N, floor -t N)")
    print(f"{'workers':<{w0}}" + "".join(f"{n:>8}" for n in counts))
    for label, cells in lines:
        print(f"{label:<{w0}}" + "".join(f"{c:>8}" for c in cells))
