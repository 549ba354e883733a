\name{edaphon-package}
\alias{edaphon-package}
\alias{edaphon}
\docType{package}
\title{Readers, Figures and Sensitivity Analysis for edaphon Runs and Sweeps}
\description{
Reads every file an edaphon run or sweep writes into data frames and arrays,
draws the figures of a run and of a sweep with base graphics, and computes
persistence, Sobol indices and Morris elementary effects of sweeps designed
for them. The package ships a small run and a small sweep made by the
program, used by the examples: \code{system.file("extdata", package = "edaphon")}.
}
\seealso{
\code{\link{edaphon_populations}}, \code{\link{edaphon_load_sweep}},
\code{\link{edaphon_sobol_indices}}, \code{\link{edaphon_label}}.
}
\examples{
run <- system.file("extdata", "run", package = "edaphon")
head(edaphon_populations(run))
}
