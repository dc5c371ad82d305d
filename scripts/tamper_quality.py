#!/usr/bin/python3
"""How well the tamper map finds real edits of real photographs.

Two sets of photographs from Debian packages: python3-skimage's data, on
which the map's settings are chosen, and the nature photographs of
mate-backgrounds, held apart and only reported. Each photograph is saved
with quarnmark as a BMP still and as JPEG stills at quality 75, 90 and 95,
and each still is edited with ImageMagick (a painted rectangle of 150 x 110,
a time-stamp box of 120 x 20 with digits, a 64 x 64 blur, a patch copied
from elsewhere in the picture) and saved at the still's quality and chroma
sampling with the trailer copied back; a plain re-save of the still with
nothing drawn is the reference.

Per MCU (16 x 16 pixels; the BMP still counted on the same grid):
- edited: the MCUs where the edited still differs from the same tool's
  re-save of the still (JPEG: any quantized coefficient, as the plain codec
  reads both; BMP: any byte); every other MCU is untouched;
- visible: the edited MCUs whose carriers changed against the still itself
  (added, removed or with another low bit), what the watermark can see;
- found: the share of visible MCUs in which `quarnmark verify --map` marks a
  cell, with the share of all edited MCUs beside it;
- false: the share of untouched MCUs in which the map marks a cell;
- cannot localise: the stills whose map says it cannot tell the edit from
  the re-save, and marks nothing; found is given again over the others.
The plain re-save is a row of its own, all of its MCUs untouched.

    scripts/tamper_quality.py BUILD_DIR WORK_DIR (--tuning | --held-apart) [--sample]
        (scripts/tamper-quality.sh builds and runs it)

prints the set's Markdown table; --sample takes one photograph, so that CI
can hold the script to running.
"""
import concurrent.futures
import glob
import json
import os
import subprocess
import sys

import numpy
from PIL import Image

SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
TUNING = [os.path.join(SKIMAGE, name) for name in
          ["astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png",
           "ihc.png", "hubble_deep_field.jpg", "rocket.jpg", "retina.jpg"]]
HELD_APART = sorted(glob.glob("/usr/share/backgrounds/mate/nature/*.jpg"))
HELD_APART_WIDTH = 800  # the wallpapers are scaled to about the tuning set's size
QUALITIES = (75, 90, 95)
EDITS = ["rectangle", "time stamp", "blur", "patch"]
MCU = 16
WORKERS = 6


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def edit_arguments(edit, width, height):
    """ImageMagick's arguments for an edit, placed off the 16-pixel grid."""
    at = lambda fx, fy: (int(width * fx) | 1, int(height * fy) | 1)
    if edit == "rectangle":
        x, y = at(0.30, 0.35)
        return ["-fill", "#7f8a6b", "-draw", f"rectangle {x},{y} {x + 149},{y + 109}"]
    if edit == "time stamp":
        x, y = at(0.62, 0.86)
        return ["-fill", "#101010", "-draw", f"rectangle {x},{y} {x + 119},{y + 19}",
                "-fill", "#f0f0f0", "-font", "DejaVu-Sans-Mono", "-pointsize", "13",
                "-annotate", f"+{x + 4}+{y + 15}", "2026-12-31 04:52:07"]
    if edit == "blur":
        x, y = at(0.55, 0.20)
        return ["-region", f"64x64+{x}+{y}", "-blur", "0x3", "+region"]
    (sx, sy), (dx, dy) = at(0.08, 0.10), at(0.60, 0.55)
    return ["(", "+clone", "-crop", f"96x80+{sx}+{sy}", "+repage", ")",
            "-geometry", f"+{dx}+{dy}", "-composite"]


def copy_trailer(still, edited):
    with open(still, "rb") as f:
        trailer = f.read()[-24:]
    with open(edited, "ab") as f:
        f.write(trailer)


def marked_mcus(quarnmark, still):
    """The MCUs in which the map marks a cell, and whether it cannot localise."""
    result = subprocess.run([quarnmark, "verify", "--json", "--map", still + ".map.png", still],
                            capture_output=True, text=True)
    report = json.loads(result.stdout.splitlines()[0])
    cells = report.get("map", {}).get("cells")
    if cells is None:
        raise RuntimeError(f"no map for {still}: {result.stdout} {result.stderr}")
    marked = per_mcu(numpy.array([[c == "#" for c in row] for row in cells]), 8)
    return marked, bool(report["map"].get("cannotLocalise", False))


def per_mcu(grid, side):
    """Whether any element of each MCU is set, for a grid of side-pixel elements."""
    k = MCU // side
    rows, columns = -(-grid.shape[0] // k), -(-grid.shape[1] // k)
    padded = numpy.zeros((rows * k, columns * k), bool)
    padded[:grid.shape[0], :grid.shape[1]] = grid
    return padded.reshape(rows, k, columns, k).any(axis=(1, 3))


def jpeg_differences(cells_tool, a, b):
    found = json.loads(run(cells_tool, a, b))
    if found["mcu"] != [MCU, MCU]:
        raise RuntimeError(f"{a}: MCUs of {found['mcu']}, not {MCU} x {MCU}")
    grid = lambda name: numpy.array([[c == "#" for c in row] for row in found[name]])
    return grid("coefficients"), grid("bits")


def bmp_differences(a, b):
    x = numpy.asarray(Image.open(a).convert("RGB")).astype(numpy.int16)
    y = numpy.asarray(Image.open(b).convert("RGB")).astype(numpy.int16)
    return per_mcu((x != y).any(axis=2), 1), per_mcu(((x ^ y) & 1).any(axis=2), 1)


def measure_still(quarnmark, cells_tool, source, base, fmt, quality):
    """[(kind, edit, edited, visible, marked, cannot localise)] for one still and its edits."""
    kind = "BMP" if fmt == "bmp" else f"JPEG q{quality}"
    still = f"{base}-{quality or 'bmp'}.{fmt}"
    run(quarnmark, "embed", "--quality", str(quality or 75), source, still)
    width, height = Image.open(still).size
    if fmt == "bmp":
        target = lambda path: "BMP3:" + path
        save = ["-alpha", "off", "-type", "TrueColor"]
        differences = bmp_differences
    else:
        target = lambda path: path
        # ImageMagick keeps the quality's standard tables and, told so, the
        # still's 2x2 chroma sampling and its three components.
        save = ["-quality", str(quality), "-sampling-factor", "2x2", "-type", "TrueColor"]
        differences = lambda a, b: jpeg_differences(cells_tool, a, b)
    resaved = f"{base}-{quality or 'bmp'}-re-save.{fmt}"
    run("convert", still, *save, target(resaved))
    if fmt == "jpg":
        copy_trailer(still, resaved)
    marked, lost = marked_mcus(quarnmark, still)
    none = numpy.zeros_like(marked)
    rows = [(kind, "none (intact)", none, none, marked, lost)]
    marked, lost = marked_mcus(quarnmark, resaved)
    rows.append((kind, "re-save", none, none, marked, lost))
    for edit in EDITS:
        edited = f"{base}-{quality or 'bmp'}-{edit.replace(' ', '-')}.{fmt}"
        run("convert", still, *edit_arguments(edit, width, height), *save, target(edited))
        if fmt == "jpg":
            copy_trailer(still, edited)
        region, _ = differences(resaved, edited)
        _, bits = differences(still, edited)
        rows.append((kind, edit, region, region & bits, *marked_mcus(quarnmark, edited)))
    return rows


def prepare(path, work, held_apart):
    picture = Image.open(path).convert("RGB")
    if held_apart:
        height = round(picture.height * HELD_APART_WIDTH / picture.width)
        picture = picture.resize((HELD_APART_WIDTH, height), Image.LANCZOS)
    base = os.path.join(work, os.path.splitext(os.path.basename(path))[0])
    picture.crop((0, 0, picture.width // 4 * 4, picture.height)).save(base + ".png")
    return base


def main():
    build, work, which = sys.argv[1:4]
    sample = "--sample" in sys.argv[4:]
    held_apart = which == "--held-apart"
    photos = HELD_APART if held_apart else TUNING
    if not photos:
        raise SystemExit("no photographs: install python3-skimage and mate-backgrounds")
    photos = photos[:1] if sample else photos
    os.makedirs(work, exist_ok=True)
    quarnmark = os.path.join(build, "bin", "quarnmark")
    cells_tool = os.path.join(build, "tools", "quarn_changed_cells")
    bases = [prepare(path, work, held_apart) for path in photos]
    stills = [(base, fmt, quality) for base in bases
              for fmt, quality in [("bmp", 0)] + [("jpg", q) for q in QUALITIES]]
    # (kind, edit) -> [edited, visible, found of visible, found of edited,
    # untouched, marked of untouched, stills that cannot localise, visible
    # and found of visible in the others]
    totals = {}
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        jobs = [pool.submit(measure_still, quarnmark, cells_tool, base + ".png", base, fmt, q)
                for base, fmt, q in stills]
        for job in jobs:
            for kind, edit, edited, visible, marked, lost in job.result():
                t = totals.setdefault((kind, edit), [0] * 9)
                t[0] += edited.sum()
                t[1] += visible.sum()
                t[2] += (marked & visible).sum()
                t[3] += (marked & edited).sum()
                t[4] += (~edited).sum()
                t[5] += (marked & ~edited).sum()
                t[6] += lost
                if not lost:
                    t[7] += visible.sum()
                    t[8] += (marked & visible).sum()

    pct = lambda part, whole: f"{100.0 * part / whole:.1f} %" if whole else "-"
    order = [kind for kind in ["BMP"] + [f"JPEG q{q}" for q in QUALITIES]]
    edits = ["none (intact)", "re-save"] + EDITS
    print(f"| still ({len(photos)} photographs) | edit | edited MCUs | visible | found of visible "
          "| found of edited | untouched MCUs | false | cannot localise | found where it can |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for kind in order:
        for edit in edits:
            t = totals[(kind, edit)]
            print(f"| {kind} | {edit} | {t[0]} | {t[1]} | {pct(t[2], t[1])} | {pct(t[3], t[0])} "
                  f"| {t[4]} | {pct(t[5], t[4])} | {t[6]} | {pct(t[8], t[7])} |")


if __name__ == "__main__":
    main()
