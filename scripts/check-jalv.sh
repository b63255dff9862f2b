#!/usr/bin/env bash
# Checks the LV2 plug-in's controls as jalv.gtk3's generic window shows them
# (jalv -g, on a virtual display and a dummy JACK server of its own), read
# through the accessibility bus: every control sits under the heading of its
# panel section, switches are check boxes and the two-way switches menus
# named by their positions. (jalv 1.6 shows no units; Ardour does, see
# scripts/check-ardour.sh.)
#
#     scripts/check-jalv.sh [BUILD_DIR]
#
# Prints what jalv shows for a few controls and exits 0, or says what differs
# and exits 1. Set TAVRIX_KEEP_JALV_OUTPUT=1 to keep the logs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
bundle="$build_dir/Tavrix_artefacts/RelWithDebInfo/LV2/Tavrix.lv2"
uri="https://tavrix.audio/plugins/tavrix"
fail() { echo "jalv check failed: $*" >&2; exit 1; }

for tool in jalv.gtk3 jackd jack_lsp Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" > /dev/null || fail "$tool is not installed (scripts/bootstrap.sh installs it)"
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2> /dev/null \
    || fail "python3-gi with the Atspi typelib is not installed (scripts/bootstrap.sh installs it)"
[ -f "$bundle/dsp.ttl" ] || fail "no LV2 bundle at $bundle (build first)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-jalv.XXXXXX")
cleanup() {
    if [ "${TAVRIX_KEEP_JALV_OUTPUT:-0}" = 1 ]; then echo "jalv's logs: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Everything inside runs on a session bus of its own and ends with it.
export BUNDLE_PARENT="$(cd "$bundle/.." && pwd)" URI="$uri" WORK="$work" SERVER="tavrix-jalv-$$"
dbus-run-session -- bash -euo pipefail -c '
    pids=()
    trap "kill \${pids[*]} 2> /dev/null || true; wait 2> /dev/null || true" EXIT
    exec 3> "$WORK/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 > "$WORK/xvfb.log" 2>&1 & pids+=($!)
    for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -1 "$WORK/display")"
    /usr/libexec/at-spi-bus-launcher --launch-immediately > "$WORK/atspi.log" 2>&1 & pids+=($!)
    jackd --no-realtime -n "$SERVER" -d dummy -r 48000 -p 256 > "$WORK/jackd.log" 2>&1 & pids+=($!)
    for _ in $(seq 50); do JACK_DEFAULT_SERVER=$SERVER jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
    # Only this bundle and the system folder, so an installed Tavrix cannot stand in.
    JACK_DEFAULT_SERVER=$SERVER LV2_PATH="$BUNDLE_PARENT:/usr/lib/lv2" HOME="$WORK" \
        jalv.gtk3 -g "$URI" > "$WORK/jalv.log" 2>&1 & pids+=($!)
    /usr/bin/python3 scripts/jalv-controls.py 60 > "$WORK/controls" 2> "$WORK/controls.log"
' 2> "$WORK/session.log" || { cat "$work/controls.log" "$work/jalv.log" >&2 2> /dev/null; fail "jalv's controls could not be read (logs above)"; }

# Every parameter port of the bundle, each in one of the panel's sections.
parameters=$(grep 'pg:group plug:' "$bundle/dsp.ttl" | grep -vc '_group_')

# The heading each control sits under, and how it is shown.
report=$(awk -F'\t' -v parameters="$parameters" '
    /^HEADING / { heading = substr($1, 9); headings[heading]++; next }
    /^CONTROL / { name = substr($1, 9); under[name] = heading; kind[name] = $2; choices[name] = $3; controls++ }
    END {
        n = split("Controllers Oscillator_Bank Mixer Modifier Output Settings", wanted, " ")
        for (i = 1; i <= n; i++) {
            h = wanted[i]; gsub("_", " ", h)
            if (headings[h] != 1) { print "heading " h " shown " headings[h] + 0 " times"; bad++ }
        }
        split("Cutoff Freq.=Modifier:spin button,Osc 1 On=Mixer:check box,Detune Osc 2=Oscillator Bank:spin button,"\
              "Glide Rate=Output:spin button,Bend Range=Settings:spin button,"\
              "Mod. Source Osc. 3 / Filter EG=Controllers:combo box,Noise Colour=Mixer:combo box", musts, ",")
        for (m in musts) {
            split(musts[m], pair, "="); split(pair[2], where, ":")
            if (under[pair[1]] != where[1] || kind[pair[1]] != where[2]) {
                print pair[1] ": jalv shows a " kind[pair[1]] " under \"" under[pair[1]] "\", not a " where[2] " under " where[1]; bad++
            }
        }
        if (choices["Mod. Source Osc. 3 / Filter EG"] != "Osc. 3 / Filter EG") { print "the modulation source menu offers \"" choices["Mod. Source Osc. 3 / Filter EG"] "\""; bad++ }
        if (choices["Noise Colour"] != "Pink / White") { print "the noise colour menu offers \"" choices["Noise Colour"] "\""; bad++ }
        if (controls < parameters) { print "jalv shows " controls + 0 " controls, not " parameters; bad++ }
        printf "SUMMARY %d %d\n", controls, bad
        printf "SHOWN \"Cutoff Freq.\" a %s under %s; \"Mod. Source Osc. 3 / Filter EG\" a %s of %s under %s\n", kind["Cutoff Freq."], under["Cutoff Freq."], kind["Mod. Source Osc. 3 / Filter EG"], choices["Mod. Source Osc. 3 / Filter EG"], under["Mod. Source Osc. 3 / Filter EG"]
    }
' "$work/controls")

read -r _ controls bad <<< "$(grep '^SUMMARY' <<< "$report")"
if [ "$bad" -ne 0 ]; then
    grep -v '^SUMMARY\|^SHOWN' <<< "$report" >&2
    fail "$bad differences between what jalv shows and the panel's sections"
fi
echo "jalv OK: $controls controls under the six section headings"
grep '^SHOWN' <<< "$report" | sed 's/^SHOWN/jalv shows:/'
