#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/*), which are
committed: python3 fuzz/make_seeds.py from the repository's top folder.

A seed is a little-endian data-file length (8 bytes for fuzz_analysis,
2 for fuzz_extract) followed by index bytes; fuzz_manifest's is a
manifest's text; fuzz_journal's a byte of which files stand beside the
pair followed by a journal's text (see fuzz/fuzz_journal.cpp)."""
import pathlib
import struct
import zlib

TOP = pathlib.Path(__file__).resolve().parent.parent


def record(name, offset, size):
    return name.ljust(12, b"\0")[:12] + struct.pack("<II", offset, size)


SAMPLE_IDX = (TOP / "samples" / "SAMPLE.IDX").read_bytes()
SAMPLE_WAD_LENGTH = (TOP / "samples" / "SAMPLE.WAD").stat().st_size

DAMAGED = (record(b"A.DAT", 0, 10) + record(b"", 10, 5) + record(b"A.DAT", 15, 1)
           + record(b"a/b", 0, 1) + record(b"..", 0, 1) + record(b"file0001.dat", 0, 2)
           + record(b"GONE", 5000, 1) + record(b"CUT", 90, 5000) + record(b"ABCDEFGHIJKL", 1, 1))

INDEXES = {
    "sample": (SAMPLE_WAD_LENGTH, SAMPLE_IDX),
    "empty": (0, b""),
    "damaged": (100, DAMAGED),
    "tail": (100, record(b"X", 1, 0x7FFFFFFF) + record(b"Y", 2, 3)[:18]),
    "pair-names": (64, record(b"D.IDX", 0, 4) + record(b"D.WAD", 4, 4) + record(b"KEPT", 8, 8)),
}

CORPORA = {"analysis": 8, "extract": 2}

for corpus, width in CORPORA.items():
    folder = TOP / "fuzz" / "corpus" / corpus
    folder.mkdir(parents=True, exist_ok=True)
    for name, (length, index) in INDEXES.items():
        (folder / name).write_bytes(length.to_bytes(width, "little") + index)
    if width == 8:
        past_4gib = (1 << 32) + 100
        (folder / "past-4gib").write_bytes(
            past_4gib.to_bytes(8, "little") + record(b"HIGH", 0xFFFFFFFF, 0xFFFFFFFF))

# fuzz_manifest reads manifest text: beside this one with a tail and a gap
# (the reader does not check checksums against files), its corpus holds
# "sample", the sample pair's as `pairrip --manifest=sample samples/SAMPLE`
# writes it.
SHA = "a9993e364706816aba3e25717850c26c9cd0d89d"
MANIFESTS = {
    "tail-and-gap": "pairrip-manifest\t1\n"
    f"index\t45\t12345678\t{SHA}\n"
    f"data\t30\tcbf43926\t{SHA}\n"
    f"record\t0\tA.DAT%00%00%00%00%00%00%00\t0\t10\tkept\tA.DAT\t10\t00000000\t{SHA}\n"
    "record\t1\t%00%00%00%00%00%00%00%00%00%00%00%00\t20\t99\trenamed+truncated\t"
    f"file0001.dat\t10\t00000000\t{SHA}\n"
    "tail\tab%00%0Ac\n"
    f"gap\t10\t10\tgap-10.bin\t00000000\t{SHA}\n"
    "end\n",
}
folder = TOP / "fuzz" / "corpus" / "manifest"
folder.mkdir(parents=True, exist_ok=True)
for name, text in MANIFESTS.items():
    (folder / name).write_text(text)

# fuzz_journal: the first byte's bits as fuzz_journal.cpp names them, then
# the journal of its new pair (the same bytes as there).
NEW_IDX = b"the new index, forty bytes long, exactly"
NEW_WAD = b"N" * 100
FINAL_OLD, FINAL_NEW_DATA, FINAL_NEW = 0, 1, 2
IDX_TEMPORARY, WAD_TEMPORARY, OLDER = 1 << 2, 1 << 3, 1 << 4
IDX_LINKED, WAD_LINKED, USERS_FILES = 1 << 5, 1 << 6, 1 << 7


def journal(older=".P.pairrip-2.tmp", tail=""):
    return ("pairrip-journal\t1\n"
            f"idx\tP.IDX\t.P.pairrip-0.tmp\t{len(NEW_IDX)}\t{zlib.crc32(NEW_IDX):08x}\n"
            f"wad\tP.WAD\t.P.pairrip-1.tmp\t{len(NEW_WAD)}\n"
            f"older\t{older}\nend\n{tail}").encode()


JOURNALS = {
    "before-the-renames": (FINAL_OLD | IDX_TEMPORARY | WAD_TEMPORARY | OLDER, journal()),
    "between-the-renames": (FINAL_NEW_DATA | IDX_TEMPORARY | OLDER | USERS_FILES, journal()),
    "after-the-renames": (FINAL_NEW | OLDER, journal()),
    "no-older": (FINAL_OLD | IDX_TEMPORARY | WAD_TEMPORARY, journal(older="")),
    "linked": (FINAL_OLD | IDX_LINKED | WAD_LINKED | USERS_FILES, journal()),
    "index-moved-alone": (3 | WAD_TEMPORARY, journal()),
    "older-a-users-file": (FINAL_NEW | USERS_FILES, journal(older="KEEP.TXT")),
    "junk-after-end": (FINAL_OLD | IDX_TEMPORARY | WAD_TEMPORARY, journal(tail="end\n")),
    "leftovers-alone": (FINAL_OLD | USERS_FILES, b""),
}
folder = TOP / "fuzz" / "corpus" / "journal"
folder.mkdir(parents=True, exist_ok=True)
for name, (flags, text) in JOURNALS.items():
    (folder / name).write_bytes(bytes([flags]) + text)
