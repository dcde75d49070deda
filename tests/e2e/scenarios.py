"""The end-to-end scenarios: each one a debuggee, the actions in order, the expected output
bytes and exit code. Commands are typed at the prompt with Type("bp {sym:LoopTop}"); a
Transcript("name.txt") of transcripts/ is the expected output. In both, {sym:LoopTop} stands for
the debuggee's address of LoopTop (README.md has the whole format).

Every run stops first at the debuggee's entry point, so a scenario that only wants the debuggee
to end types "g" there. The stopping and stepping scenarios run stops.exe, whose labels
(debuggees/stops.c) the transcripts and the typed commands name."""

from harness import (Box, CloseInput, Debuggee, Dialog, Expect, InOrder, Interrupt, Link,
                     MakeFile, OtherThread, Pause, Scenario, Sparse, Transcript, Type, WorkFile, Write,
                     cancel_open, choose, save_as)
from texts import CREATE_FAILED, PAUSE


def stops(name: str, commands: list, debuggee: str = "stops.exe") -> Scenario:
    """A session with stops.exe (or another debuggee): the commands typed at its prompts (with
    {sym:NAME} for its addresses; an action in the list, such as a line for the prompt of A, is
    done as it is), then its end."""
    return Scenario(
        name=name,
        debuggee=debuggee,
        actions=[choose(debuggee),
                 *(Type(line) if isinstance(line, str) else line for line in commands),
                 Box("n"), Pause()],
        stdout=Transcript(name + ".txt"),
        exit_code=0)


def load_script(name: str) -> Dialog:
    """The open dialog of LS, answered with a script of the working folder."""
    return Dialog("Open", WorkFile(name))


# What the step-record scenario's file holds before the record is appended to it.
EARLIER_RECORD = b"an earlier record\r\n"

# What ES writes of the scripts scenario's commands up to ES itself (the script's own lines
# among them, as the script spells them).
SCRIPTS_HISTORY = ("LS   \r\nBP {sym:AfterCall}  \r\nG   \r\nLS   \r\nbpc 1  \r\nbpl   \r\n"
                   "ES   \r\n")


# Arguments with blanks, quotes, backslashes before quotes and at the end, and an empty one, as
# argv.exe is to print them back.
ARGUMENTS = ["two words", 'say "hi"', 'back\\"slash', "", "C:\\dir with blank\\"]


def attached(name: str, options: list, actions: list, ended: bool = False) -> Scenario:
    """A session attached with -p to waits.exe, which prints its process id, waits for the file
    go.flag and, once it is there, prints "reached" and ends with exit code 3; ended: Q ends the
    program instead (exit code 0, nothing more printed, no flag made)."""
    return Scenario(
        name=name,
        debuggee="waits.exe",
        background="waits.exe",
        arguments=[*options, "-p", "{pid}"],
        actions=actions,
        stdout=Transcript(name + ".txt"),
        exit_code=0,
        written={} if ended else {"go.flag": b""},
        background_stdout="pid {pid}\r\n" if ended else "pid {pid}\r\nreached\r\n",
        background_exit_code=0 if ended else 3,
        display=ended)


def at_once(name: str, words: list, stdout, exit_code: int, program=None, stderr=None) -> Scenario:
    """A run from the command line that needs nothing typed and no X display."""
    return Scenario(name=name, arguments=words, actions=[], stdout=stdout, exit_code=exit_code,
                    program=program, stderr=stderr, display=False)


def racing(name: str, options: list, lines: list, written=None) -> Scenario:
    """racers.exe in batch mode with the options, the lines typed at its prompts and then the
    end of the input: the program runs to its end and nothing of it goes back to it as its own
    exception."""
    return Scenario(
        name=name,
        debuggee="racers.exe",
        arguments=["--batch", *options, Debuggee("racers.exe")],
        actions=[*(Type(line) for line in lines), CloseInput()],
        stdout=InOrder(["Work ran 2000 times\n"], counts={"did not handle": 0}),
        exit_code=0,
        written=written or {},
        display=False)


def bad_command_line(name: str, words: list, message: str) -> Scenario:
    """A command line that cannot be used: its message and the usage on standard error, exit
    code 2, nothing on standard output, no dialog."""
    return at_once("bad-option-" + name, words, b"", 2,
                   stderr=Transcript("usage.txt", lead=b"stepwise: " + message.encode() + b"\r\n"))


BAD_COMMAND_LINES = [
    bad_command_line("unknown", ["--recrod", "x.txt", Debuggee("exits.exe")],
                     "unknown option '--recrod'"),
    bad_command_line("missing-value", ["-x"], "option '-x' needs a value (FILE)"),
    bad_command_line("switch-value", ["--batch=yes", Debuggee("exits.exe")],
                     "option '--batch' takes no value"),
    bad_command_line("process-id", ["-p", "12ab"], "-p needs a process id, not '12ab'"),
    bad_command_line("attach-and-program", ["-p", "12", Debuggee("exits.exe")],
                     "-p and a program cannot be given together"),
    bad_command_line("export-twice", ["--export", "a", "--no-export", Debuggee("exits.exe")],
                     "--export and --no-export cannot be given together"),
    bad_command_line("echo-without-record", ["--record-echo", Debuggee("exits.exe")],
                     "--record-echo needs --record FILE"),
    bad_command_line("batch-without-program", ["--batch"],
                     "--batch needs a program or -p PID (it shows no open dialog)"),
    bad_command_line("empty-record", ["--record=", Debuggee("exits.exe")],
                     "--record needs a file name, not ''"),
    bad_command_line("empty-export", ["--export", "", Debuggee("exits.exe")],
                     "--export needs a file name, not ''"),
]

# The script of the expression-addresses scenario: an R line of nine assignments (the EBP and
# the flag after the sixth are set too), 60,000 signs before a term (refused with why; they are
# counted, not recursed), and a module named with its extension before its function.
EXPRESSION_SCRIPT = ("R EAX=1 EBX=2 ECX=3 EDX=4 ESI=5 EDI=6 EIP=EIP EBP=7 CF=1\r\n"
                     "E " + "-" * 60000 + "1 90\r\n"
                     "BP KERNEL32.dll.ExitProcess\r\nBPC 1\r\n")

# Lines far longer than the reader's 40 characters, each one command: BPL once for a line of
# "bpl bpl ...", one "greater than 20" for a line of letters; the two lines after them run.
# The first line is BPL and blanks up to the 40 characters the prompt reads; the words after
# them are dropped with the rest of the line.
LONG_LINES = ["bpl" + " " * 40 + " ".join(["bpl"] * 25000), "x" * 100000, "bhl", "bml"]


def symbols_run(name: str, debuggee: str, lines: list, pieces: list, counts: dict,
                arguments: tuple = ("text",)) -> Scenario:
    """A program of three calls in batch mode with its arguments, the lines typed at its
    prompts and then the end of the input."""
    return Scenario(
        name=name,
        debuggee=debuggee,
        arguments=["--batch", Debuggee(debuggee), *arguments],
        actions=[*(Type(line) for line in lines), CloseInput()],
        stdout=InOrder(pieces, counts=counts),
        exit_code=0,
        display=False)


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
        name="long-lines",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), *(Type(line) for line in LONG_LINES), Type("g"), Box("n"),
                 Pause()],
        stdout=Transcript("long-lines.txt"),
        exit_code=0),
    # Many lines written into the pipe at once, as `printf 'R\nR\n...' | stepwise.exe` writes
    # them: each runs once and in order, E, S and A with the lines A reads among them, and so
    # does the line typed at the prompt after them.
    Scenario(
        name="lines-in-one-piece",
        debuggee="stops.exe",
        arguments=["--batch", Debuggee("stops.exe")],
        actions=[Write("R\nR\ne 402000 61 62 \"c\"\ns 402000 10 \"abc\"\na 402010\ninc eax\n\n"
                       "d 402000\nxyz\nbpl\n"),
                 Type("g")],
        stdout=Transcript("lines-in-one-piece.txt"),
        exit_code=0,
        display=False),
    # The same lines read from a file: the rest of each long line is dropped up to its line
    # end, and the lines after it stay where they are.
    Scenario(
        name="long-lines-from-a-file",
        debuggee="exits.exe",
        input_file="".join(line + "\n" for line in LONG_LINES + ["g"]).encode("ascii"),
        actions=[choose("exits.exe"), Box("n"), Expect(PAUSE)],
        stdout=Transcript("long-lines.txt"),
        exit_code=0),
    # A write through a null pointer that nothing handles: the report of the second chance
    # (the address and the kind of access), the stop at the faulting instruction, and G lets
    # the program die.
    stops("ends-at-unhandled-exception", ["g", "g"], debuggee="faults.exe"),
    # Q at that stop ends the program without passing the exception on: its exit code is Q's
    # 0, not the fault's, and the system reports no unhandled fault.
    Scenario(
        name="quit-at-unhandled-exception",
        debuggee="faults.exe",
        arguments=["--exit-code", "--no-export", Debuggee("faults.exe")],
        actions=[Type("g"), Type("q"), Pause()],
        stdout=Transcript("quit-at-unhandled-exception.txt"),
        exit_code=0),
    # A division by zero that the program's handler takes does not stop; the second one, with
    # the handler gone, stops with its report; R and U at the fault, then G and the exit.
    stops("unhandled-division", ["g", "r", "u {sym:Unhandled}", "g"], debuggee="divides.exe"),
    # SXE av stops at the access violation that the program's handler takes, at its first
    # chance and before the handler, which then runs on G (its breakpoint is hit) and resumes
    # after the fault: at Done EBX = Caught = 1. A word that is no code is refused; SX lists the
    # filters; after SXD the run goes on to the end.
    stops("exception-filters", ["sxe zz", "sxe av", "bp {sym:Handler}", "bp {sym:Done}", "g",
                                "g", "g", "sx", "sxd av", "g"],
          debuggee="handles.exe"),
    # A program that starts another and waits for it: the child runs on its own (its output,
    # no entry breakpoint, no stop), stepwise stays with the parent to its end.
    stops("child-runs-on-its-own", ["g"], debuggee="parent.exe"),
    # Ctrl+C during G on an endless loop: the prompt comes back at the loop with the message;
    # G runs on, and a second Ctrl+C brings the prompt back again; Q ends the program.
    Scenario(
        name="ctrl-c-during-g",
        debuggee="spins.exe",
        actions=[choose("spins.exe"), Type("g"), Interrupt(), Type("r"), Type("g"), Interrupt(),
                 Type("q"), Box("n"), Pause()],
        stdout=Transcript("ctrl-c-during-g.txt"),
        exit_code=0),
    # Ctrl+C during SR: the record ends, its file holds every line recorded so far, and the
    # prompt comes back at the loop.
    Scenario(
        name="ctrl-c-during-step-record",
        debuggee="spins.exe",
        actions=[choose("spins.exe"), Type("sr"), Box("y"), save_as("spin.txt"), Box("n"),
                 Interrupt(1.0), Type("q"), Box("n"), Pause()],
        stdout=Transcript("ctrl-c-during-step-record.txt"),
        exit_code=0,
        written={"spin.txt": Transcript("spin-record.txt")}),
    # Ctrl+C at the prompt drops the line being typed; the prompt comes again, and the next line
    # runs.
    Scenario(
        name="ctrl-c-at-the-prompt",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Type("bp 40", line_end=False), Interrupt(), Write("g\n"),
                 Box("n"), Pause()],
        stdout=Transcript("ctrl-c-at-the-prompt.txt"),
        exit_code=0),
    # Two threads call a function each 100 times, each with a breakpoint: every call stops with
    # its report, and the program counts 100 calls of each.
    Scenario(
        name="two-threads-hundreds",
        debuggee="hundreds.exe",
        actions=[choose("hundreds.exe"), Type("bp {sym:First}"), Type("bp {sym:Second}"),
                 *(Type("g") for _ in range(201)), Box("n"), Pause()],
        stdout=InOrder(["First ran 100 times, Second ran 100 times\n", PAUSE.decode()],
                       counts={"Ordinary breakpoint(INT3) at 0x{sym:First}.\n": 100,
                               "Ordinary breakpoint(INT3) at 0x{sym:Second}.\n": 100,
                               "Thread ID: 0x{hex8}.\n": 200,
                               "COMMAND:": 203}),
        exit_code=0),
    # A breakpoint with a condition on the argument of a function called 100 times with its
    # counter: it stops once, where the argument is 32 (hexadecimal), and G then runs to the end.
    Scenario(
        name="conditional-breakpoint",
        debuggee="counts.exe",
        arguments=["--batch", Debuggee("counts.exe")],
        actions=[Type("bp {sym:Counted} if [esp+4]==32"), Type("g"), Type("d esp+4"), Type("g")],
        stdout=InOrder(["COMMAND:***Set Ordinary breakpoint(INT3) success!***\n",
                        "Ordinary breakpoint(INT3) at 0x{sym:Counted}.\n", "EIP={sym:Counted} ",
                        "{hex8}:  32 00 00 00 ", "Counted 100 calls\n"],
                       counts={"Hit the breakpoint: \n": 1, "COMMAND:": 4}),
        exit_code=0,
        display=False),
    # A breakpoint that logs the argument of each of the 100 calls: a line for each, in order,
    # and no stop.
    Scenario(
        name="logging-breakpoint",
        debuggee="counts.exe",
        arguments=["--batch", Debuggee("counts.exe")],
        actions=[Type('bp {sym:Counted} log "n={[esp+4]}"'), Type("g")],
        stdout=InOrder(["COMMAND:***Set Ordinary breakpoint(INT3) success!***\nCOMMAND:",
                        *(f"n={n:08X}\n" for n in range(1, 101)), "Counted 100 calls\n"],
                       counts={"Hit the breakpoint: \n": 0, "COMMAND:": 2, "n=": 100}),
        exit_code=0,
        display=False),
    # A breakpoint of each kind, then BD * at the first stop: each is listed as disabled, and G
    # runs to the end without another stop.
    Scenario(
        name="disabled-breakpoints",
        debuggee="counts.exe",
        arguments=["--batch", Debuggee("counts.exe")],
        actions=[Type("bp {sym:Counted}"), Type("bm {sym:Sum} write 4"),
                 Type("bh {sym:Sum} write 4"), Type("g"), Type("bd *"), Type("bpl"), Type("g")],
        stdout=InOrder(["Ordinary breakpoint(INT3) at 0x{sym:Counted}.\n", "EIP={sym:Counted} ",
                        "COMMAND:Disable the 1 Ordinary breakpoint.\nDisable the 2 Memory "
                        "breakpoint.\nDisable the 1 Hardware breakpoint.\n",
                        "001   INT3 breakpoint    0x{sym:Counted}  disabled\n",
                        "Counted 100 calls\n"],
                       counts={"Hit the breakpoint: \n": 1, "COMMAND:": 7}),
        exit_code=0,
        display=False),
    # P over a call in the main thread, during which the worker meets a breakpoint: the worker's
    # stop comes first, with its report, and the main thread's step over then ends after the
    # call, without a report.
    Scenario(
        name="step-over-while-another-thread-stops",
        debuggee="workers.exe",
        actions=[choose("workers.exe"), Type("bp {sym:CallWake}"), Type("bp {sym:Meet}"),
                 Type("g"), Type("p"), Type("g"), Type("g"), Box("n"), Pause()],
        stdout=InOrder([
            "Ordinary breakpoint(INT3) at 0x{sym:CallWake}.\n", "{sym:CallWake}    E8",
            "COMMAND:***Set Ordinary breakpoint(INT3) success!***\n",
            "Ordinary breakpoint(INT3) at 0x{sym:Meet}.\n", "EIP={sym:Meet} ",
            "COMMAND:{sym:AfterWake}    C3                        RETN\n",
            "EIP={sym:AfterWake} ", "Shared is 7, the worker ended with 0\n"],
            counts={"Hit the breakpoint: \n": 2, "COMMAND:": 6}),
        exit_code=0),
    # A hardware write breakpoint set before the worker exists is hit by the worker: the stop
    # is shown for it, after the write, and ~ lists the threads with the worker current.
    Scenario(
        name="hardware-write-by-another-thread",
        debuggee="workers.exe",
        actions=[choose("workers.exe"), Type("bh {sym:Shared} write 4"), Type("g"), Type("~"),
                 Type("g"), Box("n"), Pause()],
        stdout=InOrder([
            "***Set Hard breakpoint success!***\n",
            "Breakpoint address: {sym:Shared}.   Hardware breakpoint at Dr0.\n",
            "{sym:AfterWrite}    C3                        RETN\n", "EIP={sym:AfterWrite} ",
            "COMMAND:------------------------------------\nThread ID    EIP           Current\n"
            "0x{hex8}   0x{hex8}             ntdll!{line}\n"
            "0x{hex8}   0x{sym:AfterWrite}    *        workers!AfterWrite\n"
            "------------------------------------\nCOMMAND:",
            "Shared is 7, the worker ended with 0\n"],
            counts={"Hit the breakpoint: \n": 1, "COMMAND:": 4}),
        exit_code=0),
    # The worker steps over its call of ExitThread and ends in it: its step ends with it, and
    # nothing stops after.
    Scenario(
        name="thread-ends-during-step",
        debuggee="workers.exe",
        actions=[choose("workers.exe"), Type("bp {sym:CallExit}"), Type("g"), Type("p"),
                 Box("n"), Pause()],
        stdout=InOrder([
            "Ordinary breakpoint(INT3) at 0x{sym:CallExit}.\n", "{sym:CallExit}    FF15",
            "COMMAND:***Set Ordinary breakpoint(INT3) success!***\n",
            "Shared is 7, the worker ended with 0\n"],
            counts={"Hit the breakpoint: \n": 1, "COMMAND:": 3}),
        exit_code=0),
    # Two threads run one loop and come to the same stop of the debugger's at nearly the same
    # moment: the one-shot breakpoint of G with an address, of P over the call or of GU, the
    # breakpoint on Work cleared at the end, and the record's run over its named call with two
    # breakpoints in the loop. A thread whose event comes after the stop was taken out runs on,
    # and the program ends as without a debugger.
    racing("race-to-go-address", [], ["g {sym:AfterWork}"] * 12 + ["g"]),
    racing("race-to-step-over", [], ["bp {sym:CallWork}"] + ["g", "p"] * 12 + ["bpc 1", "g"]),
    racing("race-to-step-out", [], ["bp {sym:Work}"] + ["g", "gu"] * 12 + ["bpc 1", "g"]),
    racing("race-in-the-echoing-record",
           ["--record-echo", "--record", "race.txt", "-c", "bp {sym:RaceTop}; bp {sym:AfterWork}; g"],
           [], written={"race.txt": Transcript("race-record.txt")}),
    # The entry stop without a hit report and without ID 000 in BPL; D from the entry point,
    # then the next 128 bytes; BP, U and D at an unreadable address say so (and the failed BP
    # draws no ID); D and U over a breakpoint show the real bytes; R after a hit
    # shows EIP at the breakpoint; T from a hit stops at the next instruction, and the
    # breakpoint is armed again for the next pass; a T that lands on the breakpoint shows the
    # real instruction without a report, and the breakpoint is armed again after the next T;
    # BPC at a hit, after which the next passes run through (at Done the debuggee has met one
    # INT3 only, its own).
    stops("int3-breakpoints", [
        "bpl", "d", "d", "bp 10", "bp {sym:LoopTop}", "u", "d {sym:LoopTop}", "g", "r",
        "u {sym:LoopTop}", "u 10", "d 10", "t", "g", "bpl", "g {sym:AfterRead+3}", "t", "t", "g",
        "bpc 1", "g {sym:Done}", "g"]),
    # P on three plain instructions acts as T; P on a CALL sets a one-shot breakpoint after it
    # (with its message) and stops there without a report; G with an address stops there; the
    # one-shots are gone from BPL; G with a bad address says so and runs, through the
    # debuggee's own INT3 and access violation (both passed back to its handler), to BP Done.
    stops("step-over-and-go", [
        "p", "p", "p", "p", "g {sym:AfterRead}", "bp {sym:Done}", "bpl", "g xyz", "g"]),
    # BHL empty; an execute, a write and an access breakpoint; each stops once per pass (the
    # execute one before its instruction, the data ones after it); BHC at the execute hit keeps
    # it off; T onto a write reports the write breakpoint with the step's stop; a new
    # breakpoint takes the first free slot; BHL shows used slots only.
    stops("hardware-breakpoints", [
        "bhl", "bh {sym:Bump} execute", "bh {sym:Counter} write 4", "bh {sym:Limit} access 4",
        "bhl", "g", "g", "g", "g", "bhc 1", "bhc 3", "t", "t", "t", "bh {sym:Limit} write 4", "bhl",
        "g", "bhc 2", "bhc 1", "bhl", "g"]),
    # A write breakpoint of 16 bytes stops at the writing instruction only, not at the reads of
    # its page; BML has the length in hex, the report in decimal; D reads the guarded page; T
    # from the hit runs the write and stops after it without a report;
    # an access breakpoint stops at a read, and one on code at the execution of its first
    # byte (the other instructions of the page run one by one, silently); after BMC the
    # debuggee uses its pages freely and its own exceptions reach its handler once each.
    stops("memory-breakpoints", [
        "bm {sym:Counter} write 10", "bml", "g", "d {sym:Counter}", "t", "g", "d {sym:Counter}",
        "bmc 1", "bm {sym:Limit} access 4", "bml", "g", "bmc 2", "bm {sym:Bump} access 1", "g",
        "bmc 3", "g {sym:Done}", "g"]),
    # The listing names what calls reach: a call to an import thunk shows the thunk's jump and
    # the export; a call and a MOV through an import slot and the thunk's own jump give the
    # export; CALL EAX nothing; a jump to itself is shown once. A call through a slot of the
    # program's own is unnamed while the slot is 0 and, once the program has stored there what
    # GetProcAddress gave for a DLL loaded after the first stop, named after that DLL.
    stops("names", ["u", "u {sym:LateCall}", "bp {sym:Stored}", "g", "u", "g"],
          debuggee="names.exe"),
    # An export table that lies: the call to the program's own export is named while its
    # directory is sound; once the program has made the directory claim 0x7FFFFFFF functions
    # in a table of 16 MB of zeros, that call and the one to a function it does not export get
    # no name, at once; the program runs on to its end.
    stops("lying-exports", ["u {sym:Entry}", "bp {sym:Lied}", "g", "u", "g"], debuggee="lies.exe"),
    # Breakpoints over code that the program rewrites: the re-arm after the first hit on Flip
    # saves the RETN that Flip's first step wrote over its own first byte, so the second hit
    # puts that back and the body does not run again; BPC of the breakpoint on Swap, whose 0xCC
    # the program has overwritten with a RETN, keeps the RETN. At Done EAX = Count = 1, as
    # without a debugger.
    stops("rewritten-code", ["bp {sym:Flip}", "bp {sym:Swap}", "bp {sym:Swapped}",
                             "bp {sym:Done}", "g", "g", "g", "bpc 2", "g", "g"],
          debuggee="rewrites.exe"),
    # The program's own single step: the breakpoint at Arm is armed again by a single step of
    # the debugger's, silently; the single step that the program's own trap flag raises after
    # its POPFD goes back to the program, whose handler counts it: at Done EAX = Steps = 1, as
    # without a debugger.
    stops("own-single-step", ["bp {sym:Arm}", "bp {sym:Done}", "g", "g", "g"],
          debuggee="traps.exe"),
    # Memory breakpoints on pages that do not behave: BM on the stack is refused; the program's
    # write into its read-only page, inside the write breakpoint's range, is its own fault and
    # reaches its handler once, with no report and no hang; its read elsewhere on that page runs
    # silently; the page it frees and then touches is its own fault too and drops out of its
    # breakpoint, and the other freed page drops out when BML looks: what is left is the
    # breakpoint on Kept, whose page the handler writes silently. At Done EAX = Faulted = 2, as
    # without a debugger.
    stops("hostile-pages", ["bp {sym:Ready}", "g", "bm esp write 4", "bm 20000010 write 4",
                            "bm 20001000 access 10", "bm {sym:Kept} write 4", "bml",
                            "bp {sym:Done}", "g", "bml", "g"],
          debuggee="guards.exe"),
    # LS of a script with CR LF lines: BP runs, G resumes and ends the loading, R never runs.
    # LS of a script with bare LF lines and a comment. ES to a name without .scp writes the
    # history with the LS lines and the script's commands; the export at shut-down into the
    # same file appends the history again.
    Scenario(
        name="scripts",
        debuggee="stops.exe",
        files={"run.scp": "BP {sym:AfterCall}\r\nG\r\nR\r\n",
               "lf.scp": "; from an editor that ends lines with LF\nbpc 1\nbpl\n"},
        actions=[choose("stops.exe"), Type("LS"), load_script("run.scp"), Type("LS"),
                 load_script("lf.scp"), Type("ES"), save_as("history"), Type("g"), Box("y"),
                 save_as("history.scp"), Pause()],
        stdout=Transcript("scripts.txt"),
        exit_code=0,
        written={"history.scp": SCRIPTS_HISTORY + SCRIPTS_HISTORY + "g   \r\n"}),
    # SR at the entry stop, with the steps on the console, into a file that holds a line
    # already: each distinct instruction once, in the order of its first execution; the calls
    # into KERNEL32 (through the thunk, a slot, and [EAX+8]) named and run over, the
    # program's own function traced; the count column rises with each pass. The breakpoint
    # after the thunk call is met by the run over the call and reports each pass; the one on
    # INC ESI is stepped onto, silently, and recorded as the real instruction.
    Scenario(
        name="step-record",
        debuggee="steps.exe",
        files={"record.txt": EARLIER_RECORD},
        actions=[choose("steps.exe"), Type("bp {sym:AfterTick}"), Type("bp {sym:Count}"),
                 Type("sr"), Box("y"), Expect("please wait for a moment......\r\n"),
                 save_as("record.txt"), Box("y"), Box("n"), Pause()],
        stdout=Transcript("step-record.txt"),
        exit_code=0,
        written={"record.txt": Transcript("steps-record.txt", lead=EARLIER_RECORD)}),
    # SR without the console echo into a new file: the console shows nothing of the trace, the
    # file holds the record alone.
    Scenario(
        name="step-record-quiet",
        debuggee="steps.exe",
        actions=[choose("steps.exe"), Type("SR"), Box("y"),
                 save_as("quiet.txt"), Box("n"), Box("n"), Pause()],
        stdout=Transcript("step-record-quiet.txt"),
        exit_code=0,
        written={"quiet.txt": Transcript("steps-record.txt")}),
    # SR with a file name: the record starts at once, without the questions, the dialog and
    # the waiting line, and the file is the one SR writes through its dialogs
    # (step-record-quiet).
    Scenario(
        name="step-record-to-a-file",
        debuggee="steps.exe",
        actions=[choose("steps.exe"), Type("sr quiet.txt"), Box("n"), Pause()],
        stdout=Transcript("step-record-to-a-file.txt"),
        exit_code=0,
        written={"quiet.txt": Transcript("steps-record.txt")}),
    # The typed dumps at Written, of what typed.exe stored there at run time: DD of its words,
    # DA and DU of its strings up to their zeros (the e acute as a dot), DB with its characters,
    # and DD of address 0, which cannot be read.
    Scenario(
        name="typed-dumps",
        debuggee="typed.exe",
        actions=[choose("typed.exe"), Type("bp {sym:Written}"), Type("g"),
                 Type("dd {sym:Words} 4"), Type("da {sym:Text}"), Type("du {sym:Wide}"),
                 Type("db {sym:Text} 12"), Type("dd 0 2"), Type("g"), Box("n"), Pause()],
        stdout=Transcript("typed-dumps.txt"),
        exit_code=0),
    # The registers beyond the general ones at Loaded, where vectors.exe has put 1.5, 2, 3, 4
    # in XMM1 and pi, -2.5 on the x87 stack: R FPU and R SSE show them; R XMM1= writes four
    # other floats, and the program, running on, prints what XMM1 then holds.
    stops("register-sets",
          ["bp {sym:Loaded}", "g", "r fpu", "r sse", "r xmm1=8,7,6,5.25", "g"],
          debuggee="vectors.exe"),
    # The command line: a program with its arguments, no dialog; argv.exe prints what the C
    # runtime's parser gave it. The rest of the session is as after the dialog.
    Scenario(
        name="command-line-arguments",
        debuggee="argv.exe",
        arguments=[Debuggee("argv.exe"), *ARGUMENTS],
        actions=[Type("g"), Box("n"), Pause()],
        stdout=Transcript("command-line-arguments.txt"),
        exit_code=0),
    # Every argument list of tests/cmdline/quoting_cases.h, quoted by BuildCommandLine, comes
    # back from argv.exe's C runtime as it was given.
    at_once("command-line-quoting", [Debuggee("argv.exe")],
            b"18 argument lists came back as given\r\n", 0,
            program="tests/e2e/quoting_check.exe"),
    # --batch with the commands in a file on standard input and no X display at all: no
    # question, no pause; LS and ES fail with their messages; --exit-code ends with the
    # debuggee's (argv.exe's: the count of its arguments).
    Scenario(
        name="batch-from-file",
        debuggee="argv.exe",
        arguments=["--batch", "--exit-code", Debuggee("argv.exe"), "one", "two"],
        input_file=b"bpl\r\nls\r\nes\r\nnonsense\r\ng\r\n",
        actions=[],
        stdout=Transcript("batch-from-file.txt"),
        exit_code=2,
        display=False),
    # --no-pause and --export: the history goes to the file without a question, no pause.
    Scenario(
        name="export-without-question",
        debuggee="exits.exe",
        arguments=["--no-pause", "--export", "run", Debuggee("exits.exe")],
        actions=[Type("bpl"), Type("g")],
        stdout=Transcript("export-without-question.txt"),
        exit_code=0,
        written={"run.scp": b"bpl   \r\ng   \r\n"},
        display=False),
    # Words past those a command takes refuse its line: the message with the usage, nothing
    # set or shown, and the export keeps only the lines that ran.
    Scenario(
        name="words-past-the-command",
        debuggee="exits.exe",
        arguments=["--no-pause", "--export", "run", Debuggee("exits.exe")],
        actions=[Type("bpl 1"), Type("bp {sym:Entry} twice"), Type("r eax"), Type("sx av"),
                 Type("bpl"), Type("g")],
        stdout=Transcript("words-past-the-command.txt"),
        exit_code=0,
        written={"run.scp": b"bpl   \r\ng   \r\n"},
        display=False),
    at_once("command-line-not-a-program", ["--batch", Debuggee("notaprogram.exe")],
            CREATE_FAILED, 1),
    at_once("command-line-help", ["-h"], Transcript("usage.txt"), 0),
    at_once("command-line-version", ["--version", "--nonsense"], b"stepwise 1.0\r\n", 0),
    # -c at the first stop: the commands run as if typed, without prompts, up to and including
    # G, which resumes the debuggee; the BPL after it never runs, not even at the next stop.
    # They are in the history that --export writes, before the commands typed later.
    Scenario(
        name="startup-commands",
        debuggee="stops.exe",
        arguments=["--export", "hist", "-c", "bp {sym:AfterCall}; bpl;;g ;bpl",
                   Debuggee("stops.exe")],
        actions=[Type("bpc 1"), Type("g"), Pause()],
        stdout=Transcript("startup-commands.txt"),
        exit_code=0,
        written={"hist.scp": "bp {sym:AfterCall}  \r\nbpl   \r\ng   \r\nbpc 1  \r\ng   \r\n"}),
    # Addresses that are expressions: the script above at the first stop; then ESI is 0 after
    # XOR ESI,ESI, so D ESI and U ESI read address 0 and fail, while D 0 goes on from the last
    # place (the entry point).
    Scenario(
        name="expression-addresses",
        debuggee="stops.exe",
        files={"exprs.scp": EXPRESSION_SCRIPT},
        arguments=["--no-export", "-x", "exprs.scp", Debuggee("stops.exe")],
        actions=[Type("t"), Type("t"), Type("d esi"), Type("d 0"), Type("u esi"), Type("g"),
                 Pause()],
        stdout=Transcript("expression-addresses.txt"),
        exit_code=0,
        display=False),
    # -x runs a script at the first stop as LS would, then -c goes on from there.
    Scenario(
        name="startup-script",
        debuggee="stops.exe",
        files={"setup.scp": "; the breakpoint first\r\nBP {sym:AfterCall} once\r\n"},
        arguments=["--no-export", "-x", "setup.scp", "-c", "bpl; g", Debuggee("stops.exe")],
        actions=[Type("g"), Pause()],
        stdout=Transcript("startup-script.txt"),
        exit_code=0),
    # A script of a gigabyte (its two lines, then a hole of zero bytes) is read a line at a
    # time: its lines run and the text ends at its first zero byte.
    Scenario(
        name="huge-script",
        debuggee="exits.exe",
        files={"huge.scp": Sparse(b"bpl\r\nbhl\r\n", 1 << 30)},
        arguments=["--batch", "-x", "huge.scp", Debuggee("exits.exe")],
        input_file=b"",
        actions=[],
        stdout=Transcript("huge-script.txt"),
        exit_code=0,
        display=False),
    # A line of -x or -c that cannot be parsed ends its script with its place: the line of the
    # file (the comment counted), the command of -c.
    Scenario(
        name="script-line-named",
        debuggee="exits.exe",
        files={"bad.scp": "bpl\r\n; a comment\r\nbpc 123456789012345678901\r\nbhl\r\n"},
        arguments=["--batch", "-x", "bad.scp", "-c", "bml; bpc 123456789012345678901; bhl",
                   Debuggee("exits.exe")],
        input_file=b"",
        actions=[],
        stdout=Transcript("script-line-named.txt"),
        exit_code=0,
        display=False),
    # The record and the export on a device where every write fails: each failure is reported
    # once, the record ends at its first line, and --exit-code ends with 3.
    Scenario(
        name="writes-to-a-full-device",
        debuggee="steps.exe",
        files={"full.scp": Link("/dev/full")},
        arguments=["--batch", "--exit-code", "--record", "Z:\\dev\\full", "--export", "full.scp",
                   "-c", "bpl", Debuggee("steps.exe")],
        input_file=b"",
        actions=[],
        stdout=Transcript("writes-to-a-full-device.txt"),
        exit_code=3,
        display=False),
    # --record without a question or a dialog writes the record that SR writes through its
    # dialogs (step-record-quiet) for the same program.
    Scenario(
        name="startup-record",
        debuggee="steps.exe",
        arguments=["--batch", "--record", "quiet.txt", Debuggee("steps.exe")],
        actions=[],
        stdout=Transcript("step-record-startup-quiet.txt"),
        exit_code=0,
        written={"quiet.txt": Transcript("steps-record.txt")},
        display=False),
    # --record-echo, after the breakpoints of -c: the console and the record of the step-record
    # scenario, without its prompts, questions and pause.
    Scenario(
        name="startup-record-echo",
        debuggee="steps.exe",
        files={"record.txt": EARLIER_RECORD},
        arguments=["--batch", "--record-echo", "--record", "record.txt",
                   "-c", "bp {sym:AfterTick}; bp {sym:Count}", Debuggee("steps.exe")],
        actions=[],
        stdout=Transcript("step-record-startup.txt"),
        exit_code=0,
        written={"record.txt": Transcript("steps-record.txt", lead=EARLIER_RECORD)},
        display=False),
    # -p: attached to waits.exe while it waits for go.flag, the first stop is the attach break,
    # shown for the program's main thread (in the system's code of its wait). A breakpoint set
    # there is hit once the flag is made; DETACH takes it out and the program runs to its end
    # on its own.
    attached("attach-and-detach", ["--no-pause", "--no-export"],
             [Type("bpl"), Type("bp {sym:Reached}"), Type("g"), MakeFile("go.flag"),
              Type("bpl"), Type("detach")]),
    # At the end of the console input an attached program is let go, not run on under the
    # debugger: the breakpoint of -c is taken out, and the program runs to its end once the
    # flag is there, after stepwise has gone.
    attached("attach-input-ends", ["--batch", "-c", "bp {sym:Reached}"],
             [CloseInput(), Expect("Detached from process "), MakeFile("go.flag")]),
    # DETACH takes out breakpoints of every kind before they are met: an INT3 and an execute
    # breakpoint on Reached and a write breakpoint on the counter of the waiting loop, any of
    # which would end the program once it runs without the debugger.
    attached("attach-detach-with-breakpoints",
             ["--batch", "-c", "bp {sym:Reached}; bh {sym:Reached} execute; "
                               "bm {sym:Passes} write 4; detach"],
             [Expect("Detached from process "), MakeFile("go.flag")]),
    # Q of an attached program asks first: No (here batch mode's answer) detaches, Yes ends it.
    attached("attach-quit-detaches", ["--batch", "-c", "bp {sym:Reached}; q"],
             [Expect("Detached from process "), MakeFile("go.flag")]),
    attached("attach-quit-ends", ["--no-pause", "--no-export"], [Type("q"), Box("y")],
             ended=True),
    at_once("attach-fails", ["--batch", "-p", "999999"], b"Attach to process failed!\r\n", 1),
    *BAD_COMMAND_LINES,
    # R sets a register and a flag, and T keeps them (MOV sets no flag). F and E write over a
    # breakpoint at AfterCall: U shows the new code, the breakpoint stays and is hit at
    # the next pass with the patch (MOV EAX,2 for the read of Limit); the loop then ends after
    # two passes (ESI=2 at Done). E writes text after the program's words. R refuses a segment
    # register and then sets nothing. Addresses are typed as MODULE+offset and with '+'.
    stops("edit-memory-and-registers",
          ["r EAX=12345 CF=1", "t", "bp {sym:AfterCall}", "f {sym:AfterCall} 5 90",
           "u {sym:AfterCall}", "e {sym:AfterCall} B8 2 0 0 0", "u stops+100E",
           "g", "bpc 1", "g {sym:Done}", "e {sym:Faulted}+4 \"ab c\" 0", "d {sym:Faulted}+4",
           "r esi=0 eip=stops+1000 zf=0 cs=1", "g"]),
    # A breakpoint on an exported function by its name, and G to the return address read from
    # the stack: the call through the program's thunk returns after it.
    stops("symbols", ["bp KERNEL32.GetTickCount", "g", "bpl", "g [ESP]", "bpc 1", "g"],
          debuggee="names.exe"),
    # A patches the read of Limit with MOV EAX,3 (the line at the "A address>" prompt, which
    # ends at an empty line); U shows it. T 3 shows three stops, P 2 runs over the call and
    # steps the patched instruction; at Done ESI=3: the loop ran three times. Q ends the
    # program, and the run ends as after its exit.
    stops("assemble-and-steps",
          ["a {sym:AfterCall}", Type("mov eax,3", prompt=b">"), Type("", prompt=b">"),
           "u {sym:AfterCall}", "t 3", "p 2", "g {sym:Done}", "q"]),
    # GU from Leaf (at its PUSH EBP: the return address at ESP) into Middle, and from Middle's
    # body (the return address of its EBP frame) into Entry.
    stops("step-out", ["bp {sym:Leaf}", "g", "gu", "gu", "bpc 1", "g"], debuggee="frames.exe"),
    # GU and K before a frame is set up: at Twice, a leaf without one, the return address is at
    # ESP (not above Entry's EBP frame), and GU stops after its call with the doubled argument
    # in EAX; at GetTickCount's first instruction (no PUSH EBP in KERNEL32) the same.
    stops("step-out-before-the-frame",
          ["bp {sym:Twice}", "g", "k 2", "gu", "bp KERNEL32.GetTickCount", "g", "k 1", "gu",
           "bpl", "g"], debuggee="frameless.exe"),
    # K at Leaf called from Entry through Middle (the address at ESP, then the EBP frame), and
    # at Leaf called back by KERNEL32: Middle, OnCodePage, the DLL's frames, Entry.
    stops("call-stack", ["bp {sym:Leaf}", "g", "k 2", "g", "k 8", "bpc 1", "g"],
          debuggee="frames.exe"),
    # K where the code keeps no frame pointer: at the crash in inner (gcc -O1, its .eh_frame)
    # the callers middle, outer and main in order, each right after its call; then in the worker
    # asleep, past ntdll's wait and Sleep into the program's worker and KERNEL32's start of the
    # thread, each named by its module's symbols.
    Scenario(
        name="stack-without-frame-pointers",
        debuggee="threedeep_gcc.exe",
        arguments=["--batch", Debuggee("threedeep_gcc.exe")],
        actions=[Type("g"), Type("k"), OtherThread(), Type("k"), Type("q")],
        stdout=InOrder(["EIP      {sym:inner+8} threedeep_gcc!inner+8 [threedeep.c:10]\n"
                        "{hex8} {sym:middle+F} threedeep_gcc!middle+F [threedeep.c:15]\n"
                        "{hex8} {sym:outer+F} threedeep_gcc!outer+F [threedeep.c:21]\n"
                        "{hex8} {sym:main+7D} threedeep_gcc!main+7D [threedeep.c:35]\n",
                        "EIP      {hex8} ntdll.NtDelayExecution+{line}\n"
                        "{hex8} {hex8} kernelbase.Sleep+{line}\n"
                        "{hex8} {hex8} threedeep_gcc!worker+13 [threedeep.c:28]\n"
                        "{hex8} {hex8} KERNEL32.BaseThreadInitThunk+{line}\n"],
                       counts={"(scanned)": 0, "The chain of frames breaks": 0}),
        exit_code=0),
    # The same program by clang with a PDB: its own functions carry only .debug_frame, which
    # lld maps: inner, middle, outer, main (named by the PDB) and the C runtime's start (which
    # the PDB does not name: the runtime's DWARF in the program names it), then KERNEL32; the
    # worker asleep as above.
    Scenario(
        name="stack-of-clang-code",
        debuggee="threedeep_clang.exe",
        arguments=["--batch", Debuggee("threedeep_clang.exe")],
        actions=[Type("g"), Type("k"), OtherThread(), Type("k"), Type("q")],
        stdout=InOrder(["EIP      {hex8} threedeep_clang!inner+10 [threedeep.c:10]\n"
                        "{hex8} {hex8} threedeep_clang!middle+9 [threedeep.c:15]\n"
                        "{hex8} {hex8} threedeep_clang!outer+9 [threedeep.c:21]\n"
                        "{hex8} {hex8} threedeep_clang!main+3F [threedeep.c:35]\n"
                        "{hex8} {hex8} threedeep_clang!__tmainCRTStartup+{line}\n"
                        "{hex8} {hex8} KERNEL32.BaseThreadInitThunk+{line}\n",
                        "EIP      {hex8} ntdll.NtDelayExecution+{line}\n"
                        "{hex8} {hex8} kernelbase.Sleep+{line}\n"
                        "{hex8} {hex8} threedeep_clang!worker+17 [threedeep.c:28]\n"
                        "{hex8} {hex8} KERNEL32.BaseThreadInitThunk+{line}\n"],
                       counts={"(scanned)": 0, "The chain of frames breaks": 0}),
        exit_code=0),
    # The same by clang with a PDB and no call-frame information of the program's own: the
    # callers come from the symbol library's walk where it moves up the stack (under Wine it
    # gives the same frame again, and the scan finds them), inner, middle, outer and main in
    # order, nothing between them.
    Scenario(
        name="stack-of-pdb-code-without-call-frames",
        debuggee="threedeep_bare.exe",
        arguments=["--batch", Debuggee("threedeep_bare.exe")],
        actions=[Type("g"), Type("k"), Type("q")],
        stdout=InOrder(["EIP      {hex8} threedeep_bare!inner+{line}\n"
                        "{hex8} {hex8} threedeep_bare!middle+{line}\n"
                        "{hex8} {hex8} threedeep_bare!outer+{line}\n"
                        "{hex8} {hex8} threedeep_bare!main+{line}\n"
                        "{hex8} {hex8} threedeep_bare!__tmainCRTStartup+{line}\n"
                        "{hex8} {hex8} KERNEL32.BaseThreadInitThunk+{line}\n"],
                       counts={"The chain of frames breaks": 0}),
        exit_code=0),
    # GU from inside inner's frame, after its PUSH EBX and SUB ESP (with an argument, so that
    # inner returns): it stops in middle right after the call.
    Scenario(
        name="step-out-without-frame-pointer",
        debuggee="threedeep_gcc.exe",
        arguments=["--batch", Debuggee("threedeep_gcc.exe"), "text"],
        actions=[Type("bp {sym:inner+4}"), Type("g"), Type("gu"), Type("q")],
        stdout=InOrder(["Ordinary breakpoint(INT3) at 0x{sym:inner+4}.\n",
                        "\n{sym:middle+F}    {line}\n"]),
        exit_code=0),
    # LM and MM at the entry stop; S for a byte pattern with a wildcard, for text, for UTF-16
    # text that is not there and for an instruction in assembly, then for text over the whole
    # address space (the committed memory of the map: the program's one copy); H with a
    # command word.
    stops("modules-map-and-search",
          ["lm", "mm {sym:Entry}", "mm esp", "s names+1000 100 FF 15 ?? ?? 40 00",
           "s names 4000 \"version.dll\"", "s names 4000 u\"version\"",
           "s {sym:Entry} 60 [CALL [CONST]]", "s 0 ffffffff \"no-such-file.dll\"", "h s", "g"],
          debuggee="names.exe"),
    # At the edges of memory: Ctrl+C ends a search of 256 MB of committed memory with the hits so
    # far (none) and where it stopped, and nothing is left pending (the next search finds the
    # text at the region's end); A with a command that reaches the reserved page after a
    # committed one writes nothing and names the reserved page, and refuses a number wider than
    # 32 bits with its column; D shows the bytes as they were.
    stops("search-and-assemble-at-edges",
          ["g {sym:Hoarded}", "s 30000000 10000000 \"hoarded!\"", Interrupt(1.0),
           "s 3FFFF000 1000 \"hoarded!\"", "a 40000FFE",
           Type("mov eax,12345678", prompt=b">"), Type("mov eax,123456789", prompt=b">"),
           Type("", prompt=b">"), "d 40000FF0", "g"], debuggee="hoards.exe"),
    # The program built by clang with its PDB: LM names the PDB as the source of its symbols.
    stops("symbols-pdb-in-lm", ["lm", "q"], debuggee="threedeep_clang.exe"),
    # The same program with the PDB of another build beside it: one line says it is not used,
    # and at the crash LN finds no name of the program's (the runtime's DWARF has none there).
    stops("symbols-pdb-of-another-build", ["lm", "g", "ln", "q"], debuggee="threedeep_lie.exe"),
    # Three calls deep to a crash, built by gcc with DWARF and by clang with a PDB: LM shows where
    # the names come from, the crash report and LN name the function and its line.
    stops("symbols-at-the-crash-dwarf", ["lm", "g", "ln", "q"], debuggee="threedeep_gcc.exe"),
    stops("symbols-at-the-crash-pdb", ["lm", "g", "ln", "q"], debuggee="threedeep_clang.exe"),

    # The program's own names, read from the module's DWARF (gcc) or its PDB (clang) at its
    # load: BP by a function's name, by FILE:LINE and by module!function stops there; BPL names
    # nothing until SYMBOLS ON, then the list, U's calls and the hit reports name the
    # functions; the crash report and ~ name the function of the fault always.
    symbols_run(
        "names-and-lines-as-addresses", "threedeep_gcc.exe",
        ["bp inner", "bp threedeep.c:10", "bp kernel32!GetTickCount", "bpl", "symbols on", "bpl",
         "u outer", "g", "g", "g"],
        ["001   INT3 breakpoint    0x{hex8}\n",
         "The program's own names are shown (SYMBOLS ON).\n",
         "001   INT3 breakpoint    0x{sym:inner}  threedeep_gcc!inner (threedeep.c:8)\n"
         "002   INT3 breakpoint    0x{sym:inner+8}  threedeep_gcc!inner+8 (threedeep.c:10)\n"
         "003   INT3 breakpoint    0x{hex8}  {line}GetTickCount (sync.c:{line}\n",
         "threedeep_gcc!outer:\nthreedeep.c:20\n",
         "CALL {sym:middle}(threedeep_gcc!middle)\n",
         "Ordinary breakpoint(INT3) at 0x{sym:inner}  threedeep_gcc!inner (threedeep.c:8).\n",
         "{sym:inner}    53                        PUSH EBX\n",
         "Ordinary breakpoint(INT3) at 0x{sym:inner+8}  threedeep_gcc!inner+8 (threedeep.c:10).\n",
         "Ordinary breakpoint(INT3) at 0x{hex8}  {line}GetTickCount (sync.c:{line}\n"],
        {"***Set Ordinary breakpoint(INT3) success!***\n": 3}),
    # The same by clang's program and its PDB, where line 10 is the loop's body: its
    # breakpoint goes after its first hit.
    symbols_run(
        "names-and-lines-from-a-pdb", "threedeep_clang.exe",
        ["bp inner", "bp threedeep.c:10", "bp kernel32!GetTickCount", "symbols on", "bpl",
         "u outer", "g", "g", "bpc 2", "g", "g"],
        ["001   INT3 breakpoint    0x{hex8}  threedeep_clang!inner (threedeep.c:8)\n"
         "002   INT3 breakpoint    0x{hex8}  threedeep_clang!inner+10 (threedeep.c:10)\n"
         "003   INT3 breakpoint    0x{hex8}  {line}GetTickCount (sync.c:{line}\n",
         "threedeep_clang!outer:\nthreedeep.c:21\n",
         "(threedeep_clang!middle)\n",
         "Ordinary breakpoint(INT3) at 0x{hex8}  threedeep_clang!inner (threedeep.c:8).\n",
         "Ordinary breakpoint(INT3) at 0x{hex8}  threedeep_clang!inner+10 (threedeep.c:10).\n",
         "Ordinary breakpoint(INT3) at 0x{hex8}  {line}GetTickCount (sync.c:{line}\n"],
        {"***Set Ordinary breakpoint(INT3) success!***\n": 3}),
    # At the crash LN names the function and the line of the fault on both programs.
    *(symbols_run(
        name, debuggee, ["g", "ln", "~", "g"],
        ["The program did not handle this exception:\n",
         f"In {function} (threedeep.c:10).\n",
         f"{function}\n         ", "tests/e2e/symbols/threedeep.c:10\n",
         "Thread ID    EIP           Current\n", f"    *        {function} (threedeep.c:10)\n"],
        {"In threedeep_": 1}, arguments=())
      for name, debuggee, function in [
          ("crash-names-the-function", "threedeep_gcc.exe", "threedeep_gcc!inner+8"),
          ("crash-names-the-function-from-a-pdb", "threedeep_clang.exe",
           "threedeep_clang!inner+10")]),
]
