#!/usr/bin/env bash
# Installs what the program needs, builds it and runs the main job against the sample sensor
# document kept in the repository. Extra arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh linux-release >/dev/null
exec build/linux-release/ZentrovaHelmsdeck -dump -file samples/sensors.json "$@"
