#!/usr/bin/env python3
"""The work of reading a MIDI file and filling the renderer's blocks grows
linearly with the file's events.

usage: tests/tools/midi_file_work.py TAVRIX_RENDER

Counts, under callgrind, the instructions tavrix-render spends in
MidiFileReader::read and in MidiBlockFeed::fill on generated files of the
shapes that once took time quadratic in their events: thousands of note-ons
on one tick followed by their note-offs on the same tick, and one key struck
again and again without a note-off, all due in the first block. Four times
the events must cost less than six times the instructions (linear work gives
about four; work growing with the square of the events, sixteen). Counts
of instructions do not depend on the machine's load, so the test cannot flake.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SMALL_EVENTS = 5000
GROWTH = 4
LARGEST_RATIO = 6.0
MEASURED = ["MidiFileReader::read(*", "MidiBlockFeed::fill(*"]


def track(body):
    body += bytes([0x00, 0xff, 0x2f, 0x00])  # end of track
    return b"MTrk" + struct.pack(">I", len(body)) + body


def midi_file(body):
    return b"MThd" + struct.pack(">IHHH", 6, 1, 1, 480) + track(body)


def chord_then_release(events):
    """Half the events note-ons on tick 0 (keys 0 to 127 round), then their note-offs on the same tick."""
    half = events // 2
    body = bytearray([0x00, 0x90, 0, 100])
    for i in range(1, half):
        body += bytes([0x00, i % 128, 100])  # running status
    body += bytes([0x00, 0x80, 0, 0])
    for i in range(1, half):
        body += bytes([0x00, i % 128, 0])
    return midi_file(bytes(body))


def one_key_struck_again(events):
    body = bytearray([0x00, 0x90, 60, 100])
    for _ in range(1, events):
        body += bytes([0x00, 60, 100])
    return midi_file(bytes(body))


def instructions(render, folder, contents):
    midi = os.path.join(folder, "work.mid")
    with open(midi, "wb") as f:
        f.write(contents)

    out = os.path.join(folder, "callgrind.out")
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=" + out]
    cmd += ["--toggle-collect=" + name for name in MEASURED]
    cmd += [render, midi, os.path.join(folder, "work.wav"), "--tail", "0.01"]
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.exit("tavrix-render failed under callgrind:\n" + run.stdout)

    with open(out) as f:
        found = re.search(r"^summary:\s*(\d+)", f.read(), re.MULTILINE)
    if not found or int(found.group(1)) == 0:
        sys.exit("callgrind counted nothing in " + ", ".join(MEASURED))
    return int(found.group(1))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is missing (scripts/bootstrap.sh installs it)")

    render = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="tavrix-midi-work-") as folder:
        for name, make in [("note-ons then note-offs on one tick", chord_then_release),
                           ("one key struck again and again", one_key_struck_again)]:
            small = instructions(render, folder, make(SMALL_EVENTS))
            large = instructions(render, folder, make(GROWTH * SMALL_EVENTS))
            ratio = large / small
            verdict = "ok" if ratio < LARGEST_RATIO else "FAILED"
            failed += verdict != "ok"
            print(f"{name}: {SMALL_EVENTS} events {small} instructions, {GROWTH * SMALL_EVENTS} events "
                  f"{large}: x{ratio:.2f} (below x{LARGEST_RATIO} wanted) {verdict}")

    print(f"{2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
