#!/usr/bin/env bash
# Builds the library and lists the candidate pipes it finds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "the example application is not built yet"
