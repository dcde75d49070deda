"""Machinery of the end-to-end tests: a private X server and Wine prefix, one run of
stepwise.exe with its standard streams on pipes, and the actions a scenario is made of.

Every wait has a time-out, and every process started here is ended by its id: the X server and
each run of the debugger by their process groups, the Wine processes by `wineserver -k` on the
private prefix.
"""

from __future__ import annotations

import contextlib
import dataclasses
import os
import re
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path
from typing import Callable, Optional, Sequence, Union

import texts

# Wine takes a second or more to show a dialog and as long again to act on its Return key.
DEFAULT_TIMEOUT = 30.0
POLL = 0.1
SETTLE = 0.4  # time a freshly shown window needs before it takes keys reliably


class ScenarioFailure(Exception):
    """A scenario did not go as written; the message says where."""


def kill_group(proc: subprocess.Popen, grace: float = 2.0) -> None:
    """Ends a process started in a session of its own, with everything in its group."""
    if proc.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            continue


def windows_path(path: Path) -> str:
    """The name Wine gives a Unix path: drive Z: is the Unix root."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


# ----------------------------------------------------------------------------------------------
# The X server and the Wine prefix, started once per run.


class Display:
    """A private Xvfb on the first free display number from 90 on."""

    def __init__(self) -> None:
        self.proc: Optional[subprocess.Popen] = None
        self.name = ""

    def start(self, timeout: float = 20.0) -> None:
        for number in range(90, 190):
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            proc = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline and proc.poll() is None:
                if Path(f"/tmp/.X11-unix/X{number}").exists():
                    self.proc, self.name = proc, f":{number}"
                    if self._answers():
                        return
                time.sleep(POLL)
            kill_group(proc)
            self.proc = None
        raise ScenarioFailure("no X server could be started (Xvfb)")

    def _answers(self) -> bool:
        try:
            return subprocess.run(["xdotool", "getmouselocation"], env=self.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=5).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def env(self) -> dict:
        return dict(os.environ, DISPLAY=self.name)

    def stop(self) -> None:
        if self.proc is not None:
            kill_group(self.proc)
            self.proc = None


class Wine:
    """A private 32-bit Wine prefix, made anew for each run, and its persistent wineserver."""

    def __init__(self, prefix: Path, display: Display) -> None:
        self.prefix = prefix
        self.display = display

    def env(self) -> dict:
        env = self.display.env()
        env.update(
            WINEPREFIX=str(self.prefix),
            WINEARCH="win32",
            WINEDEBUG="-all",                    # no diagnostics of Wine's own on stderr
            WINEDLLOVERRIDES="mscoree,mshtml=",  # no Mono or Gecko installer offered
            LANG="C", LC_ALL="C",                # cmd's messages in English
        )
        return env

    def start(self, timeout: float = 180.0) -> None:
        if self.prefix.exists():
            self.kill()
            shutil.rmtree(self.prefix)
        self.prefix.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineserver", "-p"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        boot = subprocess.run(["wineboot", "-i"], env=self.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
        if boot.returncode != 0:
            raise ScenarioFailure("wineboot failed: " + boot.stderr.decode(errors="replace")[-500:])

    def warm_up(self, program: Path, tries: int = 3, timeout: float = 30.0) -> list[str]:
        """Shows the warm-up program's dialog and cancels it, until that works once; a fresh
        prefix can fail the first dialogs while Wine's services are still starting. Returns
        notes on the tries that failed."""
        notes = []
        for _ in range(tries):
            proc = subprocess.Popen(["wine", str(program)], env=self.env(),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                outcome = self._cancel_warm_up_dialog(proc, timeout)
            finally:
                kill_group(proc)
            if outcome is None:
                return notes
            notes.append(outcome)
        raise ScenarioFailure("the warm-up dialog never worked: " + "; ".join(notes))

    def _cancel_warm_up_dialog(self, proc: subprocess.Popen, timeout: float) -> Optional[str]:
        deadline = time.monotonic() + timeout
        search = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(proc.pid),
                  "--name", "^e2e warm-up$"]
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                return f"ended with {proc.returncode} before showing its dialog"
            found = subprocess.run(search, env=self.env(), capture_output=True, text=True,
                                   timeout=10).stdout.split()
            if found:
                time.sleep(SETTLE)
                for keys in (["windowfocus", "--sync", found[0]], ["key", "Escape"]):
                    subprocess.run(["xdotool", *keys], env=self.env(), capture_output=True,
                                   timeout=10)
                try:
                    code = proc.wait(timeout=max(1.0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    return "its dialog did not close"
                return None if code == 0 else f"its dialog ended with error {code:#x}"
            time.sleep(POLL)
        return "timed out waiting for its dialog"

    def restart(self) -> None:
        """Ends every process of the prefix and starts its wineserver anew."""
        self.kill()
        subprocess.run(["wineserver", "-p"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def kill(self) -> None:
        try:
            subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            pass


# ----------------------------------------------------------------------------------------------
# One run of the debugger.


class Run:
    """stepwise.exe under Wine with stdin and stdout on pipes; its output is collected as it comes."""

    def __init__(self, wine: Wine, command: Sequence[str], workdir: Path, debuggees: Path,
                 display: bool = True, input_file: Optional[Path] = None) -> None:
        self.wine = wine
        self.workdir = workdir
        self.debuggees = debuggees
        self.out = bytearray()
        self.err = bytearray()
        self.seen = 0  # output before this offset has been matched by an action already
        self.symbols: Optional["Symbols"] = None  # the debuggee's, for {sym:...} in typed lines
        self.changed = threading.Condition()
        env = wine.env()
        if not display:
            env.pop("DISPLAY", None)
        with open(input_file, "rb") if input_file else contextlib.nullcontext() as given:
            self.proc = subprocess.Popen(
                ["wine", *command], cwd=workdir, env=env,
                stdin=given or subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                start_new_session=True)
        self.readers = [threading.Thread(target=self._collect, args=(self.proc.stdout, self.out),
                                         daemon=True),
                        threading.Thread(target=self._collect, args=(self.proc.stderr, self.err),
                                         daemon=True)]
        for reader in self.readers:
            reader.start()

    def _collect(self, stream, into: bytearray) -> None:
        while True:
            chunk = os.read(stream.fileno(), 4096)
            with self.changed:
                if not chunk:
                    self.changed.notify_all()
                    return
                into.extend(chunk)
                self.changed.notify_all()

    # -- output

    def wait_for_output(self, text: bytes, timeout: float) -> None:
        """Waits until text appears after what earlier actions matched, and moves past it."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                at = self.out.find(text, self.seen)
                if at >= 0:
                    self.seen = at + len(text)
                    return
                if self.proc.poll() is not None and not any(r.is_alive() for r in self.readers[:1]):
                    raise ScenarioFailure(f"the program ended before printing {text!r}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ScenarioFailure(f"timed out after {timeout:.0f} s waiting for {text!r}")
                self.changed.wait(min(left, 0.5))

    # -- input

    def write(self, data: bytes) -> None:
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError) as error:
            raise ScenarioFailure(f"could not type {data!r}: {error}") from error

    def close_input(self) -> None:
        try:
            if self.proc.stdin is not None:
                self.proc.stdin.close()
        except BrokenPipeError:
            pass

    # -- windows

    def xdotool(self, *args: str, timeout: float = 10.0) -> list[str]:
        try:
            done = subprocess.run(["xdotool", *args], env=self.wine.env(), capture_output=True,
                                  text=True, timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise ScenarioFailure(f"xdotool {' '.join(args)} did not finish") from error
        return done.stdout.split()

    def windows(self, name_regex: str) -> list[str]:
        """Visible windows of the debugger's own process whose title matches name_regex."""
        return self.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                            "--name", name_regex)

    def wait_for_window(self, name_regex: str, what: str, timeout: float) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(name_regex)
            if found:
                return found[0]
            if self.proc.poll() is not None:
                raise ScenarioFailure(f"the program ended (exit code {self.proc.returncode}) "
                                      f"before showing {what}")
            time.sleep(POLL)
        raise ScenarioFailure(f"timed out after {timeout:.0f} s waiting for {what}")

    def wait_gone(self, window: str, timeout: float) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if window not in self.windows(".*"):
                return True
            if self.proc.poll() is not None:
                return True
            time.sleep(POLL)
        return False

    def answer_window(self, name_regex: str, what: str, keys: Callable[[str], None],
                      timeout: float) -> None:
        """Finds the window, gives it the keys, and waits until it has gone (one retry)."""
        window = self.wait_for_window(name_regex, what, timeout)
        for _attempt in range(2):
            time.sleep(SETTLE)
            self.xdotool("windowfocus", "--sync", window)
            keys(window)
            if self.wait_gone(window, timeout / 2):
                return
        raise ScenarioFailure(f"{what} did not close after its keys were given twice")

    # -- the end

    def wait_exit(self, timeout: float) -> Optional[int]:
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        for reader in self.readers:
            reader.join(timeout=5)
        return code

    def stop(self) -> None:
        kill_group(self.proc)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream is None:  # standard input from a file
                continue
            try:
                stream.close()
            except (OSError, BrokenPipeError):
                pass


# ----------------------------------------------------------------------------------------------
# Actions: the steps of a scenario, done in order against one run.


@dataclasses.dataclass
class Debuggee:
    """A program of the debuggee folder, named as the open dialog is to be given it."""
    name: str


@dataclasses.dataclass
class WorkFile:
    """A file in the scenario's own working folder (scripts, code records)."""
    name: str


FileChoice = Union[Debuggee, WorkFile, None]


@dataclasses.dataclass(frozen=True)
class Sparse:
    """A file of the working folder laid as its head and then a hole up to size bytes (zero
    bytes that take no disk): a script of a gigabyte."""
    head: Union[bytes, str]
    size: int


@dataclasses.dataclass(frozen=True)
class Link:
    """A file of the working folder that is a symbolic link to a path of the machine
    (/dev/full: a device on which every write fails)."""
    target: str


def _resolve(run: Run, choice: FileChoice) -> str:
    return resolve_file(choice, run.debuggees, run.workdir)


def resolve_file(choice: Union[Debuggee, WorkFile], debuggees: Path, workdir: Path) -> str:
    """The Windows name of a program of the debuggee folder or a file of the working folder."""
    if isinstance(choice, Debuggee):
        return windows_path(debuggees / choice.name)
    return windows_path(workdir / choice.name)


@dataclasses.dataclass
class Dialog:
    """Answers the file dialog with the title given: types the file's full name and Return,
    or, with no file, cancels it with Escape."""
    title: str
    choice: FileChoice
    timeout: float = DEFAULT_TIMEOUT

    def __call__(self, run: Run) -> None:
        what = f'the "{self.title}" dialog'
        if self.choice is None:
            run.answer_window(f"^{re.escape(self.title)}$", what,
                              lambda w: run.xdotool("key", "--clearmodifiers", "Escape"), self.timeout)
            return
        name = _resolve(run, self.choice)

        def keys(_window: str) -> None:
            run.xdotool("key", "--clearmodifiers", "End", "shift+Home", "BackSpace")
            run.xdotool("type", "--delay", "15", "--clearmodifiers", name)
            run.xdotool("key", "--clearmodifiers", "Return")

        run.answer_window(f"^{re.escape(self.title)}$", what, keys, self.timeout)


@dataclasses.dataclass
class Box:
    """Answers a Yes/No message box (empty caption) with the key y or n."""
    key: str
    timeout: float = DEFAULT_TIMEOUT

    def __call__(self, run: Run) -> None:
        if self.key not in ("y", "n"):
            raise ScenarioFailure(f"a Yes/No box takes y or n, not {self.key!r}")
        run.answer_window("^$", "the Yes/No box",
                          lambda w: run.xdotool("key", "--clearmodifiers", self.key), self.timeout)


@dataclasses.dataclass
class Expect:
    """Waits until the program has printed text (str is taken as GBK, like the console)."""
    text: Union[str, bytes]
    timeout: float = DEFAULT_TIMEOUT

    def __call__(self, run: Run) -> None:
        text = self.text.encode("gbk") if isinstance(self.text, str) else self.text
        run.wait_for_output(text, self.timeout)


PROMPT = b"COMMAND:"


@dataclasses.dataclass
class Type:
    """Waits for the next "COMMAND:" prompt (or another prompt: b">" for the one of A) and types
    a line; {sym:NAME} or {sym:NAME+HEX} in it is typed as the debuggee's address of NAME (plus
    HEX), as in a transcript."""
    line: str
    timeout: float = DEFAULT_TIMEOUT
    prompt: bytes = PROMPT
    line_end: bool = True  # False: the line is still being typed

    def __call__(self, run: Run) -> None:
        line = SYMBOL.sub(
            lambda m: f"{symbol_address(run.symbols, m.group(1), m.group(2)):08X}", self.line)
        run.wait_for_output(self.prompt, self.timeout)
        run.write(line.encode("gbk") + (b"\n" if self.line_end else b""))


# A line of the thread list: the ID, EIP, the mark of the current thread and the name of the
# place, where one is known.
THREAD_LINE = re.compile(rb"^0x([0-9A-F]{8})   0x[0-9A-F]{8}    (\*?)(?: +[^\r]*)?\r$", re.M)


@dataclasses.dataclass
class OtherThread:
    """At the next prompt types "~", then at the prompt after the list "~ ID" for the first
    thread that the list does not mark current (the IDs change from run to run)."""
    timeout: float = DEFAULT_TIMEOUT

    def __call__(self, run: Run) -> None:
        run.wait_for_output(PROMPT, self.timeout)
        start = run.seen
        run.write(b"~\n")
        run.wait_for_output(PROMPT, self.timeout)
        listed = bytes(run.out[start:run.seen])
        others = [m.group(1) for m in THREAD_LINE.finditer(listed) if not m.group(2)]
        if not others:
            raise ScenarioFailure(f"no other thread in {listed!r}")
        run.write(b"~ " + others[0] + b"\n")


@dataclasses.dataclass
class Pause:
    """Waits for cmd's "pause" prompt and presses a key (Return)."""
    timeout: float = DEFAULT_TIMEOUT

    def __call__(self, run: Run) -> None:
        run.wait_for_output(texts.PAUSE, self.timeout)
        run.write(b"\r\n")


@dataclasses.dataclass
class Interrupt:
    """After a pause (the program runs on meanwhile), sends SIGINT to the debugger's process, as
    a terminal's Ctrl+C does; Wine gives it to the program as the console's Ctrl+C event, on a
    thread of its own, which the pause after it (settle) leaves time to run."""
    delay: float = 0.5
    settle: float = 0.5

    def __call__(self, run: Run) -> None:
        time.sleep(self.delay)
        try:
            os.kill(run.proc.pid, signal.SIGINT)
        except ProcessLookupError as error:
            raise ScenarioFailure("the program ended before the interrupt") from error
        time.sleep(self.settle)


@dataclasses.dataclass
class Write:
    """Writes text to the program's standard input at once, with no prompt awaited and no line
    end added (a line that is being typed)."""
    text: str

    def __call__(self, run: Run) -> None:
        run.write(self.text.encode("gbk"))


@dataclasses.dataclass
class CloseInput:
    """Closes the program's standard input: it reads end of file from then on."""

    def __call__(self, run: Run) -> None:
        run.close_input()


@dataclasses.dataclass
class MakeFile:
    """Creates an empty file in the working folder (a flag that a debuggee waits for)."""
    name: str

    def __call__(self, run: Run) -> None:
        (run.workdir / self.name).write_bytes(b"")


Action = Callable[[Run], None]


def choose(program: str) -> Dialog:
    """The open dialog at start-up, answered with a program of the debuggee folder."""
    return Dialog("Open", Debuggee(program))


def cancel_open() -> Dialog:
    return Dialog("Open", None)


def save_as(name: Optional[str]) -> Dialog:
    """The save dialog, answered with a file of the working folder, or cancelled (None)."""
    return Dialog("Save As", WorkFile(name) if name else None)


# ----------------------------------------------------------------------------------------------
# Expected transcripts.


class Symbols:
    """Addresses of a debuggee's symbols, read with the cross toolchain's nm, and the bytes of
    its image as the loader maps them, read from the program file."""

    def __init__(self, program: Path) -> None:
        self.program = program
        self._table: Optional[dict[str, int]] = None
        self._image: Optional[tuple[int, bytes, list[tuple[int, int, int, int]]]] = None

    def __getitem__(self, name: str) -> int:
        if self._table is None:
            nm = shutil.which("i686-w64-mingw32-nm") or "nm"
            listing = subprocess.run([nm, str(self.program)], capture_output=True, text=True,
                                     timeout=30, check=True).stdout
            self._table = {}
            for line in listing.splitlines():
                parts = line.split()
                if len(parts) == 3:
                    self._table[parts[2].lstrip("_")] = int(parts[0], 16)
        if name not in self._table:
            raise ScenarioFailure(f"{self.program.name} has no symbol {name}")
        return self._table[name]

    def image_bytes(self, address: int, count: int) -> bytes:
        """The bytes at address of the mapped image: a section's bytes from the file, zeros
        after a section's raw data up to the end of its last page."""
        if self._image is None:
            data = self.program.read_bytes()
            header = int.from_bytes(data[0x3C:0x40], "little")
            sections = int.from_bytes(data[header + 6:header + 8], "little")
            optional = int.from_bytes(data[header + 20:header + 22], "little")
            base = int.from_bytes(data[header + 24 + 28:header + 24 + 32], "little")
            table = []
            for i in range(sections):
                at = header + 24 + optional + 40 * i
                size, rva, raw_size, raw_at = (int.from_bytes(data[at + o:at + o + 4], "little")
                                               for o in (8, 12, 16, 20))
                table.append((rva, (max(size, raw_size) + 0xFFF) & ~0xFFF, raw_at, raw_size))
            self._image = (base, data, table)
        base, data, table = self._image
        out = bytearray()
        for rva in range(address - base, address - base + count):
            section = next((s for s in table if s[0] <= rva < s[0] + s[1]), None)
            if section is None:
                raise ScenarioFailure(f"{address:08X} is outside the sections of "
                                      f"{self.program.name}")
            offset = rva - section[0]
            out.append(data[section[2] + offset] if offset < section[3] else 0)
        return bytes(out)


# Wildcards of a transcript: values that the debuggee does not control.
WILDCARDS = {
    "hex8": re.compile(rb"[0-9A-F]{8}"),
    "hex4": re.compile(rb"[0-9A-F]{4}"),
    "bit": re.compile(rb"[01]"),
    "line": re.compile(rb"[^\r\n]*"),
}

Piece = Union[bytes, str]  # literal bytes, or the name of a wildcard


class Pattern:
    """Expected output with wildcards: literal bytes and named wildcards in order."""

    def __init__(self, pieces: Sequence[Piece]) -> None:
        self.pieces: list[Piece] = []
        for piece in pieces:
            if isinstance(piece, bytes) and self.pieces and isinstance(self.pieces[-1], bytes):
                self.pieces[-1] += piece
            elif piece != b"":
                self.pieces.append(piece)

    def mismatch(self, actual: bytes) -> Optional[str]:
        """None when actual matches, else where and how it differs."""
        pos = 0
        matched = bytearray()  # the expected text so far, with the wildcards as they matched
        for index, piece in enumerate(self.pieces):
            if isinstance(piece, str):
                found = WILDCARDS[piece].match(actual, pos)
                if found is None:
                    rest = self._render(self.pieces[index:])
                    return (f"{{{piece}}} does not match at byte {pos}:\n"
                            + describe_difference(bytes(matched) + rest, actual))
                matched += found.group(0)
                pos = found.end()
            elif actual[pos:pos + len(piece)] == piece:
                matched += piece
                pos += len(piece)
            else:
                return describe_difference(bytes(matched) + self._render(self.pieces[index:]),
                                           actual)
        if pos != len(actual):
            return describe_difference(bytes(matched), actual)
        return None

    @staticmethod
    def _render(pieces: Sequence[Piece]) -> bytes:
        return b"".join(p if isinstance(p, bytes) else b"{" + p.encode() + b"}" for p in pieces)


PLACEHOLDER = re.compile(r"\{(sym|dump):(\w+)(?:\+([0-9A-Fa-f]+))?\}|\{(hex8|hex4|bit|line)\}")
SYMBOL = re.compile(r"\{sym:(\w+)(?:\+([0-9A-Fa-f]+))?\}")


def symbol_address(symbols: Optional[Symbols], name: str, offset: Optional[str]) -> int:
    """The address that {sym:NAME} or {sym:NAME+HEX} stands for: NAME's, plus HEX if given."""
    if symbols is None:
        raise ScenarioFailure("{sym:...} needs a scenario with a debuggee")
    return symbols[name] + int(offset or "0", 16)


@dataclasses.dataclass
class Transcript:
    """An expected transcript in a file of transcripts/, written as UTF-8 text:

    - every line end is CR LF in the output; a line ending in a backslash has none (the
      backslash is dropped), so "COMMAND:\\" is a prompt that the next output follows directly;
    - a line "@help" stands for the whole help screen;
    - {sym:NAME} or {sym:NAME+HEX} is the debuggee's address of NAME (plus HEX), as eight
      upper-case hexadecimal digits;
    - {dump:NAME+HEX} is the row of the memory dump at that address as the program file holds
      it: the address, "  ", sixteen bytes as two hexadecimal digits and a blank each, then the
      same bytes as characters (a byte below 0x20 as ".");
    - {hex8} matches any eight upper-case hexadecimal digits, {hex4} any four, {bit} 0 or 1,
      {line} any text up to the line end;
    - the text is encoded as GBK, the console's code page.

    lead: bytes expected before the transcript's own (a written file's earlier content).
    """
    file: str
    lead: bytes = b""

    def __call__(self, symbols: Optional[Symbols]) -> Pattern:
        source = (Path(__file__).parent / "transcripts" / self.file).read_text(encoding="utf-8")
        pieces: list[Piece] = [self.lead]
        for line in source.split("\n")[:-1] if source.endswith("\n") else source.split("\n"):
            if line == "@help":
                pieces.append(texts.help_screen())
                continue
            ends = not line.endswith("\\")
            if not ends:
                line = line[:-1]
            at = 0
            for found in PLACEHOLDER.finditer(line):
                pieces.append(line[at:found.start()].encode("gbk"))
                at = found.end()
                if found.group(4):
                    pieces.append(found.group(4))
                    continue
                address = symbol_address(symbols, found.group(2), found.group(3))
                if found.group(1) == "sym":
                    pieces.append(f"{address:08X}".encode())
                else:
                    pieces.append(dump_row(address, symbols.image_bytes(address, 16)))
            pieces.append(line[at:].encode("gbk"))
            if ends:
                pieces.append(texts.CRLF)
        return Pattern(pieces)


def piece_regex(text: str, symbols: Optional[Symbols]) -> "re.Pattern[bytes]":
    """A piece of expected output in the transcript format (lines end in CR LF; {sym:NAME},
    {sym:NAME+HEX} and the wildcards as in a transcript) as a regular expression."""
    out = b""
    at = 0
    for found in PLACEHOLDER.finditer(text):
        out += re.escape(text[at:found.start()].replace("\n", "\r\n").encode("gbk"))
        at = found.end()
        if found.group(4):
            out += WILDCARDS[found.group(4)].pattern
        elif found.group(1) == "sym":
            out += f"{symbol_address(symbols, found.group(2), found.group(3)):08X}".encode()
        else:
            raise ScenarioFailure("{dump:...} is for transcripts only")
    out += re.escape(text[at:].replace("\n", "\r\n").encode("gbk"))
    return re.compile(out)


@dataclasses.dataclass
class InOrder:
    """Expected output given as pieces, for debuggees whose runtime makes the rest vary (the entry
    stop of a C-runtime program) or whose threads meet breakpoints in any order. Each piece is
    text in the transcript format (a line end is CR LF; {sym:...} and the wildcards as there) and
    must appear after the one before it; counts gives pieces that must appear exactly so often
    in the whole output, wherever they are."""
    pieces: Sequence[str]
    counts: dict = dataclasses.field(default_factory=dict)

    def __call__(self, symbols: Optional[Symbols]) -> "PieceCheck":
        return PieceCheck([(p, piece_regex(p, symbols)) for p in self.pieces],
                          [(p, piece_regex(p, symbols), n) for p, n in self.counts.items()])


@dataclasses.dataclass
class PieceCheck:
    ordered: list
    counted: list

    def mismatch(self, actual: bytes) -> Optional[str]:
        pos = 0
        for text, regex in self.ordered:
            found = regex.search(actual, pos)
            if found is None:
                return (f"{text!r} does not appear after byte {pos}; there the output is "
                        f"{actual[pos:pos + 300]!r}")
            pos = found.end()
        for text, regex, times in self.counted:
            seen = len(regex.findall(actual))
            if seen != times:
                return f"{text!r} appears {seen} times, expected {times}"
        return None


def dump_row(address: int, row: bytes) -> bytes:
    """One row of the memory dump: the address, the bytes in hexadecimal, the characters."""
    return (f"{address:08X}:  ".encode() + b"".join(b"%02X " % b for b in row)
            + bytes(b if b >= 0x20 else 0x2E for b in row))


Expected = Union[bytes, Transcript, InOrder]  # a Transcript gives a Pattern, InOrder a PieceCheck


# A word of the command line: text ({sym:NAME} filled in), or the Windows name of a program of
# the debuggee folder or a file of the working folder.
Argument = Union[str, Debuggee, WorkFile]


@dataclasses.dataclass
class Scenario:
    """A debuggee, the actions to do in order, what the program is to print (byte for byte)
    and its exit code; files to lay into the working folder first, and the files that the
    run is to write there (name → content; an empty dict: nothing written).

    arguments: the words of stepwise's command line (none: the open dialog starts it); {pid} in a
    word is the process id that the background program printed.
    background: a program of the debuggee folder started first in the working folder, for
    stepwise to attach to; it prints "pid N" and a line end first. background_stdout ({pid} in
    it filled in) and background_exit_code: what it is to print in all and its exit code, once
    stepwise has ended.
    program: another program of the build folder to run in stepwise's place (a path relative to
    it). display: False runs it with DISPLAY unset. stderr: the standard error expected, like
    stdout (None: not compared).

    A file's content is bytes, or a str in which {sym:NAME} or {sym:NAME+HEX} stands for the
    debuggee's address (the str is then encoded as GBK); a written file's content may also be
    a Transcript, with the format and wildcards of an expected output. A file laid in and
    written as well (a record appended to) is named in both."""
    name: str
    actions: Sequence[Action]
    stdout: Expected
    exit_code: int
    debuggee: Optional[str] = None
    files: dict = dataclasses.field(default_factory=dict)
    written: dict = dataclasses.field(default_factory=dict)
    exit_timeout: float = DEFAULT_TIMEOUT
    arguments: Sequence[Argument] = ()
    program: Optional[str] = None
    display: bool = True
    stderr: Optional["Expected"] = None
    # Standard input read from a file of these bytes instead of a pipe (nothing can be typed).
    input_file: Optional[bytes] = None
    background: Optional[str] = None
    background_stdout: Optional[str] = None
    background_exit_code: Optional[int] = None


def file_bytes(content: Union[bytes, str], symbols: Optional[Symbols]) -> bytes:
    """The bytes of a file of a scenario: bytes as they are; a str with {sym:...} filled in,
    encoded as GBK."""
    if isinstance(content, bytes):
        return content
    return SYMBOL.sub(lambda m: f"{symbol_address(symbols, m.group(1), m.group(2)):08X}",
                      content).encode("gbk")


def lay_file(path: Path, content, symbols: Optional[Symbols]) -> None:
    """Lays a file of a scenario into the working folder: its bytes, a sparse file or a link."""
    if isinstance(content, Link):
        path.symlink_to(content.target)
        return
    if isinstance(content, Sparse):
        path.write_bytes(file_bytes(content.head, symbols))
        os.truncate(path, content.size)
        return
    path.write_bytes(file_bytes(content, symbols))


def describe_difference(expected: bytes, actual: bytes) -> str:
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    start = max(0, at - 40)
    return (f"output differs at byte {at} (expected {len(expected)} bytes, got {len(actual)}):\n"
            f"      expected ...{expected[start:at + 40]!r}\n"
            f"      actual   ...{actual[start:at + 40]!r}")


def start_background(scenario: Scenario, wine: Wine, debuggees: Path,
                     workdir: Path) -> tuple[Optional[Run], str]:
    """The background program of a scenario, started and running, and the process id it
    printed ("" without one)."""
    if scenario.background is None:
        return None, ""
    background = Run(wine, [str(debuggees / scenario.background)], workdir, debuggees,
                     scenario.display)
    try:
        background.wait_for_output(b"\r\n", DEFAULT_TIMEOUT)
        found = re.match(rb"pid (\d+)\r\n", bytes(background.out))
        if found is None:
            raise ScenarioFailure(f"the background program printed {bytes(background.out)!r}, "
                                  "not its process id")
    except ScenarioFailure:
        background.stop()
        raise
    return background, found.group(1).decode()


def run_scenario(scenario: Scenario, wine: Wine, debugger: Path, debuggees: Path,
                 workroot: Path, verbose: bool = False) -> None:
    """Runs one scenario; raises ScenarioFailure with the reason if it fails."""
    workdir = workroot / scenario.name
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    symbols = Symbols(debuggees / scenario.debuggee) if scenario.debuggee else None
    for name, content in scenario.files.items():
        lay_file(workdir / name, content, symbols)
    expected = scenario.stdout(symbols) if callable(scenario.stdout) else scenario.stdout

    background, pid = start_background(scenario, wine, debuggees, workdir)
    program = debugger if scenario.program is None else debugger.parent.parent / scenario.program
    command = [str(program)] + [
        resolve_file(word, debuggees, workdir) if isinstance(word, (Debuggee, WorkFile))
        else file_bytes(word.replace("{pid}", pid), symbols).decode("gbk")
        for word in scenario.arguments]
    input_file = None
    if scenario.input_file is not None:
        input_file = workroot / f"{scenario.name}.input"
        input_file.write_bytes(scenario.input_file)
    try:
        run = Run(wine, command, workdir, debuggees, scenario.display, input_file)
    except OSError:
        if background is not None:
            background.stop()
        raise
    run.symbols = symbols
    try:
        started = time.monotonic()
        for action in scenario.actions:
            action(run)
            if verbose:
                print(f"    {time.monotonic() - started:6.2f} s  {action}", flush=True)
        code = run.wait_exit(scenario.exit_timeout)
        if verbose:
            print(f"    {time.monotonic() - started:6.2f} s  ended with {code}", flush=True)
        if code is None:
            raise ScenarioFailure(f"the program did not end within {scenario.exit_timeout:.0f} s "
                                  f"after the last action; output so far {bytes(run.out)!r}")
        background_code = (background.wait_exit(scenario.exit_timeout)
                           if background is not None else None)
    finally:
        run.stop()
        (workdir / "stdout.bin").write_bytes(bytes(run.out))
        (workdir / "stderr.txt").write_bytes(bytes(run.err))
        if background is not None:
            background.stop()

    problems = []
    if background is not None:
        wanted = (scenario.background_stdout or "").replace("{pid}", pid).encode()
        if bytes(background.out) != wanted:
            problems.append("the background program: "
                            + describe_difference(wanted, bytes(background.out)))
        if background_code != scenario.background_exit_code:
            problems.append(f"the background program's exit code {background_code}, expected "
                            f"{scenario.background_exit_code}")
    if isinstance(expected, (Pattern, PieceCheck)):
        difference = expected.mismatch(bytes(run.out))
        if difference:
            problems.append(difference)
    elif bytes(run.out) != expected:
        problems.append(describe_difference(expected, bytes(run.out)))
    if scenario.stderr is not None:
        wanted = scenario.stderr(symbols) if callable(scenario.stderr) else scenario.stderr
        difference = (wanted.mismatch(bytes(run.err)) if isinstance(wanted, Pattern) else
                      None if bytes(run.err) == wanted else
                      describe_difference(wanted, bytes(run.err)))
        if difference:
            problems.append("standard error: " + difference)
    if code != scenario.exit_code:
        problems.append(f"exit code {code}, expected {scenario.exit_code}")
    present = {p.name for p in workdir.iterdir()} - {"stdout.bin", "stderr.txt"}
    if present != set(scenario.files) | set(scenario.written):
        problems.append(f"files written: {sorted(present - set(scenario.files))}, "
                        f"expected {sorted(scenario.written)}")
    for name, content in scenario.written.items():
        path = workdir / name
        if not path.exists():
            continue
        if isinstance(content, Transcript):
            difference = content(symbols).mismatch(path.read_bytes())
        elif path.read_bytes() != file_bytes(content, symbols):
            difference = describe_difference(file_bytes(content, symbols), path.read_bytes())
        else:
            difference = None
        if difference:
            problems.append(f"{name}: {difference}")
    if problems:
        raise ScenarioFailure("\n    ".join(problems))
