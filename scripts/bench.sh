#!/usr/bin/env bash
# Builds the Release benchmarks, runs them with repetitions in random
# interleaving, and prints one table of median ratios against the targets.
# Exits 1 when a ratio misses its target.
#   QUARN_BENCH_DIR          build folder (default build-bench)
#   QUARN_BENCH_REPETITIONS  repetitions per case (default 7)
#   QUARN_BENCH_FILTER       regular expression of the cases (default all)
#   QUARN_BENCH_JSON         keep the raw results in this file
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUARN_BENCH_DIR:-build-bench}
repetitions=${QUARN_BENCH_REPETITIONS:-7}
filter=${QUARN_BENCH_FILTER:-.}
json=${QUARN_BENCH_JSON:-$(mktemp)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quarn_bench >/dev/null
"$build/bench/quarn_bench" --benchmark_filter="$filter" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 - "$json" <<'PY'
import json, sys

runs = json.load(open(sys.argv[1]))
median = {}  # (group, variant, case) -> microseconds
pixels = {}
for b in runs["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    group, variant, *rest = b["run_name"].split("/")
    case = "/".join(p for p in rest if p != "real_time")
    median[(group, variant, case)] = b["real_time"]
    pixels[case] = b["items_per_second"] * b["real_time"] * 1e-6

# group, what it is compared with (a variant of the group, or a group and
# variant), target on ours / baseline time (or one for each quality), label
rows = [
    ("embed", "codec", 1.10, "embedding / codec compression"),
    ("check", "codec", {"q75": 0.80, "q95": 0.95}, "checking / codec decompression"),
    ("careful", ("check", "codec"), None, "careful path / codec decompression"),
    ("yuy2", "libyuv", 1.00, "ConvertYuy2ToBgr / libyuv YUY2ToARGB"),
    ("yuy2", "memcpy", None, "ConvertYuy2ToBgr / memcpy of the output"),
    ("yuy2", "portable", None, "ConvertYuy2ToBgr / portable row"),
    ("bmp_mark", "memcpy", 1.50, "BMP marking + checksum / memcpy"),
    ("bmp_vote", "memcpy", 1.50, "BMP voting + checksum / memcpy"),
    ("call_embed", "codec", None, "QuarnEmbedWatermark_Jpg / codec + write"),
    ("call_extract", "codec", None, "QuarnExtractWatermark_Jpg / read + codec"),
    ("call_verify", "extract", 1.10, "QuarnVerifyStill / QuarnExtractWatermark_Jpg"),
    ("call_verify_bmp", "extract", 1.10, "QuarnVerifyStill / QuarnExtractWatermark_Bmp"),
    ("seal_jpeg", "unsealed", 1.10, "sealed JPEG embedding / unsealed"),
    ("seal_bmp", "unsealed", 3.00, "sealed BMP embedding / unsealed"),
    ("credentials_jpeg", "unsigned", 1.05, "C2PA-signed JPEG embedding / unsigned"),
    ("credentials_bmp", "unsigned", 1.50, "C2PA-signed BMP embedding / unsigned"),
    ("credentials_check", "unsigned+verify", 1.05, "C2PA-signed JPEG check / unsigned + verify"),
    ("credentials_manifest", "read+sha256+verify", None, "manifest alone / read + SHA-256 + verify"),
    ("seal_check", "read+hash", None, "seal check alone / read + BLAKE2b"),
    ("seal_check", "read+hash+verify", 1.00, "seal check alone / read + BLAKE2b + verify"),
    ("map_jpeg", "check", 1.10, "JPEG check + tamper map / check"),
    ("map_jpeg_edited", "check", 1.30, "the same, a box painted over in place"),
    ("map_jpeg_resaved", "check", 2.00, "the same, still saved again whole"),
    ("map_bmp", "check", 1.10, "BMP check + tamper map / check"),
    ("call_map", "verify", 1.10, "QuarnMapStill / QuarnVerifyStill"),
    ("striped_2", ("striped", "serial"), None, "JPEG save on 2 threads / on 1"),
    ("striped_4", ("striped", "serial"), None, "JPEG save on 4 threads / on 1"),
    ("striped_8", ("striped", "serial"), None, "JPEG save on 8 threads / on 1"),
    ("striped_all", ("striped", "serial"),
     {"1920x1080": 1.00, "3840x2160": 0.25, "7680x4320": 0.15},
     "JPEG save on every core / on 1"),
]
print(f"{'comparison':44} {'case':18} {'ours ns/px':>10} {'base ns/px':>10} {'ratio':>6}  target")
missed = 0
for group, base, target, label in rows:
    cases = sorted((c for (g, v, c) in median if g == group and v == "ours"),
                   key=lambda c: (pixels[c], c))
    baseGroup, baseVariant = base if isinstance(base, tuple) else (group, base)
    for case in cases:
        if (baseGroup, baseVariant, case) not in median:
            continue
        ours, theirs = median[(group, "ours", case)], median[(baseGroup, baseVariant, case)]
        ratio = ours / theirs
        verdict = ""
        # A target per quality or per frame size.
        goal = (target.get(case.split("/")[-1], target.get(case.split("/")[0]))
                if isinstance(target, dict) else target)
        if goal is not None:
            ok = ratio <= goal
            missed += not ok
            verdict = f"<= {goal:.2f} {'met' if ok else 'MISSED'}"
        print(f"{label:44} {case:18} {ours * 1e3 / pixels[case]:10.3f} "
              f"{theirs * 1e3 / pixels[case]:10.3f} {ratio:6.2f}  {verdict}")
lock, call = median.get(("call_lock", "ours", "uncontended")), median.get(("call_lock", "bmp", "uncontended"))
if lock is not None and call is not None:
    print(f"\nmodule lock, uncontended: {lock * 1e3:.1f} ns a call; "
          f"{lock / call * 100:.4f} % of QuarnExtractWatermark_Bmp on a 720x576 still ({call:.0f} us)")
print(f"\nmedians of {runs['benchmarks'][0]['repetitions']} interleaved repetitions; "
      f"{'all targets met' if not missed else f'{missed} targets missed'}")
sys.exit(1 if missed else 0)
PY
