#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build and test the Q8 tools, then configures and
# builds. Quiet and quick when everything is already there. Usage: scripts/setup.sh [build-folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

packages=(cmake g++ make ninja-build pkg-config
          qt6-base-dev qt6-serialport-dev libgl-dev
          googletest libgtest-dev libgmock-dev
          fonts-dejavu-core fontconfig
          clang libclang-rt-14-dev
          libgensio-dev ser2net
          xvfb xauth
          dpkg-dev file lintian desktop-file-utils
          gtkwave
          nodejs)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
# Some machines have a nodejs that brings its own npm and conflicts with Debian's npm package: npm is
# installed only when the command is missing.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Node.js packages of the editor extension (its packaging tool and the grammar test's tokenizer) and
# of the debug adapter's client tests (the protocol's published test client), as their package-lock.json
# files pin them; installed again only when a lock file has changed.
npm_install() {
    local folder=$1
    shift
    if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.setup-package-lock.json"; then
        echo "setup: npm ci in ${folder#"$top"/}"
        (cd "$folder" && npm ci "$@" --no-audit --no-fund --loglevel=error >/dev/null) ||
            { echo "setup: npm ci in $folder failed" >&2; exit 1; }
        cp "$folder/package-lock.json" "$folder/node_modules/.setup-package-lock.json"
    fi
}
npm_install "$top/editors/vscode" --ignore-scripts
npm_install "$top/tests/dap"

# Configuring again is cheap and picks up folders that joined since the last run.
if [[ -f $build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$build" >/dev/null
else
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
log=$build/build.log
if ! cmake --build "$build" -j "$(nproc)" >"$log" 2>&1; then
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" | tail -n 80
    echo "setup: the build failed (full log: $log)" >&2
    exit 1
fi
