#!/usr/bin/env python3
"""Runs the examples of the documentation and compares what they print.

Every fenced code block of the README, CONTRIBUTING.md, doc/*.md and the
README.md of a top folder is one of:

  ```sh example [TAG...]   a shell transcript, run: a line "$ COMMAND" is
                           typed (a line ending in a backslash goes on in
                           the next one), the lines after it up to the next
                           "$ " are what it prints, standard output and
                           standard error together; a line "..." stands for
                           any number of lines.  Every command must end with
                           status 0 (show another with '; echo "status $?"').
  ```LANG example FILE     a file that the transcripts of the same page use:
                           written as FILE beside them, not run itself.
  anything else            shown only (install lines, formats, fragments):
                           listed as not run.

Tags: "mount" (mounts with pairmount: runs as root with /dev/fuse and
fusermount3, skipped otherwise unless CI is set), "wine" (runs the Windows
build under wine: only with --windows-build, and then alone), "library"
(builds against or loads libpairrip: runs against the build installed into
a scratch prefix; not in a sanitized build).

Each transcript runs in bash in a fresh copy of samples/ in a temporary
folder (never on the shipped pair), with the build's programs first on
PATH and LC_ALL=C.UTF-8.  Also every relative link of a page must name a
file, and the links of the README and of doc/ only files that are
installed with them (README.md, CHANGELOG.md, doc/*.md).

  doc_examples.py --source DIR --build DIR [--windows-build DIR] [--sanitized]
"""

from __future__ import annotations

import argparse
import difflib
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import uuid
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

TAGS = {"mount", "wine", "library"}
BLOCK_SECONDS = 300


@dataclass
class BLOCK:
    page: str  # relative to the source folder
    line: int  # of the opening fence, from 1
    info: str
    text: List[str]


@dataclass
class COMMAND:
    line: int
    text: str
    expected: List[str] = field(default_factory=list)


def pages(source: str) -> List[str]:
    found = ["README.md", "CONTRIBUTING.md"]
    found += sorted(os.path.relpath(p, source) for p in glob.glob(os.path.join(source, "doc", "*.md")))
    found += sorted(os.path.relpath(p, source) for p in glob.glob(os.path.join(source, "*", "README.md"))
                    if not os.path.relpath(p, source).startswith("build"))
    return [p for p in found if os.path.isfile(os.path.join(source, p))]


FENCE = re.compile(r"^ {0,3}(`{3,}(?=[^`]*$)|~{3,})(.*)$")  # a backtick fence's info has none


def blocks_of(source: str, page: str) -> List[BLOCK]:
    with open(os.path.join(source, page), encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks: List[BLOCK] = []
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        fence, info = opening.group(1), opening.group(2).strip()
        closing = re.compile(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$")
        j = i + 1
        while j < len(lines) and not closing.match(lines[j]):
            j += 1
        blocks.append(BLOCK(page, i + 1, info, lines[i + 1:j]))
        i = j + 1
    return blocks


def kind_of(block: BLOCK) -> Tuple[str, List[str]]:
    """("transcript", tags), ("file", [name]) or ("shown", [])."""
    words = block.info.split()
    if len(words) < 2 or words[1] != "example":
        return "shown", []
    if words[0] == "sh":
        unknown = [w for w in words[2:] if w not in TAGS]
        if unknown:
            raise ValueError(f"{block.page}:{block.line}: unknown tag {' '.join(unknown)}")
        return "transcript", words[2:]
    if len(words) != 3:
        raise ValueError(f"{block.page}:{block.line}: a file block names one file: {block.info}")
    return "file", words[2:]


def commands_of(block: BLOCK) -> List[COMMAND]:
    commands: List[COMMAND] = []
    lines = block.text
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("$ "):
            command = COMMAND(block.line + 1 + i, line[2:])
            while command.text.endswith("\\") and i + 1 < len(lines):
                i += 1
                command.text += "\n" + lines[i]
            commands.append(command)
        elif not commands:
            raise ValueError(f"{block.page}:{block.line + 1 + i}: a transcript begins with \"$ \"")
        else:
            commands[-1].expected.append(line)
        i += 1
    if not commands:
        raise ValueError(f"{block.page}:{block.line}: a transcript without a command")
    return commands


def matches(expected: List[str], actual: List[str]) -> bool:
    """expected against actual, a line "..." standing for any lines."""
    memo: Dict[Tuple[int, int], bool] = {}

    def at(e: int, a: int) -> bool:
        if (e, a) not in memo:
            if e == len(expected):
                result = a == len(actual)
            elif expected[e] == "...":
                result = at(e + 1, a) or (a < len(actual) and at(e, a + 1))
            else:
                result = a < len(actual) and expected[e] == actual[a] and at(e + 1, a + 1)
            memo[(e, a)] = result
        return memo[(e, a)]

    return at(0, 0)


def lines_of(text: str) -> List[str]:
    if text == "":
        return []
    return (text[:-1] if text.endswith("\n") else text).split("\n")


def mounts_under(folder: str) -> List[str]:
    found = []
    with open("/proc/self/mountinfo", encoding="utf-8") as f:
        for line in f:
            point = line.split()[4].encode().decode("unicode_escape")
            if point == folder or point.startswith(folder + "/"):
                found.append(point)
    return found


def can_mount(build: str) -> Optional[str]:
    """None when mounts can run here, else why not."""
    if not os.access(os.path.join(build, "mounter", "pairmount"), os.X_OK):
        return "pairmount is not built (libfuse3-dev, pkg-config)"
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.R_OK | os.W_OK) \
            or not shutil.which("fusermount3"):
        return "mounting needs root, /dev/fuse and fusermount3 (Debian: fuse3)"
    return None


def under_ci() -> bool:
    return os.environ.get("CI", "") not in ("", "false", "0")


def install_prefix(build: str, scratch: str) -> Dict[str, str]:
    """The build installed under scratch/root (DESTDIR, its own prefix
    below it), and the environment that finds it there as an installed
    libpairrip is found: pkg-config through its sysroot, which it puts
    before the paths that pairrip.pc names."""
    root = os.path.join(scratch, "root")
    subprocess.run(["cmake", "--install", build], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, DESTDIR=root))

    def folder_of(pattern: str) -> str:
        found = glob.glob(os.path.join(root, "**", pattern), recursive=True)
        if not found:
            raise RuntimeError(f"not installed: {pattern}")
        return os.path.dirname(found[0])

    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        prefix = re.search(r"^CMAKE_INSTALL_PREFIX:\w+=(.*)$", f.read(), re.M).group(1)
    return {
        "CMAKE_PREFIX_PATH": root + prefix,
        "PKG_CONFIG_PATH": folder_of("pairrip.pc"),
        "PKG_CONFIG_SYSROOT_DIR": root,
        "LD_LIBRARY_PATH": folder_of("libpairrip.so.2"),
        "PYTHONPATH": os.path.dirname(folder_of(os.path.join("pairrip", "__init__.py"))),
    }


def run_transcript(block: BLOCK, commands: List[COMMAND], files: List[BLOCK], tags: List[str],
                   source: str, scratch: str, environment: Dict[str, str]) -> List[str]:
    """Runs the block in a fresh copy of samples/; the failures, if any."""
    folder = tempfile.mkdtemp(prefix="example-", dir=scratch)
    shutil.copytree(os.path.join(source, "samples"), folder, dirs_exist_ok=True)
    for file_block in files:
        with open(os.path.join(folder, kind_of(file_block)[1][0]), "w", encoding="utf-8") as f:
            f.write("\n".join(file_block.text) + "\n")
    mark = f"@@example-{uuid.uuid4().hex}@@"
    script = ["exec 2>&1 </dev/null"]
    for command in commands:
        script.append(command.text)
        script.append(f"printf '\\n%s %d\\n' '{mark}' $?")
    output_path = os.path.join(scratch, "output")
    failures: List[str] = []
    with open(output_path, "wb") as output:
        # A file rather than a pipe: pairmount's background process and
        # wine's services may keep their output open.
        process = subprocess.Popen(["bash", "--noprofile", "--norc", "-c", "\n".join(script)],
                                   cwd=folder, env=environment, stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            process.wait(timeout=BLOCK_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            failures.append(f"{block.page}:{block.line}: still running after {BLOCK_SECONDS} s")
    if "mount" in tags:
        for point in mounts_under(folder):
            subprocess.run(["fusermount3", "-u", "-z", point], check=False)
            failures.append(f"{block.page}:{block.line}: left {point} mounted")
    with open(output_path, "rb") as f:
        text = f.read().decode("utf-8", errors="replace")
    if "wine" in tags:
        text = text.replace("\r\n", "\n")
    pieces = text.split(f"\n{mark} ")
    for index, command in enumerate(commands):
        if index + 1 >= len(pieces):
            failures.append(f"{block.page}:{command.line}: `{command.text}` did not finish")
            break
        actual = pieces[index]
        status = int(pieces[index + 1].split("\n", 1)[0])
        pieces[index + 1] = pieces[index + 1].split("\n", 1)[1] if "\n" in pieces[index + 1] else ""
        if status != 0:
            failures.append(f"{block.page}:{command.line}: `{command.text}` ended with status "
                            f"{status}:\n{actual}")
        if not matches(command.expected, lines_of(actual)):
            diff = difflib.unified_diff(command.expected, lines_of(actual), "shown", "printed",
                                        lineterm="")
            failures.append(f"{block.page}:{command.line}: `{command.text}` printed other "
                            "text:\n" + "\n".join(diff))
    if not failures:
        shutil.rmtree(folder, ignore_errors=True)
    return failures


LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
INSTALLED = re.compile(r"^(README\.md|CHANGELOG\.md|doc/[^/]+\.md)$")


def link_failures(source: str, page: str) -> List[str]:
    failures = []
    with open(os.path.join(source, page), encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"(?ms)^ {0,3}```[^`\n]*$.*?^ {0,3}```", "", text)  # links in code are no links
    text = re.sub(r"`[^`\n]*`", "", text)
    installed_page = INSTALLED.match(page) is not None
    for link in LINK.findall(text):
        if re.match(r"^[a-z]+:", link) or link.startswith("#"):
            continue
        target = os.path.normpath(os.path.join(os.path.dirname(page), link.split("#")[0]))
        if not os.path.isfile(os.path.join(source, target)):
            failures.append(f"{page}: the link {link} names no file")
        elif installed_page and not INSTALLED.match(target.replace(os.sep, "/")):
            failures.append(f"{page}: the link {link} names {target}, which is not installed "
                            "with the page (name it as a path of the source tree instead)")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build")
    parser.add_argument("--sanitized", action="store_true")
    arguments = parser.parse_args()
    source = os.path.abspath(arguments.source)
    build = os.path.abspath(arguments.build)
    windows = os.path.abspath(arguments.windows_build) if arguments.windows_build else None

    environment = dict(os.environ)
    environment["LC_ALL"] = "C.UTF-8"
    environment["PATH"] = os.pathsep.join(
        [os.path.join(build, d) for d in ("extractor", "packer", "mounter")] +
        [environment.get("PATH", "")])
    if windows:
        environment["WINEPATH"] = ";".join(os.path.join(windows, d) for d in ("extractor", "packer"))
    mount_refusal = can_mount(build)

    failures: List[str] = []
    report: List[str] = []
    ran = 0
    with tempfile.TemporaryDirectory(prefix="pairrip-examples-") as scratch:
        library_environment: Optional[Dict[str, str]] = None
        for page in pages(source):
            if not windows:
                failures += link_failures(source, page)
            try:
                blocks = [(b, *kind_of(b)) for b in blocks_of(source, page)]
                files = [b for b, kind, _ in blocks if kind == "file"]
                for block, kind, tags in blocks:
                    where = f"{block.page}:{block.line} ```{block.info}"
                    if kind == "shown":
                        report.append(f"not run (shown only): {where}")
                        continue
                    if kind == "file":
                        report.append(f"a file of the transcripts: {where}")
                        continue
                    commands = commands_of(block)
                    why_not = None
                    if ("wine" in tags) != bool(windows):
                        why_not = ("under wine, by wine.Docs.Examples (the wine preset)"
                                   if not windows else "not under wine")
                    elif "mount" in tags and mount_refusal:
                        if under_ci():
                            failures.append(f"{where}: {mount_refusal}, and CI is set")
                            continue
                        why_not = mount_refusal
                    elif "library" in tags and arguments.sanitized:
                        why_not = "a sanitized libpairrip is not linked into examples"
                    if why_not:
                        report.append(f"skipped ({why_not}): {where}")
                        continue
                    block_environment = environment
                    if "library" in tags:
                        if library_environment is None:
                            library_environment = install_prefix(build, scratch)
                        block_environment = dict(environment)
                        for name, value in library_environment.items():
                            block_environment[name] = os.pathsep.join(
                                v for v in (value, environment.get(name, "")) if v)
                    found = run_transcript(block, commands, files, tags, source, scratch,
                                           block_environment)
                    ran += 1
                    report.append(f"{'FAILED' if found else 'ran'} ({len(commands)} commands): "
                                  f"{where}")
                    failures += found
            except ValueError as error:
                failures.append(str(error))
    print("\n".join(report))
    if ran == 0:
        failures.append("no example ran")
    if failures:
        print("\n" + "\n\n".join(failures), file=sys.stderr)
        return 1
    print(f"\n{ran} examples ran as shown")
    return 0


if __name__ == "__main__":
    sys.exit(main())
