#!/usr/bin/env bash
# A flood at the standby's clock port beside a live primary for 60 s: the real programs on the
# lab's network of namespaces, as tests/standby/test_standby_flood_netns.sh runs it for 10 s.
# Usage: bench/standby_flood.sh BIN_DIR [SECONDS] [RATE] [FLOODERS] [local|lan]   (as root)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$1"
exec bash "$root/tests/standby/test_standby_flood_netns.sh" "$bin" "${2:-60}" "${3:-1000000}" "${4:-4}" "${5:-local}"
