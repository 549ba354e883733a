\name{edaphon_populations}
\alias{edaphon_populations}
\alias{edaphon_fungi}
\alias{edaphon_read_populations}
\alias{edaphon_read_fungi}
\alias{edaphon_read_extended_summary}
\alias{edaphon_read_daily_summary}
\alias{edaphon_read_animals}
\alias{edaphon_read_animal_tables}
\alias{edaphon_read_traits_log}
\alias{edaphon_read_genetics_log}
\alias{edaphon_read_predation}
\alias{edaphon_results_dir}
\title{The Tables of a Run}
\description{
Populations by day, species and stage; fungal biomass by day and species;
the extended and daily summaries; the per-day animal tables; the trait and
genetics logs; the predation matrix. \code{edaphon_populations} and
\code{edaphon_fungi} read \file{populations.csv} and \file{fungi.csv}, or
derive them from the extended summary of a run that has none. A table that
ends in a line cut off part way (a run killed while writing) is read without
that line, with a warning. \code{edaphon_results_dir} finds where a sweep
run's results are.
}
\usage{
edaphon_populations(run_dir)
edaphon_fungi(run_dir)
edaphon_read_populations(path)
edaphon_read_fungi(path)
edaphon_read_extended_summary(path)
edaphon_read_daily_summary(path)
edaphon_read_animals(path)
edaphon_read_animal_tables(run_dir, days = NULL)
edaphon_read_traits_log(path)
edaphon_read_genetics_log(path)
edaphon_read_predation(path)
edaphon_results_dir(run_dir)
}
\arguments{
  \item{run_dir}{a run's output directory.}
  \item{path}{the file, or the run directory holding it under its fixed name
    (for \code{edaphon_read_animals}: one file of \file{animals_each_day_end}).}
  \item{days}{the days whose tables are read (default: every day there is).}
}
\value{
Data frames with column names as written (species names keep their blanks);
\code{edaphon_read_predation}: a matrix, rows predators, columns prey;
\code{edaphon_results_dir}: a path or \code{NULL}.
}
\examples{
run <- system.file("extdata", "run", package = "edaphon")
pops <- edaphon_populations(run)
head(pops)
head(edaphon_fungi(run))
edaphon_read_predation(run)
animals <- edaphon_read_animal_tables(run)
table(animals$day)
head(edaphon_read_extended_summary(run))
}
