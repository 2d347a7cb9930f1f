#!/usr/bin/env python3
"""The Wayland part's table: medians over the blocks scanpane_wayland_bench printed.

    summarize_wayland.py SAMPLES...

Each SAMPLES file holds lines CASE WAY ROUND CLIENT_NS COMPOSITOR_NS (per step). The
table gives, per case and way, the median client, compositor and total CPU per step in
microseconds, and ours over each reference as the median of each round's own ratio.
"""
import statistics
import sys

WAYS = ["ours", "raw_shm", "raw_shm_changed", "ours_xwayland"]
NAMES = {"ours": "ours, native", "raw_shm": "raw wl_shm client", "raw_shm_changed": "raw wl_shm client, changed pixels",
         "ours_xwayland": "ours through XWayland"}
CASES = [("lock/366x270", "366 x 270, steady"), ("lock/1920x1080", "1920 x 1080, steady"),
         ("frame/366x270", "demo frame")]


def main():
    samples = {}   # (case, way) -> {(file, round): (client, compositor)}
    for index, path in enumerate(sys.argv[1:]):
        for line in open(path):
            fields = line.split()
            if len(fields) != 5:
                continue
            case, way, round_number = fields[0], fields[1], fields[2]
            samples.setdefault((case, way), {})[(index, round_number)] = (float(fields[3]), float(fields[4]))

    def median(case, way, part):
        values = [v[0] if part == "client" else v[1] if part == "compositor" else v[0] + v[1]
                  for v in samples.get((case, way), {}).values()]
        return statistics.median(values) / 1000 if values else None

    def ratio(case, way, part):
        ours = samples.get((case, "ours"), {})
        theirs = samples.get((case, way), {})
        pick = (lambda v: v[0]) if part == "client" else (lambda v: v[0] + v[1])
        pairs = [pick(ours[r]) / pick(theirs[r]) for r in ours if r in theirs and pick(theirs[r]) > 0]
        return statistics.median(pairs) if pairs else None

    def cell(value, digits=0):
        return "" if value is None else f"{value:.{digits}f}"

    print("| case | way | client | compositor (+ XWayland) | total | ours / this, client | ours / this, total |")
    print("|---|---|---|---|---|---|---|")
    for case, title in CASES:
        for way in WAYS:
            if (case, way) not in samples:
                continue
            ratios = ["", ""] if way == "ours" else [cell(ratio(case, way, "client"), 2), cell(ratio(case, way, "total"), 2)]
            print(f"| {title} | {NAMES[way]} | {cell(median(case, way, 'client'))} | "
                  f"{cell(median(case, way, 'compositor'))} | {cell(median(case, way, 'total'))} | "
                  f"{ratios[0]} | {ratios[1]} |")


if __name__ == "__main__":
    main()
