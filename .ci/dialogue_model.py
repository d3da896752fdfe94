#!/usr/bin/env python3
"""Dialogues made at random around the script's name, and what korvex must
make of each, worked out here from the rules of names and of early ends
rather than from korvex's code.

A name is up to 2,000 bytes: short ones, one part near the 255 bytes a
file system holds, and paths through folders (made beforehand, or missing,
or with a part no folder can have). It is the first word or typed at the
name prompt, over an earlier script or none, and the dialogue after it runs
to its end or ends early with exit 2, 4 or 5. .ci/against_native.sh runs
every dialogue on the Linux build and on another build, holds the two to
each other byte for byte, and holds the Linux run to what this model says:

  dialogue_model.py make SEED COUNT FOLDER
      writes FOLDER/gN/ for N below COUNT: setup/ (the files the run starts
      with), args (the words, each ended by NUL), input (the replies),
      expect (exit code and the count of standard error's lines) and file
      (the script's name as korvex takes it)
  dialogue_model.py check FOLDER RUNS
      holds each run RUNS/generated_gN/ (linux/ the folder after it,
      linux.out, linux.err, linux.rc) to the model; prints a line for each
      fault and ends with 1 if there was one
"""

import json
import os
import random
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")

# What one part of a path may hold, on every system the builds run on: no
# separator, nothing Windows refuses or reads apart (: * ? " < > | \, and ~
# of its short names), and no blank or dot at a part's end, which Windows
# leaves out.
INNER = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-+=,;!#%&()[]{}@^'."
EDGE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
DEVICES = {"con", "prn", "aux", "nul"} | {f"{d}{n}" for d in ("com", "lpt") for n in range(1, 10)}

PART_LIMIT = 255    # bytes in one part of a name (Linux's file systems)
PATH_LIMIT = 4095   # bytes in a path given to one call
REPLY_LIMIT = 4096  # bytes of a reply korvex keeps

EARLIER = b"an earlier script\r\n"

ENDINGS = {
    # name: (replies after the name, coordinate file or None, exit code)
    "complete": ("default.replies", None, 0),
    "coordinates_missing": ("clipped.replies", None, 2),
    "too_few_pairs": ("clipped.replies", b"1 2\n", 4),
    "refused_default": (None, None, 5),
}


def dos(text):
    """A UTF-8 fixture text as korvex writes it: cp932, CR LF, the escape
    character spelled \\033 in the fixture."""
    return text.replace("\\033", "\x1b").replace("\n", "\r\n").encode("cp932")


def fixture(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return f.read()


BANNER = dos("This is \\033[5;46mKORVEX\\033[0;37m   Quilmore Supporter\n        Ver.0.1\n")
NAME_PROMPT = dos("作成する.MMLファイル名を入れてください -> ")
FIRST_QUESTION = dos("\n背景になるμファイル名を入力してください    ->")
CANNOT_CREATE = dos("\nmmlﾌｧｲﾙが作れません\n")
END_MESSAGES = {
    2: dos("\n座標ファイルが見あたりません\n"),
    4: dos("\n座標が変です\n"),
    5: dos("正しい値をもらう前に入力が終わっちゃったよ\n"),
}


def part(rng, length):
    if length == 1:
        return rng.choice(EDGE)
    middle = "".join(rng.choice(INNER) for _ in range(length - 2))
    return rng.choice(EDGE) + middle + rng.choice(EDGE)


def usable(text):
    """No part that Windows reads as a device, and no "." or ".." ."""
    for piece in text.split("/"):
        stem = piece.split(".")[0].lower()
        if stem in DEVICES or piece in (".", "..") or ".." in piece:
            return False
    return True


def make_one(rng):
    """One dialogue: the name as given, the folders to make, and how it goes
    on after the name."""
    kind = rng.choice(["short", "near_the_part_limit", "near_the_part_limit", "through_folders",
                       "through_folders", "folder_missing", "folder_part_too_long"])
    folders = []
    if kind == "short":
        given = part(rng, rng.randint(1, 40))
    elif kind == "near_the_part_limit":
        given = part(rng, rng.randint(240, 275))
    else:
        # Folders up to about `total` bytes, and room left for a part no
        # folder can have and for the last part.
        total = rng.randint(20, 1600)
        path = [part(rng, rng.randint(1, 30))]
        while True:
            folder = part(rng, rng.choice([rng.randint(1, 30), rng.randint(200, 255)]))
            if sum(len(p) + 1 for p in path) + len(folder) + 1 > total:
                break
            path.append(folder)
        made = len(path)
        if kind == "folder_missing":
            made = rng.randint(0, len(path) - 1)
        elif kind == "folder_part_too_long":
            path.insert(rng.randint(0, len(path)), part(rng, rng.randint(256, 300)))
        used = sum(len(p) + 1 for p in path)
        last = part(rng, rng.randint(1, max(1, min(270, 2000 - 4 - used))))
        given = "/".join(path + [last])
        # (Never a folder below a part no folder can have.)
        for depth in range(1, min(made, len(path)) + 1):
            if all(len(p.encode()) <= PART_LIMIT for p in path[:depth]):
                folders.append("/".join(path[:depth]))
    return given, folders


def expectation(name, folders, typed, ending, earlier):
    """What korvex must make of the dialogue: (exit code, console prefix,
    console end, standard error, the script's bytes or None)."""
    head = BANNER + (NAME_PROMPT if typed else b"")
    reason = None
    pieces = name.split("/")
    if len(name.encode()) > PATH_LIMIT:
        reason = "File name too long"
    else:
        for depth, piece in enumerate(pieces, 1):
            if len(piece.encode()) > PART_LIMIT:
                reason = "File name too long"
                break
            if depth < len(pieces) and "/".join(pieces[:depth]) not in folders:
                reason = "No such file or directory"
                break
    if reason is not None:
        return 3, head + CANNOT_CREATE, b"", f"korvex: cannot create '{name}': {reason}\n", None
    replies, _, code = ENDINGS[ending]
    if code == 0:
        console = dos(fixture("default.console.txt"))
        if not typed:
            console = console.replace(NAME_PROMPT, b"", 1)
        return 0, console, b"", "", dos(fixture("default.mml.txt"))
    errors = {
        2: "korvex: cannot open 'clipped.zh': No such file or directory\n",
        4: "korvex: 'clipped.zh' holds too few complete pairs (1, at least 3)\n",
        5: "korvex: the input ended before a reply that the question takes: its default, 319, "
           "is out of range\n",
    }[code]
    if earlier:
        errors += f"korvex: '{name}' is left as it was: the run ended before its script was complete\n"
    prologue = "".join(fixture("default.mml.txt").splitlines(keepends=True)[:24])
    return code, head + FIRST_QUESTION, END_MESSAGES[code], errors, \
        EARLIER if earlier else dos(prologue)


def make(seed, count, folder):
    rng = random.Random(seed)
    shutil.rmtree(folder, ignore_errors=True)
    for n in range(count):
        while True:
            given, folders = make_one(rng)
            name = given if "." in given else given + ".mml"
            if usable(name) and name.split("/")[-1].lower() != "clipped.zh":
                break
        typed = rng.random() < 0.5 and len(given.encode()) <= REPLY_LIMIT
        ending = rng.choice(list(ENDINGS))
        replies_file, coordinates, _ = ENDINGS[ending]
        case = os.path.join(folder, f"g{n}")
        setup = os.path.join(case, "setup")
        os.makedirs(setup)
        for made in folders:
            os.makedirs(os.path.join(setup, made), exist_ok=True)
        if coordinates is not None:
            with open(os.path.join(setup, "clipped.zh"), "wb") as f:
                f.write(coordinates)
        code, _, _, errors, _ = expectation(name, folders, typed, ending, False)
        earlier = code != 3 and rng.random() < 0.5
        if earlier:
            with open(os.path.join(setup, name), "wb") as f:
                f.write(EARLIER)
        code, _, _, errors, _ = expectation(name, folders, typed, ending, earlier)
        rest = fixture(replies_file).encode() if replies_file else b"BACK.MU\nPARTS.MU\n320\n"
        with open(os.path.join(case, "input"), "wb") as f:
            f.write((given.encode() + b"\n" if typed else b"") + rest)
        with open(os.path.join(case, "args"), "wb") as f:
            f.write(b"" if typed else given.encode() + b"\0")
        with open(os.path.join(case, "file"), "wb") as f:
            f.write(name.encode() if code != 3 else b"")
        with open(os.path.join(case, "expect"), "w") as f:
            f.write(f"{code} {errors.count(chr(10))}\n")
        with open(os.path.join(case, "model.json"), "w") as f:
            json.dump({"name": name, "folders": folders, "typed": typed, "ending": ending,
                       "earlier": earlier}, f)


def files_below(folder):
    found = {}
    for where, _, files in os.walk(folder):
        for file in files:
            path = os.path.join(where, file)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def check(folder, runs):
    faults = 0
    cases = sorted(os.listdir(folder), key=lambda case: int(case[1:]))
    for case in cases:
        with open(os.path.join(folder, case, "model.json")) as f:
            model = json.load(f)
        code, head, end, errors, script = expectation(
            model["name"], model["folders"], model["typed"], model["ending"], model["earlier"])
        run = os.path.join(runs, "generated_" + case)
        with open(os.path.join(run, "linux.rc")) as f:
            rc = int(f.read())
        with open(os.path.join(run, "linux.out"), "rb") as f:
            out = f.read()
        with open(os.path.join(run, "linux.err"), encoding="utf-8", errors="replace") as f:
            err = f.read()
        wrong = []
        if rc != code:
            wrong.append(f"exit {rc}, the model says {code}")
        if code in (0, 3) and out != head:
            wrong.append("the console is not the model's")
        if code not in (0, 3) and not (out.startswith(head) and out.endswith(end)):
            wrong.append("the console does not begin and end as the model's")
        if err != errors:
            wrong.append(f"standard error {err!r}, the model says {errors!r}")
        expected = files_below(os.path.join(folder, case, "setup"))
        if script is not None:
            expected[model["name"]] = script
        left = files_below(os.path.join(run, "linux"))
        if left != expected:
            extra = sorted(set(left) - set(expected))
            missing = sorted(set(expected) - set(left))
            differing = sorted(k for k in set(left) & set(expected) if left[k] != expected[k])
            wrong.append(f"files: extra {extra[:2]}, missing {missing[:2]}, differing {differing[:2]}")
        for what in wrong:
            print(f"FAIL {case} ({model['ending']}, {len(model['name'])} bytes, "
                  f"{'typed' if model['typed'] else 'the argument'}): {what}", file=sys.stderr)
        faults += bool(wrong)
    print(f"the model: {len(cases) - faults} of {len(cases)} Linux runs as it says")
    return 1 if faults else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "make":
        make(int(argv[2]), int(argv[3]), argv[4])
        return 0
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
