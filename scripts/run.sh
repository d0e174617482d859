#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and starts the standalone program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "${GT_JOBS:-$(nproc)}"
program="build/release/processor/GlimmerhausenTessaryn_artefacts/Release/Standalone/GlimmerhausenTessaryn"
# The factory presets and the user manual go to the shared folder the editor reads (/opt/Velmor), so
# the first start finds them; that folder belongs to root.
if [ "$(id -u)" -eq 0 ]; then
    cmake --install build/release --component SharedData > /dev/null
elif command -v sudo > /dev/null; then
    sudo cmake --install build/release --component SharedData > /dev/null
else
    echo "Not root and no sudo: the factory presets and the manual are not installed in /opt/Velmor."
fi
echo "Built in build/release; the VST3 plug-in is"
echo "  build/release/processor/GlimmerhausenTessaryn_artefacts/Release/VST3/GlimmerhausenTessaryn.vst3"
echo "Starting the standalone program: $program"
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: running it on a virtual X server (xvfb-run); its window is not visible."
    exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
