#!/usr/bin/env python3
"""Reads a package archive with Python's zipfile and compares it with the files it was made from.

usage: zip_crosscheck.py ARCHIVE NAME=SOURCE...
The archive must hold exactly the named entries in that order, each with its source's bytes,
stored when the name ends in an archive suffix and deflated otherwise. Exit status 0 when all
holds; otherwise the first difference is printed.
"""
import sys
import zipfile

STORED_SUFFIXES = {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"}


def expected_method(name):
    dot = name.rfind(".")
    stored = dot >= 0 and name[dot:].lower() in STORED_SUFFIXES
    return zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED


def main(argv):
    archive_path, pairs = argv[1], [arg.split("=", 1) for arg in argv[2:]]
    with zipfile.ZipFile(archive_path) as archive:
        bad = archive.testzip()
        if bad is not None:
            return f"bad CRC in {bad}"
        infos = archive.infolist()
        names = [info.filename for info in infos]
        if names != [name for name, _ in pairs]:
            return f"entries {names}"
        for info, (name, source) in zip(infos, pairs):
            with open(source, "rb") as f:
                if archive.open(info).read() != f.read():
                    return f"content of {name}"
            if info.compress_type != expected_method(name):
                return f"method {info.compress_type} of {name}"
            if info.create_version != 0x17 or info.create_system != 11 or info.extract_version != 20:
                return f"versions of {name}"
    return None


if __name__ == "__main__":
    problem = main(sys.argv)
    if problem:
        print(problem)
    sys.exit(1 if problem else 0)
