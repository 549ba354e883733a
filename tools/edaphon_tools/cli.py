"""Command line: edaphon-plot plot|slice|sobol|morris ... (also python3 -m edaphon_tools)."""

import argparse
import sys
import warnings
from pathlib import Path

from . import _deps

METRICS = ("last", "mean", "peak", "peak-day", "extinction-day", "persistence")


def _window(text):
    try:
        first, last = (int(v) for v in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not FIRST:LAST (two day numbers)") from None
    if first > last:
        raise argparse.ArgumentTypeError(f"the window {text!r} ends before it starts")
    return first, last


LABELS_HELP = ("JSON file of key path -> label with unit, naming parameters in the figures "
               "(over the built-in names and the labels file the design names)")


def _index_options(command, what):
    command.add_argument("path", help="sweep directory or collected CSV")
    command.add_argument("--output", "-o", default="plots", help="directory for the table and figure")
    command.add_argument("--species", action="append", help="animal species (default: each)")
    command.add_argument("--stage", default="ACTIVE", help="stage counted (default: ACTIVE)")
    command.add_argument("--metric", choices=METRICS, default="peak", help="response of a run (default: peak)")
    command.add_argument("--window", type=_window, metavar="FIRST:LAST", help="days averaged by the mean metric")
    command.add_argument("--bootstrap", type=int, default=1000, help="bootstrap resamples (default: 1000)")
    command.add_argument("--noise-threshold", type=float, default=0.2, metavar="SHARE",
                         help="warn when more than this share of the variance of single runs lies between "
                              "replicates of one design point (default: 0.2)")
    command.add_argument("--labels", metavar="FILE", help=LABELS_HELP)


def _parser():
    parser = argparse.ArgumentParser(prog="edaphon-plot" if Path(sys.argv[0]).name == "edaphon-plot"
                                     else "python3 -m edaphon_tools",
                                     description="Figures and sensitivity indices of edaphon runs and sweeps.")
    parser.add_argument("--format", choices=("png", "pdf", "svg"), default="png",
                        help="file type of the figures (default: png)")
    commands = parser.add_subparsers(dest="command", required=True)

    plot = commands.add_parser("plot", help="every figure of a run or a sweep",
                               description="Draw every figure of a run directory, a sweep directory "
                                           "(holding design.csv) or a collected sweep CSV.")
    plot.add_argument("path", help="run directory, sweep directory or collected CSV")
    plot.add_argument("--output", "-o", default="plots", help="directory for the figures (default: plots)")
    plot.add_argument("--axis", choices=("x", "y", "z"), default="z",
                      help="snapshot slices across this axis (default: z, a horizontal layer)")
    plot.add_argument("--index", type=int, help="slice index along the axis (default: the middle)")
    plot.add_argument("--snapshot", action="append", metavar="PATTERN",
                      help="snapshot file(s) in Snapshots/ to slice, glob patterns allowed; repeatable "
                           "(default: the last snapshot of each kind and species)")
    plot.add_argument("--stage", action="append", metavar="STAGE",
                      help="sweeps: stage(s) to draw over time, any letter case "
                           "(default: UNBORN, ACTIVE, REPRODUCING)")
    plot.add_argument("--response-stage", default="ACTIVE",
                      help="sweeps: stage whose response is drawn against each parameter (default: ACTIVE)")
    plot.add_argument("--metric", action="append", choices=METRICS,
                      help="sweeps: response(s) of each run drawn against each parameter; repeatable "
                           "(default: peak, peak-day, mean)")
    plot.add_argument("--window", type=_window, metavar="FIRST:LAST",
                      help="sweeps: days averaged by the mean metric (default: all)")
    plot.add_argument("--labels", metavar="FILE", help=LABELS_HELP)

    sobol = commands.add_parser("sobol", help="Sobol sensitivity indices of a Saltelli sweep",
                                description="First-order and total Sobol indices of one response of the runs "
                                            "of a sweep designed with \"sampling\": {\"method\": \"sobol\"}, "
                                            "with bootstrap intervals; a CSV table and a figure per species.")
    _index_options(sobol, "sobol")

    morris = commands.add_parser("morris", help="Morris elementary effects of a trajectory sweep",
                                 description="mu* (importance), mu and sigma (interactions, curvature) of the "
                                             "elementary effects of one response of the runs of a sweep designed "
                                             "with \"sampling\": {\"method\": \"morris\"}, with a bootstrap "
                                             "interval of mu*; a CSV table and a figure per species.")
    _index_options(morris, "morris")

    slice_ = commands.add_parser("slice", help="one plane of one snapshot volume")
    slice_.add_argument("snapshot", help="a .dat file of a run's Snapshots directory")
    slice_.add_argument("--run", help="run directory for the grid size (default: the one holding the file)")
    slice_.add_argument("--axis", choices=("x", "y", "z"), default="z")
    slice_.add_argument("--index", type=int, help="default: the middle of the axis")
    slice_.add_argument("--output", "-o", help="figure file (default: slice_<name>_<axis><index>.png here)")
    return parser


def _plot(args):
    from . import plots, readers
    path = Path(args.path)
    if not path.exists():
        raise readers.ReadError(path, "no such file or directory")
    if path.is_dir() and readers.is_run_dir(path):
        return plots.plot_run(path, args.output, args.axis, args.index, args.snapshot)
    from . import labels
    labels.use(labels.for_sweep(path, args.labels))
    return plots.plot_sweep(path, args.output, args.stage, args.response_stage,
                            tuple(args.metric or ("peak", "peak-day", "mean")), args.window)


def _indices(args, method):
    from . import labels, plots, readers, sensitivity
    path = Path(args.path)
    if not path.exists():
        raise readers.ReadError(path, "no such file or directory")
    stage = readers.stage_name(args.stage)
    labels.use(labels.for_sweep(path, args.labels))
    data = readers.load_sweep(path)
    parameters = readers.parameter_columns(data)
    output = Path(args.output)
    output.mkdir(parents=True, exist_ok=True)
    written = []
    for species in args.species or list(dict.fromkeys(data["species"])):
        responses = sensitivity.run_responses(data, species, stage, args.metric, args.window)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", sensitivity.NoiseWarning)
            compute = sensitivity.sobol_indices if method == "sobol" else sensitivity.morris_indices
            indices = compute(responses, parameters, bootstrap=args.bootstrap, noise_threshold=args.noise_threshold)
        for w in caught:
            print(f"Warning: {species}, {args.metric}: {w.message}", file=sys.stderr)
        what = ("persistence" if args.metric == "persistence"
                else plots.STAGE_LABELS[stage] + ", " + sensitivity.METRIC_LABELS[args.metric])
        name = f"{method}_{plots._file_part(species)}_{stage}_{args.metric}"
        if args.metric == "persistence":
            name = f"{method}_{plots._file_part(species)}_persistence"
        table = output / f"{name}.csv"
        indices.to_csv(table, index=False, float_format="%.6g")
        if method == "sobol":
            figure = plots.sobol_figure(indices, f"{species}: {what}", output / name)
        else:
            figure = plots.morris_figure(indices, f"{species}: {what}", output / name,
                                         "day" if "day" in args.metric else "share" if args.metric == "persistence"
                                         else "individuals")
        written += [table, figure]
    return written


def _sobol(args):
    return _indices(args, "sobol")


def _morris(args):
    return _indices(args, "morris")


def _slice(args):
    from . import plots, readers
    snapshot = Path(args.snapshot)
    run_dir = Path(args.run) if args.run else snapshot.resolve().parent.parent
    shape = readers.grid_shape(run_dir)
    volume = readers.read_snapshot(snapshot, shape)
    index = shape[plots.AXES[args.axis]] // 2 if args.index is None else args.index
    output = Path(args.output) if args.output else Path(f"slice_{snapshot.stem}_{args.axis}{index}.{args.format}")
    plots.FORMAT["value"] = output.suffix.lstrip(".") or args.format
    return [plots.snapshot_slice(volume, args.axis, index, snapshot.stem, output)]


def main(argv=None):
    args = _parser().parse_args(argv)
    missing = _deps.missing()
    if missing:
        print(f"Error: {_deps.message(missing)}", file=sys.stderr)
        return 1
    from . import plots, readers
    plots.FORMAT["value"] = args.format
    try:
        written = {"plot": _plot, "sobol": _sobol, "morris": _morris, "slice": _slice}[args.command](args)
    except (readers.ReadError, ValueError) as e:
        print(f"Error: {e}", file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0
