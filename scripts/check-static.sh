#!/usr/bin/env bash
# Fails when a built .exe or .nkmod of a Windows build imports a MinGW runtime
# or zlib DLL: those files must run with no DLL beside them.
set -euo pipefail

build_dir=${1:?usage: check-static.sh <windows build dir>}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
forbidden='^(libgcc_s.*|libstdc\+\+.*|libwinpthread.*|zlib1|libz.*|libminizip.*)\.dll$'

mapfile -d '' files < <(find "$build_dir" \( -name CMakeFiles -o -name _deps \) -prune -o \
                              -type f \( -iname '*.exe' -o -iname '*.nkmod' \) -print0 | sort -z)
if ((${#files[@]} == 0)); then
    echo "check-static: no .exe or .nkmod under $build_dir" >&2
    exit 1
fi

bad=0
for f in "${files[@]}"; do
    dlls=$("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
    if [[ -z $dlls ]]; then
        echo "check-static: cannot read the imports of $f" >&2
        bad=1
        continue
    fi
    status=ok
    for dll in $dlls; do
        if [[ ${dll,,} =~ $forbidden ]]; then
            status=FAIL
            bad=1
        fi
    done
    echo "$status ${f#"$build_dir"/}: $dlls"
done
exit $bad
