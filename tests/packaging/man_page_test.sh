#!/usr/bin/env bash
# A manual page renders without a warning from man; with ORLOBSL_CLI, it
# also names every command and option that the program's usage text names.
# usage: man_page_test.sh PAGE [ORLOBSL_CLI]   (PAGE: .1 or .1.gz)
set -euo pipefail
page=$1
cli=${2:-}
fail() { echo "FAIL: $page: $*" >&2; exit 1; }

[ -s "$page" ] || fail "missing or empty"
warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed: $warnings"
[ -z "$warnings" ] || fail "man warns:
$warnings"

if [ -z "$cli" ]; then
  echo "ok: $page renders cleanly"
  exit 0
fi

# The page as plain text, wide enough that no option is broken across lines.
text=$(LC_ALL=C MANWIDTH=250 man -l "$page" 2>/dev/null)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
usage=$("$cli" --log-dir "$scratch" help | sed -n '/^usage: /,$p')
[ -n "$usage" ] || fail "no usage text from $cli help"

missing=()
for option in $(grep -oE -- '(^|[^a-z-])--?[a-z][a-z-]*' <<<"$usage" | grep -oE -- '--?[a-z][a-z-]*' | sort -u); do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || missing+=("$option")
done
for command in $(sed -n '/^commands:/,/^$/p' <<<"$usage" | grep -oE '^  [a-z][a-z-]*' | sort -u); do
  grep -qE -- "orlobsl-cli $command( |\$)" <<<"$text" || missing+=("$command")
done
[ ${#missing[@]} -eq 0 ] || fail "not in the page: ${missing[*]}"
echo "ok: $page renders cleanly and names every command and option of the usage"
