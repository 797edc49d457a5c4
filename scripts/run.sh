#!/usr/bin/env bash
# Builds (after setup) and runs the main job: a real local session. The loopback test service, a
# host and a controller run on this machine, each side on its own private X display; the controller
# connects with the host's Device ID and access code, and both sides print their progress. Type
# controller commands (click 0.25 0.5, send-ping, disconnect, …) or "host COMMAND"; quit or Ctrl-D
# ends it. Options: --relay-only, --screen (see scripts/run-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/run-session.sh "$@"
