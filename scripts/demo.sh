#!/usr/bin/env bash
# Builds everything, then runs a dry phrase through six spaces: WAVs, pictures and a table in out/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

artefacts=build/Veltmoor_artefacts/Release
echo
echo "Plug-ins and app:"
echo "  VST3        $artefacts/VST3/Veltmoor.vst3"
echo "  LV2         $artefacts/LV2/Veltmoor.lv2"
echo "  Standalone  $artefacts/Standalone/Veltmoor"
echo "  Tool        build/cli/veltmoor"
echo
build/cli/veltmoor demo -o out/demo
