"""A typed program over the module, as a user writes one: mypy --strict
checks it with the module's own hints (.ci/hygiene), and pytest runs it.

    python3 typed_example.py BASE_NAME FOLDER
lists the members of the pair BASE_NAME with their checksums and what was
repaired, and copies each text file into FOLDER."""

import pathlib
import shutil
import sys
from typing import Dict, List, Tuple

import pairrip


def checksums(archive: pairrip.Archive) -> Dict[str, Tuple[str, str]]:
    return {member.name: archive.hashes(member) for member in archive}


def copy_texts(archive: pairrip.Archive, folder: pathlib.Path) -> List[str]:
    folder.mkdir(parents=True, exist_ok=True)
    copied: List[str] = []
    for member in archive.infolist():
        if member.name.endswith(".TXT"):
            with archive.open(member) as source, open(folder / member.name, "wb") as target:
                shutil.copyfileobj(source, target)
            copied.append(member.name)
    return copied


def main(arguments: List[str]) -> int:
    try:
        with pairrip.open(arguments[0]) as archive:
            for name, (crc32, sha1) in checksums(archive).items():
                repairs: Tuple[str, ...] = archive.getinfo(name).repairs
                print(crc32, sha1, name, *repairs)
            print("copied:", *copy_texts(archive, pathlib.Path(arguments[1])))
    except FileNotFoundError as missing:
        print(f"no pair: {missing.filename}", file=sys.stderr)
        return 1
    except pairrip.Error as failure:
        status: pairrip.Status = failure.status
        print(f"{status.name}: {failure.message}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
