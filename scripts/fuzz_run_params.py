#!/usr/bin/env python3
"""Bounded, reproducible fuzzing of run_params.

Each input is a seed configuration with a few structured mutations (edge
numbers, text where numbers belong, deleted and duplicated keys, deep nesting,
long names...). Input number i of a fuzz seed is always the same, whatever the
count. Every input runs the given binary (built with sanitizers) in its own
directory with a small number of days and a time limit; the run fails on a
signal, a sanitizer report, a hang, exit 0 with an error on standard error, or
NaN/inf in an output file. An input that runs to the end is run again in two
pieces (a day less, then resumed from its checkpoint) and must give the same
output bytes. Failing inputs are kept for a rerun with --replay.

Then a few file-system cases (--fs-count, drawn from the same fuzz seed):
links planted in an output directory before a rerun (nothing outside may
change), FIFOs and devices given as configuration or checkpoint (refused
with 255, never a hang) and two runs started at once into one directory (one
may be refused; the directory must end as a lone run leaves it).

Last, mutated sweep designs (--design-count): a small design over the golden
configuration with overflowing numbers, repeated members, odd values, ranges,
samplings and Slurm blocks, planned with `sweep --dry-run` in a folder of its
own; it fails on a hang, a signal, a sanitizer report, a status other than 0
or 255, a refusal that does not name the design file, or a design with an
overflowing number or a repeated member that is not refused for it.

  scripts/fuzz_run_params.py --binary build-asan/edaphon --count 300 --seed 1
  scripts/fuzz_run_params.py --binary build-asan/edaphon --replay fuzz-failures/1-0042.run_params
"""

import argparse
import concurrent.futures
import json
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SEEDS = [os.path.join(ROOT, "examples", "run_params"),
                 os.path.join(ROOT, "tests", "e2e", "golden", "run_params")]


class Obj:
    """A JSON object as its list of (key, value) pairs: keeps order and allows duplicate keys."""

    def __init__(self, pairs):
        self.pairs = list(pairs)


class Raw:
    """A token written as is (numbers JSON cannot carry, such as 1e400)."""

    def __init__(self, text):
        self.text = text


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=Obj)


def dump(value, out, depth=0):
    # Iterative for nesting beyond Python's recursion limit: deep values are
    # built as Raw text instead.
    if isinstance(value, Obj):
        out.append("{")
        for n, (k, v) in enumerate(value.pairs):
            if n:
                out.append(", ")
            out.append(json.dumps(k))
            out.append(": ")
            dump(v, out, depth + 1)
        out.append("}")
    elif isinstance(value, list):
        out.append("[")
        for n, v in enumerate(value):
            if n:
                out.append(", ")
            dump(v, out, depth + 1)
        out.append("]")
    elif isinstance(value, Raw):
        out.append(value.text)
    elif isinstance(value, float):
        out.append(repr(value))
    else:
        out.append(json.dumps(value))


def text_of(value):
    out = []
    dump(value, out)
    return "".join(out) + "\n"


def paths(value, prefix=()):
    """Every node below the root as a path of keys/indices (pairs are addressed by position)."""
    found = []
    if isinstance(value, Obj):
        for n, (_, v) in enumerate(value.pairs):
            found.append(prefix + (n,))
            found.extend(paths(v, prefix + (n,)))
    elif isinstance(value, list):
        for n, v in enumerate(value):
            found.append(prefix + (n,))
            found.extend(paths(v, prefix + (n,)))
    return found


def container_and_slot(root, path):
    node = root
    for step in path[:-1]:
        node = node.pairs[step][1] if isinstance(node, Obj) else node[step]
    return node, path[-1]


def get(root, path):
    node, slot = container_and_slot(root, path)
    return node.pairs[slot][1] if isinstance(node, Obj) else node[slot]


def set_value(root, path, value):
    node, slot = container_and_slot(root, path)
    if isinstance(node, Obj):
        node.pairs[slot] = (node.pairs[slot][0], value)
    else:
        node[slot] = value


def key_name(root, path):
    node, slot = container_and_slot(root, path)
    return node.pairs[slot][0] if isinstance(node, Obj) else None


def dotted(root, path):
    names = []
    node = root
    for step in path:
        if isinstance(node, Obj):
            names.append(node.pairs[step][0])
            node = node.pairs[step][1]
        else:
            names.append("[%d]" % step)
            node = node[step]
    return ".".join(names)


EDGE_NUMBERS = [0, Raw("-0"), -1, 1, 2, 0.5, -0.5, 2147483647, 2147483648, 4294967295, 4294967296,
                9223372036854775807, 18446744073709551616, Raw("1e400"), Raw("-1e400"), Raw("1e-400"),
                1e308, -1e308, 5e-324, 1e9, -2147483648, 65535, 100000]
ODD_TEXTS = ["nan", "NaN", "-nan", "inf", "-inf", "Infinity", "0x10", "1e", " 7", "7 ", "", "true", "false",
             "null", "1,5", "+3", "--1", "\u00e9t\u00e9", "12abc", "\t"]
ODD_VALUES = [None, True, False, [], [1, 2], Obj([]), Obj([("a", 1)]), ["x"]]

# Keys whose value becomes a path on disk: only changes that keep the run
# inside its own directory (the fuzzer may run with every permission).
PATH_KEYS = re.compile(r"(Directory|Filename)$")
# Keys that only make the run longer when large.
LENGTH_KEYS = {"runDays", "checkpointPeriodicity", "saveIntermidiateVolumesPeriodicity"}


def safe_value_for(key, value):
    if key and PATH_KEYS.search(key):
        return isinstance(value, str) and value != "" and "/" not in value and not value.startswith(".")
    if key in LENGTH_KEYS and isinstance(value, (int, float)) and not isinstance(value, bool) and value > 50:
        return False
    return True


def mutate(root, rng):
    """Applies one mutation; returns its description."""
    nodes = paths(root)
    for _ in range(50):
        path = rng.choice(nodes)
        key = key_name(root, path)
        current = get(root, path)
        kind = rng.choice(["number", "number", "number", "text", "value", "delete", "duplicate", "nest",
                           "long", "array"])
        if kind == "number" and isinstance(current, (int, float)) and not isinstance(current, bool):
            value = rng.choice(EDGE_NUMBERS)
        elif kind == "text" and not isinstance(current, (Obj, list)):
            value = rng.choice(ODD_TEXTS)
        elif kind == "value":
            value = rng.choice(ODD_VALUES)
        elif kind == "long":
            value = "L" * rng.choice([256, 4096, 100000])
        elif kind == "nest":
            depth = rng.choice([40, 2000, 100000])
            value = Raw("[" * depth + "1" + "]" * depth if rng.random() < 0.5
                        else '{"a": ' * depth + "1" + "}" * depth)
        elif kind == "delete":
            node, slot = container_and_slot(root, path)
            if key is not None and PATH_KEYS.search(key):
                continue
            where = dotted(root, path)
            if isinstance(node, Obj):
                del node.pairs[slot]
            else:
                del node[slot]
            return "delete " + where
        elif kind == "duplicate":
            node, slot = container_and_slot(root, path)
            if isinstance(node, Obj):
                other = rng.choice(EDGE_NUMBERS + ODD_TEXTS[:6])
                if not safe_value_for(node.pairs[slot][0], other):
                    continue
                node.pairs.insert(slot + 1, (node.pairs[slot][0], other))
                return "duplicate key %s" % dotted(root, path)
            node.insert(slot, current)
            return "duplicate element %s" % dotted(root, path)
        elif kind == "array" and isinstance(current, list):
            choice = rng.choice(["empty", "drop", "double"])
            if choice == "empty":
                current.clear()
            elif choice == "drop" and current:
                del current[rng.randrange(len(current))]
            elif current:
                current.append(current[rng.randrange(len(current))])
            return "array %s %s" % (choice, dotted(root, path))
        else:
            continue
        if not safe_value_for(key, value):
            continue
        set_value(root, path, value)
        shown = value.text if isinstance(value, Raw) else value
        if isinstance(shown, (Obj, list)):
            shown = text_of(shown).strip()
        if isinstance(shown, str) and len(shown) > 40:
            shown = shown[:20] + "...(%d chars)" % len(shown)
        return "%s %s = %r" % (kind, dotted(root, path), shown)
    return "none"


def simulation_node(root):
    for k, v in root.pairs:
        if k == "simulation" and isinstance(v, Obj):
            return v
    return None


def put_simulation(root, key, value):
    sim = simulation_node(root)
    if sim is None:
        return
    for n, (k, v) in enumerate(sim.pairs):
        if k == key:
            if key != "randomSeed":
                sim.pairs[n] = (k, value)
            return
    sim.pairs.append((key, value))


def make_input(seeds, fuzz_seed, index, days):
    rng = random.Random("%d/%d" % (fuzz_seed, index))
    source = rng.choice(seeds)
    root = load(source)
    # Short runs; the mutations may still change the length within bounds.
    put_simulation(root, "runDays", days)
    put_simulation(root, "outputDirectory", "output")
    put_simulation(root, "checkpointPeriodicity", 1)
    # A fixed seed makes the run, not only the input, repeatable.
    put_simulation(root, "randomSeed", 1)
    changes = [mutate(root, rng) for _ in range(rng.choice([1, 1, 2, 3]))]
    return os.path.basename(os.path.dirname(source)) + "/" + os.path.basename(source), changes, text_of(root)


SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer|"
                       r"AddressSanitizer:DEADLYSIGNAL")
NON_FINITE = re.compile(rb"(?<![A-Za-z_])-?(nan|inf)(?![A-Za-z_])", re.IGNORECASE)


def non_finite_files(directory):
    found = []
    for base, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, directory)
            if name in ("checkpoint", "run_params") or name.endswith(".tmp"):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith(".dat"):
                if rel.startswith("Snapshots/Animal"):
                    continue  # counts
                usable = len(data) - len(data) % 4
                for (v,) in struct.iter_unpack("<f", data[:usable]):
                    if not math.isfinite(v):
                        found.append(rel)
                        break
            elif NON_FINITE.search(data):
                found.append(rel)
    return found


def execute(binary, work, arguments, timeout):
    """Runs the binary once; returns (failure or None, standard error, exit status)."""
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=1:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    try:
        proc = subprocess.run([binary] + arguments, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=timeout, env=env, start_new_session=True)
    except subprocess.TimeoutExpired:
        return "hang (over %ds)" % timeout, "", None
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode < 0:
        return "signal %s" % signal.Signals(-proc.returncode).name, err, proc.returncode
    if SANITIZER.search(err):
        return "sanitizer report (exit %d)" % proc.returncode, err, proc.returncode
    lines = [l for l in err.splitlines() if l.strip() and not l.startswith("Warning: ")]
    if proc.returncode == 0 and lines:
        return "exit 0 with an error on stderr", err, 0
    if proc.returncode not in (0, 1, 255):
        return "unexpected exit status %d" % proc.returncode, err, proc.returncode
    return None, err, proc.returncode


def tree(directory):
    files = {}
    for base, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


def run_one(binary, text, timeout, days):
    work = tempfile.mkdtemp(prefix="edaphon-fuzz-")
    try:
        whole = os.path.join(work, "whole")
        os.mkdir(whole)
        with open(os.path.join(whole, "run_params"), "w", encoding="utf-8") as f:
            f.write(text)
        reason, err, status = execute(binary, whole, [], timeout)
        if reason:
            return reason, err
        output = os.path.join(whole, "output")
        if os.path.isdir(output):
            bad = non_finite_files(output)
            if bad:
                return "NaN/inf in " + ", ".join(sorted(bad)[:5]), err
        # A run that worked is done again in two pieces: one day less, then
        # resumed from its checkpoint; the outputs must be the same bytes.
        days_text = '"runDays": %d' % days
        if status != 0 or days < 2 or text.count(days_text) != 1 or \
                not os.path.exists(os.path.join(output, "checkpoint")):
            return None, "exit %d" % status
        pieces = os.path.join(work, "pieces")
        os.mkdir(pieces)
        with open(os.path.join(pieces, "run_params"), "w", encoding="utf-8") as f:
            f.write(text.replace(days_text, '"runDays": %d' % (days - 1)))
        reason, err, status = execute(binary, pieces, [], timeout)
        if reason or status != 0:
            return "shorter run: " + (reason or "exit %d" % status), err
        with open(os.path.join(pieces, "output", "run_params"), "w", encoding="utf-8") as f:
            f.write(text)
        reason, err, status = execute(binary, pieces, ["run", "--resume", "output"], timeout)
        if reason or status != 0:
            return "resume: " + (reason or "exit %d" % status), err
        a, b = tree(output), tree(os.path.join(pieces, "output"))
        # The manifest holds the times of the runs; the rest must match.
        for t in (a, b):
            if "run.json" in t:
                manifest = json.loads(t["run.json"])
                manifest.pop("started", None)
                manifest.pop("finished", None)
                t["run.json"] = json.dumps(manifest, sort_keys=True)
        differ = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
        if differ:
            return "resumed run differs in " + ", ".join(differ[:5]), err
        return None, "exit 0, resumed identically"
    finally:
        shutil.rmtree(work, ignore_errors=True)


FS_CLASSES = ("link", "special", "concurrent")
LINK_PLANTS = ("fungi.csv", "populations.csv", "run.json", "random_seed.tmp", "Snapshots",
               "entry:lnk/victim.txt", "entry:.", "entry:..", "entry:Snapshots")


def lone_run(binary, work, text, timeout):
    """A fresh directory with one complete run of `text`; its output tree, or None."""
    os.makedirs(work)
    with open(os.path.join(work, "run_params"), "w", encoding="utf-8") as f:
        f.write(text)
    reason, _, status = execute(binary, work, [], timeout)
    if reason or status != 0:
        return None
    return tree(os.path.join(work, "output"))


def fs_case(binary, seed_text, fuzz_seed, index, timeout):
    """One file-system case; returns (failure or None, what was done)."""
    rng = random.Random("fs-%d-%d" % (fuzz_seed, index))
    kind = rng.choice(FS_CLASSES)
    work = tempfile.mkdtemp(prefix="edaphon-fuzz-fs-")
    try:
        run = os.path.join(work, "run")
        if lone_run(binary, run, seed_text, timeout) is None:
            return "the seed configuration does not run", kind
        output = os.path.join(run, "output")
        if kind == "link":
            plant = rng.choice(LINK_PLANTS)
            victim = os.path.join(work, "victim.txt")
            elsewhere = os.path.join(work, "elsewhere")
            os.makedirs(elsewhere)
            for path in (victim, os.path.join(elsewhere, "victim.txt")):
                with open(path, "w") as f:
                    f.write("theirs\n")
            if plant.startswith("entry:"):
                os.symlink(elsewhere, os.path.join(output, "lnk"))
                with open(os.path.join(output, "run.json"), encoding="utf-8") as f:
                    manifest = json.load(f)
                manifest["files"].append(plant[len("entry:"):])
                with open(os.path.join(output, "run.json"), "w", encoding="utf-8") as f:
                    json.dump(manifest, f)
            else:
                target = os.path.join(output, plant)
                if os.path.isdir(target) and not os.path.islink(target):
                    shutil.rmtree(target)
                elif os.path.lexists(target):
                    os.remove(target)
                os.symlink(elsewhere if plant == "Snapshots" else victim, target)
            reason, err, status = execute(binary, run, [], timeout)
            what = "link " + plant
            if reason:
                return reason, what
            for path in (victim, os.path.join(elsewhere, "victim.txt")):
                with open(path) as f:
                    if f.read() != "theirs\n":
                        return "a file outside the output directory changed", what
            if sorted(os.listdir(elsewhere)) != ["victim.txt"]:
                return "a file was written outside the output directory", what
            if status == 0 and os.path.islink(os.path.join(output, "fungi.csv")):
                return "fungi.csv is still a link after a complete run", what
            return None, what
        if kind == "special":
            case = rng.choice(("check fifo", "run fifo", "check /dev/zero", "check /dev/null", "resume fifo"))
            fifo = os.path.join(run, "fifo")
            os.mkfifo(fifo)
            if case == "resume fifo":
                checkpoint = os.path.join(output, "checkpoint")
                if os.path.lexists(checkpoint):
                    os.remove(checkpoint)
                os.mkfifo(checkpoint)
                arguments = ["run", "--resume", "output", "--days", "9"]
            else:
                command, path = case.split()
                arguments = [command, path]
            # Refused at once: a hang shows as the time limit reached.
            reason, err, status = execute(binary, run, arguments, min(timeout, 10))
            if reason:
                return reason, case
            if status != 255:
                return "exit %d, not 255" % status, case
            return None, case
        # Two runs at once into one directory: one may be refused; the
        # directory ends as a lone run leaves it.
        shutil.rmtree(output)
        env = dict(os.environ)
        procs = [subprocess.Popen([binary], cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, env=env, start_new_session=True) for _ in range(2)]
        statuses = []
        errors = []
        for proc in procs:
            try:
                _, err = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                for p in procs:
                    p.kill()
                return "hang (over %ds)" % timeout, kind
            statuses.append(proc.returncode)
            errors.append(err.decode("utf-8", "replace"))
        for status, err in zip(statuses, errors):
            if status not in (0, 1) or (status == 1 and "is in use by" not in err):
                return "exit %d: %s" % (status, err.strip()[:200]), kind
        if 0 not in statuses:
            return "both runs refused", kind
        alone = lone_run(binary, os.path.join(work, "alone"), seed_text, timeout)
        both = tree(output)
        for t in (alone, both):
            t.pop("run.json", None)
        if alone != both:
            differ = sorted(k for k in set(alone) | set(both) if alone.get(k) != both.get(k))
            return "two runs at once left another tree: " + ", ".join(differ[:5]), kind
        return None, "concurrent %s" % statuses
    finally:
        shutil.rmtree(work, ignore_errors=True)


# Sweep designs: a small valid design over the golden configuration, mutated,
# planned with `edaphon sweep --dry-run` in a folder of its own.
DESIGN_KEYS = ["world.soil.temperature", "world.soil.maxK", "simulation.runDays",
               "world.life.animals[0].ecosystemSize", "world.life.animals[1].minCondition",
               "world.life.fungi[0].maxRScale", "world.life.animals[name=Folsomia candida].keepForSurv",
               "world.no.such.key", "simulation.randomSeed"]
DESIGN_VALUES = EDGE_NUMBERS + ODD_TEXTS[:8] + [10, 15, 0.3, "20", None, True, [], Obj([])]
# Members the planner reads as counts: kept small (or far beyond a million
# runs), since a dry run still builds one world per design point.
DESIGN_SMALL = [0, 1, 2, 3, -1, 0.5, 4294967295, 4294967296, Raw("1e400"), "2", None]


def design_of(rng):
    """A valid design of one to three parameters with a few values each."""
    parameters = []
    for key in rng.sample(DESIGN_KEYS[:7], rng.randint(1, 3)):
        if rng.random() < 0.3:
            parameters.append((key, Obj([("from", 10), ("to", 20), ("step", 5)])))
        else:
            parameters.append((key, [rng.choice([10, 15, 20, "12"])]))
    return Obj([("base", "run_params"), ("output", "sweep"), ("replicates", rng.choice([1, 2])),
                ("seed", rng.randint(0, 9)), ("parameters", Obj(parameters))])


def design_mutation(design, rng):
    """Mutates the design in place; returns (description, text its refusal must hold, or None)."""
    members = dict(design.pairs)
    parameters = members.get("parameters")
    if not isinstance(parameters, Obj) or not parameters.pairs:
        return "none", None
    kind = rng.choice(["value", "value", "overflow", "duplicate", "duplicate", "range", "sampling", "member",
                       "count", "nest", "slurm"])
    name, spec = rng.choice(parameters.pairs)
    slot = parameters.pairs.index((name, spec))
    if kind == "value":
        values = [rng.choice(DESIGN_VALUES) for _ in range(rng.randint(0, 3))]
        key = rng.choice(DESIGN_KEYS)
        parameters.pairs[slot] = (key, values if rng.random() < 0.8 else rng.choice(DESIGN_VALUES))
        return "value %s = %s" % (key, text_of(parameters.pairs[slot][1]).strip()), None
    if kind == "overflow":
        number = Raw(rng.choice(["1e400", "-1e400", "1.8e308"]))
        if isinstance(spec, Obj):
            end = rng.choice(["from", "to", "step"])
            spec.pairs = [(k, number if k == end else v) for k, v in spec.pairs]
            where = "%s.%s" % (name, end)
        else:
            spec.insert(rng.randint(0, len(spec)), number)
            where = name
        return "overflow %s = %s" % (where, number.text), "not a finite number"
    if kind == "duplicate":
        place = rng.choice(["parameters", "parameters", "design", "range"])
        if place == "range" and isinstance(spec, Obj):
            spec.pairs.append((rng.choice(spec.pairs)[0], rng.choice(DESIGN_SMALL)))
        elif place == "design":
            key = rng.choice(["replicates", "seed", "parameters", "base"])
            design.pairs.append((key, members[key]))
        else:
            place = "parameters"
            parameters.pairs.append((name, [rng.choice([10, 20])]))
        return "duplicate member in %s" % place, "appears more than once"
    if kind == "range":
        ends = [rng.choice(DESIGN_SMALL + [10, 20, 1e9]) for _ in range(3)]
        try:
            count = (float(ends[1]) - float(ends[0])) / float(ends[2]) + 1
        except (TypeError, ValueError, ZeroDivisionError, OverflowError):
            count = 0
        if 50 < count <= 1000000:
            ends[2] = (float(ends[1]) - float(ends[0])) / 4 or 1
        spec = Obj([("from", ends[0]), ("to", ends[1]), ("step", ends[2])] +
                   ([("integer", rng.choice([True, False, 1]))] if rng.random() < 0.3 else []))
        parameters.pairs[slot] = (name, spec)
        return "range %s = %s" % (name, text_of(spec).strip()), None
    if kind == "sampling":
        for n, (k, v) in enumerate(parameters.pairs):
            parameters.pairs[n] = (k, Obj([("from", 10), ("to", 20)]))
        sampling = Obj([("method", rng.choice(["lhs", "sobol", "grid", 3])),
                        ("samples", rng.choice(DESIGN_SMALL + [4])), ("seed", rng.choice(DESIGN_SMALL))])
        design.pairs.append(("sampling", sampling))
        return "sampling %s" % text_of(sampling).strip(), None
    if kind == "member":
        key = rng.choice(["replicates", "seed", "parameters", "output", "base", "samplng", "_note"])
        if key in ("output", "base"):
            value = rng.choice([None, 3, [], "", Obj([])])
        else:
            value = rng.choice(DESIGN_SMALL + ODD_VALUES)
        design.pairs = [(k, v) for k, v in design.pairs if k != key] + ([] if rng.random() < 0.3 else [(key, value)])
        return "member %s = %s" % (key, text_of(value).strip()), None
    if kind == "count":
        key = rng.choice(["replicates", "seed"])
        value = rng.choice(DESIGN_SMALL)
        design.pairs = [(k, value if k == key else v) for k, v in design.pairs]
        return "count %s = %s" % (key, text_of(value).strip()), None
    if kind == "nest":
        depth = rng.choice([40, 3000, 100000])
        parameters.pairs[slot] = (name, Raw("[" * depth + "1" + "]" * depth))
        return "nest %s %d deep" % (name, depth), None
    slurm = Obj([(rng.choice(["partition", "cpus", "time", "extra", "mem", "gpus"]), rng.choice(DESIGN_VALUES))])
    design.pairs.append(("slurm", slurm))
    return "slurm %s" % text_of(slurm).strip(), None


def design_case(binary, base_text, fuzz_seed, index, timeout):
    """One mutated design through `sweep --dry-run`; returns (failure or None, what was done)."""
    rng = random.Random("design-%d-%d" % (fuzz_seed, index))
    design = design_of(rng)
    changes = [design_mutation(design, rng) for _ in range(rng.choice([1, 1, 2]))]
    what = "; ".join(c[0] for c in changes)
    text = text_of(design)
    # What the parser must refuse, as the design finally stands (a later
    # mutation may have replaced an earlier one's work).
    expected = []
    if re.search(r"(?<![eE.\d-])-?(1e400|1\.8e308)", text):
        expected.append("not a finite number")
    if "[" * 257 in text:
        expected.append("nested more than")

    def refuse_repeats(pairs):
        if len(set(k for k, _ in pairs)) != len(pairs):
            expected.append("appears more than once")
        return dict(pairs)
    try:
        json.loads(text, object_pairs_hook=refuse_repeats)
    except RecursionError:
        expected.extend(c[1] for c in changes if c[1] == "appears more than once")
    work = tempfile.mkdtemp(prefix="edaphon-fuzz-design-")
    try:
        with open(os.path.join(work, "run_params"), "w", encoding="utf-8") as f:
            f.write(base_text)
        with open(os.path.join(work, "design.json"), "w", encoding="utf-8") as f:
            f.write(text)
        reason, err, status = execute(binary, work, ["sweep", "design.json", "--dry-run"], timeout)
        if reason:
            return reason, what
        if status not in (0, 255):
            return "exit %d: %s" % (status, err.strip()[-200:]), what
        if status == 255 and "design.json" not in err:
            return "refused without naming the design: %s" % err.strip()[-200:], what
        # The parser's refusals come before any other: each one the design
        # holds must be the one given.
        if expected and (status != 255 or not any(e in err for e in expected)):
            return "exit %d without \"%s\": %s" % (status, " or ".join(expected), err.strip()[-200:]), what
        return None, what
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", help="the program to run (built with sanitizers)")
    parser.add_argument("--seed", type=int, default=1, help="fuzz seed (default 1)")
    parser.add_argument("--count", type=int, default=300, help="number of inputs (default 300)")
    parser.add_argument("--first", type=int, default=0, help="index of the first input")
    parser.add_argument("--days", type=int, default=2, help="runDays of every input (default 2)")
    parser.add_argument("--timeout", type=int, default=30, help="seconds per run (default 30)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seeds", nargs="*", default=DEFAULT_SEEDS, help="seed configurations")
    parser.add_argument("--failures", default="fuzz-failures", help="directory for failing inputs")
    parser.add_argument("--known", help="file of known failures, one 'SEED/INDEX reason' a line")
    parser.add_argument("--replay", nargs="*", help="run these saved inputs instead")
    parser.add_argument("--print", type=int, metavar="INDEX", help="print input INDEX and exit")
    parser.add_argument("--fs-count", type=int, default=12,
                        help="file-system cases (links, special files, concurrent runs) after the inputs (default 12)")
    parser.add_argument("--design-count", type=int, default=40,
                        help="mutated sweep designs planned with sweep --dry-run, last (default 40)")
    args = parser.parse_args()

    if args.print is not None:
        source, changes, text = make_input(args.seeds, args.seed, args.print, args.days)
        sys.stderr.write("%s: %s\n" % (source, "; ".join(changes)))
        sys.stdout.write(text)
        return 0

    if not args.binary:
        parser.error("--binary is needed to run inputs")
    binary = os.path.abspath(args.binary)
    if args.replay:
        failed = 0
        for path in args.replay:
            with open(path, encoding="utf-8") as f:
                reason, detail = run_one(binary, f.read(), args.timeout, args.days)
            print("%s: %s" % (path, reason or "ok"))
            if reason:
                failed += 1
                sys.stdout.write(detail[-4000:])
        return 1 if failed else 0

    known = {}
    if args.known and os.path.exists(args.known):
        with open(args.known, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    label, _, why = line.partition(" ")
                    known[label] = why

    indices = range(args.first, args.first + args.count)
    inputs = {i: make_input(args.seeds, args.seed, i, args.days) for i in indices}
    os.makedirs(args.failures, exist_ok=True)
    failures = []
    known_seen = []
    fixed = []
    ran = resumed = 0
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_one, binary, inputs[i][2], args.timeout, args.days): i for i in indices}
        for future in concurrent.futures.as_completed(futures):
            i = futures[future]
            reason, detail = future.result()
            label = "%d/%d" % (args.seed, i)
            if not reason:
                if label in known:
                    fixed.append(label)
                ran += detail != "exit 255" and detail != "exit 1"
                resumed += detail.endswith("resumed identically")
                continue
            source, changes, text = inputs[i]
            saved = os.path.join(args.failures, "%d-%04d.run_params" % (args.seed, i))
            with open(saved, "w", encoding="utf-8") as f:
                f.write(text)
            with open(saved + ".txt", "w", encoding="utf-8") as f:
                f.write("%s\nfrom %s: %s\n\n%s" % (reason, source, "; ".join(changes), detail[-20000:]))
            entry = "%s %s [%s] from %s: %s -> %s" % (label, reason, saved, source, "; ".join(changes),
                                                     first_line(detail))
            (known_seen if label in known else failures).append(entry)
    # The file-system cases run on the golden configuration with the fuzz
    # days, with a fixed seed so that two runs can be compared.
    with open(DEFAULT_SEEDS[1], encoding="utf-8") as f:
        golden = f.read()
    golden = re.sub(r'"runDays":\s*\d+', '"runDays": %d' % max(args.days, 1), golden)
    if '"randomSeed"' not in golden:
        golden = golden.replace('"runDays"', '"randomSeed": 1, "runDays"', 1)
    fs_indices = range(args.fs_count)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(fs_case, binary, golden, args.seed, i, args.timeout): i for i in fs_indices}
        for future in concurrent.futures.as_completed(futures):
            i = futures[future]
            reason, what = future.result()
            if reason:
                failures.append("%d/fs%d %s (%s)" % (args.seed, i, reason, what))
    design_indices = range(args.design_count)
    design_started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(design_case, binary, golden, args.seed, i, args.timeout): i for i in design_indices}
        for future in concurrent.futures.as_completed(futures):
            i = futures[future]
            reason, what = future.result()
            if reason:
                failures.append("%d/design%d %s (%s)" % (args.seed, i, reason, what))
    print("fuzz seed %d: %d file-system cases" % (args.seed, args.fs_count))
    print("fuzz seed %d: %d designs in %.0fs" % (args.seed, args.design_count, time.monotonic() - design_started))
    print("fuzz seed %d: %d inputs in %.0fs (%d ran, %d of them also resumed from a checkpoint), "
          "%d failures, %d known" % (args.seed, args.count, time.monotonic() - started, ran, resumed,
                                     len(failures), len(known_seen)))
    for entry in sorted(known_seen):
        print("KNOWN   " + entry)
    for label in sorted(fixed):
        print("PASSES  %s, listed as known: %s (remove it from the list)" % (label, known[label]))
    for entry in sorted(failures):
        print("FAILED  " + entry)
    return 1 if failures else 0


def first_line(detail):
    for line in detail.splitlines():
        if SANITIZER.search(line) or line.startswith("Error") or "error" in line.lower():
            return line.strip()[:200]
    lines = [l for l in detail.splitlines() if l.strip()]
    return lines[0][:200] if lines else ""


if __name__ == "__main__":
    sys.exit(main())
