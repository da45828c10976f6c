import struct

# multi_ink.tif: 4 x 2 pixels of five inks (Cyan, Magenta, Yellow, Black and
# a spot colour) with InkSet 2 (not CMYK) and InkNames, uncompressed.
w, h, inks = 4, 2, 5
names = b"Cyan\0Magenta\0Yellow\0Black\0PANTONE 185 C\0"
pixels = bytes((x * 60 + c * 10) % 256 for y in range(h) for x in range(w) for c in range(inks))
entries = []
def entry(tag, kind, count, value):
    entries.append((tag, kind, count, value))
header = 8
ifd_count = 12
ifd_size = 2 + 12 * ifd_count + 4
bits_at = header + ifd_size
names_at = bits_at + 2 * inks
pixels_at = names_at + len(names)
entry(256, 3, 1, struct.pack("<HH", w, 0))
entry(257, 3, 1, struct.pack("<HH", h, 0))
entry(258, 3, inks, struct.pack("<I", bits_at))
entry(259, 3, 1, struct.pack("<HH", 1, 0))
entry(262, 3, 1, struct.pack("<HH", 5, 0))
entry(273, 4, 1, struct.pack("<I", pixels_at))
entry(277, 3, 1, struct.pack("<HH", inks, 0))
entry(278, 4, 1, struct.pack("<I", h))
entry(279, 4, 1, struct.pack("<I", len(pixels)))
entry(284, 3, 1, struct.pack("<HH", 1, 0))
entry(332, 3, 1, struct.pack("<HH", 2, 0))
entry(333, 2, len(names), struct.pack("<I", names_at))
assert len(entries) == ifd_count
ifd = struct.pack("<H", ifd_count) + b"".join(
    struct.pack("<HHI", t, k, c) + v for t, k, c, v in entries) + struct.pack("<I", 0)
data = b"II*\0" + struct.pack("<I", header) + ifd + struct.pack("<" + "H" * inks, *[8] * inks)
data += names + pixels
open("multi_ink.tif", "wb").write(data)

def dos_eps(ps, wmf, tiff):
    start = 30
    header = struct.pack("<4sIIIIIIH", b"\xC5\xD0\xD3\xC6", start, len(ps),
                         start + len(ps) if wmf else 0, len(wmf),
                         start + len(ps) + len(wmf) if tiff else 0, len(tiff), 0xFFFF)
    return header + ps + wmf + tiff

ps = open("small.eps", "rb").read()
# dos_tiff.eps: the TIFF preview made by ImageMagick behind a DOS EPS header.
open("dos_tiff.eps", "wb").write(dos_eps(ps, b"", open("preview.tif", "rb").read()))

# dos_wmf.eps: a Windows metafile holding one StretchDIB record with a
# 4 x 2 pixel, 24-bit bitmap (bottom row blue, top row red).
rows = [bytes([255, 0, 0] * 4), bytes([0, 0, 255] * 4)]  # stored bottom-up, BGR
dib = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 24, 0, 0, 2835, 2835, 0, 0) + b"".join(rows)
params = struct.pack("<IHhhhhhhhh", 0x00CC0020, 0, 2, 4, 0, 0, 2, 4, 0, 0) + dib
record = struct.pack("<IH", (6 + len(params)) // 2, 0x0F43) + params
end = struct.pack("<IH", 3, 0)
body = record + end
wmf_header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 0, len(record) // 2, 0)
open("dos_wmf.eps", "wb").write(dos_eps(ps, wmf_header + body, b""))

# Job files by hand: the header, a separation block and a box block in the
# layouts of versions 20, 12 and 9.
def job_header(version, resolution=12000, height=127 * 100, width=127 * 100):
    word = b"%2d" % version
    return (b"QorW\x20\xA0" + word + struct.pack(">iii", resolution, height, width)
            + b"\0" * 16)

def separation(name, angle, cmyk, rgb, opaque, kind, version):
    body = name.encode("utf-8") + b"\0" + struct.pack(">i", angle * 65536)
    body += bytes(cmyk) + bytes(rgb)
    if version >= 8:
        body += bytes([1 if opaque else 0, 0])
    if version >= 18:
        body += b"\0" * 4
    if version >= 20:
        body += b"\0" * (4 + 4 + 2 + 16) + struct.pack(">i", kind)
    if version >= 18:
        body = struct.pack(">H", len(body)) + body
    return body

def separation_block(seps, version):
    head = struct.pack(">H", 0) if version >= 18 else b"\0" * 8
    return head + struct.pack(">i", len(seps)) + b"".join(
        separation(*s, version=version) for s in seps)

def framed(tag, content):
    return struct.pack(">ii", tag, len(content)) + content

seps = [("Cyan", 15, (100, 0, 0, 0), (0, 255, 255), False, 1),
        ("Grün", 90, (0, 40, 90, 0), (230, 150, 40), True, 1),
        ("Technical", 0, (0, 0, 0, 0), (0, 0, 0), False, 2)]
boxes = struct.pack(">" + "i" * 16, 3, 0, 24000, 0, 12000, 4, 1000, 7000, 500, 6500,
                    -1, 4, 0, 0, 0, 0)
for version in (20, 12):
    data = job_header(version) + framed(0, separation_block(seps, version))
    data += framed(2, struct.pack(">i", 2) + b"ab") + framed(19, boxes) + struct.pack(">i", 5)
    open("hand_v%d.job" % version, "wb").write(data)
data = job_header(9, height=100, width=100) + struct.pack(">i", 0)
data += separation_block(seps[:2], 9) + struct.pack(">i", 19) + boxes + struct.pack(">i", 5)
open("hand_v9.job", "wb").write(data)

# many_samples.tif: one pixel of 65535 samples (InkSet 2), the most TIFF
# allows, whose strip lies past the end of the file: a separated preview
# would need one channel and one separation per sample.
samples = 65535
entries = []
ifd_count = 10
ifd_at = 8
pixels_at = ifd_at + 2 + 12 * ifd_count + 4
entry(256, 3, 1, struct.pack("<HH", 1, 0))
entry(257, 3, 1, struct.pack("<HH", 1, 0))
entry(258, 3, 1, struct.pack("<HH", 8, 0))
entry(259, 3, 1, struct.pack("<HH", 1, 0))
entry(262, 3, 1, struct.pack("<HH", 5, 0))
entry(273, 4, 1, struct.pack("<I", pixels_at))
entry(277, 3, 1, struct.pack("<HH", samples, 0))
entry(278, 4, 1, struct.pack("<I", 1))
entry(279, 4, 1, struct.pack("<I", samples))
entry(332, 3, 1, struct.pack("<HH", 2, 0))
assert len(entries) == ifd_count
ifd = struct.pack("<H", ifd_count) + b"".join(
    struct.pack("<HHI", t, k, c) + v for t, k, c, v in entries) + struct.pack("<I", 0)
open("many_samples.tif", "wb").write(b"II*\0" + struct.pack("<I", ifd_at) + ifd + bytes(16))
