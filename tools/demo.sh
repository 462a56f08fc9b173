#!/usr/bin/env bash
# The main job: installs what is missing, builds kob, packs the bundled example folder, lists
# the archive and verifies it against the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --linux
cmake -S . -B out -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build out -j"$(nproc)" --target kob
./out/src/cli/kob pack examples/DATA -o out/gamedata.kob
./out/src/cli/kob list out/gamedata.kob
./out/src/cli/kob verify out/gamedata.kob --against examples/DATA
