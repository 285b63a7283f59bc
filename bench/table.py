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


# bench/run --shapes measures no main tree of its own beyond its shape rows.
full = "main.reported" in r
if full:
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
if full and "main.delete.baseline" not in r:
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
if full:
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
        if f"{tree}.{mode}.extsweep" not in r or f"{base}.{mode}.extsweep" not in r:
            continue
        cost, base_cost = per_file(tree, mode), per_file(base, mode)
        rows.append((f"{mode}: us per file, {label} / {base_label}", f"{cost:.2f} vs {base_cost:.2f} us",
                     "info" if limit is None else f"<= {limit:.2f}x", cost / base_cost, limit))
for tree, label in (("s100k", "100k"), ("s1m", "1M"), ("deep100k", "100k 500 deep")):
    compare(f"delete {label}: extsweep / floor -t {workers}", f"{tree}.delete.extsweep",
            f"{tree}.delete.floor_par", None)

# The shapes of tree: the default workers never slower than one worker, near the print floor
# (`floor -p` on one thread per core), the same record as one worker's.
SHAPES = (("chain", "100k below a 500-deep chain", 1.50), ("flat", "one folder of 100k files", None),
          ("wide", "20k folders of 5 files in one", None), ("small", "100 files in one folder", None),
          ("few", "1,000 files in 10 folders", None), ("main", "200k tree", 1.30))


def same(figure, key):
    if key in r:
        rows.append((figure, "same" if r[key] else "differs", "same", 1.0 - r[key], 0.0))


for name, label, floor_limit in SHAPES:
    key = f"shape.{name}.report"
    compare(f"{label}: default / 1 worker", f"{key}.extsweep", f"{key}.one", 1.05)
    compare(f"{label}: default / print floor -t {cores}", f"{key}.extsweep", f"{key}.floor", floor_limit)
    same(f"{label}: record of the default / of 1 worker", f"shape.{name}.same")
if "shape.chain.rss.report" in r:
    deep, deep_one = r["shape.chain.rss.report"], r["shape.chain.rss.report.one"]
    rows.append(("100k below a 500-deep chain: peak RSS, default", f"{deep:.0f} KiB", "<= 8192 KiB", deep / 8192,
                 1.0))
    rows.append(("100k below a 500-deep chain: peak RSS, default / 1 worker", f"{deep:.0f} vs {deep_one:.0f} KiB",
                 "info", deep / deep_one, None))
compare(f"delete 200k tree: default / floor -t {workers}", "shape.main.delete.extsweep", "shape.main.delete.floor",
        1.20)
compare("delete 200k tree: default / 1 worker", "shape.main.delete.extsweep", "shape.main.delete.one", 1.05)
same("delete 200k tree: record of the default / of 1 worker", "shape.main.same.delete")
compare("2 cores, 200k tree: default / 1 worker", "shape.two.report.extsweep", "shape.two.report.one", 1.05)
compare("2 cores, 200k tree: default / print floor -t 2", "shape.two.report.extsweep", "shape.two.report.floor",
        None)

# Cold cache: the default against the best print floor at any number of listings in flight.
cold = sorted((r[k], int(k.rsplit(".t", 1)[1])) for k in r if k.startswith("cold.floor.t"))
if cold and "cold.extsweep" in r:
    r["cold.floor.best"] = cold[0][0]
    compare(f"cold 200k: default / best print floor (-t {cold[0][1]})", "cold.extsweep", "cold.floor.best", 1.20)
compare("cold 200k: default / 1 worker", "cold.extsweep", "cold.one", None)
compare("cold 200k: default / find -print", "cold.extsweep", "cold.find", None)
compare("cold 200k: 1 worker / find -print", "cold.one", "cold.find", None)
compare("cold 200k, 32 threads listing ahead: default / default alone", "cold.extsweep_ahead", "cold.extsweep", None)
compare("cold 200k, 32 threads listing ahead: 1 worker / 1 worker alone", "cold.one_ahead", "cold.one", None)
if cold and "cold.extsweep_ahead" in r:
    compare(f"cold 200k, 32 threads listing ahead: default / best print floor (-t {cold[0][1]})",
            "cold.extsweep_ahead", "cold.floor.best", None)

# The file system with latency (bench/slowfs.c, 100 us per lookup, listing and unlink).
compare("FUSE 20k, report: default / find -print", "fuse.report.extsweep", "fuse.report.find", 0.10)
compare(f"FUSE 20k, report: default / print floor -t {report_workers}", "fuse.report.extsweep",
        "fuse.report.floor", 1.10)
compare("FUSE 20k, report: default / print floor -t 64", "fuse.report.extsweep", "fuse.report.floor64", None)
compare("FUSE 20k, report: 1 worker / default", "fuse.report.one", "fuse.report.extsweep", None)
compare("FUSE 20k, delete, log to a file: default / find -delete", "fuse.delete.extsweep", "fuse.delete.find", 0.10)
compare(f"FUSE 20k, delete, log to a file: default / floor -p -t {workers}", "fuse.delete.extsweep",
        "fuse.delete.floor", 1.10)
compare("FUSE 20k, delete, log to a file: default / floor -p -t 64", "fuse.delete.extsweep",
        "fuse.delete.floor64", None)
compare("FUSE 20k, delete, log to /dev/null: default / find -delete", "fuse.delete.null", "fuse.delete.find", 0.10)
compare(f"FUSE 20k, delete, log to /dev/null: default / floor -t {workers}", "fuse.delete.null",
        "fuse.delete.floor_null", 1.10)
same("FUSE 20k, report: record of the default / of 1 worker", "fuse.same")
same("FUSE 20k, delete: record of the default / of 1 worker", "fuse.same.delete")
# The log lies on another file system than the mount: one fstat per folder decides that, and
# no match needs a stat of its own.
if "fuse.sys.stat" in r:
    allowed = r["fuse.folders"] + 16
    rows.append(("FUSE 20k, delete: stat calls", f"{r['fuse.sys.stat']:.0f} for {r['fuse.folders']:.0f} folders",
                 "<= 1 per folder + 16", r["fuse.sys.stat"] / allowed, 1.0))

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

# Side by side: median ms of each shape, report mode.
lines = [(label, [r.get(f"shape.{name}.report.{tool}") for tool in ("extsweep", "one", "floor", "floor1")])
         for name, label, _ in SHAPES]
lines.append(("200k tree on 2 cores", [r.get(f"shape.two.report.{tool}") for tool in ("extsweep", "one", "floor")]
              + [None]))
lines.append(("FUSE 20k", [r.get(f"fuse.report.{tool}") for tool in ("extsweep", "one", "floor", "floor64")]))
lines = [(label, cells) for label, cells in lines if any(c is not None for c in cells)]
if lines:
    w0 = max(len(label) for label, _ in lines)
    print(f"\nshapes, report mode: median ms (print floor: -t {cores}; 2 cores: -t 2; FUSE: -t {report_workers}, "
          "last column -t 64)")
    print(f"{'tree':<{w0}}" + "".join(f"{h:>14}" for h in ("default", "1 worker", "print floor", "floor -t 1")))
    for label, cells in lines:
        print(f"{label:<{w0}}" + "".join(f"{'' if c is None else f'{c * 1000:.1f}':>14}" for c in cells))
if cold:
    print("\ncold cache, 200k tree, report mode: median ms of the print floor per number of threads")
    print("threads " + "".join(f"{n:>8}" for _, n in sorted(cold, key=lambda c: c[1])))
    print("floor   " + "".join(f"{t * 1000:>8.0f}" for t, _ in sorted(cold, key=lambda c: c[1])))
    print("".join(f"{name} {r[f'cold.{key}'] * 1000:.0f} ms   " for name, key in
                  (("default", "extsweep"), ("1 worker", "one"), ("find -print", "find")) if f"cold.{key}" in r))
