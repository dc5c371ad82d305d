#!/usr/bin/env bash
# Measures the tool on video (bench/stream_bench.cpp) in a Release build and
# writes the "Frame streams" section of BENCHMARKS.md from the run: frames a
# second from a pipe with 1, 4 and 8 workers, what bounds them, and one
# frame through the tool's input path. Exits 1 when a target is missed.
#   QUARN_BENCH_DIR          build folder (default build-bench)
#   QUARN_BENCH_REPETITIONS  repetitions per case (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUARN_BENCH_DIR:-build-bench}
repetitions=${QUARN_BENCH_REPETITIONS:-5}
json=$(mktemp)
trap 'rm -f "$json"' EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 6 --target quarn_stream_bench >/dev/null
load=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/quarn_stream_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 - "$json" "$load" "$(nproc)" "$repetitions" BENCHMARKS.md <<'PY'
import json, re, sys

runs, load, cores, repetitions, page = sys.argv[1:]
median = {}
for b in json.load(open(runs))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        group, variant, *_ = b["run_name"].split("/")
        median[(group, variant)] = b
pixels = 1920 * 1080

def fps(variant):
    b = median[("stream", variant)]
    return b["items_per_second"] / pixels

def ms(variant):
    return median[("tool_embed", variant)]["real_time"] / 1000

missed = []
one = fps("workers1")
lines = ["| workers | frames a second | × one worker |", "|---:|---:|---:|"]
for n in (1, 4, 8):
    lines.append(f"| {n} | {fps(f'workers{n}'):.0f} | {fps(f'workers{n}') / one:.2f} |")
speedup = fps("workers8") / one
if speedup < 6.0:
    missed.append(f"8 workers give {speedup:.2f} × one, target 6")
bounds = ["| the same saves | frames a second | × one thread |", "|---|---:|---:|",
          f"| pipe alone (frames read and dropped) | {fps('pipe-only'):.0f} | |"]
memoryOne = fps("memory1")
for n in (1, 4, 8):
    bounds.append(f"| from memory, {n} thread{'s' if n > 1 else ''}, no pipe | "
                  f"{fps(f'memory{n}'):.0f} | {fps(f'memory{n}') / memoryOne:.2f} |")
library, tool, command = ms("library"), ms("read+save"), ms("command")
ratio = tool / library
if ratio > 1.2:
    missed.append(f"the tool's read and save take {ratio:.2f} × the library call, target 1.2")
frame = [
    "| one 1920×1080 YUY2 frame to a quality-75 JPEG | ms | × library call |",
    "|---|---:|---:|",
    f"| the engine's save of the frame in memory (the library call) | {library:.2f} | 1.00 |",
    f"| the tool's path: the file read in one piece, then the same save | {tool:.2f} | {ratio:.2f} |",
    f"| `quarnmark embed` as a command: start, logo, read, save, exit | {command:.2f} | {command / library:.2f} |",
]
section = f"""## Frame streams

Written by `bash scripts/bench-streams.sh` (medians of {repetitions} interleaved
repetitions of `quarn_stream_bench`; {cores} cores, load average {load} when
it started; other work on the machine moves these figures). A stream is 64
frames of 1920×1080 YUY2 written into a pipe by a thread of the benchmark, as
a capture program writes them, and saved by `SaveFrameStream`, the code
behind `quarnmark embed --raw yuy2 --size 1920x1080 - 'still-%05d.jpg'`, at
quality 75 into a memory-backed folder. Target: 8 workers at least 6 × one.

{chr(10).join(lines)}

What bounds a stream beside its workers: one reader moves every frame
through the pipe, 4 MB a frame, and the saves themselves share the
processor's memory:

{chr(10).join(bounds)}

The pipe alone moves {fps('pipe-only'):.0f} frames a second here; 8 workers reach
{fps('workers8'):.0f}, {fps('workers8') / fps('pipe-only') * 100:.0f} % of that, while the same saves from memory
scale to {fps('memory8') / memoryOne:.2f} × one thread.

One frame as `quarnmark embed` saves it from a file (in memory-backed
folders). Target: the tool's path at most 1.2 × the library call.

{chr(10).join(frame)}

{"All targets met." if not missed else "Missed: " + "; ".join(missed) + "."}
"""
text = open(page).read()
pattern = re.compile(r"## Frame streams\n.*?(?=\n## |\Z)", re.S)
text = pattern.sub(section.rstrip("\n") + "\n", text) if pattern.search(text) \
    else text.rstrip("\n") + "\n\n" + section
open(page, "w").write(text)
print(section)
sys.exit(1 if missed else 0)
PY
