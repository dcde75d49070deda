"""The end-to-end scenarios: each one a debuggee, the actions in order, the expected output
bytes and exit code. Commands are typed at the prompt with Type("bp 401000"); a Transcript("name.txt")
of transcripts/ is the expected output, whose {sym:Entry} stands for the debuggee's address of
Entry (README.md has the whole format).

Every run stops first at the debuggee's entry point, so a scenario that only wants the debuggee
to end types "g" there. The stopping and stepping scenarios run stops.exe, whose labels
(debuggees/stops.c) the transcripts and the typed commands name."""

from harness import (Box, CloseInput, Pause, Scenario, Transcript, Type, cancel_open, choose,
                     save_as)
from texts import CREATE_FAILED

# The stops.exe addresses that the typed commands use (the transcripts name them by symbol).
ENTRY = 0x401000
LOOP_TOP = ENTRY + 0x07    # MOV EDX,ESI: the first instruction of each pass
AFTER_READ = ENTRY + 0x13  # INC ESI, after the read of Limit
LOOP_JUMP = ENTRY + 0x16   # JB LoopTop, the last instruction of each pass
DONE = ENTRY + 0x51        # EDX and EDI hold the counts of the debuggee's own handler
BUMP = ENTRY + 0x59        # reads Counter, adds one, writes it back
COUNTER = 0x402000         # written by each pass
LIMIT = 0x402004           # read by each pass


def stops(name: str, commands: list[str]) -> Scenario:
    """A session with stops.exe: the commands typed at its prompts, then its end."""
    return Scenario(
        name=name,
        debuggee="stops.exe",
        actions=[choose("stops.exe"), *(Type(line) for line in commands), Box("n"), Pause()],
        stdout=Transcript(name + ".txt"),
        exit_code=0)


SCENARIOS = [
    Scenario(
        name="open-dialog-cancelled",
        actions=[cancel_open()],
        stdout=b"",
        exit_code=0),
    Scenario(
        name="runs-to-exit-no-export",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Type("g"), Box("n"), Pause()],
        stdout=Transcript("runs-to-exit.txt"),
        exit_code=0),
    Scenario(
        name="export-save-cancelled",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Type("g"), Box("y"), save_as(None), Pause()],
        stdout=Transcript("runs-to-exit.txt"),
        exit_code=0,
        written={}),
    Scenario(
        name="export-to-named-file",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Type("G"), Box("y"), save_as("session"), Pause()],
        stdout=Transcript("runs-to-exit.txt"),
        exit_code=0,
        written={"session.scp": b"G   \r\n"}),
    Scenario(
        name="not-a-program",
        actions=[choose("notaprogram.exe")],
        stdout=CREATE_FAILED,
        exit_code=1),
    Scenario(
        name="input-closed-at-start",
        debuggee="exits.exe",
        actions=[CloseInput(), choose("exits.exe"), Box("n")],
        stdout=Transcript("runs-to-exit.txt"),
        exit_code=0),
    Scenario(
        name="ends-at-unhandled-exception",
        debuggee="faults.exe",
        actions=[choose("faults.exe"), Type("g"), Box("n"), Pause()],
        stdout=Transcript("runs-to-exit.txt"),
        exit_code=0),
    # The entry stop without a hit report and without ID 000 in BPL; D from the entry point,
    # then the next 128 bytes; BP, U and D at an unreadable address say so (and the failed BP
    # draws no ID); D and U over a breakpoint show the real bytes; R after a hit
    # shows EIP at the breakpoint; T from a hit stops at the next instruction, and the
    # breakpoint is armed again for the next pass; a T that lands on the breakpoint shows the
    # real instruction without a report, and the breakpoint is armed again after the next T;
    # BPC at a hit, after which the next passes run through (at Done the debuggee has met one
    # INT3 only, its own).
    stops("int3-breakpoints", [
        "bpl", "d", "d", "bp 10", f"bp {LOOP_TOP:X}", "u", f"d {LOOP_TOP:X}", "g", "r",
        f"u {LOOP_TOP:X}", "u 10", "d 10", "t", "g", "bpl", f"g {LOOP_JUMP:X}", "t", "t", "g", "bpc 1", f"g {DONE:X}", "g"]),
    # P on three plain instructions acts as T; P on a CALL sets a one-shot breakpoint after it
    # (with its message) and stops there without a report; G with an address stops there; the
    # one-shots are gone from BPL; G with a bad address says so and runs, through the
    # debuggee's own INT3 and access violation (both passed back to its handler), to BP Done.
    stops("step-over-and-go", [
        "p", "p", "p", "p", f"g {AFTER_READ:X}", f"bp {DONE:X}", "bpl", "g xyz", "g"]),
    # BHL empty; an execute, a write and an access breakpoint; each stops once per pass (the
    # execute one before its instruction, the data ones after it); BHC at the execute hit keeps
    # it off; T onto a write reports the write breakpoint with the step's stop; a new
    # breakpoint takes the first free slot; BHL shows used slots only.
    stops("hardware-breakpoints", [
        "bhl", f"bh {BUMP:X} execute", f"bh {COUNTER:X} write 4", f"bh {LIMIT:X} access 4",
        "bhl", "g", "g", "g", "g", "bhc 1", "bhc 3", "t", "t", "t", f"bh {LIMIT:X} write 4", "bhl",
        "g", "bhc 2", "bhc 1", "bhl", "g"]),
    # A write breakpoint of 16 bytes stops at the writing instruction only, not at the reads of
    # its page; BML has the length in hex, the report in decimal; D reads the guarded page; T
    # from the hit runs the write and stops after it without a report;
    # an access breakpoint stops at a read, and one on code at the execution of its first
    # byte (the other instructions of the page run one by one, silently); after BMC the
    # debuggee uses its pages freely and its own exceptions reach its handler once each.
    stops("memory-breakpoints", [
        f"bm {COUNTER:X} write 10", "bml", "g", f"d {COUNTER:X}", "t", "g", f"d {COUNTER:X}",
        "bmc 1", f"bm {LIMIT:X} access 4", "bml", "g", "bmc 2", f"bm {BUMP:X} access 1", "g", "bmc 3",
        f"g {DONE:X}", "g"]),
]
