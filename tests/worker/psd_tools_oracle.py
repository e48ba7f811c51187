#!/usr/bin/env python3
"""Compares what our codec reads from Photoshop documents with the independent reader psd-tools.

For every document, psd_dump (built from the codec) prints the header, the layer tree and the
linked files as JSON; this script reads the same document with psd-tools and compares:

- header: width, height, version, channels, depth, colour mode;
- whether an XMP resource (1060) is present;
- the layer tree: group nesting and order, and per layer name, visibility, opacity, blend mode,
  kind (where the two classifications map onto each other, see below) and the placed
  smart-object identifier;
- the linked-file entries: type, identifier, file type and embedded data size.

Usage:
  psd_tools_oracle.py --dump PATH_TO_psd_dump [--corpus DIR] [FILE ...]

With files, those are checked (for example documents the worker has slimmed); otherwise every
*.psd / *.psb below the corpus folder. Exit code 0 when everything agrees, 1 on differences,
77 (skip) when psd-tools, the dump tool or the documents are missing.
"""

import argparse
import json
import os
import subprocess
import sys

SKIP = 77


def skip(message):
    print("SKIP: " + message)
    sys.exit(SKIP)


try:
    import logging
    import warnings

    from psd_tools import PSDImage

    logging.getLogger("psd_tools").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
except ImportError:
    skip("psd-tools is not installed (Debian package python3-psd-tools)")


# psd-tools names a layer's kind after its class; our codec uses the table of the format notes.
PSD_TOOLS_KIND = {
    "group": "group",
    "artboard": "group",
    "pixel": "pixel",
    "type": "type",
    "shape": "shape",
    "smartobject": "smart_object",
    "solidcolorfill": "fill",
    "patternfill": "fill",
    "gradientfill": "fill",
}


def psd_tools_kind(layer):
    kind = layer.kind
    return PSD_TOOLS_KIND.get(kind, "adjustment")


def kinds_comparable(ours, theirs, layer):
    """Known, justified differences in classification. Returns False where the two readers
    are expected to disagree, True where they must agree."""
    blocks = layer._record.tagged_blocks
    keys = {getattr(k, "value", k) for k in blocks.keys()}
    # psd-tools treats a record whose section divider has type 0 ("not a group marker") as a
    # pixel layer without looking further; the format notes classify it by its other blocks.
    for key in (b"lsct", b"lsdk"):
        if key in keys and blocks.get_data(key).kind == 0:
            return False
    # psd-tools knows brightness/contrast by "CgEd" only; a legacy layer carrying just "brit"
    # is an adjustment layer, which psd-tools reports as pixel.
    if ours == "adjustment" and theirs == "pixel" and b"brit" in keys:
        return False
    return True


def blend_key(value):
    raw = getattr(value, "value", value)
    if isinstance(raw, bytes):
        return raw.decode("latin-1")
    return str(raw)


def their_name(layer):
    # Both readers prefer the Unicode name ("luni"). Writers sometimes count a terminating
    # NUL into it; our codec drops it. psd-tools turns each UTF-16 code unit into a character,
    # leaving characters outside the BMP as surrogate pairs; join them.
    name = layer.name.rstrip("\0")
    return name.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


def legacy_name_only(layer):
    """True when the layer has no Unicode name and its Pascal name is not plain ASCII: psd-tools
    decodes those bytes as Mac Roman, our codec as Windows-1252."""
    blocks = layer._record.tagged_blocks
    if b"luni" in {getattr(k, "value", k) for k in blocks.keys()}:
        return False
    raw = layer._record.name
    return any(ord(ch) >= 0x80 for ch in raw)


def smart_object_id(layer):
    try:
        so = layer.smart_object
    except Exception:
        return None
    return so.unique_id if so is not None else None


KIND_PAIRS = {}


def compare_layers(path, ours, theirs, where, problems):
    if len(ours) != len(theirs):
        problems.append("%s: %s: %d layers, psd-tools %d (%s vs %s)" % (
            path, where, len(ours), len(theirs),
            [l["name"] for l in ours], [their_name(l) for l in theirs]))
        return
    for index, (a, b) in enumerate(zip(ours, theirs)):
        here = "%s/%d:%s" % (where, index, a["name"])
        name = their_name(b)
        if a["name"] != name and not legacy_name_only(b):
            problems.append("%s: %s: name %r, psd-tools %r" % (path, here, a["name"], name))
        if a["visible"] != bool(b.visible):
            problems.append("%s: %s: visible %s, psd-tools %s" % (path, here, a["visible"], b.visible))
        if a["opacity"] != int(b.opacity):
            problems.append("%s: %s: opacity %d, psd-tools %d" % (path, here, a["opacity"], b.opacity))
        blend = blend_key(b.blend_mode)
        if b.is_group() and b.blend_mode is None:
            # A section divider without a blend mode of its own: psd-tools reports None, our
            # codec the record's blend mode, which is what applies.
            blend = blend_key(b._record.blend_mode)
        if a["blend_mode"] != blend:
            problems.append("%s: %s: blend mode %r, psd-tools %r" % (path, here, a["blend_mode"], blend))
        kind = psd_tools_kind(b)
        KIND_PAIRS[(a["kind"], b.kind)] = KIND_PAIRS.get((a["kind"], b.kind), 0) + 1
        if (a["kind"] == "group") != b.is_group():
            problems.append("%s: %s: group %s, psd-tools %s" % (path, here, a["kind"], b.kind))
        elif a["kind"] != kind and kinds_comparable(a["kind"], kind, b):
            problems.append("%s: %s: kind %s, psd-tools %s" % (path, here, a["kind"], b.kind))
        if a["kind"] == "smart_object":
            theirs_id = smart_object_id(b)
            if theirs_id is not None and a.get("smart_object_id", "") != theirs_id:
                problems.append("%s: %s: smart object %r, psd-tools %r" % (
                    path, here, a.get("smart_object_id"), theirs_id))
        if b.is_group():
            # psd-tools lists children bottom to top; the codec top to bottom.
            compare_layers(path, a["children"], list(reversed(list(b))), here, problems)
        elif a["children"]:
            problems.append("%s: %s: children on a non-group layer" % (path, here))


def their_linked_files(psd):
    blocks = psd._record.layer_and_mask_information.tagged_blocks
    out = []
    if blocks is None:
        return out
    for key, block in blocks.items():
        key = getattr(key, "value", key)
        if key not in (b"lnkD", b"lnk2", b"lnk3", b"lnkE"):
            continue
        for entry in block.data:
            kind = blend_key(entry.kind)
            size = len(entry.data) if (kind == "liFD" and entry.data is not None) else None
            out.append((kind, entry.uuid, blend_key(entry.filetype), size))
    return out


def check(dump, path):
    problems = []
    result = subprocess.run([dump, path], capture_output=True)
    if result.returncode != 0:
        return ["%s: psd_dump failed: %s" % (path, result.stderr.decode("utf-8", "replace").strip())]
    ours = json.loads(result.stdout.decode("utf-8"))
    try:
        psd = PSDImage.open(path)
        theirs_top = list(reversed(list(psd)))
    except Exception as error:
        # psd-tools decodes the metadata block "shmd" and rejects items signed "8ELE", which
        # Photoshop writes (2layer_8ele_tblocks.psd); the codec keeps that block as bytes.
        if "8ELE" in str(error):
            print("note: psd-tools cannot read %s (%s); not compared" % (path, error))
            return []
        return ["%s: psd-tools cannot read it: %s" % (path, error)]

    header = {
        "width": psd.width,
        "height": psd.height,
        "version": psd.version,
        "channels": psd.channels,
        "depth": psd.depth,
        "color_mode": int(psd.color_mode),
    }
    for key, value in header.items():
        if ours[key] != value:
            problems.append("%s: %s %r, psd-tools %r" % (path, key, ours[key], value))
    theirs_xmp = 1060 in psd.image_resources
    if ours["has_xmp"] != theirs_xmp:
        problems.append("%s: XMP present %s, psd-tools %s" % (path, ours["has_xmp"], theirs_xmp))

    compare_layers(path, ours["layers"], theirs_top, "", problems)

    mine = [(f["type"], f["id"], f["file_type"], f["data_size"] if f["type"] == "liFD" else None)
            for f in ours["linked_files"]]
    theirs = their_linked_files(psd)
    if mine != theirs:
        problems.append("%s: linked files %r, psd-tools %r" % (path, mine, theirs))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="path of the psd_dump tool")
    parser.add_argument("--corpus", help="folder searched for *.psd / *.psb")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    if not os.path.isfile(args.dump):
        skip("psd_dump not found at " + args.dump)
    files = list(args.files)
    if not files:
        if not args.corpus or not os.path.isdir(args.corpus):
            skip("document corpus not found (%s)" % args.corpus)
        for root, _dirs, names in os.walk(args.corpus):
            for name in names:
                if name.lower().endswith((".psd", ".psb")):
                    files.append(os.path.join(root, name))
        files.sort()
        if not files:
            skip("no documents in " + args.corpus)

    problems = []
    for path in files:
        problems.extend(check(args.dump, path))
    for line in problems:
        print(line)
    if os.environ.get("ORACLE_KIND_STATS"):
        for pair, count in sorted(KIND_PAIRS.items()):
            print("kind %-14s psd-tools %-22s %d" % (pair[0], pair[1], count))
    print("%d documents compared, %d differences" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
