#!/usr/bin/env python3
"""ExifTool's validation of every corpus document before and after slimming.

Copies the corpus to a temporary folder, slims every copy with the worker (deep, in jobs of 20, as
the window runs it), and runs `exiftool -validate -warning -a` over the originals and the results.
Every job must end with exit code 0, a DONE record without failures and an "ok" ITEM for each of
its documents; ExifTool must read every document without error; every slimmed document must have
lost the two removed properties as ExifTool reads them (photoshop:DocumentAncestors and
xmpMM:History), which most corpus documents carry. A slimmed document may lose warnings but must
not gain one (for example "XMP is missing xpacket wrapper"). Prints each finding with its
document.

Usage:
  exiftool_validation.py --worker PATH_TO_Tamsley [--corpus DIR]

Exit code 0 when all of that holds, 1 otherwise, 77 (skip) when exiftool or the corpus is missing.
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


def exiftool(arguments):
    """ExifTool's standard output; exits with 1 when ExifTool reports an error."""
    run = subprocess.run(["exiftool", "-charset", "filename=utf8"] + arguments,
                         capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        print("exiftool failed (exit code %d): %s" % (run.returncode, run.stderr.strip()))
        sys.exit(1)
    return run.stdout


REMOVED_TAGS = ["XMP-photoshop:DocumentAncestors", "XMP-xmpMM:History"]


def removed_properties_of(paths):
    """Per document, which of the removed properties ExifTool finds in its XMP."""
    out = exiftool(["-j", "-struct", "-G1"] + ["-" + tag for tag in REMOVED_TAGS] + paths)
    return {entry["SourceFile"]: sorted(tag for tag in REMOVED_TAGS if tag in entry) for entry in json.loads(out)}


def slim(worker, job, files):
    """Runs one job; the findings about how it ended (empty when every document succeeded)."""
    run = subprocess.run([worker, "--job", job], capture_output=True)
    out = run.stdout.decode("utf-8", errors="replace")
    findings = []
    if run.returncode != 0:
        findings.append("the worker ended with exit code %d" % run.returncode)
    records = [line.split("\t") for line in out.splitlines()]
    items = [r for r in records if r[0] == "ITEM"]
    done = [r for r in records if r[0] == "DONE"]
    if len(done) != 1 or json.loads(done[0][1]).get("failed") != 0:
        findings.append("no DONE record without failures: %r" % (done,))
    # A document with nothing to remove succeeds untouched.
    if [[r[1] if r[1] != "unchanged" else "ok"] + r[2:] for r in items] != [["ok", path] for path in files]:
        findings.append("not every document is reported ok or unchanged: %r" % (items,))
    return findings


def warnings_of(paths):
    """Per document, the list of ExifTool's validation warnings (repeated ones included)."""
    out = exiftool(["-a", "-validate", "-warning", "-s"] + paths)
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
        failures = 0
        for first in range(0, len(copies), 20):
            job = os.path.join(work, "job.json")
            with open(job, "w") as f:
                json.dump({"deep": True, "files": copies[first:first + 20]}, f)
            for finding in slim(args.worker, job, copies[first:first + 20]):
                failures += 1
                print("documents %d-%d: %s" % (first, first + 19, finding))

        carried = removed_properties_of(originals)
        kept = removed_properties_of(copies)
        slimmed = 0
        for original, copy in zip(originals, copies):
            if kept.get(copy):
                failures += 1
                print("%s: still carries %s" % (os.path.relpath(original, args.corpus), ", ".join(kept[copy])))
            elif carried.get(original):
                slimmed += 1
        if slimmed == 0:
            failures += 1
            print("no document lost a removed property")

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
        print("%d documents validated, %d lost the removed properties, %d new warnings, %d other findings"
              % (len(originals), slimmed, gained, failures))
        return 1 if gained or failures else 0


if __name__ == "__main__":
    sys.exit(main())
