#!/usr/bin/env python3
"""Runs the end-to-end scenarios against the win32 build under Wine.

    python3 tests/e2e/run_e2e.py --build build/win32 [--only NAME ...] [--list]

Prints one line per scenario and closes with "N passed, N failed"; exits non-zero if any
scenario failed. Needs Xvfb, xdotool and wine (scripts/setup.sh installs them).
"""

import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Display, ScenarioFailure, Wine, run_scenario  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=Path, help="the win32 build folder")
    parser.add_argument("--only", nargs="*", default=None, help="names of scenarios to run")
    parser.add_argument("--list", action="store_true", help="list the scenarios and stop")
    parser.add_argument("--verbose", action="store_true", help="print the time of each action")
    args = parser.parse_args()

    chosen = [s for s in SCENARIOS if not args.only or s.name in args.only]
    if args.list:
        for scenario in chosen:
            print(scenario.name)
        return 0
    unknown = set(args.only or ()) - {s.name for s in SCENARIOS}
    if unknown:
        print(f"no such scenario: {', '.join(sorted(unknown))}")
        return 2

    build = args.build.resolve()
    debugger = build / "src" / "stepwise.exe"
    debuggees = build / "tests" / "e2e" / "debuggees"
    missing = [p for p in (debugger, debuggees, build / "tests" / "e2e" / "warmup.exe")
               if not p.exists()]
    for tool in ("Xvfb", "xdotool", "wine", "wineserver", "wineboot"):
        if shutil.which(tool) is None:
            missing.append(Path(tool))
    if missing:
        for scenario in chosen:
            print(f"FAIL {scenario.name}: missing {', '.join(map(str, missing))}")
        print(f"0 passed, {len(chosen)} failed")
        return 1

    workroot = build / "e2e-work"
    display = Display()
    wine = Wine(build / "e2e-wineprefix", display)
    passed = failed = 0
    try:
        started = time.monotonic()
        display.start()
        wine.start()
        for note in wine.warm_up(build / "tests" / "e2e" / "warmup.exe"):
            print(f"warm-up: {note}; tried again", flush=True)
        print(f"Wine prefix ready in {time.monotonic() - started:.1f} s (display {display.name})",
              flush=True)
        for scenario in chosen:
            started = time.monotonic()
            try:
                run_scenario(scenario, wine, debugger, debuggees, workroot, args.verbose)
            except (ScenarioFailure, OSError, subprocess.SubprocessError) as failure:
                failed += 1
                print(f"FAIL {scenario.name} ({time.monotonic() - started:.1f} s)\n    {failure}",
                      flush=True)
                # A failed run may leave a debuggee or a dialog behind: start Wine afresh.
                wine.restart()
                continue
            passed += 1
            print(f"PASS {scenario.name} ({time.monotonic() - started:.1f} s)", flush=True)
    except (ScenarioFailure, OSError, subprocess.SubprocessError) as failure:
        print(f"setting up failed: {failure}")
        failed = len(chosen) - passed
    finally:
        wine.kill()
        display.stop()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
