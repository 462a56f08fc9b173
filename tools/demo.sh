#!/usr/bin/env bash
# The main job: installs what is missing, builds kob, and packs the bundled example folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B out -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build out -j"$(nproc)" --target kob
./out/src/cli/kob pack examples/DATA -o out/gamedata.kob
