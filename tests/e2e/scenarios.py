"""The end-to-end scenarios: each one a debuggee, the actions in order, the expected output
bytes and exit code. A later scenario types commands at the prompt with Type("bp 401000") and
compares against a Transcript("name.txt") of transcripts/, whose {sym:Entry} stands for the
debuggee's address of Entry."""

from harness import (Box, CloseInput, Pause, Scenario, Transcript, cancel_open, choose, save_as)
from texts import CREATE_FAILED, PAUSE, help_screen

SCENARIOS = [
    Scenario(
        name="open-dialog-cancelled",
        actions=[cancel_open()],
        stdout=b"",
        exit_code=0),
    Scenario(
        name="runs-to-exit-no-export",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Box("n"), Pause()],
        stdout=Transcript("runs-to-exit.txt"),
        exit_code=0),
    Scenario(
        name="export-save-cancelled",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Box("y"), save_as(None), Pause()],
        stdout=help_screen() + PAUSE,
        exit_code=0,
        written={}),
    Scenario(
        name="export-to-named-file",
        debuggee="exits.exe",
        actions=[choose("exits.exe"), Box("y"), save_as("session"), Pause()],
        stdout=help_screen() + PAUSE,
        exit_code=0,
        written={"session.scp": b""}),
    Scenario(
        name="not-a-program",
        actions=[choose("notaprogram.exe")],
        stdout=CREATE_FAILED,
        exit_code=1),
    Scenario(
        name="input-closed-at-start",
        debuggee="exits.exe",
        actions=[CloseInput(), choose("exits.exe"), Box("n")],
        stdout=help_screen() + PAUSE,
        exit_code=0),
    Scenario(
        name="ends-at-unhandled-exception",
        debuggee="faults.exe",
        actions=[choose("faults.exe"), Box("n"), Pause()],
        stdout=help_screen() + PAUSE,
        exit_code=0),
]
