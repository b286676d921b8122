#!/usr/bin/env python3
"""make_demo.py keeps a demo.json edited by hand unless --force, and rewrites its own output freely."""
import os
import subprocess
import sys
import tempfile

script = os.path.join(sys.argv[1], "tools", "production", "make_demo.py")
failures = []


def run(folder, *extra):
    # The script reads data/music/beats.json from the repository root.
    return subprocess.run([sys.executable, script, os.path.join(folder, "demo.json"), *extra],
                          cwd=sys.argv[1], capture_output=True, text=True)


def read(path):
    with open(path) as f:
        return f.read()


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as folder:
    out = os.path.join(folder, "demo.json")
    first = run(folder)
    check(first.returncode == 0 and os.path.exists(out + ".generated"), "a first run writes the file and its record")
    generated = read(out)
    check(run(folder).returncode == 0 and read(out) == generated, "its own output is rewritten")

    edited = generated.replace('"intro"', '"intro (edited)"', 1)
    check(edited != generated, "the edit changes the file")
    with open(out, "w") as f:
        f.write(edited)
    refused = run(folder)
    check(refused.returncode != 0, "a hand edit is refused")
    check("--force" in refused.stderr and "edited" in refused.stderr, "the refusal says what to do: " + refused.stderr)
    check(read(out) == edited, "the hand edit is kept")

    check(run(folder, "--force").returncode == 0 and read(out) == generated, "--force overwrites the edit")
    check(run(folder).returncode == 0, "after --force the file is the script's again")

    # Without a record, only a file identical to the output may be overwritten.
    os.remove(out + ".generated")
    check(run(folder).returncode == 0, "an identical file without a record is rewritten")
    os.remove(out + ".generated")
    with open(out, "w") as f:
        f.write(edited)
    check(run(folder).returncode != 0 and read(out) == edited, "a different file without a record is kept")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
