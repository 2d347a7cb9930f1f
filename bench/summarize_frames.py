#!/usr/bin/env python3
"""The demo frame's tables from what bench/run.sh gathered, one table a measure.

    summarize_frames.py RESULTS_DIR

RESULTS_DIR holds frame-PATH.tsv (PATH ROUND WAY FRAMES CLIENT_US SERVER_US WRITTEN_BYTES
RSS_KIB ADDRESS_KIB SHARED_KIB [NOTE], a line a run of one way, per frame),
syscalls.tsv (PATH WAY CALLS_A_FRAME) and missing.tsv (PATH WAY - REASON: the ways that
cannot run there). Figures are medians over the rounds with their range [min-max]; a
ratio is the median of the rounds' own ratios (ours and the reference of the same round).
"""
import pathlib
import statistics
import sys

PATHS = [("x24", "Xvfb depth 24"), ("x16", "Xvfb depth 16"), ("xwayland", "XWayland under weston"),
         ("weston", "weston pixman, native"), ("weston-gl", "weston gl (llvmpipe), native"),
         ("sway", "sway 1.7 pixman, native"), ("tcp", "Xvfb over TCP, no MIT-SHM")]
WAYS = [("ours", "ours"), ("ours_whole", "ours, finder off"), ("ours_rects", "ours told its rects"),
        ("raw_changed", "raw loop, changed pixels"), ("raw_whole", "raw loop, whole"),
        ("sdl_changed", "SDL2 rects"), ("sdl_whole", "SDL2 whole")]
RATIOS = [("ours", "raw_changed"), ("ours", "raw_whole"), ("ours", "ours_whole"), ("ours_rects", "raw_changed"),
          ("ours", "sdl_changed"), ("ours", "sdl_whole")]
TITLES = dict(WAYS)


def load(results):
    runs = {}   # (path, way) -> {round: fields}
    for file in sorted(results.glob("frame-*.tsv")):
        for line in file.read_text().splitlines():
            f = line.split("\t")
            values = {"cpu": float(f[4]) + float(f[5]), "client": float(f[4]), "server": float(f[5]),
                      "written": float(f[6]), "rss": float(f[7]), "address": float(f[8]), "shared": float(f[9])}
            runs.setdefault((f[0], f[2]), {})[f[1]] = values
    calls = {}
    if (results / "syscalls.tsv").exists():
        for line in (results / "syscalls.tsv").read_text().splitlines():
            f = line.split("\t")
            calls[(f[0], f[1])] = float(f[2])
    missing = {}
    if (results / "missing.tsv").exists():
        for line in (results / "missing.tsv").read_text().splitlines():
            f = line.split("\t")
            missing[(f[0], f[1])] = f[3].strip()
    return runs, calls, missing


def spread(values, digits=0):
    if not values:
        return ""
    middle = statistics.median(values)
    if len(values) == 1:
        return f"{middle:.{digits}f}"
    return f"{middle:.{digits}f} [{min(values):.{digits}f}-{max(values):.{digits}f}]"


def table(head, rows):
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


def main():
    runs, calls, missing = load(pathlib.Path(sys.argv[1]))
    paths = [(p, t) for p, t in PATHS if any(k[0] == p for k in runs)]

    def measure(path, way, what, digits=0, scale=1.0):
        got = runs.get((path, way), {})
        return spread([v[what] / scale for v in got.values()], digits)

    def ratio(path, ours, reference):
        a, b = runs.get((path, ours), {}), runs.get((path, reference), {})
        return spread([a[r]["cpu"] / b[r]["cpu"] for r in a if r in b and b[r]["cpu"] > 0], 2)

    print("The demo's frame: client + server CPU a frame in microseconds, median [range] over the rounds:\n")
    table(["path"] + [t for _, t in WAYS], [[t] + [measure(p, w, "cpu") for w, _ in WAYS] for p, t in paths])
    print("Of which the client's (ours: the library's and the form's loop):\n")
    table(["path"] + [t for _, t in WAYS], [[t] + [measure(p, w, "client") for w, _ in WAYS] for p, t in paths])
    print("Ratios of client + server CPU, the median [range] of the rounds' own ratios:\n")
    table(["path"] + [f"{TITLES[a]} / {TITLES[b]}" for a, b in RATIOS],
          [[t] + [ratio(p, a, b) for a, b in RATIOS] for p, t in paths])
    print("System calls a frame (strace -c -f, the difference of a 70-frame and a 20-frame run):\n")
    table(["path"] + [t for _, t in WAYS],
          [[t] + [f"{calls[(p, w)]:.1f}" if (p, w) in calls else "" for w, _ in WAYS] for p, t in paths])
    x_paths = [(p, t) for p, t in paths if p in ("x24", "x16", "xwayland", "tcp")]
    if x_paths:
        print("Bytes the client writes a frame on X (/proc/PID/io wchar: its requests through the socket):\n")
        table(["path"] + [t for _, t in WAYS], [[t] + [measure(p, w, "written") for w, _ in WAYS] for p, t in x_paths])
    print("Memory after the frames, MiB: resident / address space / shared with the server (MIT-SHM, wl_shm pools):\n")

    def memory(path, way):
        got = runs.get((path, way), {})
        if not got:
            return ""
        return " / ".join(f"{statistics.median(v[k] for v in got.values()) / 1024:.1f}"
                          for k in ("rss", "address", "shared"))

    table(["path"] + [t for _, t in WAYS], [[t] + [memory(p, w) for w, _ in WAYS] for p, t in paths])
    if missing:
        reasons = sorted({(w, r) for (p, w), r in missing.items()})
        print("Empty cells: " + "; ".join(f"{TITLES.get(w, w)}: {r}" for w, r in reasons))


if __name__ == "__main__":
    main()
