#!/usr/bin/env python3
"""Bounded, reproducible fuzzing of checkpoint sections.

A short run with checkpoints gives a real checkpoint. Each input changes the
bytes of one or two of its sections (words set to edge values, NaN and
negative numbers, bits flipped, ranges zeroed, sections cut or grown, file
names leading out of the run directory, the file list emptied), then makes
the section lengths and the trailing checksum right again, so that only the
checks of the sections themselves can catch it. Input number i of a fuzz seed
is always the same, whatever the count.

Each input is resumed (`run --resume`) in a copy of the run directory beside a
file outside it. The input fails on a signal, a sanitizer report, a hang, an
exit status other than 0, 1 and 255, a refused resume (1 or 255) that changed
any byte of the run directory or outside it, a resume that changed the file
outside, or NaN/inf in an output. Failing checkpoints are kept for a rerun
with --replay. The whole run stops starting inputs after --budget seconds.

  scripts/fuzz_checkpoint.py --binary build-asan/edaphon --seed 1 --count 150
  scripts/fuzz_checkpoint.py --binary build-asan/edaphon --replay fuzz-failures/checkpoint-1-0042
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import shutil
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_run_params as common  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "tests", "e2e", "golden", "run_params")
# The base run: checkpoints after days 1 and 3; the resume takes it to 6 days.
BASE_DAYS, PERIODICITY, RESUMED_DAYS = 4, 2, 6
VICTIM = b"outside the run directory\n" * 8


def configuration(days):
    with open(SOURCE, encoding="utf-8") as f:
        root = json.load(f)
    simulation = root["simulation"]
    simulation["runDays"] = str(days)
    simulation["checkpointPeriodicity"] = str(PERIODICITY)
    simulation["outputDirectory"] = "output"
    return json.dumps(root, indent=1)


def parse(data):
    """(header up to the body length, [(name, version, body)]) of a sectioned checkpoint."""
    if data[:8] != b"EDAPHCKP":
        raise ValueError("not a checkpoint")
    at = 12
    (n,) = struct.unpack_from("<Q", data, at)
    at += 8 + n + 4
    header = data[:at]
    (length,) = struct.unpack_from("<Q", data, at)
    at += 8
    end = at + length
    sections = []
    while at < end:
        (n,) = struct.unpack_from("<Q", data, at)
        name = data[at + 8:at + 8 + n]
        at += 8 + n
        version, size = struct.unpack_from("<IQ", data, at)
        at += 12
        sections.append([name, version, bytearray(data[at:at + size])])
        at += size
    return header, sections


def build(header, sections):
    body = b"".join(struct.pack("<Q", len(name)) + name + struct.pack("<IQ", version, len(bytes_)) + bytes(bytes_)
                    for name, version, bytes_ in sections)
    out = header + struct.pack("<Q", len(body)) + body
    return out + struct.pack("<I", zlib.crc32(out) & 0xFFFFFFFF)


EDGE_WORDS = [b"\x00\x00\x00\x00", b"\xff\xff\xff\xff", struct.pack("<i", 2 ** 31 - 1), struct.pack("<i", -2 ** 31),
              struct.pack("<f", float("nan")), struct.pack("<f", -1.0), struct.pack("<f", float("inf")),
              struct.pack("<i", -1), struct.pack("<i", 1), struct.pack("<i", 1000000)]
EDGE_DOUBLES = [struct.pack("<d", float("nan")), struct.pack("<d", -1.0), struct.pack("<d", float("inf")),
                struct.pack("<d", 1e308), struct.pack("<d", 0.0), struct.pack("<q", -1), struct.pack("<Q", 2 ** 63)]
ESCAPES = [b"../victim.txt", b"Snapshots/../../victim.txt", b"/etc/passwd", b"", b"Snapshots//x", b"./checkpoint",
           b"Snapshots/..", b"low_T_dailySummary_w_preds.txt\x00/../../victim.txt"]


def file_entries(body):
    """Offsets (name length, name end) of the file entries in the run section's body."""
    at = 8
    (count,) = struct.unpack_from("<Q", body, at)
    at += 8
    entries = []
    for _ in range(count):
        (n,) = struct.unpack_from("<Q", body, at)
        entries.append((at, at + 8 + n))
        at += 8 + n + 1 + 8 + 4
    return entries


def mutate(sections, rng):
    """Changes one section in place; returns what was done."""
    names = [s[0].decode() for s in sections]
    pick = rng.choice(names + ["run", "animals", "animals", "cells", "fungi", "generators"])
    section = sections[names.index(pick)]
    body = section[2]
    kind = rng.choice(["edge word", "edge word", "edge double", "bit", "zero range", "resize", "copy range"] +
                      (["escape", "empty list"] if pick == "run" else []))
    if not body and kind not in ("resize", "escape", "empty list"):
        kind = "resize"
    if kind == "edge word":
        at = rng.randrange(0, max(1, len(body) - 3)) & ~3
        value = rng.choice(EDGE_WORDS)
        body[at:at + 4] = value[:len(body) - at]
    elif kind == "edge double":
        at = rng.randrange(0, max(1, len(body) - 7))
        value = rng.choice(EDGE_DOUBLES)
        body[at:at + 8] = value[:len(body) - at]
    elif kind == "bit":
        at = rng.randrange(len(body))
        body[at] ^= 1 << rng.randrange(8)
    elif kind == "zero range":
        at = rng.randrange(len(body))
        n = min(rng.randint(1, 128), len(body) - at)
        body[at:at + n] = bytes(n)
    elif kind == "resize":
        if body and rng.random() < 0.5:
            del body[rng.randrange(len(body)):]
        else:
            body.extend(bytes(rng.choice([1, 4, 8, 100])))
    elif kind == "copy range":
        a, b = sorted(rng.randrange(len(body)) for _ in range(2))
        at = rng.randrange(len(body))
        n = min(b - a, len(body) - at)
        body[at:at + n] = body[a:a + n]
    elif kind == "escape":
        entries = file_entries(body)
        start, end = rng.choice(entries)
        name = rng.choice(ESCAPES)
        body[start:end] = struct.pack("<Q", len(name)) + name
    elif kind == "empty list":
        del body[8:]
        body.extend(struct.pack("<Q", 0))
    return "%s: %s" % (pick, kind)


def digest(directory, victim):
    h = hashlib.sha256()
    for base, dirs, files in os.walk(directory):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            h.update(os.path.relpath(path, directory).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
    with open(victim, "rb") as f:
        return h.hexdigest(), f.read()


def try_checkpoint(binary, base, data, timeout):
    """Resumes a copy of the base run with `data` as its checkpoint; returns the failure or None."""
    work = tempfile.mkdtemp(prefix="edaphon-ckfuzz-")
    try:
        shutil.copytree(os.path.join(base, "output"), os.path.join(work, "output"), symlinks=True)
        with open(os.path.join(work, "output", "checkpoint"), "wb") as f:
            f.write(data)
        victim = os.path.join(work, "victim.txt")
        with open(victim, "wb") as f:
            f.write(VICTIM)
        before = digest(os.path.join(work, "output"), victim)
        reason, err, status = common.execute(binary, work, ["run", "--resume", "output"], timeout)
        if reason:
            return reason + "\n" + err[-3000:], status
        after = digest(os.path.join(work, "output"), victim)
        if after[1] != VICTIM:
            return "status %d and the file outside the run directory changed\n%s" % (status, err[-2000:]), status
        if status != 0 and after != before:
            return "refused (status %d) but the run directory changed\n%s" % (status, err[-2000:]), status
        if status == 0:
            bad = common.non_finite_files(os.path.join(work, "output"))
            if bad:
                return "resumed with NaN or inf in %s" % ", ".join(bad[:5]), status
        return None, status
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=150)
    parser.add_argument("--budget", type=float, default=55, help="seconds after which no input is started (default 55)")
    parser.add_argument("--timeout", type=int, default=30, help="seconds per resume (default 30)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--failures", default="fuzz-failures")
    parser.add_argument("--replay", help="a kept failing checkpoint, resumed again")
    parser.add_argument("--verbose", action="store_true", help="print each input's change and exit status")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    started = time.monotonic()

    base = tempfile.mkdtemp(prefix="edaphon-ckfuzz-base-")
    try:
        with open(os.path.join(base, "run_params"), "w", encoding="utf-8") as f:
            f.write(configuration(BASE_DAYS))
        reason, err, status = common.execute(binary, base, ["run", "--quiet"], 300)
        if reason or status != 0:
            print("fuzz_checkpoint: the base run failed: %s %s" % (reason or status, err[-2000:]))
            return 1
        # Resumed, the run goes on further than first asked.
        with open(os.path.join(base, "output", "run_params"), "w", encoding="utf-8") as f:
            f.write(configuration(RESUMED_DAYS))
        with open(os.path.join(base, "output", "checkpoint"), "rb") as f:
            original = f.read()

        if args.replay:
            with open(args.replay, "rb") as f:
                failure, _ = try_checkpoint(binary, base, f.read(), args.timeout)
            print(failure or "passes")
            return 1 if failure else 0

        failure, status = try_checkpoint(binary, base, original, args.timeout)
        if failure or status != 0:
            print("fuzz_checkpoint: the unchanged checkpoint does not resume: %s" % failure)
            return 1
        header, sections = parse(original)

        def case(i):
            if time.monotonic() - started > args.budget:
                return i, None, None, (None, None)
            rng = random.Random(args.seed * 1000003 + i)
            changed = [[n, v, bytearray(b)] for n, v, b in sections]
            what = "; ".join(mutate(changed, rng) for _ in range(rng.choice([1, 1, 2])))
            data = build(header, changed)
            return i, what, data, try_checkpoint(binary, base, data, args.timeout)

        failed = ran = 0
        statuses = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for i, what, data, (failure, status) in pool.map(case, range(args.count)):
                if what is None:
                    continue
                ran += 1
                statuses[status] = statuses.get(status, 0) + 1
                if args.verbose:
                    print("%04d %s: %s" % (i, status, what))
                if failure:
                    failed += 1
                    os.makedirs(args.failures, exist_ok=True)
                    kept = os.path.join(args.failures, "checkpoint-%d-%04d" % (args.seed, i))
                    with open(kept, "wb") as f:
                        f.write(data)
                    print("FAIL %s (%s): %s" % (kept, what, failure.splitlines()[0]))
                    print("\n".join(failure.splitlines()[1:12]))
        print("fuzz_checkpoint: %d of %d inputs run in %.0f s (exit statuses %s), %d failed" %
              (ran, args.count, time.monotonic() - started,
               ", ".join("%s: %d" % (k, v) for k, v in sorted(statuses.items(), key=str)), failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
