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
          dpkg-dev file lintian desktop-file-utils)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The VS Code extension's development packages (its packaging tool and the grammar test's tokenizer),
# as its package-lock.json pins them; installed again only when that file has changed. Debian's npm
# comes only where there is no npm at all: a Node.js from elsewhere may already bring its own.
vscode=$top/editors/vscode
if ! command -v npm >/dev/null; then
    echo "setup: installing nodejs npm"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
if ! cmp -s "$vscode/package-lock.json" "$vscode/node_modules/.setup-package-lock.json"; then
    (cd "$vscode" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null) ||
        { echo "setup: npm ci in $vscode failed" >&2; exit 1; }
    cp "$vscode/package-lock.json" "$vscode/node_modules/.setup-package-lock.json"
fi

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
