\name{edaphon_plot_sweep}
\alias{edaphon_plot_sweep}
\title{The Figures of a Sweep}
\description{
Per species and stage the mean count over the days of each design point with
its 10--90 \% band (the title says what one line pools); per varying
parameter each run's response against the parameter's value, with the mean
at each value for a grid and a smoothed trend for a sampled design;
persistence as the share of runs with its Wilson interval; survivors of the
extinction day as open triangles (censored). Parameters are named by
\code{\link{edaphon_label}}.
}
\usage{
edaphon_plot_sweep(sweep, output = "plots", stages = edaphon_stocks, response_stage = "ACTIVE",
                   metric = "peak", window = NULL, format = "png", labels = NULL)
}
\arguments{
  \item{sweep}{a sweep folder, a collected CSV, or a table from \code{edaphon_load_sweep}.}
  \item{output}{the directory for the figures.}
  \item{stages}{the stages drawn over the days.}
  \item{response_stage}{the stage of the response against each parameter.}
  \item{metric}{the response (see \code{\link{edaphon_run_responses}}).}
  \item{window}{the days averaged by the mean metric.}
  \item{format}{\code{"png"} or \code{"pdf"}.}
  \item{labels}{names of the parameters: a labels file, a named character vector, or
    \code{edaphon_sweep_labels()}; default for a sweep folder: the built-in names and the labels file the design names.}
}
\value{The paths of the figures written.}
\examples{
sweep <- system.file("extdata", "sweep", package = "edaphon")
edaphon_plot_sweep(sweep, tempdir(), stages = "active", metric = "persistence")
}
