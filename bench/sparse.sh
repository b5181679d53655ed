#!/usr/bin/env bash
# Memory and time on the largest image a VHDX can be: 64 TiB, nearly all of
# it never written, in 1 MiB blocks (a 512 MiB block table) and in the
# default 64 MiB blocks; and the same disk as a VDI (1 MiB blocks, a 256 MiB
# block map). The disk holds a GPT with one 64 MiB ext4 volume of
# BENCH_FILES (1000) files near its start and 8 MiB of data 40 TiB in.
#
#   bench/sparse.sh [QSALVAGE]
#
# Times `qsalvage volumes`, `list` and `export` (into /dev/shm, which keeps
# the 64 TiB output as holes), and `qemu-img convert -O raw` for export,
# with each one's peak memory. Targets: qsalvage's peak memory under 64 MiB
# for every job on both images (it must not grow with the disk's size), and
# export no slower than qemu-img (BENCH_PEER_LIMIT, 60 s, stops it). Needs qemu-img, qemu-io, sfdisk, mke2fs and
# GNU time; the work area is in /dev/shm (about 1.2 GB at most).
set -euo pipefail

repo_root=$(cd "$(dirname "$0")/.." && pwd)
bench_name=sparse.sh
# shellcheck source=bench/lib.sh
source "$repo_root/bench/lib.sh"
files=${BENCH_FILES:-1000}
peer_limit=${BENCH_PEER_LIMIT:-60}
whole_numbers BENCH_FILES BENCH_PEER_LIMIT
need qemu-img qemu-utils
need qemu-io qemu-utils
need sfdisk fdisk
need mke2fs e2fsprogs
need_gnu_time
resolve_qsalvage "${1:-}"

work=$(mktemp -d /dev/shm/qsalvage-bench-sparse.XXXXXX)
outputs=$work/out
on_exit remove_work_area

stage "a 64 TiB disk: GPT, a 64 MiB ext4 volume of $files files, 8 MiB at 40 TiB"
mkdir -p "$work/tree/docs"
for ((i = 0; i < files; i++)); do printf 'file %d\n' "$i" >"$work/tree/docs/f$i.txt"; done
raw=$work/disk.raw
truncate -s 64T "$raw"
printf 'label: gpt\nstart=2048, size=131072, type=linux\n' | sfdisk -q "$raw"
mke2fs -q -t ext4 -E offset=1048576 -d "$work/tree" "$raw" 64M
qemu-io -f raw -c "write -P 0x33 40T 8M" "$raw" >/dev/null
rm -rf "$work/tree"

printf '\nqsalvage on a 64 TiB sparse VHDX and VDI, seconds and peak memory (target < 64 MiB)\n'
printf '%-10s %-8s %9s %10s %9s %10s  %s\n' image job qsalvage_s rss_MiB peer_s peer_MiB result
verdicts=()
for kind in vhdx:1M vhdx:64M vdi:1M; do
    fmt=${kind%:*} block=${kind#*:}
    vhdx=$work/disk-$block.$fmt
    if [[ $fmt == vhdx ]]; then
        qemu-img convert -f raw -O vhdx -o block_size=$block "$raw" "$vhdx"
    else
        qemu-img convert -f raw -O vdi "$raw" "$vhdx" # 1 MiB blocks, a 256 MiB map
    fi
    for job in volumes list export; do
        case $job in
        volumes) run_timed /dev/null "$qsalvage" volumes "$vhdx" ;;
        list) run_timed "$work/list.txt" "$qsalvage" list "$vhdx" --gpt --volume 0 ;;
        export) run_timed /dev/null "$qsalvage" export "$vhdx" --output "$work/qs.img" ;;
        esac
        qs_s=$run_seconds qs_kib=$run_rss_kib
        peer_s=- peer_mib=- ok=1
        if [[ $job == list ]]; then
            listed=$(grep -c ' docs/f[0-9]*\.txt$' "$work/list.txt" || true)
            (( listed == files )) || { ok=0; log "listed $listed of $files files"; }
        elif [[ $job == export ]]; then
            # qemu-img walks all 64 Mi entries of the 1 MiB-block table one
            # by one (over 5 minutes here); it is stopped at BENCH_PEER_LIMIT.
            run_may_fail=1
            run_timed /dev/null timeout "$peer_limit" qemu-img convert -f "$fmt" -O raw "$vhdx" "$work/qemu.img"
            run_may_fail=0
            peer_s=$run_seconds peer_mib=$(( run_rss_kib / 1024 ))
            if (( run_failed )); then
                peer_s=">$peer_limit" peer_mib=-
                # Compared with the raw disk it was made from instead.
                rm -f "$work/qemu.img"
                ln -s "$raw" "$work/qemu.img"
            fi
            # The first 2 MiB (GPT and the volume's start) and the data at 40 TiB.
            for at in 0 $(( 40 << 20 )); do
                cmp <(dd if="$work/qs.img" bs=1M skip="$at" count=8 status=none) \
                    <(dd if="$work/qemu.img" bs=1M skip="$at" count=8 status=none) >/dev/null || ok=0
            done
            [[ $(stat -L -c %s "$work/qs.img") == $(stat -L -c %s "$work/qemu.img") ]] || ok=0
            [[ $peer_s == ">"* ]] || awk -v a="$qs_s" -v b="$peer_s" 'BEGIN { exit !(a <= b) }' || ok=0
            rm -f "$work/qs.img" "$work/qemu.img"
        fi
        (( qs_kib < 64 * 1024 )) || ok=0
        result=$( (( ok )) && echo PASS || echo FAIL)
        verdicts+=("$result")
        printf '%-10s %-8s %9s %10s %9s %10s  %s\n' "$fmt-$block" "$job" "$qs_s" "$(( qs_kib / 1024 ))" "$peer_s" "$peer_mib" "$result"
    done
    rm -f "$vhdx"
done
[[ " ${verdicts[*]} " != *" FAIL "* ]]
