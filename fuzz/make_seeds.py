#!/usr/bin/env python3
"""Writes the hand-made seeds in fuzz/seeds/: tiny inputs around the header
checks (empty and short files, Jet 3 / Jet 4 / ACE signatures, header pages
with and without a password or an encoding key, a header followed by a page of
each type). Sound databases come from gen_seeds and the corpus at build time.

    python3 fuzz/make_seeds.py [OUTPUT_DIR]   (default: the seeds folder next to this script)
"""
import os
import struct
import sys

SIGNATURE = b"Standard Jet DB"
ACE_SIGNATURE = b"Standard ACE DB"
HEADER_KEY = bytes([0xC7, 0xDA, 0x39, 0x6B])  # the fixed key that masks page 0 from 0x18

# version -> (page size, masked length, sort-order offset)
LAYOUT = {0: (2048, 126, 0x3A), 1: (4096, 128, 0x6E)}


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(data)
    a = b = 0
    for k in range(len(out)):
        a = (a + 1) & 0xFF
        b = (b + s[a]) & 0xFF
        s[a], s[b] = s[b], s[a]
        out[k] ^= s[(s[a] + s[b]) & 0xFF]
    return bytes(out)


def header(version, password="", encoding_key=0, creation_date=36526.0, signature=SIGNATURE):
    size, masked, sort_offset = LAYOUT.get(version, LAYOUT[1])
    p = bytearray(size)
    p[1] = 0x01
    p[4:4 + len(signature)] = signature
    p[0x14] = version
    struct.pack_into("<H", p, 0x3C, 1252)
    struct.pack_into("<I", p, 0x3E, encoding_key)
    struct.pack_into("<H", p, sort_offset, 1033)
    if version == 1:
        struct.pack_into("<d", p, 0x72, creation_date)
        pw = bytearray(password.encode("utf-16-le").ljust(40, b"\0"))
        date = struct.pack("<i", int(creation_date))
        for i in range(len(pw)):
            pw[i] ^= date[i % 4]
        p[0x42:0x42 + 40] = pw
    else:
        p[0x42:0x42 + 20] = password.encode("cp1252").ljust(20, b"\0")
    p[0x18:0x18 + masked] = rc4(HEADER_KEY, bytes(p[0x18:0x18 + masked]))
    return bytes(p)


def page(size, kind, fill=0):
    p = bytearray([fill]) * size
    p[0] = kind
    p[1] = 0x01
    return bytes(p)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(out, exist_ok=True)
    j3, j4 = header(0), header(1)
    seeds = {
        "empty": b"",
        "one-byte": b"\0",
        "peek-jet3": j3[:0x20],
        "peek-jet4": j4[:0x20],
        "peek-ace": header(2, signature=ACE_SIGNATURE)[:0x20],
        "peek-jet-version-9": header(9)[:0x20],
        "truncated-jet3": j3[:0x80],
        "truncated-jet4": j4[:0x200],
        "header-jet3": j3,
        "header-jet4": j4,
        "header-jet3-password": header(0, password="secret"),
        "header-jet4-password": header(1, password="password"),
        "header-jet4-encoded": header(1, encoding_key=0x12345678),
        # Page 2 is where the catalog's definition lives; give it a page of each kind.
        "jet3-3-pages": j3 + page(2048, 0x05) + page(2048, 0x02),
        "jet4-3-pages": j4 + page(4096, 0x05) + page(4096, 0x02),
        "jet4-data-page": j4 + page(4096, 0x05) + page(4096, 0x01),
        "jet4-ff-pages": j4 + page(4096, 0x04, 0xFF) + page(4096, 0x02, 0xFF),
        "jet4-half-page": j4 + page(4096, 0x02)[:1000],
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
