\name{edaphon_sobol_indices}
\alias{edaphon_sobol_indices}
\alias{edaphon_morris_indices}
\alias{edaphon_noise_share}
\alias{edaphon_noise_threshold}
\alias{edaphon_persistence}
\alias{edaphon_wilson}
\alias{edaphon_plot_indices}
\title{Sensitivity of a Stochastic Model: Sobol Indices, Morris Effects, Persistence}
\description{
\code{edaphon_sobol_indices}: first-order (S1, Saltelli et al. 2010, on
centred responses) and total (ST, Jansen 1999) indices of the runs of a
Saltelli design (\code{"sampling": {"method": "sobol"}}), with bootstrap
percentile intervals over the samples. \code{edaphon_morris_indices}:
\eqn{\mu^*} (mean absolute elementary effect: importance), \eqn{\mu} (its
sign) and \eqn{\sigma} (interactions and curvature) of a Morris design
(\code{"method": "morris"}), with a bootstrap interval of \eqn{\mu^*}; an
effect is the change of the response over one step divided by the step in
the unit cube, so in response units per whole range of the parameter.

Replicates of a design point are averaged first. \code{edaphon_noise_share}
gives the variance between replicates of one point (pooled) over the
variance of all single runs; both index functions report it in the columns
\code{noise_share} and \code{replicates} and warn when it exceeds
\code{noise_threshold}, or when there are no replicates to tell it.

\code{edaphon_persistence}: per design point the runs, the runs in which the
species still has eggs or active animals on the last day, their share and
its Wilson interval (\code{edaphon_wilson}). \code{edaphon_plot_indices}
draws the indices as horizontal bars with their intervals, parameters named
by \code{\link{edaphon_label}}.
}
\usage{
edaphon_sobol_indices(responses, parameters = NULL, response = "response", bootstrap = 1000L,
                      confidence = 0.95, seed = 0L, noise_threshold = edaphon_noise_threshold)
edaphon_morris_indices(responses, parameters = NULL, response = "response", bootstrap = 1000L,
                       confidence = 0.95, seed = 0L, noise_threshold = edaphon_noise_threshold)
edaphon_noise_share(responses, keys, response = "response")
edaphon_noise_threshold
edaphon_persistence(sweep, species, by = NULL, confidence = 0.95)
edaphon_wilson(successes, trials, confidence = 0.95)
edaphon_plot_indices(indices, path, title = "", labels = NULL)
}
\arguments{
  \item{responses}{one row per run: the design columns (with \code{matrix} and \code{sample} for Sobol;
    \code{sample}, \code{step}, \code{moved} and \code{delta} for Morris) and the response, as
    \code{\link{edaphon_run_responses}} returns.}
  \item{parameters}{the parameters in design order; default: the parameter columns of \code{responses}.}
  \item{response}{the response column.}
  \item{bootstrap}{resamples for the intervals (0: none).}
  \item{confidence}{the intervals' level.}
  \item{seed}{the bootstrap's seed.}
  \item{noise_threshold}{warn above this share of noise (default 0.2).}
  \item{keys}{the columns that name a design point.}
  \item{sweep}{a table from \code{\link{edaphon_load_sweep}}.}
  \item{species}{an animal species.}
  \item{by}{the columns that name a design point (default: the varying parameters).}
  \item{successes, trials}{counts.}
  \item{indices}{a table from \code{edaphon_sobol_indices} or \code{edaphon_morris_indices}.}
  \item{path}{the figure's file (\file{.png} or \file{.pdf}).}
  \item{title}{the figure's title.}
  \item{labels}{names of the parameters, as for \code{\link{edaphon_label}}.}
}
\value{Data frames (indices, persistence), a list (noise share and replicates), the interval, or the figure's path.}
\references{
Saltelli, A. et al. (2010) Variance based sensitivity analysis of model output. \emph{Computer Physics
Communications} 181, 259--270. Jansen, M. J. W. (1999) Analysis of variance designs for model output.
\emph{Computer Physics Communications} 117, 35--43. Morris, M. D. (1991) Factorial sampling plans for
preliminary computational experiments. \emph{Technometrics} 33, 161--174.
}
\examples{
folder <- system.file("extdata", "sweep", package = "edaphon")
sweep <- edaphon_load_sweep(folder)
r <- edaphon_run_responses(sweep, "Folsomia candida", "active", "mean")
m <- edaphon_morris_indices(r, bootstrap = 100)
m
edaphon_plot_indices(m, file.path(tempdir(), "morris.png"), "Folsomia candida: mean active",
                     labels = edaphon_sweep_labels(folder, file.path(folder, "labels.json")))
edaphon_persistence(sweep, "Pergamasus crassipes", by = character())
edaphon_wilson(7, 10)
}
