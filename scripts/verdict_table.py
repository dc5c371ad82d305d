#!/usr/bin/python3
"""What `quarnmark verify` says of stills edited with real tools.

    verdict_table.py QUARNMARK WORK_DIR

Saves photographs of Debian's python3-skimage data as JPEG (quality 75) and
BMP stills with QUARNMARK, unsealed and sealed with a key of its own, edits
copies with ImageMagick, Pillow, jpegtran, exiftool, jhead, exiv2 and byte
edits, verifies every copy (the sealed ones trusting the key) and prints the
Markdown table of docs/verdict.md, "What a verdict means": one row per edit,
with the verdicts over all photographs, unsealed and sealed. A sealed BMP's
copy takes the still's seal file along. scripts/verdict-table.sh installs
what it needs and runs it.
"""
import collections
import json
import os
import re
import subprocess
import sys

from PIL import Image
from skimage import data

# Real photographs among the data; the sizes vary, and so do the BMP row
# lengths modulo 4.
PHOTOGRAPHS = ['astronaut', 'brick', 'camera', 'cell', 'chelsea', 'clock',
               'coffee', 'coins', 'grass', 'gravel', 'hubble_deep_field',
               'immunohistochemistry', 'moon', 'page', 'retina', 'rocket']
QUALITY = 75
TRAILER = 24


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, content):
    with open(path, 'wb') as f:
        f.write(content)


def trailer_back(still, out):
    """Puts the still's trailer behind a tool's output, as a forger would."""
    write(out, read(out) + read(still)[-TRAILER:])


def size_of(still):
    with Image.open(still) as im:
        return im.size


# ---- JPEG edits: each makes `out` from `still` -------------------------------

def imagemagick(*options, trailer=True):
    def edit(still, out):
        run('convert', still, *options, out)
        if trailer:
            trailer_back(still, out)
    return edit


def pillow_resave(quality, trailer=True):
    def edit(still, out):
        with Image.open(still) as im:
            im.save(out, 'JPEG', quality=quality)
        if trailer:
            trailer_back(still, out)
    return edit


def jpegtran(*options):
    def edit(still, out):
        stream = out + '.stream'
        write(stream, read(still)[:-TRAILER])
        with open(out, 'wb') as f:
            subprocess.run(['jpegtran', *options, stream], check=True, stdout=f)
        os.remove(stream)
        trailer_back(still, out)
    return edit


def jpegtran_region(option, region, *options):
    """jpegtran with a region the function computes from the picture size."""
    def edit(still, out):
        width, height = size_of(still)
        jpegtran(*options, option, region(width, height))(still, out)
    return edit


def bottom_rows_cropped(width, height):
    # Whole rows of MCUs off the bottom: what is left is an untouched prefix
    # of the blocks.
    return '%dx%d+0+0' % (width, (height - 1) // 16 * 16 - 16)


def bottom_right_wiped(width, height):
    # Inside the last row of MCUs, at its end: the last blocks of the stream.
    last_row = (height - 1) // 16 * 16
    x = max(0, (width - 64) // 16 * 16)
    return '%dx%d+%d+%d' % (width - x, height - last_row, x, last_row)


class EntropyBits:
    """Reads the entropy-coded data of a baseline scan bit by bit, giving
    each bit's byte offset in the file, with stuffed zero bytes passed over."""

    def __init__(self, jpeg, start):
        self.jpeg, self.offset, self.bit = jpeg, start, 7

    def read(self):
        where = (self.offset, self.bit)
        value = self.jpeg[self.offset] >> self.bit & 1
        if self.bit == 0:
            self.offset += 2 if self.jpeg[self.offset] == 0xFF else 1
            self.bit = 7
        else:
            self.bit -= 1
        return value, where


def huffman_tables(jpeg):
    """The DHT tables (class << 4 | id: {(length, code): symbol}) and the
    offset of the first byte after the SOS header."""
    tables, p = {}, 2
    while True:
        marker, length = jpeg[p + 1], jpeg[p + 2] << 8 | jpeg[p + 3]
        body = jpeg[p + 4:p + 2 + length]
        if marker == 0xC4:
            counts, symbols, code, table = body[1:17], iter(body[17:]), 0, {}
            for size, count in enumerate(counts, 1):
                for _ in range(count):
                    table[(size, code)] = next(symbols)
                    code += 1
                code <<= 1
            tables[body[0]] = table
        p += 2 + length
        if marker == 0xDA:
            return tables, p


def decode_symbol(bits, table):
    code, size = 0, 0
    while (size, code) not in table:
        bit, _ = bits.read()
        code, size = code << 1 | bit, size + 1
    return table[(size, code)]


def ac_coefficients(jpeg, mcus):
    """Value and extra-bit positions of each AC coefficient of a still as the
    encoder writes it: mcus MCUs of Y 2x2, Cb and Cr, in stream order."""
    tables, start = huffman_tables(jpeg)
    bits = EntropyBits(jpeg, start)
    for block in range(6 * mcus):
        table = 0 if block % 6 < 4 else 1
        size = decode_symbol(bits, tables[table])  # the DC difference
        for _ in range(size):
            bits.read()
        k = 1
        while k < 64:
            symbol = decode_symbol(bits, tables[0x10 | table])
            if symbol == 0:
                break
            run, size = symbol >> 4, symbol & 15
            k += run + 1
            if size == 0:  # sixteen zeros
                continue
            extra = [bits.read() for _ in range(size)]
            value = int(''.join(str(b) for b, _ in extra), 2)
            if extra[0][0] == 0:
                value -= (1 << size) - 1
            yield value, [where for _, where in extra]


def coefficient_bit_flipped(carrier):
    """Flips one extra bit of the first AC coefficient of a kind: of a
    carrier, the bit worth 2, which keeps its parity; else the last bit of a
    coefficient of magnitude 2 or 3, which stays below 4."""
    def edit(still, out):
        jpeg = bytearray(read(still))
        width, height = size_of(still)
        for value, where in ac_coefficients(jpeg, -(-width // 16) * -(-height // 16)):
            if (abs(value) >= 4) != carrier or (not carrier and abs(value) < 2):
                continue
            offset, bit = where[-2] if carrier else where[-1]
            flipped = jpeg[offset] ^ 1 << bit
            if jpeg[offset] != 0xFF and flipped != 0xFF:
                jpeg[offset] = flipped
                write(out, bytes(jpeg))
                return True
        return False
    return edit


def exiftool(still, out):
    write(out, read(still))
    run('exiftool', '-q', '-overwrite_original', '-Artist=A. Photographer', out)


def jhead(still, out):
    write(out, read(still))
    run('jhead', '-cl', 'a comment', out)


def exiv2(still, out):
    write(out, read(still))
    run('exiv2', '-M', 'set Exif.Image.Artist A. Photographer', out)


def entropy_bit_flipped(still, out):
    jpeg = bytearray(read(still))
    middle = (len(jpeg) - TRAILER) // 2
    # Never make or break a marker: skip 0xFF and the byte after one.
    while jpeg[middle] == 0xFF or jpeg[middle - 1] == 0xFF or jpeg[middle] ^ 0x10 == 0xFF:
        middle += 1
    jpeg[middle] ^= 0x10
    write(out, bytes(jpeg))


def trailer_dropped(still, out):
    write(out, read(still)[:-TRAILER])


# ---- BMP edits ---------------------------------------------------------------

def bmp_imagemagick(*options):
    def edit(still, out):
        run('convert', still, *options, 'BMP3:' + out)
    return edit


def bmp_pillow_resave(still, out):
    with Image.open(still) as im:
        im.save(out, 'BMP')


def bmp_pixel_byte(change):
    def edit(still, out):
        bmp = bytearray(read(still))
        p = 54 + (len(bmp) - 54) // 2
        bmp[p] = change(bmp[p])
        write(out, bytes(bmp))
    return edit


def bmp_bytes_swapped(still, out):
    # Two bytes 1024 apart carry the same logo bit; when their low bits are
    # equal too, a swap keeps every vote and the checksum.
    bmp = bytearray(read(still))
    p = 54 + (len(bmp) - 54) // 2
    while bmp[p] == bmp[p + 1024]:
        p += 1
    bmp[p], bmp[p + 1024] = bmp[p + 1024], bmp[p]
    write(out, bytes(bmp))


def bmp_size_swapped(still, out):
    bmp = bytearray(read(still))
    bmp[18:22], bmp[22:26] = bmp[22:26], bmp[18:22]
    write(out, bytes(bmp))


# (format, edit, tool, function). A function that returns False has no
# region to work on in that photograph, and the photograph is left out.
EDITS = [
    ('JPEG', 'none, as saved', '', None),
    ('JPEG', 're-saved at quality 75, trailer copied back', 'ImageMagick',
     imagemagick('-quality', str(QUALITY))),
    ('JPEG', 're-saved at quality 95, trailer copied back', 'Pillow',
     pillow_resave(95)),
    ('JPEG', 're-saved, trailer not copied', 'Pillow', pillow_resave(QUALITY, trailer=False)),
    ('JPEG', '8 columns cropped off the left, trailer copied back', 'ImageMagick',
     imagemagick('-crop', '+8+0', '+repage', '-quality', str(QUALITY))),
    ('JPEG', 'rectangle painted over, trailer copied back', 'ImageMagick',
     imagemagick('-fill', 'black', '-draw', 'rectangle 40,40 90,80', '-quality', str(QUALITY))),
    ('JPEG', 'top left corner wiped losslessly (64 × 64), trailer copied back',
     'jpegtran -wipe', jpegtran('-wipe', '64x64+0+0')),
    ('JPEG', 'bottom right corner wiped losslessly (last MCUs), trailer copied back',
     'jpegtran -wipe', jpegtran_region('-wipe', bottom_right_wiped)),
    ('JPEG', 'bottom rows cropped losslessly, trailer copied back', 'jpegtran -crop',
     jpegtran_region('-crop', bottom_rows_cropped)),
    ('JPEG', 'the same, every segment copied', 'jpegtran -copy all -crop',
     jpegtran_region('-crop', bottom_rows_cropped, '-copy', 'all')),
    ('JPEG', 'a coefficient that carries nothing changed (2 and 3 swapped)', 'bit edit',
     coefficient_bit_flipped(carrier=False)),
    ('JPEG', 'a carrier changed by 2 (its low bit kept)', 'bit edit',
     coefficient_bit_flipped(carrier=True)),
    ('JPEG', 'Artist tag added (EXIF)', 'exiftool', exiftool),
    ('JPEG', 'Artist tag added (EXIF)', 'exiv2', exiv2),
    ('JPEG', 'comment added', 'jhead -cl', jhead),
    ('JPEG', 'one bit flipped in the entropy-coded data', 'byte edit', entropy_bit_flipped),
    ('JPEG', 'copied, trailer copied back', 'jpegtran -copy none', jpegtran('-copy', 'none')),
    ('JPEG', 'Huffman tables optimised, trailer copied back', 'jpegtran -optimize',
     jpegtran('-optimize')),
    ('JPEG', 'restart markers added, trailer copied back', 'jpegtran -restart 1',
     jpegtran('-restart', '1')),
    ('JPEG', 'arithmetic coding, trailer copied back', 'jpegtran -arithmetic',
     jpegtran('-arithmetic')),
    ('JPEG', 'progressive, trailer copied back', 'jpegtran -progressive',
     jpegtran('-progressive')),
    ('JPEG', 'trailer removed', 'byte edit', trailer_dropped),
    ('BMP', 'none, as saved', '', None),
    ('BMP', 're-saved', 'Pillow', bmp_pillow_resave),
    ('BMP', 're-saved as BMP3', 'ImageMagick', bmp_imagemagick()),
    ('BMP', 'brightness raised 1 %', 'ImageMagick', bmp_imagemagick('-modulate', '101')),
    ('BMP', 'rectangle painted over', 'ImageMagick',
     bmp_imagemagick('-fill', 'black', '-draw', 'rectangle 40,40 90,80')),
    ('BMP', 'one pixel byte raised by 2 (low bit kept)', 'byte edit',
     bmp_pixel_byte(lambda v: (v + 2) & 0xFF)),
    ('BMP', 'low bit of one pixel byte flipped', 'byte edit', bmp_pixel_byte(lambda v: v ^ 1)),
    ('BMP', 'two pixel bytes 1024 apart with equal low bits swapped', 'byte edit',
     bmp_bytes_swapped),
    ('BMP', 'width and height swapped in the header', 'byte edit', bmp_size_swapped),
]


def verdict_of(quarnmark, path, trust=None):
    command = [quarnmark, 'verify', '--json']
    if trust is not None:
        command += ['--trust', trust]
    result = subprocess.run(command + [path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL,
                            check=False)
    line = json.loads(result.stdout)
    text = line['verdict'].replace('-', ' ')
    if line['reason'] is not None and line['verdict'] != 'error':
        text += ' (%s)' % re.sub(r': \d+$', '', line['reason'])
    if trust is not None and line['reason'] != 'seal does not match':
        text += ', seal %s' % line['seal'].replace('-', ' ')
    return text


def cell(verdicts):
    return '; '.join('%s: %d' % (text, count) for text, count in verdicts.most_common())


def main():
    quarnmark, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    key = os.path.join(work, 'table')
    run(quarnmark, 'keygen', key)
    stills = []
    for name in PHOTOGRAPHS:
        picture = getattr(data, name)()
        png = os.path.join(work, name + '.png')
        Image.fromarray(picture).convert('RGB').save(png)
        still = {}
        for sealed in (False, True):
            seal = ['--seal-key', key + '.key'] if sealed else []
            base = os.path.join(work, name + ('-sealed' if sealed else ''))
            run(quarnmark, 'embed', *seal, '--quality', str(QUALITY), png, base + '.jpg')
            run(quarnmark, 'embed', *seal, png, base + '.bmp')
            still[('JPEG', sealed)], still[('BMP', sealed)] = base + '.jpg', base + '.bmp'
        stills.append(still)

    print('| still | edit | tool | verdicts over %d photographs | the same, sealed, '
          'the key trusted |' % len(stills))
    print('|---|---|---|---|---|')
    for still_format, edit, tool, function in EDITS:
        verdicts = {False: collections.Counter(), True: collections.Counter()}
        for still in stills:
            for sealed in (False, True):
                path = still[(still_format, sealed)]
                if function is not None:
                    out = os.path.join(work, 'edited.' + still_format.lower())
                    if os.path.exists(out + '.seal'):
                        os.remove(out + '.seal')
                    if function(path, out) is False:
                        continue
                    if os.path.exists(path + '.seal'):
                        write(out + '.seal', read(path + '.seal'))
                    path = out
                verdicts[sealed][verdict_of(quarnmark, path, key + '.pub' if sealed else None)] += 1
        print('| %s | %s | %s | %s | %s |' % (still_format, edit, tool, cell(verdicts[False]),
                                             cell(verdicts[True])))


if __name__ == '__main__':
    main()
