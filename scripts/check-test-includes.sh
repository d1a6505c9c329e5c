#!/usr/bin/env bash
# Layout rule of the tests: a test program includes headers of its own folder and
# of tests/support only; a fixture that several programs need lives in
# tests/support. Quoted includes resolve as the compiler resolves them: next to
# the including file, then from the source root, then from tests/.
#   scripts/check-test-includes.sh <source root>
# One grep reads every include line and one realpath resolves every header found,
# so the check costs a few processes however many includes the tests hold.
set -euo pipefail
root=$(realpath "$1")
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
files=() candidates=()
# grep -Z ends each file name with a NUL, so a name may hold any character.
while IFS= read -r -d '' file && IFS= read -r line; do
  [[ $line =~ $include_re ]] || continue
  included=${BASH_REMATCH[1]}
  dir=${file%/*}
  for candidate in "$dir/$included" "$root/$included" "$root/tests/$included"; do
    if [ -f "$candidate" ]; then
      files+=("$file") candidates+=("$candidate")
      break
    fi
  done
done < <(grep -rHZ --include='*.cpp' --include='*.h' \
           -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/tests")
status=0
if [ ${#candidates[@]} -gt 0 ]; then
  i=0
  while IFS= read -r -d '' resolved; do
    file=${files[i]}
    dir=${file%/*}
    i=$((i + 1))
    case "$resolved" in
      "$root"/tests/support/*) ;;
      "$root"/tests/*)
        if [ "${resolved%/*}" != "$dir" ]; then
          echo "${file#"$root"/} includes ${resolved#"$root"/} from another test folder"
          status=1
        fi ;;
    esac
  done < <(realpath -z -- "${candidates[@]}")
  if [ "$i" != ${#candidates[@]} ]; then
    echo "could not resolve every included header" >&2
    exit 1
  fi
fi
[ $status = 0 ] && echo "test includes ok: every program keeps to its folder and tests/support"
exit $status
