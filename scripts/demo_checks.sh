#!/usr/bin/env bash
# Runs the packaged game's device demonstration unattended and checks what it writes: the cycle run
# (headless), the stage screenshots without cycle mode, and a window under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
game=./build/release/Source/HSRuntimeSmoke/HSRuntimeSmoke
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "demo check failed: $*" >&2; exit 1; }

# The width and height in a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
expect_shots() {
  local dir=$1; shift
  for name in "$@"; do
    local file="$dir/Screenshots/HSDemo-$name.png"
    [ -f "$file" ] || fail "no screenshot $file"
    [ "$(png_size "$file")" = "1536x864" ] || fail "$file is $(png_size "$file"), not the viewport's 1536x864"
  done
}

echo "demo: cycle mode (headless)"
"$game" -HSDeviceDemo -HSDemoCycle -HSDemoShots -HSRunSeconds=120 -HSSavedDir="$work/cycle" >"$work/cycle.out" 2>&1 ||
  { rc=$?; tail -20 "$work/cycle.out" >&2; fail "the cycle run ended with status $rc"; }
log="$work/cycle/Logs/HSRuntimeDemo.log"
[ -f "$log" ] || fail "no demonstration log"
buttons=$(grep -a '^HS_DEVICE_DEMO_BUTTON: ' "$log" | sed 's/^HS_DEVICE_DEMO_BUTTON: //' | tr -d '\r' | paste -sd, -)
[ "$buttons" = "Draft,Smooth,Balanced,Precise,Precise,Draft" ] || fail "buttons pressed: $buttons"
grep -aq '^HS_DEVICE_DEMO_PASS: ' "$log" || fail "the first generation did not catch the balls"
for line in 'HS_DEVICE_DEMO_CANCELLED: Precise, replaced by Draft' 'HS_DEVICE_DEMO_TAP: screen=(1152,475) drop=(24,-89)' \
  'HS_DEVICE_DEMO_CYCLE_DONE: qualities=4 tap_dropped=1'; do
  grep -aqxF "$line"$'\r' "$log" || fail "missing line: $line"
done
expect_shots "$work/cycle" 1-before 2-generating 3-catching 4-result q1-Draft q2-Smooth q3-Balanced q4-Precise

echo "demo: the six stage screenshots, and the layout logged again after a resize"
printf '42 window resize 1280 720\n' >"$work/resize.txt"
"$game" -HSDeviceDemo -HSDemoShots -HSRunSeconds=45 -HSInputScript="$work/resize.txt" -HSSavedDir="$work/shots" >"$work/shots.out" 2>&1 ||
  { rc=$?; tail -20 "$work/shots.out" >&2; fail "the screenshot run ended with status $rc"; }
expect_shots "$work/shots" 1-before 2-generating 3-catching 4-result 5-free 6-later
layouts=$(grep -a '^HS_DEVICE_DEMO_LAYOUT: ' "$work/shots/Logs/HSRuntimeDemo.log" | sed 's/^HS_DEVICE_DEMO_LAYOUT: viewport=\([0-9x]*\) .* buttons=\([0-9]*\).*/\1:\2/' | paste -sd, -)
[ "$layouts" = "1536x864:0,1536x864:5,1280x720:5" ] || fail "layout lines: $layouts"

echo "demo: a window without a display runs headless"
env -u DISPLAY -u WAYLAND_DISPLAY "$game" -HSDeviceDemo -windowed -HSRunSeconds=2 -HSSavedDir="$work/nodisplay" >"$work/nodisplay.out" 2>&1 ||
  { rc=$?; fail "the run without a display ended with status $rc"; }
grep -q "running headless" "$work/nodisplay.out" || fail "no headless note"

if command -v xvfb-run >/dev/null; then
  echo "demo: a window under Xvfb"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$game" -HSDeviceDemo -windowed -HSRunSeconds=4 -HSSavedDir="$work/window" >"$work/window.out" 2>&1 ||
    { rc=$?; tail -20 "$work/window.out" >&2; fail "the window run ended with status $rc"; }
  if grep -q "running headless" "$work/window.out"; then fail "the window did not open under Xvfb"; fi
fi
echo "demo: all checks passed"
