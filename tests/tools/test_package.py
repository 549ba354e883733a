"""tools/ as an installed package: pip into a fresh virtual environment."""
import shutil
import subprocess
import sys

import pytest

from conftest import TOOLS


def _venv(path, system_packages):
    # The Debian interpreter: its numpy, pandas and matplotlib (and wheel, to
    # build the package without the network) come in with system packages.
    args = [sys.executable, "-m", "venv", str(path)] + (["--system-site-packages"] if system_packages else [])
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        pytest.skip(f"no venv module here: {done.stderr.strip()}")
    return path / "bin"


def test_pip_install_gives_the_edaphon_plot_command(real_run, tmp_path):
    source = shutil.copytree(TOOLS, tmp_path / "tools", ignore=shutil.ignore_patterns("R", "__pycache__"))
    bin_ = _venv(tmp_path / "venv", system_packages=True)
    done = subprocess.run([bin_ / "pip", "install", "--no-index", "--no-build-isolation", str(source)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    out = tmp_path / "plots"
    done = subprocess.run([bin_ / "edaphon-plot", "plot", str(real_run), "--output", str(out)], cwd=tmp_path,
                          capture_output=True, text=True, env={"PATH": "/usr/bin:/bin", "MPLBACKEND": "Agg"})
    assert done.returncode == 0, done.stderr
    assert (out / "populations_Folsomia_candida.png").exists()
    # The installed module, not the source tree, reads the run.
    code = ("import edaphon_tools as et, sys; p = et.run_populations(sys.argv[1]); "
            "print(et.__file__); print(sorted(set(p['stage']))[0])")
    done = subprocess.run([bin_ / "python", "-c", code, str(real_run)], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    where, stage = done.stdout.split()
    assert str(tmp_path / "venv") in where and stage == "ACTIVE"


def test_missing_modules_are_named_with_how_to_install_them(real_run, tmp_path):
    bin_ = _venv(tmp_path / "bare", system_packages=False)
    done = subprocess.run([bin_ / "python", "-m", "edaphon_tools", "plot", str(real_run)], cwd=tmp_path,
                          capture_output=True, text=True, env={"PYTHONPATH": str(TOOLS), "PATH": "/usr/bin:/bin"})
    assert done.returncode == 1 and "Traceback" not in done.stderr
    assert "needs numpy, pandas, matplotlib" in done.stderr and "pip install" in done.stderr
    assert "python3-numpy" in done.stderr
    # --help needs none of them.
    done = subprocess.run([bin_ / "python", "-m", "edaphon_tools", "--help"], capture_output=True, text=True,
                          env={"PYTHONPATH": str(TOOLS)})
    assert done.returncode == 0 and "sobol" in done.stdout
