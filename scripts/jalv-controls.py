#!/usr/bin/python3
# Run by scripts/check-jalv.sh: reads jalv.gtk3's generic controls for the
# plug-in through the accessibility bus, as a screen reader would, and prints
# them top to bottom, one line each:
#   HEADING <text>                      a port group's heading
#   CONTROL <label> <kind> [<choices>]  a control, with a menu's choices
# Exits 1 when jalv's window does not show up.
import sys
import time

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi


def items(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def walk(node, found):
    found.append(node)
    for child in items(node):
        walk(child, found)


def top(node):
    return node.get_extents(Atspi.CoordType.WINDOW).y


def jalv_window(seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for app in items(desktop):
            if "jalv" in (app.get_name() or ""):
                nodes = []
                walk(app, nodes)
                if sum(n.get_role_name() == "label" for n in nodes) > 50:
                    return nodes
        time.sleep(0.5)
    return None


nodes = jalv_window(float(sys.argv[1]) if len(sys.argv) > 1 else 30.0)
if nodes is None:
    print("jalv's generic controls did not show up on the accessibility bus", file=sys.stderr)
    sys.exit(1)

# Each control's label ends in a colon and sits on the row of its widget.
labels = [n for n in nodes if n.get_role_name() == "label" and n.get_name()]
widgets = [n for n in nodes if n.get_role_name() in ("combo box", "check box", "spin button")]
rows = []
for label in labels:
    text = label.get_name()
    if not text.endswith(":"):
        rows.append((top(label), "HEADING " + text))
        continue
    y = top(label)
    widget = min(widgets, key=lambda w: abs(top(w) - y), default=None)
    kind = widget.get_role_name() if widget is not None else "none"
    line = "CONTROL " + text[:-1] + "\t" + kind
    if kind == "combo box":
        menu = [n.get_name() for n in nodes if n.get_role_name() == "menu item" and n.get_parent() is not None
                and n.get_parent().get_parent() == widget]
        line += "\t" + " / ".join(menu)
    rows.append((y, line))

for _, line in sorted(rows, key=lambda row: row[0]):
    print(line)
