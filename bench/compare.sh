#!/usr/bin/env bash
# Every speed and memory goal in one table: runs the benchmarks below on
# one qsalvage binary, one after the other, and gathers their summaries.
# Each benchmark times qsalvage and its peer on the same input in the same
# run; this script only collects and judges what they printed.
#
#   bench/compare.sh [QSALVAGE]
#
#   export.sh   VHDX, VHD, VDI, VMDK of a 4 GiB disk, 60 % allocated, vs qemu-img
#   ntfs.sh     list and save, NTFS volume of 100 000 files, vs fls / tsk_recover
#   ext.sh      list and save, ext4 volume of 100 000 files, vs fls / tsk_recover
#   fat.sh      list and save, FAT32 volume of 100 000 files, vs fls / tsk_recover
#   carve.sh    a 1536 MiB disk of JPEG/PNG/PDF/ZIP files, vs PhotoRec
#   sparse.sh   a 64 TiB sparse VHDX and VDI: volumes, list, export, with memory
#   million.sh  listing an ext4 volume of 1 000 000 files, with memory
#
# BENCH_ONLY="export ext" runs some of them. BENCH_RUNS (default 3) goes to
# each. Every benchmark's whole output is kept in BENCH_LOG_DIR (default a
# new folder under the temp folder, named at the end). Takes about an hour.
set -euo pipefail

repo_root=$(cd "$(dirname "$0")/.." && pwd)
bench_name=compare.sh
# shellcheck source=bench/lib.sh
source "$repo_root/bench/lib.sh"
only=${BENCH_ONLY:-export ntfs ext fat carve sparse million}
runs=${BENCH_RUNS:-3}
whole_numbers BENCH_RUNS
resolve_qsalvage "${1:-}"
logs=${BENCH_LOG_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/qsalvage-compare.XXXXXX")}
mkdir -p "$logs"

rows=()
# row JOB PEER OURS_S PEER_S GOAL RSS_MIB [RSS_GOAL]: one line of the table.
# GOAL is the largest ratio ours / peer that passes; "-" when it is not judged.
row() {
    rows+=("$(awk -v job="$1" -v peer="$2" -v a="$3" -v b="$4" -v goal="$5" -v rss="$6" -v rgoal="${7:--}" 'BEGIN {
        ok = 1; r = "-"
        if (b + 0 > 0) r = sprintf("%.2f", a / b)
        if (goal != "-") ok = (b + 0 > 0 && r + 0 <= goal + 0)
        if (rgoal != "-" && rss + 0 >= rgoal + 0) ok = 0
        printf "%-30s %-14s %9s %9s %6s %6s %8s %8s  %s", job, peer, a, b, r, (goal == "-") ? "-" : "<=" goal,
               rss, (rgoal == "-") ? "-" : "<" rgoal, ok ? "PASS" : "FAIL"
    }')")
}
# run NAME ENV...: runs bench/NAME.sh with ENV, its output kept in the logs.
run() {
    local name=$1
    shift
    stage "$name.sh"
    env -u BENCH_FILES "$@" BENCH_RUNS="$runs" "$repo_root/bench/$name.sh" "$qsalvage" >"$logs/$name.txt" 2>"$logs/$name.err" ||
        log "$name.sh ended with status $? (see $logs/$name.err)"
}
# field FILE REGEX N: the Nth number of the first line matching REGEX.
field() { grep -E -m1 "$2" "$1" | grep -oE '[0-9]+(\.[0-9]+)?' | sed -n "${3}p"; }

for name in $only; do
    case $name in
    export)
        run export
        for fmt in vhdx vhd vdi vmdk; do
            line=$(grep -E "^$fmt " "$logs/export.txt" || true)
            [[ -n $line ]] || continue # not in BENCH_FORMATS
            read -r _ peer ours _ rss _ _ floor _ <<<"$line"
            row "export $fmt (4 GiB, 60 %)" "qemu-img" "$ours" "$peer" 0.5 "$rss" 64
            # What the kernel's own sparse copy of the same bytes takes: the bound.
            row "  same bytes by cp --sparse" "(the floor)" "$ours" "$floor" - -
        done
        ;;
    ntfs)
        run ntfs BENCH_FILES=100000
        f=$logs/ntfs.txt
        row "list NTFS 100k" "fls -r -p" "$(field "$f" '^list  \(' 2)" "$(field "$f" '^list  \(' 1)" 0.5 \
            "$(field "$f" 'list  peak RSS' 1)" 512
        row "save NTFS 100k" "tsk_recover" "$(field "$f" '^save  \(' 2)" "$(field "$f" '^save  \(' 1)" 0.5 -
        ;;
    ext | fat)
        run "$name" BENCH_FOLDERS=100 BENCH_FILES_PER_FOLDER=1000
        f=$logs/$name.txt
        label=$([[ $name == ext ]] && echo ext4 || echo FAT32)
        row "list $label 100k" "fls -r -p" "$(field "$f" '^list: qsalvage [0-9.]+ s' 1)" \
            "$(field "$f" '^list: qsalvage [0-9.]+ s' 2)" 0.5 "$(field "$f" '^list: qsalvage max RSS' 1)" 512
        row "save $label 100k" "tsk_recover" "$(field "$f" '^save: qsalvage [0-9.]+ s' 1)" \
            "$(field "$f" '^save: qsalvage [0-9.]+ s' 2)" 0.5 -
        ;;
    carve)
        run carve BENCH_DISK_MIB=1536
        f=$logs/carve.txt
        ours=$(field "$f" '^time: qsalvage' 1)
        row "carve 1.5 GiB" "photorec" "$ours" "$(field "$f" '^time: qsalvage' 2)" 0.1 -
        rate=$(awk -v s="$ours" 'BEGIN { if (s > 0) printf "%.2f", 1536 * 1048576 / s / 1e9; else print 0 }')
        rows+=("$(printf '%-30s %-14s %9s %9s %6s %6s %8s %8s  %s' "carve rate (GB/s)" - "$rate" - - ">=1.5" - - \
            "$(awk -v r="$rate" 'BEGIN { print (r >= 1.5) ? "PASS" : "FAIL" }')")")
        ;;
    sparse)
        run sparse
        while read -r block job ours peer _ result; do
            [[ $job == export ]] || peer=-
            rss=$(awk -v b="$block" -v j="$job" '$1 == b && $2 == j { print $4 }' "$logs/sparse.txt")
            if [[ $job == export && $peer == ">"* ]]; then
                # The peer was stopped: ours passes when it finished first.
                rows+=("$(printf '%-30s %-14s %9s %9s %6s %6s %8s %8s  %s' "$job 64 TiB $block" \
                    qemu-img "$ours" "$peer" "<$(awk -v a="$ours" -v b="${peer#>}" 'BEGIN { printf "%.2f", a / b }')" \
                    "<=0.5" "$rss" "<64" "$result")")
            else
                row "$job 64 TiB $block" "$([[ $job == export ]] && echo qemu-img || echo -)" "$ours" \
                    "$peer" "$([[ $peer == - ]] && echo - || echo 0.5)" "$rss" 64
            fi
        done < <(grep -E '^(vhdx|vdi)-' "$logs/sparse.txt" | awk '{ print $1, $2, $3, $5, $6, $7 }')
        ;;
    million)
        run million
        f=$logs/million.txt
        row "list ext4 1 000 000 files" "fls -r -p" "$(field "$f" '^qsalvage ' 1)" "$(field "$f" '^fls ' 1)" 0.5 \
            "$(field "$f" '^qsalvage ' 2)" 512
        ;;
    *) die "unknown benchmark '$name' in BENCH_ONLY" ;;
    esac
done

printf '\nqsalvage against its peers, best of %d runs each (the logs: %s)\n' "$runs" "$logs"
printf '%-30s %-14s %9s %9s %6s %6s %8s %8s  %s\n' job peer ours_s peer_s ratio goal rss_MiB rss_goal result
printf '%s\n' "${rows[@]}"
