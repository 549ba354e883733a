import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import types
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
TOOLS = REPO / "tools"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
sys.path.insert(0, str(TOOLS))

RUN_DAYS = 8
SEED = 7


def _binary():
    path = Path(os.environ.get("EDAPHON_BINARY", REPO / "build" / "edaphon")).resolve()
    if not path.exists():
        pytest.skip(f"no edaphon binary at {path}; build it or set EDAPHON_BINARY")
    return path


@pytest.fixture(scope="session")
def real_run(tmp_path_factory):
    """Output directory of a short run of the shipped example (fixed seed,
    periodic snapshots on days 3 and 7)."""
    work = tmp_path_factory.mktemp("run")
    params = json.loads((REPO / "examples" / "run_params").read_text())
    params["simulation"].update(runDays=RUN_DAYS, saveIntermidiateVolumesPeriodicity=4, randomSeed=SEED)
    (work / "run_params").write_text(json.dumps(params, indent=2))
    done = subprocess.run([str(_binary())], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True)
    assert done.returncode == 0, done.stderr
    return work / "output"


@pytest.fixture
def sweep(tmp_path):
    """A copy of the small synthetic sweep: 2 temperatures x 2 ecosystem sizes x 2 replicates."""
    return Path(shutil.copytree(FIXTURES / "sweep", tmp_path / "runs"))


def run_tools(*args, cwd=None):
    """The command line of edaphon_tools, run in this process (matplotlib is
    slow to start); returns returncode, stdout and stderr like subprocess."""
    from edaphon_tools.cli import main
    out, err = io.StringIO(), io.StringIO()
    here = os.getcwd()
    try:
        os.chdir(cwd or here)
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = main([str(a) for a in args])
    finally:
        os.chdir(here)
    return types.SimpleNamespace(returncode=code, stdout=out.getvalue(), stderr=err.getvalue())


def run_command(command, *args):
    """A real process: `python3 -m edaphon_tools` or the tools/edaphon-plot script."""
    env = dict(os.environ, PYTHONPATH=str(TOOLS), MPLBACKEND="Agg")
    prefix = [sys.executable] + (["-m", "edaphon_tools"] if command == "module" else [str(TOOLS / "edaphon-plot")])
    return subprocess.run(prefix + [str(a) for a in args], env=env, capture_output=True, text=True)


EXTINCTION_KEY = "world.life.animals[name=Pergamasus crassipes].probabilityDeathFromBackground"


@pytest.fixture(scope="session")
def extinction_sweep(tmp_path_factory):
    """A real sweep of 12 days on a 4 x 4 x 1 soil in which the predator
    dies out in some replicates of the high background mortality and in none
    of the low one: two values, four replicates, collected."""
    work = tmp_path_factory.mktemp("extinction")
    params = json.loads((REPO / "examples" / "run_params").read_text())
    params["world"]["soil"]["dimensions"].update(width=4, length=4, depth=1)
    params["world"]["soil"]["moisture"]["patches"][1].update(radius=2, xPos=2, yPos=2, zPos=0)
    for fungus in params["world"]["life"]["fungi"]:
        for patch in fungus["patches"]:
            patch.update({k: v for k, v in (("xPos", 2), ("yPos", 2), ("zPos", 0), ("radius", 2)) if k in patch})
    params["simulation"].update(runDays=12, saveIntermidiateVolumes=False, animalTablesPeriodicity=0)
    (work / "run_params").write_text(json.dumps(params, indent=1))
    (work / "design.json").write_text(json.dumps({"base": "run_params", "output": "runs", "replicates": 4, "seed": 3,
                                                  "parameters": {EXTINCTION_KEY: [0.02, 0.6]}}))
    for command in (["sweep", "design.json", "--jobs", "2"], ["collect", "runs", "--output", "runs/collected.csv"]):
        done = subprocess.run([str(_binary())] + command, cwd=work, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
    return work / "runs"
