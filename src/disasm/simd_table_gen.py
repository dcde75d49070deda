#!/usr/bin/env python3
"""Writes simd_table.cpp, the extension table of the decoder, from the command lists below.

Run from this folder after changing a list: python3 simd_table_gen.py > simd_table.cpp

Each list entry is one command form with a legacy encoding and, where the command has them, its
VEX and EVEX forms; the generator writes one table row for each. Operand names follow the
usual opcode-map notation:

  V  vector register in ModRM.reg        W  vector register or memory in ModRM.rm
  H  vector register in VEX.vvvv         U  vector register in ModRM.rm (no memory)
  L  vector register in an immediate     M  memory only
  G  general register in ModRM.reg       E  general register or memory in ModRM.rm
  B  general register in VEX.vvvv        K/KR/KV mask register (reg, rm, vvvv)
  P  MMX register in ModRM.reg           Q  MMX register or memory
  Ib immediate byte, X0 the register XMM0, VS4/VS8/VSH8 vector-indexed memory

with a size after the letter: x the vector length, h half of it, q4 a quarter, e an eighth,
xmm/ymm fixed, b/w/d/q integers, ss/sd floats, v the operand size, n no size.
"""

import sys

SIZES = {
    'x': 'SizeVector', 'h': 'SizeHalf', 'q4': 'SizeQuarter', 'e': 'SizeEighth',
    'b': 'SizeByte', 'w': 'SizeWord', 'd': 'SizeDword', 'q': 'SizeQword',
    'ss': 'SizeFloat', 'sd': 'SizeDouble', 'xmm': 'SizeXmm', 'ymm': 'SizeYmm',
    'v': 'SizeOperand', 'rb': 'SizeReg32Mem8', 'rw': 'SizeReg32Mem16', 'n': 'SizeNone',
}
PLACES = {
    'V': 'PlaceVecReg', 'W': 'PlaceVecRm', 'H': 'PlaceVecVvvv', 'L': 'PlaceVecImm',
    'U': 'PlaceVecRmReg', 'M': 'PlaceMemory', 'G': 'PlaceGprReg', 'E': 'PlaceGprRm',
    'B': 'PlaceGprVvvv', 'KR': 'PlaceMaskRm', 'KV': 'PlaceMaskVvvv', 'K': 'PlaceMaskReg',
    'P': 'PlaceMmxReg', 'Q': 'PlaceMmxRm',
}
SPECIAL = {'Ib': 'SpecialImmByte', 'X0': 'SpecialXmm0', 'VS4': 'SpecialVsib4',
           'VS8': 'SpecialVsib8', 'VSH8': 'SpecialVsibHalf8'}


def operand(name):
    if name in ('K', 'KR', 'KV'):
        name += 'n'
    if name in SPECIAL:
        return 'Op(PlaceSpecial, %s)' % SPECIAL[name]
    for place in ('KR', 'KV', 'K', 'V', 'W', 'H', 'L', 'U', 'M', 'G', 'E', 'B', 'P', 'Q'):
        if name.startswith(place) and name[len(place):] in SIZES:
            return 'Op(%s, %s)' % (PLACES[place], SIZES[name[len(place):]])
    raise SystemExit('unknown operand ' + name)


PREFIX = {'NP': 'SimdNoPrefix', '66': 'Simd66', 'F3': 'SimdF3', 'F2': 'SimdF2'}
MAP = {'': 'MapOneByte', '0F': 'Map0F', '0F38': 'Map0F38', '0F3A': 'Map0F3A', 'X8': 'MapXop8',
       'X9': 'MapXop9', 'XA': 'MapXopA'}
LENGTHS = {'lig': 'VLIgnored', 'x': 'VL128', 'y': 'VL256', 'xy': 'VL128 | VL256',
           'z': 'VL512', 'xyz': 'VL128 | VL256 | VL512', 'yz': 'VL256 | VL512'}
WIDTH = {'': 'WAny', 'W0': 'W0', 'W1': 'W1'}
EVEXF = {'k': 'EvexMasking', 'z': 'EvexZeroing', 'b4': 'EvexBroadcast4', 'b8': 'EvexBroadcast8',
         'er': 'EvexRounding', 'sae': 'EvexSae', 'kr': 'EvexMaskRequired',
         'el': 'EvexElementScale'}

rows = []
xop_rows = []


def modrm_of(spec):
    """'' any; '/3' a reg field; 'r' register form; 'm' memory form; '/3r', '/3m'; '=E8' exact."""
    mask, code, form = '0x00', '0x00', 'FormAny'
    if spec.startswith('='):
        return '0xFF', '0x' + spec[1:], 'FormRegister'
    if spec.startswith('/'):
        mask, code = '0x38', '0x%02X' % (int(spec[1]) << 3)
        spec = spec[2:]
    if spec == 'r':
        form = 'FormRegister'
    elif spec == 'm':
        form = 'FormMemory'
    return mask, code, form


PRIVILEGED = {'VMREAD', 'VMWRITE', 'VMPTRLD', 'VMPTRST', 'VMCLEAR', 'VMXON', 'INVEPT', 'INVVPID',
              'INVPCID', 'VMLAUNCH', 'VMRESUME', 'VMXOFF', 'ENCLS', 'XSETBV', 'VMRUN', 'VMLOAD',
              'VMSAVE', 'STGI', 'CLGI', 'SKINIT', 'INVLPGA', 'INVLPGB', 'TLBSYNC', 'CLAC', 'STAC',
              'SYSRET', 'XRSTORS', 'XSAVES', 'MONITOR', 'MWAIT', 'PCONFIG', 'GETSEC'}


def add(enc, mnemonic, pfx, mp, op, ops, modrm='', lengths='lig', width='', evex='', kind=None):
    mask, code, form = modrm_of(modrm)
    if kind is None:
        kind = 'ClassSimd'
    opl = [operand(o) for o in ops.split(',') if o] if ops else []
    while len(opl) < 5:
        opl.append('0')
    ev = ' | '.join(EVEXF[f] for f in evex.split()) if evex else '0'
    flags = 'FlagPrivileged' if mnemonic in PRIVILEGED else '0'
    (xop_rows if enc == 'EncodingXop' else rows).append('    {"%s", %s, %s, %s, 0x%02X, %s, %s, %s, %s, %s, {%s}, %s, %s, %s},' % (
        mnemonic, enc, MAP[mp], PREFIX[pfx], op, mask, code, form, LENGTHS[lengths],
        WIDTH[width], ', '.join(opl), ev, kind, flags))


def leg(pfx, mp, op, mnemonic, ops, modrm='', kind=None):
    add('EncodingLegacy', mnemonic, pfx, mp, op, ops, modrm, 'lig', '', '', kind)


def vex(pfx, mp, op, mnemonic, ops, lengths='xy', width='', modrm='', kind=None):
    add('EncodingVex', mnemonic, pfx, mp, op, ops, modrm, lengths, width, '', kind)


def evx(pfx, mp, op, mnemonic, ops, lengths='xyz', width='', evex='k z', modrm='', kind=None):
    add('EncodingEvex', mnemonic, pfx, mp, op, ops, modrm, lengths, width, evex, kind)


def xop(mp, op, mnemonic, ops, lengths='x', width='', modrm='', kind=None):
    add('EncodingXop', mnemonic, 'NP', mp, op, ops, modrm, lengths, width, '', kind)


def sse(pfx, mp, op, mnemonic, ops, v='auto', vl='xy', vw='', e=None, el='xyz', ew='',
        ef='k z', modrm='', vops=None):
    """A legacy SSE form and, unless v is None, its VEX form (V in front, H inserted after the
    first operand when v is 'auto' and the form has two vector operands); e gives the EVEX
    form's width and attributes when it has one."""
    leg(pfx, mp, op, mnemonic, ops, modrm)
    if v is None:
        return
    if vops is None:
        parts = ops.split(',')
        if v == 'auto' and len(parts) >= 2 and parts[0][0] == 'V' and parts[1][0] == 'W':
            first = parts[0]
            h = 'Hx' if first == 'Vx' else 'Hxmm'
            parts = [first, h] + parts[1:]
        vops = ','.join(parts)
    vex(pfx, mp, op, 'V' + mnemonic, vops, vl, vw, modrm)
    if e is not None:
        evx(pfx, mp, op, 'V' + mnemonic, vops, el if vl != 'lig' else 'lig', ew, ef, modrm)


# ----- one-byte map and integer additions -------------------------------------------------------
leg('F3', '', 0x90, 'PAUSE', '', kind='ClassPlain')
leg('NP', '', 0xF1, 'INT1', '', kind='ClassPlain | Rare')

# ----- 0F map: system, hints, NOPs --------------------------------------------------------------
leg('NP', '0F', 0x01, 'XGETBV', '', '=D0', kind='ClassPlain')
leg('NP', '0F', 0x01, 'RDTSCP', '', '=F9', kind='ClassPlain')
leg('NP', '0F', 0x01, 'MONITOR', '', '=C8', kind='ClassPlain | Rare')
leg('NP', '0F', 0x01, 'MWAIT', '', '=C9', kind='ClassPlain | Rare')
leg('NP', '0F', 0x01, 'XEND', '', '=D5', kind='ClassPlain')
leg('NP', '0F', 0x01, 'XTEST', '', '=D6', kind='ClassPlain')
leg('NP', '0F', 0x01, 'CLAC', '', '=CA', kind='ClassPlain | Rare')
leg('NP', '0F', 0x01, 'STAC', '', '=CB', kind='ClassPlain | Rare')
leg('NP', '0F', 0x01, 'RDPKRU', '', '=EE', kind='ClassPlain')
leg('NP', '0F', 0x01, 'WRPKRU', '', '=EF', kind='ClassPlain')
leg('NP', '0F', 0x0B, 'UD2', '', kind='ClassPlain | Rare')
leg('NP', '0F', 0x05, 'SYSCALL', '', kind='ClassPlain | Rare')
for modrm, name in (('C0', 'XSTORE'), ('C8', 'XCRYPTECB'), ('D0', 'XCRYPTCBC'), ('E0', 'XCRYPTCFB'),
                    ('E8', 'XCRYPTOFB')):
    leg('NP', '0F', 0xA7, name, '', '=' + modrm, kind='ClassPlain | Rare')
leg('NP', '0F', 0x07, 'SYSRET', '', kind='ClassPlain | Rare')
leg('NP', '0F', 0x37, 'GETSEC', '', kind='ClassPlain | Rare')
leg('NP', '0F', 0x78, 'VMREAD', 'Ed,Gd', kind='ClassPlain | Rare')
leg('NP', '0F', 0x79, 'VMWRITE', 'Gd,Ed', kind='ClassPlain | Rare')
leg('NP', '0F', 0xC7, 'VMPTRLD', 'Mq', '/6m', kind='ClassPlain | ShowSize | Rare')
leg('NP', '0F', 0xC7, 'VMPTRST', 'Mq', '/7m', kind='ClassPlain | ShowSize | Rare')
leg('66', '0F', 0xC7, 'VMCLEAR', 'Mq', '/6m', kind='ClassPlain | ShowSize | Rare')
leg('F3', '0F', 0xC7, 'VMXON', 'Mq', '/6m', kind='ClassPlain | ShowSize | Rare')
leg('66', '0F38', 0x80, 'INVEPT', 'Gd,Mxmm', 'm', kind='ClassPlain | Rare')
leg('66', '0F38', 0x81, 'INVVPID', 'Gd,Mxmm', 'm', kind='ClassPlain | Rare')
leg('66', '0F38', 0x82, 'INVPCID', 'Gd,Mxmm', 'm', kind='ClassPlain | Rare')
leg('NP', '0F38', 0xF9, 'MOVDIRI', 'Md,Gd', 'm', kind='ClassPlain')
leg('66', '0F38', 0xF8, 'MOVDIR64B', 'Gd,Mn', 'm', kind='ClassPlain')
for modrm, name in (('C1', 'VMCALL'), ('C2', 'VMLAUNCH'), ('C3', 'VMRESUME'), ('C4', 'VMXOFF'),
                    ('C5', 'PCONFIG'), ('CF', 'ENCLS'), ('D1', 'XSETBV'), ('D4', 'VMFUNC'),
                    ('D7', 'ENCLU'), ('D8', 'VMRUN'), ('D9', 'VMMCALL'), ('DA', 'VMLOAD'),
                    ('DB', 'VMSAVE'), ('DC', 'STGI'), ('DD', 'CLGI'), ('DE', 'SKINIT'),
                    ('DF', 'INVLPGA'), ('E8', 'SERIALIZE'), ('FA', 'MONITORX'), ('FB', 'MWAITX'),
                    ('FC', 'CLZERO'), ('FD', 'RDPRU'), ('FE', 'INVLPGB'), ('FF', 'TLBSYNC')):
    leg('NP', '0F', 0x01, name, '', '=' + modrm, kind='ClassPlain | Rare')
leg('NP', '0F', 0xB9, 'UD1', 'Gd,Ed', kind='ClassPlain | Rare')
for r in range(2, 8):
    leg('NP', '0F', 0x0D, 'PREFETCHWT1' if r == 2 else 'PREFETCH', 'Mb', '/%dm' % r,
        kind='ClassPlain | ShowSize')
leg('NP', '0F', 0x0D, 'NOP', 'Ev,Gv', 'r', kind='ClassPlain | ShowSize')
for r in range(4, 8):
    leg('NP', '0F', 0x18, 'NOP', 'Ev', '/%d' % r, kind='ClassPlain | ShowSize')
leg('NP', '0F', 0x18, 'NOP', 'Ev', 'r', kind='ClassPlain | ShowSize')
for op in range(0x19, 0x1F):
    if op == 0x1E:
        leg('F3', '0F', 0x1E, 'ENDBR32', '', '=FB', kind='ClassPlain')
        leg('F3', '0F', 0x1E, 'ENDBR64', '', '=FA', kind='ClassPlain')
        leg('F3', '0F', 0x1E, 'RDSSPD', 'Ed', '/1r', kind='ClassPlain')
        leg('F3', '0F', 0x1E, 'NOP', 'Ev,Gv', kind='ClassPlain | ShowSize')
    if op == 0x1C:
        leg('NP', '0F', 0x1C, 'CLDEMOTE', 'Mb', '/0m', kind='ClassPlain | ShowSize')
    if op in (0x1A, 0x1B):  # the register forms write the reg field's register
        leg('NP', '0F', op, 'NOP', 'Gv', 'r', kind='ClassPlain | ShowSize')
    leg('NP', '0F', op, 'NOP', 'Ev' if op in (0x1A, 0x1B) else 'Ev,Gv', kind='ClassPlain | ShowSize')
leg('NP', '0F', 0x1F, 'NOP', 'Ev,Gv', kind='ClassPlain | ShowSize')
leg('NP', '0F', 0xAE, 'LDMXCSR', 'Md', '/2m', kind='ClassPlain | ShowSize')
leg('NP', '0F', 0xAE, 'STMXCSR', 'Md', '/3m', kind='ClassPlain | ShowSize')
leg('NP', '0F', 0xAE, 'XSAVE', 'Mn', '/4m', kind='ClassPlain')
leg('NP', '0F', 0xAE, 'XRSTOR', 'Mn', '/5m', kind='ClassPlain')
leg('NP', '0F', 0xAE, 'XSAVEOPT', 'Mn', '/6m', kind='ClassPlain')
leg('NP', '0F', 0xAE, 'CLFLUSH', 'Mb', '/7m', kind='ClassPlain | ShowSize')
leg('66', '0F', 0xAE, 'CLFLUSHOPT', 'Mb', '/7m', kind='ClassPlain | ShowSize')
leg('66', '0F', 0xAE, 'CLWB', 'Mb', '/6m', kind='ClassPlain | ShowSize')
leg('NP', '0F', 0xAE, 'LFENCE', '', '/5r', kind='ClassPlain')
leg('NP', '0F', 0xAE, 'MFENCE', '', '/6r', kind='ClassPlain')
leg('NP', '0F', 0xAE, 'SFENCE', '', '/7r', kind='ClassPlain')
leg('NP', '0F', 0xC7, 'XRSTORS', 'Mn', '/3m', kind='ClassPlain')
leg('NP', '0F', 0xC7, 'XSAVEC', 'Mn', '/4m', kind='ClassPlain')
leg('NP', '0F', 0xC7, 'XSAVES', 'Mn', '/5m', kind='ClassPlain')
leg('NP', '0F', 0xC7, 'RDRAND', 'Ev', '/6r', kind='ClassPlain')
leg('NP', '0F', 0xC7, 'RDSEED', 'Ev', '/7r', kind='ClassPlain')
leg('F3', '0F', 0xC7, 'RDPID', 'Ed', '/7r', kind='ClassPlain')
leg('F3', '0F', 0xB8, 'POPCNT', 'Gv,Ev', kind='ClassPlain')
leg('F3', '0F', 0xBC, 'TZCNT', 'Gv,Ev', kind='ClassPlain')
leg('F3', '0F', 0xBD, 'LZCNT', 'Gv,Ev', kind='ClassPlain')
leg('NP', '0F', 0xC3, 'MOVNTI', 'Md,Gd', 'm', kind='ClassPlain')
leg('NP', '0F38', 0xF0, 'MOVBE', 'Gv,Mv', 'm', kind='ClassPlain')
leg('NP', '0F38', 0xF1, 'MOVBE', 'Mv,Gv', 'm', kind='ClassPlain')
leg('F2', '0F38', 0xF0, 'CRC32', 'Gd,Eb', kind='ClassPlain | ShowSize')
leg('F2', '0F38', 0xF1, 'CRC32', 'Gd,Ev', kind='ClassPlain | ShowSize')
leg('66', '0F38', 0xF6, 'ADCX', 'Gd,Ed', kind='ClassPlain')
leg('F3', '0F38', 0xF6, 'ADOX', 'Gd,Ed', kind='ClassPlain')

# ----- SSE and SSE2 moves, arithmetic, conversions ------------------------------------------------
E4 = 'k z b4'
E8 = 'k z b8'
sse('NP', '0F', 0x10, 'MOVUPS', 'Vx,Wx', v='none', vops='Vx,Wx', e='', ew='W0')
sse('66', '0F', 0x10, 'MOVUPD', 'Vx,Wx', v='none', vops='Vx,Wx', e='', ew='W1')
sse('NP', '0F', 0x11, 'MOVUPS', 'Wx,Vx', v='none', vops='Wx,Vx', e='', ew='W0')
sse('66', '0F', 0x11, 'MOVUPD', 'Wx,Vx', v='none', vops='Wx,Vx', e='', ew='W1')
leg('F3', '0F', 0x10, 'MOVSS', 'Vxmm,Wss')
leg('F3', '0F', 0x11, 'MOVSS', 'Wss,Vxmm')
leg('F2', '0F', 0x10, 'MOVSD', 'Vxmm,Wsd')
leg('F2', '0F', 0x11, 'MOVSD', 'Wsd,Vxmm')
vex('F3', '0F', 0x10, 'VMOVSS', 'Vxmm,Hxmm,Uxmm', 'lig', modrm='r')
vex('F3', '0F', 0x10, 'VMOVSS', 'Vxmm,Mss', 'lig', modrm='m')
vex('F3', '0F', 0x11, 'VMOVSS', 'Uxmm,Hxmm,Vxmm', 'lig', modrm='r')
vex('F3', '0F', 0x11, 'VMOVSS', 'Mss,Vxmm', 'lig', modrm='m')
vex('F2', '0F', 0x10, 'VMOVSD', 'Vxmm,Hxmm,Uxmm', 'lig', modrm='r')
vex('F2', '0F', 0x10, 'VMOVSD', 'Vxmm,Msd', 'lig', modrm='m')
vex('F2', '0F', 0x11, 'VMOVSD', 'Uxmm,Hxmm,Vxmm', 'lig', modrm='r')
vex('F2', '0F', 0x11, 'VMOVSD', 'Msd,Vxmm', 'lig', modrm='m')
evx('F3', '0F', 0x10, 'VMOVSS', 'Vxmm,Hxmm,Uxmm', 'lig', 'W0', modrm='r')
evx('F3', '0F', 0x10, 'VMOVSS', 'Vxmm,Mss', 'lig', 'W0', 'k', modrm='m')
evx('F3', '0F', 0x11, 'VMOVSS', 'Uxmm,Hxmm,Vxmm', 'lig', 'W0', modrm='r')
evx('F3', '0F', 0x11, 'VMOVSS', 'Mss,Vxmm', 'lig', 'W0', 'k', modrm='m')
evx('F2', '0F', 0x10, 'VMOVSD', 'Vxmm,Hxmm,Uxmm', 'lig', 'W1', modrm='r')
evx('F2', '0F', 0x10, 'VMOVSD', 'Vxmm,Msd', 'lig', 'W1', 'k', modrm='m')
evx('F2', '0F', 0x11, 'VMOVSD', 'Uxmm,Hxmm,Vxmm', 'lig', 'W1', modrm='r')
evx('F2', '0F', 0x11, 'VMOVSD', 'Msd,Vxmm', 'lig', 'W1', 'k', modrm='m')
leg('NP', '0F', 0x12, 'MOVHLPS', 'Vxmm,Uxmm', 'r')
leg('NP', '0F', 0x12, 'MOVLPS', 'Vxmm,Mq', 'm')
leg('66', '0F', 0x12, 'MOVLPD', 'Vxmm,Mq', 'm')
leg('NP', '0F', 0x13, 'MOVLPS', 'Mq,Vxmm', 'm')
leg('66', '0F', 0x13, 'MOVLPD', 'Mq,Vxmm', 'm')
leg('NP', '0F', 0x16, 'MOVLHPS', 'Vxmm,Uxmm', 'r')
leg('NP', '0F', 0x16, 'MOVHPS', 'Vxmm,Mq', 'm')
leg('66', '0F', 0x16, 'MOVHPD', 'Vxmm,Mq', 'm')
leg('NP', '0F', 0x17, 'MOVHPS', 'Mq,Vxmm', 'm')
leg('66', '0F', 0x17, 'MOVHPD', 'Mq,Vxmm', 'm')
for (p, op, m, w) in (('NP', 0x12, 'MOVHLPS', 'W0'), ('NP', 0x16, 'MOVLHPS', 'W0')):
    vex(p, '0F', op, 'V' + m, 'Vxmm,Hxmm,Uxmm', 'x', modrm='r')
    evx(p, '0F', op, 'V' + m, 'Vxmm,Hxmm,Uxmm', 'x', w, '', modrm='r')
for (p, op, m, w) in (('NP', 0x12, 'MOVLPS', 'W0'), ('66', 0x12, 'MOVLPD', 'W1'),
                      ('NP', 0x16, 'MOVHPS', 'W0'), ('66', 0x16, 'MOVHPD', 'W1')):
    vex(p, '0F', op, 'V' + m, 'Vxmm,Hxmm,Mq', 'x', modrm='m')
    evx(p, '0F', op, 'V' + m, 'Vxmm,Hxmm,Mq', 'x', w, '', modrm='m')
for (p, op, m, w) in (('NP', 0x13, 'MOVLPS', 'W0'), ('66', 0x13, 'MOVLPD', 'W1'),
                      ('NP', 0x17, 'MOVHPS', 'W0'), ('66', 0x17, 'MOVHPD', 'W1')):
    vex(p, '0F', op, 'V' + m, 'Mq,Vxmm', 'x', modrm='m')
    evx(p, '0F', op, 'V' + m, 'Mq,Vxmm', 'x', w, '', modrm='m')
sse('F3', '0F', 0x12, 'MOVSLDUP', 'Vx,Wx', v='none', vops='Vx,Wx', e='', ew='W0')
sse('F3', '0F', 0x16, 'MOVSHDUP', 'Vx,Wx', v='none', vops='Vx,Wx', e='', ew='W0')
leg('F2', '0F', 0x12, 'MOVDDUP', 'Vxmm,Wsd')
vex('F2', '0F', 0x12, 'VMOVDDUP', 'Vxmm,Wsd', 'x')
vex('F2', '0F', 0x12, 'VMOVDDUP', 'Vx,Wx', 'y')
evx('F2', '0F', 0x12, 'VMOVDDUP', 'Vxmm,Wsd', 'x', 'W1')
evx('F2', '0F', 0x12, 'VMOVDDUP', 'Vx,Wx', 'yz', 'W1')
sse('NP', '0F', 0x14, 'UNPCKLPS', 'Vx,Wx', e='', ew='W0', ef=E4)
sse('66', '0F', 0x14, 'UNPCKLPD', 'Vx,Wx', e='', ew='W1', ef=E8)
sse('NP', '0F', 0x15, 'UNPCKHPS', 'Vx,Wx', e='', ew='W0', ef=E4)
sse('66', '0F', 0x15, 'UNPCKHPD', 'Vx,Wx', e='', ew='W1', ef=E8)
sse('NP', '0F', 0x28, 'MOVAPS', 'Vx,Wx', v='none', vops='Vx,Wx', e='', ew='W0')
sse('66', '0F', 0x28, 'MOVAPD', 'Vx,Wx', v='none', vops='Vx,Wx', e='', ew='W1')
sse('NP', '0F', 0x29, 'MOVAPS', 'Wx,Vx', v='none', vops='Wx,Vx', e='', ew='W0')
sse('66', '0F', 0x29, 'MOVAPD', 'Wx,Vx', v='none', vops='Wx,Vx', e='', ew='W1')
leg('NP', '0F', 0x2A, 'CVTPI2PS', 'Vxmm,Qq')
leg('66', '0F', 0x2A, 'CVTPI2PD', 'Vxmm,Qq')
leg('F3', '0F', 0x2A, 'CVTSI2SS', 'Vxmm,Ed')
leg('F2', '0F', 0x2A, 'CVTSI2SD', 'Vxmm,Ed')
vex('F3', '0F', 0x2A, 'VCVTSI2SS', 'Vxmm,Hxmm,Ed', 'lig')
vex('F2', '0F', 0x2A, 'VCVTSI2SD', 'Vxmm,Hxmm,Ed', 'lig')
evx('F3', '0F', 0x2A, 'VCVTSI2SS', 'Vxmm,Hxmm,Ed', 'lig', 'W0', 'er')
evx('F2', '0F', 0x2A, 'VCVTSI2SD', 'Vxmm,Hxmm,Ed', 'lig', 'W0', '')
leg('NP', '0F', 0x2B, 'MOVNTPS', 'Mx,Vx', 'm')
leg('66', '0F', 0x2B, 'MOVNTPD', 'Mx,Vx', 'm')
vex('NP', '0F', 0x2B, 'VMOVNTPS', 'Mx,Vx', modrm='m')
vex('66', '0F', 0x2B, 'VMOVNTPD', 'Mx,Vx', modrm='m')
evx('NP', '0F', 0x2B, 'VMOVNTPS', 'Mx,Vx', width='W0', evex='', modrm='m')
evx('66', '0F', 0x2B, 'VMOVNTPD', 'Mx,Vx', width='W1', evex='', modrm='m')
leg('NP', '0F', 0x2C, 'CVTTPS2PI', 'Pq,Wq')
leg('66', '0F', 0x2C, 'CVTTPD2PI', 'Pq,Wxmm')
leg('NP', '0F', 0x2D, 'CVTPS2PI', 'Pq,Wq')
leg('66', '0F', 0x2D, 'CVTPD2PI', 'Pq,Wxmm')
for (p, op, m, src) in (('F3', 0x2C, 'CVTTSS2SI', 'Wss'), ('F2', 0x2C, 'CVTTSD2SI', 'Wsd'),
                        ('F3', 0x2D, 'CVTSS2SI', 'Wss'), ('F2', 0x2D, 'CVTSD2SI', 'Wsd')):
    leg(p, '0F', op, m, 'Gd,' + src)
    vex(p, '0F', op, 'V' + m, 'Gd,' + src, 'lig', 'W0')
    evx(p, '0F', op, 'V' + m, 'Gd,' + src, 'lig', 'W0', 'sae' if op == 0x2C else 'er')
for (p, op, m, src, w) in (('NP', 0x2E, 'UCOMISS', 'Wss', 'W0'), ('66', 0x2E, 'UCOMISD', 'Wsd', 'W1'),
                           ('NP', 0x2F, 'COMISS', 'Wss', 'W0'), ('66', 0x2F, 'COMISD', 'Wsd', 'W1')):
    leg(p, '0F', op, m, 'Vxmm,' + src)
    vex(p, '0F', op, 'V' + m, 'Vxmm,' + src, 'lig')
    evx(p, '0F', op, 'V' + m, 'Vxmm,' + src, 'lig', w, 'sae')
leg('NP', '0F', 0x50, 'MOVMSKPS', 'Gd,Ux', 'r')
leg('66', '0F', 0x50, 'MOVMSKPD', 'Gd,Ux', 'r')
vex('NP', '0F', 0x50, 'VMOVMSKPS', 'Gd,Ux', modrm='r')
vex('66', '0F', 0x50, 'VMOVMSKPD', 'Gd,Ux', modrm='r')
# Packed and scalar arithmetic: 51 SQRT, 58 ADD, 59 MUL, 5C SUB, 5D MIN, 5E DIV, 5F MAX.
for op, name, er in ((0x51, 'SQRT', 'er'), (0x58, 'ADD', 'er'), (0x59, 'MUL', 'er'),
                     (0x5C, 'SUB', 'er'), (0x5D, 'MIN', 'sae'), (0x5E, 'DIV', 'er'),
                     (0x5F, 'MAX', 'sae')):
    two = op == 0x51
    sse('NP', '0F', op, name + 'PS', 'Vx,Wx', vops='Vx,Wx' if two else None, e='', ew='W0',
        ef=E4 + ' ' + er)
    sse('66', '0F', op, name + 'PD', 'Vx,Wx', vops='Vx,Wx' if two else None, e='', ew='W1',
        ef=E8 + ' ' + er)
    sse('F3', '0F', op, name + 'SS', 'Vxmm,Wss', vl='lig', e='', ew='W0', ef='k z ' + er)
    sse('F2', '0F', op, name + 'SD', 'Vxmm,Wsd', vl='lig', e='', ew='W1', ef='k z ' + er)
for op, name in ((0x52, 'RSQRT'), (0x53, 'RCP')):
    sse('NP', '0F', op, name + 'PS', 'Vx,Wx', vops='Vx,Wx')
    sse('F3', '0F', op, name + 'SS', 'Vxmm,Wss', vl='lig')
for op, name in ((0x54, 'AND'), (0x55, 'ANDN'), (0x56, 'OR'), (0x57, 'XOR')):
    sse('NP', '0F', op, name + 'PS', 'Vx,Wx', e='', ew='W0', ef=E4)
    sse('66', '0F', op, name + 'PD', 'Vx,Wx', e='', ew='W1', ef=E8)
sse('NP', '0F', 0x5A, 'CVTPS2PD', 'Vx,Wh', vops='Vx,Wh', e='', ew='W0', ef=E4 + ' sae')
sse('66', '0F', 0x5A, 'CVTPD2PS', 'Vxmm,Wxmm', v=None)
vex('66', '0F', 0x5A, 'VCVTPD2PS', 'Vxmm,Wx', 'xy')
evx('66', '0F', 0x5A, 'VCVTPD2PS', 'Vh,Wx', 'xyz', 'W1', E8 + ' er')
sse('F3', '0F', 0x5A, 'CVTSS2SD', 'Vxmm,Wss', vl='lig', e='', ew='W0', ef='k z sae')
sse('F2', '0F', 0x5A, 'CVTSD2SS', 'Vxmm,Wsd', vl='lig', e='', ew='W1', ef='k z er')
sse('NP', '0F', 0x5B, 'CVTDQ2PS', 'Vx,Wx', vops='Vx,Wx', e='', ew='W0', ef=E4 + ' er')
sse('66', '0F', 0x5B, 'CVTPS2DQ', 'Vx,Wx', vops='Vx,Wx', e='', ew='W0', ef=E4 + ' er')
sse('F3', '0F', 0x5B, 'CVTTPS2DQ', 'Vx,Wx', vops='Vx,Wx', e='', ew='W0', ef=E4 + ' sae')
leg('66', '0F', 0xE6, 'CVTTPD2DQ', 'Vxmm,Wxmm')
leg('F2', '0F', 0xE6, 'CVTPD2DQ', 'Vxmm,Wxmm')
leg('F3', '0F', 0xE6, 'CVTDQ2PD', 'Vxmm,Wq')
vex('66', '0F', 0xE6, 'VCVTTPD2DQ', 'Vxmm,Wx', 'xy')
vex('F2', '0F', 0xE6, 'VCVTPD2DQ', 'Vxmm,Wx', 'xy')
vex('F3', '0F', 0xE6, 'VCVTDQ2PD', 'Vx,Wh', 'xy')
evx('66', '0F', 0xE6, 'VCVTTPD2DQ', 'Vh,Wx', 'xyz', 'W1', E8 + ' sae')
evx('F2', '0F', 0xE6, 'VCVTPD2DQ', 'Vh,Wx', 'xyz', 'W1', E8 + ' er')
evx('F3', '0F', 0xE6, 'VCVTDQ2PD', 'Vx,Wh', 'xyz', 'W0', E4)
sse('NP', '0F', 0xC2, 'CMPPS', 'Vx,Wx,Ib')
sse('66', '0F', 0xC2, 'CMPPD', 'Vx,Wx,Ib')
sse('F3', '0F', 0xC2, 'CMPSS', 'Vxmm,Wss,Ib', vl='lig')
sse('F2', '0F', 0xC2, 'CMPSD', 'Vxmm,Wsd,Ib', vl='lig')
evx('NP', '0F', 0xC2, 'VCMPPS', 'K,Hx,Wx,Ib', 'xyz', 'W0', 'k b4 sae')
evx('66', '0F', 0xC2, 'VCMPPD', 'K,Hx,Wx,Ib', 'xyz', 'W1', 'k b8 sae')
evx('F3', '0F', 0xC2, 'VCMPSS', 'K,Hxmm,Wss,Ib', 'lig', 'W0', 'k sae')
evx('F2', '0F', 0xC2, 'VCMPSD', 'K,Hxmm,Wsd,Ib', 'lig', 'W1', 'k sae')
sse('NP', '0F', 0xC6, 'SHUFPS', 'Vx,Wx,Ib', e='', ew='W0', ef=E4)
sse('66', '0F', 0xC6, 'SHUFPD', 'Vx,Wx,Ib', e='', ew='W1', ef=E8)
sse('66', '0F', 0x7C, 'HADDPD', 'Vx,Wx')
sse('F2', '0F', 0x7C, 'HADDPS', 'Vx,Wx')
sse('66', '0F', 0x7D, 'HSUBPD', 'Vx,Wx')
sse('F2', '0F', 0x7D, 'HSUBPS', 'Vx,Wx')
sse('66', '0F', 0xD0, 'ADDSUBPD', 'Vx,Wx')
sse('F2', '0F', 0xD0, 'ADDSUBPS', 'Vx,Wx')
leg('F2', '0F', 0xF0, 'LDDQU', 'Vx,Mx', 'm')
vex('F2', '0F', 0xF0, 'VLDDQU', 'Vx,Mx', modrm='m')

# ----- SSE2 integer forms of the MMX commands (66) and their VEX/EVEX forms ---------------------------
MMX_LIKE = [
    (0x60, 'PUNPCKLBW', 'W0', ''), (0x61, 'PUNPCKLWD', 'W0', ''), (0x62, 'PUNPCKLDQ', 'W0', 'b4'),
    (0x63, 'PACKSSWB', 'W0', ''), (0x64, 'PCMPGTB', None, ''), (0x65, 'PCMPGTW', None, ''),
    (0x66, 'PCMPGTD', None, ''), (0x67, 'PACKUSWB', 'W0', ''), (0x68, 'PUNPCKHBW', 'W0', ''),
    (0x69, 'PUNPCKHWD', 'W0', ''), (0x6A, 'PUNPCKHDQ', 'W0', 'b4'), (0x6B, 'PACKSSDW', 'W0', 'b4'),
    (0x74, 'PCMPEQB', None, ''), (0x75, 'PCMPEQW', None, ''), (0x76, 'PCMPEQD', None, ''),
    (0xD1, 'PSRLW', 'W0', 'm128'), (0xD2, 'PSRLD', 'W0', 'm128'), (0xD3, 'PSRLQ', 'W1', 'm128'),
    (0xD4, 'PADDQ', 'W1', 'b8'), (0xD5, 'PMULLW', 'W0', ''), (0xD8, 'PSUBUSB', 'W0', ''),
    (0xD9, 'PSUBUSW', 'W0', ''), (0xDA, 'PMINUB', 'W0', ''), (0xDB, 'PAND', 'no', ''),
    (0xDC, 'PADDUSB', 'W0', ''), (0xDD, 'PADDUSW', 'W0', ''), (0xDE, 'PMAXUB', 'W0', ''),
    (0xDF, 'PANDN', 'no', ''), (0xE0, 'PAVGB', 'W0', ''), (0xE1, 'PSRAW', 'W0', 'm128'),
    (0xE2, 'PSRAD', 'W0', 'm128'), (0xE3, 'PAVGW', 'W0', ''), (0xE4, 'PMULHUW', 'W0', ''),
    (0xE5, 'PMULHW', 'W0', ''), (0xE8, 'PSUBSB', 'W0', ''), (0xE9, 'PSUBSW', 'W0', ''),
    (0xEA, 'PMINSW', 'W0', ''), (0xEB, 'POR', 'no', ''), (0xEC, 'PADDSB', 'W0', ''),
    (0xED, 'PADDSW', 'W0', ''), (0xEE, 'PMAXSW', 'W0', ''), (0xEF, 'PXOR', 'no', ''),
    (0xF1, 'PSLLW', 'W0', 'm128'), (0xF2, 'PSLLD', 'W0', 'm128'), (0xF3, 'PSLLQ', 'W1', 'm128'),
    (0xF4, 'PMULUDQ', 'W1', 'b8'), (0xF5, 'PMADDWD', 'W0', ''), (0xF6, 'PSADBW', 'W0', 'nomask'),
    (0xF8, 'PSUBB', 'W0', ''), (0xF9, 'PSUBW', 'W0', ''), (0xFA, 'PSUBD', 'W0', 'b4'),
    (0xFB, 'PSUBQ', 'W1', 'b8'), (0xFC, 'PADDB', 'W0', ''), (0xFD, 'PADDW', 'W0', ''),
    (0xFE, 'PADDD', 'W0', 'b4'),
]
for op, name, w, extra in MMX_LIKE:
    if extra == 'm128':
        sse('66', '0F', op, name, 'Vx,Wxmm', vops='Vx,Hx,Wxmm')
        evx('66', '0F', op, 'V' + name, 'Vx,Hx,Wxmm', width=w)
        continue
    sse('66', '0F', op, name, 'Vx,Wx')
    if w is None:   # the EVEX compares write a mask register
        continue
    if w == 'no':   # the EVEX forms carry the element size in the name
        continue
    ef = 'k z' + (' ' + extra if extra in ('b4', 'b8') else '')
    if extra == 'nomask':
        ef = ''
    evx('66', '0F', op, 'V' + name, 'Vx,Hx,Wx', width=w if extra else '', evex=ef)
for op, name, el in ((0x64, 'PCMPGTB', ''), (0x65, 'PCMPGTW', ''), (0x66, 'PCMPGTD', 'b4'),
                     (0x74, 'PCMPEQB', ''), (0x75, 'PCMPEQW', ''), (0x76, 'PCMPEQD', 'b4')):
    evx('66', '0F', op, 'V' + name, 'K,Hx,Wx', width='W0' if el else '', evex='k ' + el)
for op, name in ((0xDB, 'PAND'), (0xDF, 'PANDN'), (0xEB, 'POR'), (0xEF, 'PXOR')):
    evx('66', '0F', op, 'V' + name + 'D', 'Vx,Hx,Wx', width='W0', evex=E4)
    evx('66', '0F', op, 'V' + name + 'Q', 'Vx,Hx,Wx', width='W1', evex=E8)
leg('NP', '0F', 0xD4, 'PADDQ', 'Pq,Qq', kind='ClassMmx')
leg('NP', '0F', 0xF4, 'PMULUDQ', 'Pq,Qq', kind='ClassMmx')
leg('NP', '0F', 0xFB, 'PSUBQ', 'Pq,Qq', kind='ClassMmx')
sse('66', '0F', 0x6C, 'PUNPCKLQDQ', 'Vx,Wx', e='', ew='W1', ef=E8)
sse('66', '0F', 0x6D, 'PUNPCKHQDQ', 'Vx,Wx', e='', ew='W1', ef=E8)
leg('66', '0F', 0x6E, 'MOVD', 'Vxmm,Ed')
leg('66', '0F', 0x7E, 'MOVD', 'Ed,Vxmm')
vex('66', '0F', 0x6E, 'VMOVD', 'Vxmm,Ed', 'x')
vex('66', '0F', 0x7E, 'VMOVD', 'Ed,Vxmm', 'x')
evx('66', '0F', 0x6E, 'VMOVD', 'Vxmm,Ed', 'x', '', '')
evx('66', '0F', 0x7E, 'VMOVD', 'Ed,Vxmm', 'x', '', '')
leg('F3', '0F', 0x7E, 'MOVQ', 'Vxmm,Wq')
leg('66', '0F', 0xD6, 'MOVQ', 'Wq,Vxmm')
vex('F3', '0F', 0x7E, 'VMOVQ', 'Vxmm,Wq', 'x')
vex('66', '0F', 0xD6, 'VMOVQ', 'Wq,Vxmm', 'x')
evx('F3', '0F', 0x7E, 'VMOVQ', 'Vxmm,Wq', 'x', 'W1', '')
evx('66', '0F', 0xD6, 'VMOVQ', 'Wq,Vxmm', 'x', 'W1', '')
leg('F2', '0F', 0xD6, 'MOVDQ2Q', 'Pq,Uxmm', 'r')
leg('F3', '0F', 0xD6, 'MOVQ2DQ', 'Vxmm,Qq', 'r')
sse('66', '0F', 0x6F, 'MOVDQA', 'Vx,Wx', vops='Vx,Wx')
sse('F3', '0F', 0x6F, 'MOVDQU', 'Vx,Wx', vops='Vx,Wx')
sse('66', '0F', 0x7F, 'MOVDQA', 'Wx,Vx', vops='Wx,Vx')
sse('F3', '0F', 0x7F, 'MOVDQU', 'Wx,Vx', vops='Wx,Vx')
evx('66', '0F', 0x6F, 'VMOVDQA32', 'Vx,Wx', width='W0')
evx('66', '0F', 0x6F, 'VMOVDQA64', 'Vx,Wx', width='W1')
evx('F3', '0F', 0x6F, 'VMOVDQU32', 'Vx,Wx', width='W0')
evx('F3', '0F', 0x6F, 'VMOVDQU64', 'Vx,Wx', width='W1')
evx('F2', '0F', 0x6F, 'VMOVDQU8', 'Vx,Wx', width='W0')
evx('F2', '0F', 0x6F, 'VMOVDQU16', 'Vx,Wx', width='W1')
evx('66', '0F', 0x7F, 'VMOVDQA32', 'Wx,Vx', width='W0')
evx('66', '0F', 0x7F, 'VMOVDQA64', 'Wx,Vx', width='W1')
evx('F3', '0F', 0x7F, 'VMOVDQU32', 'Wx,Vx', width='W0')
evx('F3', '0F', 0x7F, 'VMOVDQU64', 'Wx,Vx', width='W1')
evx('F2', '0F', 0x7F, 'VMOVDQU8', 'Wx,Vx', width='W0')
evx('F2', '0F', 0x7F, 'VMOVDQU16', 'Wx,Vx', width='W1')
sse('66', '0F', 0x70, 'PSHUFD', 'Vx,Wx,Ib', vops='Vx,Wx,Ib', e='', ew='W0', ef=E4)
sse('F3', '0F', 0x70, 'PSHUFHW', 'Vx,Wx,Ib', vops='Vx,Wx,Ib', e='')
sse('F2', '0F', 0x70, 'PSHUFLW', 'Vx,Wx,Ib', vops='Vx,Wx,Ib', e='')
for op, r, name, w in ((0x71, 2, 'PSRLW', ''), (0x71, 4, 'PSRAW', ''), (0x71, 6, 'PSLLW', ''),
                       (0x72, 2, 'PSRLD', 'W0'), (0x72, 4, 'PSRAD', 'W0'), (0x72, 6, 'PSLLD', 'W0'),
                       (0x73, 2, 'PSRLQ', 'W1'), (0x73, 3, 'PSRLDQ', ''), (0x73, 6, 'PSLLQ', 'W1'),
                       (0x73, 7, 'PSLLDQ', '')):
    leg('66', '0F', op, name, 'Ux,Ib', '/%dr' % r)
    vex('66', '0F', op, 'V' + name, 'Hx,Ux,Ib', modrm='/%dr' % r)
    evx('66', '0F', op, 'V' + name, 'Hx,Wx,Ib', width=w, modrm='/%d' % r,
        evex='' if name.endswith('DQ') else ('k z b4' if w == 'W0' else 'k z b8' if w else 'k z'))
evx('66', '0F', 0x72, 'VPRORD', 'Hx,Wx,Ib', width='W0', modrm='/0', evex=E4)
evx('66', '0F', 0x72, 'VPRORQ', 'Hx,Wx,Ib', width='W1', modrm='/0', evex=E8)
evx('66', '0F', 0x72, 'VPROLD', 'Hx,Wx,Ib', width='W0', modrm='/1', evex=E4)
evx('66', '0F', 0x72, 'VPROLQ', 'Hx,Wx,Ib', width='W1', modrm='/1', evex=E8)
evx('66', '0F', 0x72, 'VPSRAQ', 'Hx,Wx,Ib', width='W1', modrm='/4', evex=E8)
evx('66', '0F', 0xE2, 'VPSRAQ', 'Vx,Hx,Wxmm', width='W1')
leg('66', '0F', 0xC4, 'PINSRW', 'Vxmm,Erw,Ib')
leg('66', '0F', 0xC5, 'PEXTRW', 'Gd,Uxmm,Ib', 'r')
vex('66', '0F', 0xC4, 'VPINSRW', 'Vxmm,Hxmm,Erw,Ib', 'x')
vex('66', '0F', 0xC5, 'VPEXTRW', 'Gd,Uxmm,Ib', 'x', modrm='r')
evx('66', '0F', 0xC4, 'VPINSRW', 'Vxmm,Hxmm,Erw,Ib', 'x', evex='')
evx('66', '0F', 0xC5, 'VPEXTRW', 'Gd,Uxmm,Ib', 'x', evex='', modrm='r')
leg('66', '0F', 0xD7, 'PMOVMSKB', 'Gd,Ux', 'r')
vex('66', '0F', 0xD7, 'VPMOVMSKB', 'Gd,Ux', modrm='r')
leg('66', '0F', 0xE7, 'MOVNTDQ', 'Mx,Vx', 'm')
vex('66', '0F', 0xE7, 'VMOVNTDQ', 'Mx,Vx', modrm='m')
evx('66', '0F', 0xE7, 'VMOVNTDQ', 'Mx,Vx', width='W0', evex='', modrm='m')
leg('66', '0F', 0xF7, 'MASKMOVDQU', 'Vxmm,Uxmm', 'r')
vex('66', '0F', 0xF7, 'VMASKMOVDQU', 'Vxmm,Uxmm', 'x', modrm='r')

# ----- SSSE3 ------------------------------------------------------------------------------------
SSSE3 = [(0x00, 'PSHUFB'), (0x01, 'PHADDW'), (0x02, 'PHADDD'), (0x03, 'PHADDSW'),
         (0x04, 'PMADDUBSW'), (0x05, 'PHSUBW'), (0x06, 'PHSUBD'), (0x07, 'PHSUBSW'),
         (0x08, 'PSIGNB'), (0x09, 'PSIGNW'), (0x0A, 'PSIGND'), (0x0B, 'PMULHRSW'),
         (0x1C, 'PABSB'), (0x1D, 'PABSW'), (0x1E, 'PABSD')]
for op, name in SSSE3:
    unary = op >= 0x1C
    leg('NP', '0F38', op, name, 'Pq,Qq', kind='ClassMmx')
    sse('66', '0F38', op, name, 'Vx,Wx', vops='Vx,Wx' if unary else None)
    if op in (0x00, 0x04, 0x0B, 0x1C, 0x1D):
        evx('66', '0F38', op, 'V' + name, 'Vx,Wx' if unary else 'Vx,Hx,Wx')
evx('66', '0F38', 0x1E, 'VPABSD', 'Vx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x1F, 'VPABSQ', 'Vx,Wx', width='W1', evex=E8)
leg('NP', '0F3A', 0x0F, 'PALIGNR', 'Pq,Qq,Ib', kind='ClassMmx')
sse('66', '0F3A', 0x0F, 'PALIGNR', 'Vx,Wx,Ib', e='')

# ----- SSE4.1 and SSE4.2 -------------------------------------------------------------------------
sse('66', '0F38', 0x10, 'PBLENDVB', 'Vx,Wx', v=None)
sse('66', '0F38', 0x14, 'BLENDVPS', 'Vx,Wx', v=None)
sse('66', '0F38', 0x15, 'BLENDVPD', 'Vx,Wx', v=None)
sse('66', '0F38', 0x17, 'PTEST', 'Vx,Wx', vops='Vx,Wx')
for op, name, src in ((0x20, 'PMOVSXBW', 'h'), (0x21, 'PMOVSXBD', 'q4'), (0x22, 'PMOVSXBQ', 'e'),
                      (0x23, 'PMOVSXWD', 'h'), (0x24, 'PMOVSXWQ', 'q4'), (0x25, 'PMOVSXDQ', 'h'),
                      (0x30, 'PMOVZXBW', 'h'), (0x31, 'PMOVZXBD', 'q4'), (0x32, 'PMOVZXBQ', 'e'),
                      (0x33, 'PMOVZXWD', 'h'), (0x34, 'PMOVZXWQ', 'q4'), (0x35, 'PMOVZXDQ', 'h')):
    sse('66', '0F38', op, name, 'Vx,W' + src, vops='Vx,W' + src, e='')
sse('66', '0F38', 0x28, 'PMULDQ', 'Vx,Wx', e='', ew='W1', ef=E8)
sse('66', '0F38', 0x29, 'PCMPEQQ', 'Vx,Wx')
evx('66', '0F38', 0x29, 'VPCMPEQQ', 'K,Hx,Wx', width='W1', evex='k b8')
leg('66', '0F38', 0x2A, 'MOVNTDQA', 'Vx,Mx', 'm')
vex('66', '0F38', 0x2A, 'VMOVNTDQA', 'Vx,Mx', modrm='m')
evx('66', '0F38', 0x2A, 'VMOVNTDQA', 'Vx,Mx', width='W0', evex='', modrm='m')
sse('66', '0F38', 0x2B, 'PACKUSDW', 'Vx,Wx', e='', ew='W0', ef=E4)
sse('66', '0F38', 0x37, 'PCMPGTQ', 'Vx,Wx')
evx('66', '0F38', 0x37, 'VPCMPGTQ', 'K,Hx,Wx', width='W1', evex='k b8')
for op, name, ev in ((0x38, 'PMINSB', ''), (0x39, 'PMINSD', 'D'), (0x3A, 'PMINUW', ''),
                     (0x3B, 'PMINUD', 'D'), (0x3C, 'PMAXSB', ''), (0x3D, 'PMAXSD', 'D'),
                     (0x3E, 'PMAXUW', ''), (0x3F, 'PMAXUD', 'D'), (0x40, 'PMULLD', 'D')):
    sse('66', '0F38', op, name, 'Vx,Wx')
    if ev:
        evx('66', '0F38', op, 'V' + name, 'Vx,Hx,Wx', width='W0', evex=E4)
        evx('66', '0F38', op, 'V' + name[:-1] + 'Q', 'Vx,Hx,Wx', width='W1', evex=E8)
    else:
        evx('66', '0F38', op, 'V' + name, 'Vx,Hx,Wx')
sse('66', '0F38', 0x41, 'PHMINPOSUW', 'Vxmm,Wxmm', vl='x', vops='Vxmm,Wxmm')
sse('66', '0F3A', 0x08, 'ROUNDPS', 'Vx,Wx,Ib', vops='Vx,Wx,Ib')
sse('66', '0F3A', 0x09, 'ROUNDPD', 'Vx,Wx,Ib', vops='Vx,Wx,Ib')
sse('66', '0F3A', 0x0A, 'ROUNDSS', 'Vxmm,Wss,Ib', vl='lig')
sse('66', '0F3A', 0x0B, 'ROUNDSD', 'Vxmm,Wsd,Ib', vl='lig')
sse('66', '0F3A', 0x0C, 'BLENDPS', 'Vx,Wx,Ib')
sse('66', '0F3A', 0x0D, 'BLENDPD', 'Vx,Wx,Ib')
sse('66', '0F3A', 0x0E, 'PBLENDW', 'Vx,Wx,Ib')
leg('66', '0F3A', 0x14, 'PEXTRB', 'Erb,Vxmm,Ib')
leg('66', '0F3A', 0x15, 'PEXTRW', 'Erw,Vxmm,Ib')
leg('66', '0F3A', 0x16, 'PEXTRD', 'Ed,Vxmm,Ib')
leg('66', '0F3A', 0x17, 'EXTRACTPS', 'Ed,Vxmm,Ib')
leg('66', '0F3A', 0x20, 'PINSRB', 'Vxmm,Erb,Ib')
leg('66', '0F3A', 0x21, 'INSERTPS', 'Vxmm,Wss,Ib')
leg('66', '0F3A', 0x22, 'PINSRD', 'Vxmm,Ed,Ib')
for enc in (vex, evx):
    extra = {} if enc is vex else {'evex': ''}
    enc('66', '0F3A', 0x14, 'VPEXTRB', 'Erb,Vxmm,Ib', 'x', **extra)
    enc('66', '0F3A', 0x15, 'VPEXTRW', 'Erw,Vxmm,Ib', 'x', **extra)
    enc('66', '0F3A', 0x16, 'VPEXTRD', 'Ed,Vxmm,Ib', 'x', '', **extra)
    enc('66', '0F3A', 0x17, 'VEXTRACTPS', 'Ed,Vxmm,Ib', 'x', **extra)
    enc('66', '0F3A', 0x20, 'VPINSRB', 'Vxmm,Hxmm,Erb,Ib', 'x', **extra)
    enc('66', '0F3A', 0x21, 'VINSERTPS', 'Vxmm,Hxmm,Wss,Ib', 'x', **extra)
    enc('66', '0F3A', 0x22, 'VPINSRD', 'Vxmm,Hxmm,Ed,Ib', 'x', '', **extra)
sse('66', '0F3A', 0x40, 'DPPS', 'Vx,Wx,Ib')
sse('66', '0F3A', 0x41, 'DPPD', 'Vxmm,Wxmm,Ib', vl='x')
sse('66', '0F3A', 0x42, 'MPSADBW', 'Vx,Wx,Ib')
sse('66', '0F3A', 0x60, 'PCMPESTRM', 'Vxmm,Wxmm,Ib', vl='x', vops='Vxmm,Wxmm,Ib')
sse('66', '0F3A', 0x61, 'PCMPESTRI', 'Vxmm,Wxmm,Ib', vl='x', vops='Vxmm,Wxmm,Ib')
sse('66', '0F3A', 0x62, 'PCMPISTRM', 'Vxmm,Wxmm,Ib', vl='x', vops='Vxmm,Wxmm,Ib')
sse('66', '0F3A', 0x63, 'PCMPISTRI', 'Vxmm,Wxmm,Ib', vl='x', vops='Vxmm,Wxmm,Ib')

# ----- AES, PCLMULQDQ, SHA -------------------------------------------------------------------------
for op, name in ((0xDC, 'AESENC'), (0xDD, 'AESENCLAST'), (0xDE, 'AESDEC'), (0xDF, 'AESDECLAST')):
    sse('66', '0F38', op, name, 'Vx,Wx')
    evx('66', '0F38', op, 'V' + name, 'Vx,Hx,Wx', evex='')
sse('66', '0F38', 0xDB, 'AESIMC', 'Vxmm,Wxmm', vl='x', vops='Vxmm,Wxmm')
sse('66', '0F3A', 0xDF, 'AESKEYGENASSIST', 'Vxmm,Wxmm,Ib', vl='x', vops='Vxmm,Wxmm,Ib')
sse('66', '0F3A', 0x44, 'PCLMULQDQ', 'Vx,Wx,Ib')
evx('66', '0F3A', 0x44, 'VPCLMULQDQ', 'Vx,Hx,Wx,Ib', evex='')
leg('NP', '0F3A', 0xCC, 'SHA1RNDS4', 'Vxmm,Wxmm,Ib')
leg('NP', '0F38', 0xC8, 'SHA1NEXTE', 'Vxmm,Wxmm')
leg('NP', '0F38', 0xC9, 'SHA1MSG1', 'Vxmm,Wxmm')
leg('NP', '0F38', 0xCA, 'SHA1MSG2', 'Vxmm,Wxmm')
leg('NP', '0F38', 0xCB, 'SHA256RNDS2', 'Vxmm,Wxmm')
leg('NP', '0F38', 0xCC, 'SHA256MSG1', 'Vxmm,Wxmm')
leg('NP', '0F38', 0xCD, 'SHA256MSG2', 'Vxmm,Wxmm')

# ----- GFNI
sse('66', '0F38', 0xCF, 'GF2P8MULB', 'Vx,Wx', e='', ew='W0')
sse('66', '0F3A', 0xCE, 'GF2P8AFFINEQB', 'Vx,Wx,Ib', vw='W1', e='', ew='W1', ef=E8)
sse('66', '0F3A', 0xCF, 'GF2P8AFFINEINVQB', 'Vx,Wx,Ib', vw='W1', e='', ew='W1', ef=E8)

# ----- AVX and AVX2 without a legacy form ------------------------------------------------------------
vex('NP', '0F', 0x77, 'VZEROUPPER', '', 'x')
vex('NP', '0F', 0x77, 'VZEROALL', '', 'y')
vex('NP', '0F', 0xAE, 'VLDMXCSR', 'Md', 'lig', modrm='/2m')
vex('NP', '0F', 0xAE, 'VSTMXCSR', 'Md', 'lig', modrm='/3m')
vex('66', '0F3A', 0x4A, 'VBLENDVPS', 'Vx,Hx,Wx,Lx', width='W0')
vex('66', '0F3A', 0x4B, 'VBLENDVPD', 'Vx,Hx,Wx,Lx', width='W0')
vex('66', '0F3A', 0x4C, 'VPBLENDVB', 'Vx,Hx,Wx,Lx', width='W0')
vex('66', '0F38', 0x18, 'VBROADCASTSS', 'Vx,Wss', width='W0')
vex('66', '0F38', 0x19, 'VBROADCASTSD', 'Vx,Wsd', 'y', 'W0')
vex('66', '0F38', 0x1A, 'VBROADCASTF128', 'Vx,Mxmm', 'y', 'W0', modrm='m')
vex('66', '0F38', 0x5A, 'VBROADCASTI128', 'Vx,Mxmm', 'y', 'W0', modrm='m')
vex('66', '0F38', 0x58, 'VPBROADCASTD', 'Vx,Wd', width='W0')
vex('66', '0F38', 0x59, 'VPBROADCASTQ', 'Vx,Wq', width='W0')
vex('66', '0F38', 0x78, 'VPBROADCASTB', 'Vx,Wb', width='W0')
vex('66', '0F38', 0x79, 'VPBROADCASTW', 'Vx,Ww', width='W0')
vex('66', '0F3A', 0x18, 'VINSERTF128', 'Vx,Hx,Wxmm,Ib', 'y', 'W0')
vex('66', '0F3A', 0x19, 'VEXTRACTF128', 'Wxmm,Vx,Ib', 'y', 'W0')
vex('66', '0F3A', 0x38, 'VINSERTI128', 'Vx,Hx,Wxmm,Ib', 'y', 'W0')
vex('66', '0F3A', 0x39, 'VEXTRACTI128', 'Wxmm,Vx,Ib', 'y', 'W0')
vex('66', '0F3A', 0x06, 'VPERM2F128', 'Vx,Hx,Wx,Ib', 'y', 'W0')
vex('66', '0F3A', 0x46, 'VPERM2I128', 'Vx,Hx,Wx,Ib', 'y', 'W0')
vex('66', '0F3A', 0x04, 'VPERMILPS', 'Vx,Wx,Ib', width='W0')
vex('66', '0F3A', 0x05, 'VPERMILPD', 'Vx,Wx,Ib', width='W0')
vex('66', '0F38', 0x0C, 'VPERMILPS', 'Vx,Hx,Wx', width='W0')
vex('66', '0F38', 0x0D, 'VPERMILPD', 'Vx,Hx,Wx', width='W0')
vex('66', '0F38', 0x0E, 'VTESTPS', 'Vx,Wx', width='W0')
vex('66', '0F38', 0x0F, 'VTESTPD', 'Vx,Wx', width='W0')
vex('66', '0F38', 0x16, 'VPERMPS', 'Vx,Hx,Wx', 'y', 'W0')
vex('66', '0F38', 0x36, 'VPERMD', 'Vx,Hx,Wx', 'y', 'W0')
vex('66', '0F3A', 0x00, 'VPERMQ', 'Vx,Wx,Ib', 'y', 'W1')
vex('66', '0F3A', 0x01, 'VPERMPD', 'Vx,Wx,Ib', 'y', 'W1')
vex('66', '0F3A', 0x02, 'VPBLENDD', 'Vx,Hx,Wx,Ib', width='W0')
vex('66', '0F38', 0x2C, 'VMASKMOVPS', 'Vx,Hx,Mx', width='W0', modrm='m')
vex('66', '0F38', 0x2D, 'VMASKMOVPD', 'Vx,Hx,Mx', width='W0', modrm='m')
vex('66', '0F38', 0x2E, 'VMASKMOVPS', 'Mx,Hx,Vx', width='W0', modrm='m')
vex('66', '0F38', 0x2F, 'VMASKMOVPD', 'Mx,Hx,Vx', width='W0', modrm='m')
vex('66', '0F38', 0x8C, 'VPMASKMOVD', 'Vx,Hx,Mx', width='W0', modrm='m')
vex('66', '0F38', 0x8C, 'VPMASKMOVQ', 'Vx,Hx,Mx', width='W1', modrm='m')
vex('66', '0F38', 0x8E, 'VPMASKMOVD', 'Mx,Hx,Vx', width='W0', modrm='m')
vex('66', '0F38', 0x8E, 'VPMASKMOVQ', 'Mx,Hx,Vx', width='W1', modrm='m')
for op, name, w in ((0x45, 'VPSRLVD', 'W0'), (0x45, 'VPSRLVQ', 'W1'), (0x46, 'VPSRAVD', 'W0'),
                    (0x47, 'VPSLLVD', 'W0'), (0x47, 'VPSLLVQ', 'W1')):
    vex('66', '0F38', op, name, 'Vx,Hx,Wx', width=w)
    evx('66', '0F38', op, name, 'Vx,Hx,Wx', width=w, evex=E4 if w == 'W0' else E8)
evx('66', '0F38', 0x46, 'VPSRAVQ', 'Vx,Hx,Wx', width='W1', evex=E8)
vex('66', '0F38', 0x90, 'VPGATHERDD', 'Vx,VS4,Hx', width='W0', modrm='m')
vex('66', '0F38', 0x90, 'VPGATHERDQ', 'Vx,VSH8,Hx', width='W1', modrm='m')
vex('66', '0F38', 0x91, 'VPGATHERQD', 'Vh,VS4,Hh', width='W0', modrm='m')
vex('66', '0F38', 0x91, 'VPGATHERQQ', 'Vx,VS8,Hx', width='W1', modrm='m')
vex('66', '0F38', 0x92, 'VGATHERDPS', 'Vx,VS4,Hx', width='W0', modrm='m')
vex('66', '0F38', 0x92, 'VGATHERDPD', 'Vx,VSH8,Hx', width='W1', modrm='m')
vex('66', '0F38', 0x93, 'VGATHERQPS', 'Vh,VS4,Hh', width='W0', modrm='m')
vex('66', '0F38', 0x93, 'VGATHERQPD', 'Vx,VS8,Hx', width='W1', modrm='m')
# F16C
vex('66', '0F38', 0x13, 'VCVTPH2PS', 'Vx,Wh', width='W0')
vex('66', '0F3A', 0x1D, 'VCVTPS2PH', 'Wh,Vx,Ib', width='W0')
evx('66', '0F38', 0x13, 'VCVTPH2PS', 'Vx,Wh', width='W0', evex='k z sae')
evx('66', '0F3A', 0x1D, 'VCVTPS2PH', 'Wh,Vx,Ib', width='W0', evex='k z sae')
# FMA: 96-9F, A6-AF, B6-BF with the orders 132, 213, 231.
FMA_PACKED = {0x6: 'FMADDSUB', 0x7: 'FMSUBADD', 0x8: 'FMADD', 0xA: 'FMSUB', 0xC: 'FNMADD',
              0xE: 'FNMSUB'}
for base, order in ((0x90, '132'), (0xA0, '213'), (0xB0, '231')):
    for low, name in FMA_PACKED.items():
        for w, suffix, b in (('W0', 'PS', 'b4'), ('W1', 'PD', 'b8')):
            m = 'V' + name + order + suffix
            vex('66', '0F38', base + low, m, 'Vx,Hx,Wx', width=w)
            evx('66', '0F38', base + low, m, 'Vx,Hx,Wx', width=w, evex='k z er ' + b)
        if low in (0x8, 0xA, 0xC, 0xE):
            for w, suffix, src in (('W0', 'SS', 'Wss'), ('W1', 'SD', 'Wsd')):
                m = 'V' + name + order + suffix
                vex('66', '0F38', base + low + 1, m, 'Vxmm,Hxmm,' + src, 'lig', w)
                evx('66', '0F38', base + low + 1, m, 'Vxmm,Hxmm,' + src, 'lig', w, 'k z er')

# FMA4 (AMD): the fourth operand in an immediate; W1 swaps the last two sources.
FMA4 = {0x5C: 'VFMADDSUBPS', 0x5D: 'VFMADDSUBPD', 0x5E: 'VFMSUBADDPS', 0x5F: 'VFMSUBADDPD',
        0x68: 'VFMADDPS', 0x69: 'VFMADDPD', 0x6A: 'VFMADDSS', 0x6B: 'VFMADDSD',
        0x6C: 'VFMSUBPS', 0x6D: 'VFMSUBPD', 0x6E: 'VFMSUBSS', 0x6F: 'VFMSUBSD',
        0x78: 'VFNMADDPS', 0x79: 'VFNMADDPD', 0x7A: 'VFNMADDSS', 0x7B: 'VFNMADDSD',
        0x7C: 'VFNMSUBPS', 0x7D: 'VFNMSUBPD', 0x7E: 'VFNMSUBSS', 0x7F: 'VFNMSUBSD'}
for op, name in FMA4.items():
    scalar = name.endswith('SS') or name.endswith('SD')
    w = 'Wss' if name.endswith('SS') else 'Wsd' if name.endswith('SD') else 'Wx'
    v, h, l = ('Vxmm', 'Hxmm', 'Lxmm') if scalar else ('Vx', 'Hx', 'Lx')
    vl = 'lig' if scalar else 'xy'
    vex('66', '0F3A', op, name, ','.join((v, h, w, l)), vl, 'W0')
    vex('66', '0F3A', op, name, ','.join((v, h, l, w)), vl, 'W1')

# ----- XOP (AMD): 8F with the maps 8, 9 and A; W1 swaps the last two sources.
for op, name in ((0x85, 'VPMACSSWW'), (0x86, 'VPMACSSWD'), (0x87, 'VPMACSSDQL'), (0x8E, 'VPMACSSDD'),
                 (0x8F, 'VPMACSSDQH'), (0x95, 'VPMACSWW'), (0x96, 'VPMACSWD'), (0x97, 'VPMACSDQL'),
                 (0x9E, 'VPMACSDD'), (0x9F, 'VPMACSDQH'), (0xA6, 'VPMADCSSWD'), (0xB6, 'VPMADCSWD')):
    xop('X8', op, name, 'Vxmm,Hxmm,Wxmm,Lxmm', width='W0')
xop('X8', 0xA2, 'VPCMOV', 'Vx,Hx,Wx,Lx', 'xy', 'W0')
xop('X8', 0xA2, 'VPCMOV', 'Vx,Hx,Lx,Wx', 'xy', 'W1')
xop('X8', 0xA3, 'VPPERM', 'Vxmm,Hxmm,Wxmm,Lxmm', width='W0')
xop('X8', 0xA3, 'VPPERM', 'Vxmm,Hxmm,Lxmm,Wxmm', width='W1')
for i, t in enumerate('BWDQ'):
    xop('X8', 0xC0 + i, 'VPROT' + t, 'Vxmm,Wxmm,Ib', width='W0')
    xop('X8', 0xCC + i, 'VPCOM' + t, 'Vxmm,Hxmm,Wxmm,Ib', width='W0')
    xop('X8', 0xEC + i, 'VPCOMU' + t, 'Vxmm,Hxmm,Wxmm,Ib', width='W0')
    for base, name in ((0x90, 'VPROT'), (0x94, 'VPSHL'), (0x98, 'VPSHA')):
        xop('X9', base + i, name + t, 'Vxmm,Wxmm,Hxmm', width='W0')
        xop('X9', base + i, name + t, 'Vxmm,Hxmm,Wxmm', width='W1')
xop('X9', 0x80, 'VFRCZPS', 'Vx,Wx', 'xy', 'W0')
xop('X9', 0x81, 'VFRCZPD', 'Vx,Wx', 'xy', 'W0')
xop('X9', 0x82, 'VFRCZSS', 'Vxmm,Wss', width='W0')
xop('X9', 0x83, 'VFRCZSD', 'Vxmm,Wsd', width='W0')
for op, name in ((0xC1, 'VPHADDBW'), (0xC2, 'VPHADDBD'), (0xC3, 'VPHADDBQ'), (0xC6, 'VPHADDWD'),
                 (0xC7, 'VPHADDWQ'), (0xCB, 'VPHADDDQ'), (0xD1, 'VPHADDUBW'), (0xD2, 'VPHADDUBD'),
                 (0xD3, 'VPHADDUBQ'), (0xD6, 'VPHADDUWD'), (0xD7, 'VPHADDUWQ'), (0xDB, 'VPHADDUDQ'),
                 (0xE1, 'VPHSUBBW'), (0xE2, 'VPHSUBWD'), (0xE3, 'VPHSUBDQ')):
    xop('X9', op, name, 'Vxmm,Wxmm', width='W0')
for r, name in ((1, 'BLCFILL'), (2, 'BLSFILL'), (3, 'BLCS'), (4, 'TZMSK'), (5, 'BLCIC'),
                (6, 'BLSIC'), (7, 'T1MSKC')):
    xop('X9', 0x01, name, 'Bd,Ed', modrm='/%d' % r, kind='ClassPlain')
xop('X9', 0x02, 'BLCMSK', 'Bd,Ed', modrm='/1', kind='ClassPlain')
xop('X9', 0x02, 'BLCI', 'Bd,Ed', modrm='/6', kind='ClassPlain')

# ----- BMI1, BMI2 --------------------------------------------------------------------------------
vex('NP', '0F38', 0xF2, 'ANDN', 'Gd,Bd,Ed', 'x', '', kind='ClassPlain')
vex('NP', '0F38', 0xF3, 'BLSR', 'Bd,Ed', 'x', '', '/1', kind='ClassPlain')
vex('NP', '0F38', 0xF3, 'BLSMSK', 'Bd,Ed', 'x', '', '/2', kind='ClassPlain')
vex('NP', '0F38', 0xF3, 'BLSI', 'Bd,Ed', 'x', '', '/3', kind='ClassPlain')
vex('NP', '0F38', 0xF7, 'BEXTR', 'Gd,Ed,Bd', 'x', '', kind='ClassPlain')
vex('NP', '0F38', 0xF5, 'BZHI', 'Gd,Ed,Bd', 'x', '', kind='ClassPlain')
vex('F2', '0F38', 0xF5, 'PDEP', 'Gd,Bd,Ed', 'x', '', kind='ClassPlain')
vex('F3', '0F38', 0xF5, 'PEXT', 'Gd,Bd,Ed', 'x', '', kind='ClassPlain')
vex('F2', '0F38', 0xF6, 'MULX', 'Gd,Bd,Ed', 'x', '', kind='ClassPlain')
vex('F2', '0F3A', 0xF0, 'RORX', 'Gd,Ed,Ib', 'x', '', kind='ClassPlain')
vex('F3', '0F38', 0xF7, 'SARX', 'Gd,Ed,Bd', 'x', '', kind='ClassPlain')
vex('66', '0F38', 0xF7, 'SHLX', 'Gd,Ed,Bd', 'x', '', kind='ClassPlain')
vex('F2', '0F38', 0xF7, 'SHRX', 'Gd,Ed,Bd', 'x', '', kind='ClassPlain')

# ----- AVX-512 without a legacy or VEX form ------------------------------------------------------------
evx('66', '0F38', 0x18, 'VBROADCASTSS', 'Vx,Wss', width='W0', evex='k z')
evx('66', '0F38', 0x19, 'VBROADCASTSD', 'Vx,Wsd', 'yz', 'W1', 'k z')
evx('66', '0F38', 0x58, 'VPBROADCASTD', 'Vx,Wd', width='W0')
evx('66', '0F38', 0x59, 'VPBROADCASTQ', 'Vx,Wq', width='W1')
evx('66', '0F38', 0x78, 'VPBROADCASTB', 'Vx,Wb', width='W0')
evx('66', '0F38', 0x79, 'VPBROADCASTW', 'Vx,Ww', width='W0')
evx('66', '0F38', 0x7A, 'VPBROADCASTB', 'Vx,Ed', width='W0', modrm='r')
evx('66', '0F38', 0x7B, 'VPBROADCASTW', 'Vx,Ed', width='W0', modrm='r')
evx('66', '0F38', 0x7C, 'VPBROADCASTD', 'Vx,Ed', width='W0', modrm='r')
evx('66', '0F38', 0x1A, 'VBROADCASTF32X4', 'Vx,Mxmm', 'yz', 'W0', modrm='m')
evx('66', '0F38', 0x5A, 'VBROADCASTI32X4', 'Vx,Mxmm', 'yz', 'W0', modrm='m')
evx('66', '0F38', 0x1B, 'VBROADCASTF64X4', 'Vx,Mymm', 'z', 'W1', modrm='m')
evx('66', '0F38', 0x5B, 'VBROADCASTI64X4', 'Vx,Mymm', 'z', 'W1', modrm='m')
evx('66', '0F3A', 0x18, 'VINSERTF32X4', 'Vx,Hx,Wxmm,Ib', 'yz', 'W0')
evx('66', '0F3A', 0x38, 'VINSERTI32X4', 'Vx,Hx,Wxmm,Ib', 'yz', 'W0')
evx('66', '0F3A', 0x1A, 'VINSERTF64X4', 'Vx,Hx,Wymm,Ib', 'z', 'W1')
evx('66', '0F3A', 0x3A, 'VINSERTI64X4', 'Vx,Hx,Wymm,Ib', 'z', 'W1')
evx('66', '0F3A', 0x19, 'VEXTRACTF32X4', 'Wxmm,Vx,Ib', 'yz', 'W0')
evx('66', '0F3A', 0x39, 'VEXTRACTI32X4', 'Wxmm,Vx,Ib', 'yz', 'W0')
evx('66', '0F3A', 0x1B, 'VEXTRACTF64X4', 'Wymm,Vx,Ib', 'z', 'W1')
evx('66', '0F3A', 0x3B, 'VEXTRACTI64X4', 'Wymm,Vx,Ib', 'z', 'W1')
evx('66', '0F3A', 0x1B, 'VEXTRACTF32X8', 'Wymm,Vx,Ib', 'z', 'W0')
evx('66', '0F3A', 0x3B, 'VEXTRACTI32X8', 'Wymm,Vx,Ib', 'z', 'W0')
evx('66', '0F3A', 0x1A, 'VINSERTF32X8', 'Vx,Hx,Wymm,Ib', 'z', 'W0')
evx('66', '0F3A', 0x3A, 'VINSERTI32X8', 'Vx,Hx,Wymm,Ib', 'z', 'W0')
evx('66', '0F3A', 0x19, 'VEXTRACTF64X2', 'Wxmm,Vx,Ib', 'yz', 'W1')
evx('66', '0F3A', 0x39, 'VEXTRACTI64X2', 'Wxmm,Vx,Ib', 'yz', 'W1')
evx('66', '0F3A', 0x18, 'VINSERTF64X2', 'Vx,Hx,Wxmm,Ib', 'yz', 'W1')
evx('66', '0F3A', 0x38, 'VINSERTI64X2', 'Vx,Hx,Wxmm,Ib', 'yz', 'W1')
evx('66', '0F3A', 0x25, 'VPTERNLOGD', 'Vx,Hx,Wx,Ib', width='W0', evex=E4)
evx('66', '0F3A', 0x25, 'VPTERNLOGQ', 'Vx,Hx,Wx,Ib', width='W1', evex=E8)
evx('66', '0F3A', 0x03, 'VALIGND', 'Vx,Hx,Wx,Ib', width='W0', evex=E4)
evx('66', '0F3A', 0x03, 'VALIGNQ', 'Vx,Hx,Wx,Ib', width='W1', evex=E8)
evx('66', '0F3A', 0x00, 'VPERMQ', 'Vx,Wx,Ib', 'yz', 'W1', E8)
evx('66', '0F3A', 0x01, 'VPERMPD', 'Vx,Wx,Ib', 'yz', 'W1', E8)
evx('66', '0F38', 0x36, 'VPERMD', 'Vx,Hx,Wx', 'yz', 'W0', E4)
evx('66', '0F38', 0x36, 'VPERMQ', 'Vx,Hx,Wx', 'yz', 'W1', E8)
evx('66', '0F38', 0x16, 'VPERMPS', 'Vx,Hx,Wx', 'yz', 'W0', E4)
evx('66', '0F38', 0x16, 'VPERMPD', 'Vx,Hx,Wx', 'yz', 'W1', E8)
evx('66', '0F38', 0x8D, 'VPERMB', 'Vx,Hx,Wx', width='W0')
evx('66', '0F38', 0x8D, 'VPERMW', 'Vx,Hx,Wx', width='W1')
evx('66', '0F38', 0x0C, 'VPERMILPS', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x0D, 'VPERMILPD', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F3A', 0x04, 'VPERMILPS', 'Vx,Wx,Ib', width='W0', evex=E4)
evx('66', '0F3A', 0x05, 'VPERMILPD', 'Vx,Wx,Ib', width='W1', evex=E8)
for op, name in ((0x75, 'VPERMI2'), (0x7D, 'VPERMT2')):
    evx('66', '0F38', op, name + 'B', 'Vx,Hx,Wx', width='W0')
    evx('66', '0F38', op, name + 'W', 'Vx,Hx,Wx', width='W1')
    evx('66', '0F38', op + 1, name + 'D', 'Vx,Hx,Wx', width='W0', evex=E4)
    evx('66', '0F38', op + 1, name + 'Q', 'Vx,Hx,Wx', width='W1', evex=E8)
    evx('66', '0F38', op + 2, name + 'PS', 'Vx,Hx,Wx', width='W0', evex=E4)
    evx('66', '0F38', op + 2, name + 'PD', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x64, 'VPBLENDMD', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x64, 'VPBLENDMQ', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x65, 'VBLENDMPS', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x65, 'VBLENDMPD', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x66, 'VPBLENDMB', 'Vx,Hx,Wx', width='W0')
evx('66', '0F38', 0x66, 'VPBLENDMW', 'Vx,Hx,Wx', width='W1')
evx('66', '0F38', 0x26, 'VPTESTMB', 'K,Hx,Wx', width='W0', evex='k')
evx('66', '0F38', 0x26, 'VPTESTMW', 'K,Hx,Wx', width='W1', evex='k')
evx('66', '0F38', 0x27, 'VPTESTMD', 'K,Hx,Wx', width='W0', evex='k b4')
evx('66', '0F38', 0x27, 'VPTESTMQ', 'K,Hx,Wx', width='W1', evex='k b8')
evx('F3', '0F38', 0x26, 'VPTESTNMB', 'K,Hx,Wx', width='W0', evex='k')
evx('F3', '0F38', 0x26, 'VPTESTNMW', 'K,Hx,Wx', width='W1', evex='k')
evx('F3', '0F38', 0x27, 'VPTESTNMD', 'K,Hx,Wx', width='W0', evex='k b4')
evx('F3', '0F38', 0x27, 'VPTESTNMQ', 'K,Hx,Wx', width='W1', evex='k b8')
evx('F3', '0F38', 0x29, 'VPMOVB2M', 'K,Ux', width='W0', evex='', modrm='r')
evx('F3', '0F38', 0x29, 'VPMOVW2M', 'K,Ux', width='W1', evex='', modrm='r')
evx('F3', '0F38', 0x39, 'VPMOVD2M', 'K,Ux', width='W0', evex='', modrm='r')
evx('F3', '0F38', 0x39, 'VPMOVQ2M', 'K,Ux', width='W1', evex='', modrm='r')
evx('F3', '0F38', 0x28, 'VPMOVM2B', 'Vx,KR', width='W0', evex='', modrm='r')
evx('F3', '0F38', 0x28, 'VPMOVM2W', 'Vx,KR', width='W1', evex='', modrm='r')
evx('F3', '0F38', 0x38, 'VPMOVM2D', 'Vx,KR', width='W0', evex='', modrm='r')
evx('F3', '0F38', 0x38, 'VPMOVM2Q', 'Vx,KR', width='W1', evex='', modrm='r')
for op, cmp in ((0x1E, 'VPCMPU'), (0x1F, 'VPCMP')):
    evx('66', '0F3A', op, cmp + 'D', 'K,Hx,Wx,Ib', width='W0', evex='k b4')
    evx('66', '0F3A', op, cmp + 'Q', 'K,Hx,Wx,Ib', width='W1', evex='k b8')
for op, cmp in ((0x3E, 'VPCMPU'), (0x3F, 'VPCMP')):
    evx('66', '0F3A', op, cmp + 'B', 'K,Hx,Wx,Ib', width='W0', evex='k')
    evx('66', '0F3A', op, cmp + 'W', 'K,Hx,Wx,Ib', width='W1', evex='k')
# Down-converting moves (F3 0F38 10-15, 20-25, 30-35).
for op, name, part in ((0x30, 'VPMOVWB', 'h'), (0x31, 'VPMOVDB', 'q4'), (0x32, 'VPMOVQB', 'e'),
                       (0x33, 'VPMOVDW', 'h'), (0x34, 'VPMOVQW', 'q4'), (0x35, 'VPMOVQD', 'h'),
                       (0x20, 'VPMOVSWB', 'h'), (0x21, 'VPMOVSDB', 'q4'), (0x22, 'VPMOVSQB', 'e'),
                       (0x23, 'VPMOVSDW', 'h'), (0x24, 'VPMOVSQW', 'q4'), (0x25, 'VPMOVSQD', 'h'),
                       (0x10, 'VPMOVUSWB', 'h'), (0x11, 'VPMOVUSDB', 'q4'), (0x12, 'VPMOVUSQB', 'e'),
                       (0x13, 'VPMOVUSDW', 'h'), (0x14, 'VPMOVUSQW', 'q4'), (0x15, 'VPMOVUSQD', 'h')):
    evx('F3', '0F38', op, name, 'W' + part + ',Vx', width='W0')
evx('66', '0F38', 0xC4, 'VPCONFLICTD', 'Vx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0xC4, 'VPCONFLICTQ', 'Vx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x44, 'VPLZCNTD', 'Vx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x44, 'VPLZCNTQ', 'Vx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x88, 'VEXPANDPS', 'Vx,Wx', width='W0', evex='k z el')
evx('66', '0F38', 0x88, 'VEXPANDPD', 'Vx,Wx', width='W1', evex='k z el')
evx('66', '0F38', 0x89, 'VPEXPANDD', 'Vx,Wx', width='W0', evex='k z el')
evx('66', '0F38', 0x89, 'VPEXPANDQ', 'Vx,Wx', width='W1', evex='k z el')
evx('66', '0F38', 0x8A, 'VCOMPRESSPS', 'Wx,Vx', width='W0', evex='k z el')
evx('66', '0F38', 0x8A, 'VCOMPRESSPD', 'Wx,Vx', width='W1', evex='k z el')
evx('66', '0F38', 0x8B, 'VPCOMPRESSD', 'Wx,Vx', width='W0', evex='k z el')
evx('66', '0F38', 0x8B, 'VPCOMPRESSQ', 'Wx,Vx', width='W1', evex='k z el')
evx('66', '0F38', 0x90, 'VPGATHERDD', 'Vx,VS4', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0x90, 'VPGATHERDQ', 'Vx,VSH8', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0x91, 'VPGATHERQD', 'Vh,VS4', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0x91, 'VPGATHERQQ', 'Vx,VS8', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0x92, 'VGATHERDPS', 'Vx,VS4', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0x92, 'VGATHERDPD', 'Vx,VSH8', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0x93, 'VGATHERQPS', 'Vh,VS4', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0x93, 'VGATHERQPD', 'Vx,VS8', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0xA0, 'VPSCATTERDD', 'VS4,Vx', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0xA0, 'VPSCATTERDQ', 'VSH8,Vx', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0xA1, 'VPSCATTERQD', 'VS4,Vh', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0xA1, 'VPSCATTERQQ', 'VS8,Vx', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0xA2, 'VSCATTERDPS', 'VS4,Vx', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0xA2, 'VSCATTERDPD', 'VSH8,Vx', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0xA3, 'VSCATTERQPS', 'VS4,Vh', width='W0', evex='k kr', modrm='m')
evx('66', '0F38', 0xA3, 'VSCATTERQPD', 'VS8,Vx', width='W1', evex='k kr', modrm='m')
evx('66', '0F38', 0x4C, 'VRCP14PS', 'Vx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x4C, 'VRCP14PD', 'Vx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x4E, 'VRSQRT14PS', 'Vx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x4E, 'VRSQRT14PD', 'Vx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x2C, 'VSCALEFPS', 'Vx,Hx,Wx', width='W0', evex=E4 + ' er')
evx('66', '0F38', 0x2C, 'VSCALEFPD', 'Vx,Hx,Wx', width='W1', evex=E8 + ' er')
evx('66', '0F38', 0x42, 'VGETEXPPS', 'Vx,Wx', width='W0', evex=E4 + ' sae')
evx('66', '0F38', 0x42, 'VGETEXPPD', 'Vx,Wx', width='W1', evex=E8 + ' sae')
evx('66', '0F3A', 0x26, 'VGETMANTPS', 'Vx,Wx,Ib', width='W0', evex=E4 + ' sae')
evx('66', '0F3A', 0x26, 'VGETMANTPD', 'Vx,Wx,Ib', width='W1', evex=E8 + ' sae')
evx('66', '0F3A', 0x08, 'VRNDSCALEPS', 'Vx,Wx,Ib', width='W0', evex=E4 + ' sae')
evx('66', '0F3A', 0x09, 'VRNDSCALEPD', 'Vx,Wx,Ib', width='W1', evex=E8 + ' sae')
evx('66', '0F3A', 0x0A, 'VRNDSCALESS', 'Vxmm,Hxmm,Wss,Ib', 'lig', 'W0', 'k z sae')
evx('66', '0F3A', 0x0B, 'VRNDSCALESD', 'Vxmm,Hxmm,Wsd,Ib', 'lig', 'W1', 'k z sae')
for op, name, scalar in ((0x56, 'VREDUCE', 0x57), (0x50, 'VRANGE', 0x51)):
    evx('66', '0F3A', op, name + 'PS', 'Vx,%sWx,Ib' % ('Hx,' if name == 'VRANGE' else ''),
        width='W0', evex=E4 + ' sae')
    evx('66', '0F3A', op, name + 'PD', 'Vx,%sWx,Ib' % ('Hx,' if name == 'VRANGE' else ''),
        width='W1', evex=E8 + ' sae')
    evx('66', '0F3A', scalar, name + 'SS', 'Vxmm,Hxmm,Wss,Ib', 'lig', 'W0', 'k z sae')
    evx('66', '0F3A', scalar, name + 'SD', 'Vxmm,Hxmm,Wsd,Ib', 'lig', 'W1', 'k z sae')
evx('66', '0F3A', 0x66, 'VFPCLASSPS', 'K,Wx,Ib', width='W0', evex='k b4')
evx('66', '0F3A', 0x66, 'VFPCLASSPD', 'K,Wx,Ib', width='W1', evex='k b8')
evx('66', '0F3A', 0x67, 'VFPCLASSSS', 'K,Wss,Ib', 'lig', 'W0', 'k')
evx('66', '0F3A', 0x67, 'VFPCLASSSD', 'K,Wsd,Ib', 'lig', 'W1', 'k')
evx('66', '0F38', 0x43, 'VGETEXPSS', 'Vxmm,Hxmm,Wss', 'lig', 'W0', 'k z sae')
evx('66', '0F38', 0x43, 'VGETEXPSD', 'Vxmm,Hxmm,Wsd', 'lig', 'W1', 'k z sae')
evx('66', '0F3A', 0x27, 'VGETMANTSS', 'Vxmm,Hxmm,Wss,Ib', 'lig', 'W0', 'k z sae')
evx('66', '0F3A', 0x27, 'VGETMANTSD', 'Vxmm,Hxmm,Wsd,Ib', 'lig', 'W1', 'k z sae')
evx('66', '0F38', 0x4D, 'VRCP14SS', 'Vxmm,Hxmm,Wss', 'lig', 'W0')
evx('66', '0F38', 0x4D, 'VRCP14SD', 'Vxmm,Hxmm,Wsd', 'lig', 'W1')
evx('66', '0F38', 0x4F, 'VRSQRT14SS', 'Vxmm,Hxmm,Wss', 'lig', 'W0')
evx('66', '0F38', 0x4F, 'VRSQRT14SD', 'Vxmm,Hxmm,Wsd', 'lig', 'W1')
evx('66', '0F38', 0x2D, 'VSCALEFSS', 'Vxmm,Hxmm,Wss', 'lig', 'W0', 'k z er')
evx('66', '0F38', 0x2D, 'VSCALEFSD', 'Vxmm,Hxmm,Wsd', 'lig', 'W1', 'k z er')
evx('66', '0F3A', 0x54, 'VFIXUPIMMPS', 'Vx,Hx,Wx,Ib', width='W0', evex=E4 + ' sae')
evx('66', '0F3A', 0x54, 'VFIXUPIMMPD', 'Vx,Hx,Wx,Ib', width='W1', evex=E8 + ' sae')
evx('66', '0F3A', 0x55, 'VFIXUPIMMSS', 'Vxmm,Hxmm,Wss,Ib', 'lig', 'W0', 'k z sae')
evx('66', '0F3A', 0x55, 'VFIXUPIMMSD', 'Vxmm,Hxmm,Wsd,Ib', 'lig', 'W1', 'k z sae')
evx('66', '0F38', 0x59, 'VBROADCASTI32X2', 'Vx,Wq', width='W0')
evx('66', '0F38', 0x19, 'VBROADCASTF32X2', 'Vx,Wq', 'yz', 'W0')
evx('66', '0F38', 0x1A, 'VBROADCASTF64X2', 'Vx,Mxmm', 'yz', 'W1', modrm='m')
evx('66', '0F38', 0x5A, 'VBROADCASTI64X2', 'Vx,Mxmm', 'yz', 'W1', modrm='m')
evx('66', '0F38', 0x1B, 'VBROADCASTF32X8', 'Vx,Mymm', 'z', 'W0', modrm='m')
evx('66', '0F38', 0x5B, 'VBROADCASTI32X8', 'Vx,Mymm', 'z', 'W0', modrm='m')
evx('66', '0F', 0x7B, 'VCVTPD2QQ', 'Vx,Wx', width='W1', evex=E8 + ' er')
evx('66', '0F', 0x79, 'VCVTPD2UQQ', 'Vx,Wx', width='W1', evex=E8 + ' er')
evx('66', '0F', 0x7A, 'VCVTTPD2QQ', 'Vx,Wx', width='W1', evex=E8 + ' sae')
evx('66', '0F', 0x78, 'VCVTTPD2UQQ', 'Vx,Wx', width='W1', evex=E8 + ' sae')
evx('66', '0F', 0x7B, 'VCVTPS2QQ', 'Vx,Wh', width='W0', evex=E4 + ' er')
evx('66', '0F', 0x79, 'VCVTPS2UQQ', 'Vx,Wh', width='W0', evex=E4 + ' er')
evx('66', '0F', 0x7A, 'VCVTTPS2QQ', 'Vx,Wh', width='W0', evex=E4 + ' sae')
evx('66', '0F', 0x78, 'VCVTTPS2UQQ', 'Vx,Wh', width='W0', evex=E4 + ' sae')
evx('F3', '0F', 0x7A, 'VCVTUQQ2PD', 'Vx,Wx', width='W1', evex=E8 + ' er')
evx('F2', '0F', 0x7A, 'VCVTUQQ2PS', 'Vh,Wx', width='W1', evex=E8 + ' er')
evx('66', '0F3A', 0x42, 'VDBPSADBW', 'Vx,Hx,Wx,Ib', width='W0')
evx('66', '0F3A', 0x43, 'VSHUFI32X4', 'Vx,Hx,Wx,Ib', 'yz', 'W0', E4)
evx('66', '0F3A', 0x43, 'VSHUFI64X2', 'Vx,Hx,Wx,Ib', 'yz', 'W1', E8)
evx('66', '0F3A', 0x23, 'VSHUFF32X4', 'Vx,Hx,Wx,Ib', 'yz', 'W0', E4)
evx('66', '0F3A', 0x23, 'VSHUFF64X2', 'Vx,Hx,Wx,Ib', 'yz', 'W1', E8)
evx('F2', '0F', 0x7A, 'VCVTUDQ2PS', 'Vx,Wx', width='W0', evex=E4 + ' er')
evx('F3', '0F', 0x7A, 'VCVTUDQ2PD', 'Vx,Wh', width='W0', evex=E4)
evx('NP', '0F', 0x79, 'VCVTPS2UDQ', 'Vx,Wx', width='W0', evex=E4 + ' er')
evx('NP', '0F', 0x78, 'VCVTTPS2UDQ', 'Vx,Wx', width='W0', evex=E4 + ' sae')
evx('NP', '0F', 0x79, 'VCVTPD2UDQ', 'Vh,Wx', width='W1', evex=E8 + ' er')
evx('NP', '0F', 0x78, 'VCVTTPD2UDQ', 'Vh,Wx', width='W1', evex=E8 + ' sae')
evx('F3', '0F', 0xE6, 'VCVTQQ2PD', 'Vx,Wx', width='W1', evex=E8 + ' er')
evx('NP', '0F', 0x5B, 'VCVTQQ2PS', 'Vh,Wx', width='W1', evex=E8 + ' er')
evx('F3', '0F', 0x7B, 'VCVTUSI2SS', 'Vxmm,Hxmm,Ed', 'lig', 'W0', 'er')
evx('F2', '0F', 0x7B, 'VCVTUSI2SD', 'Vxmm,Hxmm,Ed', 'lig', 'W0', '')
evx('F3', '0F', 0x79, 'VCVTSS2USI', 'Gd,Wss', 'lig', 'W0', 'er')
evx('F2', '0F', 0x79, 'VCVTSD2USI', 'Gd,Wsd', 'lig', 'W0', 'er')
evx('F3', '0F', 0x78, 'VCVTTSS2USI', 'Gd,Wss', 'lig', 'W0', 'sae')
evx('F2', '0F', 0x78, 'VCVTTSD2USI', 'Gd,Wsd', 'lig', 'W0', 'sae')
evx('66', '0F38', 0x10, 'VPSRLVW', 'Vx,Hx,Wx', width='W1')
evx('66', '0F38', 0x11, 'VPSRAVW', 'Vx,Hx,Wx', width='W1')
evx('66', '0F38', 0x12, 'VPSLLVW', 'Vx,Hx,Wx', width='W1')
evx('66', '0F38', 0x14, 'VPRORVD', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x14, 'VPRORVQ', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x15, 'VPROLVD', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x15, 'VPROLVQ', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0xB4, 'VPMADD52LUQ', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0xB5, 'VPMADD52HUQ', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x50, 'VPDPBUSD', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x51, 'VPDPBUSDS', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x52, 'VPDPWSSD', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x53, 'VPDPWSSDS', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x54, 'VPOPCNTB', 'Vx,Wx', width='W0')
evx('66', '0F38', 0x54, 'VPOPCNTW', 'Vx,Wx', width='W1')
evx('66', '0F38', 0x55, 'VPOPCNTD', 'Vx,Wx', width='W0', evex=E4)
evx('66', '0F38', 0x55, 'VPOPCNTQ', 'Vx,Wx', width='W1', evex=E8)
# VBMI2 double shifts, VBMI, BITALG, the mask broadcasts of CD, BF16.
for op, name in ((0x70, 'VPSHLD'), (0x72, 'VPSHRD')):
    evx('66', '0F3A', op, name + 'W', 'Vx,Hx,Wx,Ib', width='W1')
    evx('66', '0F3A', op + 1, name + 'D', 'Vx,Hx,Wx,Ib', width='W0', evex=E4)
    evx('66', '0F3A', op + 1, name + 'Q', 'Vx,Hx,Wx,Ib', width='W1', evex=E8)
    evx('66', '0F38', op, name + 'VW', 'Vx,Hx,Wx', width='W1')
    evx('66', '0F38', op + 1, name + 'VD', 'Vx,Hx,Wx', width='W0', evex=E4)
    evx('66', '0F38', op + 1, name + 'VQ', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x83, 'VPMULTISHIFTQB', 'Vx,Hx,Wx', width='W1', evex=E8)
evx('66', '0F38', 0x8F, 'VPSHUFBITQMB', 'K,Hx,Wx', width='W0', evex='k')
evx('F3', '0F38', 0x2A, 'VPBROADCASTMB2Q', 'Vx,KR', width='W1', evex='', modrm='r')
evx('F3', '0F38', 0x3A, 'VPBROADCASTMW2D', 'Vx,KR', width='W0', evex='', modrm='r')
evx('F2', '0F38', 0x72, 'VCVTNE2PS2BF16', 'Vx,Hx,Wx', width='W0', evex=E4)
evx('F3', '0F38', 0x72, 'VCVTNEPS2BF16', 'Vh,Wx', width='W0', evex=E4)
evx('F3', '0F38', 0x52, 'VDPBF16PS', 'Vx,Hx,Wx', width='W0', evex=E4)
# AVX-VNNI: the VEX forms of the dot products.
for op, name in ((0x50, 'VPDPBUSD'), (0x51, 'VPDPBUSDS'), (0x52, 'VPDPWSSD'), (0x53, 'VPDPWSSDS')):
    vex('66', '0F38', op, name, 'Vx,Hx,Wx', width='W0')
# Mask register commands (VEX).
for op, name in ((0x41, 'KAND'), (0x42, 'KANDN'), (0x45, 'KOR'), (0x46, 'KXNOR'), (0x47, 'KXOR'),
                 (0x4A, 'KADD')):
    vex('NP', '0F', op, name + 'W', 'K,KV,KR', 'y', 'W0', 'r')
    vex('NP', '0F', op, name + 'Q', 'K,KV,KR', 'y', 'W1', 'r')
    vex('66', '0F', op, name + 'B', 'K,KV,KR', 'y', 'W0', 'r')
    vex('66', '0F', op, name + 'D', 'K,KV,KR', 'y', 'W1', 'r')
for op, name in ((0x44, 'KNOT'), (0x98, 'KORTEST'), (0x99, 'KTEST')):
    vex('NP', '0F', op, name + 'W', 'K,KR', 'x', 'W0', 'r')
    vex('NP', '0F', op, name + 'Q', 'K,KR', 'x', 'W1', 'r')
    vex('66', '0F', op, name + 'B', 'K,KR', 'x', 'W0', 'r')
    vex('66', '0F', op, name + 'D', 'K,KR', 'x', 'W1', 'r')
vex('NP', '0F', 0x90, 'KMOVW', 'K,KRw', 'x', 'W0')
vex('NP', '0F', 0x90, 'KMOVQ', 'K,KRq', 'x', 'W1')
vex('66', '0F', 0x90, 'KMOVB', 'K,KRb', 'x', 'W0')
vex('66', '0F', 0x90, 'KMOVD', 'K,KRd', 'x', 'W1')
vex('NP', '0F', 0x91, 'KMOVW', 'Mw,K', 'x', 'W0', 'm')
vex('NP', '0F', 0x91, 'KMOVQ', 'Mq,K', 'x', 'W1', 'm')
vex('66', '0F', 0x91, 'KMOVB', 'Mb,K', 'x', 'W0', 'm')
vex('66', '0F', 0x91, 'KMOVD', 'Md,K', 'x', 'W1', 'm')
vex('NP', '0F', 0x92, 'KMOVW', 'K,Ed', 'x', 'W0', 'r')
vex('66', '0F', 0x92, 'KMOVB', 'K,Ed', 'x', 'W0', 'r')
vex('F2', '0F', 0x92, 'KMOVD', 'K,Ed', 'x', 'W0', 'r')
vex('NP', '0F', 0x93, 'KMOVW', 'Gd,KR', 'x', 'W0', 'r')
vex('66', '0F', 0x93, 'KMOVB', 'Gd,KR', 'x', 'W0', 'r')
vex('F2', '0F', 0x93, 'KMOVD', 'Gd,KR', 'x', 'W0', 'r')
vex('66', '0F', 0x4B, 'KUNPCKBW', 'K,KV,KR', 'y', 'W0', 'r')
vex('NP', '0F', 0x4B, 'KUNPCKWD', 'K,KV,KR', 'y', 'W0', 'r')
vex('NP', '0F', 0x4B, 'KUNPCKDQ', 'K,KV,KR', 'y', 'W1', 'r')
for op, name in ((0x30, 'KSHIFTR'), (0x32, 'KSHIFTL')):
    vex('66', '0F3A', op, name + 'B', 'K,KR,Ib', 'x', 'W0', 'r')
    vex('66', '0F3A', op, name + 'W', 'K,KR,Ib', 'x', 'W1', 'r')
    vex('66', '0F3A', op + 1, name + 'D', 'K,KR,Ib', 'x', 'W0', 'r')
    vex('66', '0F3A', op + 1, name + 'Q', 'K,KR,Ib', 'x', 'W1', 'r')

print('''// The extension table of the decoder, written by simd_table_gen.py from its command lists:
// do not edit by hand. The layout of a row is described with SimdRow in disasm.h.
#include "disasm/disasm.h"

namespace stepwise::disasm {

namespace {
constexpr uint8_t Op(uint8_t place, uint8_t size) { return SimdOperandCode(place, size); }
}  // namespace

const SimdRow SimdTable[] = {''')
for r in rows:
    print(r)
print('''};

const int SimdRowCount = static_cast<int>(sizeof(SimdTable) / sizeof(SimdTable[0]));

// AMD's XOP and TBM (the 8F prefix), a group of its own.
const SimdRow XopTable[] = {''')
for r in xop_rows:
    print(r)
print('''};

const int XopRowCount = static_cast<int>(sizeof(XopTable) / sizeof(XopTable[0]));

}  // namespace stepwise::disasm''')
print('rows: %d, XOP rows: %d' % (len(rows), len(xop_rows)), file=sys.stderr)
