#!/usr/bin/env python3
"""The LV2 plug-in's cost as a host sees it, beside the peers, in one run.

usage: bench/plugin_cost.py --peerbench DIR [--tavrix LABEL=LV2_DIR ...]
                            [--instructions] [--realtime] [--runs N] [--seconds S]
                            [--blocks B ...] [--rate R] [--jobs J]

Plays the legato line (peerbench --seq legato, default patches) through the
plug-in as peerbench hosts it. --tavrix names builds to compare (the folder
holding Tavrix.lv2; default: this tree's build, labelled "tavrix").

--instructions: instructions per output sample under callgrind, whole
peerbench runs of 11 s less 1 s divided by the 10 s of samples between them
(start-up and loading cancel out; the host's own per-block work is counted,
as it is for the peers), for each build and calf Monosynth, at blocks 32, 64,
256 and 1024.

--realtime: real-time factors (seconds of audio per CPU second inside run())
and the dearest run() against the median, at blocks 64 and 256: --runs rounds,
each playing every build and every peer once in turn, so that the machine's
load falls on all alike; medians over the rounds, and each build's factor as a
fraction of calf Monosynth's.
"""
import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TAVRIX_URI = "https://tavrix.audio/plugins/tavrix"
CALF = ("calf Monosynth", "http://calf.sourceforge.net/plugins/Monosynth")
PEERS = [CALF, ("Nekobi", "http://distrho.sf.net/plugins/Nekobi"), ("mda JX10", "http://drobilla.net/plugins/mda/JX10")]


def fields(line):
    return dict(kv.split("=", 1) for kv in line.split() if "=" in kv)


def peerbench(pb, lv2_dir, uri, args, wrapper=()):
    env = dict(os.environ, LV2_PATH=(lv2_dir + ":" if lv2_dir else "") + "/usr/lib/lv2")
    cmd = [*wrapper, os.path.join(pb, "peerbench"), uri, "--seq", "legato", *args]
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    line = next((l for l in p.stdout.splitlines() if l.startswith("uri=")), None)
    if p.returncode not in (0, 1) or line is None:
        sys.exit(f"{' '.join(cmd)} failed ({p.returncode}):\n{p.stderr[-2000:]}")
    return fields(line)


def callgrind_total(pb, lv2_dir, uri, rate, block, seconds):
    with tempfile.TemporaryDirectory(prefix="tavrix-plugin-cost.") as work:
        out = os.path.join(work, "callgrind.out")
        peerbench(pb, lv2_dir, uri, ["--rate", str(rate), "--block", str(block), "--seconds", str(seconds)],
                  wrapper=("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out))
        with open(out) as f:
            return next(int(line.split()[1]) for line in f if line.startswith(("totals:", "summary:")))


def instructions(pb, builds, blocks, rate, jobs):
    subjects = [(label, lv2, TAVRIX_URI) for label, lv2 in builds] + [(CALF[0], None, CALF[1])]
    runs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for label, lv2, uri in subjects:
            for block in blocks:
                for seconds in (1, 11):
                    runs[(label, block, seconds)] = pool.submit(callgrind_total, pb, lv2, uri, rate, block, seconds)
    per_sample = {(label, block): (runs[(label, block, 11)].result() - runs[(label, block, 1)].result()) / (10 * rate)
                  for label, _, _ in subjects for block in blocks}

    print(f"\n| instructions per sample, LV2 in peerbench, {rate} Hz | " + " | ".join(f"block {b}" for b in blocks)
          + f" | block {blocks[0]} / block {blocks[-1]} |")
    print("| --- |" + " ---: |" * (len(blocks) + 1))
    for label, _, _ in subjects:
        row = [per_sample[(label, b)] for b in blocks]
        print(f"| {label} | " + " | ".join(f"{v:,.0f}" for v in row) + f" | {row[0] / row[-1]:.3f} |", flush=True)


def realtime(pb, builds, blocks, rate, runs, seconds):
    subjects = [(label, lv2, TAVRIX_URI) for label, lv2 in builds] + [(name, None, uri) for name, uri in PEERS]
    for block in blocks:
        xrt = {label: [] for label, _, _ in subjects}
        worst = {label: [] for label, _, _ in subjects}
        for _ in range(runs):
            for label, lv2, uri in subjects:
                f = peerbench(pb, lv2, uri, ["--rate", str(rate), "--block", str(block), "--seconds", str(seconds)])
                xrt[label].append(float(f["xrt"]))
                worst[label].append(float(f["block_max_x"]))
        calf = statistics.median(xrt[CALF[0]])
        print(f"\n| {rate} Hz, block {block}, {seconds} s, {runs} rounds | runs (xrt) | median xrt | of calf Monosynth's"
              " | worst run() / median (median of rounds) |")
        print("| --- | --- | ---: | ---: | ---: |")
        for label, _, _ in subjects:
            median = statistics.median(xrt[label])
            print(f"| {label} | {', '.join(f'{v:.1f}' for v in xrt[label])} | {median:.1f} | {median / calf:.3f}"
                  f" | {statistics.median(worst[label]):.1f} |", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--peerbench", required=True, help="the folder holding a built peerbench")
    ap.add_argument("--tavrix", action="append", default=[], metavar="LABEL=LV2_DIR")
    ap.add_argument("--instructions", action="store_true")
    ap.add_argument("--realtime", action="store_true")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=20.0, help="of audio per real-time run")
    ap.add_argument("--blocks", type=int, nargs="*")
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("TAVRIX_JOBS", "2")))
    args = ap.parse_args()

    builds = [tuple(b.split("=", 1)) for b in args.tavrix] or \
        [("tavrix", os.path.join(HERE, "..", "build", "Tavrix_artefacts", "RelWithDebInfo", "LV2"))]
    builds = [(label, os.path.abspath(path)) for label, path in builds]

    if not args.instructions and not args.realtime:
        args.instructions = args.realtime = True
    if args.instructions:
        instructions(args.peerbench, builds, args.blocks or [32, 64, 256, 1024], args.rate, args.jobs)
    if args.realtime:
        realtime(args.peerbench, builds, args.blocks or [64, 256], args.rate, args.runs, args.seconds)


if __name__ == "__main__":
    main()
