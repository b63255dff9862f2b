#!/usr/bin/env bash
# Checks the LV2 plug-in in headless Ardour 7 (ardour7-lua) on a dummy JACK
# server of its own: after loading a factory preset, and again after the
# session is saved and opened anew, Ardour shows every parameter as a control
# at the preset's value, switches as toggles, choices as enumerations (the
# two-way switches by the names of their positions), the controls marked
# logarithmic on a logarithmic scale, and numbers with their units. The
# player's setup is no part of a preset: its controls, set before the preset
# is loaded, keep the values the player gave them.
#
#     scripts/check-ardour.sh [BUILD_DIR] [PRESET_LABEL]
#
# Prints one summary line and exits 0, or says what differs and exits 1.
# Set TAVRIX_KEEP_ARDOUR_OUTPUT=1 to keep the session and the logs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
label=${2:-Acid Line}
bundle="$build_dir/Tavrix_artefacts/RelWithDebInfo/LV2/Tavrix.lv2"
fail() { echo "Ardour check failed: $*" >&2; exit 1; }

for tool in ardour7-lua jackd jack_lsp; do
    command -v "$tool" > /dev/null || fail "$tool is not installed (scripts/bootstrap.sh installs it)"
done
[ -f "$bundle/dsp.ttl" ] || fail "no LV2 bundle at $bundle (build first)"

slug=$(tr '[:upper:]' '[:lower:]' <<< "$label" | sed -E 's/[^a-z0-9]+/-/g; s/^-+|-+$//g')
preset_file="$bundle/presets/$slug.ttl"
[ -f "$preset_file" ] || fail "no factory preset \"$label\" ($preset_file)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-ardour.XXXXXX")
server="tavrix-ardour-$$"
jack_pid=""
cleanup() {
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2> /dev/null || true
        wait "$jack_pid" 2> /dev/null || true
    fi
    if [ "${TAVRIX_KEEP_ARDOUR_OUTPUT:-0}" = 1 ]; then
        echo "Ardour's session and logs: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
mkdir -p "$work/home"

started=$SECONDS
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do
    JACK_DEFAULT_SERVER=$server jack_lsp > /dev/null 2>&1 && break
    kill -0 "$jack_pid" 2> /dev/null || { cat "$work/jackd.log" >&2; fail "the dummy JACK server did not start"; }
    sleep 0.2
done

# What the bundle says: each parameter port's index, symbol and kind ...
awk '
    function flush() {
        if (input && control && symbol != "" && symbol != "freeWheeling" && symbol != "enabled")
            print index_, symbol, toggled, enumeration, logarithmic
        input = control = toggled = enumeration = logarithmic = 0; symbol = ""; index_ = ""
    }
    /^\t(lv2:port \[|\] , \[|\] ;)$/ { flush() }
    /lv2:InputPort/ { input = 1 }
    /lv2:ControlPort/ { control = 1 }
    /^\t\tlv2:index/ { index_ = $2 }
    /^\t\tlv2:symbol/ { symbol = $2; gsub(/"/, "", symbol) }
    /^\t\tlv2:portProperty/ && /lv2:toggled/ { toggled = 1 }
    /^\t\tlv2:portProperty/ && /lv2:enumeration/ { enumeration = 1 }
    /^\t\tlv2:portProperty/ && /pprop:logarithmic/ { logarithmic = 1 }
' "$bundle/dsp.ttl" | sort > "$work/ports"

# The player's setup, as the player sets it before loading the preset: port
# symbol and value. Presets give these no value.
setup="midi_channel=3 pitch_bend_range=2 osc_quality=1"
setup_ports=""
for pair in $setup; do
    index=$(awk -v s="${pair%%=*}" '$2 == s { print $1 }' "$work/ports")
    [ -n "$index" ] || fail "no port ${pair%%=*} in $bundle/dsp.ttl"
    setup_ports="$setup_ports $index=${pair#*=}"
done

# Only this bundle and the system's own LV2 folder, so an installed Tavrix
# cannot stand in for the one just built.
run_ardour() {
    JACK_DEFAULT_SERVER=$server HOME="$work/home" \
        LV2_PATH="$(cd "$bundle/.." && pwd):/usr/lib/lv2" \
        TAVRIX_SESSION_DIR="$work/session" TAVRIX_PRESET="$label" TAVRIX_STEP=$1 TAVRIX_SETUP="$setup_ports" \
        timeout 90 ardour7-lua scripts/ardour-controls.lua < /dev/null >> "$work/ardour.log" 2>&1
}
for step in create reopen; do
    if ! run_ardour $step; then
        grep -iE 'error|assert|fail' "$work/ardour.log" | head -20 >&2 || tail -20 "$work/ardour.log" >&2
        fail "ardour7-lua did not finish the session's $step step (log above)"
    fi
done

# ... and the preset's value for each symbol.
awk '/lv2:symbol/ { symbol = $2; gsub(/"/, "", symbol) } /pset:value/ { print symbol, $2 }' "$preset_file" \
    | sort > "$work/preset-values"

grep -q "^PRESET	$label	true" "$work/ardour.log" || fail "Ardour did not load the preset \"$label\""
[ "$(wc -l < "$work/ports")" -gt 0 ] || fail "no parameter ports in $bundle/dsp.ttl"

report=$(awk -v stages="preset reopened" -v setup="$setup" '
    BEGIN {
        n = split(setup, pairs, " ")
        for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); setupValue[kv[1]] = kv[2] }
    }
    FILENAME == ARGV[1] { symbol[$1] = $2; kind[$1] = $3 " " $4 " " $5; ports++; next }
    FILENAME == ARGV[2] {
        if ($1 in setupValue) { print "value " $1 ": the preset gives the player\047s setup a value"; bad++ }
        value[$1] = $2; next
    }
    /^CONTROL\t/ {
        split($0, f, "\t")
        stage = f[2]; index_ = f[3]
        if (!(index_ in symbol)) next
        seen[stage]++
        s = symbol[index_]
        shown = (f[5] == "true") " " (f[6] == "true") " " (f[7] == "true")
        if (shown != kind[index_]) { print "kind " stage " " s ": Ardour shows toggled/enumeration/logarithmic " shown ", the bundle says " kind[index_]; bad++ }
        if (s in setupValue) want = setupValue[s] + 0
        else if (s in value) want = value[s] + 0
        else { print "value " s ": the preset gives none"; bad++; next }
        got = f[4] + 0; tolerance = (want < 0 ? -want : want) * 1e-5 + 1e-6
        if (got - want > tolerance || want - got > tolerance) { print "value " stage " " s ": Ardour shows " got ", " ((s in setupValue) ? "the player set " : "the preset gives ") want; bad++ }
        if (stage == "preset") {
            toggles += (f[5] == "true"); menus += (f[6] == "true"); logs += (f[7] == "true"); shownKind[s] = shown
            format[s] = f[9]; label[s] = f[10]; units += (f[9] ~ /[a-zA-Z*]/)
        }
    }
    END {
        # Whatever the bundle says, these must show so.
        split("osc1_mute:1 0 0,osc1_octave:0 1 0,midi_channel:0 1 0,filter_cutoff_rate:0 0 1,filter_resonance:0 0 0," \
              "lfo_sync:1 0 0,lfo_sync_rate:0 1 0,lfo_retrigger:1 0 0", musts, ",")
        for (m in musts) {
            split(musts[m], pair, ":")
            if (shownKind[pair[1]] != pair[2]) { print "kind " pair[1] ": Ardour shows toggled/enumeration/logarithmic \"" shownKind[pair[1]] "\", not " pair[2]; bad++ }
        }
        # How Ardour prints a number of each unit, and a two-way switch by its positions.
        split("filter_cutoff_rate:Hz,attack_loudness: s,osc2_detune:semi,osc1_gain:*", wantedUnits, ",")
        for (u in wantedUnits) {
            split(wantedUnits[u], pair, ":")
            if (index(format[pair[1]], pair[2]) == 0) { print "unit " pair[1] ": Ardour prints it as \"" format[pair[1]] "\", without " pair[2]; bad++ }
        }
        if (label["modSx"] != "Osc. 3" && label["modSx"] != "Filter EG") { print "label modSx: Ardour shows \"" label["modSx"] "\", not a position"; bad++ }
        n = split(stages, list, " ")
        for (i = 1; i <= n; i++)
            if (seen[list[i]] != ports) { print "count " list[i] ": Ardour shows " seen[list[i]] + 0 " of the " ports " parameter controls"; bad++ }
        printf "SUMMARY %d %d %d %d %d %d\n", ports, toggles, menus, logs, bad, units
        printf "SHOWN cutoff \"%s\", attack \"%s\", osc 1 gain \"%s\", Osc. 3 / Filter EG at \"%s\"\n", format["filter_cutoff_rate"], format["attack_loudness"], format["osc1_gain"], label["modSx"]
    }
' "$work/ports" "$work/preset-values" "$work/ardour.log")

summary=$(grep '^SUMMARY' <<< "$report")
read -r _ ports toggles menus logs bad units <<< "$summary"
if [ "$bad" -ne 0 ]; then
    grep -v '^SUMMARY\|^SHOWN' <<< "$report" | head -40 >&2
    fail "$bad differences between what Ardour shows and the bundle"
fi

echo "Ardour OK: $ports controls at the values of \"$label\" (the player's setup as set) after loading it and after reopening the session" \
     "($toggles toggles, $menus enumerations, $logs logarithmic, $units with units; $((SECONDS - started)) s)"
grep '^SHOWN' <<< "$report" | sed 's/^SHOWN/Ardour shows:/'
