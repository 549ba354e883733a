import json
import warnings
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import EXTINCTION_KEY, REPO, _binary, run_tools
from edaphon_tools import sensitivity

# The Ishigami function (a = 7, b = 0.1) on [-pi, pi]^3 and its known indices.
S1 = np.array([0.3139, 0.4424, 0.0])
ST = np.array([0.5576, 0.4424, 0.2437])


def ishigami(x1, x2, x3):
    return np.sin(x1) + 7 * np.sin(x2) ** 2 + 0.1 * x3 ** 4 * np.sin(x1)


def _saltelli_table(n, replicates, rng, noise=0.0):
    a, b = rng.uniform(-np.pi, np.pi, (2, n, 3))
    frames = [("A", a), ("B", b)] + [(f"AB{i + 1}", np.where(np.arange(3) == i, b, a)) for i in range(3)]
    return pd.concat(pd.DataFrame({"matrix": name, "sample": np.arange(n), "replicate": r,
                                   "response": ishigami(*m.T) + noise * rng.standard_normal(n)})
                     for name, m in frames for r in range(replicates))


def test_indices_of_the_ishigami_function():
    rng = np.random.default_rng(3)
    n = 8192
    a, b = rng.uniform(-np.pi, np.pi, (2, n, 3))
    frames = [("A", a), ("B", b)] + [(f"AB{i + 1}", np.where(np.arange(3) == i, b, a)) for i in range(3)]
    table = pd.concat(pd.DataFrame({"matrix": name, "sample": np.arange(n), "response": ishigami(*m.T)})
                      for name, m in frames)
    indices = sensitivity.sobol_indices(table, ["x1", "x2", "x3"], bootstrap=300)
    assert np.abs(indices["S1"] - S1).max() < 0.03 and np.abs(indices["ST"] - ST).max() < 0.03
    for name, truth in (("S1", S1), ("ST", ST)):
        assert (indices[f"{name}_low"] <= truth + 0.01).all() and (truth - 0.01 <= indices[f"{name}_high"]).all()


def test_indices_of_a_noisy_ishigami_function_and_the_share_of_noise():
    """Ishigami plus noise of standard deviation 2 around every run, four
    replicates a point: the indices of the replicate means are those of the
    function with the mean's noise added to the variance (and, as the seeds
    differ between matrices, to every total index); the noise share is the
    noise's part of the variance of single runs, and above the threshold it
    warns."""
    rng = np.random.default_rng(11)
    variance, noise, replicates = 13.8446, 2.0, 4
    partial_first = S1 * variance
    partial_total = ST * variance
    mean_noise = noise ** 2 / replicates
    known_s1 = partial_first / (variance + mean_noise)
    known_st = (partial_total + mean_noise) / (variance + mean_noise)
    table = _saltelli_table(4096, replicates, rng, noise)
    with pytest.warns(sensitivity.NoiseWarning, match="22% of the variance of single runs"):
        indices = sensitivity.sobol_indices(table, ["x1", "x2", "x3"], bootstrap=200)
    for name, truth in (("S1", known_s1), ("ST", known_st)):
        assert (indices[f"{name}_low"] - 0.01 <= truth).all() and (truth <= indices[f"{name}_high"] + 0.01).all(), \
            (name, indices, truth)
    share = indices["noise_share"].iloc[0]
    assert abs(share - noise ** 2 / (variance + noise ** 2)) < 0.02 and indices["replicates"].iloc[0] == replicates
    # Under the threshold, quiet; one run a point, a warning that the noise is unknown.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sensitivity.sobol_indices(table, ["x1", "x2", "x3"], bootstrap=0, noise_threshold=0.5)
    with pytest.warns(sensitivity.NoiseWarning, match="ran once"):
        single = sensitivity.sobol_indices(table[table["replicate"] == 0], ["x1", "x2", "x3"], bootstrap=0)
    assert single["replicates"].iloc[0] == 1 and np.isnan(single["noise_share"].iloc[0])


def _dry_run(tmp_path, design):
    params = json.loads((REPO / "examples" / "run_params").read_text())
    params["world"]["soil"]["dimensions"].update(width=2, length=2, depth=1)
    (tmp_path / "run_params").write_text(json.dumps(params))
    (tmp_path / "design.json").write_text(json.dumps({"base": "run_params", "output": "runs", "seed": 1, **design}))
    done = subprocess.run([str(_binary()), "sweep", "design.json", "--dry-run"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return pd.read_csv(tmp_path / "runs" / "design.csv")


KEYS = [f"world.life.animals[0].{k}" for k in ("meanSizeHunted", "meanVorHunted", "meanSpdHunted")]


def test_morris_ranks_the_parameters_of_a_known_function(tmp_path):
    """Trajectories laid out by the binary; the response is linear and strong
    in the first parameter, curved in the second, weak in the third."""
    runs = _dry_run(tmp_path, {"replicates": 2, "parameters": {k: {"from": 0, "to": 1} for k in KEYS},
                               "sampling": {"method": "morris", "trajectories": 20, "levels": 4, "seed": 3}})
    assert list(runs.columns[-4:]) == ["sample", "step", "moved", "delta"] and len(runs) == 20 * 4 * 2
    x1, x2, x3 = (runs[k] for k in KEYS)
    rng = np.random.default_rng(0)
    runs["response"] = 10 * x1 + 6 * (x2 - 0.5) ** 2 * 4 + 0.5 * x3 + 0.01 * rng.standard_normal(len(runs))
    indices = sensitivity.morris_indices(runs, KEYS, bootstrap=100)
    assert list(indices.sort_values("mu_star", ascending=False)["parameter"]) == KEYS
    first = indices.set_index("parameter").loc[KEYS[0]]
    assert first["mu_star"] == pytest.approx(10, abs=0.05) and first["sigma"] < 0.05  # linear: one effect
    assert indices.set_index("parameter").loc[KEYS[1], "sigma"] > 1                    # curved: effects vary
    assert (indices["effects"] == 20).all() and indices["replicates"].iloc[0] == 2


@pytest.mark.parametrize("common", [True, False])
def test_common_random_numbers_share_the_seeds_of_one_sample(tmp_path, common):
    sampling = {"method": "sobol", "samples": 4, "seed": 2}
    if common:
        sampling["commonRandomNumbers"] = True
    runs = _dry_run(tmp_path, {"replicates": 2, "parameters": {k: {"from": 0, "to": 1} for k in KEYS[:2]},
                               "sampling": sampling})
    per_point = runs.groupby(["sample", "replicate"])["seed"].nunique()
    if common:
        # A, B, AB1, AB2 of one sample and replicate run with one seed; samples and replicates differ.
        assert (per_point == 1).all() and runs["seed"].nunique() == 4 * 2
    else:
        assert runs["seed"].nunique() == len(runs)


def test_sobol_command_on_a_saltelli_sweep(tmp_path):
    """A Sobol design expanded by the real binary, a response per run that
    is the Ishigami function of its three values, indices and a figure."""
    params = json.loads((REPO / "examples" / "run_params").read_text())
    params["world"]["soil"]["dimensions"].update(width=2, length=2, depth=1)
    (tmp_path / "run_params").write_text(json.dumps(params))
    keys = [f"world.life.animals[0].{k}" for k in ("meanSizeHunted", "meanVorHunted", "meanSpdHunted")]
    design = {"base": "run_params", "output": "runs", "replicates": 1, "seed": 1,
              "parameters": {k: {"from": -np.pi, "to": np.pi} for k in keys},
              "sampling": {"method": "sobol", "samples": 128, "seed": 5}}
    (tmp_path / "design.json").write_text(json.dumps(design))
    done = subprocess.run([str(_binary()), "sweep", "design.json", "--dry-run"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    runs = pd.read_csv(tmp_path / "runs" / "design.csv")
    assert list(runs.columns[-2:]) == ["matrix", "sample"] and len(runs) == 128 * 5
    # A boom on day 2 whose height is the function; other days lower.
    response = ishigami(*(runs[k] for k in keys)) + 20
    days = [runs.assign(day=d, species="Folsomia candida", stage="ACTIVE",
                        count=response if d == 2 else response / 2) for d in range(4)]
    pd.concat(days).to_csv(tmp_path / "collected.csv", index=False)

    done = run_tools("sobol", tmp_path / "collected.csv", "--stage", "active", "--metric", "peak",
                     "--bootstrap", "200", "--output", tmp_path / "out")
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(tmp_path / "out" / f"sobol_Folsomia_candida_ACTIVE_peak.{e}")
                                   for e in ("csv", "png")]
    indices = pd.read_csv(tmp_path / "out" / "sobol_Folsomia_candida_ACTIVE_peak.csv")
    assert list(indices["parameter"]) == keys
    assert np.abs(indices["S1"] - S1).max() < 0.12 and np.abs(indices["ST"] - ST).max() < 0.08


@pytest.mark.parametrize("counts, metric, window, expected", [
    ([0, 5, 9, 3, 0, 0], "peak", None, 9),
    ([0, 5, 9, 3, 0, 0], "peak-day", None, 12),     # days start at 10
    ([0, 5, 9, 9, 0, 0], "peak-day", None, 12),     # the first day of a plateau
    ([0, 5, 9, 3, 0, 0], "extinction-day", None, 14),
    ([5, 0, 2, 0], "extinction-day", None, 13),     # come back, then gone
    ([0, 0, 0], "extinction-day", None, 10),
    ([4, 0, 2], "extinction-day", None, 13),        # survived: censored at the day after the last
    ([0, 5, 9, 3, 0, 0], "mean", (11, 13), 17 / 3),
    ([0, 5, 9, 3, 0, 0], "mean", None, 17 / 6),
    ([0, 5, 9, 3, 0, 1], "last", None, 1),
])
def test_response_metrics(counts, metric, window, expected):
    data = pd.DataFrame({"run": 0, "t": 20, "day": range(10, 10 + len(counts)), "species": "A", "stage": "ACTIVE",
                         "count": counts})
    got = sensitivity.run_responses(data, "A", "active", metric, window)
    assert list(got.columns) == ["run", "t", "response"] + (["survived"] if metric == "extinction-day" else [])
    np.testing.assert_allclose(got["response"], [expected])
    if metric == "extinction-day":
        assert list(got["survived"]) == [counts[-1] > 0]


@pytest.mark.parametrize("args, message", [
    (["--stage", "starvd"], "unknown stage 'starvd'; the stages are UNBORN, ACTIVE, STARVED"),
    (["--species", "Nobody"], "no species 'Nobody'"),
    ([], "not a Sobol (Saltelli) design"),
])
def test_sobol_command_errors(sweep, tmp_path, args, message):
    done = run_tools("sobol", sweep, "--output", tmp_path, *args)
    assert done.returncode == 1 and message in done.stderr, done.stderr


def test_persistence_and_censored_extinction_days_of_a_sweep_where_some_replicates_die_out(extinction_sweep):
    data = pd.read_csv(extinction_sweep / "collected.csv")
    species = "Pergamasus crassipes"
    last = data[(data["day"] == data["day"].max()) & (data["species"] == species)]
    alive = last[last["stage"].isin(["UNBORN", "ACTIVE"])].groupby("run")["count"].sum() > 0
    assert 0 < (~alive).sum() < len(alive)  # the fixture has both fates

    table = sensitivity.persistence(data, species)
    assert list(table[EXTINCTION_KEY]) == [0.02, 0.6] and list(table["runs"]) == [4, 4]
    runs = pd.read_csv(extinction_sweep / "design.csv").set_index("run")[EXTINCTION_KEY]
    expected = alive.groupby(runs).sum()
    assert list(table["persisting"]) == list(expected)
    for _, row in table.iterrows():
        low, high = sensitivity.wilson_interval(row["persisting"], row["runs"])
        assert row["low"] == pytest.approx(low) and row["high"] == pytest.approx(high)
        assert row["low"] <= row["persistence"] <= row["high"]
    # Eggs alone keep a species going; the reproducing do not.
    rows = [(run, day, stage, count) for run, (eggs, active, breeding) in enumerate([(3, 0, 0), (0, 0, 4), (0, 2, 0)])
            for day in (0, 1) for stage, count in (("UNBORN", eggs), ("ACTIVE", active), ("REPRODUCING", breeding))]
    tiny = pd.DataFrame([{"run": r, "t": 20, "day": d, "species": "A", "stage": st, "count": c} for r, d, st, c in rows])
    assert list(sensitivity.run_responses(tiny, "A", "ACTIVE", "persistence")["response"]) == [1, 0, 1]
    # Wilson's interval of 0 of 4 and 4 of 4, as published tables give them.
    assert sensitivity.wilson_interval(0, 4) == pytest.approx((0.0, 0.4899), abs=1e-4)
    assert sensitivity.wilson_interval(4, 4) == pytest.approx((0.5101, 1.0), abs=1e-4)

    days = sensitivity.run_responses(data, species, "ACTIVE", "extinction-day").set_index("run")
    active_last = last[last["stage"] == "ACTIVE"].set_index("run")["count"]
    assert (days["survived"] == (active_last > 0)).all() and days["survived"].any() and (~days["survived"]).any()
    assert (days.loc[days["survived"], "response"] == data["day"].max() + 1).all()
    assert (days.loc[~days["survived"], "response"] <= data["day"].max()).all()

    # The figures of both metrics draw, and the sensitivity commands take them.
    done = run_tools("plot", extinction_sweep, "--metric", "persistence", "--metric", "extinction-day",
                     "--output", extinction_sweep.parent / "plots")
    assert done.returncode == 0, done.stderr
