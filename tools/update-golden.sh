#!/usr/bin/env bash
# Rewrites golden pictures on purpose: runs the golden tests (those whose
# name matches the pattern, by default every one) with NEMBRA_UPDATE_GOLDEN
# set, which makes them write their picture instead of comparing it. Look
# at every changed picture before committing it, and say in the commit why
# it changed.
# Usage: tools/update-golden.sh [ctest name pattern]
set -euo pipefail
cd "$(dirname "$0")/.."
NEMBRA_UPDATE_GOLDEN=1 ./test.sh -R "${1:-Golden}"
git status --short -- '*/golden/*.png'
