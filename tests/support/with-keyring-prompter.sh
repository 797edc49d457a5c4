#!/usr/bin/env bash
# with-secret-service.sh --prompter: a private Secret Service with no default collection whose
# prompts show on a private display (see there).
#
# Usage: with-keyring-prompter.sh COMMAND [ARG...]
exec "$(dirname "$0")/with-secret-service.sh" --prompter "$@"
