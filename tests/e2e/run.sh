#!/bin/sh
# Runs browser test files with node's test runner. Where it may, it runs them in
# a network namespace of their own, so the launcher's fixed single-instance
# port and the loopback servers never meet another launcher on this machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "tests/e2e/node_modules is missing: run scripts/setup.sh --e2e (npm ci in tests/e2e)" >&2
  exit 1
fi
. "$here/../../scripts/lib.sh"
halvora_isolated node --test --test-concurrency=1 "$@"
