#!/usr/bin/python3
"""Compares the parallel schedule of the day with the sequential one.

Runs a configuration R times in each schedule (seeds SEED, SEED+1, ...;
the per-day animal tables off), reads every run's populations.csv and
fungi.csv, and reports, for every species and life stage (and every fungus):

  * band: on how many days the parallel schedule's mean lies within the
    sequential schedule's 10-90 % replicate band;
  * final counts: a two-sided permutation test of the difference of the
    means on the last day (PERMUTATIONS relabellings, fixed seed), each at
    the level ALPHA, with Holm's correction over all the rows of the run;

and draws the sequential band, the sequential mean and the parallel mean of
each row into a PNG.

    scripts/compare-schedules.py --binary build/edaphon --config examples/run_params \\
        --replicates 30 --figure docs/parallel-example.png

numpy and matplotlib only (Debian's python3-numpy, python3-matplotlib).
"""
import argparse
import concurrent.futures
import csv
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

STAGES = ["UNBORN", "ACTIVE", "STARVED", "PREDATED", "REPRODUCING", "BACKGROUND", "SENESCED"]


def run_once(binary, config, schedule, threads, seed, days, root):
    with open(config) as f:
        params = json.load(f)
    sim = params["simulation"]
    sim["schedule"] = schedule
    sim["threads"] = threads
    sim["randomSeed"] = seed
    sim["animalTablesPeriodicity"] = 0
    sim["saveIntermidiateVolumes"] = "false"
    sim.pop("checkpointPeriodicity", None)
    if days is not None:
        sim["runDays"] = days
    sim["outputDirectory"] = "output"
    work = tempfile.mkdtemp(prefix=f"{schedule}-{seed}-", dir=root)
    with open(os.path.join(work, "run_params"), "w") as f:
        json.dump(params, f)
    subprocess.run([binary, "run", "--quiet"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    series = {}
    with open(os.path.join(work, "output", "populations.csv")) as f:
        for row in csv.DictReader(f):
            series.setdefault((row["species"], row["stage"]), {})[int(row["day"])] = float(row["count"])
    with open(os.path.join(work, "output", "fungi.csv")) as f:
        for row in csv.DictReader(f):
            series.setdefault((row["species"], "biomass"), {})[int(row["day"])] = float(row["biomass"])
    return series


def stack(runs):
    """{row: array replicates x days}"""
    keys = sorted(set().union(*[r.keys() for r in runs]))
    days = max(max(d.keys()) for r in runs for d in r.values()) + 1
    out = {}
    for k in keys:
        a = np.zeros((len(runs), days))
        for i, r in enumerate(runs):
            for d, v in r.get(k, {}).items():
                a[i, d] = v
        out[k] = a
    return out


def permutation_p(x, y, permutations, rng):
    observed = abs(x.mean() - y.mean())
    pooled = np.concatenate([x, y])
    n = len(x)
    count = 0
    for _ in range(permutations):
        rng.shuffle(pooled)
        if abs(pooled[:n].mean() - pooled[n:].mean()) >= observed - 1e-12:
            count += 1
    return (count + 1) / (permutations + 1)


def holm(pvalues, alpha):
    order = np.argsort(pvalues)
    m = len(pvalues)
    rejected = np.zeros(m, dtype=bool)
    for rank, i in enumerate(order):
        if pvalues[i] <= alpha / (m - rank):
            rejected[i] = True
        else:
            break
    return rejected


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default="build/edaphon")
    ap.add_argument("--config", default="examples/run_params")
    ap.add_argument("--replicates", type=int, default=30)
    ap.add_argument("--days", type=int, default=None, help="days per run (default: the configuration's)")
    ap.add_argument("--seed", type=int, default=1000)
    ap.add_argument("--threads", type=int, default=2, help="threads of the parallel runs")
    ap.add_argument("--jobs", type=int, default=2, help="runs at a time")
    ap.add_argument("--alpha", type=float, default=0.05)
    ap.add_argument("--permutations", type=int, default=9999)
    ap.add_argument("--figure", default=None, help="PNG to write")
    ap.add_argument("--title", default=None)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    config = os.path.abspath(args.config)

    runs = {"sequential": [], "parallel": []}
    with tempfile.TemporaryDirectory(prefix="compare-schedules-") as root:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {}
            for schedule in runs:
                threads = args.threads if schedule == "parallel" else 1
                for r in range(args.replicates):
                    f = pool.submit(run_once, binary, config, schedule, threads, args.seed + r, args.days, root)
                    futures[f] = (schedule, r)
            results = {k: [None] * args.replicates for k in runs}
            for f in concurrent.futures.as_completed(futures):
                schedule, r = futures[f]
                results[schedule][r] = f.result()
    seq = stack(results["sequential"])
    par = stack(results["parallel"])

    rows = [k for k in seq if seq[k].any() or par.get(k, np.zeros(1)).any()]
    rng = np.random.default_rng(12345)
    report = []
    for k in rows:
        s = seq[k]
        p = par.get(k, np.zeros_like(s))
        lo = np.quantile(s, 0.1, axis=0)
        hi = np.quantile(s, 0.9, axis=0)
        mean_p = p.mean(axis=0)
        inside = (mean_p >= lo - 1e-9) & (mean_p <= hi + 1e-9)
        pv = permutation_p(s[:, -1], p[:, -1], args.permutations, rng)
        report.append((k, inside.sum(), len(inside), s[:, -1].mean(), p[:, -1].mean(), pv))
    rejected = holm(np.array([r[5] for r in report]), args.alpha)

    print(f"config {args.config}: {args.replicates} replicates per schedule, seeds {args.seed}.."
          f"{args.seed + args.replicates - 1}, parallel on {args.threads} threads")
    print(f"| species | stage | days in the 10-90 % band | final mean, sequential | final mean, parallel | "
          f"p (permutation) | differs (Holm, alpha {args.alpha}) |")
    print("|---|---|---|---|---|---|---|")
    for (k, inside, days, ms, mp, pv), rej in zip(report, rejected):
        print(f"| {k[0]} | {k[1]} | {inside}/{days} | {ms:.1f} | {mp:.1f} | {pv:.3f} | {'yes' if rej else 'no'} |")

    if args.figure:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        species = sorted({k[0] for k in rows})
        columns = ["biomass"] + [st for st in STAGES if any((sp, st) in rows for sp in species)]
        fig, axes = plt.subplots(len(species), len(columns), figsize=(2.6 * len(columns), 2.1 * len(species)),
                                 squeeze=False)
        for i, sp in enumerate(species):
            for j, st in enumerate(columns):
                ax = axes[i][j]
                if (sp, st) not in rows:
                    ax.axis("off")
                    continue
                s = seq[(sp, st)]
                p = par.get((sp, st), np.zeros_like(s))
                days = np.arange(s.shape[1])
                ax.fill_between(days, np.quantile(s, 0.1, axis=0), np.quantile(s, 0.9, axis=0), color="0.8",
                                label="sequential 10-90 %")
                ax.plot(days, s.mean(axis=0), color="0.3", lw=1, label="sequential mean")
                ax.plot(days, p.mean(axis=0), color="tab:red", lw=1, ls="--", label="parallel mean")
                ax.set_title(f"{sp}\n{st}", fontsize=7)
                ax.tick_params(labelsize=6)
        drawn = [ax for row in axes for ax in row if ax.lines]
        if drawn:
            drawn[0].legend(fontsize=6)
        fig.suptitle(args.title or f"{os.path.basename(os.path.dirname(config)) or 'config'}: "
                     f"{args.replicates} replicates per schedule", fontsize=9)
        fig.tight_layout()
        fig.savefig(args.figure, dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main())
