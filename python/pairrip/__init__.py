"""IDX/WAD archive pairs of the Quillmar engine, through libpairrip.

A pair is an index DATA.IDX of 20-byte records and a data file DATA.WAD.
This module reads, extracts, packs and updates pairs with the very code of
the pairrip and pairpack tools (their analysis, which repairs a damaged
index and says how, their name rules and their crash-safe writes), which
libpairrip, a C library, offers; the module is a thin layer over it through
ctypes, with nothing compiled of its own.

An Archive works as zipfile.ZipFile and tarfile.TarFile do:

    import pairrip
    with pairrip.open("DATA") as archive:
        for member in archive:                    # the members, in index order
            print(member.name, member.offset, member.size, member.repairs)
        names = archive.namelist()
        readme = archive.read("README.TXT")
        with archive.open("LEVEL1.MAP") as level:  # a read-only binary file
            header = level.read(16)
        archive.extractall("out", members=["*.BMP"])
    pairrip.pack("NEW", ["a.txt", "b.bmp"])

Calls into the library release the interpreter lock while they run
(ctypes does so for every foreign call of a CDLL), so that threads reading
members of one archive at once read in parallel; reads and checksums of
members smaller than 256 KiB keep it, as handing it over for each would
cost threads more than they gain.  pairrip.open() makes no Member: they are
made when asked for, from a few arrays the library fills in one call.

Failures raise pairrip.Error, whose message is the tools' own text ("Can't
open IDX file DATA.IDX.") and whose status is a Status.  A pair that cannot
be opened is also an OSError of its kind (FileNotFoundError,
IsADirectoryError, PermissionError, with errno and filename), a name that
no member has also a KeyError (MemberNotFound), a bad argument also a
ValueError or TypeError (ArgumentError, ArgumentTypeError).

Names and paths are str (or bytes, or path-like objects); where a list of
them is taken, one str is one name or one file.  Paths are encoded as
os.fsencode does.  Member names are the index's bytes: on POSIX systems
shown as os.fsdecode shows them (bytes that are not UTF-8 as surrogate
escapes), on Windows read in the ANSI code page, as the tools read them;
.name_bytes has them as they are.  Console text is decoded the same way.

The library is the one at the path in the environment variable
PAIRRIP_LIBRARY when it is set (that one alone: ImportError when it cannot
be loaded), else the one beside this module (as in a build tree's python
folder), else where the system's loader finds libpairrip.so.2 (or
pairrip.dll).
"""

from __future__ import annotations

import array
import contextlib
import ctypes
import enum
import errno as _errno
import gc
import io
import itertools
import operator
import os
import pathlib
import sys
import threading
from dataclasses import dataclass
from typing import (Any, Callable, Dict, Iterable, Iterator, List, Mapping, NamedTuple,
                    Optional, Tuple, TypeVar, Union, cast)

from ._version import __version__

__all__ = [
    "__version__",
    "Archive",
    "ArgumentError",
    "ArgumentTypeError",
    "Error",
    "Manifest",
    "ManifestGap",
    "ManifestRecord",
    "Member",
    "MemberFile",
    "MemberNotFound",
    "OpenError",
    "OutOfMemory",
    "PairIsADirectoryError",
    "PairNotADirectoryError",
    "PairNotFoundError",
    "PairPermissionError",
    "Record",
    "Status",
    "find_pairs",
    "hash_bytes",
    "is_pair",
    "library_version",
    "open",
    "pack",
    "read_manifest",
    "rebuild",
]

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# Files to pack: paths (one is one), or members by name, each of its bytes
# or of a file's.
Contents = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", "os.PathLike[bytes]"]
FilesArg = Union[PathArg, Iterable[PathArg], Mapping[Union[str, bytes], Contents]]

_SONAME_MAJOR = 2
_RENAMED, _CUT, _DROPPED = 1, 2, 4
_NO_MEMBER = (1 << 64) - 1
_NAMES_AT_ONCE = 64 << 20  # at most, bytes of names asked of the library per call
# A member this large or larger is read and hashed with the interpreter
# lock released, so that threads read such members in parallel (as the
# tools copy members of 256 KiB and more at once); smaller ones keep it:
# handing the lock over for each would cost threads more than they gain.
_PARALLEL_SIZE = 256 << 10
_WILDCARDS = frozenset(b"*?[")
_T = TypeVar("_T")


class Status(enum.IntEnum):
    """The library's statuses (pairrip_status of pairrip.h): Error.status."""

    OK = 0
    ARGUMENT = 1  # a bad argument
    OPEN = 2  # a file of the pair cannot be used: nothing was done
    NO_MEMBER = 3  # no member has that name
    READ = 4  # the data file could not be read, or ended early
    INCOMPLETE = 5  # a member failed, a name matched none, or the index was not read whole
    REPAIRED = 6  # strict: all went well, but the index needed repairs
    FAILED = 7  # a pack, update, compact, rebuild or manifest failed: the pair is as it was
    MEMORY = 8  # memory ran out


class Error(Exception):
    """A failure of the library.  message: the tools' text of it (their
    warning and error lines); status: a Status; console: the whole console
    text of the command, when it ran one.  str() of it is message.

        try:
            archive.extract("out", names=["*.BMP"])
        except pairrip.Error as failure:
            print(failure.status.name, failure.message)
    """

    message: str
    status: Status
    console: str

    def __init__(self, message: str, status: int = Status.FAILED, console: str = "") -> None:
        super().__init__(message)
        self.message = message
        self.status = Status(status)
        self.console = console

    def __str__(self) -> str:
        return self.message


class OpenError(Error, OSError):
    """A file of the pair cannot be used, or a folder listed (find_pairs):
    also an OSError, whose errno and filename are the system's reason and
    the file or folder that the message names (errno None when the reason
    is none of the system's).  Raised as one of
    its kinds: PairNotFoundError, PairIsADirectoryError,
    PairPermissionError, PairNotADirectoryError."""

    def __init__(self, message: str, status: int = Status.OPEN, console: str = "",
                 error: int = 0, filename: Optional[str] = None) -> None:
        super().__init__(message, status, console)
        self.errno = error or None  # type: ignore[assignment]
        self.strerror = os.strerror(error) if error else None  # type: ignore[assignment]
        self.filename = filename


class PairNotFoundError(OpenError, FileNotFoundError):
    """A file of the pair is not there (ENOENT)."""


class PairIsADirectoryError(OpenError, IsADirectoryError):
    """A folder is where a file of the pair would be (EISDIR)."""


class PairPermissionError(OpenError, PermissionError):
    """A file of the pair may not be read (EACCES, EPERM)."""


class PairNotADirectoryError(OpenError, NotADirectoryError):
    """A file is where a folder of the pair's path would be (ENOTDIR)."""


class MemberNotFound(Error, KeyError):
    """No member has the name: also a KeyError, as zipfile's getinfo
    raises."""

    def __init__(self, message: str, status: int = Status.NO_MEMBER, console: str = "") -> None:
        super().__init__(message, status, console)


class ArgumentError(Error, ValueError):
    """A bad argument (an offset past a member's end, a NUL in a name or a
    path, a closed archive): also a ValueError."""

    def __init__(self, message: str, status: int = Status.ARGUMENT, console: str = "") -> None:
        super().__init__(message, status, console)


class ArgumentTypeError(Error, TypeError):
    """An argument of a type that is not taken: also a TypeError."""

    def __init__(self, message: str, status: int = Status.ARGUMENT, console: str = "") -> None:
        super().__init__(message, status, console)


class OutOfMemory(Error, MemoryError):
    """The library ran out of memory: also a MemoryError."""

    def __init__(self, message: str, status: int = Status.MEMORY, console: str = "") -> None:
        super().__init__(message, status, console)


_OPEN_ERRORS: Dict[int, Callable[..., OpenError]] = {
    _errno.ENOENT: PairNotFoundError,
    _errno.EISDIR: PairIsADirectoryError,
    _errno.EACCES: PairPermissionError,
    _errno.EPERM: PairPermissionError,
    _errno.ENOTDIR: PairNotADirectoryError,
}


def _failure(status: int, message: str, console: str = "", error: int = 0,
             filename: Optional[str] = None) -> Error:
    """The exception of a status that is not OK."""
    if status == Status.OPEN:
        return _OPEN_ERRORS.get(error, OpenError)(message, status, console, error, filename)
    kind = {Status.NO_MEMBER: MemberNotFound, Status.ARGUMENT: ArgumentError,
            Status.MEMORY: OutOfMemory}.get(Status(status), Error)
    return kind(message, status, console)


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


class _PairList(ctypes.Structure):
    _fields_ = [
        ("base_names", ctypes.POINTER(ctypes.c_char_p)),
        ("count", ctypes.c_size_t),
        ("error", ctypes.c_int),
    ]


class _Entry(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_void_p),
        ("name_length", ctypes.c_size_t),
        ("path", ctypes.c_char_p),
        ("data", ctypes.c_void_p),
        ("data_length", ctypes.c_size_t),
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
    # The one named, when one is: never another in its place.
    if os.environ.get("PAIRRIP_LIBRARY"):
        return [os.environ["PAIRRIP_LIBRARY"]]
    return [str(here / name) for name in names if (here / name).exists()] + names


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
    prototypes: Dict[str, Tuple[Any, List[Any]]] = {
        "pairrip_version": (ctypes.c_char_p, []),
        "pairrip_status_text": (ctypes.c_char_p, [ctypes.c_int]),
        "pairrip_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(p), report]),
        "pairrip_close": (None, [p]),
        "pairrip_analysis_text": (ctypes.c_int, [p, report]),
        "pairrip_error_message": (size, [p, ctypes.c_char_p, size]),
        "pairrip_error_errno": (ctypes.c_int, [p, ctypes.c_char_p, size, ctypes.POINTER(size)]),
        "pairrip_record_count": (size, [p]),
        "pairrip_get_record": (ctypes.c_int, [p, size, ctypes.POINTER(_Record)]),
        "pairrip_member_count": (size, [p]),
        "pairrip_get_member": (ctypes.c_int, [p, size, ctypes.POINTER(_Record)]),
        "pairrip_get_members": (
            ctypes.c_int, [p, size, size, ctypes.POINTER(_Record), ctypes.POINTER(size)]),
        "pairrip_get_member_columns": (
            ctypes.c_int, [p, size, size, p, p, p, p, p, size, ctypes.POINTER(size),
                           ctypes.POINTER(size)]),
        "pairrip_find_member": (ctypes.c_int, [p, ctypes.c_char_p, size, ctypes.POINTER(size)]),
        "pairrip_repaired_count": (size, [p]),
        "pairrip_index_complete": (ctypes.c_int, [p]),
        "pairrip_data_length": (ctypes.c_uint64, [p]),
        "pairrip_read": (ctypes.c_int, [p, size, ctypes.c_uint64, p, size, ctypes.POINTER(size)]),
        "pairrip_member_hashes": (
            ctypes.c_int, [p, size, ctypes.POINTER(ctypes.c_uint32), ctypes.c_ubyte * 20]),
        "pairrip_hash_members": (ctypes.c_int, [p, size, size, ctypes.c_uint, p, p,
                                                ctypes.POINTER(size)]),
        "pairrip_hash_bytes": (
            ctypes.c_int, [p, size, ctypes.POINTER(ctypes.c_uint32), ctypes.c_ubyte * 20]),
        "pairrip_extract": (ctypes.c_int, [p, ctypes.POINTER(_ExtractOptions), report]),
        "pairrip_pack": (ctypes.c_int, [ctypes.c_char_p, strings, size, report]),
        "pairrip_update": (ctypes.c_int, [p, strings, size, report]),
        "pairrip_pack_entries": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_Entry), size,
                                                report]),
        "pairrip_update_entries": (ctypes.c_int, [p, ctypes.POINTER(_Entry), size, report]),
        "pairrip_compact": (ctypes.c_int, [p, report]),
        "pairrip_rebuild": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, report]),
        "pairrip_write_manifest": (ctypes.c_int, [p, ctypes.c_char_p, report]),
        "pairrip_read_manifest": (
            ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_Manifest), report]),
        "pairrip_manifest_free": (None, [ctypes.POINTER(_Manifest)]),
        "pairrip_find_pairs": (
            ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_PairList), report]),
        "pairrip_pair_list_free": (None, [ctypes.POINTER(_PairList)]),
        "pairrip_report_free": (None, [report]),
    }
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


_lib = _load_library()
_declare(_lib)
# The same library, called with the interpreter lock held (ctypes.PyDLL):
# for the reads and checksums of small members (see _PARALLEL_SIZE).
_held = ctypes.PyDLL(_lib._name, handle=_lib._handle)
_declare(_held)

# Uninitialised bytes objects to read into (CPython's C API), so that a
# member's bytes are copied once, from the data file into the result.
_new_bytes: Optional[Callable[[Optional[int], int], bytes]] = None
try:
    _bytes_from = ctypes.pythonapi.PyBytes_FromStringAndSize
    _bytes_from.restype = ctypes.py_object
    _bytes_from.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
    _new_bytes = _bytes_from
except (AttributeError, OSError):  # not CPython
    pass


def library_version() -> str:
    """The version of the loaded libpairrip ("2.1.0")."""
    return str(_lib.pairrip_version().decode())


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
    return str(_lib.pairrip_status_text(status).decode())


def _without_nul(value: bytes, what: str) -> bytes:
    if b"\0" in value:
        raise ArgumentError(f"{what} {os.fsdecode(value)!r} holds a NUL byte")
    return value


def _path(path: PathArg, what: str = "path") -> bytes:
    """A path as the library takes it: bytes without a NUL."""
    try:
        encoded = os.fsencode(path)
    except TypeError:
        raise ArgumentTypeError(
            f"a {what} is str, bytes or os.PathLike, not {type(path).__name__}") from None
    return _without_nul(encoded, what)


def _optional_path(path: Optional[PathArg], what: str = "path") -> Optional[bytes]:
    return None if path is None else _path(path, what)


def _paths(paths: Union[PathArg, Iterable[PathArg]]) -> List[bytes]:
    """Paths as the library takes them: one str, bytes or path-like object
    is one path, never a path a letter."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        return [_path(paths)]
    try:
        return [_path(path) for path in paths]
    except TypeError:
        raise ArgumentTypeError(
            f"paths are a path or an iterable of paths, not {type(paths).__name__}") from None


def _entries(files: FilesArg) -> Tuple[Any, int, List[Any]]:
    """files as the library's entries: a mapping of member names to bytes
    or paths, in its order, or paths (one is one) named by their final
    components.  Result: the array, its length and what must live as long
    as it."""
    kept: List[Any] = []
    entries: List[_Entry] = []
    if isinstance(files, Mapping):
        for name, contents in files.items():
            if isinstance(name, str):
                name = os.fsencode(name)  # as a file of that name would be named
            if not isinstance(name, bytes):
                raise ArgumentTypeError(
                    f"a member name is str or bytes, not {type(name).__name__}")
            entry = _Entry(name=ctypes.cast(ctypes.c_char_p(_without_nul(name, "member name")),
                                            ctypes.c_void_p), name_length=len(name))
            kept.append(name)
            if isinstance(contents, (bytes, bytearray, memoryview)):
                data = bytes(contents)
                kept.append(data)
                entry.data = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p)
                entry.data_length = len(data)
            elif isinstance(contents, (str, os.PathLike)):
                entry.path = _path(contents)
            else:
                raise ArgumentTypeError(f"the member {os.fsdecode(name)!r} is of bytes or a "
                                        f"path, not {type(contents).__name__}")
            entries.append(entry)
    else:
        entries = [_Entry(path=path) for path in _paths(files)]
    array = (_Entry * max(1, len(entries)))(*entries)
    return array, len(entries), kept


def _run(call: Callable[..., int], *arguments: Any) -> str:
    """Calls call(*arguments, report) and gives the console text, or
    raises the Error of the report's message."""
    report = _Report()
    status = call(*arguments, ctypes.byref(report))
    try:
        console = _text(report.console, report.console_length)
        message = _text(report.message, report.message_length).rstrip("\n")
    finally:
        _lib.pairrip_report_free(ctypes.byref(report))
    if status != Status.OK:
        raise _failure(status, message or _status_message(status), console)
    return console


def _string_array(strings: List[bytes]) -> Any:
    return (ctypes.c_char_p * max(len(strings), 1))(*strings)


def _name_bytes(name: Union[str, bytes]) -> bytes:
    """A member name as the index has it (see _decode)."""
    if isinstance(name, str):
        encoded = name.encode("mbcs", "replace") if sys.platform == "win32" else os.fsencode(name)
    elif isinstance(name, bytes):
        encoded = name
    else:
        raise ArgumentTypeError(
            f"a member name is str, bytes or a Member, not {type(name).__name__}")
    return _without_nul(encoded, "member name")


def _pattern_bytes(name: NameArg) -> bytes:
    """A name or pattern as the command line gives it to pairrip (UTF-8
    on Windows); a Member's name, which means that member alone."""
    if isinstance(name, Member):
        name = name.name_bytes if sys.platform != "win32" else name.name
    if isinstance(name, str):
        return _without_nul(os.fsencode(name), "member name")
    return _name_bytes(name)


def _actions(actions: int) -> Tuple[str, ...]:
    return tuple(word for flag, word in ((_RENAMED, "renamed"), (_CUT, "cut"),
                                         (_DROPPED, "dropped")) if actions & flag)


@contextlib.contextmanager
def _no_collection() -> Iterator[None]:
    """The cyclic garbage collector paused, while a list of many new
    tuples is made (a member each), none of which is garbage: collections
    that find nothing would take as long again as making them.  Then the
    objects made meanwhile go to the collector's oldest generation, as
    gc.freeze() and gc.unfreeze() move them, where the collector would
    otherwise go through them all at its next allocation, and again in its
    middle generation (half as long again as making them); not when the
    program keeps objects frozen itself, which unfreeze() would let go."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            if gc.get_freeze_count() == 0:
                gc.freeze()
                gc.unfreeze()
            gc.enable()


def _count(value: Any, what: str) -> int:
    """value as an int (an offset, a size), or ArgumentTypeError."""
    try:
        return operator.index(value)
    except TypeError:
        raise ArgumentTypeError(f"{what} is an int, not {type(value).__name__}") from None


def _byte_view(value: Any, what: str) -> memoryview:
    """value's bytes, in a row, as a memoryview, or ArgumentTypeError."""
    try:
        return memoryview(value).cast("B")
    except TypeError:
        raise ArgumentTypeError(f"{what} is bytes or a buffer of bytes in a row, "
                                f"not {type(value).__name__}") from None


def _threads(value: Any) -> int:
    """A count of threads as the library's unsigned takes it: one beyond
    its room (or below 0) as its largest, which the library refuses."""
    threads = _count(value, "threads")
    return threads if 0 <= threads <= 0xFFFFFFFF else 0xFFFFFFFF


@dataclass(frozen=True)
class Record:
    """A record of the index as the analysis read it (Archive.records).

    entry: its place in the index, from 0; name_field: its 12 bytes as
    stored; stored_offset, stored_size: as stored; actions: what the
    analysis did ("renamed", "cut", "dropped"; none: kept); name: the output
    name ("" when dropped), name_bytes the same as the index has it; offset,
    size: the member's bytes (size after a cut); warnings: the analysis's
    warning lines for it; member: its index among the members, or None when
    dropped."""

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


class Member(NamedTuple):
    """A member of the pair, as zipfile's ZipInfo and tarfile's TarInfo
    are: name, the name pairrip writes it under; offset and size, its bytes
    in the data file; repairs, what the analysis did to its record
    ("renamed", "cut"; none for a record that was right); entry, the
    record's place in the index; name_bytes, the name as the index has it.

        member = archive.getinfo("README.TXT")
        print(member.name, member.size, member.repairs)
    """

    name: str
    offset: int
    size: int
    repairs: Tuple[str, ...] = ()
    entry: int = 0
    name_bytes: bytes = b""

    def __repr__(self) -> str:
        return (f"Member(name={self.name!r}, offset={self.offset}, size={self.size}, "
                f"repairs={self.repairs!r})")


NameArg = Union[str, bytes, Member]
# The members' fields, a list each: names, offsets, sizes, repairs,
# entries, name_bytes (Member's order).
_Columns = Tuple[List[str], List[int], List[int], List[Tuple[str, ...]], List[int], List[bytes]]
# A Member made as a tuple is, without Member's own __new__: a third of the time.
_new_member = cast(Callable[[Any, Tuple[Any, ...]], Member], tuple.__new__)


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


def _chosen_names(names: Union[None, NameArg, Iterable[NameArg]]) -> List[NameArg]:
    """Names, patterns or Members as a list: one str, bytes or Member is
    one, never one a letter."""
    if names is None:
        return []
    if isinstance(names, (str, bytes, Member)):
        return [names]
    try:
        return list(names)
    except TypeError:
        raise ArgumentTypeError(
            f"names are a name or an iterable of names, not {type(names).__name__}") from None


class Archive:
    """An open pair, its index analysed as pairrip analyses it, read as
    zipfile.ZipFile and tarfile.TarFile are: len(), iteration (the Members
    in index order), "name" in archive, archive["name"], namelist(),
    infolist(), getmembers(), getinfo(), open(), read(), extractall().  A
    context manager: leaving the with block closes it.  Threads may read
    members of one archive at once, and while one of them updates or
    compacts it: each read is of the pair as it was or as it is after,
    never of both.

        with pairrip.open("DATA") as archive:
            print(len(archive), archive.namelist())
            data = archive.read("README.TXT")
    """

    def __init__(self, base_name: PathArg) -> None:
        """Opens the pair base_name (DATA, DATA.IDX, DATA.: as the tools
        take it).  Raises OpenError (an OSError) when a file of the pair
        cannot be used."""
        self._handle = ctypes.c_void_p()
        # Changes whenever the members may have: odd while an update or
        # compaction replaces them, even otherwise.  _rewriting is held by an
        # update or compaction, and while the records are copied.
        self._generation = 0
        self._rewriting = threading.Lock()
        # Held to fill a cache of the members, and to empty them all, so that
        # no cache of the pair as it was is kept once it is replaced.
        self._caching = threading.Lock()
        self._members: Optional[List[Member]] = None
        self._columns: Optional[_Columns] = None
        self._by_name: Optional[Dict[bytes, int]] = None
        self._records: Optional[List[Record]] = None
        encoded = _path(base_name, "base name")
        self._base_name = os.fsdecode(base_name)
        self._analysis: Optional[str] = None
        # No report: the analysis's text is made when it is asked for.
        status = _lib.pairrip_open(encoded, ctypes.byref(self._handle), None)
        if status != Status.OK:
            failure = self._failure(status)
            failure.console = failure.message + "\n"  # all the opening said
            self.close()
            raise failure
        self._load()

    def _load(self) -> None:
        """What the analysis gave, after an opening, update or compaction."""
        with self._caching:
            self._analysis = None
            self._members = None
            self._columns = None
            self._by_name = None
            self._records = None
        self._repaired_count: int = _lib.pairrip_repaired_count(self._handle)
        self._index_complete = bool(_lib.pairrip_index_complete(self._handle))
        self._data_length: int = _lib.pairrip_data_length(self._handle)

    @property
    def base_name(self) -> str:
        """The base name the pair was opened by, as given."""
        return self._base_name

    @property
    def analysis_text(self) -> str:
        """The console text of the analysis, as pairrip prints it (made
        when first asked for, from the analysis's records; after update()
        or compact(), of the analysis since)."""
        analysis = self._analysis
        if analysis is None:
            self._require_open()
            generation = self._generation
            analysis = self._cache("_analysis", _run(_lib.pairrip_analysis_text, self._handle),
                                   generation)
        return analysis

    @property
    def repaired_count(self) -> int:
        """The records repaired or dropped (pairrip --strict fails when
        there is any)."""
        return self._repaired_count

    @property
    def index_complete(self) -> bool:
        """False when the index could not be read to its end (the members
        are those before the failure)."""
        return self._index_complete

    @property
    def data_length(self) -> int:
        """The data file's length in bytes."""
        return self._data_length

    @property
    def closed(self) -> bool:
        """True once the archive is closed."""
        return not self._handle

    @property
    def members(self) -> List[Member]:
        """The members in index order, the order pairrip extracts them in
        (made when first asked for; the list is the archive's: copy it to
        change it).  Iterating the archive makes them one at a time."""
        members = self._members
        if members is None:
            generation = self._generation
            columns = self._member_columns()
            with _no_collection():
                members = self._cache(
                    "_members", list(map(_new_member, itertools.repeat(Member), zip(*columns))),
                    generation)
        return members

    def _cache(self, name: str, value: _T, generation: int) -> _T:
        """value, kept as the attribute name when the members are still
        those of generation (made before an update or compaction, it is
        not kept)."""
        with self._caching:
            if self._generation == generation:
                setattr(self, name, value)
        return value

    def _as_analysed(self, work: Callable[[], _T]) -> _T:
        """work() (what reads the members' caches, then the library) as of
        one analysis: done again, once it is over, when an update or
        compaction on another thread came between."""
        while True:
            generation = self._generation
            if generation % 2:
                with self._rewriting:  # until it is over
                    continue
            try:
                result = work()
            except Exception:  # a failure of the pair before it is none
                if self._generation == generation:
                    raise
                continue
            if self._generation == generation:
                return result

    def _member_columns(self) -> _Columns:
        """The members' fields, a list each, from pairrip_get_member_columns
        (made when first asked for)."""
        columns = self._columns
        if columns is not None:
            return columns
        self._require_open()
        generation = self._generation
        count = _lib.pairrip_member_count(self._handle)
        entries = (ctypes.c_uint64 * count)()
        offsets = (ctypes.c_uint32 * count)()
        sizes = (ctypes.c_uint32 * count)()
        actions = (ctypes.c_ubyte * count)()
        names = ctypes.create_string_buffer(min(_NAMES_AT_ONCE, 16 * count + 64))
        blobs: List[bytes] = []
        filled, length, done = ctypes.c_size_t(), ctypes.c_size_t(), 0
        while done < count:
            self._check(_lib.pairrip_get_member_columns(
                self._handle, done, count - done, ctypes.addressof(entries) + 8 * done,
                ctypes.addressof(offsets) + 4 * done, ctypes.addressof(sizes) + 4 * done,
                ctypes.addressof(actions) + done, names, len(names), ctypes.byref(length),
                ctypes.byref(filled)))
            if filled.value == 0:  # the members ended early: no more to ask for
                break
            blobs.append(ctypes.string_at(names, length.value - 1))
            done += filled.value
        blob = b"\0".join(blobs)

        def column(values: Any, kind: str) -> List[int]:
            return memoryview(values).cast("B").cast(kind)[:done].tolist()

        repairs = [_actions(a) for a in range(8)]
        return self._cache("_columns",
                           (_decode(blob).split("\0") if done else [],
                            column(offsets, "I"), column(sizes, "I"),
                            list(map(repairs.__getitem__, bytes(actions)[:done])),
                            column(entries, "Q"), blob.split(b"\0") if done else []),
                           generation)

    @property
    def records(self) -> List[Record]:
        """Every record the analysis read, dropped ones too, in index order
        (made when first asked for)."""
        records = self._records
        if records is None:
            self._require_open()
            # A record's name and warnings are the library's until an update
            # or compaction replaces them: none runs while they are copied.
            with self._rewriting:
                records = []
                raw = _Record()
                for index in range(_lib.pairrip_record_count(self._handle)):
                    raw.struct_size = ctypes.sizeof(_Record)
                    self._check(_lib.pairrip_get_record(self._handle, index, ctypes.byref(raw)))
                    records.append(_record_of(raw))
                self._records = records
        return records

    def _message(self) -> str:
        length = _lib.pairrip_error_message(self._handle, None, 0)
        buffer = ctypes.create_string_buffer(length + 1)
        _lib.pairrip_error_message(self._handle, buffer, length + 1)
        return _decode(buffer.value).rstrip("\n")

    def _failure(self, status: int, message: str = "") -> Error:
        """The exception of the last failure on the handle, of status."""
        length = ctypes.c_size_t()
        error = _lib.pairrip_error_errno(self._handle, None, 0, ctypes.byref(length))
        file = ctypes.create_string_buffer(length.value + 1)
        _lib.pairrip_error_errno(self._handle, file, length.value + 1, None)
        return _failure(status, message or self._message() or _status_message(status), "",
                        error, os.fsdecode(file.value) if file.value else None)

    def _check(self, status: int) -> None:
        if status != Status.OK:
            raise self._failure(status)

    def _require_open(self) -> None:
        if not self._handle:
            raise ArgumentError("the archive is closed")

    def _index(self, name: NameArg) -> int:
        """The index of the member of name (a Member: its own), or
        MemberNotFound."""
        self._require_open()
        wanted = name.name_bytes if isinstance(name, Member) else _name_bytes(name)
        by_name = self._by_name
        if by_name is None:
            generation = self._generation
            names = self._member_columns()[5]
            by_name = self._cache("_by_name", dict(zip(names, range(len(names)))), generation)
        found = by_name.get(wanted)
        if found is not None:
            return found
        # As the tools compare names (without regard to letter case on Windows).
        index = ctypes.c_size_t()
        self._check(_lib.pairrip_find_member(self._handle, wanted, len(wanted),
                                             ctypes.byref(index)))
        return index.value

    def __len__(self) -> int:
        """The number of members (records dropped are none)."""
        if self._columns is not None:
            return len(self._columns[0])
        self._require_open()
        return int(_lib.pairrip_member_count(self._handle))

    def __iter__(self) -> Iterator[Member]:
        """The Members in index order."""
        if self._members is not None:
            return iter(self._members)
        return map(_new_member, itertools.repeat(Member), zip(*self._member_columns()))

    def _member(self, index: int) -> Member:
        """Member index, made when asked for."""
        if self._members is not None:
            return self._members[index]
        names, offsets, sizes, repairs, entries, name_bytes = self._member_columns()
        return Member(names[index], offsets[index], sizes[index], repairs[index], entries[index],
                      name_bytes[index])

    def __contains__(self, name: object) -> bool:
        """True when a member has the name (str or bytes), or is the Member
        (a name no member can have, one holding a NUL, is none)."""
        if not isinstance(name, (str, bytes, Member)):
            return False
        try:
            found = self._member(self._index(name))
        except (MemberNotFound, ArgumentError):
            self._require_open()  # a closed archive still says so
            return False
        return not isinstance(name, Member) or found == name

    def __getitem__(self, name: Union[str, bytes]) -> Member:
        """The Member of name; KeyError (MemberNotFound) when there is none."""
        return self.getinfo(name)

    def namelist(self) -> List[str]:
        """The members' names in index order, as zipfile's namelist()."""
        return list(self._member_columns()[0])

    def getnames(self) -> List[str]:
        """namelist(), as tarfile names it."""
        return self.namelist()

    def infolist(self) -> List[Member]:
        """The Members in index order, as zipfile's infolist()."""
        return list(self.members)

    def getmembers(self) -> List[Member]:
        """The Members in index order, as tarfile's getmembers()."""
        return list(self.members)

    def getinfo(self, name: Union[str, bytes]) -> Member:
        """The Member written under name (as the tools compare names: on
        Windows without regard to ASCII letter case), as zipfile's
        getinfo().  Raises MemberNotFound (a KeyError) when none is.

            size = archive.getinfo("README.TXT").size
        """
        return self._member(self._index(name))

    def member(self, name: Union[str, bytes]) -> Member:
        """getinfo(name)."""
        return self.getinfo(name)

    def getmember(self, name: Union[str, bytes]) -> Member:
        """getinfo(name), as tarfile names it."""
        return self.getinfo(name)

    def _read_at(self, index: int, offset: int, count: int) -> bytes:
        """count bytes (all there) of member index from offset on."""
        if count == 0:
            return b""
        if _new_bytes is None:
            buffer = bytearray(count)
            self._read_into(index, offset, buffer)
            return bytes(buffer)
        result = _new_bytes(None, count)
        library = _lib if count >= _PARALLEL_SIZE else _held
        self._check(library.pairrip_read(self._handle, index, offset,
                                         ctypes.cast(ctypes.c_char_p(result), ctypes.c_void_p),
                                         count, None))
        return result

    def _read_into(self, index: int, offset: int, buffer: Any) -> int:
        view = _byte_view(buffer, "buffer")
        if view.readonly:
            raise ArgumentTypeError("buffer is read-only")
        if len(view) == 0:
            return 0
        target = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        library = _lib if len(view) >= _PARALLEL_SIZE else _held
        self._check(library.pairrip_read(self._handle, index, offset, ctypes.addressof(target),
                                         len(view), ctypes.byref(got)))
        return got.value

    def read(self, name: NameArg, offset: int = 0, size: Optional[int] = None) -> bytes:
        """The bytes of member name (a name or a Member) from offset on:
        size bytes, or fewer at the member's end (None: to the end).  Read
        straight into the bytes returned (with the interpreter lock released
        for 256 KiB and more).  Raises MemberNotFound when there is no such member
        (before anything is read), Error when the data file cannot be read,
        ArgumentError for an offset past the member's end.

            readme = archive.read("README.TXT")
            header = archive.read("TILE1.BMP", 0, 14)
        """
        offset = _count(offset, "offset")
        if size is not None:
            size = _count(size, "size")

        def read() -> bytes:
            index = self._index(name)
            total = self._member_columns()[2][index]
            if offset < 0 or offset > total or (size is not None and size < 0):
                raise ArgumentError(f"offset {offset} and size {size} are not within the member")
            count = total - offset if size is None else min(size, total - offset)
            return self._read_at(index, offset, count)

        return self._as_analysed(read)

    def readinto(self, name: NameArg, buffer: Any, offset: int = 0) -> int:
        """Reads member name from offset on into buffer (any writable
        buffer: bytearray, memoryview, array, mmap), as much as it holds or
        the member has.  Result: the count of bytes read."""
        offset = _count(offset, "offset")

        def read() -> int:
            index = self._index(name)
            if offset < 0 or offset > self._member_columns()[2][index]:
                raise ArgumentError(f"offset {offset} is not within the member")
            return self._read_into(index, offset, buffer)

        return self._as_analysed(read)

    def open(self, name: NameArg, mode: str = "r") -> "MemberFile":
        """Member name (a name or a Member) as a read-only binary file
        (io.BufferedIOBase: read, readinto, seek, tell; a context manager;
        shutil.copyfileobj takes it), as zipfile's open(); mode is "r" (or
        "rb"), as there: members are written by update(), any other mode
        is ArgumentError.  Raises
        MemberNotFound when there is no such member.  The file reads
        nothing once the archive is closed, updated or compacted
        (ArgumentError, a ValueError).

            with archive.open("LEVEL1.MAP") as level, open("copy", "wb") as copy:
                shutil.copyfileobj(level, copy)
        """
        if mode not in ("r", "rb"):
            raise ArgumentError(f"mode {mode!r} is not \"r\": members are written by update()")

        def opened() -> MemberFile:
            index = self._index(name)
            return MemberFile(self, index, self._member(index))

        return self._as_analysed(opened)

    def hashes(self, name: NameArg) -> Tuple[str, str]:
        """The CRC-32 and SHA-1 of member name, as pairrip --list --hash
        shows them (8 and 40 lower-case hex digits).  For every member,
        all_hashes() is faster.

            crc32, sha1 = archive.hashes("README.TXT")
        """
        def hashed() -> Tuple[str, str]:
            index = self._index(name)
            crc = ctypes.c_uint32()
            sha1 = (ctypes.c_ubyte * 20)()
            library = _lib if self._member_columns()[2][index] >= _PARALLEL_SIZE else _held
            self._check(library.pairrip_member_hashes(self._handle, index, ctypes.byref(crc),
                                                      sha1))
            return f"{crc.value:08x}", bytes(sha1).hex()

        return self._as_analysed(hashed)

    def all_hashes(self, threads: int = 0) -> List[Tuple[str, str]]:
        """The CRC-32 and SHA-1 of every member, in index order, as
        hashes() gives them: in one pass over the data file, as pairrip
        --list --hash computes them (the checksums on threads of their own,
        the interpreter lock released, while this thread makes the
        members).  threads, as pairrip --threads takes it (to 64), is the
        most threads of the pass: 1 computes every checksum on this thread
        alone (and makes no member); 0, the default, as many as the
        processors allow.  Raises Error for the first member that cannot be
        read.

            for member, (crc32, sha1) in zip(archive, archive.all_hashes()):
                print(crc32, sha1, member.name)
        """
        threads = _threads(threads)

        def hashed() -> Tuple[int, Any, Any]:
            count = len(self)
            crcs = (ctypes.c_uint32 * count)()
            sha1s = ctypes.create_string_buffer(20 * count)
            status: List[int] = []

            def hash_members() -> None:
                status.append(_lib.pairrip_hash_members(self._handle, 0, count, threads, crcs,
                                                        sha1s, None))
            if threads == 1:
                hash_members()
            else:
                # The pass releases the interpreter lock: meanwhile this
                # thread makes the Members, which the checksums are most
                # often wanted with.
                hashing = threading.Thread(target=hash_members)
                hashing.start()
                try:
                    self.members
                finally:
                    hashing.join()
            self._check(status[0])
            return count, crcs, sha1s

        count, crcs, sha1s = self._as_analysed(hashed)
        # In hex all at once, then cut: the CRC-32s' bytes big-endian first.
        crc_bytes = array.array("I", bytes(crcs))
        if sys.byteorder == "little":
            crc_bytes.byteswap()
        crc_text, sha1_text = crc_bytes.tobytes().hex(), sha1s.raw.hex()
        with _no_collection():
            return list(zip([crc_text[i:i + 8] for i in range(0, 8 * count, 8)],
                            [sha1_text[i:i + 40] for i in range(0, 40 * count, 40)]))

    def extract(self, folder: Optional[PathArg] = None,
                names: Union[None, NameArg, Iterable[NameArg]] = None,
                keep_old_files: bool = False, strict: bool = False,
                manifest: Optional[PathArg] = None, threads: int = 0,
                name_charset: Optional[str] = None) -> str:
        """Extracts as pairrip does: the members of names (names, shell
        patterns or Members; one str is one name; None: all) into folder
        (made when missing; None: the current directory), keep_old_files as
        -k, strict as --strict, manifest as --manifest, threads as --threads
        (0: by processors and disk), name_charset as --name-charset (the
        index's code page, "CP1252": the files get UTF-8 names; None: names
        as stored; refused on Windows, ArgumentError).  A name that matches
        no member is said so, as pairrip says it, once the others are
        written.  Result: pairrip's console text.  Raises Error when not
        everything was done (its .console has the text).

            archive.extract("out", names=["*.BMP", "README.TXT"])
        """
        self._require_open()
        chosen = [_pattern_bytes(name) for name in _chosen_names(names)]
        options = _ExtractOptions()
        options.struct_size = ctypes.sizeof(_ExtractOptions)
        options.folder = _optional_path(folder, "folder")
        array = _string_array(chosen)
        options.names = ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p))
        options.name_count = len(chosen)
        options.keep_old_files = int(keep_old_files)
        options.strict = int(strict)
        options.manifest = _optional_path(manifest, "manifest")
        options.threads = _threads(threads)
        if name_charset is not None and not isinstance(name_charset, str):
            raise ArgumentTypeError(f"name_charset is a str, not {type(name_charset).__name__}")
        options.name_charset = (_without_nul(name_charset.encode(), "name_charset")
                                if name_charset is not None else None)
        return self._run(_lib.pairrip_extract, ctypes.byref(options))

    def extractall(self, path: Optional[PathArg] = None,
                   members: Union[None, NameArg, Iterable[NameArg]] = None) -> str:
        """Extracts the members (names, Members or shell patterns; one str
        is one; None: all) into the folder path (None: the current
        directory), as zipfile's and tarfile's extractall().  A name or a
        Member that is not one of the archive's raises MemberNotFound (a
        KeyError) before anything is written; a pattern that matches
        nothing is said so once the others are written (Error, status
        INCOMPLETE), as pairrip says it.  Result: pairrip's console text.

            archive.extractall("out", members=["README.TXT", "*.BMP"])
        """
        chosen = _chosen_names(members)
        for name in chosen:
            if isinstance(name, Member):
                if name not in self:
                    raise MemberNotFound(f"No member is {name!r}.")
            elif not _WILDCARDS.intersection(_name_bytes(name)):
                self._index(name)  # MemberNotFound when there is none
        if members is not None and not chosen:
            return ""  # none chosen, none written
        return self.extract(path, names=chosen if members is not None else None)

    def write_manifest(self, path: PathArg) -> str:
        """Writes the pair's manifest to path, as pairrip --list
        --manifest=PATH.  Result: the console text."""
        self._require_open()
        return self._run(_lib.pairrip_write_manifest, _path(path, "manifest"))

    def _run(self, call: Callable[..., int], *arguments: Any) -> str:
        """_run for a call on the handle: an OpenError gets the errno."""
        try:
            return _run(call, self._handle, *arguments)
        except OpenError as failure:
            error = self._failure(Status.OPEN, failure.message)
            error.console = failure.console
            raise error from None

    def _rewrite(self, call: Callable[..., int], *arguments: Any) -> str:
        """An update or compaction: the library makes other threads' calls
        on the handle wait for it; reads of the members' caches meanwhile
        are done again once it is over (see _as_analysed)."""
        with self._rewriting:
            self._generation += 1
            try:
                return self._run(call, *arguments)
            finally:
                self._load()
                self._generation += 1

    def update(self, files: FilesArg) -> str:
        """Updates the pair in place as pairpack -u: each file (one str is
        one) replaces the member of its name or is added; files may also be
        a dict of member names to their bytes or to a file's path, in the
        members' order (each name checked as pairpack checks a file's).
        Under the pair's lock, through the tools' crash-safe commit.  The
        archive is analysed again: Members and open member files of before
        are of the pair as it was.  An empty dict or list is refused
        (ArgumentError), as pairpack refuses to update with no file.
        Result: pairpack's console text.

            archive.update(["LEVEL1.MAP", "NEW.TXT"])
            archive.update({"LEVEL1.MAP": level_bytes, "README.TXT": "notes.txt"})
        """
        self._require_open()
        array, count, kept = _entries(files)
        try:
            return self._rewrite(_lib.pairrip_update_entries, array, count)
        finally:
            del kept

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
            self._generation += 2

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self.close()

    def __repr__(self) -> str:
        if not self._handle:
            return f"<pairrip.Archive {self.base_name!r}, closed>"
        return f"<pairrip.Archive {self.base_name!r}, {len(self)} members>"


class MemberFile(io.BufferedIOBase):
    """A member as a read-only binary file (Archive.open): read, read1,
    readinto, seek, tell, a context manager.  It reads the data file in
    place, as Archive.read does; once its archive is closed,
    updated or compacted it reads nothing (ArgumentError, a ValueError).
    name is the member's name, member its Member."""

    def __init__(self, archive: Archive, index: int, member: Member) -> None:
        super().__init__()
        self._archive = archive
        self._index = index
        self._generation = archive._generation
        self._position = 0
        self.member = member

    @property
    def name(self) -> str:
        """The member's name."""
        return self.member.name

    @property
    def mode(self) -> str:
        """"rb": read only, bytes."""
        return "rb"

    def _usable(self) -> Archive:
        if self.closed:
            raise ArgumentError("I/O operation on closed file.")
        if self._archive.closed or self._archive._generation != self._generation:
            raise ArgumentError(
                f"the archive of {self.name!r} was closed, updated or compacted since it was "
                "opened")
        return self._archive

    def readable(self) -> bool:
        self._usable()
        return True

    def seekable(self) -> bool:
        self._usable()
        return True

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to size bytes from the position on (-1 or None: to the end)."""
        archive = self._usable()
        left = max(0, self.member.size - self._position)
        count = left if size is None or size < 0 else min(_count(size, "size"), left)
        data = archive._read_at(self._index, self._position, count)
        self._usable()  # not of a pair updated or compacted meanwhile
        self._position += count
        return data

    def read1(self, size: Optional[int] = -1) -> bytes:
        return self.read(size)

    def readinto(self, buffer: Any) -> int:
        archive = self._usable()
        view = _byte_view(buffer, "buffer")
        left = max(0, self.member.size - self._position)
        got = archive._read_into(self._index, self._position, view[:min(len(view), left)]) \
            if left else 0
        self._usable()  # not of a pair updated or compacted meanwhile
        self._position += got
        return got

    def readinto1(self, buffer: Any) -> int:
        return self.readinto(buffer)

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves to offset from the start, the position or the end
        (whence), as io.BytesIO does: past the end reads nothing, before
        the start is the start but for a negative offset from it
        (ArgumentError)."""
        self._usable()
        offset = _count(offset, "offset")
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._position,
                io.SEEK_END: self.member.size}.get(whence)
        if base is None:
            raise ArgumentError(f"whence {whence!r} is none of SEEK_SET, SEEK_CUR, SEEK_END")
        if whence == io.SEEK_SET and offset < 0:
            raise ArgumentError(f"negative seek position {offset}")
        self._position = max(0, base + offset)
        return self._position

    def tell(self) -> int:
        self._usable()
        return self._position

    def __repr__(self) -> str:
        return f"<pairrip.MemberFile {self.name!r}>"


def open(base_name: PathArg) -> Archive:  # noqa: A001 (the module's verb)
    """Opens the pair base_name and analyses its index: an Archive.
    Raises OpenError (an OSError: FileNotFoundError for a pair that is not
    there) when a file of the pair cannot be used.

        with pairrip.open("DATA") as archive:
            print(archive.namelist())
    """
    return Archive(base_name)


def is_pair(base_name: Any) -> bool:
    """True when both files of the pair base_name are found and can be
    opened as the tools find them (a damaged index too), as zipfile's
    is_zipfile(); it never raises.

        if pairrip.is_pair("DATA"):
            ...
    """
    try:
        with Archive(base_name):
            return True
    except Exception:  # noqa: BLE001 (whatever it is, it is no pair)
        return False


def pack(base_name: PathArg, files: FilesArg) -> str:
    """Writes a new pair base_name of files (one str is one file), in
    order, each named by its final path component, as pairpack does (all
    checked first, put in place under the pair's lock by one crash-safe
    commit); files may also be a dict of member names to their bytes or to
    a file's path, in the members' order (each name checked as pairpack
    checks a file's: 12 bytes at most, none that pairrip would rename; a
    NUL in one is ArgumentError).  An empty dict or list is refused
    (ArgumentError), as pairpack refuses to pack no file.  Result:
    pairpack's console text.

        pairrip.pack("NEW", ["README.TXT", "LEVEL1.MAP"])
        pairrip.pack("NEW", {"README.TXT": b"Read me", "LEVEL1.MAP": "level1.map"})
    """
    encoded = _path(base_name, "base name")
    array, count, kept = _entries(files)
    try:
        return _run(_lib.pairrip_pack_entries, encoded, array, count)
    finally:
        del kept


def rebuild(manifest: PathArg, base_name: PathArg) -> str:
    """Rebuilds the pair base_name from a manifest and the files beside it,
    as pairpack --from-manifest.  Result: the console text."""
    return _run(_lib.pairrip_rebuild, _path(manifest, "manifest"), _path(base_name, "base name"))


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
    manifest PATH: REASON.") when it is not whole and consistent.

        manifest = pairrip.read_manifest("DATA.manifest")
        print(manifest.data, len(manifest.records))
    """
    raw = _Manifest()
    _run(_lib.pairrip_read_manifest, _path(path, "manifest"), ctypes.byref(raw))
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


def find_pairs(folder: PathArg, recursive: bool = True) -> List[str]:
    """The pairs in folder and, with recursive, in its subfolders, theirs
    and so on, as the tools find them: base names that open() takes, each
    folder joined with the pair's path in it, in bytewise order of those
    paths.  An index counts with the data file that open() of its base
    name opens, a data file for one pair at most; an index without a data
    file of its own, any other file and links to folders do not.  Raises
    OpenError (an OSError: FileNotFoundError, NotADirectoryError,
    PermissionError, with errno and filename) when folder cannot be
    listed, and Error (status INCOMPLETE, its message naming them) when a
    subfolder cannot be.

        for base_name in pairrip.find_pairs("GAME"):   # "GAME/DATA", "GAME/SUB/LEVELS"
            with pairrip.open(base_name) as archive:
                print(base_name, len(archive.namelist()))
    """
    encoded = _path(folder, "folder")
    raw = _PairList()
    report = _Report()
    status = _lib.pairrip_find_pairs(encoded, 1 if recursive else 0, ctypes.byref(raw),
                                     ctypes.byref(report))
    try:
        message = _text(report.message, report.message_length).rstrip("\n")
        base_names = [os.fsdecode(raw.base_names[i]) for i in range(raw.count)]
        error = raw.error
    finally:
        _lib.pairrip_report_free(ctypes.byref(report))
        _lib.pairrip_pair_list_free(ctypes.byref(raw))
    if status != Status.OK:
        raise _failure(status, message or _status_message(status), error=error,
                       filename=os.fsdecode(encoded))
    return base_names


def hash_bytes(data: Any) -> Tuple[str, str]:
    """The CRC-32 and SHA-1 of data (bytes or any buffer) as the tools
    write them (hex).

        crc32, sha1 = pairrip.hash_bytes(b"hello")
    """
    crc = ctypes.c_uint32()
    sha1 = (ctypes.c_ubyte * 20)()
    view = _byte_view(data, "data")
    buffer = (ctypes.c_char * len(view)).from_buffer_copy(view) if len(view) else None
    status = _lib.pairrip_hash_bytes(buffer, len(view), ctypes.byref(crc), sha1)
    if status != Status.OK:
        raise _failure(status, _status_message(status))
    return f"{crc.value:08x}", bytes(sha1).hex()
