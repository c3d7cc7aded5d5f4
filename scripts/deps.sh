# shellcheck shell=bash
# What building and running nuvok needs on a Debian machine, shared by
# scripts/test.sh and scripts/run.sh (sourced, not run).
#
#   nuvok_install_packages          installs the Debian packages that are missing
#   nuvok_fetch_zlib_source DIR I   Debian's zlib source (minizip for Windows)
#                                   into DIR/deps/zlib; I=0 changes no apt sources
#
# Both run with errexit in force and return non-zero on failure.

nuvok_packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
                libz-mingw-w64-dev zlib1g-dev libminizip-dev googletest libbenchmark-dev
                wine64 wine xvfb xauth x11-apps x11-utils libgl1-mesa-dri imagemagick ccache dpkg-dev
                z80asm clang libclang-rt-dev llvm fonts-ipafont-gothic pasmo as31 cc65
                sdcc sdcc-ucsim srecord cbios sox)

nuvok_sudo=()
if ((EUID != 0)); then
    nuvok_sudo=(sudo)
fi

nuvok_install_packages() {
    local missing=() p
    for p in "${nuvok_packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if ((${#missing[@]} == 0)); then
        echo "all packages present"
        return 0
    fi
    echo "installing: ${missing[*]}"
    "${nuvok_sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    "${nuvok_sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"
}

# Source entries for the same archive as the binary ones, so that
# `apt-get source` works.
nuvok_enable_deb_src() {
    # shellcheck disable=SC2016 # apt's own format string
    if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
        return 0
    fi
    local deb822=/etc/apt/sources.list.d/debian.sources
    if [[ -f $deb822 ]]; then
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ {
                 out = ""
                 n = split($0, lines, "\n")
                 for (i = 1; i <= n; i++) {
                     if (lines[i] ~ /^#/) continue
                     if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
                     out = out lines[i] "\n"
                 }
                 printf "%s\n", out
             }' "$deb822" | "${nuvok_sudo[@]}" tee /etc/apt/sources.list.d/nuvok-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed 's/^deb /deb-src /' |
            "${nuvok_sudo[@]}" tee /etc/apt/sources.list.d/nuvok-deb-src.list >/dev/null
    fi
    echo "added deb-src entries:"
    cat /etc/apt/sources.list.d/nuvok-deb-src.* 2>/dev/null
}

# Tries the source versions the archive lists, newest first: an index can
# name a version that its pool no longer (or does not yet) serve, which is
# usual (a security update listed beside the release) and no error. apt's
# own lines ("Err:", "E: Failed to fetch ...") are only shown when no
# version could be downloaded at all.
nuvok_download_zlib_source() {
    local dl=$1 v said tried=()
    said=$(mktemp)
    for v in $(apt-cache showsrc zlib 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V); do
        rm -rf "$dl"
        mkdir -p "$dl"
        if (cd "$dl" && apt-get source --download-only "zlib=$v") >>"$said" 2>&1; then
            echo "zlib $v source downloaded"
            rm -f "$said"
            return 0
        fi
        tried+=("$v")
        echo "zlib $v is listed but the archive does not serve it; trying an older version"
    done
    echo "no zlib source could be downloaded (tried: ${tried[*]:-none listed}); apt-get said:" >&2
    cat "$said" >&2
    rm -f "$said"
    return 1
}

# minizip for Windows is compiled from Debian's zlib source package; it is
# fetched, never kept in the repository.
nuvok_fetch_zlib_source() {
    local build=$1 may_install=$2
    local dest=$build/deps/zlib dl=$build/deps/download
    if [[ -f $dest/contrib/minizip/unzip.c ]]; then
        echo "zlib sources present in $dest"
        return 0
    fi
    # shellcheck disable=SC2016 # apt's own format string
    if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources ||
       [[ -z $(apt-cache showsrc zlib 2>/dev/null) ]]; then
        if ((!may_install)); then
            echo "no deb-src index for zlib; run without --no-install to enable one" >&2
            return 1
        fi
        nuvok_enable_deb_src
        "${nuvok_sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    fi
    nuvok_download_zlib_source "$dl"
    local dsc=("$dl"/zlib_*.dsc)
    rm -rf "$dest"
    dpkg-source -x "${dsc[0]}" "$dest"
    test -f "$dest/contrib/minizip/unzip.c"
}

# The configure options of the Windows build (after the build directory).
nuvok_windows_cmake_options() {
    local root=$1 build=$2
    printf '%s\n' -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DNUVOK_ZLIB_SOURCE_DIR="$build/deps/zlib"
}
