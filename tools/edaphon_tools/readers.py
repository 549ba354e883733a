"""Readers for every file an edaphon run or sweep writes.

Text tables come back as pandas DataFrames, snapshots as numpy arrays indexed
[z, y, x]. Paths may be given as str or pathlib.Path.
"""

import csv
import io
import json
import os
import re
import warnings
from itertools import repeat
from pathlib import Path

import numpy as np
import pandas as pd

# Life-stage codes 0..6 of the summaries and animal tables, by name.
STAGES = ("UNBORN", "ACTIVE", "STARVED", "PREDATED", "REPRODUCING", "BACKGROUND", "SENESCED")
LIVING_STAGES = ("UNBORN", "ACTIVE", "REPRODUCING")
# Drawing order of stage names, eggs also under their plain name.
STAGE_ORDER = ("UNBORN", "egg") + STAGES[1:]


def stage_name(text):
    """The stage as the readers name it (UNBORN, ACTIVE, ...), from any letter case."""
    name = str(text).strip().upper()
    if name not in STAGES:
        raise ValueError(f"unknown stage {text!r}; the stages are {', '.join(STAGES)} (in any letter case)")
    return name


EXTENDED_SUMMARY = "low_T_extendedDailySummary_w_preds.txt"
DAILY_SUMMARY = "low_T_dailySummary_w_preds.txt"
ANIMAL_TABLES = "animals_each_day_end"
TRAITS_LOG = "animal_constitutive_traits.txt"
GENETICS_LOG = "animal_genetics.txt"
POPULATIONS = "populations.csv"
FUNGI = "fungi.csv"
MANIFEST = "run.json"
DESIGN = "design.csv"
COLLECTED = "collected.csv"

# Design columns that describe a run rather than a parameter value.
NON_PARAMETER_COLUMNS = {"run", "run_index", "index", "replicate", "seed", "directory", "dir", "path", "status",
                         "matrix", "sample", "step", "moved", "delta", "response", "survived"}
RUN_COLUMNS = ("run", "run_index", "index")


class ReadError(Exception):
    """A file that is missing or does not hold what its name promises."""

    def __init__(self, path, message):
        super().__init__(f"{path}: {message}")
        self.path = str(path)


def _lenient_int(text):
    # The simulator reads grid sizes like C atoi: leading digits, else 0.
    m = re.match(r"\s*([+-]?\d+)", str(text))
    return int(m.group(1)) if m else 0


def read_run_params(path):
    """The run_params copy (a file or the run directory holding it).

    Numbers are kept as their text so that they can be read the way the
    simulator reads them (1e3 is 1 for an integer key)."""
    path = Path(path)
    if path.is_dir():
        path = path / "run_params"
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, parse_int=str, parse_float=str)
    except OSError as e:
        raise ReadError(path, e.strerror or str(e)) from None
    except ValueError as e:
        raise ReadError(path, f"not valid JSON ({e})") from None


def grid_shape(params_or_dir):
    """(depth, length, width) of the grid, from run_params or a run directory."""
    params = params_or_dir if isinstance(params_or_dir, dict) else read_run_params(params_or_dir)
    try:
        dims = params["world"]["soil"]["dimensions"]
        shape = tuple(_lenient_int(dims[k]) for k in ("depth", "length", "width"))
    except (KeyError, TypeError):
        raise ReadError("run_params", 'missing key "world.soil.dimensions"') from None
    if min(shape) < 1:
        raise ReadError("run_params", f"grid dimensions {shape} are not all positive")
    return shape


def read_random_seed(path):
    path = Path(path)
    if path.is_dir():
        path = path / "random_seed"
    try:
        return int(path.read_text().strip())
    except OSError as e:
        raise ReadError(path, e.strerror or str(e)) from None
    except ValueError:
        raise ReadError(path, "does not hold a decimal seed") from None


def _read_text(path, growing=False):
    """The file's text. A file that grows through a day (the logs, the
    summaries, the tidy tables) may end in a line cut off part way when a run
    is killed while writing it; that line is left out, with a warning."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ReadError(path, e.strerror or str(e)) from None
    if growing and text and not text.endswith("\n"):
        warnings.warn(f"{path}: ends in an incomplete line (the run was stopped while writing it); "
                      "that line is left out", stacklevel=3)
        text = text[:text.rfind("\n") + 1]
    return text


def _read_text_lines(path, growing=False):
    return _read_text(path, growing).splitlines()


def _fields(line):
    # Lines end with a tab before the newline (header lines sometimes not).
    fields = line.split("\t")
    if fields and fields[-1] == "":
        fields.pop()
    return fields


def _tab_table(path, extra_name="extra", text_columns=("species",), growing=False):
    """A tab-separated table whose lines may or may not end with a tab and
    whose data lines may hold more fields than the header names."""
    path = Path(path)
    text = _read_text(path, growing)
    if not text:
        raise ReadError(path, "empty file, no header line")
    end = text.find("\n")
    header = _fields(text if end < 0 else text[:end])
    body = "" if end < 0 else text[end + 1:]
    # The widest line sets the columns: a trailing tab adds an empty field,
    # dropped below, and fields beyond the header get numbered names.
    width = max(len(header), max(map(str.count, body.split("\n"), repeat("\t"))) + 1)
    names = header + [f"{extra_name}_{i}" for i in range(len(header), width)]
    if not body.strip():
        return pd.DataFrame({name: pd.Series(dtype=object) for name in header})
    text_columns = [n for n in names if n in text_columns]
    frame = pd.read_csv(io.StringIO(body), sep="\t", header=None, names=names, dtype={n: str for n in text_columns},
                        keep_default_na=False, na_values=[""], quoting=csv.QUOTE_NONE, engine="c")
    while len(frame.columns) > len(header) and frame[frame.columns[-1]].isna().all():
        frame = frame.drop(columns=frame.columns[-1])
    for column in frame.columns:
        if column not in text_columns and frame[column].dtype == object:
            try:
                frame[column] = pd.to_numeric(frame[column])
            except ValueError:
                raise ReadError(path, f"column {column!r} holds a value that is not a number") from None
    return frame


def read_extended_summary(path):
    """low_T_extendedDailySummary_w_preds.txt, without the empty trailing column."""
    path = Path(path)
    if path.is_dir():
        path = path / EXTENDED_SUMMARY
    return _tab_table(path, text_columns=(), growing=True)


def read_daily_summary(path):
    """low_T_dailySummary_w_preds.txt (a header line; no data lines are written)."""
    path = Path(path)
    if path.is_dir():
        path = path / DAILY_SUMMARY
    return _tab_table(path, text_columns=(), growing=True)


def read_animals(path):
    """One per-day animal table. Its header has no trailing tab while its data
    lines have one; trait values beyond the 13 named ones get names trait_13,
    trait_14, ..."""
    return _tab_table(path, extra_name="trait")


def animal_table_days(run_dir):
    """Days that have an animal table, ascending."""
    folder = Path(run_dir) / ANIMAL_TABLES
    days = []
    for p in folder.glob("animals_day_*.txt"):
        m = re.fullmatch(r"animals_day_(\d+)\.txt", p.name)
        if m:
            days.append(int(m.group(1)))
    return sorted(days)


def read_animal_tables(run_dir, days=None):
    """The per-day animal tables of a run stacked into one frame with a day column."""
    if days is None:
        days = animal_table_days(run_dir)
    frames = []
    for day in days:
        frame = read_animals(Path(run_dir) / ANIMAL_TABLES / f"animals_day_{day}.txt")
        frame.insert(0, "day", day)
        frames.append(frame)
    if not frames:
        raise ReadError(Path(run_dir) / ANIMAL_TABLES, "no animal tables")
    return pd.concat(frames, ignore_index=True)


def read_traits_log(path):
    """animal_constitutive_traits.txt"""
    path = Path(path)
    if path.is_dir():
        path = path / TRAITS_LOG
    return _tab_table(path, extra_name="trait", growing=True)


def read_genetics_log(path):
    """animal_genetics.txt (a header line only)."""
    path = Path(path)
    if path.is_dir():
        path = path / GENETICS_LOG
    return _tab_table(path, growing=True)


def predation_matrix_path(run_dir):
    """The predation-events matrix named in the run's run_params."""
    run_dir = Path(run_dir)
    params = read_run_params(run_dir)
    try:
        name = params["simulation"]["predationEventsOnOtherSpeciesFilename"]
    except (KeyError, TypeError):
        raise ReadError(run_dir / "run_params",
                        'missing key "simulation.predationEventsOnOtherSpeciesFilename"') from None
    return run_dir / "Matrices" / name


def read_predation_matrix(path):
    """Kills since day 0: rows are predator species, columns prey species."""
    path = Path(path)
    if path.is_dir():
        path = predation_matrix_path(path)
    lines = _read_text_lines(path)
    if not lines:
        raise ReadError(path, "empty file, no header line")
    prey = _fields(lines[0])[1:]
    predators, counts = [], []
    for line in lines[1:]:
        if line == "":
            continue
        fields = _fields(line)
        if len(fields) != len(prey) + 1:
            raise ReadError(path, f"row {fields[0]!r} has {len(fields) - 1} counts for {len(prey)} species")
        predators.append(fields[0])
        counts.append([int(v) for v in fields[1:]])
    matrix = pd.DataFrame(np.array(counts, dtype=np.int64).reshape(len(predators), len(prey)),
                          index=pd.Index(predators, name="predator"),
                          columns=pd.Index(prey, name="prey"))
    return matrix


SNAPSHOT_NAME = re.compile(r"(Water|Fungus|Animal)(?:_(initial|final))?(?:_(.+?))?_day_(\d+)\.dat")


def parse_snapshot_name(name):
    """(kind, phase, species-as-in-file-name, day) of a snapshot file name, or None.

    phase is "initial", "final" or "periodic"; species is None for water."""
    m = SNAPSHOT_NAME.fullmatch(Path(name).name)
    if not m:
        return None
    kind, phase, species, day = m.groups()
    return kind, phase or "periodic", species, int(day)


def list_snapshots(run_dir):
    """Every snapshot of a run: path, kind, phase, species, day."""
    rows = []
    for p in sorted((Path(run_dir) / "Snapshots").glob("*.dat")):
        parsed = parse_snapshot_name(p.name)
        if parsed:
            rows.append((p, *parsed))
    return pd.DataFrame(rows, columns=["path", "kind", "phase", "species", "day"])


def snapshot_dtype(path):
    """Animal snapshots hold uint32 counts; water and fungus float32 values."""
    return np.dtype("<u4") if Path(path).name.startswith("Animal") else np.dtype("<f4")


def read_snapshot(path, shape=None, dtype=None):
    """A snapshot volume as an array indexed [z, y, x].

    shape is (depth, length, width), a run_params dict, or a run directory;
    by default the run directory holding the Snapshots folder."""
    path = Path(path)
    if shape is None:
        shape = path.resolve().parent.parent
    if not isinstance(shape, tuple):
        shape = grid_shape(shape)
    dtype = np.dtype(dtype) if dtype is not None else snapshot_dtype(path)
    try:
        values = np.fromfile(path, dtype=dtype)
    except OSError as e:
        raise ReadError(path, e.strerror or str(e)) from None
    cells = shape[0] * shape[1] * shape[2]
    if values.size != cells:
        raise ReadError(path, f"holds {values.size} values, the grid {shape[2]} x {shape[1]} x {shape[0]} "
                              f"(width x length x depth) has {cells} cells")
    return values.reshape(shape)


def read_csv_table(path, required, growing=False):
    """A comma-separated table that must hold the required columns."""
    path = Path(path)
    try:
        frame = pd.read_csv(io.StringIO(_read_text(path, growing)))
    except (pd.errors.EmptyDataError, pd.errors.ParserError) as e:
        raise ReadError(path, f"not a CSV table ({e})") from None
    missing = [c for c in required if c not in frame.columns]
    if missing:
        raise ReadError(path, f"missing column(s) {', '.join(missing)}")
    return frame


def read_populations(path):
    """populations.csv: day,species,stage,count (stages by name)."""
    path = Path(path)
    if path.is_dir():
        path = path / POPULATIONS
    frame = read_csv_table(path, ["day", "species", "stage", "count"], growing=True)
    return frame.astype({"species": str, "stage": str})


def read_fungi(path):
    """fungi.csv: day,species,biomass."""
    path = Path(path)
    if path.is_dir():
        path = path / FUNGI
    frame = read_csv_table(path, ["day", "species", "biomass"], growing=True)
    return frame.astype({"species": str})


def _summary_columns(summary):
    """Fungus columns (name, column) and animal columns (name, stage, column)."""
    fungi, animals = [], []
    for column in summary.columns[1:]:
        m = re.fullmatch(r"(.*)_([0-6])", column)
        if column.endswith("_biomass"):
            fungi.append((column[: -len("_biomass")], column))
        elif m:
            animals.append((m.group(1), STAGES[int(m.group(2))], column))
    return fungi, animals


def populations_from_summary(summary):
    """The tidy populations table derived from the extended daily summary."""
    _, animals = _summary_columns(summary)
    frames = [pd.DataFrame({"day": summary["day"], "species": name, "stage": stage,
                            "count": summary[column].astype(np.int64)})
              for name, stage, column in animals]
    if not frames:
        return pd.DataFrame({"day": [], "species": [], "stage": [], "count": []})
    return pd.concat(frames).sort_values("day", kind="stable").reset_index(drop=True)


def fungi_from_summary(summary):
    """The tidy fungi table derived from the extended daily summary."""
    fungi, _ = _summary_columns(summary)
    frames = [pd.DataFrame({"day": summary["day"], "species": name, "biomass": summary[column]})
              for name, column in fungi]
    if not frames:
        return pd.DataFrame({"day": [], "species": [], "biomass": []})
    return pd.concat(frames).sort_values("day", kind="stable").reset_index(drop=True)


def run_populations(run_dir):
    """populations.csv of a run, or the same table derived from the extended summary."""
    run_dir = Path(run_dir)
    if (run_dir / POPULATIONS).exists():
        return read_populations(run_dir)
    return populations_from_summary(read_extended_summary(run_dir))


def run_fungi(run_dir):
    """fungi.csv of a run, or the same table derived from the extended summary."""
    run_dir = Path(run_dir)
    if (run_dir / FUNGI).exists():
        return read_fungi(run_dir)
    return fungi_from_summary(read_extended_summary(run_dir))


def read_manifest(path):
    """run.json as a dict; started and finished stay ISO 8601 text."""
    path = Path(path)
    if path.is_dir():
        path = path / MANIFEST
    try:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
    except OSError as e:
        raise ReadError(path, e.strerror or str(e)) from None
    except ValueError as e:
        raise ReadError(path, f"not valid JSON ({e})") from None
    if not isinstance(manifest, dict):
        raise ReadError(path, "not a JSON object")
    return manifest


def _lock_free(directory):
    """Whether no process holds the flock a run keeps on its directory; None
    where it cannot be told (no fcntl, or the directory cannot be opened)."""
    try:
        import fcntl
        fd = os.open(directory, os.O_RDONLY)
    except (ImportError, OSError):
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def run_status(path):
    """The status of a run from its run.json: complete, failed, aborted,
    running, or interrupted (run.json says running, but no process holds the
    run's directory: it was killed or its machine went down); "not started"
    without a run.json."""
    path = Path(path)
    directory = path.parent if path.name == MANIFEST else path
    if not (directory / MANIFEST).exists():
        return "not started"
    status = str(read_manifest(directory).get("status", "unknown"))
    if status == "running" and _lock_free(directory):
        return "interrupted"
    return status


def sweep_status(path):
    """Per run of a sweep folder: run, directory, status (as run_status), days completed and requested."""
    sweep_dir = find_sweep_dir(path)
    design = read_design(sweep_dir)
    index = run_column(design) or design.columns[0]
    runs = sweep_run_dirs(sweep_dir)
    rows = []
    for run in design[index]:
        directory = runs.get(int(run))
        status = run_status(directory) if directory is not None else "not started"
        manifest = read_manifest(directory) if status != "not started" else {}
        rows.append({"run": int(run), "directory": str(directory or ""), "status": status,
                     "days_completed": manifest.get("daysCompleted"), "days_requested": manifest.get("daysRequested")})
    return pd.DataFrame(rows, columns=["run", "directory", "status", "days_completed", "days_requested"])


def parameter_columns(frame):
    """Columns holding parameter values: design columns other than run index,
    replicate, seed; in a collected table only those before day."""
    columns = list(frame.columns)
    if "day" in columns:
        columns = columns[: columns.index("day")]
    return [c for c in columns if c.lower() not in NON_PARAMETER_COLUMNS]


def run_column(frame):
    for name in RUN_COLUMNS:
        if name in frame.columns:
            return name
    return None


def read_design(path):
    """design.csv of a sweep: run index, parameter values, replicate, seed."""
    path = Path(path)
    if path.is_dir():
        path = path / DESIGN
    return read_csv_table(path, ["replicate", "seed"])


def read_collected(path):
    """The long table of `edaphon collect`: design columns, then day,species,stage,count."""
    frame = read_csv_table(path, ["day", "species", "stage", "count"], growing=True)
    return frame.astype({"species": str, "stage": str})


def is_run_dir(path):
    path = Path(path)
    return path.is_dir() and any((path / n).exists() for n in (POPULATIONS, EXTENDED_SUMMARY, MANIFEST))


def results_dir(run_dir):
    """Where a run's results are: the directory itself, or the output
    directory its run_params names inside it; None when there are none yet."""
    run_dir = Path(run_dir)
    if is_run_dir(run_dir):
        return run_dir
    if (run_dir / "run_params").is_file():
        try:
            output = run_dir / str(read_run_params(run_dir)["simulation"]["outputDirectory"])
        except (ReadError, KeyError, TypeError):
            return None
        if is_run_dir(output):
            return output
    return None


def sweep_run_dirs(sweep_dir):
    """Result directories of a sweep's runs by run index (the number ending the run directory's name)."""
    runs = {}
    for p in sorted(Path(sweep_dir).iterdir()):
        m = re.search(r"(\d+)$", p.name)
        results = results_dir(p) if m and p.is_dir() else None
        if results:
            runs[int(m.group(1))] = results
    return runs


def find_sweep_dir(path):
    """The folder holding design.csv: path itself or its only child that does."""
    path = Path(path)
    if (path / DESIGN).exists():
        return path
    children = [p for p in sorted(path.iterdir()) if (p / DESIGN).exists()] if path.is_dir() else []
    if len(children) == 1:
        return children[0]
    raise ReadError(path, f"no {DESIGN} here" + (" (several sweeps below, name one)" if children else ""))


def load_sweep(path):
    """A whole sweep as one long table: design columns, then day,species,stage,count.

    path is a collected CSV file, or a sweep folder: its collected.csv when
    present, else design.csv joined with every run's populations."""
    path = Path(path)
    if path.is_file():
        return read_collected(path)
    sweep_dir = find_sweep_dir(path)
    if (sweep_dir / COLLECTED).exists():
        return read_collected(sweep_dir / COLLECTED)
    design = read_design(sweep_dir)
    index = run_column(design) or design.columns[0]
    runs = sweep_run_dirs(sweep_dir)
    frames = []
    for run in design[index]:
        if int(run) in runs:  # runs not done yet have no directory
            frames.append(run_populations(runs[int(run)]).assign(_run=run))
    if not frames:
        raise ReadError(sweep_dir, "no run of the design has results yet")
    joined = design.merge(pd.concat(frames, ignore_index=True), left_on=index, right_on="_run")
    return joined.drop(columns="_run")
