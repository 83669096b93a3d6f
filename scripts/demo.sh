#!/usr/bin/env bash
# Builds the command-line tool, then runs a dry phrase through six spaces: WAVs, pictures and a
# table in out/demo. `scripts/build.sh` builds the plug-ins and the app as well.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh veltmoor
build/cli/veltmoor demo -o out/demo
