"""The Python module over libpairrip, from the build tree (PYTHONPATH):
a table of pairs (clean, damaged, empty, a data file past 4 GiB), its
failures, threads reading at once, and the library against the pairrip
program itself over the fuzzers' seed corpora and crafted damaged pairs.

Run by ctest, which sets PYTHONPATH, PAIRRIP_PROGRAM, PAIRPACK_PROGRAM and
PAIRRIP_SOURCE_DIR."""

import concurrent.futures
import errno
import gc
import io
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

import pytest

import pairrip

PAIRRIP = os.environ.get("PAIRRIP_PROGRAM", "pairrip")
SOURCE = pathlib.Path(os.environ.get("PAIRRIP_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
FOUR_GIB = 1 << 32


def record(name: bytes, offset: int, size: int) -> bytes:
    return name.ljust(12, b"\0")[:12] + struct.pack("<II", offset, size)


def make_pair(folder: pathlib.Path, base: str, index: bytes, wad_length: int,
              wad_at: int = 0, wad_bytes: bytes = b"") -> str:
    """Writes base's pair in folder: the index, and a data file of
    wad_length bytes, wad_bytes at wad_at and zeros (sparse) elsewhere."""
    (folder / f"{base}.IDX").write_bytes(index)
    with open(folder / f"{base}.WAD", "wb") as wad:
        wad.seek(wad_at)
        wad.write(wad_bytes)
        wad.truncate(wad_length)
    return str(folder / base)


# name, index, data file (length, at, bytes), expected members (name,
# offset, size, repairs), dropped records
PAIRS = [
    ("clean", record(b"A.TXT", 0, 5) + record(b"B.BIN", 5, 3), (8, 0, b"hellobin"),
     [("A.TXT", 0, 5, ()), ("B.BIN", 5, 3, ())], 0),
    ("damaged", record(b"", 0, 2) + record(b"A.TXT", 0, 1) + record(b"A.TXT", 1, 1)
     + record(b"FAR", 1000, 1) + record(b"CUT", 6, 100), (8, 0, b"abcdefgh"),
     [("file0000.dat", 0, 2, ("renamed",)), ("A.TXT", 0, 1, ()),
      ("file0002.dat", 1, 1, ("renamed",)), ("CUT", 6, 2, ("cut",))], 1),
    ("empty", b"", (0, 0, b""), [], 0),
    ("huge", record(b"HIGH", 0xFFFFFFF0, 0x20), (FOUR_GIB + 16, FOUR_GIB - 16, bytes(range(32))),
     [("HIGH", 0xFFFFFFF0, 0x20, ())], 0),
]


@pytest.mark.parametrize("name,index,wad,members,dropped", PAIRS, ids=[p[0] for p in PAIRS])
def test_pair_table(tmp_path, name, index, wad, members, dropped):
    base = make_pair(tmp_path, "PAIR", index, *wad)
    length, at, data = wad
    whole = lambda offset, size: bytes(  # noqa: E731
        data[o - at] if at <= o < at + len(data) else 0 for o in range(offset, offset + size))
    with pairrip.open(base) as archive:
        assert [(m.name, m.offset, m.size, m.repairs) for m in archive.members] == members
        assert sum(1 for r in archive.records if "dropped" in r.actions) == dropped
        assert archive.data_length == length
        for member in archive.members:
            assert archive.read(member.name) == whole(member.offset, member.size)
            assert archive.read(member.name, 1, 2) == whole(member.offset + 1, 2)[:max(0, member.size - 1)]
            assert archive.hashes(member) == pairrip.hash_bytes(whole(member.offset, member.size))
        text = archive.extract(tmp_path / "out")
        assert text.endswith(f"Done, {len(members)} files extracted.\n")
        for member in archive.members:
            assert (tmp_path / "out" / member.name).read_bytes() == archive.read(member.name)


def test_pack_update_compact(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("ONE.TXT").write_bytes(b"one")
    pathlib.Path("TWO.TXT").write_bytes(b"two!")
    pairrip.pack("NEW.IDX", ["ONE.TXT", "TWO.TXT"])
    with pairrip.open("NEW") as archive:
        assert [m.name for m in archive.members] == ["ONE.TXT", "TWO.TXT"]
        pathlib.Path("ONE.TXT").write_bytes(b"ONE, longer")
        pathlib.Path("ADDED.TXT").write_bytes(b"added")
        archive.update(["ONE.TXT", "ADDED.TXT"])
        assert [m.name for m in archive.members] == ["ONE.TXT", "TWO.TXT", "ADDED.TXT"]
        assert archive.read("ONE.TXT") == b"ONE, longer"
        archive.compact()
        assert archive.data_length == 11 + 4 + 5
        assert archive.read("ADDED.TXT") == b"added"
        archive.write_manifest("NEW.manifest")
    manifest = pairrip.read_manifest("NEW.manifest")
    assert [r.file for r in manifest.records] == ["ONE.TXT", "TWO.TXT", "ADDED.TXT"]
    assert manifest.data[0] == 20
    pairrip.rebuild("NEW.manifest", "COPY")
    assert pathlib.Path("COPY.WAD").read_bytes() == pathlib.Path("NEW.WAD").read_bytes()


def test_missing_pair(tmp_path):
    with pytest.raises(pairrip.Error) as failure:
        pairrip.open(tmp_path / "NOPE")
    assert failure.value.message == f"Can't open IDX file {tmp_path}/NOPE.IDX."


def test_name_that_is_no_member(tmp_path):
    with pairrip.open(make_pair(tmp_path, "P", record(b"A", 0, 1), 1)) as archive:
        with pytest.raises(pairrip.Error) as failure:
            archive.read("B")
        assert failure.value.status == 3 and failure.value.message == "No member is named B."


def test_member_that_cannot_be_read(tmp_path):
    base = make_pair(tmp_path, "P", record(b"A", 0, 4) + record(b"B", 4, 4), 8)
    with pairrip.open(base) as archive:
        os.truncate(base + ".WAD", 6)
        assert archive.read("A") == bytes(4)
        with pytest.raises(pairrip.Error) as failure:
            archive.read("B")
        assert failure.value.message == "Can't read file B: unexpected end of the data file."


def test_failed_pack_leaves_nothing_and_says_why(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(pairrip.Error) as failure:
        pairrip.pack("NEW", ["MISSING.TXT"])
    assert "MISSING.TXT" in failure.value.message
    assert sorted(os.listdir(tmp_path)) == []


MISUSES = [
    ("a NUL in the base name packed", lambda: pairrip.pack("OUT\0/../elsewhere", ["A.TXT"])),
    ("a NUL in a path packed", lambda: pairrip.pack("OUT", ["A.TXT\0x"])),
    ("a NUL in the base name opened", lambda: pairrip.open("P\0x")),
    ("a NUL in a member's name", lambda: pairrip.open("P").read("A.TXT\0x")),
    ("a NUL in the manifest's path", lambda: pairrip.rebuild("M\0x", "OUT")),
    ("a NUL in the folder", lambda: pairrip.open("P").extract(folder="out\0x")),
]


@pytest.mark.parametrize("what,call", MISUSES, ids=[m[0] for m in MISUSES])
def test_nul_in_a_path_or_name_is_refused(tmp_path, monkeypatch, what, call):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("A.TXT").write_bytes(b"a")
    pairrip.pack("P", ["A.TXT"])
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(ValueError):
        call()
    assert sorted(os.listdir(tmp_path)) == before


def test_packing_nothing_is_refused(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("A.TXT").write_bytes(b"a")
    pairrip.pack("P", ["A.TXT"])
    index = pathlib.Path("P.IDX").read_bytes()
    with pytest.raises(pairrip.Error) as failure:
        pairrip.pack("P", [])
    assert failure.value.status == 1
    assert pathlib.Path("P.IDX").read_bytes() == index


def test_threads_reading_at_once(tmp_path):
    data = os.urandom(1 << 20)
    base = make_pair(tmp_path, "P", record(b"BIG", 0, len(data)) + record(b"SMALL", 5, 10),
                     len(data), 0, data)
    with pairrip.open(base) as archive:
        def read(i):
            offset = (i * 7919) % len(data)
            return archive.read("BIG", offset, 4096) == data[offset:offset + 4096] and \
                archive.read("SMALL") == data[5:15]

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            assert all(pool.map(read, range(400)))


def version(tag: int, v: int) -> bytes:
    """Version v of a member: a length and bytes of that version alone."""
    return bytes((tag + v * 31 + i * 7) & 0xFF for i in range(1000 + 97 * v))


def test_threads_read_while_the_archive_is_updated(tmp_path, monkeypatch):
    """Each read, whole or of a range, directly or through a member file, is
    of a version written before it ended and not replaced before it began;
    a member file opened before an update reads nothing after it."""
    monkeypatch.chdir(tmp_path)
    versions = 8
    made = {name: [version(tag, v) for v in range(versions + 1)]
            for name, tag in (("A.TXT", 1), ("B.TXT", 2))}
    pairrip.pack("P", {name: made[name][0] for name in made})
    written, started, stop, wrong, reads = [0], [0], [False], [], [0]
    with pairrip.open("P") as archive:
        def through_file(name):
            try:
                return archive.open(name).read()
            except pairrip.ArgumentError:
                return None

        ways = [(lambda name: archive.read(name), lambda data: data), (through_file, lambda data: data),
                (lambda name: archive.read(name, 1, 2000), lambda data: data[1:2001])]

        def reader(name):
            while not stop[0]:
                for read, part in ways:
                    oldest = written[0]
                    got = read(name)
                    newest = started[0]
                    reads[0] += 1
                    if got is not None and got not in [part(made[name][v])
                                                       for v in range(oldest, newest + 1)]:
                        wrong.append((name, len(got), oldest, newest))

        threads = [threading.Thread(target=reader, args=(name,))
                   for name in ("A.TXT", "B.TXT") * 2]
        for thread in threads:
            thread.start()
        try:
            for v in range(1, versions + 1):
                started[0] = v
                archive.update({name: made[name][v] for name in made})
                if v % 4 == 0:
                    archive.compact()
                written[0] = v
        finally:
            stop[0] = True
            for thread in threads:
                thread.join()
    assert reads[0] > versions and wrong == []


def test_members_listed_before_an_update_are_not_kept(tmp_path, monkeypatch):
    """An update between the library's listing of the members and the
    module's keeping of it (as another thread's may come): the listing, of
    the pair as it was, is not kept, and the read is of the pair after."""
    monkeypatch.chdir(tmp_path)
    pairrip.pack("P", {"A.TXT": b"old"})
    with pairrip.open("P") as archive:
        listing = pairrip._lib.pairrip_get_member_columns

        def listing_then_update(*arguments):
            status = listing(*arguments)
            monkeypatch.setattr(pairrip._lib, "pairrip_get_member_columns", listing)
            archive.update({"A.TXT": b"new, longer"})
            return status

        monkeypatch.setattr(pairrip._lib, "pairrip_get_member_columns", listing_then_update)
        assert archive.read("A.TXT") == b"new, longer"
        assert archive.getinfo("A.TXT").size == 11


# ---- The library against the program -----------------------------------

def corpus_pairs():
    """The fuzzers' seeds as pairs (a data-file length, then index bytes),
    and crafted damaged ones."""
    for corpus, width in (("analysis", 8), ("extract", 2)):
        for seed in sorted((SOURCE / "fuzz" / "corpus" / corpus).iterdir()):
            raw = seed.read_bytes()
            yield f"{corpus}-{seed.name}", raw[width:], int.from_bytes(raw[:width], "little")
    yield "control-and-case", (record(b"a\x01b", 0, 1) + record(b"X.DAT", 0, 2)
                               + record(b"x.dat", 1, 2) + record(b"con", 2, 1)), 8
    yield "tail-of-17", record(b"A", 0, 3) + record(b"B", 1, 2)[:17], 4
    yield "generated-taken", (record(b"file0001.dat", 0, 1) + record(b"", 1, 1)
                              + record(b"..", 2, 1) + record(b"ABCDEFGHIJKL", 0, 9)), 4


@pytest.mark.parametrize("name,index,length", list(corpus_pairs()),
                         ids=[p[0] for p in corpus_pairs()])
def test_library_equals_program(tmp_path, name, index, length):
    data = bytes((i * 37 + 11) % 256 for i in range(min(length, 4096)))
    base = make_pair(tmp_path, "P", index, length, 0, data)
    listing = subprocess.run([PAIRRIP, "--list", "--manifest=" + str(tmp_path / "m"), base],
                             capture_output=True, check=False)
    with pairrip.open(base) as archive:
        # The analysis's text is pairrip's, word for word, after its banner
        # of three lines.
        text = os.fsdecode(listing.stdout).split("\n", 3)[3]
        assert text.startswith(archive.analysis_text)
        lines = text[len(archive.analysis_text):].splitlines()[1:-2]
        assert lines == [f"{m.offset:10} {m.size:10}  {m.name}" for m in archive.members]
        # The checksums are those of --hash.
        hashed = subprocess.run([PAIRRIP, "-q", "--list", "--hash", base], capture_output=True,
                                check=False)
        assert os.fsdecode(hashed.stdout).splitlines() == [
            f"{m.offset:10} {m.size:10}  {'  '.join(archive.hashes(m))}  {m.name}"
            for m in archive.members]
        # What it did to each record is what the manifest says.
        words = {(): "kept", ("renamed",): "renamed", ("cut",): "truncated",
                 ("renamed", "cut"): "renamed+truncated", ("dropped",): "dropped"}
        manifest = pairrip.read_manifest(tmp_path / "m")
        assert [words[r.actions] for r in archive.records] == \
            [words[r.actions] for r in manifest.records]
        assert [r.name_field for r in archive.records] == [r.name_field for r in manifest.records]
        warned = "".join(r.warnings for r in archive.records)
        assert warned == "".join(line + "\n" for line in archive.analysis_text.splitlines()
                                 if " for file " in line)
        # Extraction: the same console text and the same files.
        (tmp_path / "program").mkdir()
        run = subprocess.run([PAIRRIP, base], cwd=tmp_path / "program", capture_output=True,
                             check=False)
        try:
            library_text = archive.extract(tmp_path / "library")
            status = 0
        except pairrip.Error as failure:
            library_text, status = failure.console, failure.status
        assert run.returncode == {0: 0, 5: 2}[status]
        assert os.fsencode(library_text) == run.stdout.split(b"\n", 3)[3]
        assert sorted(os.listdir(tmp_path / "program")) == sorted(os.listdir(tmp_path / "library"))
        for member in archive.members:
            assert (tmp_path / "program" / member.name).read_bytes() == archive.read(member.name)


def test_extract_options(tmp_path):
    base = make_pair(tmp_path, "P", record(b"A.BMP", 0, 2) + record(b"B.TXT", 2, 2)
                     + record(b"C.BMP", 4, 4) + record(b"", 0, 1), 8, 0, b"abcdefgh")
    out = tmp_path / "out"
    out.mkdir()
    (out / "A.BMP").write_bytes(b"old")
    with pairrip.open(base) as archive:
        text = archive.extract(out, names=["*.BMP"], keep_old_files=True)
        assert "Extracting file         A.BMP" in text
        assert sorted(os.listdir(out)) == ["A.BMP", "C.BMP"]
        assert (out / "A.BMP").read_bytes() == b"old"
        # A name that matches nothing, and strict on a repaired index.
        with pytest.raises(pairrip.Error) as failure:
            archive.extract(out, names=["NONE"])
        # The message is the run's warnings: the analysis's, then the run's.
        assert failure.value.message == ("File name for file 3 is too short, replacing.\n"
                                         "No member matches NONE.")
        assert failure.value.status == 5
        with pytest.raises(pairrip.Error) as failure:
            archive.extract(out, strict=True)
        assert failure.value.status == 6 and failure.value.console.endswith("extracted.\n")


def test_a_library_named_that_cannot_be_loaded_is_no_other(tmp_path):
    """PAIRRIP_LIBRARY names the one library: one that cannot be loaded is
    an ImportError that names it, never the library beside the module."""
    missing = tmp_path / "libpairrip.so.2"
    run = subprocess.run([sys.executable, "-c", "import pairrip"], capture_output=True,
                         text=True, env={**os.environ, "PAIRRIP_LIBRARY": str(missing)})
    assert run.returncode != 0
    assert "ImportError" in run.stderr and str(missing) in run.stderr, run.stderr


def test_help_shows_every_public_attribute(both, tmp_path):
    """Every public name of the module, and every public attribute of what
    it gives, is in help() of the module or of its class."""
    import pydoc
    archive, _ = both
    text = pydoc.render_doc(pairrip, renderer=pydoc.plaintext)
    for name in pairrip.__all__ + ["interpreter lock", "PAIRRIP_LIBRARY"]:
        assert name in text, name
    with pytest.raises(pairrip.Error) as failure:
        archive.read("NONE")
    (tmp_path / "m").write_bytes(b"")
    archive.write_manifest(tmp_path / "m")
    manifest = pairrip.read_manifest(tmp_path / "m")
    for given in (archive, archive.infolist()[0], archive.records[0], archive.open("EMPTY"),
                  failure.value, manifest, manifest.records[0]):
        shown = pydoc.render_doc(type(given), renderer=pydoc.plaintext)
        for attribute in dir(given):
            if not attribute.startswith("_") and attribute not in dir(Exception):
                assert attribute in shown, (type(given).__name__, attribute)
    assert pairrip.Member.__doc__ and "getinfo" in pairrip.Member.__doc__


def test_typed_example_runs(both, tmp_path):
    """The program that mypy --strict checks against the module's hints."""
    archive, _ = both
    run = subprocess.run([sys.executable, str(pathlib.Path(__file__).with_name("typed_example.py")),
                          "PAIR", str(tmp_path / "texts")], capture_output=True, text=True,
                         check=True)
    lines = run.stdout.splitlines()
    assert lines[0] == " ".join(archive.hashes("README.TXT") + ("README.TXT",))
    assert lines[-1] == "copied: README.TXT A[1].TXT"
    assert (tmp_path / "texts" / "A[1].TXT").read_bytes() == b"bracketed"
    missing = subprocess.run([sys.executable, str(pathlib.Path(__file__).with_name(
        "typed_example.py")), "NONE", "x"], capture_output=True, text=True, check=False)
    assert (missing.returncode, missing.stderr) == (1, "no pair: NONE.IDX\n")


@pytest.mark.parametrize("content,reason", [
    (None, "Can't read file {}: No such file or directory."),
    (b"not a manifest\n", "Can't read manifest {}: line 1: "),
])
def test_manifest_that_cannot_be_read(tmp_path, content, reason):
    """Worded as pairpack --from-manifest words it, by the same code."""
    path = tmp_path / "m"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(pairrip.Error) as failure:
        pairrip.read_manifest(path)
    assert failure.value.message.startswith(reason.format(path))
    with pytest.raises(pairrip.Error) as failure:
        pairrip.rebuild(path, tmp_path / "P")
    assert failure.value.message.startswith(reason.format(path))
    assert not (tmp_path / "P.IDX").exists()


@pytest.mark.parametrize("names_at_once", [1 << 20, 100])
def test_members_listed_in_chunks_are_those_one_by_one(tmp_path, monkeypatch, names_at_once):
    """Members asked for in columns, in one call or as room for their names
    allows, some records dropped or renamed between them: each member as
    its record gives it, made on iteration as in the list; and every
    member's checksums, all at once, as each one's."""
    monkeypatch.setattr(pairrip, "_NAMES_AT_ONCE", names_at_once)
    index = b"".join(record(b"" if i % 7 == 3 else b"M%05d" % i, 9000 if i % 11 == 5 else i,
                            1 + i % 3) for i in range(2500))
    data = bytes(range(256)) * 20
    with pairrip.open(make_pair(tmp_path, "P", index, len(data), 0, data)) as archive:
        assert 2000 < len(archive) < 2500
        iterated = list(archive)
        assert archive.members == iterated == [
            pairrip.Member(r.name, r.offset, r.size, r.actions, r.entry, r.name_bytes)
            for r in archive.records if r.member is not None]
        each = [archive.hashes(m) for m in archive]
        assert archive.all_hashes() == archive.all_hashes(threads=1) == each
        assert archive.namelist() == [m.name for m in iterated]


def test_making_the_members_leaves_the_collector_as_it_was(tmp_path):
    """Paused while the Members are made, then as before: on or off, and
    what the program froze still frozen."""
    base = make_pair(tmp_path, "P", record(b"A", 0, 1) + record(b"B", 1, 1), 2)
    try:
        for freezes in (False, True):
            if freezes:
                gc.freeze()
            for enabled in (True, False):
                (gc.enable if enabled else gc.disable)()
                with pairrip.open(base) as archive:
                    assert [m.name for m in archive.members] == ["A", "B"]
                assert (gc.isenabled(), gc.get_freeze_count() > 0) == (enabled, freezes)
    finally:
        gc.enable()
        gc.unfreeze()


@pytest.mark.skipif(os.name == "nt", reason="names are the ANSI code page's there")
def test_name_charset_as_the_option(tmp_path):
    base = make_pair(tmp_path, "P", record(b"CAF\xc9.TXT", 0, 2) + record(b"A", 2, 1), 3, 0,
                     b"okA")
    (tmp_path / "program").mkdir()
    run = subprocess.run([PAIRRIP, "--name-charset=CP1252", base], cwd=tmp_path / "program",
                         capture_output=True, check=True)
    with pairrip.open(base) as archive:
        text = archive.extract(tmp_path / "library", name_charset="CP1252")
        with pytest.raises(pairrip.Error) as failure:
            archive.extract(tmp_path / "none", name_charset="NO-SUCH-CODE-PAGE")
    assert os.fsencode(text) == run.stdout.split(b"\n", 3)[3]
    assert sorted(os.listdir(tmp_path / "library")) == ["A", "CAFÉ.TXT"]
    assert sorted(os.listdir(tmp_path / "program")) == ["A", "CAFÉ.TXT"]
    assert failure.value.status == 1
    assert failure.value.message == "Unknown character set NO-SUCH-CODE-PAGE."
    assert not (tmp_path / "none").exists()


# ---- The idioms of zipfile and tarfile ---------------------------------

FILES = [("README.TXT", b"read me\n"), ("EMPTY", b""), ("LEVEL1.MAP", bytes(range(256)) * 3),
         ("A[1].TXT", b"bracketed")]


@pytest.fixture
def both(tmp_path, monkeypatch):
    """The same files as a pair (PAIR) and as a zip (files.zip): the
    archive and the ZipFile, open."""
    import zipfile
    (tmp_path / "in").mkdir()
    for name, data in FILES:
        (tmp_path / "in" / name).write_bytes(data)
    pairrip.pack(tmp_path / "PAIR", [tmp_path / "in" / name for name, _ in FILES])
    with zipfile.ZipFile(tmp_path / "files.zip", "w") as zipped:
        for name, data in FILES:
            zipped.writestr(name, data)
    monkeypatch.chdir(tmp_path)
    with pairrip.open("PAIR") as archive, zipfile.ZipFile("files.zip") as zipped:
        yield archive, zipped


def test_idioms_give_what_zipfile_gives(both, tmp_path):
    import shutil
    archive, zipped = both
    names = zipped.namelist()
    # name, what the archive gives, what the zip gives
    table = [
        ("namelist", archive.namelist(), names),
        ("getnames", archive.getnames(), names),
        ("infolist sizes", [m.size for m in archive.infolist()],
         [i.file_size for i in zipped.infolist()]),
        ("getmembers names", [m.name for m in archive.getmembers()], names),
        ("iteration", [m.name for m in archive], names),
        ("len", len(archive), len(zipped.infolist())),
        ("in, by name", [n in archive for n in names + ["NONE", "README.TXT\0"]],
         [n in zipped.namelist() for n in names + ["NONE", "README.TXT\0"]]),
        ("getinfo", [archive.getinfo(n).size for n in names],
         [zipped.getinfo(n).file_size for n in names]),
        ("archive[name]", [archive[n].name for n in names], names),
        ("read", [archive.read(n) for n in names], [zipped.read(n) for n in names]),
        ("read of a Member", [archive.read(m) for m in archive], [zipped.read(n) for n in names]),
        ("open().read()", [archive.open(n).read() for n in names],
         [zipped.open(n).read() for n in names]),
        ("open(name, \"r\").read()", [archive.open(n, "r").read() for n in names],
         [zipped.open(n, "r").read() for n in names]),
    ]
    for what, got, expected in table:
        assert got == expected, what
    assert all(m in archive for m in archive)
    assert pairrip.Member("README.TXT", 0, 1) not in archive
    for name in names:
        with archive.open(name) as mine, zipped.open(name) as theirs:
            assert isinstance(mine, io.BufferedIOBase) and mine.readable() and mine.seekable()
            assert mine.read(3) == theirs.read(3) and mine.tell() == theirs.tell()
            assert mine.seek(-2, io.SEEK_END) == theirs.seek(-2, io.SEEK_END)
            buffer, other = bytearray(10), bytearray(10)
            assert mine.readinto(buffer) == theirs.readinto(other) and buffer == other
            middle = archive[name].size // 2
            assert mine.seek(middle) == theirs.seek(middle)
            copied, copied_zip = io.BytesIO(), io.BytesIO()
            shutil.copyfileobj(mine, copied)
            shutil.copyfileobj(theirs, copied_zip)
            assert copied.getvalue() == copied_zip.getvalue()
        assert mine.closed
    # extractall: names, Members and patterns; all.
    for members in (None, ["README.TXT"], [archive["LEVEL1.MAP"], "*.TXT"], "A[1].TXT"):
        out, out_zip = tmp_path / "out", tmp_path / "out-zip"
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(out_zip, ignore_errors=True)
        archive.extractall(out, members=members)
        chosen = None if members is None else sorted(
            n for n in names for m in ([members] if isinstance(members, str) else members)
            if n == getattr(m, "name", m) or (m == "*.TXT" and n.endswith(".TXT")))
        zipped.extractall(out_zip, members=chosen)
        assert sorted(os.listdir(out)) == sorted(os.listdir(out_zip)), members
        for name in os.listdir(out):
            assert (out / name).read_bytes() == (out_zip / name).read_bytes()


def test_missing_names_are_key_errors_before_anything_is_written(both, tmp_path):
    archive, zipped = both
    for call in (lambda: archive.getinfo("NONE"), lambda: archive["NONE"],
                 lambda: archive.read("NONE"), lambda: archive.open("NONE"),
                 lambda: archive.extractall(tmp_path / "out", members=["README.TXT", "NONE"])):
        with pytest.raises(KeyError) as failure:
            call()
        with pytest.raises(KeyError):
            zipped.getinfo("NONE")
        assert isinstance(failure.value, pairrip.MemberNotFound)
        assert failure.value.status == pairrip.Status.NO_MEMBER
    assert not (tmp_path / "out").exists()
    # A pattern that matches nothing: the others written, then the
    # command line's status and words.
    with pytest.raises(pairrip.Error) as failure:
        archive.extractall(tmp_path / "out", members=["README.TXT", "*.NONE"])
    assert failure.value.status == pairrip.Status.INCOMPLETE
    assert failure.value.message == "No member matches *.NONE."
    assert os.listdir(tmp_path / "out") == ["README.TXT"]


def test_a_string_is_one_name_or_one_file(both, tmp_path):
    archive, _ = both
    text = archive.extract(tmp_path / "one", names="README.TXT")
    assert os.listdir(tmp_path / "one") == ["README.TXT"]
    assert "No member matches" not in text
    (tmp_path / "in" / "NEW.TXT").write_bytes(b"new")
    archive.update(str(tmp_path / "in" / "NEW.TXT"))
    assert archive.namelist()[-1] == "NEW.TXT" and archive.read("NEW.TXT") == b"new"
    pairrip.pack("ONE", tmp_path / "in" / "NEW.TXT")
    with pairrip.open("ONE") as one:
        assert one.namelist() == ["NEW.TXT"]


def test_member_files_read_nothing_once_the_archive_changes(both, tmp_path):
    archive, _ = both
    (tmp_path / "in" / "README.TXT").write_bytes(b"changed")
    for change in (lambda: archive.update([tmp_path / "in" / "README.TXT"]), archive.compact,
                   archive.close):
        opened = archive.open("README.TXT") if not archive.closed else None
        change()
        if opened is not None:
            with pytest.raises(ValueError) as failure:
                opened.read()
            assert isinstance(failure.value, pairrip.Error)
    with pytest.raises(ValueError):
        archive.read("README.TXT")


def test_is_pair_never_raises(tmp_path):
    make_pair(tmp_path, "WHOLE", record(b"A", 0, 1), 1)
    make_pair(tmp_path, "DAMAGED", record(b"", 9, 1) + b"\1\2", 1)
    (tmp_path / "NO_DATA.IDX").write_bytes(b"")
    (tmp_path / "FOLDER.IDX").mkdir()
    (tmp_path / "FOLDER.WAD").write_bytes(b"")
    table = [("WHOLE", True), ("WHOLE.IDX", True), ("DAMAGED", True), ("NO_DATA", False),
             ("NONE", False), ("FOLDER", False), ("NUL\0", False), (12, False), (None, False)]
    for base, expected in table:
        name = str(tmp_path / base) if isinstance(base, str) else base
        assert pairrip.is_pair(name) is expected, base


# ---- Errors a Python user can catch ------------------------------------

def test_error_table(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    make_pair(tmp_path, "P", record(b"A", 0, 1), 1)
    (tmp_path / "DIR.IDX").mkdir()
    (tmp_path / "DIR.WAD").write_bytes(b"")
    (tmp_path / "INDEX_ONLY.IDX").write_bytes(b"")
    archive = pairrip.open("P")
    # situation, call, the Python classes it is, status, errno, filename
    table = [
        ("no pair", lambda: pairrip.open("NONE"), FileNotFoundError, pairrip.Status.OPEN,
         errno.ENOENT, "NONE.IDX"),
        ("no data file", lambda: pairrip.open("INDEX_ONLY"), FileNotFoundError,
         pairrip.Status.OPEN, errno.ENOENT, "INDEX_ONLY.WAD"),
        ("a folder for the index", lambda: pairrip.open("DIR"), IsADirectoryError,
         pairrip.Status.OPEN, errno.EISDIR, "DIR.IDX"),
        ("no member of the name", lambda: archive.read("B"), KeyError,
         pairrip.Status.NO_MEMBER, None, None),
        ("an offset past the end", lambda: archive.read("A", 2), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("a name of no type taken", lambda: archive.read(1.5), TypeError,
         pairrip.Status.ARGUMENT, None, None),
        ("a buffer of no type taken", lambda: archive.readinto("A", "x"), TypeError,
         pairrip.Status.ARGUMENT, None, None),
        ("a buffer of no type taken, for a member's file",
         lambda: archive.open("A").readinto(None), TypeError, pairrip.Status.ARGUMENT, None, None),
        ("a buffer whose bytes are not in a row",
         lambda: archive.readinto("A", memoryview(bytearray(4))[::2]), TypeError,
         pairrip.Status.ARGUMENT, None, None),
        ("a base name of no type taken", lambda: pairrip.open(3.0), TypeError,
         pairrip.Status.ARGUMENT, None, None),
        ("threads beyond the most", lambda: archive.extract("out", threads=65), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("threads beyond what a C unsigned holds", lambda: archive.extract("out", threads=2**32 + 1),
         ValueError, pairrip.Status.ARGUMENT, None, None),
        ("threads beyond the most, hashing", lambda: archive.all_hashes(threads=65), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("threads below none, hashing", lambda: archive.all_hashes(threads=-1), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("a NUL in a name", lambda: archive.read("A\0B"), ValueError, pairrip.Status.ARGUMENT,
         None, None),
        ("a NUL in a path", lambda: pairrip.open("P\0.IDX"), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("a NUL in a file to pack", lambda: pairrip.pack("NEW", ["A\0B"]), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("a NUL in a code page's name", lambda: archive.extract("out", name_charset="CP437\0"),
         ValueError, pairrip.Status.ARGUMENT, None, None),
        ("an empty name, as pairrip refuses it", lambda: archive.extract("out", names=["A", ""]),
         ValueError, pairrip.Status.ARGUMENT, None, None),
        ("a member opened to be written", lambda: archive.open("A", "w"), ValueError,
         pairrip.Status.ARGUMENT, None, None),
        ("a NUL in a pattern", lambda: archive.extract("out", names=["*\0"]), ValueError,
         pairrip.Status.ARGUMENT, None, None),
    ]
    for situation, call, kind, status, error, filename in table:
        with pytest.raises(pairrip.Error) as failure:
            call()
        assert isinstance(failure.value, kind), situation
        assert failure.value.status is status, situation
        assert str(failure.value) == failure.value.message, situation
        # Each failure's own reason, never that of the one before.
        assert ("No member" in failure.value.message) == (status is pairrip.Status.NO_MEMBER), \
            situation
        if error is not None:
            assert (failure.value.errno, failure.value.filename) == (error, filename), situation
            assert failure.value.message.startswith(f"Can't open "), situation
    assert not (tmp_path / "out").exists() and not (tmp_path / "NEW.IDX").exists()
    archive.close()
    assert [s.name for s in pairrip.Status][:4] == ["OK", "ARGUMENT", "OPEN", "NO_MEMBER"]


def test_a_pair_that_may_not_be_read_is_a_permission_error(tmp_path):
    """As a user without the right to read it (root reads anything: a
    child process that is nobody tries)."""
    folder = pathlib.Path(tempfile.mkdtemp())
    try:
        make_pair(folder, "P", record(b"A", 0, 1), 1)
        os.chmod(folder / "P.IDX", 0)
        os.chmod(folder, 0o755)
        script = ("import pairrip, sys\n"
                  "try:\n    pairrip.open(sys.argv[1])\n"
                  "except PermissionError as e:\n"
                  "    print(type(e).__name__, e.errno, e.filename, e.status.name, e)\n")
        child = subprocess.run([sys.executable, "-c", script, str(folder / "P")],
                               capture_output=True, text=True, check=False,
                               user=65534 if os.geteuid() == 0 else None)
        assert child.stdout == (f"PairPermissionError {errno.EACCES} {folder}/P.IDX OPEN "
                                f"Can't open IDX file {folder}/P.IDX.\n"), child.stderr
    finally:
        shutil.rmtree(folder)


# ---- A folder's pairs --------------------------------------------------

def test_find_pairs(tmp_path, monkeypatch):
    """Base names that open() takes, with and without subfolders; a folder
    that cannot be listed as the OSError of its kind."""
    monkeypatch.chdir(tmp_path)
    game = tmp_path / "GAME"
    (game / "SUB").mkdir(parents=True)
    make_pair(game, "DATA", record(b"A", 0, 1), 1)
    make_pair(game / "SUB", "LEVELS", b"", 0)
    (game / "sound.idx").write_bytes(b"")
    (game / "sound.wad").write_bytes(b"")
    (game / "LONE.IDX").write_bytes(b"")
    (game / "README.TXT").write_bytes(b"")
    (game / "LINKED").symlink_to("SUB")
    table = [
        (("GAME",), ["GAME/DATA", "GAME/SUB/LEVELS", "GAME/sound"]),
        ((pathlib.Path("GAME"), False), ["GAME/DATA", "GAME/sound"]),
        ((b"GAME/SUB",), ["GAME/SUB/LEVELS"]),
        ((str(game), True), [f"{game}/DATA", f"{game}/SUB/LEVELS", f"{game}/sound"]),
    ]
    for arguments, expected in table:
        found = pairrip.find_pairs(*arguments)
        assert found == expected, arguments
        for base_name in found:
            with pairrip.open(base_name):
                pass
    for folder, kind, error in [("MISSING", FileNotFoundError, errno.ENOENT),
                                ("GAME/README.TXT", NotADirectoryError, errno.ENOTDIR)]:
        with pytest.raises(kind) as failure:
            pairrip.find_pairs(folder)
        assert isinstance(failure.value, pairrip.OpenError), folder
        assert (failure.value.errno, failure.value.filename) == (error, folder)
        assert failure.value.status is pairrip.Status.OPEN
        assert str(failure.value) == f"Can't read folder {folder}: {os.strerror(error)}."
    with pytest.raises(pairrip.ArgumentTypeError):
        pairrip.find_pairs(7)  # type: ignore[arg-type]
    with pytest.raises(pairrip.ArgumentError):
        pairrip.find_pairs("GAME\0")


def test_find_pairs_names_a_subfolder_it_cannot_list(tmp_path):
    """As a user without the right to list it (a child process that is
    nobody, when this is root)."""
    folder = pathlib.Path(tempfile.mkdtemp())
    try:
        make_pair(folder, "TOP", b"", 0)
        (folder / "LOCKED").mkdir()
        os.chmod(folder / "LOCKED", 0)
        os.chmod(folder, 0o755)
        script = ("import pairrip, sys\n"
                  "try:\n    pairrip.find_pairs(sys.argv[1])\n"
                  "except pairrip.Error as e:\n"
                  "    print(type(e).__name__, e.status.name, e)\n")
        child = subprocess.run([sys.executable, "-c", script, str(folder)],
                               capture_output=True, text=True, check=False,
                               user=65534 if os.geteuid() == 0 else None)
        assert child.stdout == (f"Error INCOMPLETE Can't read folder {folder}/LOCKED: "
                                f"{os.strerror(errno.EACCES)}.\n"), child.stderr
    finally:
        os.chmod(folder / "LOCKED", 0o700)
        shutil.rmtree(folder)


# ---- Writing from memory -----------------------------------------------

def checked_by_pairrip(base):
    """What pairrip -t says of the pair: its status and lines."""
    run = subprocess.run([PAIRRIP, "-q", "-t", base], capture_output=True, check=False)
    return run.returncode, os.fsdecode(run.stdout + run.stderr)


def test_pack_and_update_from_memory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("level.bin").write_bytes(b"level one")
    members = {"README.TXT": b"read me", "LEVEL1.MAP": "level.bin", "EMPTY": bytearray(),
               "TILE1.BMP": memoryview(b"BM....")}
    text = pairrip.pack("NEW", members)
    assert text.endswith("Done, 4 files packed.\n")
    assert checked_by_pairrip("NEW") == (0, "")
    with pairrip.open("NEW") as archive:
        # The dict's order is the members' order.
        assert archive.namelist() == list(members)
        assert [archive.read(n) for n in members] == [b"read me", b"level one", b"", b"BM...."]
        text = archive.update({"LEVEL1.MAP": b"level two", "ADDED.TXT": pathlib.Path("level.bin")})
        assert text.endswith("Done, 1 files updated, 1 added.\n")
        assert archive.namelist() == list(members) + ["ADDED.TXT"]
        assert archive.read("LEVEL1.MAP") == b"level two"
        assert archive.read("ADDED.TXT") == b"level one"
        # The analysis's text is of the pair as it is now.
        assert archive.analysis_text.endswith("5 entries processed, 5 files accepted.\n")
    assert checked_by_pairrip("NEW") == (0, "")


def test_writing_from_memory_refuses_as_pairpack_does(tmp_path, monkeypatch):
    """Names by pairpack's rules, nothing to write refused, a NUL or a type
    not taken refused: and the pair as it was."""
    monkeypatch.chdir(tmp_path)
    pairrip.pack("OLD", {"A.TXT": b"a"})
    before = pathlib.Path("OLD.IDX").read_bytes(), pathlib.Path("OLD.WAD").read_bytes()
    archive = pairrip.open("OLD")
    # files, the exception's classes, status, message
    table = [
        ({"THIRTEEN.TEXT": b"x"}, (), pairrip.Status.FAILED,
         "File name THIRTEEN.TEXT of memory input 1 is longer than 12 bytes."),
        ({"OK": b"x", "A/B": b"x"}, (), pairrip.Status.FAILED,
         "File name A/B of memory input 2 is not a valid file name."),
        ({"": b"x"}, (), pairrip.Status.FAILED, "File name of memory input 1 is empty."),
        ({"B": b"x", "C": "MISSING"}, (), pairrip.Status.FAILED,
         "Can't read file MISSING: No such file or directory."),
        ({}, (ValueError,), pairrip.Status.ARGUMENT, "No member to {}."),
        ([], (ValueError,), pairrip.Status.ARGUMENT, "No member to {}."),
        ({"A\0B": b"x"}, (ValueError,), pairrip.Status.ARGUMENT, None),
        ({"A": "B\0C"}, (ValueError,), pairrip.Status.ARGUMENT, None),
        ({3: b"x"}, (TypeError,), pairrip.Status.ARGUMENT, None),
        ({"A": 3}, (TypeError,), pairrip.Status.ARGUMENT, None),
    ]
    for files, kinds, status, message in table:
        for verb, call in (("pack", lambda: pairrip.pack("NEW", files)),
                           ("update", lambda: archive.update(files))):
            with pytest.raises(pairrip.Error) as failure:
                call()
            assert failure.value.status is status, (files, verb)
            assert isinstance(failure.value, kinds) if kinds else True, (files, verb)
            if message is not None:
                assert failure.value.message == message.format(verb), (files, verb)
    archive.close()
    assert not pathlib.Path("NEW.IDX").exists() and not pathlib.Path("NEW.WAD").exists()
    assert (pathlib.Path("OLD.IDX").read_bytes(), pathlib.Path("OLD.WAD").read_bytes()) == before
