#!/usr/bin/env bash
# Client files benchmark: the launcher's check and downloads side by side with
# md5sum and curl on the same files, then the figures.
#
#   bash bench/client_files.sh [BUILD_DIR]      (default: build)
#
# Needs hyperfine, curl, md5sum, taskset and python3; about 2.2 GiB free in
# the temporary folder. The data set is deleted at the end.
set -euo pipefail

BUILD=$(realpath "${1:-build}")
SERVER="$BUILD/bench/halvora_bench_fileserver"
TOOL="$BUILD/bench/halvora_bench_repair"
for program in "$SERVER" "$TOOL"; do
    [[ -x "$program" ]] || { echo "missing $program: build first" >&2; exit 1; }
done

DATA=$(mktemp -d "${TMPDIR:-/tmp}/halvora-bench-XXXXXX")
SERVER_PID=""
cleanup() {
    if [[ -n "$SERVER_PID" ]]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$DATA"
}
trap cleanup EXIT

# Writes SET/info.json for the files under SET/files, with sizes and MD5s.
manifest() {
    local set=$1
    (cd "$DATA/$set/files" && find . -type f ! -name '.*' -printf '%P\n' | sort |
        xargs md5sum | while read -r hash name; do
            printf '{"Name":"%s","Bytes":%d,"Hash":"%s"}\n' "$name" "$(stat -c %s "$name")" "$hash"
        done) | paste -sd, | sed 's/^/[/; s/$/]/' > "$DATA/$set/info.json"
}

echo "Building the data sets in $DATA ..."
mkdir -p "$DATA/check/files" "$DATA/big/files" "$DATA/small/files"
# About 1 GiB in 300 files of 2 to 5 MiB.
for i in $(seq -w 0 299); do
    head -c $(( (2048 + (10#$i % 7) * 512) * 1024 )) /dev/urandom > "$DATA/check/files/part$i.pak"
done
head -c $((512 * 1024 * 1024)) /dev/urandom > "$DATA/big/files/big.pak"
for i in $(seq -w 0 999); do
    head -c 10240 /dev/urandom > "$DATA/small/files/s$i.dat"
done
for set in check big small; do manifest "$set"; done

"$SERVER" "$DATA" > "$DATA/port" &
SERVER_PID=$!
for _ in $(seq 100); do [[ -s "$DATA/port" ]] && break; sleep 0.05; done
BASE="http://127.0.0.1:$(head -1 "$DATA/port")"

# curl fetching the manifest and every file of SET over one connection.
curl_config() {
    local set=$1
    {
        echo 'create-dirs'
        echo "url = \"$BASE/$set/downloads/info.json\""
        echo "output = \"$DATA/out/curl/info.json\""
        (cd "$DATA/$set/files" && find . -type f -printf '%P\n' | sort) | while read -r name; do
            echo "url = \"$BASE/$set/downloads/client/$name\""
            echo "output = \"$DATA/out/curl/$name\""
        done
    } > "$DATA/$set-curl.txt"
}
curl_config big
curl_config small

CHECK_FILES=("$DATA"/check/files/*.pak)
run() { hyperfine --style basic --export-json "$DATA/$1.json" "${@:2}"; }

echo; echo "== Forced check of $(du -sh "$DATA/check/files" | cut -f1) in ${#CHECK_FILES[@]} files"
run check --warmup 1 --runs 5 \
    -n md5sum "md5sum ${CHECK_FILES[*]} > /dev/null" \
    -n launcher "$TOOL check $DATA/check/files $BASE/check"
run check1 --warmup 1 --runs 5 \
    -n "md5sum, one core" "taskset -c 0 md5sum ${CHECK_FILES[*]} > /dev/null" \
    -n "launcher, one core" "taskset -c 0 $TOOL check $DATA/check/files $BASE/check"

echo; echo "== Download of one 512 MiB file"
run big --warmup 1 --runs 5 --prepare "rm -rf $DATA/out" \
    -n curl "curl -sf --config $DATA/big-curl.txt" \
    -n launcher "$TOOL download $DATA/out/game $BASE/big"

echo; echo "== Download of 1,000 files of 10 KiB"
run small --warmup 1 --runs 5 --prepare "rm -rf $DATA/out" \
    -n curl "curl -sf --config $DATA/small-curl.txt" \
    -n launcher "$TOOL download $DATA/out/game $BASE/small"

rm -rf "$DATA/out"
"$TOOL" download "$DATA/out/game" "$BASE/big" > "$DATA/memory.txt"

python3 - "$DATA" <<'PY'
import json, sys
data = sys.argv[1]
results = {n: json.load(open(f"{data}/{n}.json"))["results"]
           for n in ("check", "check1", "big", "small")}
def means(name):
    return [r["mean"] for r in results[name]]
def cpu(name):
    return " vs ".join(f"{r['user'] + r['system']:.2f} s" for r in results[name])
check, check1, big, small = (means(n) for n in ("check", "check1", "big", "small"))
memory = dict(line.split(": ", 1) for line in open(f"{data}/memory.txt").read().splitlines())
idle, peak = int(memory["idle_rss_kib"]), int(memory["peak_rss_kib"])
print()
print("== Figures")
print(f"forced check, both cores: md5sum {check[0]:.2f} s, launcher {check[1]:.2f} s, "
      f"md5sum/launcher = {check[0] / check[1]:.2f} (goal >= 1, above 1 with two cores)")
print(f"forced check, one core:   md5sum {check1[0]:.2f} s, launcher {check1[1]:.2f} s, "
      f"md5sum/launcher = {check1[0] / check1[1]:.2f}")
print(f"512 MiB download: curl {512 / big[0]:.0f} MiB/s, launcher {512 / big[1]:.0f} MiB/s, "
      f"throughput ratio = {big[0] / big[1]:.2f} (goal >= 0.9)")
print(f"1,000 x 10 KiB:   curl {1000 / small[0]:.0f} files/s, launcher {1000 / small[1]:.0f} files/s, "
      f"throughput ratio = {small[0] / small[1]:.2f} (goal >= 0.9)")
print(f"CPU time (user + system, reference vs launcher): check {cpu('check')}, "
      f"one core {cpu('check1')}, 512 MiB {cpu('big')}, 1,000 files {cpu('small')}")
print(f"peak resident memory during the 512 MiB download: idle {idle / 1024:.1f} MiB, "
      f"peak {peak / 1024:.1f} MiB, above idle {(peak - idle) / 1024:.1f} MiB (goal < 64)")
PY
