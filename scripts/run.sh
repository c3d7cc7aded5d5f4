#!/usr/bin/env bash
# Builds the Windows program (build/windows) as far as it needs and starts
# nuvok.exe under Wine with the Famicom system and its demo cartridge. Without
# an X display it runs inside Xvfb. Once the window shows the machine's
# picture it saves a screenshot of the X screen (build/run/SYSTEM.png) and
# says where; on a real display the program then keeps running until it is
# closed, under Xvfb it is ended after the screenshot. A picture that never
# shows (or a program that ends before, or a message box of it) is a
# failure: the last screenshot is kept and the exit code is 1.
#
# Usage: run.sh [options] [FILE]
#   FILE            a program or image for the system, opened as a file
#                   dropped on the window is (e.g. --system td4 demo.td4)
# Options:
#   --seconds N     wait at most N seconds for the picture (default 120)
#   --system NAME   start the system of config/NAME.ini instead (with FILE,
#                   or none: the Famicom, the ColecoVision, the Pyuta, the
#                   sc-3000 family and both Neo Geo Pockets with their
#                   demo cartridges); the MSX gets
#                   Debian's C-BIOS as its BIOS when its setup names none
#   --no-install    install no Debian packages and change no apt sources
#
# The ColecoVision, the Pyuta and both Neo Geo Pockets need a BIOS that
# nuvok does not ship: when the program folder has no setup file for the
# system yet (setup/NAME.setup), run.sh writes one that puts the project's
# boot program (resource/demo/colecoboot.bin, pyutaboot.bin, ngpboot.rom)
# into the BIOS slot; a BIOS
# chosen in Setup later stays in that file.
#
# Environment: NUVOK_RUN_WINEPREFIX, the Wine prefix of the program
# (default ~/.cache/nuvok/wineprefix-run, apart from the tests' prefix so that
# a test run and the program never end each other's Wine server);
# NUVOK_JOBS, the parallel jobs of the build (default: every core).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
program_dir=$build/windows/program
shot_dir=$build/run
seconds=120
want_install=1
# The system to start and the file it opens:
# the Famicom and the sc-3000 family show nothing but their backdrop without
# a cartridge, so they get their demo cartridge unless a file is given.
system=famicom
file=

usage() {
    sed -n '2,31p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

# The boot program a system's BIOS slot takes (in the program folder).
system_boot() {
    case $1 in
        colecovision) echo resource/demo/colecoboot.bin ;;
        pyuta) echo resource/demo/pyutaboot.bin ;;
        ngpc | ngp) echo resource/demo/ngpboot.rom ;;
    esac
}

# A setup file for the system with the boot program in its first file slot
# (the BIOS), unless the program folder has one already: UTF-16LE with its
# byte-order mark, as the program writes them.
seed_boot_setup() {
    local name=$1 boot
    boot=$(system_boot "$name")
    [[ -n $boot ]] || return 0
    local setup=$program_dir/setup/$name.setup
    [[ -f $setup ]] && return 0
    mkdir -p "$program_dir/setup"
    { printf '\xff\xfe'; printf '[selectfile]\r\npath0 = "%s"\r\n' "$boot" | iconv -f UTF-8 -t UTF-16LE; } >"$setup"
    echo "wrote $setup: the boot program $boot in the BIOS slot"
}

inner=0
given_file=
system_given=0
while (($#)); do
    case $1 in
        --seconds) seconds=${2:?--seconds needs a number}; shift ;;
        --system) system=${2:?--system needs a name}; system_given=1; shift ;;
        --file) given_file=${2:?--file needs a path}; shift ;;
        --no-install) want_install=0 ;;
        --inner) inner=1 ;;
        -h | --help) usage; exit 0 ;;
        -*) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
        *)
            if [[ -n $given_file ]]; then
                echo "run.sh: one file at most ($given_file, $1)" >&2
                exit 2
            fi
            given_file=$1
            ;;
    esac
    shift
done

# The systems are the descriptions nuvok ships; a name that is none of them
# would leave the program to say so in a message box nobody may see.
systems=()
for description in "$root"/config/*.ini; do
    systems+=("$(basename "$description" .ini)")
done
if [[ ! -f $root/config/$system.ini ]]; then
    echo "run.sh: there is no system $system (config/$system.ini); the systems are: ${systems[*]}" >&2
    exit 2
fi
if [[ -z $given_file ]]; then
    # A relative path would be taken from the folder run.sh runs in.
    case $system in
        famicom) file=Z:$program_dir/resource/demo/famicom.nes ;;
        colecovision) file=Z:$program_dir/resource/demo/colecodemo.col ;;
        pyuta) file=Z:$program_dir/resource/demo/pyutademo.bin ;;
        sc-3000 | sg-1000) file=Z:$program_dir/resource/demo/segademo.sg ;;
        mastersystem) file=Z:$program_dir/resource/demo/smsdemo.sms ;;
        gamegear) file=Z:$program_dir/resource/demo/ggdemo.gg ;;
        ngpc | ngp) file=Z:$program_dir/resource/demo/ngpdemo.ngc ;;
    esac
fi
if [[ -n $given_file ]]; then
    if [[ ! -f $given_file ]]; then
        echo "run.sh: $given_file does not exist" >&2
        exit 2
    fi
    given_file=$(realpath "$given_file")
    # The program sees the Unix root as drive Z:.
    file=Z:$given_file
fi

export NUVOK_WINEPREFIX=${NUVOK_RUN_WINEPREFIX:-${HOME:-/tmp}/.cache/nuvok/wineprefix-run}

# The MSX starts only with a BIOS: without one named in its setup file
# (Setup, Files) it gets Debian's C-BIOS, as the tests use it. The setup
# file is UTF-16LE with its byte-order mark; a path already there is kept.
msx_default_bios() {
    local bios=/usr/share/cbios/cbios_main_msx1.rom setup=$program_dir/setup/msx.setup text=
    [[ $system == msx ]] || return 0
    if [[ ! -f $bios ]]; then
        echo "run.sh: $bios is missing (Debian package cbios): the MSX will say it has no BIOS" >&2
        return 0
    fi
    if [[ -f $setup ]]; then
        text=$(iconv -f UTF-16 -t UTF-8 "$setup" | tr -d '\r')
        # The BIOS is the description's first file slot: path0 of [selectfile].
        if awk '/^\[/ { inside = ($0 == "[selectfile]") } inside && /^path0[ \t]*=[ \t]*[^ \t]/ { found = 1 }
                END { exit !found }' <<<"$text"; then
            return 0
        fi
    fi
    mkdir -p "$program_dir/setup"
    text=$(awk -v bios="Z:$bios" '
        BEGIN { done = 0 }
        /^\[/ { if (inside && !done) { print "path0 = " bios; done = 1 } inside = ($0 == "[selectfile]") }
        inside && /^path0[ \t]*=/ { next }
        { print }
        END { if (!done) { if (!inside) print "[selectfile]"; print "path0 = " bios } }' <<<"$text")
    { printf '\xff\xfe'; printf '%s\r\n' "$text" | sed 's/\r*$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$setup.tmp"
    mv "$setup.tmp" "$setup"
    echo "the MSX's BIOS: $bios (in $setup)"
}

# The titles of the system's picture windows besides its screen (the LCD
# demo's LEDs, a VRAM viewer), one a line: windows of the program that are no
# message. A title may be a string of the description's languages ($N).
picture_window_titles() {
    awk '
        /^\[/ { section = $0; next }
        section == "[module]" && /=[ \t]*window\(/ {
            if (!screen_seen) { screen_seen = 1; next }
            arg = $0
            sub(/^[^(]*\([ \t]*/, "", arg)
            if (arg ~ /^"/) { sub(/^"/, "", arg); sub(/".*$/, "", arg); print arg }
            else if (arg ~ /^\$[0-9]+/) { match(arg, /^\$[0-9]+/); wanted[substr(arg, 1, RLENGTH)] = 1 }
            next
        }
        section ~ /^\[lang\./ && /^\$[0-9]+[ \t]*=/ {
            key = $0; sub(/[ \t]*=.*$/, "", key)
            text = $0; sub(/^[^=]*=[ \t]*"/, "", text); sub(/"[ \t\r]*$/, "", text)
            strings[key] = strings[key] "\n" text
        }
        END { for (key in wanted) if (key in strings) print substr(strings[key], 2) }
    ' "$root/config/$system.ini" | tr -d '\r'
}

# The program's mapped top-level windows: main_window gets the geometry
# (WxH+X+Y) of the one whose title starts with "nuvok", other_window the
# title of the first other titled one that is none of the system's picture
# windows (a message box); empty for none.
find_program_windows() {
    main_window=''
    other_window=''
    local line id name geometry
    local pattern='^ *(0x[0-9a-f]+) "(.*)": .*  ([0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+)  '
    while IFS= read -r line; do
        [[ $line =~ $pattern ]] || continue
        id=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]} geometry=${BASH_REMATCH[3]}
        [[ $(xwininfo -id "$id" 2>/dev/null) == *"Map State: IsViewable"* ]] || continue
        if [[ $name == nuvok* ]]; then
            [[ -n $main_window ]] || main_window=$geometry
        elif [[ -n $name && -z $other_window ]] && ! grep -qxF -- "$name" <<<"$picture_windows"; then
            other_window=$name
        fi
    done < <(xwininfo -root -children 2>/dev/null)
}

# Pixels of the screenshot inside geometry (WxH+X+Y) that are clearly
# coloured (saturation above 30 %) and not black (lightness above 5 %).
coloured_pixels() {
    convert "$1" -crop "$2" +repage -colorspace HSL \
        \( -clone 0 -channel G -separate -threshold 30% \) \( -clone 0 -channel B -separate -threshold 5% \) \
        -delete 0 -compose multiply -composite -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}

# Pixels of the screenshot inside geometry (WxH+X+Y) that are neither dark
# nor light (lightness 10-80 %): the greys of a monochrome screen, where the
# menu has only black and white.
grey_pixels() {
    convert "$1" -crop "$2" +repage -colorspace HSL -channel B -separate +channel \
        -fx '(u>0.1 && u<0.8)?1:0' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}

# The machine's picture is there: some hundreds of clearly coloured pixels,
# or on the monochrome Neo Geo Pocket, whose picture has no colour, some
# thousands of greys (a tenth of its screen).
picture_shown() {
    (($(coloured_pixels "$1" "$2") >= 200)) && return 0
    [[ $system == ngp ]] && (($(grey_pixels "$1" "$2") >= 2000))
}

# Runs the program, takes the screenshot; under Xvfb ends the program then.
run_program() {
    local headless=$1 shot=$shot_dir/$system.png
    mkdir -p "$shot_dir"
    rm -f "$shot"
    # The first run makes the Wine prefix, which takes longer than the wait
    # below; Wine's own command interpreter does that (and starts the Wine
    # server) before the program's time counts.
    "$root/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
    msx_default_bios
    picture_windows=$(picture_window_titles)
    echo "starting $program_dir/nuvok.exe (display $DISPLAY)"
    seed_boot_setup "$system"
    local args=(-system "$system")
    [[ -n $file ]] && args+=("$file")
    "$root/scripts/wine-run.sh" "$program_dir/nuvok.exe" "${args[@]}" &
    local pid=$! start=$SECONDS shown=0 message=
    # The machine's picture is colour in the main window (the td4's unlit
    # LEDs are dark red on black, the counter's digits red on dark grey),
    # where Xvfb's screen, the window's menu and the dialogs have none: some
    # hundreds of its pixels clearly coloured and not black tell it (the
    # monochrome hand-held's greys, see picture_shown). Another
    # window of the program (a message box) means something went wrong.
    while ((SECONDS - start < seconds)); do
        sleep 1
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "run.sh: the program ended before it showed the machine's picture" >&2
            break
        fi
        xwd -root -silent | convert xwd:- "$shot" 2>/dev/null || continue
        find_program_windows
        if [[ -n $other_window ]]; then
            message=$other_window
            break
        fi
        [[ -n $main_window ]] || continue
        if picture_shown "$shot" "$main_window"; then
            shown=1
            break
        fi
    done
    if ((shown)); then
        echo "screenshot: $shot (after $((SECONDS - start)) s)"
    elif [[ -n $message ]]; then
        echo "run.sh: the program shows a message (window \"$message\") instead of the machine's picture;" \
             "screenshot: $shot" >&2
    elif kill -0 "$pid" 2>/dev/null; then
        echo "run.sh: the window showed no machine picture within $seconds s; last screenshot: $shot" >&2
    fi
    if ((headless)) || ((!shown)); then
        # Nobody can use a program on a virtual screen: end it (and the Wine
        # server of this prefix) once the picture is taken.
        "$root/scripts/wine-run.sh" --stop-server
        wait "$pid" 2>/dev/null || true
        ((shown)) && return 0
        return 1
    fi
    echo "the program runs until its window is closed"
    wait "$pid"
}

if ((inner)); then
    run_program 1
    exit
fi

# shellcheck source=scripts/deps.sh
source "$root/scripts/deps.sh"
if ((want_install)); then
    nuvok_install_packages
fi
nuvok_fetch_zlib_source "$build" "$want_install"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mapfile -t windows_options < <(nuvok_windows_cmake_options "$root" "$build")
if [[ ! -f $build/windows/build.ninja ]]; then
    cmake -S "$root" -B "$build/windows" -G Ninja "${launcher[@]}" "${windows_options[@]}"
fi

# The program, the module files and the demo programs; the tests are not
# needed to run it.
targets=(nuvok nuvok_demos)
target_list=$(cmake --build "$build/windows" --target help)
for dir in "$root"/modules/*/; do
    name=$(basename "$dir")
    if grep -q "^$name:" <<<"$target_list"; then
        targets+=("$name")
    fi
done
cmake --build "$build/windows" -j "${NUVOK_JOBS:-$(nproc)}" --target "${targets[@]}"

if [[ -n ${DISPLAY:-} ]]; then
    run_program 0
else
    echo "no X display: running under Xvfb"
    inner_args=(--inner --seconds "$seconds")
    ((system_given)) && inner_args+=(--system "$system")
    [[ -n $given_file ]] && inner_args+=(--file "$given_file")
    xvfb-run -a -s "-screen 0 1024x768x24" "${BASH_SOURCE[0]}" "${inner_args[@]}"
fi
