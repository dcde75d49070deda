"""What stepwise prints, as the bytes a scenario expects.

The help screen is GBK (code page 936) text: every line of its table is 77 bytes in that
encoding, and the blank between "bh " and "hard bp" is the ideographic space U+3000 (A1 A1).
Every piece ends in CR LF, two bytes.
"""

CRLF = b"\r\n"

HELP_TITLE = "   ============================ help menu ===========================---====="
HELP_STARS = "   " + "*" * 74
HELP_RULE = "   *------------------------------------------------------------------------*"

HELP_TABLE = [
    "   * 序号 命令名      命令码 英文说明        参数1    参数2    参数3        *",
    "   * 1    单步步入      T    step into                                      *",
    "   * 2    单步步过      P    step over                                      *",
    "   * 3    运行          G    run             地址或无                       *",
    HELP_RULE,
    "   * 4    反汇编        U    assemble        地址或无                       *",
    "   * 5    数据          D    data            地址或无                       *",
    "   * 6    寄存器        R    register                                       *",
    HELP_RULE,
    "   * 7    一般断点      bp   breakpoint      地址    [once](一次性)         *",
    "   * 8    一般断点列表  bpl  bp list                                        *",
    "   * 9    删除一般断点  bpc  clear bp        序号                           *",
    HELP_RULE,
    "   * 10   硬件断点      bh \u3000hard bp         地址 execute/access/write 长度 *",
    "   * 11   硬件断点列表  bhl  hard bp list                                   *",
    "   * 12   删除硬件断点  bhc  clear hard bp   序号                           *",
    HELP_RULE,
    "   * 13   内存断点      bm   memory bp       起始地址 access/write 长度     *",
    "   * 14   内存断点列表  bml  memory bp list                                 *",
    "   * 15   删除内存断点  bmc  clear memory bp 序号                           *",
    HELP_RULE,
    "   * 16   导入脚本      ls   load script                                    *",
    "   * 17   导出脚本      es   export script                                  *",
    "   * 18   单步记录      sr   step record                                    *",
    "   * 19   帮助          h    help                                           *",
]


def help_screen() -> bytes:
    """The help screen that stepwise prints at start-up and for command H."""
    table = [line.encode("gbk") for line in HELP_TABLE]
    bad = [i + 1 for i, line in enumerate(table) if len(line) != 77]
    if len(table) != 25 or bad:
        raise AssertionError(f"help table lines of the wrong width: {bad}")
    lines = [HELP_TITLE.encode("ascii"), HELP_STARS.encode("ascii"), *table,
             HELP_STARS.encode("ascii")]
    return b"".join(line + CRLF for line in lines)


# cmd's "pause" under Wine: the prompt, with no line end after it, whether a key was read or
# the input ended.
PAUSE = b"Press any key to continue... "

CREATE_FAILED = b"Create debug process failed!\r\n"
SCRIPT_QUESTION = "Need export all user input command to script file?"
