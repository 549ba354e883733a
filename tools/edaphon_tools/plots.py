"""Figures of a run or a sweep, written as PNG (or PDF, SVG) files."""

import re
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only; no display needed on a cluster node
matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text in SVG files, editable for a journal
matplotlib.rcParams["pdf.fonttype"] = 42
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from matplotlib.ticker import MaxNLocator  # noqa: E402

from . import labels, readers, sensitivity  # noqa: E402

AXES = {"z": 0, "y": 1, "x": 2}
# Standing numbers of individuals, and the deaths of each day (the dead are
# removed at the end of the day they die).
STOCKS = ("UNBORN", "ACTIVE", "REPRODUCING")
DEATHS = ("STARVED", "PREDATED", "BACKGROUND", "SENESCED")
STAGE_LABELS = {"UNBORN": "eggs", "ACTIVE": "active", "REPRODUCING": "reproducing", "STARVED": "starved",
                "PREDATED": "predated", "BACKGROUND": "background deaths", "SENESCED": "senesced"}
# Units of configuration keys by their last name.
UNITS = {"temperature": "°C", "runDays": "days", "width": "cells", "length": "cells", "depth": "cells",
         "radius": "cells", "sigma": "cells", "xPos": "cell", "yPos": "cell", "zPos": "cell",
         "saveIntermidiateVolumesPeriodicity": "days"}
# Names that say little without the key part before them.
GENERIC = {"value", "amplitude", "radius", "sigma", "xPos", "yPos", "zPos", "type", "name"}
LINE_STYLES = ("-", "--", ":", "-.")
BAND = (0.1, 0.9)  # quantiles of the band around each mean line
FORMAT = {"value": "png"}  # the file type of every figure, set by the command line


def _file_part(text):
    return re.sub(r"[^A-Za-z0-9._-]+", "_", str(text)).strip("_") or "_"


def _part(text):
    m = re.fullmatch(r"(.*?)\[(\d+)\]", text)
    if not m:
        return text
    name = re.sub(r"(?<=ch|sh)es$|(?<=x)es$|s$", "", m.group(1))  # the singular: patches, animals
    return f"{name} {int(m.group(2)) + 1}"


def short_label(key, unit=True):
    """A short axis or legend label for a configuration key path, with its
    unit: world.soil.temperature -> 'temperature (°C)',
    world.life.animals[1].ecosystemSize -> 'ecosystemSize, animal 2'."""
    parts = str(key).split(".")
    last = parts[-1]
    if last in GENERIC and len(parts) >= 2:
        label = " ".join(_part(p) for p in parts[-3:] if p not in ("world", "soil", "life"))
    else:
        label = last
        if len(parts) >= 2 and "[" in parts[-2]:
            label += ", " + _part(parts[-2])
    u = UNITS.get(last)
    return f"{label} ({u})" if unit and u else label


def _label(key, unit=True):
    """A parameter's name in figures: the labels file, the built-in table, the key's short form."""
    return labels.current()(key, unit)


def _value_label(key, value):
    u = labels.current().unit(key)
    text = f"{value:g}" if isinstance(value, (float, np.floating)) else str(value)
    return f"{_label(key, unit=False)} = {text}" + (f" {u}" if u else "")


def _whole_days(axis):
    """Day axes tick at whole days only."""
    axis.set_major_locator(MaxNLocator(integer=True))


def _stage_ylabel(stage):
    return "deaths per day" if stage in DEATHS else f"{STAGE_LABELS.get(stage, stage)} (individuals)"


def _save(fig, path):
    path = Path(path)
    if path.suffix.lower() not in (".png", ".pdf", ".svg"):
        path = path.parent / f"{path.name}.{FORMAT['value']}"
    fig.savefig(path, dpi=150, bbox_inches="tight")
    plt.close(fig)
    return path


def _legend_outside(ax, **kwargs):
    if ax.get_legend_handles_labels()[0] or kwargs.get("handles"):
        return ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1), borderaxespad=0, fontsize="small", **kwargs)
    return None


def population_series(populations, output_dir):
    """One figure per animal species: standing individuals per stage, and
    deaths per day on a panel of their own."""
    written = []
    for species, rows in populations.groupby("species", sort=False):
        table = rows.pivot_table(index="day", columns="stage", values="count", aggfunc="sum")
        fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 6), sharex=True, height_ratios=(3, 2))
        for ax, stages in ((top, STOCKS), (bottom, DEATHS)):
            for stage in stages:
                if stage in table.columns:
                    ax.plot(table.index, table[stage], label=STAGE_LABELS[stage])
            _legend_outside(ax, title="stage")
            ax.set_ylim(bottom=0)
        top.set(title=species, ylabel="individuals")
        bottom.set(xlabel="day", ylabel="deaths per day")
        _whole_days(bottom.xaxis)
        written.append(_save(fig, Path(output_dir) / f"populations_{_file_part(species)}"))
    return written


def fungal_biomass(fungi, output_dir):
    """Total biomass of each fungus species over the days."""
    fig, ax = plt.subplots(figsize=(8, 4.5))
    for species, rows in fungi.groupby("species", sort=False):
        ax.plot(rows["day"], rows["biomass"], label=species)
    ax.set(title="Fungal biomass", xlabel="day", ylabel="biomass, whole soil (model units)")
    _whole_days(ax.xaxis)
    ax.set_ylim(bottom=0)
    _legend_outside(ax, title="species")
    return _save(fig, Path(output_dir) / "fungi")


def predation_heatmap(matrix, output_dir):
    """Kills of the column species by the row species, with the counts written in."""
    n_pred, n_prey = matrix.shape
    fig, ax = plt.subplots(figsize=(2.5 + 1.2 * max(n_prey, 1), 2 + 0.8 * max(n_pred, 1)))
    values = matrix.to_numpy(dtype=float).reshape(n_pred, n_prey)
    image = ax.imshow(values if values.size else np.zeros((1, 1)), cmap="viridis", aspect="auto")
    fig.colorbar(image, ax=ax, label="kills since day 0")
    ax.set_xticks(range(n_prey), matrix.columns, rotation=30, ha="right")
    ax.set_yticks(range(n_pred), matrix.index)
    ax.set(xlabel="prey", ylabel="predator", title="Predation events")
    top = values.max() if values.size else 0
    for i in range(n_pred):
        for j in range(n_prey):
            ax.text(j, i, f"{int(values[i, j])}", ha="center", va="center",
                    color="black" if values[i, j] > top / 2 else "white")
    return _save(fig, Path(output_dir) / "predation")


def _snapshot_description(name):
    """Title and colour-bar label of a snapshot from its file name."""
    parsed = readers.parse_snapshot_name(Path(name).name + ("" if str(name).endswith(".dat") else ".dat"))
    if not parsed:
        return str(name), "value"
    kind, phase, species, day = parsed
    species = (species or "").replace("_", " ")
    when = {"initial": "initial state", "final": f"end of the run, day {day}",
            "periodic": f"end of day {day}"}[phase]
    what = {"Water": "Water", "Fungus": f"{species} (fungus)", "Animal": f"{species} (animals)"}[kind]
    bar = {"Water": "water (model units)", "Fungus": "fungal biomass (model units)",
           "Animal": "active individuals per cell"}[kind]
    return f"{what}, {when}", bar


def snapshot_slice(volume, axis, index, title, path):
    """One plane of a [z, y, x] volume: axis "z" shows the x-y plane at depth index, and so on."""
    if axis not in AXES:
        raise ValueError(f"axis must be one of x, y, z, not {axis!r}")
    size = volume.shape[AXES[axis]]
    if not 0 <= index < size:
        raise ValueError(f"{axis} index {index} is outside 0..{size - 1}")
    plane = np.take(volume, index, axis=AXES[axis])
    horizontal, vertical = {"z": ("x", "y"), "y": ("x", "z"), "x": ("y", "z")}[axis]
    heading, bar = _snapshot_description(title)
    fig, ax = plt.subplots(figsize=(6, 5))
    image = ax.imshow(plane, origin="lower" if axis == "z" else "upper", cmap="viridis",
                      interpolation="nearest", aspect="equal")
    fig.colorbar(image, ax=ax, label=bar)
    ax.set(title=f"{heading}\n{'layer' if axis == 'z' else 'section'} {axis} = {index}",
           xlabel=f"{horizontal} (cell)", ylabel=f"{vertical} (cell)")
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
        out = Path(output_dir) / f"slice_{Path(path).stem}_{axis}{k}"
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


def varying_parameters(data, parameters):
    """The parameters that take more than one value (the others say nothing)."""
    return [p for p in parameters if data[p].nunique() > 1]


class _Encoding:
    """Colour for the first varying parameter (a colour scale when it has many
    values), line style for the second when it has few, panels for the rest."""

    def __init__(self, data, parameters):
        self.colour = parameters[0] if parameters else None
        rest = parameters[1:]
        self.style = rest[0] if rest and data[rest[0]].nunique() <= len(LINE_STYLES) else None
        self.facets = [p for p in rest if p != self.style]
        if self.colour:
            self.values = sorted(data[self.colour].unique())
            self.continuous = len(self.values) > 8 and pd.api.types.is_numeric_dtype(data[self.colour])
            self.norm = plt.Normalize(min(self.values), max(self.values)) if self.continuous else None
        self.styles = sorted(data[self.style].unique()) if self.style else []
        self.pooled = []  # parameters whose values one line mixes

    def colour_of(self, value):
        if not self.colour:
            return "C0"
        if self.continuous:
            return plt.get_cmap("viridis")(self.norm(value))
        return f"C{self.values.index(value) % 10}"

    def style_of(self, value):
        return LINE_STYLES[self.styles.index(value)] if self.style else "-"

    def legend(self, fig, axes, legend_ax=None):
        handles = []
        if self.colour and self.continuous:
            bar = fig.colorbar(plt.cm.ScalarMappable(norm=self.norm, cmap="viridis"), ax=axes, pad=0.02)
            bar.set_label(_label(self.colour))
        elif self.colour:
            handles += [plt.Line2D([], [], color=self.colour_of(v), label=_value_label(self.colour, v))
                        for v in self.values]
        handles += [plt.Line2D([], [], color="0.3", linestyle=self.style_of(v), label=_value_label(self.style, v))
                    for v in self.styles]
        if handles:
            (legend_ax or axes[-1]).legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1), borderaxespad=0,
                            fontsize="small")


def _grouped(frame, keys):
    """(values as a tuple, rows) for each combination of the key columns."""
    if not keys:
        return [((), frame)]
    if len(keys) == 1:
        return [((value,), rows) for value, rows in frame.groupby(keys[0], sort=True)]
    return list(frame.groupby(keys, sort=True))


def _facets(data, encoding):
    if not encoding.facets:
        return [("", data)]
    groups = _grouped(data, encoding.facets)
    if len(groups) > 6:  # too many panels: every other parameter pooled
        encoding.pooled = list(encoding.facets)
        return [("", data)]
    return [(", ".join(_value_label(k, v) for k, v in zip(encoding.facets, values)), rows) for values, rows in groups]


def _pooling(rows, encoding):
    """What one line of a time-series figure averages."""
    replicates = rows["replicate"].nunique() if "replicate" in rows.columns else 1
    runs = f"the {replicates} replicates" if replicates > 1 else "the run"
    keys = [k for k in (encoding.colour, encoding.style) if k]
    pooled = [p for p in encoding.pooled
              if (rows.groupby(keys)[p].nunique().max() if keys else rows[p].nunique()) > 1]
    if pooled:
        return (f"each line: mean over {runs} and over every value of "
                + ", ".join(_label(p, unit=False) for p in pooled))
    return f"each line: mean of {runs} of one design point"


def sweep_series(data, parameters, output_dir, stages=None):
    """Per species and stage: the mean count of each design point over the
    days, with the band between the 10 % and 90 % quantiles of its replicates."""
    written = []
    stages = [readers.stage_name(s) for s in stages] if stages else [
        s for s in STOCKS if s in set(data["stage"])]
    present = set(data["stage"])
    absent = [s for s in stages if s not in present]
    if absent:
        raise ValueError(f"the sweep holds no counts of {', '.join(absent)} "
                         f"(it has {', '.join(s for s in readers.STAGES if s in present)})")
    varying = varying_parameters(data, parameters)
    for (species, stage), rows in data[data["stage"].isin(stages)].groupby(["species", "stage"], sort=False):
        encoding = _Encoding(rows, varying)
        panels = _facets(rows, encoding)
        columns = min(len(panels), 3)
        grid_rows = -(-len(panels) // columns)
        fig, axes = plt.subplots(grid_rows, columns, figsize=(7 + 4 * (columns - 1), 4.5 * grid_rows), sharey=True,
                                 squeeze=False)
        for ax in axes.flat[len(panels):]:
            ax.set_visible(False)
        axes = list(axes.flat[:len(panels)])
        keys = [k for k in (encoding.colour, encoding.style) if k]
        for ax, (title, panel) in zip(axes, panels):
            for values, group in _grouped(panel, keys):
                values = dict(zip(keys, values))
                stats = group.groupby("day")["count"]
                mean, low, high = stats.mean(), stats.quantile(BAND[0]), stats.quantile(BAND[1])
                colour = encoding.colour_of(values.get(encoding.colour))
                ax.plot(mean.index, mean, color=colour, linestyle=encoding.style_of(values.get(encoding.style)),
                        linewidth=1.5)
                ax.fill_between(mean.index, low, high, color=colour, alpha=0.15, linewidth=0)
            ax.set(title=title, xlabel="day")
            _whole_days(ax.xaxis)
        # Shared, from zero to the highest band of every panel.
        axes[0].set_ylim(0, 1.04 * max(ax.dataLim.ymax for ax in axes) or 1)
        for ax in axes[::columns]:
            ax.set_ylabel(_stage_ylabel(stage))
        fig.suptitle(f"{species}: {STAGE_LABELS.get(stage, stage)}; {_pooling(rows, encoding)}, "
                     f"band {BAND[0]:.0%}–{BAND[1]:.0%}", fontsize="medium")
        encoding.legend(fig, axes, axes[columns - 1])
        written.append(_save(fig, Path(output_dir) / f"sweep_{_file_part(species)}_{_file_part(stage)}"))
    return written


def _trend(x, y, bins=10):
    """A smoothed trend of a cloud of points: the mean response in equal-count bins of x."""
    order = np.argsort(np.asarray(x, dtype=float))
    x, y = np.asarray(x, dtype=float)[order], np.asarray(y, dtype=float)[order]
    keep = np.isfinite(y)
    x, y = x[keep], y[keep]
    if x.size < 4:
        return x, y
    chunks = np.array_split(np.arange(x.size), min(bins, x.size // 2))
    return np.array([x[c].mean() for c in chunks]), np.array([y[c].mean() for c in chunks])


def _response_ylabel(stage, metric):
    if metric == "persistence":
        return "persistence (share of runs)"
    return (f"{STAGE_LABELS[stage]}, {sensitivity.METRIC_LABELS[metric]}"
            + ("" if "day" in metric else " (individuals)"))


def _persistence_panel(ax, table, parameter, colour_of, others, varying, lines):
    """Share of runs that persist at each design point with its Wilson
    interval: joined along the parameter for a grid, a cloud with a trend for
    a sampled design."""
    if lines:
        groups = table.groupby(others[0], sort=True) if others else [(None, table)]
        for value, group in groups:
            points = group.groupby(parameter)["response"].agg(["sum", "count"])
            bounds = np.array([sensitivity.wilson_interval(k, n) for k, n in zip(points["sum"], points["count"])])
            share = points["sum"] / points["count"]
            ax.errorbar(points.index, share, yerr=np.abs(bounds.T - share.to_numpy()), fmt="o-",
                        color=colour_of(value), markersize=4, capsize=2, linewidth=1)
    else:
        keys = list(varying) + (["matrix"] if "matrix" in table.columns else [])
        points = table.groupby(keys, sort=False)["response"].agg(["sum", "count"]).reset_index()
        share = points["sum"] / points["count"]
        bounds = np.array([sensitivity.wilson_interval(k, n) for k, n in zip(points["sum"], points["count"])])
        colours = [colour_of(v) for v in (points[others[0]] if others else [None] * len(points))]
        ax.vlines(points[parameter], bounds[:, 0], bounds[:, 1], colors=colours, alpha=0.25, linewidth=1)
        ax.scatter(points[parameter], share, c=colours, s=14, zorder=3)
        ax.plot(*_trend(points[parameter], share), "-", color="0.15", linewidth=1.8)
    ax.set_ylim(-0.03, 1.03)


def sweep_response(data, parameters, output_dir, stage="ACTIVE", metrics=("peak", "peak-day", "mean"), window=None):
    """Per varying parameter: for each species (columns) and metric (rows) the
    run's response against the parameter's value: every run as a point and
    the mean of each value as a line (for a sampled design, a trend through
    the cloud), coloured by the next parameter. Persistence is drawn as the
    share of runs of each design point with its 95 % Wilson interval;
    extinction days of runs that survived are open triangles at the day after
    the last (censored)."""
    stage = readers.stage_name(stage)
    varying = varying_parameters(data, parameters)
    species_list = list(dict.fromkeys(data["species"]))
    responses = {(s, m): sensitivity.run_responses(data, s, stage, m, window) for s in species_list for m in metrics}
    sampled = "sample" in data.columns
    written = []
    for parameter in varying:
        others = [p for p in varying if p != parameter]
        lines = not sampled and data[parameter].nunique() <= 12
        fig, axes = plt.subplots(len(metrics), len(species_list),
                                 figsize=(4.5 * len(species_list) + 2, 3.2 * len(metrics)), squeeze=False)
        for i, metric in enumerate(metrics):
            for j, species in enumerate(species_list):
                ax = axes[i][j]
                table = responses[(species, metric)]
                encoding = _Encoding(table, others[:1])
                if metric == "persistence":
                    _persistence_panel(ax, table, parameter, encoding.colour_of, others, varying, lines)
                else:
                    groups = table.groupby(others[0], sort=True) if others else [(None, table)]
                    for value, group in groups:
                        colour = encoding.colour_of(value)
                        censored = group["survived"] if "survived" in group else pd.Series(False, index=group.index)
                        ax.plot(group.loc[~censored, parameter], group.loc[~censored, "response"], "o", color=colour,
                                alpha=0.35 if lines else 0.85, markersize=3 if lines else 4.5)
                        ax.plot(group.loc[censored, parameter], group.loc[censored, "response"], "^", color=colour,
                                markerfacecolor="none", markersize=5)
                        if lines:
                            means = group.groupby(parameter)["response"].mean()
                            ax.plot(means.index, means, "-", color=colour, linewidth=1.5)
                    if not lines:
                        ax.plot(*_trend(table[parameter], table["response"]), "-", color="0.15", linewidth=1.8)
                    if metric in ("last", "mean", "peak"):
                        ax.set_ylim(bottom=0)
                    if "day" in metric:
                        _whole_days(ax.yaxis)
                ax.set_xlabel(_label(parameter))
                ax.set_ylabel(_response_ylabel(stage, metric), fontsize="small", wrap=True)
                if i == 0:
                    ax.set_title(species)
        notes = ["points: runs"]
        notes.append("lines: mean of the runs at each value" if lines else "black line: trend (means of bins of runs)")
        if "extinction-day" in metrics:
            notes.append("open triangles: runs that survived (censored at the day after the last)")
        if "persistence" in metrics:
            notes.append("persistence: share of a design point's runs with eggs or active animals on the last day, "
                         "with its 95 % Wilson interval")
        if others:
            notes.append("colour: " + _label(others[0]))
        import textwrap
        heading = textwrap.wrap("; ".join(notes), 150)
        fig.suptitle("\n".join(heading), fontsize="small")
        fig.tight_layout(rect=(0, 0, 1, 1 - 0.22 * len(heading) / fig.get_figheight()))
        if others:
            _Encoding(responses[(species_list[0], metrics[0])], others[:1]).legend(fig, [axes[0][-1]])
        written.append(_save(fig, Path(output_dir) / f"sweep_response_{_file_part(parameter)}"))
    return written


def plot_sweep(path, output_dir, stages=None, response_stage="ACTIVE", metrics=("peak", "peak-day", "mean"),
               window=None):
    """Every figure of a sweep (a sweep folder or a collected CSV)."""
    output_dir = Path(output_dir)
    output_dir.mkdir(parents=True, exist_ok=True)
    data = readers.load_sweep(path)
    if not labels.current().species:
        # No run's configuration to read: the tables list species in its order.
        labels.current().species = {"animals": list(dict.fromkeys(data["species"]))}
    parameters = readers.parameter_columns(data)
    written = sweep_series(data, parameters, output_dir, stages)
    response_stage = readers.stage_name(response_stage)
    if varying_parameters(data, parameters) and (data["stage"] == response_stage).any():
        written += sweep_response(data, parameters, output_dir, response_stage, metrics, window)
    return written


def _wrap(text, width=34):
    import textwrap
    return "\n".join(textwrap.wrap(str(text), width)) or str(text)


def _noise_note(indices):
    if "noise_share" not in indices or not len(indices):
        return ""
    share, replicates = indices["noise_share"].iloc[0], int(indices["replicates"].iloc[0])
    if replicates < 2 or not np.isfinite(share):
        return "one run per design point: the noise is unknown"
    return f"means of {replicates} replicates; noise {share:.0%} of the variance of single runs"


def sobol_figure(indices, title, path):
    """First-order and total indices of each parameter with their intervals,
    as horizontal bars so that the parameters' names read across."""
    n = len(indices)
    fig, ax = plt.subplots(figsize=(8, 1.6 + 0.75 * n))
    y = np.arange(n)[::-1]
    for offset, (name, label, colour) in zip((0.18, -0.18), (("S1", "first order", "C0"), ("ST", "total", "C1"))):
        ax.barh(y + offset, indices[name], height=0.36, color=colour, label=label)
        if f"{name}_low" in indices:
            errors = np.vstack([indices[name] - indices[f"{name}_low"], indices[f"{name}_high"] - indices[name]])
            ax.errorbar(indices[name], y + offset, xerr=np.clip(errors, 0, None), fmt="none", ecolor="black",
                        capsize=3, linewidth=1)
    ax.axvline(0, color="0.5", linewidth=0.8)
    ax.set_yticks(y, [_wrap(_label(p)) for p in indices["parameter"]])
    ax.set(xlabel="Sobol index (share of the variance of the replicate means)",
           xlim=(min(-0.05, ax.get_xlim()[0]), max(1.0, ax.get_xlim()[1])))
    note = _noise_note(indices)
    ax.set_title(title + (f"\n{note}" if note else ""), fontsize="medium")
    _legend_outside(ax, title=f"{indices.attrs.get('samples', '?')} samples,\n95 % intervals")
    return _save(fig, path)


def morris_figure(indices, title, path, unit=""):
    """mu* (importance, with its interval) and sigma (interactions and
    curvature) of each parameter as horizontal bars."""
    n = len(indices)
    fig, ax = plt.subplots(figsize=(8, 1.6 + 0.75 * n))
    y = np.arange(n)[::-1]
    ax.barh(y + 0.18, indices["mu_star"], height=0.36, color="C0", label="μ* (mean |effect|)")
    if "mu_star_low" in indices:
        errors = np.vstack([indices["mu_star"] - indices["mu_star_low"], indices["mu_star_high"] - indices["mu_star"]])
        ax.errorbar(indices["mu_star"], y + 0.18, xerr=np.clip(errors, 0, None), fmt="none", ecolor="black",
                    capsize=3, linewidth=1)
    ax.barh(y - 0.18, indices["sigma"].fillna(0), height=0.36, color="C1", label="σ (spread of effects)")
    ax.axvline(0, color="0.5", linewidth=0.8)
    ax.set_yticks(y, [_wrap(_label(p)) for p in indices["parameter"]])
    ax.set_xlabel("elementary effect: change of the response over the whole range" + (f" ({unit})" if unit else ""))
    note = _noise_note(indices)
    ax.set_title(title + (f"\n{note}" if note else ""), fontsize="medium")
    _legend_outside(ax, title=f"{indices.attrs.get('trajectories', '?')} trajectories,\n95 % interval of μ*")
    return _save(fig, path)
