"""IDX/WAD archive pairs of the Quillmar engine, through libpairrip.

A pair is an index DATA.IDX of 20-byte records and a data file DATA.WAD.
This module reads, extracts, packs and updates pairs with the very code of
the pairrip and pairpack tools (their analysis, which repairs a damaged
index and says how, their name rules and their crash-safe writes), which
libpairrip, a C library, offers; the module is a thin layer over it through
ctypes, with nothing compiled of its own.

    import pairrip
    with pairrip.open("DATA") as archive:
        for member in archive.members:
            print(member.name, member.offset, member.size, member.repairs)
        readme = archive.read("README.TXT")
        archive.extract("out", names=["*.BMP"])
    pairrip.pack("NEW", ["a.txt", "b.bmp"])

Every call into the library releases the interpreter lock while it runs
(ctypes does so for every foreign call of a CDLL), so that threads reading
members of one archive at once read in parallel.  Failures raise
pairrip.Error, whose message is the tools' own text ("Can't open IDX file
DATA.IDX.").

Names and paths are str (or bytes, or path-like objects).  Paths are
encoded as os.fsencode does.  Member names are the index's bytes: on POSIX
systems shown as os.fsdecode shows them (bytes that are not UTF-8 as
surrogate escapes), on Windows read in the ANSI code page, as the tools read
them; .name_bytes has them as they are.  Console text is decoded the same
way.

The library is looked for at the path in the environment variable
PAIRRIP_LIBRARY, then beside this module (as in a build tree's python
folder), then where the system's loader finds libpairrip.so.2 (or
pairrip.dll).
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import sys
from dataclasses import dataclass, field
from typing import Iterable, List, Optional, Sequence, Tuple, Union

__all__ = [
    "Archive",
    "Error",
    "Manifest",
    "ManifestGap",
    "ManifestRecord",
    "Member",
    "Record",
    "hash_bytes",
    "library_version",
    "open",
    "pack",
    "read_manifest",
    "rebuild",
]

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_SONAME_MAJOR = 2
_RENAMED, _CUT, _DROPPED = 1, 2, 4
_NO_MEMBER = (1 << 64) - 1
_OK, _NO_MEMBER_STATUS = 0, 3
_MEMBERS_AT_ONCE = 1024  # records asked of the library per call when listing


class Error(Exception):
    """A failure of the library: .message is the tools' text of it (their
    warning and error lines), .status the library's status number
    (PAIRRIP_ERROR_... of pairrip.h), .console the whole console text of
    the command, when it ran one."""

    def __init__(self, message: str, status: int, console: str = "") -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.console = console


class _Record(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("entry", ctypes.c_uint64),
        ("name_field", ctypes.c_ubyte * 12),
        ("stored_offset", ctypes.c_uint32),
        ("stored_size", ctypes.c_uint32),
        ("actions", ctypes.c_uint),
        ("member", ctypes.c_uint64),
        ("name", ctypes.c_void_p),
        ("name_length", ctypes.c_size_t),
        ("offset", ctypes.c_uint32),
        ("size", ctypes.c_uint32),
        ("warnings", ctypes.c_void_p),
        ("warnings_length", ctypes.c_size_t),
    ]


class _Report(ctypes.Structure):
    _fields_ = [
        ("console", ctypes.c_void_p),
        ("console_length", ctypes.c_size_t),
        ("message", ctypes.c_void_p),
        ("message_length", ctypes.c_size_t),
    ]


class _ExtractOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("folder", ctypes.c_char_p),
        ("names", ctypes.POINTER(ctypes.c_char_p)),
        ("name_count", ctypes.c_size_t),
        ("keep_old_files", ctypes.c_int),
        ("strict", ctypes.c_int),
        ("manifest", ctypes.c_char_p),
        ("threads", ctypes.c_uint),
        ("name_charset", ctypes.c_char_p),
    ]


class _Summary(ctypes.Structure):
    _fields_ = [
        ("length", ctypes.c_uint64),
        ("crc32", ctypes.c_uint32),
        ("sha1", ctypes.c_ubyte * 20),
    ]


class _ManifestRecord(ctypes.Structure):
    _fields_ = [
        ("entry", ctypes.c_uint64),
        ("name_field", ctypes.c_ubyte * 12),
        ("offset", ctypes.c_uint32),
        ("size", ctypes.c_uint32),
        ("actions", ctypes.c_uint),
        ("file", ctypes.c_char_p),
        ("bytes", ctypes.c_uint64),
        ("crc32", ctypes.c_uint32),
        ("sha1", ctypes.c_ubyte * 20),
    ]


class _ManifestGap(ctypes.Structure):
    _fields_ = [
        ("offset", ctypes.c_uint64),
        ("length", ctypes.c_uint64),
        ("file", ctypes.c_char_p),
        ("crc32", ctypes.c_uint32),
        ("sha1", ctypes.c_ubyte * 20),
    ]


class _Manifest(ctypes.Structure):
    _fields_ = [
        ("index", _Summary),
        ("data", _Summary),
        ("records", ctypes.POINTER(_ManifestRecord)),
        ("record_count", ctypes.c_size_t),
        ("tail", ctypes.POINTER(ctypes.c_ubyte)),
        ("tail_length", ctypes.c_size_t),
        ("gaps", ctypes.POINTER(_ManifestGap)),
        ("gap_count", ctypes.c_size_t),
    ]


def _library_candidates() -> List[str]:
    """Where the library is looked for, in order."""
    here = pathlib.Path(__file__).resolve().parent
    if sys.platform == "win32":
        names = ["pairrip.dll"]
    elif sys.platform == "darwin":
        names = [f"libpairrip.{_SONAME_MAJOR}.dylib"]
    else:
        names = [f"libpairrip.so.{_SONAME_MAJOR}"]
    candidates = []
    if os.environ.get("PAIRRIP_LIBRARY"):
        candidates.append(os.environ["PAIRRIP_LIBRARY"])
    candidates += [str(here / name) for name in names if (here / name).exists()]
    return candidates + names


def _load_library() -> ctypes.CDLL:
    failures = []
    for candidate in _library_candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            failures.append(f"{candidate}: {error}")
    raise ImportError("libpairrip not found: " + "; ".join(failures))


def _declare(lib: ctypes.CDLL) -> None:
    """The prototypes of pairrip.h."""
    p = ctypes.c_void_p
    size = ctypes.c_size_t
    report = ctypes.POINTER(_Report)
    strings = ctypes.POINTER(ctypes.c_char_p)
    prototypes = {
        "pairrip_version": (ctypes.c_char_p, []),
        "pairrip_status_text": (ctypes.c_char_p, [ctypes.c_int]),
        "pairrip_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(p), report]),
        "pairrip_close": (None, [p]),
        "pairrip_error_message": (size, [p, ctypes.c_char_p, size]),
        "pairrip_record_count": (size, [p]),
        "pairrip_get_record": (ctypes.c_int, [p, size, ctypes.POINTER(_Record)]),
        "pairrip_member_count": (size, [p]),
        "pairrip_get_member": (ctypes.c_int, [p, size, ctypes.POINTER(_Record)]),
        "pairrip_get_members": (
            ctypes.c_int, [p, size, size, ctypes.POINTER(_Record), ctypes.POINTER(size)]),
        "pairrip_find_member": (ctypes.c_int, [p, ctypes.c_char_p, size, ctypes.POINTER(size)]),
        "pairrip_repaired_count": (size, [p]),
        "pairrip_index_complete": (ctypes.c_int, [p]),
        "pairrip_data_length": (ctypes.c_uint64, [p]),
        "pairrip_read": (ctypes.c_int, [p, size, ctypes.c_uint64, p, size, ctypes.POINTER(size)]),
        "pairrip_member_hashes": (
            ctypes.c_int, [p, size, ctypes.POINTER(ctypes.c_uint32), ctypes.c_ubyte * 20]),
        "pairrip_hash_bytes": (
            ctypes.c_int, [p, size, ctypes.POINTER(ctypes.c_uint32), ctypes.c_ubyte * 20]),
        "pairrip_extract": (ctypes.c_int, [p, ctypes.POINTER(_ExtractOptions), report]),
        "pairrip_pack": (ctypes.c_int, [ctypes.c_char_p, strings, size, report]),
        "pairrip_update": (ctypes.c_int, [p, strings, size, report]),
        "pairrip_compact": (ctypes.c_int, [p, report]),
        "pairrip_rebuild": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, report]),
        "pairrip_write_manifest": (ctypes.c_int, [p, ctypes.c_char_p, report]),
        "pairrip_read_manifest": (
            ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_Manifest), report]),
        "pairrip_manifest_free": (None, [ctypes.POINTER(_Manifest)]),
        "pairrip_report_free": (None, [report]),
    }
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


_lib = _load_library()
_declare(_lib)

# Uninitialised bytes objects to read into (CPython's C API), so that a
# member's bytes are copied once, from the data file into the result.
try:
    _new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
    _new_bytes.restype = ctypes.py_object
    _new_bytes.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
except (AttributeError, OSError):  # not CPython
    _new_bytes = None


def library_version() -> str:
    """The version of the loaded libpairrip ("2.1.0")."""
    return _lib.pairrip_version().decode()


def _decode(raw: bytes) -> str:
    """Member names and console text as str: the tools' bytes are those of
    the ANSI code page on Windows, the file system's elsewhere."""
    if sys.platform == "win32":
        return raw.decode("mbcs", "replace")
    return os.fsdecode(raw)


def _text(pointer: Optional[int], length: int) -> str:
    if not pointer or not length:
        return ""
    return _decode(ctypes.string_at(pointer, length))


def _status_message(status: int) -> str:
    return _lib.pairrip_status_text(status).decode()


def _run(call, *arguments) -> str:
    """Calls call(*arguments, report) and gives the console text, or
    raises Error with the report's message."""
    report = _Report()
    status = call(*arguments, ctypes.byref(report))
    try:
        console = _text(report.console, report.console_length)
        message = _text(report.message, report.message_length).rstrip("\n")
    finally:
        _lib.pairrip_report_free(ctypes.byref(report))
    if status != _OK:
        raise Error(message or _status_message(status), status, console)
    return console


def _path(path: PathArg) -> bytes:
    """A path as the library takes it, as os.fsencode gives it; a NUL byte,
    which would end it early in C, is a ValueError, as open() says."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _path_array(paths: Iterable[PathArg]):
    encoded = [_path(path) for path in paths]
    return (ctypes.c_char_p * max(len(encoded), 1))(*encoded), len(encoded)


def _name_bytes(name: Union[str, bytes]) -> bytes:
    """A member name as the index has it (see _decode)."""
    if isinstance(name, str) and sys.platform == "win32":
        encoded = name.encode("mbcs", "replace")
        if b"\0" in encoded:
            raise ValueError("embedded null byte")
        return encoded
    return _path(name)


def _actions(actions: int) -> Tuple[str, ...]:
    return tuple(word for flag, word in ((_RENAMED, "renamed"), (_CUT, "cut"),
                                         (_DROPPED, "dropped")) if actions & flag)


@dataclass(frozen=True)
class Record:
    """A record of the index as the analysis read it.

    entry: its place in the index, from 0; name_field: its 12 bytes as
    stored; stored_offset, stored_size: as stored; actions: what the
    analysis did ("renamed", "cut", "dropped"; none: kept); name: the output
    name ("" when dropped); offset, size: the member's bytes (size after a
    cut); warnings: the analysis's warning lines for it; member: its index
    among the members, or None when dropped."""

    entry: int
    name_field: bytes
    stored_offset: int
    stored_size: int
    actions: Tuple[str, ...]
    name: str
    name_bytes: bytes
    offset: int
    size: int
    warnings: str
    member: Optional[int]


@dataclass(frozen=True)
class Member:
    """A member of the pair: the name pairrip writes it under, its bytes in
    the data file (offset, size) and the repairs of its record ("renamed",
    "cut"; none for a record that was right)."""

    name: str
    offset: int
    size: int
    repairs: Tuple[str, ...] = ()
    entry: int = field(default=0, repr=False)  # the record's place in the index
    name_bytes: bytes = field(default=b"", repr=False)  # the name as the index has it


def _record_of(raw: _Record) -> Record:
    name_bytes = ctypes.string_at(raw.name, raw.name_length) if raw.name_length else b""
    return Record(
        entry=raw.entry,
        name_field=bytes(raw.name_field),
        stored_offset=raw.stored_offset,
        stored_size=raw.stored_size,
        actions=_actions(raw.actions),
        name=_decode(name_bytes),
        name_bytes=name_bytes,
        offset=raw.offset,
        size=raw.size,
        warnings=_text(raw.warnings, raw.warnings_length),
        member=None if raw.member == _NO_MEMBER else raw.member,
    )


class Archive:
    """An open pair, its index analysed as pairrip analyses it.  A context
    manager: leaving the with block closes it.  Threads may read members of
    one archive at once; update() and compact() must run alone."""

    def __init__(self, base_name: PathArg) -> None:
        """Opens the pair base_name (DATA, DATA.IDX, DATA.: as the tools
        take it).  Raises Error when a file of the pair cannot be used."""
        self._handle = ctypes.c_void_p()
        self.base_name = os.fsdecode(base_name)
        report = _Report()
        status = _lib.pairrip_open(_path(base_name), ctypes.byref(self._handle),
                                   ctypes.byref(report))
        try:
            #: the console text of the analysis, as pairrip prints it
            self.analysis_text = _text(report.console, report.console_length)
            message = _text(report.message, report.message_length).rstrip("\n")
        finally:
            _lib.pairrip_report_free(ctypes.byref(report))
        if status != _OK:
            self.close()
            raise Error(message or _status_message(status), status, self.analysis_text)
        self._load()

    def _load(self) -> None:
        members = []
        count = _lib.pairrip_member_count(self._handle)
        chunk = (_Record * min(count, _MEMBERS_AT_ONCE))() if count else None
        filled = ctypes.c_size_t()
        while len(members) < count:
            chunk[0].struct_size = ctypes.sizeof(_Record)
            self._check(_lib.pairrip_get_members(self._handle, len(members), len(chunk), chunk,
                                                 ctypes.byref(filled)))
            if filled.value == 0:  # the members ended early: no more to ask for
                break
            for raw in chunk[:filled.value]:
                r = _record_of(raw)
                members.append(Member(r.name, r.offset, r.size, r.actions, r.entry,
                                      r.name_bytes))
        #: the members in index order, the order pairrip extracts them in
        self.members: List[Member] = members
        self._records: Optional[List[Record]] = None
        #: records repaired or dropped (pairrip --strict fails when nonzero)
        self.repaired_count: int = _lib.pairrip_repaired_count(self._handle)
        #: False when the index could not be read to its end
        self.index_complete: bool = bool(_lib.pairrip_index_complete(self._handle))
        #: the data file's length
        self.data_length: int = _lib.pairrip_data_length(self._handle)

    @property
    def records(self) -> List[Record]:
        """Every record the analysis read, dropped ones too, in index order
        (made when first asked for)."""
        if self._records is None:
            self._require_open()
            records = []
            raw = _Record()
            for index in range(_lib.pairrip_record_count(self._handle)):
                raw.struct_size = ctypes.sizeof(_Record)
                self._check(_lib.pairrip_get_record(self._handle, index, ctypes.byref(raw)))
                records.append(_record_of(raw))
            self._records = records
        return self._records

    def _message(self) -> str:
        length = _lib.pairrip_error_message(self._handle, None, 0)
        buffer = ctypes.create_string_buffer(length + 1)
        _lib.pairrip_error_message(self._handle, buffer, length + 1)
        return _decode(buffer.value).rstrip("\n")

    def _check(self, status: int) -> None:
        if status != _OK:
            raise Error(self._message() or _status_message(status), status)

    def _require_open(self) -> None:
        if not self._handle:
            raise ValueError("the archive is closed")

    def _index(self, name: Union[str, bytes, Member]) -> int:
        self._require_open()
        wanted = name.name_bytes if isinstance(name, Member) else _name_bytes(name)
        index = ctypes.c_size_t()
        self._check(_lib.pairrip_find_member(self._handle, wanted, len(wanted),
                                             ctypes.byref(index)))
        return index.value

    def member(self, name: Union[str, bytes]) -> Member:
        """The member written under name (as the tools compare names).
        Raises Error (status 3) when none is."""
        return self.members[self._index(name)]

    def read(self, name: Union[str, bytes, Member], offset: int = 0,
             size: Optional[int] = None) -> bytes:
        """The bytes of member name from offset on: size bytes, or fewer at
        the member's end (None: to the end).  Read straight into the bytes
        returned, with the interpreter lock released.  Raises Error when
        there is no such member or the data file cannot be read, ValueError
        for an offset past the member's end."""
        index = self._index(name)
        total = self.members[index].size
        if offset < 0 or offset > total or (size is not None and size < 0):
            raise ValueError(f"offset {offset} and size {size} are not within the member")
        count = total - offset if size is None else min(size, total - offset)
        if count == 0:
            return b""
        if _new_bytes is None:
            buffer = bytearray(count)
            self.readinto(name, buffer, offset)
            return bytes(buffer)
        result = _new_bytes(None, count)
        got = ctypes.c_size_t()
        self._check(_lib.pairrip_read(self._handle, index, offset,
                                      ctypes.cast(ctypes.c_char_p(result), ctypes.c_void_p),
                                      count, ctypes.byref(got)))
        return result

    def readinto(self, name: Union[str, bytes, Member], buffer, offset: int = 0) -> int:
        """Reads member name from offset on into buffer (any writable
        buffer: bytearray, memoryview, array, mmap), as much as it holds or
        the member has.  Result: the count of bytes read."""
        index = self._index(name)
        view = memoryview(buffer).cast("B")
        if view.readonly:
            raise TypeError("buffer is read-only")
        if offset < 0 or offset > self.members[index].size:
            raise ValueError(f"offset {offset} is not within the member")
        if len(view) == 0:
            return 0
        target = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        self._check(_lib.pairrip_read(self._handle, index, offset, ctypes.addressof(target),
                                      len(view), ctypes.byref(got)))
        return got.value

    def hashes(self, name: Union[str, bytes, Member]) -> Tuple[str, str]:
        """The CRC-32 and SHA-1 of member name, as pairrip --list --hash
        shows them (8 and 40 lower-case hex digits)."""
        index = self._index(name)
        crc = ctypes.c_uint32()
        sha1 = (ctypes.c_ubyte * 20)()
        self._check(_lib.pairrip_member_hashes(self._handle, index, ctypes.byref(crc), sha1))
        return f"{crc.value:08x}", bytes(sha1).hex()

    def extract(self, folder: Optional[PathArg] = None,
                names: Optional[Sequence[Union[str, bytes]]] = None,
                keep_old_files: bool = False, strict: bool = False,
                manifest: Optional[PathArg] = None, threads: int = 0,
                name_charset: Optional[str] = None) -> str:
        """Extracts as pairrip does: the members of names (names or shell
        patterns; None: all) into folder (made when missing; None: the
        current directory), keep_old_files as -k, strict as --strict,
        manifest as --manifest, threads as --threads (0: by processors and
        disk), name_charset as --name-charset (the index's code page,
        "CP1252": the files get UTF-8 names; None: names as stored; refused
        on Windows, status 1).  Result: pairrip's console text.  Raises
        Error when not everything was done (its .console has the text)."""
        self._require_open()
        # Patterns as the command line gives them (UTF-8 on Windows).
        chosen = [_path(name) for name in names or []]
        options = _ExtractOptions()
        options.struct_size = ctypes.sizeof(_ExtractOptions)
        options.folder = _path(folder) if folder is not None else None
        array = (ctypes.c_char_p * max(len(chosen), 1))(*chosen)
        options.names = ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p))
        options.name_count = len(chosen)
        options.keep_old_files = int(keep_old_files)
        options.strict = int(strict)
        options.manifest = _path(manifest) if manifest is not None else None
        options.threads = threads
        options.name_charset = name_charset.encode() if name_charset is not None else None
        return _run(_lib.pairrip_extract, self._handle, ctypes.byref(options))

    def write_manifest(self, path: PathArg) -> str:
        """Writes the pair's manifest to path, as pairrip --list
        --manifest=PATH.  Result: the console text."""
        self._require_open()
        return _run(_lib.pairrip_write_manifest, self._handle, _path(path))

    def _rewrite(self, call, *arguments) -> str:
        try:
            return _run(call, self._handle, *arguments)
        finally:
            if _lib.pairrip_record_count(self._handle) or _lib.pairrip_data_length(self._handle):
                self._load()
            else:
                self._records, self.members = [], []

    def update(self, files: Iterable[PathArg]) -> str:
        """Updates the pair in place as pairpack -u: each file replaces the
        member of its name or is added.  The archive is analysed again.
        Result: pairpack's console text."""
        self._require_open()
        array, count = _path_array(files)
        return self._rewrite(_lib.pairrip_update, array, count)

    def compact(self) -> str:
        """Keeps only the bytes that members use, as pairpack --compact.
        The archive is analysed again.  Result: the console text."""
        self._require_open()
        return self._rewrite(_lib.pairrip_compact)

    def close(self) -> None:
        """Closes the pair's files; closing again does nothing."""
        if self._handle:
            _lib.pairrip_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self.close()

    def __repr__(self) -> str:
        return f"<pairrip.Archive {self.base_name!r}, {len(self.members)} members>"


def open(base_name: PathArg) -> Archive:  # noqa: A001 (the module's verb)
    """Opens the pair base_name and analyses its index: an Archive."""
    return Archive(base_name)


def pack(base_name: PathArg, files: Iterable[PathArg]) -> str:
    """Writes a new pair base_name of files, in order, each named by its
    final path component, as pairpack does (all checked first, put in place
    by one crash-safe commit).  Result: pairpack's console text."""
    array, count = _path_array(files)
    return _run(_lib.pairrip_pack, _path(base_name), array, count)


def rebuild(manifest: PathArg, base_name: PathArg) -> str:
    """Rebuilds the pair base_name from a manifest and the files beside it,
    as pairpack --from-manifest.  Result: the console text."""
    return _run(_lib.pairrip_rebuild, _path(manifest), _path(base_name))


@dataclass(frozen=True)
class ManifestRecord:
    """A record line: entry, name_field (12 bytes), offset and size as
    stored, actions, the member's file, its byte count and checksums."""

    entry: int
    name_field: bytes
    offset: int
    size: int
    actions: Tuple[str, ...]
    file: str
    bytes: int
    crc32: str
    sha1: str


@dataclass(frozen=True)
class ManifestGap:
    """A gap line: bytes of the data file no member covers."""

    offset: int
    length: int
    file: str
    crc32: str
    sha1: str


@dataclass(frozen=True)
class Manifest:
    """A manifest as pairpack reads it: the index's and data file's
    (length, crc32, sha1), the records, a partial last record, the gaps."""

    index: Tuple[int, str, str]
    data: Tuple[int, str, str]
    records: List[ManifestRecord]
    tail: bytes
    gaps: List[ManifestGap]


def read_manifest(path: PathArg) -> Manifest:
    """Reads and checks the manifest at path.  Raises Error ("Can't read
    manifest PATH: REASON.") when it is not whole and consistent."""
    raw = _Manifest()
    _run(_lib.pairrip_read_manifest, _path(path), ctypes.byref(raw))
    try:
        def summary(s: _Summary) -> Tuple[int, str, str]:
            return s.length, f"{s.crc32:08x}", bytes(s.sha1).hex()

        records = [ManifestRecord(r.entry, bytes(r.name_field), r.offset, r.size,
                                  _actions(r.actions), os.fsdecode(r.file), r.bytes,
                                  f"{r.crc32:08x}", bytes(r.sha1).hex())
                   for r in raw.records[:raw.record_count]]
        gaps = [ManifestGap(g.offset, g.length, os.fsdecode(g.file), f"{g.crc32:08x}",
                            bytes(g.sha1).hex()) for g in raw.gaps[:raw.gap_count]]
        tail = ctypes.string_at(raw.tail, raw.tail_length) if raw.tail_length else b""
        return Manifest(summary(raw.index), summary(raw.data), records, tail, gaps)
    finally:
        _lib.pairrip_manifest_free(ctypes.byref(raw))


def hash_bytes(data: bytes) -> Tuple[str, str]:
    """The CRC-32 and SHA-1 of data as the tools write them (hex)."""
    crc = ctypes.c_uint32()
    sha1 = (ctypes.c_ubyte * 20)()
    view = memoryview(data).cast("B")
    buffer = (ctypes.c_char * len(view)).from_buffer_copy(view) if len(view) else None
    status = _lib.pairrip_hash_bytes(buffer, len(view), ctypes.byref(crc), sha1)
    if status != _OK:
        raise Error(_status_message(status), status)
    return f"{crc.value:08x}", bytes(sha1).hex()
