#!/usr/bin/env python3
"""ExifTool's validation of every corpus document before and after slimming.

Copies the corpus to a temporary folder, slims every copy with the worker (deep, in jobs of 20, as
the window runs it), and runs `exiftool -validate -warning -a` over the originals and the results.
A slimmed document may lose warnings but must not gain one (for example "XMP is missing xpacket
wrapper"). Prints each new warning with its document.

Usage:
  exiftool_validation.py --worker PATH_TO_Tamsley [--corpus DIR]

Exit code 0 when no document gained a warning, 1 otherwise, 77 (skip) when exiftool or the corpus
is missing.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def skip(message):
    print("SKIP: " + message)
    sys.exit(SKIP)


def warnings_of(paths):
    """Per document, the list of ExifTool's validation warnings (repeated ones included)."""
    out = subprocess.run(["exiftool", "-a", "-validate", "-warning", "-s", "-charset", "filename=utf8"] + paths,
                         capture_output=True, text=True, errors="replace").stdout
    found = {}
    current = paths[0] if len(paths) == 1 else None
    for line in out.splitlines():
        if line.startswith("======== "):
            current = line[len("======== "):]
            found.setdefault(current, [])
        elif current is not None and line.startswith("Warning"):
            found.setdefault(current, []).append(line.split(":", 1)[1].strip())
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--worker", required=True)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "..", "shared", "corpus"))
    args = parser.parse_args()
    if shutil.which("exiftool") is None:
        skip("exiftool is missing (Debian: libimage-exiftool-perl)")
    if not os.path.isdir(args.corpus):
        skip("the shared document corpus is absent")
    if not os.access(args.worker, os.X_OK):
        skip("no worker at " + args.worker)

    originals = sorted(
        os.path.join(folder, name)
        for folder, _, names in os.walk(args.corpus)
        for name in names
        if name.lower().endswith((".psd", ".psb")))
    if not originals:
        skip("the corpus holds no documents")

    with tempfile.TemporaryDirectory() as work:
        copies = []
        for i, original in enumerate(originals):
            copy = os.path.join(work, "%03d-%s" % (i, os.path.basename(original)))
            shutil.copyfile(original, copy)
            copies.append(copy)
        for first in range(0, len(copies), 20):
            job = os.path.join(work, "job.json")
            with open(job, "w") as f:
                json.dump({"deep": True, "files": copies[first:first + 20]}, f)
            subprocess.run([args.worker, "--job", job], capture_output=True)

        before = warnings_of(originals)
        after = warnings_of(copies)
        gained = 0
        for original, copy in zip(originals, copies):
            old = list(before.get(original, []))
            for warning in after.get(copy, []):
                if warning in old:
                    old.remove(warning)
                else:
                    gained += 1
                    print("%s: new warning: %s" % (os.path.relpath(original, args.corpus), warning))
        print("%d documents validated, %d new warnings" % (len(originals), gained))
        return 1 if gained else 0


if __name__ == "__main__":
    sys.exit(main())
