#!/usr/bin/env bash
# Client files benchmark: the launcher's check and downloads side by side with
# md5sum and curl on the same files, then the figures. Downloads run against
# loopback servers that answer at once, and after 20 ms and 100 ms per
# request as distant servers do; curl fetches one file after another over one
# connection, and with --parallel over as many connections as the launcher.
#
#   bash bench/client_files.sh [BUILD_DIR]      (default: build)
#   CHECK=0 bash bench/client_files.sh          downloads only, without the check
#
# Needs hyperfine, curl, md5sum, taskset and python3; about 2.2 GiB free in
# the temporary folder. The data set is deleted at the end.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"

CHECK=${CHECK:-1}
BUILD=$(realpath "${1:-build}")
SERVER="$BUILD/bench/halvora_bench_fileserver"
TOOL="$BUILD/bench/halvora_bench_repair"
for program in "$SERVER" "$TOOL"; do
    [[ -x "$program" ]] || { echo "missing $program: build first" >&2; exit 1; }
done

CONNECTIONS=4  # the launcher's parallel transfers (app::kDownloadConnections)
DATA=$(mktemp -d "${TMPDIR:-/tmp}/halvora-bench-XXXXXX")
SERVER_PIDS=()
cleanup() {
    for pid in "${SERVER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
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
if [[ $CHECK == 1 ]]; then
    for i in $(seq -w 0 299); do
        head -c $(( (2048 + (10#$i % 7) * 512) * 1024 )) /dev/urandom > "$DATA/check/files/part$i.pak"
    done
fi
head -c $((512 * 1024 * 1024)) /dev/urandom > "$DATA/big/files/big.pak"
for i in $(seq -w 0 999); do
    head -c 10240 /dev/urandom > "$DATA/small/files/s$i.dat"
done
for set in big small; do manifest "$set"; done
if [[ $CHECK == 1 ]]; then manifest check; fi
# The same file, cut off at 90 % when asked for without a range.
ln -s big "$DATA/big-cut"

# Starts a file server answering after DELAY ms; prints its address.
start_server() {
    local delay=$1
    "$SERVER" "$DATA" "$delay" > "$DATA/port-$delay" &
    SERVER_PIDS+=($!)
    echo "http://127.0.0.1:$(halvora_wait_port_file "$DATA/port-$delay" 5)"
}
BASE=$(start_server 0)
BASE20=$(start_server 20)
BASE100=$(start_server 100)

# curl fetching the manifest and every file of SET from BASE, into NAME.txt.
curl_config() {
    local set=$1 base=$2 name=$3
    {
        echo 'create-dirs'
        echo "url = \"$base/$set/downloads/info.json\""
        echo "output = \"$DATA/out/curl/info.json\""
        (cd "$DATA/$set/files" && find . -type f -printf '%P\n' | sort) | while read -r file; do
            echo "url = \"$base/$set/downloads/client/$file\""
            echo "output = \"$DATA/out/curl/$file\""
        done
    } > "$DATA/$name.txt"
}
curl_config big "$BASE" big-curl
curl_config small "$BASE" small-curl
curl_config small "$BASE20" small20-curl
curl_config small "$BASE100" small100-curl
PARALLEL="--parallel --parallel-max $CONNECTIONS"

CHECK_FILES=("$DATA"/check/files/*.pak)
run() { hyperfine --style basic --export-json "$DATA/$1.json" "${@:2}"; }

if [[ $CHECK == 1 ]]; then
echo; echo "== Forced check of $(du -sh "$DATA/check/files" | cut -f1) in ${#CHECK_FILES[@]} files"
run check --warmup 1 --runs 5 \
    -n md5sum "md5sum ${CHECK_FILES[*]} > /dev/null" \
    -n launcher "$TOOL check $DATA/check/files $BASE/check"
run check1 --warmup 1 --runs 5 \
    -n "md5sum, one core" "taskset -c 0 md5sum ${CHECK_FILES[*]} > /dev/null" \
    -n "launcher, one core" "taskset -c 0 $TOOL check $DATA/check/files $BASE/check"
fi

echo; echo "== Download of one 512 MiB file"
run big --warmup 1 --runs 5 --prepare "rm -rf $DATA/out" \
    -n curl "curl -sf --config $DATA/big-curl.txt" \
    -n launcher "$TOOL download $DATA/out/game $BASE/big"

echo; echo "== Download of 1,000 files of 10 KiB"
run small --warmup 1 --runs 5 --prepare "rm -rf $DATA/out" \
    -n curl "curl -sf --config $DATA/small-curl.txt" \
    -n "curl --parallel" "curl -sf $PARALLEL --config $DATA/small-curl.txt" \
    -n launcher "$TOOL download $DATA/out/game $BASE/small"

echo; echo "== Download of 1,000 files of 10 KiB, 20 ms per request"
run small20 --runs 3 --prepare "rm -rf $DATA/out" \
    -n curl "curl -sf --config $DATA/small20-curl.txt" \
    -n "curl --parallel" "curl -sf $PARALLEL --config $DATA/small20-curl.txt" \
    -n launcher "$TOOL download $DATA/out/game $BASE20/small"

echo; echo "== Download of 1,000 files of 10 KiB, 100 ms per request"
run small100 --runs 1 --prepare "rm -rf $DATA/out" \
    -n curl "curl -sf --config $DATA/small100-curl.txt" \
    -n "curl --parallel" "curl -sf $PARALLEL --config $DATA/small100-curl.txt" \
    -n launcher "$TOOL download $DATA/out/game $BASE100/small"

echo; echo "== 512 MiB file cut off at 90 %, then the next run"
rm -rf "$DATA/out"
"$TOOL" download "$DATA/out/game" "$BASE/big-cut" > "$DATA/cut-first.txt" || true
before=$(curl -sf "$BASE/stats")
"$TOOL" download "$DATA/out/game" "$BASE/big-cut" > "$DATA/cut-second.txt"
after=$(curl -sf "$BASE/stats")
cmp -s "$DATA/out/game/big.pak" "$DATA/big/files/big.pak"
echo "first run: $(head -1 "$DATA/cut-first.txt"); next run: $(head -1 "$DATA/cut-second.txt")"
echo "resent_bytes: $((after - before))" > "$DATA/resume.txt"

rm -rf "$DATA/out"
"$TOOL" download "$DATA/out/game" "$BASE/big" > "$DATA/memory.txt"
rm -rf "$DATA/out"
"$TOOL" download "$DATA/out/game" "$BASE20/small" > "$DATA/memory-small.txt"

python3 - "$DATA" "$CHECK" <<'PY'
import json, sys
data, with_check = sys.argv[1], sys.argv[2] == "1"
names = ("check", "check1") if with_check else ()
results = {n: json.load(open(f"{data}/{n}.json"))["results"]
           for n in names + ("big", "small", "small20", "small100")}
def means(name):
    return [r["mean"] for r in results[name]]
def cpu(name):
    return " vs ".join(f"{r['user'] + r['system']:.2f} s" for r in results[name])
big = means("big")
def memory(name):
    fields = dict(line.split(": ", 1) for line in open(f"{data}/{name}.txt").read().splitlines())
    idle, peak = int(fields["idle_rss_kib"]), int(fields["peak_rss_kib"])
    return f"idle {idle / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB, above idle {(peak - idle) / 1024:.1f} MiB"
print()
print("== Figures")
if with_check:
    check, check1 = means("check"), means("check1")
    print(f"forced check, both cores: md5sum {check[0]:.2f} s, launcher {check[1]:.2f} s, "
          f"md5sum/launcher = {check[0] / check[1]:.2f} (goal >= 1, above 1 with two cores)")
    print(f"forced check, one core:   md5sum {check1[0]:.2f} s, launcher {check1[1]:.2f} s, "
          f"md5sum/launcher = {check1[0] / check1[1]:.2f}")
    print(f"CPU time of the check (user + system, md5sum vs launcher): both cores {cpu('check')}, "
          f"one core {cpu('check1')}")
print(f"512 MiB download: curl {512 / big[0]:.0f} MiB/s, launcher {512 / big[1]:.0f} MiB/s, "
      f"throughput ratio = {big[0] / big[1]:.2f} (goal >= 0.9)")
for name, label in (("small", "no delay"), ("small20", "20 ms"), ("small100", "100 ms")):
    seq, par, ours = means(name)
    print(f"1,000 x 10 KiB, {label}: curl {seq:.2f} s, curl --parallel {par:.2f} s, "
          f"launcher {ours:.2f} s; curl/launcher = {seq / ours:.2f}, "
          f"curl --parallel/launcher = {par / ours:.2f}")
print("  goals at 20 ms: curl/launcher >= 3, curl --parallel/launcher >= 1")
resent = int(open(f"{data}/resume.txt").read().split(": ")[1])
whole = 512 * 1024 * 1024
print(f"512 MiB cut at 90 %: the next run fetched {resent / 1048576:.1f} MiB "
      f"(goal <= {(whole - whole // 10 * 9 + 65536) / 1048576:.1f} MiB: the last 10 % and one chunk)")
print(f"CPU time of the downloads (user + system): 512 MiB {cpu('big')} (curl vs launcher), "
      f"1,000 files {cpu('small')} (curl vs curl --parallel vs launcher)")
print(f"peak resident memory, 512 MiB download: {memory('memory')} (goal < 64 above idle)")
print(f"peak resident memory, 1,000 files at 20 ms: {memory('memory-small')} (goal < 64 above idle)")
PY
