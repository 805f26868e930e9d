#!/usr/bin/env bash
# Usage: package_test.sh BUILD_FOLDER VERSION-REVISION
# Builds the Debian package from the build folder (cpack -G DEB, into a scratch folder) and checks it:
# lintian reports no error, the control fields and dependencies are right, the changelog names the
# package's version, and the files a desktop user needs are in it.
set -euo pipefail
build=$1
version=$2
for tool in lintian desktop-file-validate dpkg-shlibdeps node; do
    command -v $tool >/dev/null || { echo "package_test: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
problem() {
    echo "package_test: $*"
    fail=1
}

(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; echo "package_test: cpack failed"; exit 1; }
deb=$scratch/q8tools_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls "$scratch"; echo "package_test: no package named $(basename "$deb")"; exit 1; }

# Errors fail; warnings and notes are shown for the record.
lintian --fail-on error --display-info "$deb" >"$scratch/lintian.out" 2>&1 || problem "lintian reports errors"
grep -v '^running with root privileges' "$scratch/lintian.out" || true
# The only misspellings lintian may find in the programs are the two kept messages (docs/packaging.md).
misspelled=$(grep 'spelling-error-in-binary' "$scratch/lintian.out" | grep -v -E 'spelling-error-in-binary (lable|occured) ' || true)
[[ -z $misspelled ]] || problem "lintian finds misspellings in the programs: $misspelled"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == q8tools ]] || problem "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || problem "Version is '$(field Version)'"
depends=$(field Depends)
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libgensio4 qt6-qpa-plugins libstdc++6 libc6; do
    [[ $depends =~ (^|, )"$needed"( |,|$) ]] || problem "Depends lacks $needed: $depends"
done

dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" ./usr
top_entry=$(gzip -dc "$scratch/usr/share/doc/q8tools/changelog.Debian.gz" | head -n 1)
[[ $top_entry == "q8tools ($version) "* ]] || problem "the changelog starts with '$top_entry'"
for file in bin/nimbrel bin/marlox bin/q8board share/q8tools/installation.ini share/q8tools/database/vizezo.zu \
            share/applications/nimbrel.desktop share/mime/packages/q8tools.xml \
            share/icons/hicolor/256x256/apps/nimbrel.png share/man/man1/nimbrel.1.gz \
            share/doc/q8tools/copyright share/doc/q8tools/nimbrel.html share/doc/q8tools/examples/counter.asm \
            share/q8tools/editors/q8-debug-0.1.0.vsix; do
    [[ -f $scratch/usr/$file ]] || problem "not in the package: /usr/$file"
done
desktop-file-validate "$scratch/usr/share/applications/nimbrel.desktop" || problem "desktop-file-validate"
# The desktop entry starts the program the package puts on PATH, and claims the workspace type.
grep -q -x 'Exec=nimbrel %f' "$scratch/usr/share/applications/nimbrel.desktop" || problem "desktop entry's Exec line"
mime=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$scratch/usr/share/applications/nimbrel.desktop")
grep -q "<mime-type type=\"$mime\">" "$scratch/usr/share/mime/packages/q8tools.xml" ||
    problem "the desktop entry's MIME type '$mime' is not the one defined"
# The extension's package is the one the build made from editors/vscode, whole.
vsix=$scratch/usr/share/q8tools/editors/q8-debug-0.1.0.vsix
if [[ -f $vsix ]]; then
    support=$(cd "$(dirname "$0")/../editors" && pwd)/vscode_support.js
    node -e 'const entries = require(process.argv[1]).readZip(process.argv[2]);
             const manifest = JSON.parse(entries.get("extension/package.json"));
             process.exit(manifest.name === "q8-debug" && entries.has("extension/extension.js") ? 0 : 1);' \
        "$support" "$vsix" || problem "the .vsix does not hold the extension"
fi
exit $fail
