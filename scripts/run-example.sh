#!/usr/bin/env bash
# Builds the library and runs the example application against simulated USB
# devices on the real clock. Options go to the application (--help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
exec java -Djava.library.path=build/lib/simulated \
  -cp build/lib/simulated/NativeIoPipe.jar:build/lib/simulated/SimPlatform.jar:build/lib/simulated/ExampleApp.jar \
  example.ExampleApp "$@"
