\name{edaphon_load_sweep}
\alias{edaphon_load_sweep}
\alias{edaphon_read_design}
\alias{edaphon_read_collected}
\alias{edaphon_parameter_columns}
\alias{edaphon_run_responses}
\alias{edaphon_stage}
\alias{edaphon_stages}
\alias{edaphon_stocks}
\alias{edaphon_deaths}
\alias{edaphon_stage_labels}
\alias{edaphon_metrics}
\alias{edaphon_non_parameter_columns}
\title{A Sweep as One Table, and One Response per Run}
\description{
\code{edaphon_load_sweep} reads a sweep folder (its \file{collected.csv}, or
\file{design.csv} joined with every run's populations) or a collected CSV
into one long table: the design columns, then \code{day, species, stage,
count}. \code{edaphon_parameter_columns} names the columns that hold
parameter values (not run, replicate, seed, matrix, sample, step, moved,
delta, response or survived). \code{edaphon_run_responses} computes one
response per run. \code{edaphon_stage} turns stage names in any letter case
into the names the tables hold.
}
\usage{
edaphon_load_sweep(path)
edaphon_read_design(path)
edaphon_read_collected(path)
edaphon_parameter_columns(d)
edaphon_run_responses(sweep, species, stage = "ACTIVE", metric = "peak", window = NULL)
edaphon_stage(stage)
edaphon_stages
edaphon_stocks
edaphon_deaths
edaphon_stage_labels
edaphon_metrics
edaphon_non_parameter_columns
}
\arguments{
  \item{path}{a sweep folder (holding \file{design.csv}) or a collected CSV; for \code{edaphon_read_design} also the file.}
  \item{d}{a design, collected or response table.}
  \item{sweep}{a table from \code{edaphon_load_sweep}.}
  \item{species}{an animal species of the sweep.}
  \item{stage}{a stage, any letter case (\code{edaphon_stages}); not used by persistence.}
  \item{metric}{one of \code{edaphon_metrics}: \code{"last"} (the last day every run reached), \code{"mean"}
    (over \code{window}), \code{"peak"}, \code{"peak-day"} (first day of the peak), \code{"extinction-day"} (first
    day from which none is left; a run with some left on its last day is censored: its response is the day after
    its last day and the column \code{survived} is \code{TRUE}), \code{"persistence"} (1 when the species still
    has eggs or active animals on the last day, else 0).}
  \item{window}{\code{c(first, last)}: the days averaged by the mean metric (default: all).}
}
\value{
Data frames; \code{edaphon_run_responses}: the design columns and
\code{response} (and \code{survived} for the extinction day).
}
\examples{
sweep <- edaphon_load_sweep(system.file("extdata", "sweep", package = "edaphon"))
edaphon_parameter_columns(sweep)
r <- edaphon_run_responses(sweep, "Folsomia candida", metric = "extinction-day")
head(r)
edaphon_parameter_columns(r)
edaphon_stage("active")
}
