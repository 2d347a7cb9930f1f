#!/usr/bin/env python3
"""Medians over the rounds bench/run.sh made: one table, a data file and a gnuplot script.

    summarize.py RESULTS_DIR DATA_FILE PLOT_SCRIPT PNG [MARKDOWN]

MARKDOWN, when given, receives the README's table of the same figures.

RESULTS_DIR holds, for each pass of the benchmark program on each server, the samples it
wrote (PASS-SERVER.tsv: one line per block of steps of one way in one round) and its
Google Benchmark output (PASS-SERVER.json). SERVER is lockD (the large screen at depth D)
or frameD (1280x1024 at depth D).
"""
import json
import pathlib
import statistics
import sys

WAYS = ["ours_pixmap", "ours_image", "ours_plain", "ours_window", "ours_whole", "xshm_put", "xshm_put_changed",
        "pixmap_copy", "fetch_present", "xshm_put_pitch", "checked_put_pitch", "memory", "memory_pitch",
        "sdl_software", "sdl_changed", "sdl_default"]
HEAD = {"ours_pixmap": "ours", "ours_image": "ours:image", "ours_plain": "ours:plain", "ours_window": "ours:window",
        "ours_whole": "ours:whole", "xshm_put": "XShmPut", "xshm_put_changed": "Put chg", "pixmap_copy": "XCopyArea",
        "fetch_present": "fetch+pres", "xshm_put_pitch": "XShmPut@p", "checked_put_pitch": "chk+Put@p",
        "memory": "memory", "memory_pitch": "memory@p", "sdl_software": "SDL sw", "sdl_changed": "SDL chg",
        "sdl_default": "SDL dflt"}
METRICS = ["cpu_us", "wall_us", "client_us", "server_us"]


def load(results):
    """Samples keyed (server, kind, size, state, way, metric) -> {(pass, round): value}."""
    samples, labels, errors, contexts = {}, {}, {}, {}
    for path in sorted(results.glob("*.tsv")):
        pass_number, server = path.stem.split("-", 1)
        for line in path.read_text().splitlines():
            fields = line.split("\t")
            name, way, round_number = fields[0], fields[1], fields[2]
            wall, client, server_cpu = (float(v) for v in fields[3:6])
            kind, size, state = name.split("/")
            key = (server, kind, size, state, way)
            values = {"wall_us": wall, "client_us": client, "server_us": server_cpu,
                      "cpu_us": client + server_cpu}
            for metric, value in values.items():
                samples.setdefault(key + (metric,), {})[(pass_number, round_number)] = value
            if len(fields) > 7 and fields[7]:
                labels[key] = fields[7]
    for path in sorted(results.glob("*.json")):
        server = path.stem.split("-", 1)[1]
        data = json.loads(path.read_text())
        contexts[server] = data["context"].get("screen", "?")
        for run in data["benchmarks"]:
            kind, size, state = run["name"].split("/")[:3]
            if run.get("error_occurred"):
                errors[(server, kind, size, state)] = run.get("error_message", "failed")
            elif run.get("label"):
                errors[(server, kind, size, state)] = run["label"]
    return samples, labels, errors, contexts


def median_spread(values):
    """The median and half the interquartile range, relative to the median."""
    middle = statistics.median(values)
    if len(values) < 4 or middle == 0:
        return middle, 0.0
    q1, _, q3 = statistics.quantiles(values, n=4)
    return middle, (q3 - q1) / 2 / middle


def main():
    results, data_file, plot_script, png = (pathlib.Path(a) for a in sys.argv[1:5])
    markdown = pathlib.Path(sys.argv[5]) if len(sys.argv) > 5 else None
    samples, labels, errors, contexts = load(results)
    medians = {k: median_spread(list(v.values())) for k, v in samples.items()}
    rounds = max((len(v) for v in samples.values()), default=0)
    passes = len({p.rstrip("abcdefghijklmnopqrstuvwxyz") for v in samples.values() for p, _ in v})

    def cpu(key):
        return medians.get(key + ("cpu_us",), (None, 0))

    def ratio(key, reference):
        """The median over the rounds of key / reference, each pair from the same round of
        the same pass, so that what the machine did meanwhile weighs on both alike."""
        ours = samples.get(key + ("cpu_us",), {})
        theirs = samples.get(reference + ("cpu_us",), {})
        pairs = [ours[r] / theirs[r] for r in ours if r in theirs and theirs[r] > 0]
        return statistics.median(pairs) if pairs else None

    rows = []   # (title, server, kind, size, state)
    for depth in ("24", "16"):
        for state in ("steady", "damaged"):
            for size in ("366x270", "1920x1080", "3840x2160"):
                rows.append((f"lock d{depth} {state}", "lock" + depth, "lock", size, state))
    for depth in ("24", "16"):
        for size in ("366x270", "1920x1080", "3840x2160"):
            rows.append((f"all changed d{depth}", "lock" + depth, "all", size, "steady"))
    for depth in ("24", "16"):
        for state in ("steady", "damaged"):
            rows.append((f"frame d{depth} {state}", "frame" + depth, "frame", "366x270", state))

    ratio_heads = ["/XShmPut", "/XCopyArea", "/fetch+pres", "/XShmPut@p", "/chk+Put@p", "/memory", "/whole",
                   "/Put chg", "/SDL chg"]
    print(f"Client + server CPU per step, in microseconds: the median over the blocks of "
          f"{passes} passes (up to {rounds} blocks a way),\n"
          "ways taking turns in shuffled rounds, ± half the interquartile range. Ratios: ours "
          "(the default shared-pixmap way) over each\nreference, the median of each round's own "
          "ratio. memory: a memcpy of the rectangle's bytes (lock) or the frame drawn into plain\n"
          "memory (frame). XShmPut, XCopyArea: write-only presents (+ XSync); fetch+pres: "
          "XCopyArea to a shared pixmap and back.\n"
          "@p: the same from rows a screen's pitch apart, as the display library's memory lies "
          "(the others' rows are packed).\n"
          "chk+Put@p: XShmPut@p after one round trip, the least a lock pays that must see what "
          "other clients drew.\n"
          "ours:whole: ours with every unlock presenting its whole rectangle. Put chg, SDL chg: XShmPutImage, "
          "SDL_UpdateWindowSurfaceRects\nof only the pixels the frame changed (its dots and the last frame's), "
          "as a program that knows them would. all: every pixel changed.")
    header = f"{'case':<22} {'size':<10}" + "".join(f"{HEAD[w]:>12}" for w in WAYS) + \
        "".join(f"{h:>11}" for h in ratio_heads)
    print(header)
    print("-" * len(header))
    table = []
    for title, server, kind, size, state in rows:
        base = (server, kind, size, state)
        cells, values = [], {}
        for way in WAYS:
            value, spread = cpu(base + (way,))
            values[way] = value
            if value is None:
                cells.append(f"{'-':>12}")
            else:
                cells.append(f"{value:>7.0f} ±{spread * 100:>2.0f}%")
        if not any(v is not None for v in values.values()):
            continue
        ours = base + ("ours_pixmap",)
        # The floor is the same bytes in memory whether or not something drew on the screen.
        floor = (server, kind, size, "steady", "memory")
        refs = [base + ("xshm_put",), base + ("pixmap_copy",), base + ("fetch_present",),
                base + ("xshm_put_pitch",), base + ("checked_put_pitch",), floor, base + ("ours_whole",),
                base + ("xshm_put_changed",), base + ("sdl_changed",)]
        ratios = []
        for reference in refs:
            value = ratio(ours, reference)
            ratios.append(f"{value:>11.2f}" if value is not None else f"{'-':>11}")
        print(f"{title:<22} {size:<10}" + "".join(cells) + "".join(ratios))
        table.append((title, size, values))
    if markdown is not None:
        write_markdown(markdown, rows, cpu, ratio)
    for key, message in sorted(errors.items()):
        print(f"  {'/'.join(key)}: {message}")
    notes = sorted({f"{k[4]}: {v}" for k, v in labels.items()})
    print(f"  Xvfb screens: {', '.join(f'{k} {v}' for k, v in sorted(contexts.items()))}")
    for note in notes:
        print(f"  {note}")

    # The plot's data: one line per depth, size and way, lock steady state and damaged.
    with data_file.open("w") as out:
        out.write("# server kind size state way pixels " + " ".join(
            f"{m} {m}_spread" for m in METRICS) + "\n")
        for key in sorted({k[:5] for k in samples}):
            server, kind, size, state, way = key
            w, h = (int(n) for n in size.split("x"))
            fields = []
            for metric in METRICS:
                value, spread = medians[key + (metric,)]
                fields += [f"{value:.2f}", f"{spread:.4f}"]
            out.write(f"{server} {kind} {size} {state} {way} {w * h} " + " ".join(fields) + "\n")

    plot_ways = [("ours_pixmap", "steady", "ours, steady state", 1),
                 ("ours_pixmap", "damaged", "ours, damaged every lock", 1),
                 ("xshm_put", "steady", "XShmPutImage + XSync (write-only)", 2),
                 ("pixmap_copy", "steady", "XCopyArea from a shared pixmap (write-only)", 3),
                 ("fetch_present", "steady", "raw fetch and present", 4),
                 ("checked_put_pitch", "steady", "round trip + XShmPutImage from screen-pitched rows", 5),
                 ("memory", "steady", "memcpy of the same bytes", 7),
                 ("sdl_software", "steady", "SDL2 window surface, software", 6),
                 ("sdl_default", "steady", "SDL2 window surface, default", 8)]
    with plot_script.open("w") as out:
        out.write(f"""set terminal pngcairo size 1400,600 font ',10'
set output '{png}'
set multiplot layout 1,2 title 'Lock + Unlock: client + server CPU against rectangle area (Xvfb, medians of {passes} passes)'
set logscale xy
set grid
set xlabel 'rectangle area (pixels)'
set ylabel 'microseconds per Lock + Unlock'
set key top left font ',9'
""")
        for depth in ("24", "16"):
            plots = []
            for way, state, title, colour in plot_ways:
                points = sorted(
                    (int(k[2].split("x")[0]) * int(k[2].split("x")[1]), v[0])
                    for k, v in medians.items()
                    if k[:2] == ("lock" + depth, "lock") and k[3:] == (state, way, "cpu_us"))
                if not points:
                    continue
                block = f"$d{depth}_{way}_{state}"
                out.write(f"{block} << EOD\n" + "".join(f"{x} {y:.2f}\n" for x, y in points) + "EOD\n")
                dash = 2 if state == "damaged" else 1
                plots.append(f"{block} using 1:2 with linespoints lc {colour} dt {dash} pt 7 "
                             f"title '{title}'")
            out.write(f"set title 'depth {depth}'\nplot " + ", \\\n     ".join(plots) + "\n")
        out.write("unset multiplot\n")


def write_markdown(path, rows, cpu, ratio):
    """The README's tables: Lock + Unlock as it stands, every pixel changed, the demo's frame."""
    names = {"steady": "steady", "damaged": "damaged every lock"}

    def number(base, way, state_of=None):
        key = (base[0], base[1], base[2], state_of or base[3], way)
        value = cpu(key)[0]
        return "" if value is None else f"{value:.0f}"

    def quotient(base, way, state_of=None):
        value = ratio(base + ("ours_pixmap",), (base[0], base[1], base[2], state_of or base[3], way))
        return "" if value is None else f"{value:.2f}"

    lock = ["| case | depth | `Lock` + `Unlock` | window present way | write-only XShmPutImage + XSync | ratio "
            "| raw fetch + present | ratio | round trip + write-only, screen-pitched rows | ratio | memcpy "
            "| SDL2 software |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    changed = ["| rectangle | depth | `Lock` + `Unlock` | the same, whole present | ratio "
               "| write-only XShmPutImage + XSync | ratio |",
               "|---|---|---|---|---|---|---|"]
    frame = ["| demo frame | depth | ours | ours, whole present | ratio | raw loop, changed pixels "
             "| ratio | SDL2, changed pixels | ratio | raw loop, whole | SDL2 software, whole | memory |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for title, server, kind, size, state in rows:
        base = (server, kind, size, state)
        ours = cpu(base + ("ours_pixmap",))[0]
        if ours is None:
            continue
        depth = server[-2:]
        if kind == "lock":
            lock.append("| " + " | ".join([
                f"{size.replace('x', ' x ')}, {names[state]}", depth, f"{ours:.0f}", number(base, "ours_window"),
                number(base, "xshm_put"), quotient(base, "xshm_put"), number(base, "fetch_present"),
                quotient(base, "fetch_present"), number(base, "checked_put_pitch"),
                quotient(base, "checked_put_pitch"), number(base, "memory", "steady"),
                number(base, "sdl_software")]) + " |")
        elif kind == "all":
            changed.append("| " + " | ".join([
                size.replace("x", " x "), depth, f"{ours:.0f}", number(base, "ours_whole"),
                quotient(base, "ours_whole"), number(base, "xshm_put"), quotient(base, "xshm_put")]) + " |")
        else:
            frame.append("| " + " | ".join([
                "steady" if state == "steady" else "damaged every frame", depth, f"{ours:.0f}",
                number(base, "ours_whole"), quotient(base, "ours_whole"), number(base, "xshm_put_changed"),
                quotient(base, "xshm_put_changed"), number(base, "sdl_changed"), quotient(base, "sdl_changed"),
                number(base, "xshm_put"), number(base, "sdl_software"), number(base, "memory", "steady")]) + " |")
    # A table without rows (its servers were not run) is left out.
    path.write_text("\n\n".join("\n".join(t) for t in (lock, changed, frame) if len(t) > 2) + "\n")


if __name__ == "__main__":
    main()
