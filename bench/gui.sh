#!/usr/bin/env bash
# How long qsalvage-gui keeps its own thread from answering while it works:
# the worst event-loop delay while the scan page scans a 4 GiB disk (the
# standard scan, then the advanced mode's search of the whole volume) and
# while it lists a folder of 10 000 files and previews one of them (the
# preview stays open through the advanced scan). Target: under 100 ms each.
# There is no peer: the figure is the page's alone.
#
# Usage: bench/gui.sh [QSALVAGE_GUI_TOOLS_BINARY]
#
# The pages are driven by qsalvage-gui-tools, built from the wizard's own
# code. Without an argument a Release build of it is made (and kept) in
# $BENCH_BUILD_DIR, default ${TMPDIR:-/tmp}/qsalvage-bench-build. It runs on
# Qt's offscreen platform, so no display is needed.
#
# The disk is built without root: mkfs.fat writes a FAT32 volume into the
# partition of a plain file and mtools fills it with one folder of
# BENCH_BIG_FOLDER files and BENCH_FOLDERS folders of 500 more. The pages
# read the raw disk, so the whole-volume search reads all 4 GiB. The
# VHDX of it is kept in $BENCH_CACHE_DIR (default build/bench-cache).
#
# Knobs (environment):
#   BENCH_DISK_MIB    virtual disk size in MiB          (default 4096)
#   BENCH_BIG_FOLDER  files in the folder that is listed (default 10000)
#   BENCH_FOLDERS     other folders of 500 files         (default 20)
#   BENCH_SEED        seed of sizes and contents         (default 20240607)
#   BENCH_RUNS        runs; the worst delay of all counts (default 3)
#   BENCH_REBUILD=1   build the disk again even if it is cached
#   BENCH_STRICT=1    exit 3 when the target is missed
set -euo pipefail
export LC_ALL=C

readonly DELAY_TARGET_MS=100
readonly DISK_MIB=${BENCH_DISK_MIB:-4096}
readonly BIG_FOLDER=${BENCH_BIG_FOLDER:-10000}
readonly FOLDERS=${BENCH_FOLDERS:-20}
readonly SEED=${BENCH_SEED:-20240607}
readonly RUNS=${BENCH_RUNS:-3}
readonly PART_START=2048

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$script_dir/.." && pwd)
bench_name=gui.sh
# shellcheck source=bench/lib.sh
source "$repo_root/bench/lib.sh"

whole_numbers DISK_MIB BIG_FOLDER FOLDERS SEED RUNS
need mkfs.fat dosfstools
need mcopy mtools
need sfdisk fdisk
need qemu-img qemu-utils
need python3 python3

gui=${1:-}
if [[ -z $gui ]]; then
    need cmake cmake
    need ninja ninja-build
    build_dir=${BENCH_BUILD_DIR:-${TMPDIR:-/tmp}/qsalvage-bench-build}
    log "building qsalvage and qsalvage-gui-tools (Release) in $build_dir"
    cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQIS_BUILD_TESTS=OFF >/dev/null ||
        die "cmake configure failed"
    ninja -C "$build_dir" qsalvage qsalvage-gui-tools >/dev/null || die "build failed (qsalvage-gui-tools needs qt6-base-dev)"
    gui=$build_dir/qsalvage-gui-tools
    qsalvage=$build_dir/qsalvage
else
    qsalvage=$(dirname "$gui")/qsalvage
fi
[[ -x $gui ]] || die "$gui is not an executable"
[[ -x $qsalvage ]] || die "qsalvage is expected beside $gui"

make_work_area gui
on_exit remove_work_area
note_load

build_disk() { # RAW : sets made_files, made_folders
    local raw=$1 part_sectors=$(( DISK_MIB * 2048 - PART_START ))
    truncate -s "$(( DISK_MIB * 1024 * 1024 ))" "$raw"
    printf 'label: dos\nlabel-id: 0x51a1be4d\nstart=%d, type=c\n' "$PART_START" | sfdisk --quiet "$raw" >/dev/null
    mkfs.fat -F 32 -S 512 -s 8 -h "$PART_START" --offset "$PART_START" -n QSGUI --invariant \
        "$raw" $(( part_sectors / 2 )) >"$work/mkfs.log" 2>&1 || { cat "$work/mkfs.log" >&2; die "mkfs.fat failed"; }
    mkdir -p "$work/stage"
    python3 - "$work/stage" "$BIG_FOLDER" "$FOLDERS" "$SEED" <<'EOF'
import os, random, sys
root, big, folders, seed = sys.argv[1], *map(int, sys.argv[2:5])
rng = random.Random(seed)
def fill(folder, count):
    os.makedirs(folder)
    for i in range(count):
        # Short upper-case names need no long-name entries, which mtools
        # would check against every name already in the folder.
        with open(os.path.join(folder, "F%07d.DAT" % i), "wb") as f:
            f.write(rng.randbytes(rng.randint(100, 4000)))
fill(os.path.join(root, "BIG"), big)
for k in range(folders):
    fill(os.path.join(root, "FOLDERS", "F%02d" % k), 500)
EOF
    MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "$raw@@$(( PART_START * 512 ))" \
        "$work/stage/BIG" "$work/stage/FOLDERS" ::/ || die "mcopy failed"
    rm -rf -- "$work/stage"
    made_files=$(( BIG_FOLDER + FOLDERS * 500 ))
    made_folders=$(( FOLDERS + 2 ))
}

describe_disk() { # RAW
    log "   $made_files files; the folder BIG holds $BIG_FOLDER"
    echo "$(head -n 1 "$work/mkfs.log"), $(mcopy --version | head -n 1), $(qemu-img --version | head -n 1)"
}

params="disk_mib=$DISK_MIB big_folder=$BIG_FOLDER folders=$FOLDERS seed=$SEED part_start=$PART_START"
key=$( { echo "$params"; declare -f build_disk; } | sha256sum | cut -c1-16)
cached_disk gui "$key" $(( DISK_MIB / 16 + 256 )) \
    "building a $DISK_MIB MiB MBR disk, FAT32 at sector $PART_START, one folder of $BIG_FOLDER files"
have_tsk_recover=0
raw_from_vhdx

volume_0_is '^FAT32$' || fail "qsalvage does not see volume 0 as FAT32"

worst_scan=0 worst_list=0 worst_search=0 worst_preview=0
for (( run = 1; run <= RUNS; ++run )); do
    stage "run $run of $RUNS"
    out=$(QT_QPA_PLATFORM=offscreen "$gui" --event-loop-delay "$raw" 0 BIG 2>"$work/gui.err") ||
        { cat "$work/gui.err" >&2; fail "qsalvage-gui did not get through the pages: $out"; }
    log "$out"
    grep -q "^listing BIG ($BIG_FOLDER files)" <<<"$out" || fail "the folder BIG was not listed whole"
    grep -q "^advanced scan" <<<"$out" || fail "the advanced scan did not run"
    grep -q "^preview of " <<<"$out" || fail "no file of BIG was previewed"
    worst() { awk -v p="$1" 'index($0, p) == 1 { sub(/.*delay /, ""); sub(/ ms.*/, ""); print }' <<<"$out"; }
    max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }
    worst_scan=$(max "$worst_scan" "$(worst "standard scan")")
    worst_list=$(max "$worst_list" "$(worst "listing BIG")")
    worst_search=$(max "$worst_search" "$(worst "advanced scan")")
    worst_preview=$(max "$worst_preview" "$(worst "preview of ")")
done

stage "result ($RUNS runs, $DISK_MIB MiB disk, $made_files files)"
missed=0
report() { # WHAT MS
    local verdict=met
    awk -v v="$2" -v t="$DELAY_TARGET_MS" 'BEGIN { exit !(v < t) }' || { verdict=MISSED; missed=1; }
    printf '%-44s worst event-loop delay %7.1f ms   (target < %d ms: %s)\n' "$1" "$2" "$DELAY_TARGET_MS" "$verdict"
}
report "standard scan of the 4 GiB disk" "$worst_scan"
report "advanced scan, a preview open beside it" "$worst_search"
report "listing a folder of $BIG_FOLDER files" "$worst_list"
report "previewing one of its files" "$worst_preview"
if (( missed )) && [[ ${BENCH_STRICT:-0} == 1 ]]; then
    exit 3
fi
