"""Fuzzing the schema compiler: a schema text either generates its module or fails with one diagnostic
line ("fuzz.schema:LINE: message", exit status 1), never with a Python traceback or a hang.

    python3 fuzz/schema_fuzz.py replay [--seeds] PATH...
        runs every file given, or every file of each folder given (with --seeds, the seeds first); the
        first failure ends the run
    python3 fuzz/schema_fuzz.py fuzz [--seconds N] [--runs N] [--jobs N] [--seed N] [--new DIR] CRASHES
        mutates the seeds (line and token aware mutations, splices of two inputs) and keeps
        those that reach new line pairs of the generator; a failing input is written to CRASHES and
        ends the run. --new keeps the inputs that found coverage (and starts from them too next
        time). Prints executions and coverage
        (cov: lines, ft: line pairs) as libFuzzer does.

The seeds are the project's own schema files, read where they live (SEED_FOLDERS): the modules', the
stand-in platform's, and the tests' (the faulty ones of the generator's diagnostics among them).

Each input is compiled as the library's modules are: its import statements find their schemas on the
library's schema path (each imported module is read once). Standard library only.
"""

from __future__ import annotations

import argparse
import hashlib
import multiprocessing
import os
import random
import re
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(ROOT, "generator")
sys.path.insert(0, GENERATOR)
sys.dont_write_bytecode = True

from qurvelgen.emit import emit  # noqa: E402
from qurvelgen.schema import SchemaError, SchemaPath  # noqa: E402

# The library's schema path (cmake/QurvelGenerate.cmake, QURVEL_SCHEMA_PATH).
SCHEMA_PATH = [os.path.join(ROOT, folder) for folder in ("records", "values", "directories", "platform/schemas")]
# Where the seeds are: every *.schema file of these folders.
SEED_FOLDERS = ["values", "records", "directories", "platform/schemas", "tests/generator/schemas",
                "tests/generator/golden", "tests/generator/diagnostics", "tests/records/schemas",
                "tests/registration/schemas"]
NAME = "fuzz.schema"
DIAGNOSTIC = re.compile(re.escape(NAME) + r":\d+: \S.*\Z")
TIME_LIMIT = 10.0
_schemas = SchemaPath(SCHEMA_PATH)  # keeps the imported modules, so that each is read once


class Failure(Exception):
    """An input the compiler mishandled: the report says how."""


class _Hang(BaseException):
    pass


def _alarm(signum, frame):
    raise _Hang()


def check(text: bytes, scratch: str) -> None:
    """Raises Failure unless the text generates its module or fails with a single diagnostic line,
    taking the steps of `python3 -m qurvelgen` (load, then emit)."""
    path = os.path.join(scratch, NAME)
    with open(path, "wb") as stream:
        stream.write(text)
    previous = signal.signal(signal.SIGALRM, _alarm)
    signal.setitimer(signal.ITIMER_REAL, TIME_LIMIT)
    try:
        module = _schemas.load(path, NAME)
        emit(module, f"{module.name}.h", False)
    except SchemaError as error:
        if not DIAGNOSTIC.match(str(error)):
            raise Failure(f"a diagnostic that is not one line naming the schema: {str(error)!r}") from None
    except _Hang:
        raise Failure(f"no answer within {TIME_LIMIT} s") from None
    except BaseException as error:  # noqa: B902 - anything else that escapes is the fault looked for
        import traceback
        raise Failure("traceback:\n" + "".join(traceback.format_exception(error))) from None
    finally:
        del _schemas.files[:]  # only the imported modules are kept
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def _inputs(paths: list[str]) -> list[str]:
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += [os.path.join(path, name) for name in sorted(os.listdir(path)) if not name.startswith(".")]
        elif os.path.isfile(path):
            files.append(path)
        else:
            raise SystemExit(f"no such input: {path}")
    return files


def seeds() -> list[str]:
    """The project's schema files, folder by folder in SEED_FOLDERS' order."""
    files = []
    for folder in SEED_FOLDERS:
        path = os.path.join(ROOT, folder)
        if not os.path.isdir(path):
            raise SystemExit(f"no seed folder: {folder}")
        files += [os.path.join(path, name) for name in sorted(os.listdir(path)) if name.endswith(".schema")]
    return files


def replay(paths: list[str], with_seeds: bool = False) -> int:
    files = (seeds() if with_seeds else []) + _inputs(paths)
    with tempfile.TemporaryDirectory() as scratch:
        for path in files:
            with open(path, "rb") as stream:
                text = stream.read()
            try:
                check(text, scratch)
            except Failure as failure:
                print(f"{path}: {failure}", file=sys.stderr)
                return 1
    print(f"{len(files)} inputs replayed", file=sys.stderr)
    return 0


# --- mutation -----------------------------------------------------------------------------------

TOKENS = [
    "module", "import", "imported", "include", "namespace", "enum", "value", "field", "alias", "of", "const", "keyed",
    "declare", "entity", "record", "attribute", "layout", "ctor", "settable", "readonly", "child", "name",
    "ref", "counter", "order", "implicit", "base=", "id=", "dirty=", "bounded=", "readlimit=", "text=plain",
    "text=record", "bits=", "key=", "delete=", "U1", "U2", "U8", "U16", "U32", "U22", "bool", "double",
    "Zel::String8", "Zel::Name", "Hal::Reg16", "Hardware::Phy::PhyConfig", "Hardware::Qurvel::SerdesConfig",
    "=", "..", "::", "\"", "'", "#", "<", ">", "\\", "  ", "\t", "\n", "\r", "\x00", "é",
]
NUMBERS = ["0", "-1", "1", "7", "15", "16", "31", "32", "255", "256", "258", "386", "1023", "1024", "65535",
           "65536", "0x7fffffff", "0xffffffff", "4294967296", "18446744073709551616", "1" + "0" * 400, "0x", "08"]
NUMBER = re.compile(rb"-?(0x[0-9a-fA-F]+|\d+)")


def _mutate_once(text: bytes, rng: random.Random, corpus: list[bytes]) -> bytes:
    lines = text.split(b"\n")
    kind = rng.randrange(10)
    if kind == 0 and text:  # a byte
        at = rng.randrange(len(text))
        return text[:at] + bytes([rng.randrange(256)]) + text[at + 1:]
    if kind == 1:  # a token
        at = rng.randrange(len(text) + 1)
        return text[:at] + rng.choice(TOKENS).encode() + text[at:]
    if kind == 2 and len(lines) > 1:  # a line removed
        del lines[rng.randrange(len(lines))]
    elif kind == 3:  # a line repeated
        at = rng.randrange(len(lines))
        lines.insert(rng.randrange(len(lines) + 1), lines[at])
    elif kind == 4 and len(lines) > 1:  # two lines swapped
        a, b = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[a], lines[b] = lines[b], lines[a]
    elif kind == 5:  # indentation
        at = rng.randrange(len(lines))
        lines[at] = (b"  " + lines[at]) if rng.random() < 0.5 else lines[at][rng.randrange(1, 4):]
    elif kind == 6:  # a number
        numbers = list(NUMBER.finditer(text))
        if numbers:
            found = rng.choice(numbers)
            return text[:found.start()] + rng.choice(NUMBERS).encode() + text[found.end():]
    elif kind == 7 and corpus:  # lines of another input
        other = rng.choice(corpus).split(b"\n")
        start = rng.randrange(len(other))
        at = rng.randrange(len(lines) + 1)
        lines[at:at] = other[start:start + rng.randrange(1, 6)]
    elif kind == 8 and text:  # cut short
        return text[:rng.randrange(len(text))]
    else:  # a word of a line replaced
        at = rng.randrange(len(lines))
        words = lines[at].split(b" ")
        words[rng.randrange(len(words))] = rng.choice(TOKENS + NUMBERS).encode()
        lines[at] = b" ".join(words)
    return b"\n".join(lines)


def mutate(text: bytes, rng: random.Random, corpus: list[bytes]) -> bytes:
    for _ in range(rng.randrange(1, 5)):
        text = _mutate_once(text, rng, corpus)
    return text[:16384]


# --- coverage -----------------------------------------------------------------------------------

class Coverage:
    """The generator's lines and line pairs that one run reached (a trace of its frames only)."""

    def __init__(self):
        self.lines: set[tuple[str, int]] = set()
        self.pairs: set[tuple[str, int, int]] = set()
        self._last: dict[int, int] = {}

    def _local(self, frame, event, arg):
        if event == "line":
            code = frame.f_code
            key = id(frame)
            self.lines.add((code.co_filename, frame.f_lineno))
            self.pairs.add((code.co_filename, self._last.get(key, 0), frame.f_lineno))
            self._last[key] = frame.f_lineno
        return self._local

    def _global(self, frame, event, arg):
        return self._local if frame.f_code.co_filename.startswith(GENERATOR) else None

    def __enter__(self):
        sys.settrace(self._global)
        return self

    def __exit__(self, *exc):
        sys.settrace(None)
        self._last.clear()
        return False


def _fuzz_worker(job: dict) -> dict:
    rng = random.Random(job["seed"])
    corpus = list(job["corpus"])
    lines: set = set()
    pairs: set = set()
    runs = 0
    started = time.monotonic()
    deadline = started + job["seconds"]
    last_report = started
    with tempfile.TemporaryDirectory() as scratch:
        for text in corpus:  # the seeds' coverage first
            with Coverage() as seen:
                check(text, scratch)
            lines |= seen.lines
            pairs |= seen.pairs
        while time.monotonic() < deadline and (job["runs"] == 0 or runs < job["runs"]):
            text = mutate(rng.choice(corpus), rng, corpus)
            runs += 1
            try:
                with Coverage() as seen:
                    check(text, scratch)
            except Failure as failure:
                name = hashlib.sha1(text).hexdigest()
                os.makedirs(job["crashes"], exist_ok=True)
                with open(os.path.join(job["crashes"], f"crash-{name}"), "wb") as stream:
                    stream.write(text)
                return {"runs": runs, "lines": lines, "pairs": pairs, "failure": f"crash-{name}: {failure}"}
            if not seen.pairs <= pairs:
                pairs |= seen.pairs
                lines |= seen.lines
                corpus.append(text)
                if job["new"]:
                    os.makedirs(job["new"], exist_ok=True)
                    with open(os.path.join(job["new"], hashlib.sha1(text).hexdigest()), "wb") as stream:
                        stream.write(text)
            now = time.monotonic()
            if job["worker"] == 0 and now - last_report >= 10:
                last_report = now
                print(f"#{runs}\tcov: {len(lines)} ft: {len(pairs)} corp: {len(corpus)} exec/s: "
                      f"{runs / (now - started):.0f}", file=sys.stderr, flush=True)
    return {"runs": runs, "lines": lines, "pairs": pairs, "failure": None}


def fuzz(args) -> int:
    corpus = []
    kept = [args.new] if args.new and os.path.isdir(args.new) else []
    for path in seeds() + _inputs(kept):
        with open(path, "rb") as stream:
            corpus.append(stream.read())
    if not corpus:
        corpus = [b"module Empty\n"]
    jobs = [{"seed": args.seed + worker, "worker": worker, "corpus": corpus, "seconds": args.seconds,
             "runs": args.runs, "crashes": args.crashes, "new": args.new} for worker in range(args.jobs)]
    if args.jobs == 1:
        results = [_fuzz_worker(jobs[0])]
    else:
        with multiprocessing.Pool(args.jobs) as pool:
            results = pool.map(_fuzz_worker, jobs)
    runs = sum(result["runs"] for result in results)
    lines = set().union(*(result["lines"] for result in results))
    pairs = set().union(*(result["pairs"] for result in results))
    print(f"Done {runs} runs in {args.seconds} s\tcov: {len(lines)} ft: {len(pairs)}", file=sys.stderr)
    failures = [result["failure"] for result in results if result["failure"]]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="schema_fuzz.py")
    commands = parser.add_subparsers(dest="command", required=True)
    replaying = commands.add_parser("replay")
    replaying.add_argument("--seeds", action="store_true", help="the project's schema files first")
    replaying.add_argument("paths", nargs="*")
    fuzzing = commands.add_parser("fuzz")
    fuzzing.add_argument("--seconds", type=float, default=60)
    fuzzing.add_argument("--runs", type=int, default=0, help="at most this many inputs (0: no bound)")
    fuzzing.add_argument("--jobs", type=int, default=1)
    fuzzing.add_argument("--seed", type=int, default=int(time.time()))
    fuzzing.add_argument("--new", help="a folder for the inputs that found coverage")
    fuzzing.add_argument("crashes")
    args = parser.parse_args(argv)
    if args.command == "replay":
        if not args.seeds and not args.paths:
            parser.error("replay needs --seeds or a PATH")
        return replay(args.paths, args.seeds)
    return fuzz(args)


if __name__ == "__main__":
    sys.exit(main())
