"""Saving and checking single stills through the package, with the codec
(Pillow's decoder) and quarnmark as independent readers of the results."""
import errno
import io
import os
import subprocess
import sys
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import quarnwatermark as qw
from quarnwatermark._native import library

from conftest import BUILD, photograph, quarnmark_json, textured


def bgr_to_yuy2(frame: np.ndarray) -> np.ndarray:
    """The frame as packed 4:2:2 (BT.601, studio range), Y0 U Y1 V."""
    b, g, r = (frame[..., i].astype(np.float64) for i in range(3))
    y = 16 + 0.257 * r + 0.504 * g + 0.098 * b
    u = 128 - 0.148 * r - 0.291 * g + 0.439 * b
    v = 128 + 0.439 * r - 0.368 * g - 0.071 * b
    packed = np.empty(frame.shape[:2] + (2,), np.uint8)
    packed[..., 0] = np.clip(np.rint(y), 0, 255)
    packed[:, 0::2, 1] = np.clip(np.rint((u[:, 0::2] + u[:, 1::2]) / 2), 0, 255)
    packed[:, 1::2, 1] = np.clip(np.rint((v[:, 0::2] + v[:, 1::2]) / 2), 0, 255)
    return packed


def decoded(path) -> np.ndarray:
    """The still as the plain decoder reads it, B, G, R."""
    return np.asarray(Image.open(path).convert("RGB"))[:, :, ::-1].astype(np.int16)


@pytest.mark.parametrize("suffix", [".jpg", ".bmp"])
@pytest.mark.parametrize("pixels", ["bgr24", "yuy2"])
@pytest.mark.parametrize("top_first", [True, False])
def test_a_numpy_frame_is_saved_upright_and_checks_intact(tmp_path, suffix, pixels, top_first):
    frame = textured(240, 320)
    given = bgr_to_yuy2(frame) if pixels == "yuy2" else frame
    if not top_first:
        given = np.ascontiguousarray(given[::-1])
    path = tmp_path / f"still{suffix}"
    qw.save(given, path, pixels=pixels, top_first=top_first)
    picture = decoded(path)
    assert picture.shape == frame.shape
    # Upright: the bright half on top, whatever the frame's row order.
    assert picture[:120].mean() > picture[120:].mean() + 100
    verdict = qw.verify(path)
    assert verdict.kind is qw.VerdictKind.INTACT and verdict.passed and verdict.logo_matches
    assert verdict.format is (qw.Format.JPEG if suffix == ".jpg" else qw.Format.BMP)


def test_a_large_frame_saved_on_every_core_is_the_one_thread_file(tmp_path):
    # Large enough for the library to share the save among threads. Each
    # save runs on a new thread, whose generator starts from the same state,
    # so both draw the same rotation and trailer.
    frame = textured(1088, 1920)

    def save_on_new_thread(name, threads):
        worker = threading.Thread(
            target=qw.save, args=(frame, tmp_path / name), kwargs={"quality": 90, "threads": threads})
        worker.start()
        worker.join()

    save_on_new_thread("all.jpg", 0)
    save_on_new_thread("one.jpg", 1)
    assert (tmp_path / "all.jpg").read_bytes() == (tmp_path / "one.jpg").read_bytes()
    verdict = qw.verify(tmp_path / "all.jpg")
    assert verdict.kind is qw.VerdictKind.INTACT and verdict.quality == 90


@pytest.mark.parametrize("name", ["astronaut", "chelsea", "coffee"])
def test_photographs_round_trip_in_both_formats(tmp_path, name):
    frame = photograph(name)
    qw.save(frame, tmp_path / "still.bmp")
    qw.save(frame, tmp_path / "still.jpg", quality=90)
    # The BMP still holds the photograph, changed in the low bits only.
    assert np.abs(decoded(tmp_path / "still.bmp") - frame).max() <= 1
    error = decoded(tmp_path / "still.jpg") - frame
    assert 10 * np.log10(255**2 / np.mean(error.astype(np.float64) ** 2)) > 30
    jpeg, bmp = qw.verify(tmp_path / "still.jpg"), qw.verify(tmp_path / "still.bmp")
    assert jpeg.passed and bmp.passed
    assert jpeg.quality == 90 and bmp.quality is None and bmp.rotation is None
    # Both carry the library's logo; row 0 of the array is the logo's top.
    assert np.array_equal(jpeg.logo, bmp.logo) and set(np.unique(jpeg.logo)) == {0, 1}


def test_the_extractors_give_the_c_functions_exact_results(tmp_path):
    frame = textured(240, 320)
    qw.save(frame, tmp_path / "still.jpg")
    qw.save(frame, tmp_path / "still.bmp")
    logo = qw.verify(tmp_path / "still.jpg").logo
    for extract, path in [(qw.extract_jpeg, "still.jpg"), (qw.extract_bmp, "still.bmp")]:
        result = extract(tmp_path / path)
        assert (result.width, result.height, result.tamper) == (32, 32, 0)
        assert result.bits == logo[::-1].tobytes()  # bottom row first, as returned
        assert np.array_equal(result.logo, logo)
    (tmp_path / "note.txt").write_text("not a still")
    # A null result keeps each format's first tamper value.
    assert qw.extract_jpeg(tmp_path / "note.txt") == qw.Extraction(None, 32, 32, 1)
    assert qw.extract_bmp(tmp_path / "note.txt") == qw.Extraction(None, 32, 32, 0)
    assert qw.extract_bmp(tmp_path / "still.jpg").bits is None


def with_segment(still: bytes) -> bytes:
    """The JPEG still with an APP1 segment after its SOI marker."""
    segment = b"\xff\xe1" + (2 + 4).to_bytes(2, "big") + b"Exif"
    return still[:2] + segment + still[2:]


def flipped_byte(still: bytes, offset: int) -> bytes:
    return still[:offset] + bytes([still[offset] ^ 0x55]) + still[offset + 1:]


def plain_jpeg(frame: np.ndarray) -> bytes:
    out = io.BytesIO()
    Image.fromarray(np.ascontiguousarray(frame[:, :, ::-1])).save(out, "JPEG", quality=75)
    return out.getvalue()


def test_every_verdict_kind_with_its_reason_as_quarnmark_reports_it(tmp_path):
    frame = textured(240, 320)
    qw.save(frame, tmp_path / "still.jpg")
    qw.save(frame, tmp_path / "still.bmp")
    qw.save(np.full((240, 320, 3), 128, np.uint8), tmp_path / "flat.jpg")
    jpeg, bmp = (tmp_path / "still.jpg").read_bytes(), (tmp_path / "still.bmp").read_bytes()
    files = {
        "still.jpg": (qw.VerdictKind.INTACT, qw.Reason.INTACT),
        "still.bmp": (qw.VerdictKind.INTACT, qw.Reason.INTACT),
        "segment.jpg": (qw.VerdictKind.ALTERED, qw.Reason.SEGMENT_ADDED),
        "pixel.bmp": (qw.VerdictKind.ALTERED, qw.Reason.CHECKSUM_MISMATCH),
        "plain.jpg": (qw.VerdictKind.NOT_WATERMARKED, qw.Reason.BROKEN_TRAILER),
        "note.txt": (qw.VerdictKind.NOT_WATERMARKED, qw.Reason.UNKNOWN_FORMAT),
        "flat.jpg": (qw.VerdictKind.UNVERIFIABLE, qw.Reason.TOO_FEW_CARRIERS),
        "missing.jpg": (qw.VerdictKind.ERROR, qw.Reason.UNREADABLE),
    }
    (tmp_path / "segment.jpg").write_bytes(with_segment(jpeg))
    (tmp_path / "pixel.bmp").write_bytes(flipped_byte(bmp, 54 + 3 * 320 * 100))
    (tmp_path / "plain.jpg").write_bytes(plain_jpeg(frame))
    (tmp_path / "note.txt").write_text("not a still")
    reports = quarnmark_json(*(tmp_path / name for name in files))
    for (name, (kind, reason)), report in zip(files.items(), reports):
        verdict = qw.verify(tmp_path / name)
        assert (verdict.kind, verdict.reason) == (kind, reason), name
        assert verdict.passed == (kind is qw.VerdictKind.INTACT)
        assert verdict.kind.stable_name == report["verdict"]
        assert verdict.reason.stable_name == report["reasonName"]
        assert verdict.format.stable_name == (report["format"] or "unknown")
        assert verdict.tamper == report["tamper"]
        for ours, theirs in [("carriers", "carriers"), ("min_votes", "minVotes"),
                             ("median_votes", "medianVotes"),
                             ("mismatched_positions", "mismatchedPositions"),
                             ("rotation", "rotation"), ("quality", "quality")]:
            assert getattr(verdict, ours) == report.get(theirs), (name, ours)
    assert qw.verify(tmp_path / "segment.jpg").reason_text == "segment added: APP1"


def test_the_trust_policy(tmp_path, keys):
    (ours_key, ours_pub), (_, theirs_pub) = keys["ours"], keys["theirs"]
    frame = textured(240, 320)
    qw.save(frame, tmp_path / "sealed.jpg", seal=ours_key)
    qw.save(frame, tmp_path / "sealed.bmp", seal=ours_key)
    qw.save(frame, tmp_path / "bare.jpg")
    assert (tmp_path / "sealed.bmp.seal").is_file()
    public = bytes.fromhex(ours_pub.read_text().split()[1])
    for name in ("sealed.jpg", "sealed.bmp"):
        path = tmp_path / name
        # Without keys to trust the watermark decides; a seal is only reported.
        untrusted = qw.verify(path)
        assert untrusted.seal is qw.SealState.UNTRUSTED and untrusted.passed
        for trust in (ours_pub, [theirs_pub, public], ours_pub.parent):
            trusted = qw.verify(path, trust=trust)
            assert trusted.seal is qw.SealState.VALID and trusted.passed, trust
        assert trusted.seal_fingerprint == quarnmark_json(
            "--trust", ours_pub, path)[0]["sealFingerprint"]
        assert trusted.seal_signed_at > 0
        assert not qw.verify(path, trust=theirs_pub).passed
    bare = qw.verify(tmp_path / "bare.jpg", trust=ours_pub)
    assert bare.kind is qw.VerdictKind.INTACT and bare.seal is qw.SealState.ABSENT
    assert not bare.passed
    # Any byte changed after sealing breaks the seal, whatever the votes say.
    still = (tmp_path / "sealed.jpg").read_bytes()
    (tmp_path / "changed.jpg").write_bytes(flipped_byte(still, len(still) - 30))
    with warnings.catch_warnings():
        # Whether the codec warns of the flip too depends on the byte.
        warnings.simplefilter("ignore", qw.NoticeWarning)
        changed = qw.verify(tmp_path / "changed.jpg", trust=ours_pub)
    assert changed.reason is qw.Reason.SEAL_MISMATCH
    assert changed.seal is qw.SealState.DIGEST_MISMATCH


@pytest.mark.parametrize("key, message", [
    (b"\x01" * 31, "32 bytes, not 31"),
    ("pub-as-seed", "not a seal key file"),
])
def test_a_bad_seal_key_is_refused_and_nothing_is_written(tmp_path, keys, key, message):
    if key == "pub-as-seed":
        key = keys["ours"][1]
    with pytest.raises(qw.SealKeyError, match=message):
        qw.save(textured(240, 320), tmp_path / "still.jpg", seal=key)
    assert not (tmp_path / "still.jpg").exists()
    with pytest.raises(qw.SealKeyError):
        qw.verify(tmp_path / "still.jpg", trust=keys["ours"][0])


def painted(picture: Image.Image, box) -> Image.Image:
    """The picture with box painted over in noise."""
    x0, y0, x1, y1 = box
    noise = np.random.default_rng(7).integers(0, 256, (y1 - y0, x1 - x0, 3), dtype=np.uint8)
    copy = picture.copy()
    copy.paste(Image.fromarray(noise), (x0, y0))
    return copy


def save_edited(picture: Image.Image, path: Path) -> None:
    """Saves an edit of the still at path as a tool does: a BMP as it is, a
    JPEG through the plain codec with the still's trailer copied back."""
    if path.suffix == ".bmp":
        picture.save(path)
        return
    trailer = path.read_bytes()[-24:]
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=75)
    path.write_bytes(out.getvalue() + trailer)


@pytest.mark.parametrize("suffix", [".bmp", ".jpg"])
def test_the_map_of_a_painted_still_finds_the_painting(tmp_path, suffix):
    box = (200, 120, 328, 216)  # on the grid of cells: 16 x 12 of them
    path, resaved = tmp_path / f"still{suffix}", tmp_path / f"resaved{suffix}"
    qw.save(photograph("astronaut"), path)
    intact = qw.map(path)
    assert intact.mapped and intact.altered_cells == 0 and intact.rects == ()
    assert intact.grid.shape == (64, 64) and intact.grid["checked"].sum() > 0
    # What saving alone changes (a JPEG's re-encode), apart from the painting.
    resaved.write_bytes(path.read_bytes())
    save_edited(Image.open(path), resaved)
    resaved_map = qw.map(resaved)
    baseline = resaved_map.altered_cells
    # A JPEG still saved again whole says so; a BMP's rewrite is no re-save.
    assert not intact.saved_again and not intact.cannot_localise
    assert resaved_map.saved_again == (suffix == ".jpg")
    save_edited(painted(Image.open(path), box), path)
    tamper = qw.map(path)
    assert tamper.verdict.kind is qw.VerdictKind.ALTERED
    assert tamper.mapped and tamper.altered_cells == tamper.altered.sum()
    x0, y0, x1, y1 = (v // 8 for v in box)
    inside = tamper.altered[y0:y1, x0:x1]
    # The map's own tests and measurement hold how much of an edit it finds;
    # here the grid must put the painting where it is. The JPEG map weighs
    # the box's textured carriers against the re-save's rate for textured
    # blocks and lets some of its edge MCUs go: 80-89 % of its cells are
    # marked, by the still's rotation (83-89 % over 16 rotations, 79.7 % in
    # one run of the suite).
    assert inside.mean() > 0.75
    assert tamper.altered.sum() - inside.sum() <= baseline + 0.01 * tamper.altered.size
    (covering,) = [r for r in tamper.rects if r.x <= box[0] and r.y <= box[1] and
                   r.x + r.width >= box[2] and r.y + r.height >= box[3]]
    assert covering.cells >= inside.sum() and 0 < covering.score <= 1


def test_a_map_larger_than_the_first_room_is_whole(tmp_path):
    frame = textured(1200, 2000)
    qw.save(frame, tmp_path / "large.bmp")
    large = qw.map(tmp_path / "large.bmp")
    assert large.grid.shape == (150, 250) and (large.grid["checked"] > 0).all()


BAD_FRAMES = [
    ("a list", [[[0, 0, 0]]], "bgr24", ".jpg", qw.FrameTypeError),
    ("float pixels", np.zeros((64, 64, 3), np.float32), "bgr24", ".jpg", qw.FrameTypeError),
    ("16-bit pixels", np.zeros((64, 64, 3), np.uint16), "bgr24", ".jpg", qw.FrameTypeError),
    ("no channels", np.zeros((64, 64), np.uint8), "bgr24", ".jpg", qw.FrameShapeError),
    ("four channels", np.zeros((64, 64, 4), np.uint8), "bgr24", ".bmp", qw.FrameShapeError),
    ("bgr24 as yuy2", np.zeros((64, 64, 3), np.uint8), "yuy2", ".jpg", qw.FrameShapeError),
    ("every other column", np.zeros((64, 128, 3), np.uint8)[:, ::2], "bgr24", ".jpg",
     qw.FrameLayoutError),
    ("column-major", np.asfortranarray(np.zeros((64, 64, 3), np.uint8)), "bgr24", ".bmp",
     qw.FrameLayoutError),
    ("empty", np.zeros((0, 64, 3), np.uint8), "bgr24", ".jpg", qw.FrameSizeError),
    ("odd yuy2 width", np.zeros((64, 63, 2), np.uint8), "yuy2", ".jpg", qw.FrameSizeError),
    ("BMP of 49 pixels", np.zeros((7, 7, 3), np.uint8), "bgr24", ".bmp", qw.FrameSizeError),
]


@pytest.mark.parametrize("what, frame, pixels, suffix, error", BAD_FRAMES,
                         ids=[case[0] for case in BAD_FRAMES])
def test_a_bad_frame_raises_its_cause_and_leaves_the_file_alone(tmp_path, what, frame, pixels,
                                                                suffix, error):
    path = tmp_path / f"still{suffix}"
    path.write_bytes(b"kept")
    with pytest.raises(error):
        qw.save(frame, path, pixels=pixels)
    assert path.read_bytes() == b"kept"
    assert issubclass(error, (qw.FrameError, ValueError))


def test_small_frames_the_formats_take(tmp_path):
    qw.save(textured(1, 1), tmp_path / "one.jpg")
    qw.save(textured(6, 9), tmp_path / "small.bmp")
    assert decoded(tmp_path / "one.jpg").shape == (1, 1, 3)
    assert decoded(tmp_path / "small.bmp").shape == (6, 9, 3)


def test_bad_arguments_and_unwritable_targets(tmp_path):
    frame = textured(240, 320)
    with pytest.raises(qw.UnknownFormatError):
        qw.save(frame, tmp_path / "still.png")
    with pytest.raises(qw.UnknownFormatError):
        qw.save(frame, tmp_path / "still", format="png")
    qw.save(frame, tmp_path / "still", format="bmp")
    assert qw.verify(tmp_path / "still").format is qw.Format.BMP
    for quality in (0, 101):
        with pytest.raises(ValueError, match="quality"):
            qw.save(frame, tmp_path / "q.jpg", quality=quality)
    with pytest.raises(ValueError, match="pixels"):
        qw.save(frame, tmp_path / "p.jpg", pixels="rgb24")
    with pytest.raises(ValueError, match="threads"):
        qw.save(frame, tmp_path / "t.jpg", threads=-1)
    with pytest.raises(qw.SaveError) as missing:
        qw.save(frame, tmp_path / "no-such-folder" / "still.jpg")
    assert missing.value.errno == errno.ENOENT
    (tmp_path / "folder.jpg").mkdir()
    with pytest.raises(qw.SaveError) as folder:
        qw.save(frame, tmp_path / "folder.jpg")
    assert folder.value.errno == errno.EISDIR
    with pytest.raises(ValueError, match="not a file name"):
        qw.verify("still\0.jpg")


def run_python(code: str, **environment) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**os.environ, **environment}, check=False)


def test_a_library_without_its_logo_or_without_its_file_is_a_named_error(tmp_path):
    library = Path(qw.__file__).with_name("libQuarnWatermark.so")
    (tmp_path / library.name).write_bytes(library.read_bytes())
    code = "import quarnwatermark as qw; qw.verify('x.jpg')"
    unusable = run_python(code, QUARN_LIBRARY=str(tmp_path / library.name))
    assert "LibraryUnusableError" in unusable.stderr and "Logo.bmp" in unusable.stderr
    assert "cannot start" in unusable.stderr  # the library's own notice says why
    missing = run_python(code, QUARN_LIBRARY=str(tmp_path / "none.so"))
    assert "LibraryNotFoundError" in missing.stderr


def test_threads_keep_their_own_trust_for_their_call(tmp_path, keys):
    ours_key, ours_pub = keys["ours"]
    qw.save(textured(240, 320), tmp_path / "sealed.jpg", seal=ours_key)
    seals = {True: set(), False: set()}

    def check(trusting: bool):
        for _ in range(40):
            verdict = qw.verify(tmp_path / "sealed.jpg", trust=ours_pub if trusting else None)
            seals[trusting].add(verdict.seal)

    threads = [threading.Thread(target=check, args=(i % 2 == 0,)) for i in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert seals == {True: {qw.SealState.VALID}, False: {qw.SealState.UNTRUSTED}}


def test_quarnmark_reads_a_still_the_package_saved_from_yuy2(tmp_path):
    qw.save(bgr_to_yuy2(textured(240, 320)), tmp_path / "still.bmp", pixels="yuy2")
    run = subprocess.run([str(BUILD / "bin" / "quarnmark"), "verify", str(tmp_path / "still.bmp")],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 0 and run.stdout.strip().endswith("intact")


def test_trusted_roots_decide_whether_a_signed_still_passes(tmp_path):
    """verify(trust=) takes a keygen root beside key files; a signed still
    passes only when its chain reaches it, and agrees with quarnmark."""
    for name in ("site", "other"):
        subprocess.run([str(BUILD / "bin" / "quarnmark"), "keygen", str(tmp_path / name)],
                       check=True, capture_output=True)
    native = library()
    with native.lock:
        assert native.call.QuarnSetSigner((tmp_path / "site.chain.pem").read_bytes(),
                                          (tmp_path / "site.signer.key").read_bytes())
    try:
        qw.save(textured(240, 320), tmp_path / "signed.jpg")
    finally:
        with native.lock:
            native.call.QuarnSetSigner(None, None)
    path = tmp_path / "signed.jpg"
    bad = tmp_path / "bad.pem"
    bad.write_text("-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n")
    with pytest.raises(qw.SealKeyError):
        qw.verify(path, trust=bad)
    unanchored = qw.verify(path)
    assert unanchored.manifest is qw.ManifestState.UNTRUSTED and unanchored.passed
    trusted = qw.verify(path, trust=[tmp_path / "site.root.pem", tmp_path / "other.pub"])
    assert trusted.manifest is qw.ManifestState.TRUSTED and trusted.passed
    assert "signingCredential.trusted" in trusted.manifest_codes and trusted.manifest_signer
    line = quarnmark_json("--trust", tmp_path / "site.root.pem", path)[0]
    assert list(trusted.manifest_codes) == line["manifestCodes"]
    assert trusted.manifest_signer == line["manifestSigner"] and line["passed"]
    other = qw.verify(path, trust=tmp_path / "other.root.pem")
    assert other.reason is qw.Reason.SEAL_UNTRUSTED and not other.passed
    assert other.kind is qw.VerdictKind.UNVERIFIABLE
