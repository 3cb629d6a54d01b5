#!/usr/bin/env python3
"""The Python module against the tools it wraps, on the same pair:
    bench/python_module.py [BUILD_DIR] [RUNS]
BUILD_DIR (default build/default) holds extractor/pairrip, bench/make_workload,
bench/library_hashes and python/pairrip (cmake --preset default && cmake
--build --preset default).  In a scratch folder (under $TMPDIR, else
/var/tmp) it makes 100 000 members of 3 KiB (make_workload sized:100000:3)
and an index of 2 million records (index:2000000), then times, RUNS times
(default 7) and alternating, with the data file in the page cache:

  listing   pairrip -l PAIR, against the same text from Python (the
            analysis, then a line a member from iterating the archive,
            made by f-strings or by %), and against the Members alone;
  hashes    pairrip -q -l --hash --threads=1 PAIR, against the same lines
            from Python (Archive.all_hashes(threads=1), and Archive.hashes
            a member at a time): one thread on both sides; and the tool
            and all_hashes() with the threads the processors allow;
  C loop    bench/library_hashes PAIR: a C program's loop over
            pairrip_member_hashes, against pairrip -q -l --hash
            --threads=1;
  reading   every member read from Python (Archive.read), against reading
            every file that pairrip extracted, from Python too;
  threads   Archive.read and Archive.hashes of every member from 1 and
            from 8 threads;

each from pairrip.open() on, in this process (the tools: each run a process
of its own, its start included), each side writing its text to the same
file, and the peak resident memory of a process
that only opens the pair of 2 million records, against pairrip -l's.  It
prints the medians and the ratios, Python's time over the tool's."""

import concurrent.futures
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Callable, Dict, List, Optional

TOP = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else TOP / "build" / "default").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
sys.path.insert(0, str(BUILD / "python"))
import pairrip  # noqa: E402  (the build's)

PAIRRIP = str(BUILD / "extractor" / "pairrip")


def tool(out: "os.PathLike[str]", *arguments: str) -> Callable[[], None]:
    """A run of the tool, its standard output written to out (as the
    Python cases write theirs)."""
    def run() -> None:
        with open(out, "wb") as output:
            subprocess.run(arguments, stdout=output, check=True)
    return run


def python_listing(base: str, out: "os.PathLike[str]", style: str) -> Callable[[], None]:
    """What pairrip -l prints, from iterating the archive: its lines made
    by f-strings (style "f"), by the % operator ("%"), or not at all
    (""; the members only)."""
    def run() -> None:
        with pairrip.open(base) as archive, open(out, "w") as listing:
            listing.write(archive.analysis_text)
            listing.write("    Offset       Size  Name\n")
            members = archive.infolist()
            if style == "f":
                listing.write("".join([f"{m.offset:10} {m.size:10}  {m.name}\n"
                                       for m in members]))
            elif style == "%":
                listing.write("".join(["%10d %10d  %s\n" % (m.offset, m.size, m.name)
                                       for m in members]))
            listing.write(f"{len(members)} files, {sum(m.size for m in members)} bytes in all.\n")
    return run


def python_hashes(base: str, out: "os.PathLike[str]", threads: Optional[int]) -> Callable[[], None]:
    """What pairrip -q -l --hash --threads=THREADS prints (threads None:
    hashes() a member at a time)."""
    def run() -> None:
        with pairrip.open(base) as archive, open(out, "w") as listing:
            if threads is None:
                hashes = [archive.hashes(m) for m in archive]
            else:
                hashes = archive.all_hashes(threads)
            listing.write("".join([f"{m.offset:10} {m.size:10}  {crc}  {sha1}  {m.name}\n"
                                   for m, (crc, sha1) in zip(archive, hashes)]))
    return run


def python_reading(base: str) -> Callable[[], None]:
    def run() -> None:
        with pairrip.open(base) as archive:
            for member in archive:
                archive.read(member)
    return run


def file_reading(folder: pathlib.Path) -> Callable[[], None]:
    names = sorted(os.listdir(folder))

    def run() -> None:
        for name in names:
            with open(folder / name, "rb") as file:
                file.read()
    return run


def threaded(base: str, threads: int, call: str) -> Callable[[], None]:
    """Every member read (or hashed) once, the members shared out among
    threads, each of which goes through its share."""
    def run() -> None:
        with pairrip.open(base) as archive:
            members = archive.infolist()
            work = getattr(archive, call)

            def share(start: int) -> None:
                for member in members[start::threads]:
                    work(member)
            with concurrent.futures.ThreadPoolExecutor(threads) as pool:
                list(pool.map(share, range(threads)))
    return run


def timed(cases: Dict[str, Callable[[], None]]) -> Dict[str, float]:
    """Median milliseconds of each case, the cases run in turn RUNS times."""
    times: Dict[str, List[float]] = {name: [] for name in cases}
    for _ in range(RUNS):
        for name, run in cases.items():
            start = time.perf_counter()
            run()
            times[name].append((time.perf_counter() - start) * 1000)
    return {name: statistics.median(values) for name, values in times.items()}


def peak_kib(command: List[str]) -> int:
    """Peak resident memory of command in KiB, as the kernel counts it,
    started by a small process of its own (a child starts with its
    parent's peak: this one's is large)."""
    measure = ("import resource, subprocess, sys\n"
               "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n"
               "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    return int(subprocess.run([sys.executable, "-c", measure] + command, capture_output=True,
                              text=True, check=True).stdout)


def main() -> int:
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pairrip-python-bench-",
                                            dir=os.environ.get("TMPDIR", "/var/tmp")))
    try:
        base = str(scratch / "W")
        subprocess.run([str(BUILD / "bench" / "make_workload"), "sized:100000:3", base], check=True)
        (scratch / "files").mkdir()
        subprocess.run([PAIRRIP, "-q", base], cwd=scratch / "files", check=True)
        out = scratch / "out.txt"
        for file in (base + ".IDX", base + ".WAD"):
            with open(file, "rb") as warm:
                while warm.read(1 << 20):
                    pass
        cases = {
            "pairrip -l": tool(out, PAIRRIP, "-l", base),
            "Python listing": python_listing(base, out, "f"),
            "Python listing, %": python_listing(base, out, "%"),
            "Python members": python_listing(base, out, ""),
            "pairrip -q -l --hash": tool(out, PAIRRIP, "-q", "-l", "--hash", "--threads=1", base),
            "Python all_hashes": python_hashes(base, out, 1),
            "Python hashes() each": python_hashes(base, out, None),
            "pairrip -q -l --hash, threads": tool(out, PAIRRIP, "-q", "-l", "--hash", base),
            "Python all_hashes, threads": python_hashes(base, out, 0),
            "C loop over pairrip_member_hashes": tool(
                out, str(BUILD / "bench" / "library_hashes"), base),
            "Python reads": python_reading(base),
            "reads of the extracted files": file_reading(scratch / "files"),
        }
        for threads in (1, 8):
            cases[f"read(), {threads} threads"] = threaded(base, threads, "read")
            cases[f"hashes(), {threads} threads"] = threaded(base, threads, "hashes")
        ms = timed(cases)
        print(f"pairrip {pairrip.library_version()}, Python {sys.version.split()[0]}, "
              f"{os.cpu_count()} processors, {RUNS} runs each, medians; 100000 members of 3 KiB")
        print()
        print("| work | Python ms | against ms | ratio | target |")
        print("|---|---|---|---|---|")
        for work, mine, theirs, target in (
                ("the lines of pairrip -l", "Python listing", "pairrip -l", "<= 2"),
                ("the same, the lines made with %", "Python listing, %", "pairrip -l", ""),
                ("the same, no lines but the first and last (the Members)", "Python members",
                 "pairrip -l", ""),
                ("name, CRC-32, SHA-1 of every member", "Python all_hashes",
                 "pairrip -q -l --hash", "<= 1.3"),
                ("the same, hashes() a member at a time", "Python hashes() each",
                 "pairrip -q -l --hash", ""),
                ("the same, all_hashes() and pairrip with the processors' threads",
                 "Python all_hashes, threads", "pairrip -q -l --hash, threads", ""),
                ("C loop over pairrip_member_hashes (C, not Python)",
                 "C loop over pairrip_member_hashes", "pairrip -q -l --hash", "<= 1.1"),
                ("read every member", "Python reads", "reads of the extracted files", "<= 1"),
                ("read() from 8 threads, against 1", "read(), 8 threads", "read(), 1 threads",
                 ""),
                ("hashes() from 8 threads, against 1", "hashes(), 8 threads",
                 "hashes(), 1 threads", "")):
            print(f"| {work} | {ms[mine]:.1f} | {ms[theirs]:.1f} | {ms[mine] / ms[theirs]:.2f} "
                  f"| {target} |")
        big = str(scratch / "BIG")
        subprocess.run([str(BUILD / "bench" / "make_workload"), "index:2000000", big], check=True)
        opening = [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                   "import pairrip; archive = pairrip.open(sys.argv[2])",
                   str(BUILD / "python"), big]
        nothing = [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                   "import pairrip", str(BUILD / "python")]
        python_kib = peak_kib(opening)
        import_kib = peak_kib(nothing)
        tool_kib = peak_kib([PAIRRIP, "-l", big])
        print()
        print(f"2 million records: peak RSS of pairrip.open() {python_kib} KiB "
              f"({python_kib - import_kib} KiB more than importing the module), "
              f"pairrip -l {tool_kib} KiB: {python_kib / tool_kib:.2f} (target <= 2)")
    finally:
        shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
