"""Checking archives of stills: a list of paths or a folder, checked on a
dask.distributed cluster, one library in each worker process, into a table
of verdicts. Without a cluster it starts one on this machine's cores.

Every worker must see the stills under the same paths (a shared file
system). The library runs one call at a time in a process, so a worker
process with several threads gains nothing: give workers one thread each
and as many processes as there are cores.
"""
from __future__ import annotations

import contextlib
import importlib.machinery
import math
import os
import sys
from pathlib import Path
from typing import Any, Iterable, Iterator, Optional, Sequence, Union

import pandas

from ._header import Format
from ._native import KEY_BYTES
from .notices import Notice, collected
from .stills import PathLike, Trust, Verdict, trusted_keys, verify

# The files a folder's check takes; the format itself is told by content.
STILL_SUFFIXES = {".jpg", ".jpeg", ".bmp"}
# The stills are handed out in waves of tasks, one task per worker, each
# wave taking a share of the stills left (guided self-scheduling): the
# first, long tasks cost the scheduler few round trips, and the last are so
# short that a worker slowed by its stills or its machine keeps the others
# waiting for no more than a few stills. On 2,000 stills of 1280 x 720 at
# 8 workers (the photographs rocket, retina, hubble_deep_field and
# motorcycle_right, kept apart from the benchmark's), against four equal
# tasks per worker, the share of the workers' time spent idle fell from
# 15-16 % to 12.5-14 %, waiting for the last task from 8 % to 3-7 %
# (medians of three sets of 8 to 10 interleaved runs on a machine loaded
# 30 to 40 deep, too noisy for the runs' whole times to tell the two
# apart). Shares of 0.25 and 1.0 and a last task of 16 stills did no
# better, in runs too noisy to rank them closer.
WAVE_SHARE = 0.5
LAST_TASK_STILLS = 4
# Most stills in one task, so that its rows stay a small message and a
# large archive still spreads over a late-joining worker.
MAX_TASK_STILLS = 256

# The dask settings of the workers of check's own cluster. A worker's
# statistical profiler samples every thread's stack each 10 ms, holding the
# interpreter's lock: a few per cent of each check's time, spent on telling
# that the time goes to the library.
WORKER_CONFIG = {"distributed.worker.profile.enabled": False}

# The table's columns, one row per still in the order given.
COLUMNS = ["path", "format", "verdict", "reason", "reason_text", "passed", "tamper",
           "logo_matches", "carriers", "positions_voted", "min_votes", "median_votes",
           "mismatched_positions", "rotation", "quality", "seal", "seal_fingerprint",
           "seal_signed_at", "notices"]
# Columns that hold no value for some stills.
_OPTIONAL_INTEGERS = ["rotation", "quality", "seal_signed_at"]


def stills_in(folder: PathLike) -> list[str]:
    """The JPEG and BMP stills under folder and its subfolders, sorted."""
    root = Path(folder)
    if not root.is_dir():
        raise NotADirectoryError(f"not a folder: {os.fspath(folder)}")
    return sorted(os.fspath(p) for p in root.rglob("*")
                  if p.suffix.lower() in STILL_SUFFIXES and p.is_file())


# A row as a worker sends it: a plain tuple in the order of COLUMNS.
Row = tuple[Any, ...]


def _row(verdict: Verdict, shown: list[Notice]) -> Row:
    return (
        verdict.path,
        None if verdict.format is Format.UNKNOWN else verdict.format.stable_name,
        verdict.kind.stable_name,
        verdict.reason.stable_name,
        verdict.reason_text,
        verdict.passed,
        verdict.tamper,
        verdict.logo_matches,
        verdict.carriers,
        verdict.positions_voted,
        verdict.min_votes,
        verdict.median_votes,
        verdict.mismatched_positions,
        verdict.rotation,
        verdict.quality,
        verdict.seal.stable_name,
        verdict.seal_fingerprint,
        verdict.seal_signed_at,
        "\n".join(str(notice) for notice in shown) or None,
    )


def check_paths(paths: Sequence[str], keys: Optional[bytes]) -> list[Row]:
    """The rows of paths, checked in this process (a worker's task). The
    library's notices on each still go into its row, not to the worker's
    standard error."""
    trust = None if keys is None else [keys[i:i + KEY_BYTES]
                                       for i in range(0, len(keys), KEY_BYTES)]
    rows = []
    for path in paths:
        with collected() as shown:
            verdict = verify(path, trust=trust)
        rows.append(_row(verdict, shown))
    return rows


def _table(rows: list[Row]) -> pandas.DataFrame:
    table = pandas.DataFrame.from_records(rows, columns=COLUMNS)
    return table.astype({c: "Int64" for c in _OPTIONAL_INTEGERS})


def waves(stills: int, workers: int) -> list[list[int]]:
    """The stills of each task, in waves of one task per worker."""
    sizes: list[list[int]] = []
    left = stills
    while left:
        size = min(MAX_TASK_STILLS, max(LAST_TASK_STILLS, math.ceil(left * WAVE_SHARE / workers)))
        wave = [min(size, left - size * i) for i in range(min(workers, math.ceil(left / size)))]
        sizes.append(wave)
        left -= sum(wave)
    return sizes


def _run(client: Any, paths: list[str], keys: Optional[bytes]) -> pandas.DataFrame:
    from distributed import as_completed
    planned = waves(len(paths), max(1, len(client.scheduler_info()["workers"])))
    futures, start = [], 0
    for number, wave in enumerate(planned):
        parts = []
        for size in wave:
            parts.append(paths[start:start + size])
            start += size
        # A wave's priority keeps the scheduler handing out the longest
        # tasks first.
        futures += client.map(check_paths, parts, keys=keys, pure=False,
                              priority=len(planned) - number)
    # Each task's rows are fetched as soon as it ends, so that only the
    # last, short tasks' rows are still to come when the work is done.
    rows = {}
    for future, part_rows in as_completed(futures, with_results=True):
        rows[future.key] = part_rows
    return _table([row for future in futures for row in rows[future.key]])


def local_cluster(workers: Optional[int] = None) -> Any:
    """A dask LocalCluster on this machine as check starts one: workers
    processes (default: the cores) with one thread each, and WORKER_CONFIG."""
    import dask
    from distributed import LocalCluster
    with dask.config.set(WORKER_CONFIG):
        return LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                            processes=True, dashboard_address=":0")


@contextlib.contextmanager
def _spawn_without_main() -> Iterator[None]:
    """A worker process starts by spawning, which runs the caller's script
    again unless the script guards itself with if __name__ == "__main__".
    The workers of check's own cluster need nothing of the script: while it
    runs, the main module's import record names it __main__, which spawning
    takes as nothing to run."""
    main = sys.modules["__main__"]
    record = getattr(main, "__spec__", None)
    main.__spec__ = importlib.machinery.ModuleSpec("__main__", None)
    try:
        yield
    finally:
        main.__spec__ = record


def check(stills: Union[PathLike, Iterable[PathLike]], *, client: Any = None,
          workers: Optional[int] = None, trust: Optional[Trust] = None) -> pandas.DataFrame:
    """A table of verdicts, one row per still: stills is a folder (every
    .jpg, .jpeg and .bmp under it) or a list of paths.

    client: a dask.distributed Client of the cluster to run on; without
    one, a LocalCluster of workers processes (default: the cores) runs the
    check and is shut down after it. trust is verify's; key files are read
    here, so the workers need not see them.
    """
    if isinstance(stills, (str, os.PathLike)):
        paths = stills_in(stills)
    else:
        paths = [os.fspath(p) for p in stills]
    keys = None if trust is None else trusted_keys(trust)
    if not paths:
        return _table([])
    if client is not None:
        return _run(client, paths, keys)
    from distributed import Client
    with _spawn_without_main(), local_cluster(workers) as cluster, Client(cluster) as local:
        return _run(local, paths, keys)


def write(table: pandas.DataFrame, path: PathLike) -> None:
    """Writes a table of verdicts as CSV (.csv) or Parquet (.parquet, with
    pyarrow or fastparquet installed; without either, ImportError and
    nothing written)."""
    suffix = Path(path).suffix.lower()
    if suffix == ".csv":
        table.to_csv(path, index=False)
    elif suffix == ".parquet":
        table.to_parquet(path, index=False)
    else:
        raise ValueError(f"{os.fspath(path)}: a table is written as .csv or .parquet")
