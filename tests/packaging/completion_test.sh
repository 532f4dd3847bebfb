#!/usr/bin/env bash
# The bash completion of orlobsl-cli, asked what it offers at typical points
# of a command line, with a simulated instrument running so that its port is
# among those offered.
# usage: completion_test.sh ORLOBSL_CLI ORLOBSL_SIM COMPLETION_FILE
set -u -o pipefail
cli=$1
sim=$2
completion=$3

scratch=$(mktemp -d)
export ORLOBSL_SIM_DIR=$scratch/sim XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data
mkdir -m 700 "$ORLOBSL_SIM_DIR" "$XDG_RUNTIME_DIR"
"$sim" --type QHI --version 1.07 >"$scratch/sim.out" 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
  [ -s "$scratch/sim.out" ] && [ -n "$(ls "$ORLOBSL_SIM_DIR")" ] && break
  sleep 0.05
done
simport=$(head -n 1 "$scratch/sim.out")

# shellcheck source=/dev/null
source "$completion"

# What the completion offers with the cursor at the end of LINE; "=" is a
# word of its own, as bash splits it.
offer() {
  local line=$1 words
  read -ra words <<<"${line//=/ = }"
  COMP_WORDS=("$cli" "${words[@]}")
  [[ $line == *" " || -z $line ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _orlobsl_cli 2>/dev/null
  echo " ${COMPREPLY[*]} "
}

failures=0
# expect LINE "WORD..." [NOT "WORD..."]: the offer holds every WORD, and
# none of the words after NOT.
expect() {
  local line=$1 want=$2 unwanted=${4:-} got word
  got=$(offer "$line")
  for word in $want; do
    [[ $got == *" $word "* ]] || { echo "FAIL: '$line' offers [$got], without $word"; failures=$((failures + 1)); }
  done
  for word in $unwanted; do
    [[ $got != *" $word "* ]] || { echo "FAIL: '$line' offers [$got], with $word"; failures=$((failures + 1)); }
  done
}

expect "" "ports identify update dump-image image-info history settings help about"
expect "up" "update" NOT "ports"
expect "--" "--log-dir --help" NOT "--port"
expect "--log-dir /tmp u" "update"
expect "update --" "--port --image --rep --factory --yes --no --new-sn --dont-erase-data --json --log-dir" NOT "--all"
expect "update --port /dev/x --" "--json" NOT "--all"
expect "update --port=/dev/x --j" "--json"
expect "update --port " "$simport auto auto-all"
expect "update --port=" "$simport auto auto-all"
expect "identify --port " "$simport auto" NOT "auto-all"
expect "settings save --port " "$simport" NOT "auto"
expect "settings " "save restore list" NOT "--port"
expect "settings list --" "--sn" NOT "--port"
expect "send-feedback --type " "general feature bug other"
expect "send-feedback --respond-via=" "none email phone-morning phone-midday phone-afternoon"
expect "send-feedback --phone " "" NOT "$simport"
expect "ports --" "--all" NOT "--port"
expect "image-info $scratch/s" "$scratch/sim.out"
expect "--log-dir $scratch/ru" "$scratch/run" NOT "$scratch/sim.out"

[ -n "$simport" ] || { echo "FAIL: the simulated instrument gave no port"; failures=$((failures + 1)); }
if [ "$failures" -ne 0 ]; then
  echo "FAIL: $failures completion checks failed" >&2
  exit 1
fi
echo "ok: the completion offers commands, options, values and the simulated port $simport"
