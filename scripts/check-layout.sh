#!/usr/bin/env bash
# A layout rule the linker cannot see, checked on a run-time archive: nothing of
# the standalone program enters the FMU libraries, so no object defines main()
# and none installs a signal handler.
#   scripts/check-layout.sh build/libtarvane_rt3.a
set -euo pipefail
archive="$1"
symbols=$(nm -A -g --defined-only "$archive" 2>/dev/null |
  awk '$(NF-1) ~ /^[TDBRVWiu]$/ { split($1, p, ":"); print p[2], $NF }')
if [ -z "$symbols" ]; then
  echo "no symbols read from $archive"
  exit 1
fi
status=0
if printf '%s\n' "$symbols" | awk '$2 == "main"' | grep -q .; then
  echo "a run-time object defines main(): the standalone program belongs in standalone/"
  status=1
fi
if nm -A -u "$archive" 2>/dev/null | grep -Eq ' U (sigaction|signal|bsd_signal|sysv_signal)$'; then
  echo "a run-time object installs a signal handler: the standalone program belongs in standalone/"
  status=1
fi
[ $status = 0 ] && echo "layout ok: no main() and no signal handler in $(basename "$archive")"
exit $status
