#!/usr/bin/env bash
# The demo's set-up, between the test cloud's start and the client's:
#   scripts/demo-setup.sh PROGRAM_FOLDER DATA_HOME CLOUD_PORT WORLD_STATE
# points the client of DATA_HOME (its XDG_DATA_HOME) at the test cloud on
# 127.0.0.1:CLOUD_PORT as the demo world's machine, gives the stand-in engine
# of PROGRAM_FOLDER the world the cloud keeps in WORLD_STATE, and prints the
# account to sign in with. scripts/run.sh runs it, and so does the end-to-end
# test of the demo.
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 PROGRAM_FOLDER DATA_HOME CLOUD_PORT WORLD_STATE" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$1
home=$2
port=$3
state=$4
world="$root/tools/world/demo-world.json"
# This machine stands as the demo world's build server buildsrv01, a member
# of the group Office, so the stand-in engine knows its address and the
# routes to the other members.
machine=mac/1a2b3c4d

data="$home/Zelqnet"
mkdir -p "$data/zelq"
# Earlier demos put the engine's world into the client's configuration
# folder; the daemon refuses every configuration that holds it.
rm -f "$data/zelq/sim.json"

ini="$data/vpnclient.ini"
touch "$ini" && chmod 600 "$ini"
grep -v -e '^seed_server=' -e '^client_id=' "$ini" >"$ini.new" || true
{ grep -q '^\[General\]' "$ini.new" || echo "[General]"; cat "$ini.new"; } >"$ini"
rm -f "$ini.new"
sed -i "/^\[General\]/a seed_server=127.0.0.1:$port\nclient_id=$machine" "$ini"

# The stand-in engine's own installation settings (not the product's): the
# engine runs in the folder the daemon keeps, which takes no file the client
# does not write, so its world is named beside the programs.
json_text() { printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')"; }
printf '{"world": %s, "machine": %s}\n' "$(json_text "$state")" "$(json_text "$machine")" >"$bin/standin.json"

# The first account of the demo world.
account=$(grep -m 1 -o '"username": *"[^"]*", *"password": *"[^"]*"' "$world" |
    sed -e 's/"username": *"\([^"]*\)", *"password": *"\([^"]*\)"/\1 \2/')
echo "Demo account: ${account% *}  password: ${account#* }"
