#!/usr/bin/env python3
"""Writes a copy of a UTF-8 C++ source whose ordinary string literals hold
their non-ASCII text as cp932 byte escapes.

korvex keeps its Japanese texts readable in the sources and must still send
them as cp932 bytes. GCC converts the literals itself (-fexec-charset=CP932);
clang, and so emscripten, cannot, and compiles the copy this writes instead:

    "表示する"   becomes   "\\x95\\x5c\\x8e\\xa6\\x82\\xb7\\x82\\xe9"

The bytes come from the system's iconv, the converter GCC uses, so both
builds hold the same bytes for every text. A hex escape goes on through any
hex digit after it, so a run followed by one ends the literal and the rest
continues in the next ("\\x95\\x5c" "A"), which the compiler joins again.

Universal character names (\\u8868) in ordinary literals are lowered as
well, as GCC converts them too. Comments, u8/u/U/L literals and everything
outside literals stay as they are.
A "#line" directive keeps diagnostics and __FILE__ naming the original file.
The run fails, naming the place, on a character that cp932 cannot hold, on a
character literal or raw string literal with non-ASCII text, and on a
literal left open.

usage: lower_cp932.py SOURCE LOWERED_COPY
"""

import os
import subprocess
import sys

HEX_DIGITS = set("0123456789abcdefABCDEF")
IDENTIFIER = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
WIDE_PREFIXES = {"L", "u", "U", "u8"}


class LoweringError(Exception):
    def __init__(self, line, column, message):
        super().__init__(message)
        self.line = line
        self.column = column


def iconv_cp932(text):
    """The cp932 bytes of `text`, or None when iconv refuses it."""
    result = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"],
                            input=text.encode("utf-8"), capture_output=True)
    return result.stdout if result.returncode == 0 else None


class Lowering:
    def __init__(self, text):
        self.text = text
        self.at = 0
        self.out = []
        # Each non-ASCII run waits here for one iconv call for the whole file:
        # (index into self.out, where each of its characters stands, text).
        self.runs = []

    def position(self, at):
        line = self.text.count("\n", 0, at) + 1
        column = at - (self.text.rfind("\n", 0, at) + 1) + 1
        return line, column

    def fail(self, at, message):
        line, column = self.position(at)
        raise LoweringError(line, column, message)

    def identifier_before(self, at):
        start = at
        while start > 0 and self.text[start - 1] in IDENTIFIER:
            start -= 1
        return self.text[start:at]

    def comment(self, end_marker, may_stay_open):
        end = self.text.find(end_marker, self.at + 2)
        if end < 0:
            if not may_stay_open:
                self.fail(self.at, "comment left open")
            end = len(self.text)
        else:
            end += len(end_marker)
        self.out.append(self.text[self.at:end])
        self.at = end

    def literal(self, quote):
        """An ordinary literal from its opening quote: copied, with each run
        of non-ASCII text (characters, or universal character names such as
        \\u8868, which GCC converts as well) set aside for conversion."""
        text = self.text
        at = self.at + 1
        piece = [quote]
        run, run_places = [], []

        def end_run(next_char):
            nonlocal piece, run, run_places
            if not run:
                return
            if quote == "'":
                self.fail(run_places[0], "a character literal cannot hold "
                                         "non-ASCII text; use a string literal")
            self.out.append("".join(piece))
            self.runs.append((len(self.out), run_places, "".join(run)))
            self.out.append(None)  # filled with the escapes
            piece, run, run_places = [], [], []
            if next_char in HEX_DIGITS:
                piece.append('" "')

        while True:
            if at >= len(text) or text[at] == "\n":
                self.fail(self.at, "literal left open")
            c = text[at]
            if c == "\\" and text[at + 1:at + 2] in ("u", "U"):
                width = 4 if text[at + 1] == "u" else 8
                digits = text[at + 2:at + 2 + width]
                if len(digits) == width and all(d in HEX_DIGITS for d in digits) \
                        and int(digits, 16) >= 0x80:
                    run_places.append(at)
                    run.append(chr(int(digits, 16)))
                    at += 2 + width
                    continue
            if ord(c) >= 0x80:
                run_places.append(at)
                run.append(c)
                at += 1
                continue
            end_run(c)
            if c == quote:
                piece.append(c)
                at += 1
                break
            if c == "\\":
                piece.append(text[at:at + 2])
                at += 2
                continue
            piece.append(c)
            at += 1
        self.out.append("".join(piece))
        self.at = at

    def raw_literal(self):
        """A raw literal from its opening quote: copied as it is, which is
        only right while it holds no non-ASCII text."""
        start = self.at
        open_paren = self.text.find("(", start)
        delimiter = self.text[start + 1:open_paren]
        end = self.text.find(")" + delimiter + '"', open_paren)
        if open_paren < 0 or end < 0:
            self.fail(start, "raw string literal left open")
        end += len(delimiter) + 2
        body = self.text[start:end]
        for offset, c in enumerate(body):
            if ord(c) >= 0x80:
                self.fail(start + offset, "a raw string literal cannot hold "
                                          "non-ASCII text; use an ordinary one")
        self.out.append(body)
        self.at = end

    def run(self):
        text = self.text
        while self.at < len(text):
            c = text[self.at]
            if text.startswith("//", self.at):
                self.comment("\n", may_stay_open=True)
            elif text.startswith("/*", self.at):
                self.comment("*/", may_stay_open=False)
            elif c == '"' or c == "'":
                prefix = self.identifier_before(self.at)
                if c == "'" and prefix and prefix not in WIDE_PREFIXES:
                    # A digit separator inside a number, as in 1'000.
                    self.out.append(c)
                    self.at += 1
                elif c == '"' and prefix.endswith("R") and prefix[:-1] in WIDE_PREFIXES | {""}:
                    self.raw_literal()
                elif prefix in WIDE_PREFIXES:
                    # Not in the narrow execution charset: left to the compiler.
                    self.skip_wide_literal(c)
                else:
                    self.literal(c)
            else:
                self.out.append(c)
                self.at += 1
        self.convert_runs()
        return "".join(self.out)

    def skip_wide_literal(self, quote):
        at = self.at + 1
        while at < len(self.text) and self.text[at] != quote:
            if self.text[at] == "\n":
                self.fail(self.at, "literal left open")
            at += 2 if self.text[at] == "\\" else 1
        self.out.append(self.text[self.at:at + 1])
        self.at = at + 1

    def convert_runs(self):
        if not self.runs:
            return
        # No cp932 byte of a character is 0x0A, so one line a run comes back
        # as one line of bytes.
        joined = iconv_cp932("\n".join(run for _, _, run in self.runs))
        if joined is None:
            self.name_refused_character()
        lowered = joined.split(b"\n")
        assert len(lowered) == len(self.runs)
        for (index, _, _), data in zip(self.runs, lowered):
            self.out[index] = "".join(f"\\x{byte:02x}" for byte in data)

    def name_refused_character(self):
        for _, places, run in self.runs:
            for at, c in zip(places, run):
                if iconv_cp932(c) is None:
                    self.fail(at, f"U+{ord(c):04X} '{c}' in a string literal has no "
                                  "cp932 bytes; korvex can write only what cp932 holds")
        raise LoweringError(1, 1, "iconv refused the texts but none of their "
                                  "characters alone (is iconv there?)")


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    with open(source, encoding="utf-8", newline="") as f:
        text = f.read()
    try:
        lowered = Lowering(text).run()
    except LoweringError as error:
        print(f"{source}:{error.line}:{error.column}: error: {error}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    # Written beside, then renamed: a build stopped halfway leaves no copy
    # that looks finished.
    partial = target + ".partial"
    with open(partial, "w", encoding="utf-8", newline="") as f:
        f.write(f'#line 1 "{os.path.abspath(source)}"\n')
        f.write(lowered)
    os.replace(partial, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
