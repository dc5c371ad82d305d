"""Shared fixtures: photographs from Debian's python3-skimage, the tree's
quarnmark as an independent reporter of the same checks, and seal keys."""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUARN_BUILD_DIR", REPO / "build"))
PHOTOGRAPHS = Path("/usr/lib/python3/dist-packages/skimage/data")


def photograph(name: str) -> np.ndarray:
    """A photograph as the library takes a frame: H x W x 3, B, G, R."""
    rgb = np.asarray(Image.open(PHOTOGRAPHS / f"{name}.png").convert("RGB"))
    return np.ascontiguousarray(rgb[:, :, ::-1])


def textured(height: int, width: int, seed: int = 0) -> np.ndarray:
    """A bgr24 frame of noise, bright in its top half and dark below: the
    noise gives carriers, the halves show which way up a still stands."""
    rng = np.random.default_rng(seed)
    frame = rng.integers(0, 96, (height, width, 3), dtype=np.uint8)
    frame[: height // 2] += 150
    return frame


def quarnmark_json(*arguments) -> list:
    """quarnmark verify --json on the arguments: one object per file."""
    run = subprocess.run([str(BUILD / "bin" / "quarnmark"), "verify", "--json", *map(str, arguments)],
                         capture_output=True, text=True, check=False)
    assert run.returncode in (0, 1, 2), run.stderr
    return [json.loads(line) for line in run.stdout.splitlines()]


@pytest.fixture(scope="session")
def keys(tmp_path_factory):
    """Two key pairs from quarnmark keygen: {name: (NAME.key, NAME.pub)}."""
    folder = tmp_path_factory.mktemp("keys")
    pairs = {}
    for name in ("ours", "theirs"):
        subprocess.run([str(BUILD / "bin" / "quarnmark"), "keygen", str(folder / name)],
                       check=True, capture_output=True)
        pairs[name] = (folder / f"{name}.key", folder / f"{name}.pub")
    return pairs


def damaged_entropy(still: bytes) -> bytes:
    """A JPEG still whose entropy-coded data is overwritten in the middle:
    the codec warns while a check decodes it."""
    damaged = bytearray(still)
    middle = len(damaged) // 2
    damaged[middle:middle + 40] = b"\xff\xd3" * 20
    return bytes(damaged)
