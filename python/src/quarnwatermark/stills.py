"""Saving frames as watermarked stills and checking stills: typed calls of
the C interface, which holds all of the watermark's logic."""
from __future__ import annotations

import ctypes
import errno
import os
import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Iterable, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _header
from ._header import Format, ManifestState, Reason, SealState, VerdictKind
from ._native import KEY_BYTES, MAX_TRUSTED_KEYS, encode_path, library
from .errors import (FrameLayoutError, FrameShapeError, FrameSizeError, FrameTypeError,
                     QuarnError, SaveError, SealKeyError, UnknownFormatError)

PathLike = Union[str, "os.PathLike[str]"]
# A key: its 32 bytes, or the file quarnmark keygen wrote it to.
Key = Union[bytes, PathLike]
# Whom a check trusts: one key or root certificate file (PEM, told apart by
# content), or several; a folder stands for its .pub files.
Trust = Union[Key, Iterable[Key]]

LOGO_SIDE = 32
LOGO_UNKNOWN = _header.LOGO_UNKNOWN
# Bytes of a frame's pixel for each layout the library takes.
PIXEL_BYTES = {"bgr24": 3, "yuy2": 2}
# The least pixels a BMP still holds: its signature and checksum take the
# low bits of the first 160 pixel bytes.
BMP_MIN_PIXELS = 54
MAX_FRAME_BYTES = 2**31 - 1
FORMATS = {"jpeg": Format.JPEG, "bmp": Format.BMP}
SUFFIXES = {".jpg": Format.JPEG, ".jpeg": Format.JPEG, ".bmp": Format.BMP}
SEED_TAG = "quarn-seal-key "
PUBLIC_TAG = "quarn-seal-pub "
CERTIFICATE_BEGIN = b"-----BEGIN CERTIFICATE-----"

# The room a map call lends first (a 1920 x 1080 still's grid); a larger
# still's map is asked for again with room for it.
_FIRST_CELLS = 240 * 135
_FIRST_RECTS = 64


# --- keys -----------------------------------------------------------------

def _read_key_file(path: Path, tag: str, what: str) -> bytes:
    text = path.read_text(encoding="ascii", errors="replace")
    line = text[:-1] if text.endswith("\n") else text
    digits = line[len(tag):]
    if not line.startswith(tag) or not re.fullmatch(r"[0-9a-fA-F]{64}", digits):
        raise SealKeyError(f"{path}: not a {what} file ('{tag}' and 64 hex digits)")
    return bytes.fromhex(digits)


def _key(value: Key, tag: str, what: str) -> bytes:
    if isinstance(value, (bytes, bytearray, memoryview)):
        key = bytes(value)
        if len(key) != KEY_BYTES:
            raise SealKeyError(f"a {what} is {KEY_BYTES} bytes, not {len(key)}")
        return key
    return _read_key_file(Path(value), tag, what)


def _trust_values(trust: Trust) -> list[Key]:
    return [trust] if isinstance(trust, (bytes, bytearray, memoryview, str, os.PathLike)) \
        else list(trust)


def _root_certificates(value: Key) -> Optional[bytes]:
    """The PEM text of a root certificate file, or None for anything else."""
    if isinstance(value, (bytes, bytearray, memoryview)) or not Path(value).is_file():
        return None
    text = Path(value).read_bytes()
    return text if CERTIFICATE_BEGIN in text else None


def trust_roots(trust: Trust) -> bytes:
    """The root certificate files of trust, their PEM text end to end."""
    roots = [_root_certificates(value) for value in _trust_values(trust)]
    return b"\n".join(root for root in roots if root is not None)


def trusted_keys(trust: Trust) -> bytes:
    """The public keys of trust laid end to end, as the library takes them;
    root certificate files are left to trust_roots."""
    keys = []
    for value in _trust_values(trust):
        if not isinstance(value, (bytes, bytearray, memoryview)) and Path(value).is_dir():
            keys += [_key(p, PUBLIC_TAG, "public key") for p in sorted(Path(value).glob("*.pub"))]
        elif _root_certificates(value) is None:
            keys.append(_key(value, PUBLIC_TAG, "public key"))
    if len(keys) > MAX_TRUSTED_KEYS:
        raise SealKeyError(f"the library trusts at most {MAX_TRUSTED_KEYS} keys, not {len(keys)}")
    return b"".join(keys)


# --- saving ---------------------------------------------------------------

def _still_format(path: PathLike, format: Optional[str]) -> Format:
    if format is not None:
        if format not in FORMATS:
            raise UnknownFormatError(f"format is 'jpeg' or 'bmp', not {format!r}")
        return FORMATS[format]
    suffix = Path(path).suffix.lower()
    if suffix not in SUFFIXES:
        raise UnknownFormatError(f"{os.fspath(path)}: give format='jpeg' or 'bmp', or a name "
                                 "ending .jpg, .jpeg or .bmp")
    return SUFFIXES[suffix]


def _check_frame(frame: object, pixels: str, still: Format) -> None:
    if pixels not in PIXEL_BYTES:
        raise ValueError(f"pixels is 'bgr24' or 'yuy2', not {pixels!r}")
    if not isinstance(frame, np.ndarray):
        raise FrameTypeError(f"a frame is a NumPy array, not {type(frame).__name__}")
    if frame.dtype != np.uint8:
        raise FrameTypeError(f"a frame's dtype is uint8, not {frame.dtype}")
    channels = PIXEL_BYTES[pixels]
    if frame.ndim != 3 or frame.shape[2] != channels:
        raise FrameShapeError(f"a {pixels} frame is H x W x {channels}, not "
                              f"{' x '.join(str(n) for n in frame.shape) or 'a scalar'}")
    if not frame.flags.c_contiguous:
        raise FrameLayoutError("the frame's rows and pixels must follow each other without "
                               "gaps: pass np.ascontiguousarray(frame)")
    height, width = frame.shape[:2]
    if height == 0 or width == 0:
        raise FrameSizeError(f"a frame of {width} x {height} pixels is empty")
    if pixels == "yuy2" and width % 2:
        raise FrameSizeError(f"a yuy2 frame's width is even, not {width}")
    if still is Format.BMP and width * height < BMP_MIN_PIXELS:
        raise FrameSizeError(f"a BMP still holds at least {BMP_MIN_PIXELS} pixels, "
                             f"not {width * height}")
    if frame.nbytes > MAX_FRAME_BYTES:
        raise FrameSizeError(f"a frame is at most {MAX_FRAME_BYTES} bytes, not {frame.nbytes}")


def _save_failure(path: PathLike) -> SaveError:
    """The likeliest cause of a write the library refused."""
    target = Path(path)
    folder = target.parent
    if target.is_dir():
        return SaveError(errno.EISDIR, "a folder is in the way", os.fspath(path))
    if not folder.is_dir():
        return SaveError(errno.ENOENT, "no such folder", os.fspath(path))
    if not os.access(target if target.exists() else folder, os.W_OK):
        return SaveError(errno.EACCES, "not writable", os.fspath(path))
    return SaveError(errno.EIO, "the library could not write the still", os.fspath(path))


def save(frame: npt.NDArray[np.uint8], path: PathLike, *, format: Optional[str] = None,
         quality: int = 75, pixels: str = "bgr24", top_first: bool = True,
         seal: Optional[Key] = None, threads: int = 0) -> None:
    """Saves frame as a watermarked still at path, upright.

    frame is H x W x 3 uint8 (pixels="bgr24": B, G, R) or H x W x 2
    (pixels="yuy2": Y0 U Y1 V for each pair of pixels); top_first=False for
    a frame whose bottom row comes first. format ("jpeg" or "bmp") defaults
    to the one path's suffix names; quality (1..100) is JPEG's. seal, a
    32-byte Ed25519 seed or a NAME.key file of quarnmark keygen, seals the
    still (a BMP still gets its seal in path + ".seal"). threads shares a
    JPEG save of about 2 megapixels or more among that many threads (0: one
    per core, 1: the caller's alone); the still is the same byte for byte.
    Raises a FrameError
    for a frame the library cannot take and SaveError when the still was
    not written; an existing file is then left as it was.
    """
    still = _still_format(path, format)
    _check_frame(frame, pixels, still)
    if not 1 <= quality <= 100:
        raise ValueError(f"quality is 1..100, not {quality}")
    if threads < 0:
        raise ValueError(f"threads is 0 or more, not {threads}")
    seed = None if seal is None else _key(seal, SEED_TAG, "seal key")
    packed = pixels == "yuy2"
    # The C interface's row-order flag means opposite things for the two
    # formats, and again for the two pixel layouts.
    bottom_up = top_first ^ (still is Format.JPEG) ^ packed
    height, width = frame.shape[:2]
    pixels_pointer = frame.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))
    name = encode_path(path)
    native = library()
    with native.lock:
        native.set_seal_key(seed)
        native.set_threads(threads)
        if still is Format.JPEG:
            written = native.call.QuarnEmbedWatermark_Jpg(
                pixels_pointer, width, height, packed, bottom_up, quality, name)
        else:
            written = native.call.QuarnEmbedWatermark_Bmp(
                pixels_pointer, width, height, packed, bottom_up, name)
    if not written:
        raise _save_failure(path)


# --- the detailed verdict ---------------------------------------------------

def _text(value: bytes) -> str:
    return value.decode("utf-8", "replace")


def _logo(value: Any) -> npt.NDArray[np.uint8]:
    """The library's logo bytes, bottom row first, as a picture: row 0 on top."""
    logo = np.frombuffer(bytes(value), np.uint8).reshape(LOGO_SIDE, LOGO_SIDE)[::-1].copy()
    logo.setflags(write=False)
    return logo


def _absent_below(floor: int) -> Callable[[int], Optional[int]]:
    return lambda value: None if value < floor else value


# What Verdict makes of each field of QuarnVerdict but size: its field and
# the conversion. A reason's stable name (reasonName) is its enum's.
VERDICT_FIELDS: dict[str, tuple[str, Optional[Callable[[Any], Any]]]] = {
    "format": ("format", Format),
    "verdict": ("kind", VerdictKind),
    "reason": ("reason", Reason),
    "reasonName": ("reason", None),
    "reasonText": ("reason_text", _text),
    "tamper": ("tamper", bool),
    "logoMatches": ("logo_matches", bool),
    "logo": ("logo", _logo),
    "carriers": ("carriers", int),
    "positionsVoted": ("positions_voted", int),
    "minVotes": ("min_votes", int),
    "medianVotes": ("median_votes", int),
    "mismatchedPositions": ("mismatched_positions", int),
    "rotation": ("rotation", _absent_below(0)),
    "quality": ("quality", _absent_below(1)),
    "seal": ("seal", SealState),
    "sealFingerprint": ("seal_fingerprint", lambda value: _text(value) or None),
    "sealSignedAt": ("seal_signed_at", _absent_below(1)),
    "manifest": ("manifest", ManifestState),
    "manifestCodes": ("manifest_codes", lambda value: tuple(_text(value).split())),
    "manifestSigner": ("manifest_signer", lambda value: _text(value) or None),
    "passed": ("passed", bool),
}


@dataclass(frozen=True)
class Verdict:
    """The detailed verdict on one still (QuarnVerdict)."""

    path: str
    format: Format
    kind: VerdictKind
    reason: Reason
    reason_text: str           # e.g. "segment added: APP1"
    tamper: bool               # what the format's extractor reports
    logo_matches: bool         # every position decided, and the library's logo
    # 32 x 32, row 0 on top: 0 light, 1 dark, LOGO_UNKNOWN where no vote decided.
    logo: npt.NDArray[np.uint8] = field(compare=False, repr=False)
    carriers: int              # JPEG: carriers counted; BMP: marked bytes read
    positions_voted: int
    min_votes: int
    median_votes: int
    mismatched_positions: int
    rotation: Optional[int]    # JPEG: the trailer's rotation offset
    quality: Optional[int]     # JPEG: the quality whose standard tables the file's equal
    seal: SealState
    seal_fingerprint: Optional[str]  # the signer's key, 32 hex digits
    seal_signed_at: Optional[int]    # UTC seconds
    # The Content Credentials manifest: its state, the standard's status
    # codes in the order found, and the signer certificate's name.
    manifest: ManifestState
    manifest_codes: tuple[str, ...]
    manifest_signer: Optional[str]
    # The library's trust policy applied: intact and, with roots trusted,
    # vouched for by a trusted manifest or seal. With keys trusted and no
    # root, also sealed by one of them, as quarnmark verify --trust asks.
    passed: bool
    seal_required: bool        # the check was given keys or roots to trust


def _verdict(path: PathLike, raw: _header.QuarnVerdict, seal_required: bool) -> Verdict:
    values = {target: convert(getattr(raw, name))
              for name, (target, convert) in VERDICT_FIELDS.items() if convert is not None}
    vouched = values["seal"] is SealState.VALID or values["manifest"] is ManifestState.TRUSTED
    values["passed"] = values["passed"] and (vouched or not seal_required)
    return Verdict(path=os.fspath(path), seal_required=seal_required, **values)


def _new_verdict() -> _header.QuarnVerdict:
    raw = _header.QuarnVerdict()
    raw.size = ctypes.sizeof(raw)
    return raw


def verify(path: PathLike, *, trust: Optional[Trust] = None) -> Verdict:
    """The detailed verdict on the still at path, of either format.

    trust: public keys (32 bytes each, NAME.pub files of quarnmark keygen,
    or folders of them) whose seals to trust, and root certificate files
    (PEM, NAME.root.pem of quarnmark keygen) whose Content Credentials to
    trust; the verdict then passes only when the still is vouched for by
    one of them. A file that cannot be read is a verdict too: kind ERROR,
    reason UNREADABLE.
    """
    keys = b"" if trust is None else trusted_keys(trust)
    roots = b"" if trust is None else trust_roots(trust)
    raw = _new_verdict()
    name = encode_path(path)
    native = library()
    with native.lock:
        native.set_trusted_keys(keys)
        native.set_trust_anchors(roots)
        filled = native.call.QuarnVerifyStill(name, ctypes.byref(raw))
    if not filled:
        raise QuarnError(f"{native.path} refused a QuarnVerdict of {raw.size} bytes")
    return _verdict(path, raw, trust is not None)


# --- the tamper map -------------------------------------------------------

@dataclass(frozen=True)
class TamperRect:
    """Touching altered cells (QuarnTamperRect), in pixels."""

    x: int
    y: int
    width: int
    height: int
    cells: int    # altered cells in it
    score: float  # the share of its checked bits that mismatch, 0..1


# What TamperMap makes of QuarnTamperMap's fields; the rest are the call's
# own (size, the capacities, padding).
MAP_FIELDS = {"mapped": "mapped", "width": "width", "height": "height",
              "columns": "columns", "rows": "rows", "alteredCells": "altered_cells",
              "rectCount": "rects", "cellsFilled": "grid", "cells": "grid", "rects": "rects",
              "savedAgain": "saved_again", "cannotLocalise": "cannot_localise"}
MAP_CALL_FIELDS = {"size", "cellCapacity", "rectCapacity", "unused"}
RECT_FIELDS = {"x", "y", "width", "height", "cells", "score"}
# A cell of the grid as NumPy holds it: the fields of QuarnTamperCell.
CELL_DTYPE = np.dtype(_header.QuarnTamperCell)


@dataclass(frozen=True)
class TamperMap:
    """Where a still was altered (QuarnTamperMap), with its verdict."""

    verdict: Verdict
    mapped: bool       # the still's votes were counted in full
    width: int         # the picture, in pixels
    height: int
    columns: int       # cells of 8 x 8 pixels
    rows: int
    altered_cells: int
    # rows x columns, top row first, fields "checked" and "mismatched";
    # 0 x 0 when the still was not mapped.
    grid: npt.NDArray[Any] = field(compare=False, repr=False)
    rects: tuple[TamperRect, ...] = ()  # rows from the top, left to right
    # A JPEG still saved again as a whole: only the cells of MCUs held to be
    # edited keep their mismatches. And one whose re-save flipped too many
    # carriers to tell an edit from it: cells are marked only where an edit
    # is sure, and an edit may stand unmarked anywhere.
    saved_again: bool = False
    cannot_localise: bool = False

    @property
    def altered(self) -> npt.NDArray[np.bool_]:
        """rows x columns: True where a cell has a mismatch."""
        return self.grid["mismatched"] > 0


def _map_call(name: bytes, keys: bytes, roots: bytes, cells: int,
              rects: int) -> tuple[_header.QuarnVerdict, _header.QuarnTamperMap, Any, Any]:
    raw = _new_verdict()
    raw_map = _header.QuarnTamperMap()
    raw_map.size = ctypes.sizeof(raw_map)
    cell_room = (_header.QuarnTamperCell * cells)()
    rect_room = (_header.QuarnTamperRect * rects)()
    raw_map.cells, raw_map.cellCapacity = cell_room, cells
    raw_map.rects, raw_map.rectCapacity = rect_room, rects
    native = library()
    with native.lock:
        native.set_trusted_keys(keys)
        native.set_trust_anchors(roots)
        filled = native.call.QuarnMapStill(name, ctypes.byref(raw), ctypes.byref(raw_map))
    if not filled:
        raise QuarnError(f"{native.path} refused a QuarnTamperMap of {raw_map.size} bytes")
    return raw, raw_map, cell_room, rect_room


def map(path: PathLike, *, trust: Optional[Trust] = None) -> TamperMap:
    """The verdict on the still at path and, from the same check, where it
    was altered: a grid of cells of 8 x 8 pixels and the rectangles that
    touching altered cells make."""
    keys = b"" if trust is None else trusted_keys(trust)
    roots = b"" if trust is None else trust_roots(trust)
    name = encode_path(path)
    raw, raw_map, cell_room, rect_room = _map_call(name, keys, roots, _FIRST_CELLS, _FIRST_RECTS)
    grid_cells = raw_map.columns * raw_map.rows
    if raw_map.mapped and (grid_cells > _FIRST_CELLS or raw_map.rectCount > _FIRST_RECTS):
        raw, raw_map, cell_room, rect_room = _map_call(
            name, keys, roots, max(grid_cells, _FIRST_CELLS), max(raw_map.rectCount, _FIRST_RECTS))
    if raw_map.cellsFilled:
        grid = np.frombuffer(cell_room, CELL_DTYPE, grid_cells).reshape(
            raw_map.rows, raw_map.columns).copy()
    else:
        grid = np.zeros((0, 0), CELL_DTYPE)
    grid.setflags(write=False)
    rects = tuple(TamperRect(**{f: getattr(r, f) for f in RECT_FIELDS})
                  for r in rect_room[:min(raw_map.rectCount, len(rect_room))])
    return TamperMap(verdict=_verdict(path, raw, trust is not None), mapped=bool(raw_map.mapped),
                     width=raw_map.width, height=raw_map.height, columns=raw_map.columns,
                     rows=raw_map.rows, altered_cells=raw_map.alteredCells, grid=grid,
                     rects=rects, saved_again=bool(raw_map.savedAgain),
                     cannot_localise=bool(raw_map.cannotLocalise))


# --- the extraction functions -----------------------------------------------

@dataclass(frozen=True)
class Extraction:
    """What QuarnExtractWatermark_Jpg or _Bmp returns, exactly."""

    # The 1024 bytes (each 0 or 1, bottom row first), or None for a null
    # result: not a still of the library's, or the file cannot be read.
    bits: Optional[bytes] = field(repr=False)
    width: int    # always 32
    height: int   # always 32
    tamper: int   # 1 altered; with a null result 1 for JPEG, 0 for BMP

    @property
    def logo(self) -> Optional[npt.NDArray[np.uint8]]:
        """bits as a 32 x 32 picture, row 0 on top; None for a null result."""
        return None if self.bits is None else _logo(self.bits)


def _extract(function_name: str, path: PathLike) -> Extraction:
    width, height, tamper = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    name = encode_path(path)
    native = library()
    with native.lock:
        # The bytes change with the next extraction: copy them under the lock.
        result = getattr(native.call, function_name)(
            name, ctypes.byref(width), ctypes.byref(height), ctypes.byref(tamper))
        bits = ctypes.string_at(result, LOGO_SIDE * LOGO_SIDE) if result else None
    return Extraction(bits, width.value, height.value, tamper.value)


def extract_jpeg(path: PathLike) -> Extraction:
    """QuarnExtractWatermark_Jpg on path."""
    return _extract("QuarnExtractWatermark_Jpg", path)


def extract_bmp(path: PathLike) -> Extraction:
    """QuarnExtractWatermark_Bmp on path."""
    return _extract("QuarnExtractWatermark_Bmp", path)
