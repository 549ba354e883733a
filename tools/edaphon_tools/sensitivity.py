"""Responses of sweep runs and Sobol sensitivity indices of a Saltelli design.

A Saltelli design (sweep with "sampling": {"method": "sobol", ...}) has rows
from matrices A, B and AB1..ABd (AB<i>: A with column i from B), aligned by
their sample number; design.csv names both in its matrix and sample columns.
"""

import numpy as np
import pandas as pd

from . import readers

METRICS = ("last", "mean", "peak", "peak-day", "extinction-day")
METRIC_LABELS = {"last": "on the last day", "mean": "mean over the days", "peak": "peak",
                 "peak-day": "day of the peak (day)", "extinction-day": "day of extinction (day)"}


def _series_metric(days, counts, metric, window=None):
    days, counts = np.asarray(days), np.asarray(counts, dtype=float)
    if window is not None and metric == "mean":
        keep = (days >= window[0]) & (days <= window[1])
        days, counts = days[keep], counts[keep]
    if counts.size == 0:
        return np.nan
    if metric == "last":
        return counts[-1]
    if metric == "mean":
        return counts.mean()
    if metric == "peak":
        return counts.max()
    if metric == "peak-day":
        return float(days[np.argmax(counts)])  # the first day the peak is reached
    if metric == "extinction-day":
        # The first day from which none is left to the end; NaN if some survive.
        alive = np.nonzero(counts > 0)[0]
        if counts[-1] > 0:
            return np.nan
        return float(days[alive[-1] + 1]) if alive.size else float(days[0])
    raise ValueError(f"unknown metric {metric!r}; one of {', '.join(METRICS)}")


def run_responses(data, species, stage, metric, window=None):
    """One response per run of a sweep table (design columns, then day,
    species, stage, count): the metric of the stage's count of the species
    over the days. Returns the design columns with a column "response".

    Runs are cut to the last day every run reached, so that a run still
    going does not count more days than the others."""
    stage = readers.stage_name(stage)
    if metric not in METRICS:
        raise ValueError(f"unknown metric {metric!r}; one of {', '.join(METRICS)}")
    known = sorted(set(data["species"]))
    if species not in known:
        raise ValueError(f"no species {species!r} in the sweep; one of {', '.join(known)}")
    run = readers.run_column(data)
    design_columns = list(data.columns[: list(data.columns).index("day")])
    keys = [run] if run else design_columns
    last_day = data.groupby(keys)["day"].max().min()
    rows = data[(data["species"] == species) & (data["stage"] == stage) & (data["day"] <= last_day)]
    out = []
    for _, group in rows.sort_values("day").groupby(keys if len(keys) > 1 else keys[0], sort=True):
        first = group.iloc[0]
        out.append({**{c: first[c] for c in design_columns},
                    "response": _series_metric(group["day"], group["count"], metric, window)})
    return pd.DataFrame(out, columns=design_columns + ["response"])


def _saltelli_arrays(table, parameters, response="response"):
    if not {"matrix", "sample"} <= set(table.columns):
        raise ValueError("the sweep is not a Sobol (Saltelli) design: design.csv has no matrix and sample columns")
    # Replicates of a design point are averaged.
    means = table.groupby(["matrix", "sample"])[response].mean()
    wide = means.unstack("matrix")
    needed = ["A", "B"] + [f"AB{i + 1}" for i in range(len(parameters))]
    missing = [m for m in needed if m not in wide.columns]
    if missing:
        raise ValueError(f"the design lacks the matrices {', '.join(missing)}")
    wide = wide[needed].dropna()
    if len(wide) < 2:
        raise ValueError("fewer than two complete samples (rows of A, B and every AB<i>) have results")
    return wide["A"].to_numpy(), wide["B"].to_numpy(), np.column_stack([wide[m] for m in needed[2:]])


def _indices(f_a, f_b, f_ab):
    both = np.concatenate([f_a, f_b])
    variance = np.var(both, ddof=1)
    # Centred, the first-order estimate does not drift with the response's
    # mean (counts are far from zero); the total one is unchanged.
    centre = both.mean()
    f_a, f_b, f_ab = f_a - centre, f_b - centre, f_ab - centre
    if not variance > 0:
        return np.full(f_ab.shape[1], np.nan), np.full(f_ab.shape[1], np.nan)
    # First order: Saltelli et al. (2010); total: Jansen (1999).
    first = np.mean(f_b[:, None] * (f_ab - f_a[:, None]), axis=0) / variance
    total = 0.5 * np.mean((f_a[:, None] - f_ab) ** 2, axis=0) / variance
    return first, total


def sobol_indices(table, parameters, response="response", bootstrap=1000, confidence=0.95, seed=0):
    """First-order (S1) and total (ST) indices of each parameter with
    bootstrap percentile intervals over the samples. table: one row per run
    with matrix, sample and the response column."""
    f_a, f_b, f_ab = _saltelli_arrays(table, parameters, response)
    first, total = _indices(f_a, f_b, f_ab)
    rng = np.random.default_rng(seed)
    n = len(f_a)
    draws_first, draws_total = [], []
    for _ in range(bootstrap):
        pick = rng.integers(0, n, n)
        s1, st = _indices(f_a[pick], f_b[pick], f_ab[pick])
        draws_first.append(s1)
        draws_total.append(st)
    lo, hi = 100 * (1 - confidence) / 2, 100 * (1 + confidence) / 2
    result = pd.DataFrame({"parameter": parameters, "S1": first, "ST": total})
    if bootstrap:
        result["S1_low"], result["S1_high"] = np.nanpercentile(draws_first, [lo, hi], axis=0)
        result["ST_low"], result["ST_high"] = np.nanpercentile(draws_total, [lo, hi], axis=0)
    result.attrs["samples"] = n
    return result
