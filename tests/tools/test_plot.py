import json
import re
from pathlib import Path

import matplotlib.image
import pytest

from conftest import run_command, run_tools


def assert_drawn(path):
    """A PNG that exists and is not one flat colour."""
    pixels = matplotlib.image.imread(str(path))[..., :3]
    assert pixels.std() > 0.02, f"{path} looks blank"


def written_files(done, cwd=Path()):
    assert done.returncode == 0, done.stderr
    files = [cwd / line for line in done.stdout.splitlines()]
    for f in files:
        assert_drawn(f)
    return {f.name for f in files}


def test_plot_of_a_run(real_run, tmp_path):
    names = written_files(run_tools("plot", real_run, "--output", tmp_path / "plots"))
    assert {"populations_Folsomia_candida.png", "populations_Pergamasus_crassipes.png", "fungi.png",
            "predation.png", "slice_Water_final_day_8_z2.png",
            "slice_Animal_final_Folsomia_candida_day_8_z2.png",
            "slice_Fungus_final_Trichoderma_viride_day_8_z2.png"} <= names
    assert names == {p.name for p in (tmp_path / "plots").iterdir()}


def test_plot_of_chosen_snapshots_across_another_axis(real_run, tmp_path):
    names = written_files(run_tools("plot", real_run, "--output", tmp_path, "--snapshot", "Animal_*_day_3.dat",
                                    "--axis", "x", "--index", "9"))
    assert {n for n in names if n.startswith("slice_")} == {
        "slice_Animal_Folsomia_candida_day_3_x9.png", "slice_Animal_Pergamasus_crassipes_day_3_x9.png"}


@pytest.mark.parametrize("target", ["sweep folder", "folder above it", "collected CSV"])
def test_plot_of_a_sweep(sweep, tmp_path, target):
    path = {"sweep folder": sweep, "folder above it": sweep.parent,
            "collected CSV": sweep / "collected.csv"}[target]
    if target != "collected CSV":
        (sweep / "collected.csv").unlink()  # assembled from design.csv and the runs
    names = written_files(run_tools("plot", path, "--output", tmp_path / "plots"))
    assert names == {f"sweep_{s}_{stage}.png" for s in ("Folsomia_candida", "Pergamasus_crassipes")
                     for stage in ("UNBORN", "ACTIVE", "REPRODUCING")} | {
        "sweep_response_world.soil.temperature.png", "sweep_response_world.life.animals_1_.ecosystemSize.png"}


def test_slice_command(real_run, tmp_path):
    out = tmp_path / "water.png"
    snapshot = real_run / "Snapshots" / "Water_initial_day_0.dat"
    assert written_files(run_tools("slice", snapshot, "--axis", "y", "--index", "5", "--output", out)) == {
        "water.png"}
    # From elsewhere, the grid comes from --run.
    copy = tmp_path / "copy.dat"
    copy.write_bytes(snapshot.read_bytes())
    done = run_tools("slice", copy, "--run", real_run, cwd=tmp_path)
    assert written_files(done, cwd=tmp_path) == {"slice_copy_z2.png"}


@pytest.mark.parametrize("args, message", [
    (["slice", "{run}/Snapshots/Water_final_day_8.dat", "--index", "4"], "z index 4 is outside 0..3"),
    (["plot", "{tmp}/nothing", "--output", "{tmp}"], "nothing: no such file or directory"),
    (["plot", "{tmp}", "--output", "{tmp}/p"], "no design.csv here"),
    (["plot", "{run}", "--output", "{tmp}", "--snapshot", "Fungus_none*"], "Fungus_none*: no such snapshot"),
])
def test_errors_name_what_is_wrong(real_run, tmp_path, args, message):
    done = run_tools(*[a.format(run=real_run, tmp=tmp_path) for a in args])
    assert done.returncode == 1 and done.stdout == ""
    assert message in done.stderr


@pytest.mark.parametrize("key, label", [
    ("world.soil.temperature", "temperature (°C)"),
    ("world.life.animals[1].ecosystemSize", "ecosystemSize, animal 2"),
    ("world.soil.moisture.patches[0].value", "moisture patch 1 value"),
    ("world.soil.dimensions.width", "width (cells)"),
    ("simulation.runDays", "runDays (days)"),
    ("temperature", "temperature (°C)"),
])
def test_short_labels(key, label):
    from edaphon_tools.plots import short_label
    assert short_label(key) == label


@pytest.mark.parametrize("key, label", [
    ("world.soil.temperature", "soil temperature (°C)"),
    ("world.life.animals[name=Pergamasus crassipes].probabilityDeathFromBackground",
     "Pergamasus crassipes: daily background mortality (probability per day)"),
    ("world.life.animals[1].maxTraitsRanges.voracity", "Pergamasus crassipes: voracity, upper end of the initial range"),
    ("world.life.animals[0].minTraitLimits.speed", "Folsomia candida: speed (cells per step), lower limit"),
    ("world.soil.moisture.patches[0].value", "moisture patch 1: value (water, model units)"),
    ("world.life.fungi[name=Mortierella alpina].maxRScale", "Mortierella alpina: growth rate multiplier"),
    ("world.life.animals[0].sdSizeHunted", "sdSizeHunted, animal 1"),  # not in the table: the short form
])
def test_builtin_labels_name_species_traits_and_units(key, label):
    from edaphon_tools.labels import Labeller
    assert Labeller(species={"animals": ["Folsomia candida", "Pergamasus crassipes"]})(key) == label


def test_sweep_figures_carry_readable_labels_with_units(sweep, tmp_path):
    """As SVG the figures' words can be read back: parameters by the built-in
    names (species from the runs' configuration), by the labels file the
    design names and by --labels over both; one factor per legend entry,
    stages in words, whole days; no key paths."""
    (sweep.parent / "design.json").write_text(json.dumps({"labels": "labels.json"}))
    (sweep.parent / "labels.json").write_text(json.dumps({"world.soil.temperature": "air temperature, design (K)"}))
    (sweep / "sweep.json").write_text(json.dumps({"design": str(sweep.parent / "design.json")}))
    given = tmp_path / "given.json"
    given.write_text(json.dumps({"world.soil.temperature": "soil temperature at 5 cm (°C)"}))
    for labels, temperature in (([], "air temperature, design = 10 K"), (["--labels", given], "soil temperature at 5 cm = 10 °C")):
        out = tmp_path / str(len(labels))
        done = run_tools("--format", "svg", "plot", sweep, "--output", out, "--stage", "active",
                         "--stage", "Unborn", "--response-stage", "reproducing", *labels)
        assert done.returncode == 0, done.stderr
        texts = {Path(line).name: Path(line).read_text() for line in done.stdout.splitlines()}
        assert set(texts) == {f"sweep_{s}_{stage}.svg" for s in ("Folsomia_candida", "Pergamasus_crassipes")
                              for stage in ("ACTIVE", "UNBORN")} | {
            "sweep_response_world.soil.temperature.svg", "sweep_response_world.life.animals_1_.ecosystemSize.svg"}
        series = texts["sweep_Folsomia_candida_ACTIVE.svg"]
        for words in (temperature, "Pergamasus crassipes: initial population multiplier, ecosystemSize = 4",
                      "active (individuals)", "day", "each line: mean of the 2 replicates of one design point"):
            assert words in series
        assert "eggs (individuals)" in texts["sweep_Pergamasus_crassipes_UNBORN.svg"]
        response = texts["sweep_response_world.soil.temperature.svg"]
        for words in ("reproducing, peak (individuals)", "day of the peak (day)"):
            assert words in response
        assert "world.soil" not in "".join(texts.values())
        # Day axes carry whole days only (five days would tick at halves).
        assert not re.search(r">\d+\.5<", series) and re.search(r">3<", series)


@pytest.mark.parametrize("args, message", [
    (["--stage", "starvd"], "the stages are UNBORN, ACTIVE, STARVED, PREDATED, REPRODUCING, BACKGROUND, SENESCED"),
    (["--response-stage", "eggs"], "unknown stage 'eggs'"),
    (["--stage", "starved"], "no counts of STARVED (it has UNBORN, ACTIVE, REPRODUCING)"),
])
def test_a_stage_that_cannot_be_drawn_is_an_error(sweep, tmp_path, args, message):
    done = run_tools("plot", sweep, "--output", tmp_path, *args)
    assert done.returncode == 1 and done.stdout == ""
    assert message in done.stderr


def test_run_figures_label_colour_bars_and_cells(real_run, tmp_path):
    done = run_tools("--format", "svg", "plot", real_run, "--output", tmp_path,
                     "--snapshot", "Animal_final_Folsomia*")
    assert done.returncode == 0, done.stderr
    texts = {Path(line).name: Path(line).read_text() for line in done.stdout.splitlines()}
    slice_ = texts["slice_Animal_final_Folsomia_candida_day_8_z2.svg"]
    for words in ("active individuals per cell", "x (cell)", "y (cell)", "Folsomia candida (animals)"):
        assert words in slice_
    assert "deaths per day" in texts["populations_Folsomia_candida.svg"]
    assert "kills since day 0" in texts["predation.svg"]


@pytest.mark.parametrize("command", ["module", "script"])
def test_entry_points(real_run, tmp_path, command):
    """python3 -m edaphon_tools and tools/edaphon-plot both start the command line."""
    done = run_command(command, "slice", real_run / "Snapshots" / "Fungus_Trichoderma_viride_day_7.dat",
                       "--output", tmp_path / "f.png")
    assert written_files(done) == {"f.png"}
    usage = run_command(command, "--help")
    assert usage.returncode == 0 and "plot" in usage.stdout and "slice" in usage.stdout
