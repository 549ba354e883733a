"""Figures of a run or a sweep, written as PNG files."""

import re
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only; no display needed on a cluster node
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from . import readers  # noqa: E402

AXES = {"z": 0, "y": 1, "x": 2}


def _file_part(text):
    return re.sub(r"[^A-Za-z0-9._-]+", "_", str(text)).strip("_") or "_"


def _stage_order(stages):
    known = [s for s in readers.STAGE_ORDER if s in stages]
    return known + sorted(s for s in stages if s not in readers.STAGE_ORDER)


def _save(fig, path):
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return Path(path)


def population_series(populations, output_dir):
    """One figure per animal species: individuals per stage over the days."""
    written = []
    for species, rows in populations.groupby("species", sort=False):
        fig, ax = plt.subplots(figsize=(8, 4.5))
        table = rows.pivot_table(index="day", columns="stage", values="count", aggfunc="sum")
        for stage in _stage_order(list(table.columns)):
            ax.plot(table.index, table[stage], label=stage)
        ax.set(title=species, xlabel="day", ylabel="individuals")
        ax.legend(title="stage", fontsize="small")
        written.append(_save(fig, Path(output_dir) / f"populations_{_file_part(species)}.png"))
    return written


def fungal_biomass(fungi, output_dir):
    """Total biomass of each fungus species over the days."""
    fig, ax = plt.subplots(figsize=(8, 4.5))
    for species, rows in fungi.groupby("species", sort=False):
        ax.plot(rows["day"], rows["biomass"], label=species)
    ax.set(title="Fungal biomass", xlabel="day", ylabel="biomass (whole soil)")
    if fungi["species"].nunique():
        ax.legend(fontsize="small")
    return _save(fig, Path(output_dir) / "fungi.png")


def predation_heatmap(matrix, output_dir):
    """Kills of the column species by the row species, with the counts written in."""
    n_pred, n_prey = matrix.shape
    fig, ax = plt.subplots(figsize=(2.5 + 1.2 * max(n_prey, 1), 2 + 0.8 * max(n_pred, 1)))
    values = matrix.to_numpy(dtype=float).reshape(n_pred, n_prey)
    image = ax.imshow(values if values.size else np.zeros((1, 1)), cmap="viridis", aspect="auto")
    fig.colorbar(image, ax=ax, label="kills")
    ax.set_xticks(range(n_prey), matrix.columns, rotation=30, ha="right")
    ax.set_yticks(range(n_pred), matrix.index)
    ax.set(xlabel="prey", ylabel="predator", title="Predation events")
    top = values.max() if values.size else 0
    for i in range(n_pred):
        for j in range(n_prey):
            ax.text(j, i, f"{int(values[i, j])}", ha="center", va="center",
                    color="black" if values[i, j] > top / 2 else "white")
    fig.tight_layout()
    return _save(fig, Path(output_dir) / "predation.png")


def snapshot_slice(volume, axis, index, title, path):
    """One plane of a [z, y, x] volume: axis "z" shows the x-y plane at depth index, and so on."""
    if axis not in AXES:
        raise ValueError(f"axis must be one of x, y, z, not {axis!r}")
    size = volume.shape[AXES[axis]]
    if not 0 <= index < size:
        raise ValueError(f"{axis} index {index} is outside 0..{size - 1}")
    plane = np.take(volume, index, axis=AXES[axis])
    horizontal, vertical = {"z": ("x", "y"), "y": ("x", "z"), "x": ("y", "z")}[axis]
    fig, ax = plt.subplots(figsize=(6, 5))
    image = ax.imshow(plane, origin="lower" if axis == "z" else "upper", cmap="viridis",
                      interpolation="nearest", aspect="equal")
    fig.colorbar(image, ax=ax)
    ax.set(title=f"{title}\n{axis} = {index}", xlabel=horizontal, ylabel=vertical)
    fig.tight_layout()
    return _save(fig, path)


def latest_snapshots(snapshots):
    """The last snapshot of each kind and species (final ones when present)."""
    if snapshots.empty:
        return snapshots
    ranked = snapshots.assign(_rank=snapshots["phase"].map({"initial": 0, "periodic": 1, "final": 2}))
    ranked = ranked.sort_values(["_rank", "day"])
    keys = ranked["species"].fillna("")
    return ranked.groupby([ranked["kind"], keys], sort=False).tail(1).drop(columns="_rank")


def snapshot_slices(run_dir, paths, axis, index, output_dir):
    shape = readers.grid_shape(run_dir)
    written = []
    for path in paths:
        volume = readers.read_snapshot(path, shape)
        k = shape[AXES[axis]] // 2 if index is None else index
        out = Path(output_dir) / f"slice_{Path(path).stem}_{axis}{k}.png"
        written.append(snapshot_slice(volume, axis, k, Path(path).stem, out))
    return written


def plot_run(run_dir, output_dir, axis="z", index=None, snapshots=None):
    """Every figure of one run. snapshots: glob patterns inside Snapshots/
    (default: the last snapshot of each kind and species)."""
    run_dir, output_dir = Path(run_dir), Path(output_dir)
    output_dir.mkdir(parents=True, exist_ok=True)
    written = population_series(readers.run_populations(run_dir), output_dir)
    written.append(fungal_biomass(readers.run_fungi(run_dir), output_dir))
    matrix_path = readers.predation_matrix_path(run_dir)
    if matrix_path.exists():
        written.append(predation_heatmap(readers.read_predation_matrix(matrix_path), output_dir))
    if snapshots:
        paths = []
        for pattern in snapshots:
            found = sorted((run_dir / "Snapshots").glob(pattern))
            if not found:
                raise readers.ReadError(run_dir / "Snapshots" / pattern, "no such snapshot")
            paths += found
    else:
        paths = list(latest_snapshots(readers.list_snapshots(run_dir))["path"])
    written += snapshot_slices(run_dir, paths, axis, index, output_dir)
    return written


def _design_label(keys, values):
    return ", ".join(f"{k}={v}" for k, v in zip(keys, values)) or "all runs"


def _groups(frame, keys):
    """(values as a tuple, rows) for each combination of the key columns."""
    if not keys:
        return [((), frame)]
    if len(keys) == 1:
        return [((value,), rows) for value, rows in frame.groupby(keys[0], sort=True)]
    return list(frame.groupby(keys, sort=True))


def _replicate_keys(data, parameters):
    run = readers.run_column(data)
    if run:
        return [run]
    return parameters + (["replicate"] if "replicate" in data.columns else [])


def sweep_series(data, parameters, output_dir, stages=None):
    """Per species and stage: mean over replicates of each design point, with a
    band of one standard deviation."""
    written = []
    stages = stages or [s for s in readers.STAGE_ORDER if s in set(data["stage"]) and s in
                        readers.LIVING_STAGES + ("egg",)]
    for (species, stage), rows in data[data["stage"].isin(stages)].groupby(["species", "stage"], sort=False):
        fig, ax = plt.subplots(figsize=(8, 4.5))
        for values, group in _groups(rows, parameters):
            stats = group.groupby("day")["count"].agg(["mean", "std"])
            line, = ax.plot(stats.index, stats["mean"], label=_design_label(parameters, values))
            spread = stats["std"].fillna(0)
            ax.fill_between(stats.index, stats["mean"] - spread, stats["mean"] + spread,
                            color=line.get_color(), alpha=0.2, linewidth=0)
        ax.set(title=f"{species}: {stage} (mean ± sd over replicates)", xlabel="day", ylabel="individuals")
        ax.legend(fontsize="x-small")
        written.append(_save(fig, Path(output_dir) / f"sweep_{_file_part(species)}_{_file_part(stage)}.png"))
    return written


def sweep_response(data, parameters, output_dir, stage="ACTIVE"):
    """Per parameter: count on the last day every run reached against the
    parameter value, mean ± sd over replicates, one line per value of the
    other parameters."""
    replicate = _replicate_keys(data, parameters)
    last_day = data.groupby(replicate)["day"].max().min()
    final = data[(data["day"] == last_day) & (data["stage"] == stage)]
    written = []
    for parameter in parameters:
        others = [p for p in parameters if p != parameter]
        species_list = list(dict.fromkeys(final["species"]))
        fig, axes = plt.subplots(1, max(len(species_list), 1), figsize=(5 * max(len(species_list), 1), 4.5),
                                 squeeze=False)
        for ax, species in zip(axes[0], species_list):
            rows = final[final["species"] == species]
            for values, group in _groups(rows, others):
                stats = group.groupby(parameter)["count"].agg(["mean", "std"])
                ax.errorbar(stats.index, stats["mean"], yerr=stats["std"].fillna(0), marker="o", capsize=3,
                            label=_design_label(others, values))
            ax.set(title=species, xlabel=parameter, ylabel=f"{stage} on day {last_day}")
            if others:
                ax.legend(fontsize="x-small")
        fig.suptitle("mean ± sd over replicates")
        fig.tight_layout()
        written.append(_save(fig, Path(output_dir) / f"sweep_response_{_file_part(parameter)}.png"))
    return written


def plot_sweep(path, output_dir, stages=None, response_stage="ACTIVE"):
    """Every figure of a sweep (a sweep folder or a collected CSV)."""
    output_dir = Path(output_dir)
    output_dir.mkdir(parents=True, exist_ok=True)
    data = readers.load_sweep(path)
    parameters = readers.parameter_columns(data)
    written = sweep_series(data, parameters, output_dir, stages)
    if parameters and (data["stage"] == response_stage).any():
        written += sweep_response(data, parameters, output_dir, response_stage)
    return written
