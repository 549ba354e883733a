"""Command line: python3 -m edaphon_tools plot|slice ..."""

import argparse
import sys
from pathlib import Path

from . import readers


def _parser():
    parser = argparse.ArgumentParser(prog="edaphon-plot" if Path(sys.argv[0]).name == "edaphon-plot"
                                     else "python3 -m edaphon_tools",
                                     description="Figures of edaphon runs and sweeps.")
    commands = parser.add_subparsers(dest="command", required=True)

    plot = commands.add_parser("plot", help="every figure of a run or a sweep",
                               description="Draw every figure of a run directory, a sweep directory "
                                           "(holding design.csv) or a collected sweep CSV.")
    plot.add_argument("path", help="run directory, sweep directory or collected CSV")
    plot.add_argument("--output", "-o", default="plots", help="directory for the PNG files (default: plots)")
    plot.add_argument("--axis", choices=("x", "y", "z"), default="z",
                      help="snapshot slices across this axis (default: z, a horizontal layer)")
    plot.add_argument("--index", type=int, help="slice index along the axis (default: the middle)")
    plot.add_argument("--snapshot", action="append", metavar="PATTERN",
                      help="snapshot file(s) in Snapshots/ to slice, glob patterns allowed; repeatable "
                           "(default: the last snapshot of each kind and species)")
    plot.add_argument("--stage", action="append", metavar="STAGE",
                      help="sweeps: stage(s) to draw over time (default: unborn, active, reproducing)")
    plot.add_argument("--response-stage", default="ACTIVE",
                      help="sweeps: stage counted on the last day against each parameter (default: active)")

    slice_ = commands.add_parser("slice", help="one plane of one snapshot volume")
    slice_.add_argument("snapshot", help="a .dat file of a run's Snapshots directory")
    slice_.add_argument("--run", help="run directory for the grid size (default: the one holding the file)")
    slice_.add_argument("--axis", choices=("x", "y", "z"), default="z")
    slice_.add_argument("--index", type=int, help="default: the middle of the axis")
    slice_.add_argument("--output", "-o", help="PNG file (default: slice_<name>_<axis><index>.png here)")
    return parser


def _plot(args):
    from . import plots
    path = Path(args.path)
    if not path.exists():
        raise readers.ReadError(path, "no such file or directory")
    if path.is_dir() and readers.is_run_dir(path):
        return plots.plot_run(path, args.output, args.axis, args.index, args.snapshot)
    return plots.plot_sweep(path, args.output, args.stage, args.response_stage)


def _slice(args):
    from . import plots
    snapshot = Path(args.snapshot)
    run_dir = Path(args.run) if args.run else snapshot.resolve().parent.parent
    shape = readers.grid_shape(run_dir)
    volume = readers.read_snapshot(snapshot, shape)
    index = shape[plots.AXES[args.axis]] // 2 if args.index is None else args.index
    output = args.output or f"slice_{snapshot.stem}_{args.axis}{index}.png"
    return [plots.snapshot_slice(volume, args.axis, index, snapshot.stem, output)]


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        written = _plot(args) if args.command == "plot" else _slice(args)
    except (readers.ReadError, ValueError) as e:
        print(f"Error: {e}", file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0
