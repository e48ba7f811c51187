#!/usr/bin/env python3
"""Writes a PNG or a JPEG whose XMP holds the ancestors and history a slim removes, with image data
of a chosen size (not meant to decode: nothing in the worker looks into it), for benchmarks and
output comparisons. The image data is streamed, so a file of gigabytes needs no large buffer.

  make_image.py png  OUT [--image-bytes N] [--xmp-bytes N] [--chunk N] [--compressed] [--trailer]
  make_image.py jpeg OUT [--image-bytes N] [--xmp-bytes N] [--extended] [--scans N] [--restarts]
                         [--trailer]
"""
import argparse
import hashlib
import os
import struct
import zlib


def packet(size, extended_guid=None, body_only=False):
    """An XMP packet of about size bytes: ancestors fill it, a history of three events follows."""
    head = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            '<rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"'
            ' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"'
            ' xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:xmpNote="http://ns.adobe.com/xmp/note/"'
            ' xmp:CreatorTool="kept in the packet"')
    if extended_guid:
        head += ' xmpNote:HasExtendedXMP="%s"' % extended_guid
    head += '>'
    tail = '</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>'
    if extended_guid:
        return (head + tail).encode()
    history = ('<xmpMM:History><rdf:Seq>' +
               ''.join('<rdf:li stEvt:action="saved" stEvt:instanceID="xmp.iid:%032x"/>' % i for i in range(3)) +
               '</rdf:Seq></xmpMM:History>')
    items = []
    used = len(head) + len(tail) + len(history) + 60
    i = 0
    while used < size or i == 0:
        item = '<rdf:li>xmp.did:%032x</rdf:li>' % i
        items.append(item)
        used += len(item)
        i += 1
    ancestors = '<photoshop:DocumentAncestors><rdf:Bag>' + ''.join(items) + '</rdf:Bag></photoshop:DocumentAncestors>'
    return (head + ancestors + history + tail).encode()


def noise(total, piece=1 << 20):
    """Deterministic bytes, piece by piece."""
    block = hashlib.sha256(b'seed').digest() * (piece // 32)
    done = 0
    n = 0
    while done < total:
        size = min(piece, total - done)
        # Vary every piece a little so that no two are equal.
        yield (struct.pack('>Q', n) + block[8:])[:size]
        done += size
        n += 1


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def write_png(out, args):
    xmp = packet(args.xmp_bytes)
    text = zlib.compress(xmp) if args.compressed else xmp
    itxt = b'XML:com.adobe.xmp\0' + (b'\1' if args.compressed else b'\0') + b'\0\0\0' + text
    out.write(b'\x89PNG\r\n\x1a\n')
    out.write(png_chunk(b'IHDR', struct.pack('>IIBBBBB', 4096, 4096, 8, 2, 0, 0, 0)))
    out.write(png_chunk(b'iTXt', itxt))
    for data in noise(args.image_bytes, args.chunk):
        out.write(png_chunk(b'IDAT', data))
    out.write(png_chunk(b'IEND', b''))


def segment(marker, payload):
    return bytes([0xff, marker]) + struct.pack('>H', len(payload) + 2) + payload


def entropy(total, restarts):
    """Scan data: noise with every 0xFF stuffed, and restart markers every 4 KiB when asked."""
    rst = 0
    for data in noise(total):
        data = data.replace(b'\xff', b'\xff\x00')
        if restarts:
            parts = [data[i:i + 4096] for i in range(0, len(data), 4096)]
            joined = bytearray()
            for part in parts:
                if part.endswith(b'\xff'):
                    part += b'\x00'
                joined += part + bytes([0xff, 0xd0 + rst])
                rst = (rst + 1) % 8
            data = bytes(joined)
        yield data


def write_jpeg(out, args):
    out.write(b'\xff\xd8')
    out.write(segment(0xe0, b'JFIF\0\1\1\0\0\1\0\1\0\0'))
    if args.extended:
        ext = packet(args.xmp_bytes)
        guid = hashlib.md5(ext).hexdigest().upper()
        out.write(segment(0xe1, b'http://ns.adobe.com/xap/1.0/\0' + packet(0, guid)))
        portion = 65400
        for at in range(0, len(ext), portion):
            out.write(segment(0xe1, b'http://ns.adobe.com/xmp/extension/\0' + guid.encode() +
                              struct.pack('>II', len(ext), at) + ext[at:at + portion]))
    else:
        out.write(segment(0xe1, b'http://ns.adobe.com/xap/1.0/\0' + packet(args.xmp_bytes)))
    out.write(segment(0xdb, bytes(65)))
    out.write(segment(0xc0, b'\x08\x10\x00\x10\x00\x01\x01\x11\x00'))
    if args.restarts:
        out.write(segment(0xdd, b'\x00\x01'))
    scans = max(1, args.scans)
    for s in range(scans):
        if s > 0:
            out.write(segment(0xc4, b'\x00' + bytes(16)))
        out.write(segment(0xda, b'\x01\x01\x00\x00\x3f\x00'))
        for data in entropy(args.image_bytes // scans, args.restarts):
            out.write(data)
    out.write(b'\xff\xd9')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('kind', choices=['png', 'jpeg'])
    p.add_argument('out')
    p.add_argument('--image-bytes', type=int, default=1 << 20)
    p.add_argument('--xmp-bytes', type=int, default=16 << 10)
    p.add_argument('--chunk', type=int, default=64 << 10, help='PNG image data per IDAT chunk')
    p.add_argument('--compressed', action='store_true', help='PNG: the XMP chunk holds a zlib stream')
    p.add_argument('--extended', action='store_true', help='JPEG: the properties sit in Extended XMP')
    p.add_argument('--scans', type=int, default=1, help='JPEG: scans (progressive)')
    p.add_argument('--restarts', action='store_true', help='JPEG: restart markers in the scan data')
    p.add_argument('--trailer', action='store_true', help='bytes after the end of the image')
    args = p.parse_args()
    with open(args.out, 'wb') as out:
        (write_png if args.kind == 'png' else write_jpeg)(out, args)
        if args.trailer:
            out.write(b'trailing bytes kept as they are')


if __name__ == '__main__':
    main()
