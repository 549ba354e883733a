import json
import os
import shutil

import numpy as np
import pandas as pd
import pytest

import edaphon_tools as et
from conftest import RUN_DAYS, SEED

SPECIES = ["Folsomia candida", "Pergamasus crassipes"]
FUNGI = ["Mortierella alpina", "Trichoderma viride"]


def test_text_outputs_of_a_real_run(real_run):
    summary = et.read_extended_summary(real_run)
    assert list(summary.columns) == (["day"] + [f"{f}_biomass" for f in FUNGI]
                                     + [f"{s}_{k}" for s in SPECIES for k in range(7)])
    assert list(summary["day"]) == list(range(RUN_DAYS))

    daily = et.read_daily_summary(real_run)
    assert daily.shape == (0, 15) and daily.columns[0] == "DAY"

    # The animal table's header is one field shorter than its lines; a shifted
    # read would put ids into species. Every animal of the day is listed.
    for day in (0, RUN_DAYS - 1):
        animals = et.read_animals(real_run / "animals_each_day_end" / f"animals_day_{day}.txt")
        assert animals.shape[1] == 33 and animals.columns[-1] == "e_met"
        assert set(animals["species"]) <= set(SPECIES)
        assert animals["id"].is_unique and animals["state"].between(0, 6).all()
        for s in SPECIES:
            per_state = animals[animals["species"] == s]["state"].value_counts()
            for k in range(7):
                assert per_state.get(k, 0) == summary.loc[day, f"{s}_{k}"]
    stacked = et.read_animal_tables(real_run)
    assert sorted(stacked["day"].unique()) == list(range(RUN_DAYS))

    traits = et.read_traits_log(real_run)
    assert traits.columns[-1] == "e_met" and set(traits["species"]) <= set(SPECIES)
    assert set(stacked["id"]) <= set(traits["id"])
    assert list(et.read_genetics_log(real_run).columns) == ["id", "species", "g_numb_prt1", "g_numb_prt2",
                                                            "ID_prt1", "ID_prt2"]

    matrix = et.read_predation_matrix(real_run)
    assert list(matrix.index) == SPECIES and list(matrix.columns) == SPECIES
    # Kills of the springtail by the mite, as many as the predated columns count.
    assert matrix.loc["Pergamasus crassipes", "Folsomia candida"] == summary["Folsomia candida_3"].sum()

    assert et.read_random_seed(real_run) == SEED
    manifest = real_run / "run.json"
    if manifest.exists():  # written by runs of builds that have manifests
        assert {"version", "commit", "seed", "status", "files"} <= set(et.read_manifest(manifest))


def test_snapshots_of_a_real_run(real_run):
    shape = et.grid_shape(real_run)
    assert shape == (4, 10, 10)
    listed = et.list_snapshots(real_run)
    assert set(zip(listed["kind"], listed["phase"])) == {
        (k, p) for k in ("Water", "Fungus", "Animal") for p in ("initial", "periodic", "final")} - {
        ("Animal", "initial")}
    assert sorted(listed[listed["phase"] == "periodic"]["day"].unique()) == [3, 7]
    assert set(listed["species"].dropna()) == {n.replace(" ", "_") for n in SPECIES + FUNGI}

    summary = et.read_extended_summary(real_run).set_index("day")
    for row in listed.itertuples():
        volume = et.read_snapshot(row.path)
        assert volume.shape == shape
        assert volume.dtype == (np.uint32 if row.kind == "Animal" else np.float32)
        if row.phase == "initial":
            continue
        day = min(row.day, RUN_DAYS - 1)  # final snapshots follow the last day
        name = (row.species or "").replace("_", " ")
        if row.kind == "Animal":
            assert volume.sum() == summary.loc[day, f"{name}_1"]
        elif row.kind == "Fungus":
            assert volume.sum(dtype=np.float64) == pytest.approx(summary.loc[day, f"{name}_biomass"], rel=1e-4)


def test_tidy_tables_derived_from_the_summary(real_run):
    summary = et.read_extended_summary(real_run)
    populations = et.populations_from_summary(summary)
    assert list(populations.columns) == ["day", "species", "stage", "count"]
    assert len(populations) == RUN_DAYS * len(SPECIES) * 7
    assert list(populations["stage"][:7]) == list(et.STAGES)
    row = populations[(populations["day"] == 2) & (populations["species"] == SPECIES[1])
                      & (populations["stage"] == "ACTIVE")]
    assert row["count"].item() == summary.loc[2, f"{SPECIES[1]}_1"]
    fungi = et.fungi_from_summary(summary)
    assert list(fungi.columns) == ["day", "species", "biomass"] and len(fungi) == RUN_DAYS * 2

    # A run that writes populations.csv must agree with its own summary,
    # whatever the stages are called.
    if (real_run / "populations.csv").exists():
        written = et.read_populations(real_run)
        for frame in (written, populations):
            frame.sort_values(["day", "species", "count"], inplace=True)
        key = ["day", "species"]
        assert (written.groupby(key)["count"].apply(list).to_dict()
                == populations.groupby(key)["count"].apply(list).to_dict())


def _fake_run(tmp_path, dims):
    params = {"world": {"soil": {"dimensions": dims}},
              "simulation": {"predationEventsOnOtherSpeciesFilename": "kills.txt"}}
    (tmp_path / "Snapshots").mkdir(exist_ok=True)
    (tmp_path / "run_params").write_text(json.dumps(params))
    return tmp_path


def test_uint32_counts_above_two_to_the_31_round_trip(tmp_path):
    run = _fake_run(tmp_path, {"depth": 2, "length": 3, "width": 2, "cellSize": 1})
    counts = np.array([0, 1, 2**31 - 1, 2**31, 2**31 + 5, 2**32 - 1] * 2, dtype="<u4")
    counts.tofile(run / "Snapshots" / "Animal_final_Big_mite_day_9.dat")
    volume = et.read_snapshot(run / "Snapshots" / "Animal_final_Big_mite_day_9.dat")
    assert volume.dtype == np.uint32 and volume.max() == 2**32 - 1
    assert np.array_equal(volume.ravel(), counts)
    # cell (x=1, y=2, z=1) sits at byte 4 * ((1 * 3 + 2) * 2 + 1)
    assert volume[1, 2, 1] == counts[11]

    water = np.linspace(-1.5, 1e6, 12, dtype="<f4")
    water.tofile(run / "Snapshots" / "Water_day_3.dat")
    assert np.array_equal(et.read_snapshot(run / "Snapshots" / "Water_day_3.dat").ravel(), water)


@pytest.mark.parametrize("dims, shape", [
    ('"depth": 4, "length": 3, "width": 2', (4, 3, 2)),
    ('"depth": "4", "length": " 3", "width": "+2"', (4, 3, 2)),      # strings as the simulator accepts
    ('"depth": 2.9, "length": "12abc", "width": "1e3"', (2, 12, 1)),  # read like atoi
    ('"depth": 1e3, "length": 1, "width": 1', (1, 1, 1)),             # a JSON 1e3 is 1 too
])
def test_grid_shape_is_read_as_the_simulator_reads_it(tmp_path, dims, shape):
    (tmp_path / "run_params").write_text('{"world": {"soil": {"dimensions": {%s}}}}' % dims)
    assert et.grid_shape(tmp_path) == shape


@pytest.mark.parametrize("setup, message", [
    (lambda run: (run / "run_params").write_text('{"world": {"soil": {}}}'), "world.soil.dimensions"),
    (lambda run: (run / "run_params").write_text('{"world": '), "not valid JSON"),
    (lambda run: (run / "run_params").write_text(
        '{"world": {"soil": {"dimensions": {"depth": "x", "length": 1, "width": 1}}}}'), "not all positive"),
    (lambda run: np.zeros(5, "<f4").tofile(run / "Snapshots" / "Water_day_3.dat"), "holds 5 values"),
])
def test_unreadable_snapshots_name_the_file(tmp_path, setup, message):
    run = _fake_run(tmp_path, {"depth": 1, "length": 2, "width": 3})
    np.zeros(6, "<f4").tofile(run / "Snapshots" / "Water_day_3.dat")
    setup(run)
    with pytest.raises(et.ReadError, match=message):
        et.read_snapshot(run / "Snapshots" / "Water_day_3.dat")


@pytest.mark.parametrize("text, shape, last_column", [
    # a day without animals: the header only
    ("id\tspecies\tx\tstate", (0, 4), "state"),
    # data lines end with a tab, the header does not
    ("id\tspecies\tx\tstate\n3\tA b\t1\t0\t\n4\tC\t2\t1\t", (2, 4), "state"),
    # more traits than the header names
    ("id\tspecies\tx\tstate\n3\tA b\t1\t0\t0.5\t7\t", (1, 6), "trait_5"),
])
def test_animal_table_shapes(tmp_path, text, shape, last_column):
    path = tmp_path / "animals_day_0.txt"
    path.write_text(text + "\n")
    table = et.read_animals(path)
    assert table.shape == shape and table.columns[-1] == last_column
    if shape[0]:
        assert table["species"][0] == "A b" and table["state"].dtype.kind in "iu"


@pytest.mark.parametrize("text, predators, counts", [
    ("\t\n", [], np.zeros((0, 0))),
    ("\tA a\t\nA a\t4\t\n", ["A a"], [[4]]),
    ("\tA\tB\t\nA\t0\t3\t\nB\t0\t0\t\n", ["A", "B"], [[0, 3], [0, 0]]),
])
def test_predation_matrix_shapes(tmp_path, text, predators, counts):
    path = tmp_path / "kills.txt"
    path.write_text(text)
    matrix = et.read_predation_matrix(path)
    assert list(matrix.index) == predators and list(matrix.columns) == predators
    assert np.array_equal(matrix.to_numpy(), np.array(counts).reshape(len(predators), len(predators)))


def test_predation_matrix_with_a_short_row_is_refused(tmp_path):
    path = tmp_path / "kills.txt"
    path.write_text("\tA\tB\t\nA\t0\t\n")
    with pytest.raises(et.ReadError, match="row 'A' has 1 counts for 2 species"):
        et.read_predation_matrix(path)


def test_tidy_tables_and_manifest_of_a_sweep(sweep):
    run = sweep / "run_0003"
    populations = et.read_populations(run)
    assert list(populations.columns) == ["day", "species", "stage", "count"] and len(populations) == 30
    fungi = et.read_fungi(run)
    assert list(fungi.columns) == ["day", "species", "biomass"] and fungi["biomass"].dtype.kind == "f"
    manifest = et.read_manifest(run)
    assert manifest["status"] == "complete" and manifest["daysCompleted"] == 5
    assert "populations.csv" in manifest["files"]

    design = et.read_design(sweep)
    parameters = ["world.soil.temperature", "world.life.animals[1].ecosystemSize"]
    assert et.parameter_columns(design) == parameters
    assert len(design) == 8 and design["seed"].is_unique

    collected = et.read_collected(sweep / "collected.csv")
    assert et.parameter_columns(collected) == parameters
    assert len(collected) == 8 * 30

    # Without the collected file the sweep is assembled from design.csv and the runs.
    (sweep / "collected.csv").unlink()
    assembled = et.load_sweep(sweep.parent)
    pd.testing.assert_frame_equal(assembled, collected)


@pytest.mark.parametrize("name, text, message", [
    ("populations.csv", "day,species,count\n0,A,1\n", "missing column.*stage"),
    ("fungi.csv", "", "not a CSV table"),
    ("design.csv", "run,world.soil.temperature,seed\n0,10,5\n", "missing column.*replicate"),
    ("run.json", "[1, 2]", "not a JSON object"),
])
def test_malformed_tidy_tables_name_the_file(tmp_path, name, text, message):
    (tmp_path / name).write_text(text)
    reader = {"populations.csv": et.read_populations, "fungi.csv": et.read_fungi,
              "design.csv": et.read_design, "run.json": et.read_manifest}[name]
    with pytest.raises(et.ReadError, match=message) as raised:
        reader(tmp_path)
    assert name in str(raised.value)


@pytest.mark.parametrize("name, whole, cut, reader, rows", [
    ("animal_constitutive_traits.txt", "id\tspecies\tenergy\t\n3\tA b\t0.5\t\n", "4\tA b\t0.",
     et.read_traits_log, 1),
    ("low_T_extendedDailySummary_w_preds.txt", "day\tF\t\n0\t10\t\n1\t11\t\n", "2\t1", et.read_extended_summary, 2),
    ("populations.csv", "day,species,stage,count\n0,A,ACTIVE,3\n", "1,A,ACT", et.read_populations, 1),
    ("fungi.csv", "day,species,biomass\n0,F,2.5\n", "1,F,2", et.read_fungi, 1),
])
def test_a_line_cut_off_by_a_killed_run_is_left_out(tmp_path, name, whole, cut, reader, rows):
    # A run killed while writing leaves the line of the day in progress cut
    # off part way ("0." for "0.1234"): read, it would be a wrong value.
    (tmp_path / name).write_text(whole + cut)
    with pytest.warns(UserWarning, match=f"{name}: ends in an incomplete line"):
        table = reader(tmp_path)
    assert len(table) == rows
    (tmp_path / name).write_text(whole)
    pd.testing.assert_frame_equal(reader(tmp_path), table)


def test_sweep_with_runs_not_done_yet_and_results_in_an_output_folder(sweep):
    (sweep / "collected.csv").unlink()
    shutil.rmtree(sweep / "run_0005")
    (sweep / "run_0006" / "run.json").unlink()  # started, nothing written yet
    (sweep / "run_0006" / "populations.csv").unlink()
    (sweep / "run_0006" / "fungi.csv").unlink()
    nested = sweep / "run_0002"
    (nested / "results").mkdir()
    for name in ("populations.csv", "fungi.csv", "run.json"):
        (nested / name).rename(nested / "results" / name)
    (nested / "run_params").write_text('{"simulation": {"outputDirectory": "results"}}')
    assembled = et.load_sweep(sweep)
    assert sorted(assembled["run"].unique()) == [0, 1, 2, 3, 4, 7]
    assert len(assembled[assembled["run"] == 2]) == 30


def test_a_run_that_says_running_without_the_directory_lock_is_interrupted(tmp_path):
    import fcntl
    run = tmp_path / "run"
    run.mkdir()
    assert et.run_status(run) == "not started"
    for status in ("complete", "aborted", "failed"):
        (run / "run.json").write_text(json.dumps({"status": status}))
        assert et.run_status(run) == status
    (run / "run.json").write_text(json.dumps({"status": "running", "daysCompleted": 3, "daysRequested": 10}))
    assert et.run_status(run) == "interrupted"  # killed: nobody holds the lock
    holder = os.open(run, os.O_RDONLY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as a live run does
        assert et.run_status(run) == "running"
    finally:
        os.close(holder)
