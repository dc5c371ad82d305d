#!/usr/bin/python3
"""How well the tamper map finds real edits of real photographs.

Embeds photographs of python3-skimage's data as watermarked JPEG (quality 75
and 90) and BMP stills with quarnmark, edits them with ImageMagick (a painted rectangle, a
blurred region, a patch copied from elsewhere in the picture) and, for JPEG,
with jpegtran (a patch dropped in losslessly) and by a whole re-save at the
same quality; every JPEG edit gets the still's trailer back. It then compares
the cells that `quarnmark verify --map` marks with the cells the edit
changed: for BMP, cells with a changed byte; for JPEG, cells under a block
whose carriers changed, told by the plain codec (quarn_changed_cells).

    scripts/tamper_quality.py BUILD_DIR WORK_DIR [--held-apart]
        (scripts/tamper-quality.sh builds and runs it)

prints a Markdown table of docs/tamper-map.md, one row per format and edit:
of the photographs the map's settings were chosen on, or with --held-apart
of those kept apart to report them on.
"""
import json
import os
import subprocess
import sys

import numpy
from PIL import Image

PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png",
          "ihc.png", "hubble_deep_field.jpg", "rocket.jpg", "retina.jpg"]
# (photograph, left and top columns cut off). A setting is chosen on PHOTOS
# as they are and reported on these: other photographs of the package, and
# PHOTOS moved off the 16-pixel grid of blocks and MCUs.
HELD_APART = ([(name, (0, 0)) for name in ["motorcycle_right.png", "camera.png", "coins.png",
                                          "brick.png", "gravel.png", "page.png",
                                          "microaneurysms.png", "clock_motion.png"]]
              + [(name, (5, 3)) for name in PHOTOS])
DATA = "/usr/lib/python3/dist-packages/skimage/data"
QUALITIES = (75, 90)  # of the JPEG stills; their edits are saved at the same


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


def regions(width, height):
    """Edit rectangles (x, y, w, h), placed off the 16-pixel grid."""
    def box(fx, fy, fw, fh):
        return (int(width * fx) | 1, int(height * fy) | 1, int(width * fw), int(height * fh))
    return {"rectangle": box(0.30, 0.35, 0.22, 0.18),
            "blur": box(0.55, 0.20, 0.25, 0.22),
            "patch": (box(0.08, 0.10, 0.20, 0.18), box(0.60, 0.58, 0.20, 0.18))}


def imagemagick_edit(edit, source, target, width, height, options):
    r = regions(width, height)
    if edit == "rectangle":
        x, y, w, h = r["rectangle"]
        args = ["-fill", "#7f8a6b", "-draw", f"rectangle {x},{y} {x + w - 1},{y + h - 1}"]
    elif edit == "blur":
        x, y, w, h = r["blur"]
        args = ["-region", f"{w}x{h}+{x}+{y}", "-blur", "0x3", "+region"]
    else:
        (sx, sy, w, h), (dx, dy, _, _) = r["patch"]
        args = ["(", "+clone", "-crop", f"{w}x{h}+{sx}+{sy}", "+repage", ")",
                "-geometry", f"+{dx}+{dy}", "-composite"]
    run("convert", source, *args, *options, target)


def jpegtran_drop(source, target, width, height):
    (sx, sy, w, h), (dx, dy, _, _) = regions(width, height)["patch"]
    grid = lambda v: v // 16 * 16  # the crop and the drop keep to whole MCUs
    patch = target + ".patch.jpg"
    with open(patch, "wb") as out:
        out.write(run("jpegtran", "-crop", f"{grid(w)}x{grid(h)}+{grid(sx)}+{grid(sy)}", source))
    with open(target, "wb") as out:
        out.write(run("jpegtran", "-drop", f"+{grid(dx)}+{grid(dy)}", patch, source))


def copy_trailer(still, edited):
    with open(still, "rb") as f:
        trailer = f.read()[-24:]
    with open(edited, "ab") as f:
        f.write(trailer)


def marked_cells(quarnmark, still, work):
    result = subprocess.run([quarnmark, "verify", "--json", "--map",
                             os.path.join(work, "map.png"), still],
                            capture_output=True, text=True)
    report = json.loads(result.stdout.splitlines()[0])
    cells = report.get("map", {}).get("cells")
    if cells is None:
        raise RuntimeError(f"no map for {still}: {result.stdout} {result.stderr}")
    return numpy.array([[c == "#" for c in row] for row in cells])


def bmp_changed(before, after):
    """Cells with a changed byte, and with a changed low bit."""
    a = numpy.asarray(Image.open(before)).astype(numpy.int16)
    b = numpy.asarray(Image.open(after).convert("RGB")).astype(numpy.int16)
    h, w, _ = a.shape
    rows, columns = (h + 7) // 8, (w + 7) // 8
    def per_cell(changed):
        padded = numpy.zeros((rows * 8, columns * 8), bool)
        padded[:h, :w] = changed.any(axis=2)
        return padded.reshape(rows, 8, columns, 8).any(axis=(1, 3))
    return per_cell(a != b), per_cell((a ^ b) & 1 == 1)


def jpeg_changed(cells_tool, before, after):
    found = json.loads(run(cells_tool, before, after))
    grid = lambda name: numpy.array([[c == "#" for c in row] for row in found[name]])
    return grid("changed"), grid("bits")


def main():
    build, work = sys.argv[1], sys.argv[2]
    photos = HELD_APART if sys.argv[3:] == ["--held-apart"] else [(name, (0, 0)) for name in PHOTOS]
    os.makedirs(work, exist_ok=True)
    quarnmark = os.path.join(build, "bin", "quarnmark")
    cells_tool = os.path.join(build, "tools", "quarn_changed_cells")
    # (format, edit) -> [changed, marked of changed, changed bits, marked of
    # those, unchanged, marked of unchanged]
    totals = {}
    for name, (left, top) in photos:
        picture = Image.open(os.path.join(DATA, name)).convert("RGB")
        width = (picture.width - left) // 4 * 4  # BMP rows without padding
        picture = picture.crop((left, top, left + width, picture.height))
        base = os.path.join(work, f"{name.split('.')[0]}-{left}-{top}")
        picture.save(base + ".png")
        for fmt, quality in [("bmp", 0)] + [("jpg", q) for q in QUALITIES]:
            kind = "BMP" if fmt == "bmp" else f"JPEG q{quality}"
            still = f"{base}{quality or ''}.{fmt}"
            run(quarnmark, "embed", "--quality", str(quality or 75), base + ".png", still)
            # ImageMagick keeps the quality's standard tables and, told so,
            # the still's 2x2 chroma sampling and its three components (it
            # would save a grey picture with one).
            jpeg_save = ["-quality", str(quality), "-sampling-factor", "2x2", "-type", "TrueColor"]
            edits = ["rectangle", "blur", "patch"] + (["lossless patch", "re-save"] if fmt == "jpg" else [])
            for edit in edits:
                edited = f"{base}{quality or ''}-{edit.replace(' ', '-')}.{fmt}"
                if fmt == "bmp":
                    imagemagick_edit(edit, still, "BMP3:" + edited, width, picture.height,
                                     ["-alpha", "off", "-type", "TrueColor"])
                else:
                    if edit == "lossless patch":
                        jpegtran_drop(still, edited, width, picture.height)
                    elif edit == "re-save":
                        run("convert", still, *jpeg_save, edited)
                    else:
                        imagemagick_edit(edit, still, edited, width, picture.height, jpeg_save)
                    copy_trailer(still, edited)
                changed, bits = (bmp_changed(still, edited) if fmt == "bmp"
                                 else jpeg_changed(cells_tool, still, edited))
                marked = marked_cells(quarnmark, edited, work)
                t = totals.setdefault((kind, edit), [0] * 6)
                t[0] += changed.sum()
                t[1] += (marked & changed).sum()
                t[2] += bits.sum()
                t[3] += (marked & bits).sum()
                t[4] += (~changed).sum()
                t[5] += (marked & ~changed).sum()
            # The still itself, intact: nothing marked.
            marked = marked_cells(quarnmark, still, work)
            t = totals.setdefault((kind, "none (intact)"), [0] * 6)
            t[4] += marked.size
            t[5] += marked.sum()

    pct = lambda part, whole: f"{100.0 * part / whole:.1f} %" if whole else "-"
    print(f"| still ({len(photos)} photographs) | edit | cells changed | marked of those "
          "| cells whose bits changed | marked of those | cells left alone | marked of those |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for (kind, edit), t in sorted(totals.items(), key=lambda item: item[0][0]):
        print(f"| {kind} | {edit} | {t[0]} | {pct(t[1], t[0])} "
              f"| {t[2]} | {pct(t[3], t[2])} | {t[4]} | {pct(t[5], t[4])} |")


if __name__ == "__main__":
    main()
