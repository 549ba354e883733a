\name{edaphon_read_snapshot}
\alias{edaphon_read_snapshot}
\alias{edaphon_list_snapshots}
\alias{edaphon_plot_slice}
\title{Snapshot Volumes}
\description{
\code{edaphon_list_snapshots} lists a run's snapshots (path, kind, phase,
species, day); \code{edaphon_read_snapshot} reads one as an array of
\code{dim = c(width, length, depth)} (index \code{[x + 1, y + 1, z + 1]});
animal counts, unsigned 32-bit, come back exact as doubles.
\code{edaphon_plot_slice} draws one plane with a labelled colour bar.
}
\usage{
edaphon_list_snapshots(run_dir)
edaphon_read_snapshot(path, grid = NULL, type = NULL)
edaphon_plot_slice(snapshot, output, axis = "z", index = NULL, run = NULL, format = "png")
}
\arguments{
  \item{run_dir}{a run's output directory.}
  \item{path, snapshot}{a \file{.dat} file of the run's \file{Snapshots} directory.}
  \item{grid}{\code{c(width, length, depth)}; default: from the run's configuration copy.}
  \item{type}{\code{"float32"} (water, fungi) or \code{"uint32"} (animal counts); default: from the file name.}
  \item{output}{a directory for the figure, or the figure's file name (\file{.png} or \file{.pdf}).}
  \item{axis}{\code{"x"}, \code{"y"} or \code{"z"}: the plane across this axis.}
  \item{index}{the plane's index along the axis (default: the middle).}
  \item{run}{the run directory for the grid size (default: the one holding the file).}
  \item{format}{\code{"png"} or \code{"pdf"}.}
}
\value{A data frame, an array, or the path of the figure.}
\examples{
run <- system.file("extdata", "run", package = "edaphon")
snaps <- edaphon_list_snapshots(run)
snaps
water <- edaphon_read_snapshot(snaps$path[snaps$kind == "Water"][1])
dim(water)
edaphon_plot_slice(snaps$path[1], tempdir())
}
