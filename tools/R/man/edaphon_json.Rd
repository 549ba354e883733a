\name{edaphon_read_json}
\alias{edaphon_read_json}
\alias{edaphon_parse_json}
\alias{edaphon_run_params}
\alias{edaphon_read_manifest}
\alias{edaphon_run_status}
\alias{edaphon_read_seed}
\alias{edaphon_grid}
\title{A Run's Configuration, Manifest, Status, Seed and Grid}
\description{
\code{edaphon_read_json} reads a JSON file (\code{edaphon_parse_json} a JSON
text): objects become named lists, arrays of scalars vectors. The run's
configuration copy (\code{edaphon_run_params}, numbers kept as written), its
manifest \file{run.json} (\code{edaphon_read_manifest}), its status
(\code{edaphon_run_status}), its seed (\code{edaphon_read_seed}) and its grid
size (\code{edaphon_grid}).
}
\usage{
edaphon_read_json(path, numbers_as_text = FALSE)
edaphon_parse_json(text, numbers_as_text = FALSE)
edaphon_run_params(run_dir)
edaphon_read_manifest(path)
edaphon_run_status(run_dir)
edaphon_read_seed(path)
edaphon_grid(run)
}
\arguments{
  \item{path}{a file, or a run directory holding the file of that name.}
  \item{text}{JSON text (a character vector, joined by line breaks).}
  \item{numbers_as_text}{keep numbers as the text written, so that they can be read the way the simulator reads them.}
  \item{run_dir}{a run's output directory.}
  \item{run}{a run directory or a parsed configuration.}
}
\value{
A list for the JSON readers; \code{edaphon_grid}: \code{c(width, length, depth)};
\code{edaphon_read_seed}: a number (up to \eqn{2^{32}-1});
\code{edaphon_run_status}: \code{"complete"}, \code{"failed"}, \code{"aborted"},
\code{"running"}, \code{"interrupted"} (\file{run.json} says running but no
process holds the directory's lock, checked with \command{flock -n} from
util-linux; without it \code{"running (no lock check)"}) or
\code{"not started"}.
}
\examples{
run <- system.file("extdata", "run", package = "edaphon")
edaphon_grid(run)
edaphon_read_seed(run)
edaphon_read_manifest(run)$status
edaphon_run_status(run)
edaphon_parse_json('{"a": [1, 2], "b": "x"}')
}
