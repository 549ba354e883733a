\name{edaphon_label}
\alias{edaphon_label}
\alias{edaphon_label_unit}
\alias{edaphon_short_label}
\alias{edaphon_read_labels}
\alias{edaphon_sweep_labels}
\title{Readable Names of Parameters}
\description{
\code{edaphon_label} names a configuration key path for a figure, with its
unit: from a labels file when it has the key, else from the built-in table
(species name and trait, \dQuote{upper end of the initial range} where the
key is one, units such as \samp{°C}), else a short form of the key
(\code{edaphon_short_label}). A labels file is one JSON object of key path
-> label (\code{edaphon_read_labels}); \code{edaphon_sweep_labels} gathers
those of a sweep folder: the labels file its design names (\code{"labels"}),
species names from its first run (for elements given by number), and
\code{labels_file} over both.
}
\usage{
edaphon_label(key, unit = TRUE, labels = NULL)
edaphon_label_unit(key, labels = NULL)
edaphon_short_label(key, unit = TRUE)
edaphon_read_labels(path)
edaphon_sweep_labels(path, labels_file = NULL)
}
\arguments{
  \item{key}{a key path, as in a design or \code{--set}.}
  \item{unit}{with the unit in parentheses.}
  \item{labels}{\code{NULL}, a labels file, a named character vector, or \code{edaphon_sweep_labels()}.}
  \item{path}{a labels file; for \code{edaphon_sweep_labels} a sweep folder or a file in it.}
  \item{labels_file}{a labels file whose names win.}
}
\value{Texts; \code{edaphon_read_labels} and \code{edaphon_sweep_labels} an object for \code{labels}.}
\examples{
edaphon_label("world.soil.temperature")
edaphon_label("world.life.animals[name=Pergamasus crassipes].maxTraitsRanges.voracity")
edaphon_label("world.soil.temperature", labels = c("world.soil.temperature" = "soil temperature, T (K)"))
edaphon_label_unit("world.soil.temperature")
folder <- system.file("extdata", "sweep", package = "edaphon")
labels <- edaphon_sweep_labels(folder, file.path(folder, "labels.json"))
vapply(edaphon_parameter_columns(edaphon_read_design(folder)), edaphon_label, "", labels = labels)
}
