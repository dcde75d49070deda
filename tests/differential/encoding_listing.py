#!/usr/bin/env python3
"""Writes a listing of every encoding form of the extension table's commands, assembles it with
llvm-mc and stores the machine code as one raw file for the differential test (--raw FILE).

  encoding_listing.py OUTPUT.bin [LISTING.s]

For each row of src/disasm/simd_table.cpp it writes the command in Intel syntax with concrete
operands, for every vector length the row allows, with a register and a memory form where the
row has both, and, for EVEX rows, with a mask and zeroing, a broadcast and a rounding control
where the row takes them. The assembler chooses the encodings: a row with a wrong opcode or
prefix shows up as a disagreement between this decoder and the peer on the assembled bytes.
Lines the assembler rejects (forms it spells otherwise) are left out and counted.
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TABLE = ROOT / 'src' / 'disasm' / 'simd_table.cpp'
ROW = re.compile(r'\{"(\w+)", (\w+), (\w+), (\w+), 0x(\w+), 0x(\w+), 0x(\w+), (\w+), ([\w |]+), '
                 r'(\w+), \{([^}]*)\}, ([\w |]+), ([\w |]+), \w+\}')
OPERAND = re.compile(r'Op\((\w+), (\w+)\)')
KEYWORD = {1: 'byte', 2: 'word', 4: 'dword', 8: 'qword', 16: 'xmmword', 32: 'ymmword',
           64: 'zmmword'}
MATTR = ('+sse4.2,+avx2,+fma,+f16c,+bmi,+bmi2,+adx,+movbe,+aes,+pclmul,+sha,+popcnt,+lzcnt,'
         '+avx512f,+avx512vl,+avx512bw,+avx512dq,+avx512cd,+gfni,+vpclmulqdq,+vaes,'
         '+avx512vbmi,+avx512ifma,+avx512vnni,+avx512bitalg,+avx512vpopcntdq,+rdrnd,+rdseed,'
         '+xsave,+xsaveopt,+xsavec,+xsaves,+clflushopt,+clwb,+rtm,+cldemote,+movdiri,'
         '+movdir64b,+invpcid,+prefetchwt1,+xop,+tbm,+fma4')


def size_bytes(size, vl):
    return {'SizeVector': vl, 'SizeHalf': vl // 2, 'SizeQuarter': vl // 4, 'SizeEighth': vl // 8,
            'SizeByte': 1, 'SizeWord': 2, 'SizeDword': 4, 'SizeQword': 8, 'SizeFloat': 4,
            'SizeDouble': 8, 'SizeXmm': 16, 'SizeYmm': 32, 'SizeOperand': 4,
            'SizeReg32Mem8': 1, 'SizeReg32Mem16': 2, 'SizeNone': 0}.get(size, 0)


def vector(bytes_, n):
    return ('xmm', 'ymm', 'zmm')[{16: 0, 32: 1, 64: 2}.get(bytes_, 0)] + str(n)


def gpr(size, n):
    names = {1: ('al', 'cl', 'dl', 'bl'), 2: ('ax', 'cx', 'dx', 'bx')}
    if size in names:
        return names[size][n]
    return ('eax', 'ecx', 'edx', 'ebx', 'esp', 'ebp', 'esi', 'edi')[n]


def memory(bytes_, disp8):
    address = '[ebx+0x40]' if disp8 else '[eax+4*ecx+0x1000]'
    return ('%s ptr %s' % (KEYWORD[bytes_], address)) if bytes_ in KEYWORD else address


def forms(row):
    """The operand texts of a row: a list of (operands, decoration) for each form."""
    name, enc, _, _, _, _, _, form, lengths, _, ops, evex, _ = row
    operands = OPERAND.findall(ops)
    has_rm = any(p in ('PlaceVecRm', 'PlaceGprRm', 'PlaceMaskRm', 'PlaceMmxRm') for p, _ in operands)
    mem_only = any(p == 'PlaceMemory' or (p == 'PlaceSpecial' and s.startswith('SpecialVsib'))
                   for p, s in operands)
    vls = [16]
    if lengths != 'VLIgnored':
        vls = [b for bit, b in (('VL128', 16), ('VL256', 32), ('VL512', 64)) if bit in lengths]
    shapes = []
    if mem_only or form == 'FormMemory':
        shapes = ['mem']
    elif form == 'FormRegister' or not has_rm:
        shapes = ['reg']
    else:
        shapes = ['reg', 'mem']
    broadcast = 4 if 'EvexBroadcast4' in evex else 8 if 'EvexBroadcast8' in evex else 0
    for vl in vls:
        for shape in shapes:
            variants = [('', False)]
            if enc == 'EncodingEvex':
                if 'EvexMasking' in evex and 'EvexMaskRequired' not in evex:
                    variants.append(('mask', False))
                if shape == 'mem':
                    variants.append(('', True))  # disp8 * N
                    if broadcast:
                        variants.append(('bcst', True))
                elif 'EvexRounding' in evex:
                    variants.append(('rz', False))
                elif 'EvexSae' in evex:
                    variants.append(('sae', False))
            for decoration, disp8 in variants:
                text = []
                for i, (place, size) in enumerate(operands):
                    b = size_bytes(size, vl)
                    reg_bytes = max(b, 16) if b < 64 else 64
                    if place == 'PlaceVecReg':
                        t = vector(reg_bytes, 1)
                    elif place == 'PlaceVecVvvv':
                        t = vector(reg_bytes, 2)
                    elif place in ('PlaceVecRm', 'PlaceVecRmReg'):
                        if shape == 'reg' or place == 'PlaceVecRmReg':
                            t = vector(reg_bytes, 3)
                        elif decoration == 'bcst':
                            t = '%s ptr [ebx+0x40]{1to%d}' % (KEYWORD[broadcast], b // broadcast)
                        else:
                            t = memory(b, disp8)
                    elif place == 'PlaceVecImm':
                        t = vector(reg_bytes, 4)
                    elif place == 'PlaceMemory':
                        t = memory(b, disp8)
                    elif place == 'PlaceGprReg':
                        t = gpr(b if b in (1, 2) and size != 'SizeOperand' else 4, 1)
                    elif place == 'PlaceGprVvvv':
                        t = gpr(4, 3)
                    elif place == 'PlaceGprRm':
                        reg_size = 4 if size in ('SizeReg32Mem8', 'SizeReg32Mem16', 'SizeOperand') else b
                        t = gpr(reg_size, 2) if shape == 'reg' else memory(b, disp8)
                    elif place == 'PlaceMaskReg':
                        t = 'k1'
                    elif place == 'PlaceMaskVvvv':
                        t = 'k3'
                    elif place == 'PlaceMaskRm':
                        t = 'k2' if shape == 'reg' else memory(b, disp8)
                    elif place == 'PlaceMmxReg':
                        t = 'mm1'
                    elif place == 'PlaceMmxRm':
                        t = 'mm3' if shape == 'reg' else memory(8, disp8)
                    elif size == 'SpecialImmByte':
                        t = '0x5'
                    elif size == 'SpecialXmm0':
                        t = 'xmm0'
                    else:  # vector-indexed memory
                        index = vl // 2 if size == 'SpecialVsibHalf8' and vl > 16 else vl
                        element = 4 if size == 'SpecialVsib4' else 8
                        t = '[eax+%s*4+0x40]' % vector(index, 5)
                    if i == 0 and decoration == 'mask':
                        t += ' {k4}' + (' {z}' if 'EvexZeroing' in evex and
                                        place.startswith('PlaceVec') and shape == 'reg' or
                                        'EvexZeroing' in evex and place == 'PlaceVecReg' else '')
                    if i == 0 and 'EvexMaskRequired' in evex:
                        t += ' {k4}'
                    text.append(t)
                # The rounding control goes before an immediate, else last.
                control = {'rz': '{rz-sae}', 'sae': '{sae}'}.get(decoration)
                if control:
                    at = len(text) - 1 if text and text[-1] == '0x5' else len(text)
                    text.insert(at, control)
                yield name.lower() + (' ' + ', '.join(text) if text else '')


def main():
    output = Path(sys.argv[1])
    listing = Path(sys.argv[2]) if len(sys.argv) > 2 else output.with_suffix('.s')
    rows = ROW.findall(TABLE.read_text())
    if not rows:
        sys.exit('no rows read from %s: its row layout has changed' % TABLE)
    lines = []
    for row in rows:
        for line in forms(row):
            if line not in lines:
                lines.append(line)
    listing.write_text('\n'.join(lines) + '\n')
    done = subprocess.run(['llvm-mc', '-triple=i686', '-x86-asm-syntax=intel',
                           '-output-asm-variant=1', '-show-encoding', '-mattr=' + MATTR,
                           str(listing)], capture_output=True, text=True)
    code = bytearray()
    count = 0
    for line in done.stdout.splitlines():
        m = re.search(r'encoding: \[([^\]]*)\]', line)
        if not m:
            continue
        code += bytes(int(b, 16) for b in m.group(1).split(','))
        count += 1
    output.write_bytes(bytes(code))
    rejected = done.stderr.count('error:')
    print('%d rows, %d lines, %d assembled, %d rejected by the assembler, %d bytes' %
          (len(rows), len(lines), count, rejected, len(code)))


if __name__ == '__main__':
    main()
