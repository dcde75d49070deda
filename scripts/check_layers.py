#!/usr/bin/env python3
"""The layers of src/: every folder includes headers only of itself and of the folders it uses
(directly or through the folders they use), as src/CMakeLists.txt declares them.

Usage: check_layers.py LAYERS_FILE SRC_DIR
LAYERS_FILE has a line for each folder: "folder: used-folder used-folder ...".
Exits 1 and names each include that goes against the layers."""
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^/"]+)/')


def read_layers(path):
    uses = {}
    with open(path) as f:
        for line in f:
            if ':' not in line:
                continue
            folder, used = line.split(':', 1)
            uses[folder.strip()] = used.split()
    return uses


def reachable(uses, folder):
    seen, todo = set(), list(uses.get(folder, []))
    while todo:
        other = todo.pop()
        if other not in seen:
            seen.add(other)
            todo.extend(uses.get(other, []))
    return seen


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    uses = read_layers(sys.argv[1])
    src = sys.argv[2]
    faults = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in uses:
            faults.append(f"src/{folder}/ is no library of src/CMakeLists.txt")
            continue
        allowed = reachable(uses, folder) | {folder}
        for directory, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                file = os.path.join(directory, name)
                with open(file, errors='replace') as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if m and os.path.isdir(os.path.join(src, m.group(1))) \
                                and m.group(1) not in allowed:
                            faults.append(f"{os.path.relpath(file, src)}:{number}: includes "
                                          f"{m.group(1)}/, which {folder}/ does not use")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
