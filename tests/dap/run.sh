#!/usr/bin/env bash
# Runs the client suite (dap.test.js) against this build's nimbrel: started by ctest as DapClient.suite.
# Usage: tests/dap/run.sh NIMBREL [mocha arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
nimbrel=${1:?usage: run.sh NIMBREL [mocha arguments]}
shift
# The suite runs in this folder and the adapter in scratch folders: the program's path must not be relative.
nimbrel=$(realpath "$nimbrel")
if [[ ! -x $nimbrel ]]; then
    echo "DapClient: $nimbrel is not a program; build the nimbrel target first" >&2
    exit 1
fi
# The launches of .asm files assemble with the assembler beside the program.
if [[ ! -x $(dirname "$nimbrel")/marlox ]]; then
    echo "DapClient: no marlox beside $nimbrel; build the marlox target first" >&2
    exit 1
fi
if ! command -v node >/dev/null 2>&1; then
    echo "DapClient: Node.js is missing; run scripts/setup.sh (it installs nodejs and npm and the test client)" >&2
    exit 1
fi
if [[ ! -d $here/node_modules/@vscode/debugadapter-testsupport || ! -x $here/node_modules/.bin/mocha ]]; then
    echo "DapClient: the test client is not installed in tests/dap/node_modules; run scripts/setup.sh" \
        "(it runs npm ci there)" >&2
    exit 1
fi
export NIMBREL=$nimbrel
export Q8_EXAMPLES=$here/../../examples
export Q8_DAP_FIXTURES=$here/fixtures
cd "$here"
exec node node_modules/.bin/mocha --timeout 120000 --reporter list "$@" dap.test.js
