"""Responses of sweep runs, Sobol indices of a Saltelli design and Morris
elementary effects of a trajectory design.

A Saltelli design (sweep with "sampling": {"method": "sobol", ...}) has rows
from matrices A, B and AB1..ABd (AB<i>: A with column i from B), aligned by
their sample number; design.csv names both in its matrix and sample columns.
A Morris design ("method": "morris") names each row's trajectory (sample),
its step, the parameter the step moved (moved, from 1) and by how much in
the unit cube (delta).

A stochastic model gives a different response for every seed: replicates of
a design point are averaged before the indices are computed, and the share
of the variance of single runs that lies between replicates of one point
(noise) is reported beside them.
"""

import math
import warnings

import numpy as np
import pandas as pd

from . import readers

METRICS = ("last", "mean", "peak", "peak-day", "extinction-day", "persistence")
METRIC_LABELS = {"last": "on the last day", "mean": "mean over the days", "peak": "peak",
                 "peak-day": "day of the peak (day)", "extinction-day": "day of extinction (day)",
                 "persistence": "persistence (share of replicates)"}
# Above this share of noise the indices say more about the seeds than the
# parameters.
NOISE_THRESHOLD = 0.2


class NoiseWarning(UserWarning):
    """The replicates of a design point differ by much of the response's spread."""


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
        # The first day from which none is left to the end. A run that still
        # has some is censored: it lasted at least to the day after its last.
        alive = np.nonzero(counts > 0)[0]
        if counts[-1] > 0:
            return float(days[-1] + 1)
        return float(days[alive[-1] + 1]) if alive.size else float(days[0])
    raise ValueError(f"unknown metric {metric!r}; one of {', '.join(METRICS)}")


def run_responses(data, species, stage, metric, window=None):
    """One response per run of a sweep table (design columns, then day,
    species, stage, count): the metric of the stage's count of the species
    over the days. Returns the design columns with a column "response".

    extinction-day adds a column "survived": a run with some left on its last
    day is censored, its response the day after its last day. persistence
    (whatever the stage) is 1 when the species still has eggs or active
    animals on the last day, else 0.

    Runs are cut to the last day every run reached, so that a run still
    going does not count more days than the others."""
    if metric == "persistence":
        eggs = run_responses(data, species, "UNBORN", "last")
        active = run_responses(data, species, "ACTIVE", "last")
        out = eggs.copy()
        out["response"] = ((eggs["response"].fillna(0) + active["response"].fillna(0)) > 0).astype(float)
        return out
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
    extra = ["survived"] if metric == "extinction-day" else []
    for _, group in rows.sort_values("day").groupby(keys if len(keys) > 1 else keys[0], sort=True):
        first = group.iloc[0]
        row = {**{c: first[c] for c in design_columns},
               "response": _series_metric(group["day"], group["count"], metric, window)}
        if extra:
            row["survived"] = bool(group["count"].iloc[-1] > 0)
        out.append(row)
    return pd.DataFrame(out, columns=design_columns + ["response"] + extra)


def wilson_interval(successes, trials, confidence=0.95):
    """Wilson score interval of a binomial share; (nan, nan) without trials."""
    if trials <= 0:
        return math.nan, math.nan
    z = _normal_quantile(0.5 + confidence / 2)
    share = successes / trials
    centre = (share + z * z / (2 * trials)) / (1 + z * z / trials)
    half = z / (1 + z * z / trials) * math.sqrt(share * (1 - share) / trials + z * z / (4 * trials * trials))
    return max(0.0, centre - half), min(1.0, centre + half)


def _normal_quantile(p):
    from statistics import NormalDist
    return NormalDist().inv_cdf(p)


def persistence(data, species, by=None, confidence=0.95):
    """Per design point (the columns `by`, default the varying parameters):
    runs, runs in which the species persists (eggs or active animals on the
    last day), their share and its Wilson interval."""
    responses = run_responses(data, species, "ACTIVE", "persistence")
    if by is None:
        by = [p for p in readers.parameter_columns(responses) if responses[p].nunique() > 1]
    groups = responses.groupby(by, sort=True) if by else [((), responses)]
    rows = []
    for values, group in groups:
        values = values if isinstance(values, tuple) else (values,)
        n, k = len(group), int(group["response"].sum())
        low, high = wilson_interval(k, n, confidence)
        rows.append({**dict(zip(by, values)), "runs": n, "persisting": k, "persistence": k / n if n else math.nan,
                     "low": low, "high": high})
    return pd.DataFrame(rows, columns=list(by) + ["runs", "persisting", "persistence", "low", "high"])


def noise_share(table, keys, response="response"):
    """(share, replicates): the variance between replicates of one design
    point (pooled over the points) over the variance of all runs; nan when no
    point has two replicates. replicates: the most runs of one point."""
    groups = table.groupby(keys)[response]
    sizes = groups.size()
    within = groups.var(ddof=1)
    several = sizes > 1
    total = table[response].var(ddof=1)
    if not several.any() or not total > 0:
        return math.nan, int(sizes.max()) if len(sizes) else 0
    pooled = ((sizes[several] - 1) * within[several]).sum() / (sizes[several] - 1).sum()
    return float(pooled / total), int(sizes.max())


def _warn_noise(share, replicates, threshold):
    if replicates < 2:
        warnings.warn("each design point ran once: the share of noise cannot be told, and the indices of a "
                      "stochastic model may be mostly noise; give the design \"replicates\" (and perhaps "
                      "\"commonRandomNumbers\")", NoiseWarning, stacklevel=3)
    elif share > threshold:
        warnings.warn(f"{share:.0%} of the variance of single runs lies between replicates of one design point "
                      f"(above {threshold:.0%}): the indices of the means of {replicates} replicates still carry "
                      f"noise; more replicates or common random numbers narrow it", NoiseWarning, stacklevel=3)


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


def sobol_indices(table, parameters=None, response="response", bootstrap=1000, confidence=0.95, seed=0,
                  noise_threshold=NOISE_THRESHOLD):
    """First-order (S1) and total (ST) indices of each parameter with
    bootstrap percentile intervals over the samples. table: one row per run
    with matrix, sample and the response column; parameters default to its
    parameter columns. Replicates of a design point are averaged first; the
    columns noise_share and replicates say how much of the spread of single
    runs is noise (a NoiseWarning when above noise_threshold, or when there
    are no replicates to tell)."""
    if parameters is None:
        parameters = readers.parameter_columns(table.drop(columns=[response]))
    f_a, f_b, f_ab = _saltelli_arrays(table, parameters, response)
    share, replicates = noise_share(table, ["matrix", "sample"], response)
    _warn_noise(share, replicates, noise_threshold)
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
    result["noise_share"], result["replicates"] = share, replicates
    result.attrs["samples"] = n
    return result


def morris_effects(table, parameters=None, response="response"):
    """The elementary effects of a Morris design: one row per step of a
    trajectory (sample, parameter, effect), the change of the mean response
    over the step divided by the step in the unit cube (so in response units
    per whole range of the parameter)."""
    needed = {"sample", "step", "moved", "delta"}
    if not needed <= set(table.columns):
        raise ValueError("the sweep is not a Morris design: design.csv has no sample, step, moved and delta columns")
    if parameters is None:
        parameters = readers.parameter_columns(table.drop(columns=[response]))
    means = table.groupby(["sample", "step"], sort=True).agg(
        response=(response, "mean"), moved=("moved", "first"), delta=("delta", "first")).reset_index()
    rows = []
    for sample, steps in means.groupby("sample", sort=True):
        steps = steps.sort_values("step")
        y = steps["response"].to_numpy()
        for k in range(1, len(steps)):
            moved, delta = int(steps["moved"].iloc[k]), float(steps["delta"].iloc[k])
            if not 1 <= moved <= len(parameters) or delta == 0 or steps["step"].iloc[k] != steps["step"].iloc[k - 1] + 1:
                continue
            if np.isfinite(y[k]) and np.isfinite(y[k - 1]):
                rows.append({"sample": sample, "parameter": parameters[moved - 1], "effect": (y[k] - y[k - 1]) / delta})
    return pd.DataFrame(rows, columns=["sample", "parameter", "effect"])


def morris_indices(table, parameters=None, response="response", bootstrap=1000, confidence=0.95, seed=0,
                   noise_threshold=NOISE_THRESHOLD):
    """Per parameter: mu_star (mean absolute elementary effect: importance),
    mu (mean effect: its sign), sigma (their spread: interactions and
    curvature), the number of effects, and a bootstrap interval of mu_star
    over the trajectories; noise_share and replicates as for sobol_indices."""
    if parameters is None:
        parameters = readers.parameter_columns(table.drop(columns=[response]))
    effects = morris_effects(table, parameters, response)
    share, replicates = noise_share(table, ["sample", "step"], response)
    _warn_noise(share, replicates, noise_threshold)
    if effects.empty:
        raise ValueError("no complete step of a trajectory has results")
    rng = np.random.default_rng(seed)
    lo, hi = 100 * (1 - confidence) / 2, 100 * (1 + confidence) / 2
    rows = []
    for parameter in parameters:
        e = effects.loc[effects["parameter"] == parameter, "effect"].to_numpy()
        row = {"parameter": parameter, "mu_star": np.abs(e).mean() if e.size else np.nan,
               "mu": e.mean() if e.size else np.nan, "sigma": e.std(ddof=1) if e.size > 1 else np.nan,
               "effects": e.size}
        if bootstrap and e.size:
            draws = [np.abs(e[rng.integers(0, e.size, e.size)]).mean() for _ in range(bootstrap)]
            row["mu_star_low"], row["mu_star_high"] = np.percentile(draws, [lo, hi])
        rows.append(row)
    result = pd.DataFrame(rows)
    result["noise_share"], result["replicates"] = share, replicates
    result.attrs["trajectories"] = effects["sample"].nunique()
    return result
