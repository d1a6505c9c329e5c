#!/usr/bin/env bash
# Every test has a time limit (the ctest property TIMEOUT), so that one that hangs
# fails instead of stalling the suite: lists the tests of a build folder as ctest
# sees them and names each one without a limit.
#   scripts/check-test-timeouts.sh <ctest> <python3> <build folder>
set -euo pipefail
"$1" --test-dir "$3" --show-only=json-v1 | "$2" -c '
import json, sys
missing = [test["name"] for test in json.load(sys.stdin)["tests"]
           if not any(p["name"] == "TIMEOUT" for p in test.get("properties", []))]
for name in missing:
    print("no time limit:", name)
sys.exit(1 if missing else 0)
'
