"""Checking a folder of stills on a real dask.distributed cluster of several
worker processes, held to quarnmark's verdicts on the same files."""

import importlib.util
import warnings

import pandas
import pytest
from distributed import Client, LocalCluster

import quarnwatermark as qw
from quarnwatermark import batch

from conftest import damaged_entropy, quarnmark_json, textured
from test_stills import flipped_byte, with_segment

STILLS = 300


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """A folder of small stills, JPEG and BMP, every tenth one altered, in
    it and a subfolder, with a note that is not a still."""
    folder = tmp_path_factory.mktemp("archive")
    (folder / "day2").mkdir()
    for i in range(STILLS):
        suffix = ".jpg" if i % 3 else ".bmp"
        path = folder / ("day2" if i % 2 else "") / f"still{i:03d}{suffix}"
        qw.save(textured(240, 320, seed=i), path)
        if i % 10 == 0:
            still = path.read_bytes()
            path.write_bytes(with_segment(still) if suffix == ".jpg"
                             else flipped_byte(still, len(still) // 2))
    (folder / "notes.txt").write_text("not a still")
    return folder


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        yield client


def test_a_folder_checked_on_a_cluster_matches_quarnmark(archive, client):
    table = batch.check(archive, client=client)
    assert list(table.columns) == batch.COLUMNS and len(table) == STILLS
    assert list(table["path"]) == sorted(table["path"])
    reports = {r["file"]: r for r in quarnmark_json("-j", "4", *table["path"])}
    for row in table.itertuples():
        report = reports[row.path]
        assert (row.verdict, row.reason, row.format, row.carriers) == (
            report["verdict"], report["reasonName"], report["format"], report["carriers"])
    altered = table["path"].str.contains(r"still\d\d0\.")
    assert (table.loc[altered, "verdict"] == "altered").all()
    assert table.loc[~altered, "passed"].all()
    # Every worker process loaded a library of its own and checked stills.
    loaded = client.run(lambda: __import__("quarnwatermark")._native._loaded is not None)
    assert len(loaded) == 4 and all(loaded.values())


def test_a_list_keeps_its_order_and_errors_are_rows(archive, client, tmp_path):
    paths = sorted(str(p) for p in archive.rglob("still*"))[:20][::-1]
    paths.append(str(archive / "gone.jpg"))
    table = batch.check(paths, client=client)
    assert list(table["path"]) == paths
    assert table.iloc[-1]["verdict"] == "error" and table.iloc[-1]["reason"] == "unreadable"
    assert pandas.isna(table.iloc[-1]["quality"])
    batch.write(table, tmp_path / "verdicts.csv")
    again = pandas.read_csv(tmp_path / "verdicts.csv")
    assert list(again["path"]) == paths and list(again["verdict"]) == list(table["verdict"])
    with pytest.raises(ValueError):
        batch.write(table, tmp_path / "verdicts.xlsx")
    parquet = tmp_path / "verdicts.parquet"
    if any(importlib.util.find_spec(engine) for engine in ("pyarrow", "fastparquet")):
        batch.write(table, parquet)
        assert list(pandas.read_parquet(parquet)["path"]) == paths
    else:
        with pytest.raises(ImportError):
            batch.write(table, parquet)
        assert not parquet.exists()


def test_a_workers_notices_come_back_in_the_stills_row(archive, client, tmp_path):
    qw.save(textured(480, 640), tmp_path / "still.jpg")
    (tmp_path / "damaged.jpg").write_bytes(damaged_entropy((tmp_path / "still.jpg").read_bytes()))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        table = batch.check(tmp_path, client=client).set_index("path")
    assert table.loc[str(tmp_path / "damaged.jpg"), "notices"].startswith(
        "JPEG Error: Corrupt JPEG data")
    assert pandas.isna(table.loc[str(tmp_path / "still.jpg"), "notices"])


def test_trust_reaches_the_workers(archive, client, keys, tmp_path):
    ours_key, ours_pub = keys["ours"]
    qw.save(textured(240, 320), tmp_path / "sealed.jpg", seal=ours_key)
    qw.save(textured(240, 320), tmp_path / "bare.jpg")
    table = batch.check(tmp_path, client=client, trust=ours_pub).set_index("path")
    assert table.loc[str(tmp_path / "sealed.jpg"), "seal"] == "valid"
    assert table.loc[str(tmp_path / "sealed.jpg"), "passed"]
    assert table.loc[str(tmp_path / "bare.jpg"), "seal"] == "absent"
    assert not table.loc[str(tmp_path / "bare.jpg"), "passed"]


def test_without_a_cluster_it_starts_one_on_this_machine(archive):
    paths = sorted(str(p) for p in archive.glob("still*"))[:12]
    table = batch.check(paths, workers=2)
    assert list(table["path"]) == paths and len(table) == 12
    assert batch.check([]).empty
    with pytest.raises(NotADirectoryError):
        batch.check(archive / "notes.txt")


@pytest.mark.parametrize("stills, workers", [(2000, 8), (2000, 1), (300, 4), (5, 8), (1, 3)])
def test_tasks_shrink_in_waves_and_cover_every_still_once(stills, workers):
    planned = batch.waves(stills, workers)
    sizes = [size for wave in planned for size in wave]
    assert sum(sizes) == stills and all(len(wave) <= workers for wave in planned)
    assert sizes == sorted(sizes, reverse=True)
    assert max(sizes) <= batch.MAX_TASK_STILLS
    assert all(size >= batch.LAST_TASK_STILLS for size in sizes[:-1])


def test_the_local_clusters_workers_run_without_the_profiler():
    with batch.local_cluster(2) as cluster, Client(cluster) as local:
        settings = local.run(lambda: __import__("dask").config.get(
            "distributed.worker.profile.enabled"))
        assert len(local.scheduler_info()["workers"]) == 2
    assert list(settings.values()) == [False, False]
