#!/usr/bin/env python3
"""Instructions per output sample of the whole processor, under callgrind.

usage: bench/instructions_per_sample.py [--build DIR] [--seconds S] [--matrix] [--stages]
                                         [--idle-minute] [--whole-render] [CASE ...]

A CASE is SCENARIO:RATE:BLOCK (e.g. heavy:96000:32). Without cases it counts
the report's set: default, default-clean (the default patch with the
oscillators' Clean quality), heavy and idle at 48 kHz, block 256; the default
patch at blocks 32 and 1024 and at 44.1 and 96 kHz. --matrix counts every
patch, rate (44100, 48000, 96000) and block (32, 256, 1024). --stages adds each
stage's share (inclusive costs of its functions). --idle-minute compares an
idle second with an idle minute. --whole-render counts whole runs of
tools/tavrix-render (start-up, MIDI file, WAV file and all) playing the legato
line for 1 s and for 11 s, and divides the difference by the 10 s of samples
between them (default patch, 48 kHz, block 256; --build a Release build for
the shipped code's figure).

Only processBlock calls after a second of playing are counted, so start-up
cancels out; callgrind counts repeat exactly, unlike times on a busy machine.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

DEFAULT_CASES = ["default:48000:256", "default-clean:48000:256", "heavy:48000:256", "idle:48000:256",
                 "default:48000:32", "default:48000:1024", "default:44100:256", "default:96000:256"]

# Stage: functions whose inclusive cost makes it up. "contours and amplifier"
# is what the voice's render range spends outside the other voice stages.
STAGES = [
    ("control path (with oscillator 3)", [r"ControlPath::render\("]),
    ("oscillators 1 and 2", [r"BandLimitedOscillator::render\("]),
    ("noise and mixer", [r"NoiseSource::render\(", r"VoiceMixer::process\("]),
    ("ladder filter (with Clean's oversampler)", [r"VornVoice::renderFilter\("]),
    ("output stage", [r"OutputStage::process\("]),
]
VOICE_RANGE = r"VornVoice::renderRange\("
VOICE_STAGES = 4  # the first four stages above run inside the voice's render range


def run_callgrind(build, case, seconds):
    scenario, rate, block = case.split(":")
    out = tempfile.NamedTemporaryFile(prefix="tavrix-callgrind.", delete=False).name
    cmd = ["valgrind", "--tool=callgrind", "--toggle-collect=tavrix_measured_render",
           "--callgrind-out-file=" + out, os.path.join(build, "bench", "tavrix-cost"),
           scenario, rate, block, str(seconds)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{p.stderr[-2000:]}")
    samples = int(re.search(r"samples=(\d+)", p.stdout).group(1))
    with open(out) as f:
        totals = next(int(line.split()[1]) for line in f if line.startswith(("totals:", "summary:")))
    return out, samples, totals


def inclusive_costs(out):
    p = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                       capture_output=True, text=True, check=True)
    costs = []
    for line in p.stdout.splitlines():
        m = re.match(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(\S.*)$", line)
        if m and ":" in m.group(2):
            costs.append((int(m.group(1).replace(",", "")), m.group(2)))
    return costs


def cost_of(costs, patterns):
    total = 0
    for pattern in patterns:
        total += max((c for c, name in costs if re.search(pattern, name)), default=0)
    return total


def legato_midi_file(path, seconds):
    """The legato line as a Standard MIDI File: 16ths at 120 bpm up and down
    three octaves of C major from C3, each note-off 10 ms after the next
    note-on, as many notes as start within the given seconds."""
    scale = [0, 2, 4, 5, 7, 9, 11]
    up = [48 + 12 * octave + step for octave in range(3) for step in scale] + [84]
    line = up + up[-2:0:-1]
    ticks_per_quarter, sixteenth, late = 1000, 250, 20  # 120 bpm: a tick is 0.5 ms
    count = int(round(seconds / 0.125))
    events = []
    for i in range(count):
        note = line[i % len(line)]
        events.append((i * sixteenth, 1, bytes([0x90, note, 100])))
        events.append(((i + 1) * sixteenth + late, 0, bytes([0x80, note, 0])))
    events.sort(key=lambda e: (e[0], e[1]))

    def varlen(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7F))
            n >>= 7
        return bytes(reversed(out))

    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")  # 500,000 us a quarter
    now = 0
    for tick, _, message in events:
        track += varlen(tick - now) + message
        now = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
                + ticks_per_quarter.to_bytes(2, "big"))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + bytes(track))


def whole_render(build, rate=48000, block=256):
    render = os.path.join(build, "tools", "tavrix-render")
    totals = {}
    with tempfile.TemporaryDirectory(prefix="tavrix-whole-render.") as work:
        for seconds in (1, 11):
            midi = os.path.join(work, f"legato-{seconds}.mid")
            legato_midi_file(midi, seconds)
            out = os.path.join(work, "callgrind.out")
            cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, render, midi,
                   os.path.join(work, "out.wav"), "--rate", str(rate), "--block", str(block), "--tail", "0"]
            p = subprocess.run(cmd, capture_output=True, text=True)
            if p.returncode != 0:
                sys.exit(f"{' '.join(cmd)} failed:\n{p.stderr[-2000:]}")
            with open(out) as f:
                totals[seconds] = next(int(line.split()[1]) for line in f
                                       if line.startswith(("totals:", "summary:")))
    per_sample = (totals[11] - totals[1]) / (10 * rate)
    print(f"\n| whole tavrix-render run, legato line, {rate} Hz, block {block} | instructions |")
    print("| --- | ---: |")
    print(f"| 1 s | {totals[1]:,} |")
    print(f"| 11 s | {totals[11]:,} |")
    print(f"| per sample of the 10 s between | {per_sample:,.0f} |", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("cases", nargs="*")
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--seconds", type=float, default=1.0)
    ap.add_argument("--matrix", action="store_true")
    ap.add_argument("--stages", action="store_true")
    ap.add_argument("--idle-minute", action="store_true")
    ap.add_argument("--whole-render", action="store_true")
    args = ap.parse_args()

    if args.whole_render and not args.cases and not args.matrix:
        whole_render(args.build)
        return

    cases = args.cases or DEFAULT_CASES
    if args.matrix:
        cases = [f"{s}:{r}:{b}" for s in ("default", "heavy", "idle")
                 for r in (44100, 48000, 96000) for b in (32, 256, 1024)]

    print("| scenario | rate | block | instructions per sample |")
    print("| --- | ---: | ---: | ---: |")
    breakdowns = []
    for case in cases:
        out, samples, totals = run_callgrind(args.build, case, args.seconds)
        scenario, rate, block = case.split(":")
        print(f"| {scenario} | {rate} | {block} | {totals / samples:,.0f} |", flush=True)
        if args.stages:
            costs = inclusive_costs(out)
            shares = [(name, cost_of(costs, patterns)) for name, patterns in STAGES]
            voice = cost_of(costs, [VOICE_RANGE])
            contours = voice - sum(c for _, c in shares[:VOICE_STAGES])
            shares.insert(VOICE_STAGES, ("contours and amplifier (rest of the voice)", contours))
            rest = totals - voice - shares[-1][1]
            shares.append(("framework (MIDI, synthesiser, buffers)", rest))
            breakdowns.append((case, samples, totals, shares))
        os.unlink(out)

    for case, samples, totals, shares in breakdowns:
        print(f"\n{case}: instructions per sample by stage\n")
        print("| stage | instructions per sample | share |")
        print("| --- | ---: | ---: |")
        for name, cost in shares:
            print(f"| {name} | {cost / samples:,.0f} | {100 * cost / totals:.0f} % |")

    if args.idle_minute:
        print("\n| idle, 48 kHz, block 256 | instructions per sample |")
        print("| --- | ---: |")
        for seconds in (1, 60):
            out, samples, totals = run_callgrind(args.build, "idle:48000:256", seconds)
            os.unlink(out)
            print(f"| {seconds} s | {totals / samples:,.1f} |", flush=True)

    if args.whole_render:
        whole_render(args.build)


if __name__ == "__main__":
    main()
