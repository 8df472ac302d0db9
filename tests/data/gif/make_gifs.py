#!/usr/bin/python3
# Makes the GIF test images with encoders independent of Torrix (Python's PIL and
# ImageMagick, both from Debian: python3-pil, imagemagick) and, for each image, the palette
# indices that the image holds, as text: a line "width height", then one line of indices per
# row from the top. Run it from any directory; it rewrites the files next to itself.
#
# The indices of PIL's images are those given to the encoder, checked by decoding the file
# again with PIL; those of ImageMagick's images are what PIL decodes from them. Every image
# is also checked for the features it is meant to cover (colour table size, LZW code size,
# number of sub-blocks, 12-bit codes and clear codes, interlacing, extension blocks).
import os
import random
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
MAGICK = "/usr/bin/convert"  # ImageMagick 6 as Debian installs it


def palette(count):
    # distinct colours, so that no encoder merges two palette entries
    entries = []
    for i in range(count):
        entries += [i, (i * 37) % 256, 255 - i]
    return entries


def pil_image(width, height, colours, index):
    image = Image.new("P", (width, height))
    image.putpalette(palette(colours))
    image.putdata([index(col, row) for row in range(height) for col in range(width)])
    return image


def blocks(data):
    """The blocks of a GIF: a list of (kind, detail) and the LZW streams of its images."""
    assert data[:6] in (b"GIF87a", b"GIF89a"), data[:6]
    packed = data[10]
    pos = 13
    found = [("screen", (data[6] | data[7] << 8, data[8] | data[9] << 8, packed))]
    if packed & 0x80:
        pos += 3 << ((packed & 7) + 1)
    streams = []
    while True:
        kind = data[pos]
        pos += 1
        if kind == 0x3B:
            found.append(("trailer", pos))
            return found, streams
        if kind == 0x21:
            label = data[pos]
            pos += 1
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
            found.append(("extension", label))
            continue
        assert kind == 0x2C, kind
        packed = data[pos + 8]
        pos += 9
        if packed & 0x80:
            pos += 3 << ((packed & 7) + 1)
        min_size = data[pos]
        pos += 1
        stream, count = bytearray(), 0
        while data[pos]:
            stream += data[pos + 1:pos + 1 + data[pos]]
            pos += data[pos] + 1
            count += 1
        pos += 1
        streams.append((min_size, bytes(stream)))
        found.append(("image", (packed, min_size, count)))


def code_widths(min_size, stream):
    """Largest code width and number of clear codes after the first code of an LZW stream."""
    clear, width, next_code, first = 1 << min_size, min_size + 1, None, True
    bits, acc, pos, widest, clears, index = 0, 0, 0, 0, 0, 0
    while True:
        while bits < width:
            if pos == len(stream):
                return widest, clears
            acc |= stream[pos] << bits
            pos += 1
            bits += 8
        code = acc & ((1 << width) - 1)
        acc >>= width
        bits -= width
        widest = max(widest, width)
        if code == clear:
            clears += index > 0
            width, next_code = min_size + 1, None
        elif code == clear + 1:
            return widest, clears
        elif next_code is None:
            next_code = clear + 2
        else:
            if next_code < 4096:
                next_code += 1
                if next_code == 1 << width and width < 12:
                    width += 1
        index += 1


def indices_of(path):
    image = Image.open(path)
    assert image.mode == "P", image.mode
    width, height = image.size
    values = list(image.getdata())
    return width, height, [values[r * width:(r + 1) * width] for r in range(height)]


def write_expected(name, width, height, rows):
    with open(os.path.join(HERE, name + ".txt"), "w") as out:
        out.write(f"{width} {height}\n")
        for row in rows:
            out.write(" ".join(str(v) for v in row) + "\n")


def check(name, signature, colour_table, min_size, interlaced, extensions=(), many_blocks=False,
          twelve_bits=False, images=1):
    data = open(os.path.join(HERE, name + ".gif"), "rb").read()
    found, streams = blocks(data)
    screen = found[0][1]
    image_blocks = [d for k, d in found if k == "image"]
    assert data[:6] == signature, (name, data[:6])
    table = 2 << (screen[2] & 7) if screen[2] & 0x80 else 0
    for packed, _, _ in image_blocks:
        if packed & 0x80:
            table = 2 << (packed & 7)
    assert table == colour_table, (name, table)
    assert len(image_blocks) == images, (name, image_blocks)
    assert all(m == min_size for _, m, _ in image_blocks), (name, image_blocks)
    assert all(bool(p & 0x40) == interlaced for p, _, _ in image_blocks), (name, image_blocks)
    labels = {d for k, d in found if k == "extension"}
    assert set(extensions) <= labels, (name, labels)
    if many_blocks:
        assert all(c >= 20 for _, _, c in image_blocks), (name, image_blocks)
    if twelve_bits:
        widest, clears = code_widths(*streams[0])
        assert widest == 12 and clears >= 1, (name, widest, clears)
    assert found[-1] == ("trailer", len(data)), name


def save_pil(name, image, **options):
    image.save(os.path.join(HERE, name + ".gif"), optimize=False, **options)
    width, height = image.size
    wanted = list(image.getdata())
    w, h, rows = indices_of(os.path.join(HERE, name + ".gif"))
    assert (w, h) == (width, height) and sum(rows, []) == wanted, name
    write_expected(name, w, h, rows)


def magick(name, levels, *options, prefix=""):
    # an RGB picture of distinct colours, which ImageMagick keeps as they are
    source = os.path.join(HERE, name + ".tmp.ppm")
    colours = palette(256)
    picture = Image.new("RGB", levels.size)
    picture.putdata([tuple(colours[3 * v:3 * v + 3]) for v in levels.getdata()])
    picture.save(source)
    target = os.path.join(HERE, name + ".gif")
    subprocess.run([MAGICK, source, *options, prefix + target], check=True)
    os.remove(source)
    write_expected(name, *indices_of(target))


def main():
    rng = random.Random(20240611)

    # 2 colours (PIL pads the colour table to 4 entries and always codes with 8 bits).
    save_pil("pil_2colour", pil_image(37, 23, 2, lambda c, r: ((c * r + c // 3) >> 2) & 1),
             interlace=False)
    check("pil_2colour", b"GIF87a", 4, 8, False)

    # 16 colours, interlaced, GIF89a with comment, graphic control and application extensions.
    save_pil("pil_16colour_interlaced",
             pil_image(40, 35, 16, lambda c, r: (c // 3 + r // 2 + c * r) % 16),
             interlace=True, comment=b"radar composite 2024-06-11 12:00", transparency=0,
             duration=100, loop=0)
    check("pil_16colour_interlaced", b"GIF89a", 16, 8, True, extensions=(0xFE, 0xF9, 0xFF))

    # 256 colours of noise: a table of 256 entries (packed byte 0x87), many sub-blocks, codes
    # of 12 bits, clear codes when the dictionary is full; index 255 (nodata) among them.
    noise = [rng.randrange(256) for _ in range(128 * 96)]
    save_pil("pil_256colour_noise", pil_image(128, 96, 256, lambda c, r: noise[r * 128 + c]),
             interlace=False)
    check("pil_256colour_noise", b"GIF87a", 256, 8, False, many_blocks=True, twelve_bits=True)

    # Two images in one file: the second (another PIL image of the same size) overwrites the
    # first; made by putting the second file's image block before the first file's trailer.
    scratch = os.path.join(HERE, "second.tmp.gif")
    pil_image(37, 23, 2, lambda c, r: (c + r) % 2).save(scratch, optimize=False, interlace=False)
    first = open(os.path.join(HERE, "pil_2colour.gif"), "rb").read()
    other = open(scratch, "rb").read()
    os.remove(scratch)
    start = 13 + (3 << ((other[10] & 7) + 1))
    assert other[start] == 0x2C and first[-1] == 0x3B
    open(os.path.join(HERE, "two_images.gif"), "wb").write(first[:-1] + other[start:])
    write_expected("two_images", 37, 23, [[(c + r) % 2 for c in range(37)] for r in range(23)])
    check("two_images", b"GIF87a", 4, 8, False, images=2)

    # ImageMagick: a smooth radar-like field of 255 levels (long LZW strings), GIF89a with a
    # table of 256 entries (packed byte 0xF7).
    width, height = 200, 150
    field = Image.new("L", (width, height))
    field.putdata([int(127.5 + 127.5 * ((((c - 90) / 60.0) ** 2 + ((r - 70) / 45.0) ** 2)
                                         % 2.0 - 1.0)) for r in range(height) for c in range(width)])
    magick("magick_256colour", field)
    check("magick_256colour", b"GIF89a", 256, 8, False, many_blocks=True, twelve_bits=True)

    # ImageMagick: 2 colours as GIF87a (table of 2 entries, LZW minimum code size 2, so clear
    # code 4 and end code 5), and 16 colours interlaced (minimum code size 4).
    bilevel = Image.new("L", (64, 50))
    bilevel.putdata([1 if (c // 5 + r // 7) % 3 == 0 else 0 for r in range(50) for c in range(64)])
    magick("magick_2colour", bilevel, prefix="GIF87:")
    check("magick_2colour", b"GIF87a", 2, 2, False)

    levels16 = Image.new("L", (45, 33))
    levels16.putdata([(c + 2 * r) % 16 for r in range(33) for c in range(45)])
    magick("magick_16colour_interlaced", levels16, "-interlace", "GIF")
    check("magick_16colour_interlaced", b"GIF89a", 16, 4, True)


if __name__ == "__main__":
    sys.exit(main())
