"""edaphon export --netcdf read back with xarray: the snapshots, on named axes."""
import shutil
import subprocess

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
    assert not (run / "snapshots.nc").exists() and not (run / "snapshots.nc.partial").exists()
