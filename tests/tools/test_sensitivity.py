import json
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import REPO, _binary, run_tools
from edaphon_tools import sensitivity

# The Ishigami function (a = 7, b = 0.1) on [-pi, pi]^3 and its known indices.
S1 = np.array([0.3139, 0.4424, 0.0])
ST = np.array([0.5576, 0.4424, 0.2437])


def ishigami(x1, x2, x3):
    return np.sin(x1) + 7 * np.sin(x2) ** 2 + 0.1 * x3 ** 4 * np.sin(x1)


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
    ([4, 0, 2], "extinction-day", None, np.nan),    # some left at the end
    ([0, 5, 9, 3, 0, 0], "mean", (11, 13), 17 / 3),
    ([0, 5, 9, 3, 0, 0], "mean", None, 17 / 6),
    ([0, 5, 9, 3, 0, 1], "last", None, 1),
])
def test_response_metrics(counts, metric, window, expected):
    data = pd.DataFrame({"run": 0, "t": 20, "day": range(10, 10 + len(counts)), "species": "A", "stage": "ACTIVE",
                         "count": counts})
    got = sensitivity.run_responses(data, "A", "active", metric, window)
    assert list(got.columns) == ["run", "t", "response"]
    np.testing.assert_allclose(got["response"], [expected])


@pytest.mark.parametrize("args, message", [
    (["--stage", "starvd"], "unknown stage 'starvd'; the stages are UNBORN, ACTIVE, STARVED"),
    (["--species", "Nobody"], "no species 'Nobody'"),
    ([], "not a Sobol (Saltelli) design"),
])
def test_sobol_command_errors(sweep, tmp_path, args, message):
    done = run_tools("sobol", sweep, "--output", tmp_path, *args)
    assert done.returncode == 1 and message in done.stderr, done.stderr
