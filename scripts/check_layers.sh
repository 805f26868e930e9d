#!/usr/bin/env bash
# Fails when a source file includes a header from a layer it must not depend on: dependencies point one
# way only (docs/architecture.md), and nothing below the front end includes a Qt Widgets header.
# Usage: scripts/check_layers.sh [source-root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# What each layer may include from, itself included.
declare -A allowed=(
    [base]="base"
    [isa]="isa"
    [board]="isa board"
    [assembler]="assembler"
    [link]="base isa board link"
    [engine]="base isa link engine"
    [formats]="base link formats"
    [commands]="base isa link engine formats commands"
    [core]="base isa link engine formats commands core"
    [dap]="base isa link engine formats commands core dap"
    [config]="base config"
    [data]="base data"
    [frontend]="base isa board link engine formats commands core dap config data frontend"
)
# Qt headers a layer below the front end may use: Qt Core in the configuration store, Qt Core and Qt
# SerialPort in the link's serial backend, Qt Core's JSON in the debug adapter. Everything else there is
# the standard library.
qt_allowed='^(QByteArray|QCoreApplication|QDir|QFile|QFileInfo|QJsonArray|QJsonDocument|QJsonObject|QJsonParseError|QJsonValue|QSaveFile|QSerialPort|QSerialPortInfo|QSettings|QStandardPaths|QString|QStringList|QVariant|QtCore/.*|QtSerialPort/.*)$'
declare -A qt_layers=([config]=1 [link]=1 [dap]=1)

failures=0
report() {
    echo "$1"
    failures=$((failures + 1))
}

for layer in "${!allowed[@]}"; do
    [[ -d $root/$layer ]] || continue
    while IFS= read -r -d '' file; do
        relative=${file#"$root"/}
        while IFS= read -r line; do
            number=${line%%:*}
            text=${line#*:}
            if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_0-9]+)/ ]]; then
                target=${BASH_REMATCH[1]}
                [[ -n ${allowed[$target]+set} ]] || continue
                if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
                    report "$relative:$number: the $layer layer must not include from $target/"
                fi
            elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z0-9_/]*)\> ]]; then
                header=${BASH_REMATCH[1]}
                [[ $layer == frontend ]] && continue
                if [[ -z ${qt_layers[$layer]+set} || ! $header =~ $qt_allowed ]]; then
                    report "$relative:$number: the $layer layer must not include <$header>"
                fi
            fi
        done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file")
    done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

if ((failures > 0)); then
    echo "check_layers: $failures include(s) cross a layer the wrong way (see docs/architecture.md)"
    exit 1
fi
echo "check_layers: every include points down the layers"
