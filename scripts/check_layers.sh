#!/usr/bin/env bash
# Fails when a source file includes a header from a layer it must not depend on, or a layer's CMake target
# links a library of a layer it must not depend on: dependencies point one way only
# (docs/architecture.md), and nothing below the front end includes a Qt Widgets header.
# An include is checked however it is spelled: "layer/x.h", <layer/x.h>, or a relative "../layer/x.h"
# (resolved from the including file's folder).
# Usage: scripts/check_layers.sh [source-root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
root=$(cd "$root" && pwd)

# What each layer may use, itself included.
declare -A allowed=(
    [wire]="wire"
    [base]="wire base"
    [isa]="isa"
    [board]="wire isa board"
    [assembler]="assembler"
    [link]="wire base isa board link"
    [engine]="wire base isa link engine"
    [formats]="wire base link formats"
    [commands]="wire base isa link engine formats commands"
    [core]="wire base isa link engine formats commands core"
    [dap]="wire base isa link engine formats commands core dap"
    [config]="wire base config"
    [data]="wire base data"
    [frontend]="wire base isa board link engine formats commands core dap config data frontend"
)
# Qt headers a layer below the front end may use: Qt Core in the configuration store, Qt Core and Qt
# SerialPort in the link's serial backend, Qt Core's JSON in the debug adapter. Everything else there is
# the standard library.
qt_allowed='^(QByteArray|QCoreApplication|QDir|QFile|QFileInfo|QJsonArray|QJsonDocument|QJsonObject|QJsonParseError|QJsonValue|QSaveFile|QSerialPort|QSerialPortInfo|QSettings|QStandardPaths|QString|QStringList|QVariant|QtCore/.*|QtSerialPort/.*)$'
declare -A qt_layers=([config]=1 [link]=1 [dap]=1)
# Targets any layer may link: the DEFAULT chip's modules are generated data (one header of bytes that
# the data layer's generator writes at build time), not code of the data layer.
declare -A link_exempt=([q8_default_modules]=1)

failures=0
report() {
    echo "$1"
    failures=$((failures + 1))
}

# Sets `found` to the layer a quoted or angled include names, or to nothing (a header of the same folder,
# the standard library, a generated header). A relative path is resolved from the including file.
included_layer() {
    local file=$1 path=$2 first
    found=
    if [[ $path == ../* || $path == ./* ]]; then
        path=$(realpath -m -s "${file%/*}/$path")
        [[ $path == "$root"/* ]] || return 0
        path=${path#"$root"/}
    fi
    first=${path%%/*}
    if [[ $first != "$path" && -n ${allowed[$first]+set} ]]; then
        found=$first
    fi
}

check_include() {
    local layer=$1 file=$2 relative=$3 number=$4 path=$5 spelled=$6
    local found target
    included_layer "$file" "$path"
    target=$found
    [[ -n $target ]] || return 0
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
        report "$relative:$number: the $layer layer must not include from $target/ ($spelled)"
    fi
}

for layer in "${!allowed[@]}"; do
    [[ -d $root/$layer ]] || continue
    while IFS= read -r -d '' file; do
        relative=${file#"$root"/}
        while IFS= read -r line; do
            number=${line%%:*}
            text=${line#*:}
            if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                check_include "$layer" "$file" "$relative" "$number" "${BASH_REMATCH[1]}" "\"${BASH_REMATCH[1]}\""
            elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z0-9_/]*)\> ]]; then
                header=${BASH_REMATCH[1]}
                [[ $layer == frontend ]] && continue
                if [[ -z ${qt_layers[$layer]+set} || ! $header =~ $qt_allowed ]]; then
                    report "$relative:$number: the $layer layer must not include <$header>"
                fi
            elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
                check_include "$layer" "$file" "$relative" "$number" "${BASH_REMATCH[1]}" "<${BASH_REMATCH[1]}>"
            fi
        done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file")
    done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

# CMake: which layer defines each target, then what each layer's targets link. A CMake file is read
# with its comments removed and its lines joined, so a call may span lines.
declare -A target_layer=()
declare -A cmake_text=()
for layer in "${!allowed[@]}"; do
    [[ -d $root/$layer ]] || continue
    while IFS= read -r -d '' file; do
        text=$(sed -e 's/#.*$//' "$file" | tr '\n\t' '  ')
        cmake_text[$file]=$text
        while read -r name; do
            [[ -n $name ]] && target_layer[$name]=$layer
        done < <(grep -o -E '(add_library|add_executable)[[:space:]]*\([[:space:]]*[A-Za-z0-9_.+-]+' <<<"$text" |
            sed -E 's/.*\([[:space:]]*//')
    done < <(find "$root/$layer" -type f -name CMakeLists.txt -print0)
done
for file in "${!cmake_text[@]}"; do
    relative=${file#"$root"/}
    layer=${relative%%/*}
    while read -r call; do
        [[ -n $call ]] || continue
        words=${call#*(}
        words=${words%)}
        read -r -a names <<<"$words"
        for name in "${names[@]:1}"; do
            target=${target_layer[$name]:-}
            [[ -n $target && -z ${link_exempt[$name]+set} ]] || continue
            if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
                report "$relative: ${names[0]} (the $layer layer) must not link $name (the $target layer)"
            fi
        done
    done < <(grep -o -E 'target_link_libraries[[:space:]]*\([^)]*\)' <<<"${cmake_text[$file]}")
done

if ((failures > 0)); then
    echo "check_layers: $failures include(s) or link(s) cross a layer the wrong way (see docs/architecture.md)"
    exit 1
fi
echo "check_layers: every include and every link points down the layers"
