#!/usr/bin/env bash
# Builds the Windows program (build/windows) as far as it needs and starts
# nuvok.exe under Wine with the Famicom system and its demo cartridge. Without
# an X display it runs inside Xvfb. Once the machine's picture shows (in the
# player's window, or, when the settings (nuvok.ini) name the debugger, in
# the debugger's window of the first screen, with the machine started as
# Run (F5) starts it) it saves a screenshot of the X screen
# (build/run/SYSTEM.png) and says where; on a real display the program then
# keeps running until it is closed, under Xvfb it is ended after the
# screenshot. A picture that never shows, a program that ends before, or a
# message of the program is a failure, with exit code 1: a message's text is
# printed and kept in build/run/SYSTEM.txt beside a screenshot of it.
#
# Usage: run.sh [options] [FILE]
#   FILE            a program or image for the system, opened as a file
#                   given on nuvok.exe's command line is (e.g. --system td4
#                   demo.td4; a disk image goes to the disk drive)
# Options:
#   --seconds N     wait at most N seconds for the picture (default 120)
#   --system NAME   start the system of config/NAME.ini instead; without
#                   FILE the Famicom, the ColecoVision, the Pyuta, the MSX,
#                   the sc-3000 family and both Neo Geo Pockets get their
#                   demo cartridges, the other systems start with what their
#                   descriptions load
#   --no-install    install no Debian packages and change no apt sources
#   -h, --help      this text
#
# The ColecoVision, the Pyuta and the Neo Geo Pockets need a BIOS that nuvok
# does not ship: when the program folder has no setup file for the system
# yet (setup/NAME.setup), run.sh writes one that puts the project's boot
# program (resource/demo/colecoboot.bin, pyutaboot.bin, ngpboot.rom) into
# the BIOS slot; the MSX gets Debian's C-BIOS when its setup names no BIOS.
# A BIOS chosen in Setup later stays in that file.
#
# Environment: NUVOK_RUN_WINEPREFIX, the Wine prefix of the program
# (default ~/.cache/nuvok/wineprefix-run, apart from the tests' prefix so that
# a test run and the program never end each other's Wine server);
# NUVOK_JOBS, the parallel jobs of the build (default: every core).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
program_dir=$build/windows/program
# What the program shows on the screen, as a Windows program tells it.
windows_tool=$build/windows/tools/windowlist/nkwindows.exe
shot_dir=$build/run
seconds=120
want_install=1
# The system to start and the file it opens:
# the Famicom and the sc-3000 family show nothing but their backdrop without
# a cartridge, so they get their demo cartridge unless a file is given.
system=famicom
file=

# The comment block at the top of this file, without its "#".
usage() {
    awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "${BASH_SOURCE[0]}"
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
        msx) file=Z:$program_dir/resource/demo/msxdemo.rom ;;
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

# 1 when the settings (nuvok.ini of the program folder) start the debugger,
# read as the program reads them: UTF-16 with its byte-order mark or plain
# text; a number in base 0 of which anything but 0 is 1, anything that is
# no number 0.
debugger_setting() {
    local ini=$program_dir/nuvok.ini text value
    [[ -f $ini ]] || { echo 0; return; }
    if [[ $(head -c 2 "$ini" | od -An -tx1 | tr -d ' \n') == fffe ]]; then
        text=$(iconv -f UTF-16 -t UTF-8 "$ini" 2>/dev/null)
    else
        text=$(cat "$ini")
    fi
    value=$(tr -d '\r' <<<"$text" | awk '
        /^[ \t]*\[/ { section = $0; gsub(/[ \t]/, "", section); next }
        section == "[config]" {
            key = $0; sub(/=.*$/, "", key); gsub(/[ \t]/, "", key)
            if (key == "debugger") { sub(/^[^=]*=/, ""); gsub(/^[ \t"]+|[ \t"]+$/, ""); print; exit }
        }')
    if [[ $value =~ ^(0[xX][0-9a-fA-F]+|[1-9][0-9]*|0[0-7]*)$ ]] && ((value != 0)); then
        echo 1
    else
        echo 0
    fi
}

# The titles the machine's first screen may have, one a line: its window's
# title in the description, or, for a string of the description ($N), the
# text of each of its languages.
screen_titles() {
    awk '
        /^\[/ { section = $0; next }
        section == "[module]" && /=[ \t]*window\(/ && !seen {
            seen = 1
            arg = $0
            sub(/^[^(]*\([ \t]*/, "", arg)
            if (arg ~ /^"/) { sub(/^"/, "", arg); sub(/".*$/, "", arg); print arg }
            else if (arg ~ /^\$[0-9]+/) { match(arg, /^\$[0-9]+/); wanted = substr(arg, 1, RLENGTH) }
            next
        }
        section ~ /^\[lang\./ && /^\$[0-9]+[ \t]*=/ {
            key = $0; sub(/[ \t]*=.*$/, "", key)
            text = $0; sub(/^[^=]*=[ \t]*"/, "", text); sub(/"[ \t\r]*$/, "", text)
            strings[key] = strings[key] "\n" text
        }
        END { if (wanted in strings) print substr(strings[wanted], 2) }
    ' "$root/config/$system.ini" | tr -d '\r'
}

# What the program shows, from nkwindows.exe (tools/windowlist): picture
# gets the geometry (WxH+X+Y) of the client area that shows the machine's
# picture (the player's main window, or in debugger mode the window of the
# first screen), message_title and message_text the title and the text of a
# message box of the program, each empty for none; main_shown is 1 once the
# main window shows.
read_program_windows() {
    picture='' message_title='' message_text='' main_shown=0
    local list kind geometry title text
    list=$("$root/scripts/wine-run.sh" "$windows_tool" 2>/dev/null | tr -d '\r') || return 0
    while IFS=$'\t' read -r kind geometry title text; do
        case $kind in
            message)
                if [[ -z $message_title$message_text ]]; then
                    message_title=$(printf '%b' "$title")
                    message_text=$(printf '%b' "$text")
                fi
                ;;
            main)
                main_shown=1
                ((debugger)) || picture=$geometry
                ;;
            window)
                if ((debugger)) && [[ -z $picture ]] && grep -qxF -- "$(printf '%b' "$title")" <<<"$picture_titles"; then
                    picture=$geometry
                fi
                ;;
        esac
    done <<<"$list"
}

# Pixels of the screenshot inside geometry (WxH+X+Y) whose colour is not
# the area's most common one: a window that shows no picture yet is one
# colour (black, or the machine's backdrop alone).
picture_pixels() {
    convert "$1" -crop "$2" +repage -format %c histogram:info:- 2>/dev/null |
        awk '{ n = $1 + 0; total += n; if (n > most) most = n } END { print total - most + 0 }'
}

# Runs the program, takes the screenshot; under Xvfb ends the program then.
run_program() {
    local headless=$1 shot=$shot_dir/$system.png said=$shot_dir/$system.txt
    mkdir -p "$shot_dir"
    rm -f "$shot" "$said"
    # The first run makes the Wine prefix, which takes longer than the wait
    # below; Wine's own command interpreter does that (and starts the Wine
    # server) before the program's time counts.
    "$root/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
    msx_default_bios
    debugger=$(debugger_setting)
    picture_titles=$(screen_titles)
    if ((debugger)); then
        echo "starting $program_dir/nuvok.exe in debugger mode (display $DISPLAY)"
    else
        echo "starting $program_dir/nuvok.exe (display $DISPLAY)"
    fi
    seed_boot_setup "$system"
    local args=(-system "$system")
    [[ -n $file ]] && args+=("$file")
    "$root/scripts/wine-run.sh" "$program_dir/nuvok.exe" "${args[@]}" &
    local pid=$! start=$SECONDS shown=0 message=0 started=0
    # The machine's picture is more than one colour (the td4's unlit LEDs are
    # dark red on black, the counter's digits red on dark grey): some
    # hundreds of pixels of the picture's area that differ from its main
    # colour tell it. A message box of the program means something went
    # wrong.
    while ((SECONDS - start < seconds)); do
        sleep 1
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "run.sh: the program ended before it showed the machine's picture" >&2
            break
        fi
        read_program_windows
        if [[ -n $message_title$message_text ]]; then
            message=1
            # The box is drawn by now; the picture behind it shows with it.
            sleep 1
            xwd -root -silent | convert xwd:- "$shot" 2>/dev/null || true
            break
        fi
        [[ -n $picture ]] || continue
        if ((debugger && !started)); then
            # The debugger comes up with the machine stopped: Run, as F5 does,
            # once its window shows (the picture's window may show first).
            ((main_shown)) || continue
            "$root/scripts/wine-run.sh" "$windows_tool" --run >/dev/null 2>&1 || true
            started=1
            continue
        fi
        xwd -root -silent | convert xwd:- "$shot" 2>/dev/null || continue
        if (($(picture_pixels "$shot" "$picture") >= 200)); then
            shown=1
            break
        fi
    done
    if ((shown)); then
        echo "screenshot: $shot (after $((SECONDS - start)) s)"
    elif ((message)); then
        printf '%s\n%s\n' "$message_title" "$message_text" >"$said"
        {
            echo "run.sh: the program shows a message instead of the machine's picture:"
            printf '%s\n' "$message_title" "$message_text" | sed 's/^/    /'
            echo "(kept in $said; screenshot: $shot)"
        } >&2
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

# The program, the module files, the demo programs and the tool that tells
# what the program shows; the tests are not needed to run it.
targets=(nuvok nuvok_demos nkwindows)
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
