#!/usr/bin/env bash
# Builds the client and runs it against the local test cloud with the demo
# world (tools/world/demo-world.json), under Xvfb when there is no display.
# The demo keeps its own user data folder under the build folder, so the
# user's real settings are not touched. `scripts/run.sh --no-demo` runs the
# client alone with the normal data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
demo=1
if [ "${1:-}" = "--no-demo" ]; then demo=0; shift; fi

# Only what the client needs is built here (the tests and benchmarks are
# scripts/test.sh's), so the client starts as soon as its programs are ready.
"$root/scripts/deps.sh"
if [ $demo -eq 1 ]; then
    # The demo build trusts the test CA that the build makes.
    cmake -S "$root" -B "$build" -G Ninja "-DZELQ_CA_FILES=$build/testca/ca.pem"
else
    cmake -S "$root" -B "$build" -G Ninja
fi
targets=(Zelqnet ZelqDaemon zelqd zelqcli zelq-adminprompt)
[ $demo -eq 1 ] && targets+=(zelq-testcloud zelq_testca)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
bin="$build/bin"

launch() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
        xvfb-run -a "$bin/Zelqnet" "$@"
    else
        "$bin/Zelqnet" "$@"
    fi
}

if [ $demo -eq 0 ]; then
    # Without the demo the stand-in engine has no world.
    rm -f "$bin/standin.json"
    launch "$@"
    exit $?
fi

home="$build/demo-home"
state="$build/demo-world-state.json"
# The demo's user data folder outlives a run (settings, the groups the machine
# joined), so the cloud goes on from the world the last run left behind;
# --fresh-demo starts both from the demo world again.
world="$root/tools/world/demo-world.json"
if [ "${1:-}" = "--fresh-demo" ]; then
    shift
    rm -rf "$home" "$state"
elif [ -s "$state" ]; then
    cp "$state" "$build/demo-world-last.json"
    world="$build/demo-world-last.json"
fi
out=$(mktemp)
"$bin/zelq-testcloud" --world "$world" --state "$state" --port 0 >"$out" &
cloud=$!
# The stand-in's world is the demo's only while the demo runs.
trap 'kill $cloud 2>/dev/null || true; rm -f "$out" "$bin/standin.json"' EXIT
port=""
for _ in $(seq 100); do
    port=$(head -n 1 "$out" 2>/dev/null | tr -dc 0-9)
    [ -n "$port" ] && break
    kill -0 $cloud 2>/dev/null || { echo "the test cloud did not start" >&2; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "the test cloud did not report its port" >&2; exit 1; }
echo "Test cloud on https://127.0.0.1:$port (accounts in tools/world/demo-world.json)"

# The client's settings point at the test cloud; the stand-in engine reads the
# world the cloud keeps.
"$root/scripts/demo-setup.sh" "$bin" "$home" "$port" "$state"

XDG_DATA_HOME="$home" launch "$@"
