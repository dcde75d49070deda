#!/usr/bin/env python3
"""Writes the seeds of symbols_fuzz from PE images: for each image, its debug sections and COFF
symbol table in the target's piece format (first byte 0), and the whole file (first byte 1).

Usage: symbols_seeds.py OUTPUT_DIR IMAGE...
The committed seeds come from fuzz/symbols_seed.c, built with
i686-w64-mingw32-gcc -O1 -gdwarf-N -nostdlib -e _start (N = 5, 4, 2)."""
import os
import struct
import sys

PIECES = ['.debug_info', '.debug_abbrev', '.debug_line', '.debug_str', '.debug_line_str',
          '.debug_addr', '.debug_rnglists', '.debug_ranges', '.debug_str_offsets']


def sections(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    count, _, symbols, nsyms, optional = struct.unpack_from('<HIIIH', data, pe + 6)
    strings = symbols + 18 * nsyms
    table = pe + 24 + optional
    found = {}
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * i + 40]
        name = raw[:8].rstrip(b'\0').decode()
        if name.startswith('/'):
            start = strings + int(name[1:])
            name = data[start:data.index(b'\0', start)].decode()
        vsize, _, rsize, pointer = struct.unpack_from('<IIII', raw, 8)
        found[name] = data[pointer:pointer + min(vsize, rsize)]
    records = data[symbols:strings] if symbols else b''
    string_table = data[strings + 4:] if symbols else b''
    return found, records, string_table


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        data = open(path, 'rb').read()
        found, records, string_table = sections(data)
        seed = b'\0'
        for name in PIECES:
            piece = found.get(name, b'')
            seed += struct.pack('<H', len(piece)) + piece
        seed += struct.pack('<H', len(records)) + records + string_table[:2000]
        stem = os.path.splitext(os.path.basename(path))[0]
        open(os.path.join(out, stem + '-sections'), 'wb').write(seed)
        open(os.path.join(out, stem + '-file'), 'wb').write(b'\1' + data)


if __name__ == '__main__':
    main()
