#!/usr/bin/env bash
# Memory of listing a volume of a million files, against Sleuth Kit's fls on
# the same volume in the same run.
#
#   bench/million.sh [QSALVAGE]
#
# Makes an ext4 volume of BENCH_FILES (1000000) empty files in 1000 folders
# (mke2fs -d) inside a raw disk with an MBR, in /dev/shm, and times
# `qsalvage list --volume 0` against `fls -r -p` (both must name every file),
# with peak memory. PASS needs qsalvage's peak memory under 512 MiB. About
# 3 minutes and 1.5 GB of /dev/shm for a million files.
set -euo pipefail

repo_root=$(cd "$(dirname "$0")/.." && pwd)
bench_name=million.sh
# shellcheck source=bench/lib.sh
source "$repo_root/bench/lib.sh"
files=${BENCH_FILES:-1000000}
whole_numbers BENCH_FILES
need fls sleuthkit
need sfdisk fdisk
need mke2fs e2fsprogs
need python3 python3
need_gnu_time
resolve_qsalvage "${1:-}"

work=$(mktemp -d /dev/shm/qsalvage-bench-million.XXXXXX)
outputs=$work/out
on_exit remove_work_area

stage "an ext4 volume of $files files in 1000 folders"
python3 - "$work/tree" "$files" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for d in range(1000):
    os.makedirs(f"{root}/d{d:03}")
for i in range(count):
    open(f"{root}/d{i % 1000:03}/file-{i:07}.txt", "w").close()
EOF
mib=$(( files / 1000 + 64 ))
raw=$work/disk.raw
truncate -s $(( mib + 2 ))M "$raw"
printf 'label: dos\nstart=2048, type=83\n' | sfdisk -q "$raw"
mke2fs -q -t ext4 -I 128 -N $(( files + files / 8 + 2048 )) -E offset=1048576 -d "$work/tree" "$raw" ${mib}M
rm -rf "$work/tree"

stage "listing, qsalvage then fls"
run_timed "$work/qs.txt" "$qsalvage" list "$raw" --volume 0
qs_s=$run_seconds qs_kib=$run_rss_kib
run_timed "$work/fls.txt" fls -r -p -o 2048 "$raw"
fls_s=$run_seconds fls_kib=$run_rss_kib
qs_n=$(grep -c 'file-[0-9]*\.txt$' "$work/qs.txt" || true)
fls_n=$(grep -c 'file-[0-9]*\.txt$' "$work/fls.txt" || true)

printf '\nlisting an ext4 volume of %d files (target: qsalvage peak memory < 512 MiB)\n' "$files"
printf '%-9s %9s %10s %9s\n' tool seconds rss_MiB files
printf '%-9s %9s %10s %9s\n' qsalvage "$qs_s" $(( qs_kib / 1024 )) "$qs_n" fls "$fls_s" $(( fls_kib / 1024 )) "$fls_n"
ok=1
(( qs_n == files && fls_n == files )) || ok=0
(( qs_kib < 512 * 1024 )) || ok=0
read -r ratio _ < <(verdict_ratio "$qs_s" "$fls_s" 0.5)
printf 'time ratio %s, memory %s\n' "$ratio" "$( (( ok )) && echo PASS || echo FAIL)"
(( ok ))
