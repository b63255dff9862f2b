#!/usr/bin/env bash
# Has Ardour's VST3 scanner index the built bundle, as Ardour does before it
# offers a plug-in, and checks what it recorded: one instrument named Tavrix
# with a MIDI input and a stereo output.
# Usage: ardour-scan.sh PATH/TO/Tavrix.vst3
set -euo pipefail
bundle=${1:?usage: ardour-scan.sh PATH/TO/Tavrix.vst3}
scanner=/usr/lib/ardour7/ardour-vst3-scanner

if [ ! -x "$scanner" ]; then
    echo "ardour-scan: $scanner is missing (Debian package ardour; scripts/bootstrap.sh installs it)" >&2
    exit 1
fi
if [ ! -d "$bundle" ]; then
    echo "ardour-scan: no VST3 bundle at $bundle" >&2
    exit 1
fi

# The scanner writes its index under the user's cache folder: a folder of its own here.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The scanner is linked against Ardour's private libraries, which Ardour's own
# start-up script puts on the library path.
if ! HOME="$work" XDG_CACHE_HOME="$work/cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
        timeout 120 "$scanner" --force "$bundle" > "$work/log" 2>&1; then
    echo "ardour-scan: the scanner failed on $bundle:" >&2
    cat "$work/log" >&2
    exit 1
fi

index=$(find "$work/cache" -name '*.v3i' | head -n 1)
if [ -z "$index" ]; then
    echo "ardour-scan: the scanner wrote no index for $bundle:" >&2
    cat "$work/log" >&2
    exit 1
fi

problems=0
entries=$(grep -c '<VST3Info ' "$index" || true)
[ "$entries" -eq 1 ] || { echo "ardour-scan: $entries plug-ins indexed, expected 1" >&2; problems=1; }

attribute() { sed -n "s/.*<VST3Info .* $1=\"\\([^\"]*\\)\".*/\\1/p" "$index" | head -n 1; }
expect() { # attribute, pattern, what it means
    local value
    value=$(attribute "$1")
    if [[ ! "$value" =~ $2 ]]; then
        echo "ardour-scan: $1=\"$value\": $3" >&2
        problems=1
    fi
}
expect name '^Tavrix$' "the plug-in is not named Tavrix"
expect vendor '^Tavrix$' "the vendor is not Tavrix"
expect category '^Instrument' "not listed as an instrument"
expect n_midi_inputs '^1$' "no MIDI input"
expect n_outputs '^2$' "no stereo output"

if [ "$problems" -ne 0 ]; then
    cat "$index" >&2
    exit 1
fi
echo "ardour-vst3-scanner lists $(attribute name), $(attribute category), version $(attribute version)"
