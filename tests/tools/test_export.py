"""edaphon export --netcdf read back with xarray: the snapshots, on named axes."""
import json
import os
import shutil
import stat
import subprocess

from pathlib import Path

import numpy as np
import pytest

import edaphon_tools as et
from conftest import _binary

xarray = pytest.importorskip("xarray")


def export(run, *extra):
    return subprocess.run([str(_binary()), "export", str(run), "--netcdf", *extra], capture_output=True, text=True)


def test_netcdf_export_holds_every_snapshot(real_run, tmp_path):
    out = tmp_path / "run.nc"
    done = export(real_run, "--output", str(out))
    assert done.returncode == 0, done.stderr
    data = xarray.open_dataset(out)
    assert data.attrs["Conventions"].startswith("CF-")
    assert list(data["water"].dims) == ["day", "z", "y", "x"]
    assert list(data["day"].values) == [0, 4, 8]  # initial, after days 0..3, final
    assert data.sizes == {"day": 3, "z": 4, "y": 10, "x": 10}
    for axis in ("x", "y", "z"):
        assert data[axis].attrs["axis"] == axis.upper() and "units" in data[axis].attrs
    assert set(data.data_vars) == {"water", "fungus_Mortierella_alpina", "fungus_Trichoderma_viride",
                                   "animals_Folsomia_candida", "animals_Pergamasus_crassipes"}
    assert data["fungus_Trichoderma_viride"].attrs["species"] == "Trichoderma viride"
    listed = et.list_snapshots(real_run)
    for row in listed.itertuples():
        # initial: before day 0; periodic day d: after d + 1 days; final: after all.
        time = {"initial": 0, "periodic": row.day + 1, "final": row.day}[row.phase]
        name = "water" if row.kind == "Water" else f"{'fungus' if row.kind == 'Fungus' else 'animals'}_{row.species}"
        np.testing.assert_array_equal(data[name].sel(day=time).values, et.read_snapshot(row.path), err_msg=row.path.name)
    # No initial animal snapshot: that day is missing, not zero.
    assert np.isnan(data["animals_Folsomia_candida"].sel(day=0).values).all()


@pytest.mark.parametrize("case, message", [
    ("no run", "run_params is missing"),
    ("short snapshot", "its size does not match the grid"),
    ("no format", "choose the format to export: --netcdf"),
])
def test_export_errors_name_the_file(real_run, tmp_path, case, message):
    run = tmp_path / "run"
    shutil.copytree(real_run, run)
    if case == "no run":
        (run / "run_params").unlink()
    elif case == "short snapshot":
        path = run / "Snapshots" / "Water_day_3.dat"
        path.write_bytes(path.read_bytes()[:-4])
    done = subprocess.run([str(_binary()), "export", str(run)] + ([] if case == "no format" else ["--netcdf"]),
                          capture_output=True, text=True)
    assert done.returncode != 0 and message in done.stderr, done.stderr
    assert not (run / "snapshots.nc").exists() and not list(run.glob("snapshots.nc.partial*"))


def _plant(kind, path, tmp_path):
    """Puts a thing of `kind` at `path`; returns what must stay as it was."""
    victim = tmp_path / "victim"
    victim.write_text("not to be replaced")
    if kind == "file":
        path.write_text("not to be replaced")
        return path
    if kind == "link":
        path.symlink_to(victim)
        return victim
    if kind == "fifo":
        os.mkfifo(path)
        return None
    if kind == "device":
        try:
            os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 3))
        except OSError:
            pytest.skip("cannot make a device node here (not root)")
        return None
    raise ValueError(kind)


# (what stands at the output, --force, status, part of the message)
@pytest.mark.parametrize("kind, force, status, message", [
    ("file", False, 255, "--force"),
    ("link", False, 1, "not a regular file"),
    ("link", True, 1, "not a regular file"),
    ("fifo", True, 1, "not a regular file"),
    ("device", True, 1, "not a regular file"),
])
def test_export_replaces_nothing_it_should_not(real_run, tmp_path, kind, force, status, message):
    out = tmp_path / "out.nc"
    kept = _plant(kind, out, tmp_path)
    mode = os.lstat(out).st_mode
    done = export(real_run, "--output", str(out), *(["--force"] if force else []))
    assert (done.returncode, message in done.stderr) == (status, True), done.stderr
    assert os.lstat(out).st_mode == mode
    if kept is not None:
        assert kept.read_text() == "not to be replaced"
    assert not list(tmp_path.glob("out.nc.partial*"))


def test_export_onto_the_runs_own_table_and_through_a_planted_partial_link(real_run, tmp_path):
    run = Path(shutil.copytree(real_run, tmp_path / "run"))
    before = (run / "populations.csv").read_bytes()
    done = export(run, "--output", str(run / "populations.csv"))
    assert done.returncode == 255 and "--force" in done.stderr
    assert (run / "populations.csv").read_bytes() == before
    # A link planted where an older export put its temporary file is not written through.
    victim = tmp_path / "victim"
    victim.write_text("not to be replaced")
    (run / "snapshots.nc.partial").symlink_to(victim)
    assert export(run).returncode == 0
    assert victim.read_text() == "not to be replaced"
    # --force replaces a regular file.
    done = export(run, "--force")
    assert done.returncode == 0, done.stderr
    assert (run / "snapshots.nc").read_bytes()[:4] == b"\x89HDF"


# A snapshot that is not a file is refused at once (a FIFO would block the
# reader forever); a deleted one is named in a warning.
@pytest.mark.parametrize("damage, status, message", [
    ("fifo", 1, "Water_initial_day_0.dat: not a regular file"),
    ("link", 1, "Water_initial_day_0.dat: a link"),
    ("deleted", 0, "Water_initial_day_0.dat is missing"),
])
def test_export_of_damaged_snapshots(real_run, tmp_path, damage, status, message):
    run = Path(shutil.copytree(real_run, tmp_path / "run"))
    snapshot = run / "Snapshots" / "Water_initial_day_0.dat"
    copy = tmp_path / "outside.dat"
    shutil.copy(snapshot, copy)
    snapshot.unlink()
    if damage == "fifo":
        os.mkfifo(snapshot)
    elif damage == "link":
        snapshot.symlink_to(copy)
    done = subprocess.run([str(_binary()), "export", str(run), "--netcdf"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, message in done.stderr) == (status, True), done.stderr
    if damage == "deleted":
        assert "1 missing" in done.stdout


def test_netcdf_export_of_a_soil_wider_than_long_keeps_every_cell_in_place(real_run, tmp_path):
    """Each value lands at the (z, y, x) of its cell: a transposed or
    misread axis shows on a grid whose width and length differ."""
    run = tmp_path / "run"
    (run / "Snapshots").mkdir(parents=True)
    params = json.loads((real_run / "run_params").read_text())
    width, length, depth = 5, 3, 2
    params["world"]["soil"]["dimensions"].update(width=width, length=length, depth=depth)
    (run / "run_params").write_text(json.dumps(params))
    values = np.arange(width * length * depth, dtype="<f4") * 1.5
    values.tofile(run / "Snapshots" / "Water_initial_day_0.dat")
    done = export(run)
    assert done.returncode == 0, done.stderr
    water = xarray.open_dataset(run / "snapshots.nc")["water"].sel(day=0).values
    assert water.shape == (depth, length, width)
    for z in range(depth):
        for y in range(length):
            for x in range(width):
                assert water[z, y, x] == values[(z * length + y) * width + x], (z, y, x)
