"""Throughput of quarnwatermark.batch on a dask LocalCluster of 1, 4 and 8
worker processes against quarnmark verify -j with as many, on 2,000 JPEG
stills of 1280 x 720 made from Debian's python3-skimage photographs, and
the section of BENCHMARKS.md that reports it.

    python batch_bench.py QUARNMARK BENCHMARKS.md [--stills N] [--repetitions R]

Exits 1 when a target is missed; the section is written either way.
"""
import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from distributed import Client
from PIL import Image

import quarnwatermark as qw
from quarnwatermark import batch

PHOTOGRAPHS = Path("/usr/lib/python3/dist-packages/skimage/data")
NAMES = ["astronaut", "chelsea", "coffee", "motorcycle_left"]
WIDTH, HEIGHT = 1280, 720
WORKERS = [1, 4, 8]
# Targets: 8 workers against 1, and the cluster's time against quarnmark's.
SCALING_TARGET = 6.0
QUARNMARK_TARGET = 1.20
BEGIN, END = "<!-- python-batch: begin -->", "<!-- python-batch: end -->"


def frames():
    """The photographs at 1280 x 720, B, G, R."""
    for name in NAMES:
        picture = Image.open(PHOTOGRAPHS / f"{name}.png").convert("RGB")
        yield np.ascontiguousarray(np.asarray(picture.resize((WIDTH, HEIGHT)))[:, :, ::-1])


def make_stills(folder: Path, count: int) -> list:
    """count stills, each photograph in turn shifted a little further."""
    pictures = list(frames())
    paths = []
    for i in range(count):
        frame = np.ascontiguousarray(np.roll(pictures[i % len(pictures)], 8 * (i // 4), axis=1))
        path = folder / f"still{i:04d}.jpg"
        qw.save(frame, path)
        paths.append(str(path))
    return paths


def time_quarnmark(quarnmark: str, paths: list, workers: int) -> float:
    start = time.perf_counter()
    run = subprocess.run([quarnmark, "verify", "--json", "-j", str(workers), *paths],
                         stdout=subprocess.DEVNULL, check=False)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"quarnmark verify failed with status {run.returncode}")
    return elapsed


def time_cluster(client: Client, paths: list) -> float:
    start = time.perf_counter()
    table = batch.check(paths, client=client)
    elapsed = time.perf_counter() - start
    if not table["passed"].all():
        sys.exit("a still of the benchmark did not pass")
    return elapsed


def measure(quarnmark: str, paths: list, repetitions: int) -> dict:
    """At each number of workers: the median seconds of each tool, the
    median of the runs' paired ratios, and how long a cluster took to
    start."""
    time_quarnmark(quarnmark, paths, 8)  # the files into the page cache
    results = {}
    for workers in WORKERS:
        start = time.perf_counter()
        with batch.local_cluster(workers) as cluster, Client(cluster) as client:
            client.wait_for_workers(workers)
            started = time.perf_counter() - start
            time_cluster(client, paths[:workers * 4])  # load each worker's library
            ours, theirs = [], []
            for _ in range(repetitions):
                ours.append(time_cluster(client, paths))
                theirs.append(time_quarnmark(quarnmark, paths, workers))
        paired = statistics.median(a / b for a, b in zip(ours, theirs))
        results[workers] = (statistics.median(ours), statistics.median(theirs), paired, started)
    return results


def cpu_name() -> str:
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor()


def section(results: dict, count: int, repetitions: int, load: tuple) -> tuple:
    one = results[1][0]
    lines = [
        BEGIN,
        "## Checking archives from Python",
        "",
        f"Written by `bash scripts/test-python.sh --bench` (`python/bench/batch_bench.py`): "
        f"{count} JPEG stills of {WIDTH}x{HEIGHT} (quality 75, the python3-skimage photographs "
        f"{', '.join(NAMES)}, each shifted a little further), checked by "
        "`quarnwatermark.batch.check` on `batch.local_cluster(N)` (a dask `LocalCluster` of N "
        "worker processes with one thread each, the workers' profiler off), and by "
        "`quarnmark verify --json -j N` on the same files; the median of "
        f"{repetitions} runs each, interleaved (a run of one, then one of the other), the "
        "files in the page cache, and the median of the runs' paired ratios. The cluster is "
        "started and each worker's library loaded before the clock starts; its start is "
        "given apart. How the stills are split into tasks was chosen on other photographs "
        "(`python/src/quarnwatermark/batch.py`).",
        "",
        f"Machine: {cpu_name()}, {os.cpu_count()} cores; Python {platform.python_version()}; "
        f"load average {load[0]:.1f} when the runs began and {load[1]:.1f} when they ended "
        "(other work on the machine slows the runs with the most workers most).",
        "",
        "| workers | batch.check s | stills/s | × 1 worker | quarnmark -j s | stills/s | "
        "batch / quarnmark | paired runs | cluster start s |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for workers, (ours, theirs, paired, started) in results.items():
        lines.append(f"| {workers} | {ours:.2f} | {count / ours:.0f} | {one / ours:.2f} | "
                     f"{theirs:.2f} | {count / theirs:.0f} | {ours / theirs:.2f} | "
                     f"{paired:.2f} | {started:.1f} |")
    scaling = one / results[8][0]
    against = results[8][0] / results[8][1]
    met = scaling >= SCALING_TARGET, against <= QUARNMARK_TARGET
    lines += [
        "",
        f"Targets at 8 workers: at least {SCALING_TARGET:.0f}× one worker, "
        f"{scaling:.2f}× ({'met' if met[0] else 'MISSED'}); within "
        f"{(QUARNMARK_TARGET - 1) * 100:.0f} % of `quarnmark -j 8`, "
        f"{(against - 1) * 100:+.0f} % ({'met' if met[1] else 'MISSED'}).",
        END,
    ]
    return "\n".join(lines), all(met)


def write_section(benchmarks: Path, text: str) -> None:
    old = benchmarks.read_text()
    if BEGIN in old and END in old:
        head, rest = old.split(BEGIN, 1)
        new = head + text + rest.split(END, 1)[1]
    else:
        new = old.rstrip("\n") + "\n\n" + text + "\n"
    benchmarks.write_text(new)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("quarnmark")
    parser.add_argument("benchmarks", type=Path)
    parser.add_argument("--stills", type=int, default=2000)
    parser.add_argument("--repetitions", type=int, default=5)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        paths = make_stills(Path(folder), arguments.stills)
        before = os.getloadavg()[0]
        results = measure(arguments.quarnmark, paths, arguments.repetitions)
        load = (before, os.getloadavg()[0])
    text, met = section(results, arguments.stills, arguments.repetitions, load)
    print(text)
    write_section(arguments.benchmarks, text)
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
