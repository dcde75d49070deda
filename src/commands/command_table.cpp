// The command table: a row for each command, in the order H ALL prints them (the first nineteen
// first), with the words of its usage and its reference text.
#include <iterator>

#include "commands/commands.h"
#include "commands/handlers.h"
#include "commands/reference.h"

namespace stepwise {

const CommandEntry CommandTable[] = {
    {"T", StepInto, "T [n]",
     "    Step into: run one instruction (n instructions, hexadecimal, showing each stop).\r\n"},
    {"P", StepOver, "P [n]",
     "    Step over: like T, but a CALL runs to its return address (a one-shot breakpoint).\r\n"},
    {"G", Run, "G [address]",
     "    Run on; with an address, to a one-shot breakpoint there.\r\n"},
    {"U", ListInstructions, "U [address]",
     "    Eight lines of disassembly, going on from the last ones without an address.\r\n"},
    {"D", DumpMemory, "D [address]",
     "    128 bytes of memory in hexadecimal and as characters, going on without an address.\r\n"},
    {"R", ShowRegisters, "R [register=value ...]",
     "    The registers and flags. With assignments: set EAX..EDI, EIP, ESP, EBP to an\r\n"
     "    address expression and the flags OF DF IF SF ZF AF PF CF to 0 or 1 (R ZF=1), then\r\n"
     "    show them; the segment registers are read-only. R FPU: the x87 registers ST0..ST7\r\n"
     "    as numbers, the control, status and tag words. R SSE: XMM0..XMM7 in hexadecimal and\r\n"
     "    as four floats, MXCSR. R YMM: YMM0..YMM7 where the system gives the AVX state.\r\n"
     "    R XMM1=value sets one: 32 hexadecimal digits or four floats (R XMM1=4,3,2,1.5),\r\n"
     "    element 3 first, as R SSE shows them.\r\n"},
    {"BP", SetInt3Breakpoint, "BP address [once] [IF condition] [LOG \"text\"]",
     "    Set an INT3 breakpoint; with once it is removed at its first hit. With IF it stops\r\n"
     "    only where the condition (an expression with == != < <= > >= && || ! & | ^ << >> ~)\r\n"
     "    is not 0, and says why when it has no value. With LOG a hit prints the text and goes\r\n"
     "    on: {expression} as hexadecimal, {expression:s} and {expression:u} the ASCII and\r\n"
     "    UTF-16 strings there.\r\n",
     LineWords::SlotsThenClause},
    {"BPL", ListInt3Breakpoints, "BPL", "    List the INT3 breakpoints.\r\n"},
    {"BPC", ClearInt3Breakpoint, "BPC id",
     "    Clear an INT3 breakpoint (the ID in hexadecimal).\r\n"},
    {"BH", SetHardwareBreakpoint,
     "BH address execute|access|write [length] [IF condition] [LOG \"text\"]",
     "    Set a hardware breakpoint in a debug register (length 1, 2 or 4; none for execute).\r\n"
     "    IF and LOG as BP's.\r\n",
     LineWords::SlotsThenClause},
    {"BHL", ListHardwareBreakpoints, "BHL",
     "    List the hardware breakpoints and the free debug registers.\r\n"},
    {"BHC", ClearHardwareBreakpoint, "BHC id", "    Clear a hardware breakpoint.\r\n"},
    {"BM", SetMemoryBreakpoint, "BM address access|write length [IF condition] [LOG \"text\"]",
     "    Set a memory breakpoint on a range, by taking the access away from its pages.\r\n"
     "    IF and LOG as BP's.\r\n",
     LineWords::SlotsThenClause},
    {"BML", ListMemoryBreakpoints, "BML", "    List the memory breakpoints.\r\n"},
    {"BMC", ClearMemoryBreakpoint, "BMC id",
     "    Clear a memory breakpoint; its pages get their protection back.\r\n"},
    {"LS", LoadScript, "LS",
     "    Load a script (*.scp, chosen in a dialog) and run its commands.\r\n"},
    {"ES", ExportScript, "ES", "    Export the commands run so far to a script (*.scp).\r\n"},
    {"SR", StartStepRecord, "SR [FILE [ECHO]]",
     "    Step record: trace every instruction into a code-record file (*.txt), running over\r\n"
     "    calls into exported DLL functions.\r\n"
     "    With a FILE (a word of any length), the record starts into it at once, without\r\n"
     "    the questions and the dialog; with ECHO each step shows on the console.\r\n",
     LineWords::FileName},
    {"H", ShowHelp, "H [command|ALL]",
     "    The help screen; with a command word, its reference; with ALL, the whole reference.\r\n"},
    {"E", EditMemory, "E address bytes|\"text\"|u\"text\" ...",
     "    Write memory: hexadecimal bytes, ASCII text, UTF-16 text, in any mix. A byte under an\r\n"
     "    INT3 breakpoint becomes the breakpoint's saved byte; the breakpoint stays.\r\n",
     LineWords::WholeLine},
    {"F", FillMemory, "F address length byte",
     "    Fill length bytes of memory with one byte, as E writes.\r\n"},
    {"A", AssembleCode, "A [address]",
     "    Assemble at the address (EIP without one): one instruction per line at the\r\n"
     "    A address> prompt, each written as E writes, until an empty line.\r\n"},
    {"GU", StepOut, "GU",
     "    Step out: run until the function being run returns to its caller.\r\n"},
    {"Q", QuitProgram, "Q",
     "    End the program; the run ends as after its exit. For a program attached to, a\r\n"
     "    question first: No detaches from it instead.\r\n"},
    {"DETACH", Detach, "DETACH",
     "    Let the program run on without the debugger: every breakpoint is taken out of it,\r\n"
     "    then the run ends.\r\n"},
    {"K", ShowCallStack, "K [n]",
     "    The call stack: EIP, then the return address of each frame up the EBP chain (n\r\n"
     "    frames, 20 without n), with the stack slot it was read from and its name.\r\n"},
    {"LM", ListModules, "LM",
     "    The loaded modules in address order: base, end, name and path, and under each the\r\n"
     "    kind of its symbols (pdb, dwarf, coff, exports or none) and the file they came from.\r\n"},
    {"LN", ShowNearestName, "LN [address]",
     "    The name nearest at or below the address (EIP without one): module!name+offset, from\r\n"
     "    the module's own symbols or its exports, and under it the source file and line.\r\n"},
    {"MM", ShowMemoryMap, "MM [address]",
     "    The memory map: every region that is not free (or the one holding the address), with\r\n"
     "    its base, size, state, protection, type and the module or stack that it holds.\r\n"},
    {"S", SearchMemory, "S address length bytes|\"text\"|u\"text\"|[instruction]",
     "    Search memory for bytes (?? is any byte), text, or an instruction in assembly with the\r\n"
     "    assembler's wildcards (S 401000 1000 [CALL [R32+CONST]]); each hit's address, for an\r\n"
     "    instruction its listing line, as it is found, at most 64 of them, then the count. Only\r\n"
     "    committed memory is read (the map's free and reserved regions are passed over); Ctrl+C\r\n"
     "    ends the search with the hits so far.\r\n",
     LineWords::WholeLine},
    {"~", ThreadCommand, "~ [thread ID]",
     "    The threads: ID, EIP and * at the current one. With an ID, that thread becomes the\r\n"
     "    current one, whose registers and steps the commands use; its stop is shown.\r\n"},
    {"SXE", BreakOnException, "SXE code|name",
     "    Stop at the first chance of the exception (a hexadecimal code or a name of SX), before\r\n"
     "    the program's own handlers; they get it when the program runs on.\r\n"},
    {"SXD", DefaultOnException, "SXD code|name",
     "    The exception goes to the program's handlers first; the stop is at its second chance\r\n"
     "    (when none handled it), as for every exception not set.\r\n"},
    {"SXI", IgnoreException, "SXI code|name",
     "    The exception goes to the program without a stop, also at its second chance.\r\n"},
    {"SX", ListExceptionFilters, "SX",
     "    The exception filters: each named code, then each other code set, with its name and\r\n"
     "    where it stops (first chance, second chance or ignored).\r\n"},
    {"BD", DisableBreakpoint, "BD id|Hn|*",
     "    Disable a breakpoint: an INT3 or memory breakpoint by its ID, the hardware one of\r\n"
     "    slot n (Hn, as BHL lists it), or every one (*). It stays in its list, marked, and\r\n"
     "    nothing of it is in the program.\r\n"},
    {"BE", EnableBreakpoint, "BE id|Hn|*",
     "    Enable a breakpoint that BD disabled (the same words).\r\n"},
    {"SYMBOLS", SetSymbolNames, "SYMBOLS [ON|OFF]",
     "    Whether U, the hit reports, BPL and the step record name the program's own functions\r\n"
     "    and lines (MODULE!function, FILE:LINE) beside the exports; without a word, which.\r\n"
     "    Off at the start, unless --symbols is given.\r\n"},
    // The typed dumps.
    {"DB", DumpBytes, "DB [address] [count]",
     "    Bytes (80 without a count, hexadecimal), 16 to a row with their ASCII; memory that\r\n"
     "    cannot be read shows as ??. Without an address it goes on from the last dump.\r\n"},
    {"DW", DumpWordUnits, "DW [address] [count]",
     "    Words (2 bytes, 40 without a count), as DB shows bytes.\r\n"},
    {"DD", DumpDoubleWords, "DD [address] [count]",
     "    Double words (4 bytes, 20 without a count), as DB shows bytes.\r\n"},
    {"DQ", DumpQuadWords, "DQ [address] [count]",
     "    Quad words (8 bytes, 10 without a count), as DB shows bytes.\r\n"},
    {"DA", DumpAscii, "DA [address] [count]",
     "    The ASCII string up to its zero, at most count characters (100 without one), in\r\n"
     "    quoted lines of 48; ?? after the quote where memory cannot be read.\r\n"},
    {"DU", DumpUtf16, "DU [address] [count]",
     "    The UTF-16 string up to its zero, as DA shows ASCII; other characters than ASCII\r\n"
     "    show as dots.\r\n"},
};

const int CommandCount = static_cast<int>(std::size(CommandTable));

// The parameter words of each command, in the order of the table.
const CommandWordCount CommandWordCounts[] = {
    {"T", 1},   {"P", 1},   {"G", 2, "once"},  {"U", 1},  {"D", 1},   {"R", AssignmentsOrNone},
    {"BP", 2, "once"},      {"BPL", 0}, {"BPC", 1},       {"BH", 3},  {"BHL", 0}, {"BHC", 1},
    {"BM", 3},  {"BML", 0}, {"BMC", 1}, {"LS", 0},        {"ES", 0},  {"SR", 2, "ECHO"},  {"H", 1},
    {"E", AnyWords},        {"F", 3},   {"A", 1},         {"GU", 0},  {"Q", 0},   {"DETACH", 0},
    {"K", 1},   {"LM", 0},  {"LN", 1},  {"MM", 1},  {"S", AnyWords},  {"~", 1},
    {"SXE", 1}, {"SXD", 1}, {"SXI", 1}, {"SX", 0},
    {"SYMBOLS", 1},
    {"DB", 2},  {"DW", 2},  {"DD", 2},  {"DQ", 2},  {"DA", 2},  {"DU", 2},
    {"BD", 1},  {"BE", 1},
};

const int CommandWordCountCount = static_cast<int>(std::size(CommandWordCounts));

const CommandHelp ReferenceTopics[] = {
    {"(address)", "expression",
     "    Wherever a command takes an address: a hexadecimal number (also after 0x), a register\r\n"
     "    (EAX..EDI, EIP, ESP, EBP), MODULE.function, MODULE.#ordinal, MODULE!function, a\r\n"
     "    function or global of the program's own or an export by its name alone (main),\r\n"
     "    FILE:LINE (the line in decimal: its first instruction), MODULE (its base),\r\n"
     "    [expression] (the 32-bit value stored there), parentheses, and + - * of these (and\r\n"
     "    C's other operators: == != < <= > >= && || ! & | ^ << >> ~), in one word. A word of\r\n"
     "    hexadecimal digits is a number (add is ADD). The number 0 is no address (D and U go\r\n"
     "    on); an expression whose value is 0 is address 0.\r\n"},
};

const int ReferenceTopicCount = static_cast<int>(std::size(ReferenceTopics));

}  // namespace stepwise
