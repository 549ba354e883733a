# Tests of the R package in tools/R, installed with R CMD INSTALL into a
# scratch library.
#   Rscript tests/tools/test_edaphon.R [EDAPHON_BINARY [SOURCE_DIR]]

args <- commandArgs(trailingOnly = TRUE)
source_dir <- if (length(args) >= 2L) args[2L] else "."
binary <- normalizePath(if (length(args) >= 1L) args[1L] else file.path(source_dir, "build", "edaphon"))
library_dir <- tempfile("edaphon-r-lib-")
dir.create(library_dir)
# The package is built from a copy, so that the source tree stays clean.
package_copy <- tempfile("edaphon-r-src-")
dir.create(package_copy)
invisible(file.copy(file.path(source_dir, "tools", "R"), package_copy, recursive = TRUE))
installed <- system2(file.path(R.home("bin"), "R"), c("CMD", "INSTALL", "--no-test-load", paste0("--library=", library_dir),
                                                       file.path(package_copy, "R")), stdout = TRUE, stderr = TRUE)
if (!is.null(attr(installed, "status"))) stop(paste(installed, collapse = "\n"))
library(edaphon, lib.loc = library_dir)

passed <- 0L
failed <- 0L
check <- function(name, code) {
  ok <- tryCatch({ force(code); TRUE }, error = function(e) {
    cat("FAILED", name, ":", conditionMessage(e), "\n")
    FALSE
  })
  if (ok) passed <<- passed + 1L else failed <<- failed + 1L
}
expect <- function(cond, what) if (!isTRUE(cond)) stop(what, call. = FALSE)
expect_error <- function(code, pattern) {
  msg <- tryCatch({ force(code); "" }, error = function(e) conditionMessage(e))
  expect(grepl(pattern, msg, fixed = TRUE), sprintf("expected an error with \"%s\", got \"%s\"", pattern, msg))
}
scratch <- function() {
  d <- tempfile("edaphon-r-")
  dir.create(file.path(d, "Snapshots"), recursive = TRUE)
  d
}
write_params <- function(dir, dims) writeLines(sprintf('{"world": {"soil": {"dimensions": {%s}}}}', dims),
                                               file.path(dir, "run_params"))

# A short run of the shipped example: fixed seed, periodic snapshots on days 3 and 7.
run_days <- 8
work <- tempfile("edaphon-r-run-")
dir.create(work)
params <- readLines(file.path(source_dir, "examples", "run_params"))
edited <- sub('"runDays": [0-9]+,', sprintf('"runDays": %d, "randomSeed": 7,', run_days), params)
edited <- sub('"saveIntermidiateVolumesPeriodicity": [0-9]+', '"saveIntermidiateVolumesPeriodicity": 4', edited)
stopifnot(sum(edited != params) == 2L)
writeLines(edited, file.path(work, "run_params"))
run <- file.path(work, "output")
old <- setwd(work)
status <- system2(binary, stdout = FALSE, stderr = "", stdin = "/dev/null")
setwd(old)
stopifnot(status == 0L)

species <- c("Folsomia candida", "Pergamasus crassipes")
fungi <- c("Mortierella alpina", "Trichoderma viride")

check("text outputs of a real run", {
  s <- edaphon_read_extended_summary(run)
  expect(identical(names(s), c("day", paste0(fungi, "_biomass"), paste0(rep(species, each = 7), "_", 0:6))),
         "extended summary columns")
  expect(identical(s$day, as.numeric(0:(run_days - 1))), "one line per day")
  d <- edaphon_read_daily_summary(run)
  expect(nrow(d) == 0L && ncol(d) == 15L && names(d)[1] == "DAY", "daily summary is a header")
  for (day in c(0, run_days - 1)) {
    a <- edaphon_read_animals(file.path(run, "animals_each_day_end", paste0("animals_day_", day, ".txt")))
    expect(ncol(a) == 33L && names(a)[33] == "e_met", "animal table columns")
    expect(all(a$species %in% species) && !anyDuplicated(a$id), "species and ids not shifted")
    for (sp in species) for (k in 0:6)
      expect(sum(a$species == sp & a$state == k) == s[day + 1, paste0(sp, "_", k)],
             sprintf("animals of %s in state %d on day %d", sp, k, day))
  }
  stacked <- edaphon_read_animal_tables(run)
  expect(identical(sort(unique(stacked$day)), 0:(run_days - 1)), "stacked days")
  traits <- edaphon_read_traits_log(run)
  expect(names(traits)[ncol(traits)] == "e_met" && all(stacked$id %in% traits$id), "traits log")
  expect(identical(names(edaphon_read_genetics_log(run)),
                   c("id", "species", "g_numb_prt1", "g_numb_prt2", "ID_prt1", "ID_prt2")), "genetics log")
  m <- edaphon_read_predation(run)
  expect(identical(dimnames(m), list(predator = species, prey = species)), "matrix names")
  expect(m["Pergamasus crassipes", "Folsomia candida"] == sum(s[["Folsomia candida_3"]]), "kills")
  expect(edaphon_read_seed(run) == 7, "seed")
})

check("snapshots of a real run", {
  expect(identical(edaphon_grid(run), c(width = 10, length = 10, depth = 4)), "grid")
  listed <- edaphon_list_snapshots(run)
  expect(nrow(listed) == 18L && identical(sort(unique(listed$day[listed$phase == "periodic"])), c(3L, 7L)),
         "snapshot list")
  s <- edaphon_read_extended_summary(run)
  for (r in seq_len(nrow(listed))) {
    v <- edaphon_read_snapshot(listed$path[r])
    expect(identical(dim(v), c(10L, 10L, 4L)), "snapshot dim")
    if (listed$phase[r] == "initial" || listed$kind[r] == "Water") next
    day <- min(listed$day[r], run_days - 1)
    name <- gsub("_", " ", listed$species[r])
    if (listed$kind[r] == "Animal") {
      expect(sum(v) == s[day + 1, paste0(name, "_1")], paste("active animals in", listed$path[r]))
    } else {
      expect(abs(sum(v) / s[day + 1, paste0(name, "_biomass")] - 1) < 1e-4, paste("biomass in", listed$path[r]))
    }
  }
})

check("populations derived from the summary", {
  s <- edaphon_read_extended_summary(run)
  p <- edaphon_populations(run)
  expect(identical(names(p), c("day", "species", "stage", "count")) && nrow(p) == run_days * 2 * 7, "shape")
  expect(identical(p$stage[1:7], edaphon_stages), "stage names")
  expect(p$count[p$day == 2 & p$species == species[2] & p$stage == "ACTIVE"] == s[3, paste0(species[2], "_1")],
         "a count")
  f <- edaphon_fungi(run)
  expect(nrow(f) == run_days * 2 && abs(f$biomass[2] / s[1, paste0(fungi[2], "_biomass")] - 1) < 1e-5, "fungi")
})

check("uint32 counts above 2^31 round-trip", {
  d <- scratch()
  write_params(d, '"depth": 2, "length": 3, "width": 2')
  counts <- rep(c(0, 1, 2^31 - 1, 2^31, 2^31 + 5, 2^32 - 1), 2)
  bytes <- as.raw(as.vector(sapply(counts, function(v) (v %/% 256^(0:3)) %% 256)))
  path <- file.path(d, "Snapshots", "Animal_final_Big_mite_day_9.dat")
  writeBin(bytes, path)
  v <- edaphon_read_snapshot(path)
  expect(identical(as.vector(v), counts), "counts as written")
  # cell (x=1, y=2, z=1) is at byte 4 * ((1 * 3 + 2) * 2 + 1)
  expect(v[2, 3, 2] == counts[12], "indexing [x + 1, y + 1, z + 1]")
  water <- c(-1.5, 0, 0.25, 1e6, 30, 60, 2.5, 3, 4, 5, 6, 7)
  writeBin(water, file.path(d, "Snapshots", "Water_day_3.dat"), size = 4, endian = "little")
  expect(identical(as.vector(edaphon_read_snapshot(file.path(d, "Snapshots", "Water_day_3.dat"))), water),
         "float32 values")
})

check("grid sizes read as the simulator reads them", {
  cases <- list(list('"depth": 4, "length": 3, "width": 2', c(2, 3, 4)),
                list('"depth": "4", "length": " 3", "width": "+2"', c(2, 3, 4)),
                list('"depth": 2.9, "length": "12abc", "width": "1e3"', c(1, 12, 2)),
                list('"depth": 1e3, "length": 1, "width": 1', c(1, 1, 1)))
  for (case in cases) {
    d <- scratch()
    write_params(d, case[[1]])
    expect(identical(unname(edaphon_grid(d)), case[[2]]), case[[1]])
  }
})

check("unreadable snapshots name the file", {
  d <- scratch()
  write_params(d, '"depth": 1, "length": 2, "width": 3')
  path <- file.path(d, "Snapshots", "Water_day_3.dat")
  writeBin(numeric(5), path, size = 4)
  expect_error(edaphon_read_snapshot(path), "Water_day_3.dat: holds 20 bytes")
  writeLines('{"world": {"soil": {}}}', file.path(d, "run_params"))
  expect_error(edaphon_read_snapshot(path), "world.soil.dimensions")
  writeLines('{"world": ', file.path(d, "run_params"))
  expect_error(edaphon_read_snapshot(path), "run_params: JSON")
})

check("animal table shapes", {
  cases <- list(list("id\tspecies\tx\tstate", c(0L, 4L), "state"),
                list("id\tspecies\tx\tstate\n3\tA b\t1\t0\t\n4\tC\t2\t1\t", c(2L, 4L), "state"),
                list("id\tspecies\tx\tstate\n3\tA b\t1\t0\t0.5\t7\t", c(1L, 6L), "trait_5"))
  for (case in cases) {
    path <- tempfile()
    writeLines(case[[1]], path)
    a <- edaphon_read_animals(path)
    expect(identical(dim(a), case[[2]]) && names(a)[ncol(a)] == case[[3]], case[[1]])
    if (nrow(a)) expect(a$species[1] == "A b" && is.numeric(a$state), "typed columns")
  }
})

check("a line cut off by a killed run is left out", {
  # A run killed while writing leaves the line of the day in progress cut off
  # part way ("0." for "0.1234"): read, it would be a wrong value.
  cases <- list(
    list("animal_constitutive_traits.txt", "id\tspecies\tenergy\t\n3\tA b\t0.5\t\n", "4\tA b\t0.",
         edaphon_read_traits_log, 1L),
    list("low_T_extendedDailySummary_w_preds.txt", "day\tF\t\n0\t10\t\n1\t11\t\n", "2\t1",
         edaphon_read_extended_summary, 2L),
    list("populations.csv", "day,species,stage,count\n0,A,ACTIVE,3\n", "1,A,ACT", edaphon_read_populations, 1L),
    list("fungi.csv", "day,species,biomass\n0,F,2.5\n", "1,F,2", edaphon_read_fungi, 1L))
  for (case in cases) {
    d <- scratch()
    path <- file.path(d, case[[1]])
    cat(case[[2]], case[[3]], file = path, sep = "")
    warned <- ""
    cut <- withCallingHandlers(case[[4]](d), warning = function(w) {
      warned <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
    expect(grepl(paste0(case[[1]], ": ends in an incomplete line"), warned, fixed = TRUE), paste(case[[1]], warned))
    expect(nrow(cut) == case[[5]], paste(case[[1]], "rows"))
    cat(case[[2]], file = path, sep = "")
    expect(isTRUE(all.equal(case[[4]](d), cut)), paste(case[[1]], "as without the cut line"))
  }
})

check("predation matrix shapes", {
  cases <- list(list("\t", character()), list("\tA a\t\nA a\t4\t", "A a"),
                list("\tA\tB\t\nA\t0\t3\t\nB\t0\t0\t", c("A", "B")))
  for (case in cases) {
    path <- tempfile()
    writeLines(case[[1]], path)
    m <- edaphon_read_predation(path)
    expect(identical(as.character(rownames(m)), case[[2]]) && identical(as.character(colnames(m)), case[[2]]) &&
           identical(dim(m), rep(length(case[[2]]), 2L)), case[[1]])
  }
  expect(m["A", "B"] == 3, "a count")
  writeLines("\tA\tB\t\nA\t0\t", path)
  expect_error(edaphon_read_predation(path), "a row does not match the header")
})

check("tidy tables, manifest and a sweep", {
  fixture <- file.path(source_dir, "tests", "tools", "fixtures", "sweep")
  p <- edaphon_read_populations(file.path(fixture, "run_0003"))
  expect(identical(names(p), c("day", "species", "stage", "count")) && nrow(p) == 30L, "populations")
  f <- edaphon_read_fungi(file.path(fixture, "run_0003"))
  expect(is.double(f$biomass) && nrow(f) == 5L, "fungi")
  m <- edaphon_read_manifest(file.path(fixture, "run_0003"))
  expect(m$status == "complete" && m$daysCompleted == 5 && "populations.csv" %in% m$files, "manifest")
  design <- edaphon_read_design(fixture)
  parameters <- c("world.soil.temperature", "world.life.animals[1].ecosystemSize")
  expect(identical(edaphon_parameter_columns(design), parameters), "design parameters")
  collected <- edaphon_read_collected(file.path(fixture, "collected.csv"))
  expect(identical(edaphon_parameter_columns(collected), parameters) && nrow(collected) == 240L, "collected")
  # Without the collected file the sweep is assembled from design.csv and the runs.
  copy <- tempfile("edaphon-r-sweep-")
  dir.create(copy)
  file.copy(list.files(fixture, full.names = TRUE), copy, recursive = TRUE)
  file.remove(file.path(copy, "collected.csv"))
  unlink(file.path(copy, "run_0005"), recursive = TRUE)
  file.remove(file.path(copy, "run_0006", c("run.json", "populations.csv", "fungi.csv")))  # nothing yet
  nested <- file.path(copy, "run_0002")
  dir.create(file.path(nested, "results"))
  file.rename(file.path(nested, "populations.csv"), file.path(nested, "results", "populations.csv"))
  file.remove(file.path(nested, "run.json"))
  writeLines('{"simulation": {"outputDirectory": "results"}}', file.path(nested, "run_params"))
  assembled <- edaphon_load_sweep(copy)
  expected <- collected[!(collected$run %in% c(5, 6)), ]
  rownames(expected) <- NULL
  expect(isTRUE(all.equal(assembled, expected, check.attributes = FALSE)), "assembled sweep")
  writeLines("day,species,count\n0,A,1", file.path(copy, "populations.csv"))
  expect_error(edaphon_read_populations(copy), "populations.csv: missing column(s) stage")
})

check("figures of a sweep: stages in any case, short labels, an unknown stage named", {
  fixture <- file.path(source_dir, "tests", "tools", "fixtures", "sweep")
  out <- tempfile("edaphon-r-plots-")
  written <- edaphon_plot_sweep(fixture, out, stages = c("active", "Unborn"), metric = "peak")
  expect(identical(basename(written), c(
    "sweep_Folsomia_candida_ACTIVE.png", "sweep_Folsomia_candida_UNBORN.png", "sweep_Pergamasus_crassipes_ACTIVE.png",
    "sweep_Pergamasus_crassipes_UNBORN.png", "sweep_response_world.soil.temperature.png",
    "sweep_response_world.life.animals_1_.ecosystemSize.png")), paste(basename(written), collapse = " "))
  expect(all(file.size(written) > 5000), "figures drawn")
  expect(edaphon_short_label("world.soil.temperature") == "temperature (\u00b0C)", "label with unit")
  expect(edaphon_short_label("world.life.animals[1].ecosystemSize") == "ecosystemSize, animal 2", "indexed label")
  expect(edaphon_short_label("world.soil.moisture.patches[0].value") == "moisture patch 1 value", "generic label")
  species_names <- list(animals = c("Folsomia candida", "Pergamasus crassipes"))
  labels <- structure(list(overrides = c("world.soil.temperature" = "soil temperature at 5 cm (\u00b0C)"),
                           species = species_names), class = "edaphon_labels")
  for (case in list(
    c("world.soil.temperature", "soil temperature (\u00b0C)"),
    c("world.life.animals[name=Pergamasus crassipes].probabilityDeathFromBackground",
      "Pergamasus crassipes: daily background mortality (probability per day)"),
    c("world.life.animals[1].maxTraitsRanges.voracity", "Pergamasus crassipes: voracity, upper end of the initial range"),
    c("world.soil.moisture.patches[0].value", "moisture patch 1: value (water, model units)"),
    c("world.life.animals[0].sdSizeHunted", "sdSizeHunted, animal 1"))) {
    got <- edaphon_label(case[1], labels = structure(list(overrides = character(), species = species_names),
                                                      class = "edaphon_labels"))
    expect(got == case[2], paste("label of", case[1], "is", got))
  }
  expect(edaphon_label("world.soil.temperature", labels = labels) == "soil temperature at 5 cm (\u00b0C)", "labels file")
  expect(edaphon_label_unit("world.soil.temperature", labels) == "\u00b0C", "unit")
  expect_error(edaphon_plot_sweep(fixture, out, stages = "starvd"),
               "unknown stage 'starvd'; the stages are UNBORN, ACTIVE, STARVED, PREDATED, REPRODUCING, BACKGROUND")
  expect_error(edaphon_plot_sweep(fixture, out, stages = "starved"), "no counts of STARVED")
  r <- edaphon_run_responses(edaphon_load_sweep(fixture), "Folsomia candida", "active", "peak-day")
  expect(nrow(r) == 8L && all(r$response == 4), "a response per run")
  slice <- edaphon_plot_slice(file.path(run, "Snapshots", "Animal_final_Folsomia_candida_day_8.dat"), out)
  expect(basename(slice) == "slice_Animal_final_Folsomia_candida_day_8_z2.png" && file.size(slice) > 5000, "slice")
})

check("Sobol indices of the Ishigami function", {
  set.seed(3)
  n <- 8192L
  a <- matrix(stats::runif(3L * n, -pi, pi), n)
  b <- matrix(stats::runif(3L * n, -pi, pi), n)
  f <- function(x) sin(x[, 1]) + 7 * sin(x[, 2])^2 + 0.1 * x[, 3]^4 * sin(x[, 1]) + 20
  rows <- list(data.frame(matrix = "A", sample = seq_len(n), response = f(a)),
               data.frame(matrix = "B", sample = seq_len(n), response = f(b)))
  for (i in 1:3) {
    ab <- a
    ab[, i] <- b[, i]
    rows[[length(rows) + 1L]] <- data.frame(matrix = paste0("AB", i), sample = seq_len(n), response = f(ab))
  }
  s <- edaphon_sobol_indices(do.call(rbind, rows), c("x1", "x2", "x3"), bootstrap = 200L)
  expect(max(abs(s$S1 - c(0.3139, 0.4424, 0))) < 0.03, paste("S1", paste(round(s$S1, 3), collapse = " ")))
  expect(max(abs(s$ST - c(0.5576, 0.4424, 0.2437))) < 0.03, paste("ST", paste(round(s$ST, 3), collapse = " ")))
  expect(all(s$S1_low < s$S1 & s$S1 < s$S1_high & s$ST_low < s$ST & s$ST < s$ST_high), "intervals around")
  expect_error(edaphon_sobol_indices(data.frame(response = 1), "x"), "not a Sobol (Saltelli) design")
})

check("the netCDF export read with ncdf4 equals the snapshots", {
  if (!requireNamespace("ncdf4", quietly = TRUE)) stop("ncdf4 is not installed (r-cran-ncdf4)")
  nc_path <- tempfile("edaphon-r-", fileext = ".nc")
  status <- system2(binary, c("export", run, "--netcdf", "--output", nc_path), stdout = FALSE)
  expect(status == 0L && file.exists(nc_path), "export")
  nc <- ncdf4::nc_open(nc_path)
  on.exit(ncdf4::nc_close(nc))
  expect(identical(as.numeric(ncdf4::ncvar_get(nc, "day")), c(0, 4, 8)), "days")
  expect(identical(vapply(nc$var$water$dim, function(d) d$name, ""), c("x", "y", "z", "day")), "dimension order")
  for (s in seq_len(nrow(listed <- edaphon_list_snapshots(run)))) {
    row <- listed[s, ]
    time <- switch(row$phase, initial = 0, periodic = row$day + 1, final = row$day)
    name <- if (row$kind == "Water") "water" else paste0(if (row$kind == "Fungus") "fungus_" else "animals_", row$species)
    values <- ncdf4::ncvar_get(nc, name)[, , , match(time, c(0, 4, 8))]
    expect(isTRUE(all.equal(as.vector(values), as.vector(edaphon_read_snapshot(row$path)), tolerance = 0)),
           paste("values of", row$path))
  }
  expect(ncdf4::ncatt_get(nc, "animals_Folsomia_candida", "species")$value == "Folsomia candida", "species attribute")
})

# The noisy Ishigami function of the Python tests: four replicates a point
# with noise of standard deviation 2; the indices of the means and the share
# of noise are known.
check("Sobol indices of a noisy function: replicate means, the noise share and its warning", {
  set.seed(11)
  n <- 2048L
  a <- matrix(stats::runif(3L * n, -pi, pi), n)
  b <- matrix(stats::runif(3L * n, -pi, pi), n)
  f <- function(x) sin(x[, 1]) + 7 * sin(x[, 2])^2 + 0.1 * x[, 3]^4 * sin(x[, 1])
  rows <- list()
  for (m in c("A", "B", "AB1", "AB2", "AB3")) {
    x <- if (m == "A") a else if (m == "B") b else { ab <- a; i <- as.integer(substring(m, 3)); ab[, i] <- b[, i]; ab }
    for (r in 0:3) rows[[length(rows) + 1L]] <- data.frame(x1 = x[, 1], x2 = x[, 2], x3 = x[, 3], replicate = r,
      matrix = m, sample = seq_len(n), response = f(x) + 2 * stats::rnorm(n))
  }
  table <- do.call(rbind, rows)
  # The parameters default to the table's parameter columns, which leave out the response.
  expect(identical(edaphon_parameter_columns(table), c("x1", "x2", "x3")), "parameter columns of responses")
  warned <- ""
  s <- withCallingHandlers(edaphon_sobol_indices(table, bootstrap = 200L),
                           warning = function(w) { warned <<- conditionMessage(w); invokeRestart("muffleWarning") })
  expect(grepl("of the variance of single runs lies between replicates", warned), warned)
  v <- 13.8446
  known_s1 <- c(0.3139, 0.4424, 0) * v / (v + 1)
  known_st <- (c(0.5576, 0.4424, 0.2437) * v + 1) / (v + 1)
  expect(all(s$S1_low - 0.01 <= known_s1 & known_s1 <= s$S1_high + 0.01), paste("S1", paste(round(s$S1, 3), collapse = " ")))
  expect(all(s$ST_low - 0.01 <= known_st & known_st <= s$ST_high + 0.01), paste("ST", paste(round(s$ST, 3), collapse = " ")))
  expect(abs(s$noise_share[1] - 4 / (v + 4)) < 0.03 && s$replicates[1] == 4L, paste("noise", s$noise_share[1]))
  f_png <- edaphon_plot_indices(s, tempfile(fileext = ".png"), "noisy Ishigami")
  expect(file.size(f_png) > 5000, "bar chart")
})

check("Morris effects rank the parameters of a known function, on a design the program lays out", {
  dir <- tempfile("edaphon-r-morris-")
  dir.create(dir)
  p <- readLines(file.path(source_dir, "examples", "run_params"))
  writeLines(p, file.path(dir, "run_params"))
  keys <- paste0("world.life.animals[0].", c("meanSizeHunted", "meanVorHunted", "meanSpdHunted"))
  writeLines(sprintf('{"base": "run_params", "output": "runs", "replicates": 2, "seed": 1, "parameters": {%s},
    "sampling": {"method": "morris", "trajectories": 20, "levels": 4, "seed": 3}}',
    paste(sprintf('"%s": {"from": 0, "to": 1}', keys), collapse = ", ")), file.path(dir, "design.json"))
  old <- setwd(dir)
  status <- system2(binary, c("sweep", "design.json", "--dry-run"), stdout = FALSE, stderr = FALSE)
  setwd(old)
  expect(status == 0L, "dry run")
  runs <- edaphon_read_design(file.path(dir, "runs"))
  x <- runs[keys]
  runs$response <- 10 * x[[1]] + 24 * (x[[2]] - 0.5)^2 + 0.5 * x[[3]] + 0.01 * stats::rnorm(nrow(runs))
  m <- edaphon_morris_indices(runs, bootstrap = 100L, noise_threshold = 1)
  expect(identical(m$parameter[order(-m$mu_star)], keys), paste(round(m$mu_star, 2), collapse = " "))
  expect(abs(m$mu_star[1] - 10) < 0.05 && m$sigma[1] < 0.05 && m$sigma[2] > 1, "linear and curved")
  expect(all(m$effects == 20L), "one effect per trajectory")
})

check("persistence and censored extinction days of a sweep where some replicates die out", {
  dir <- tempfile("edaphon-r-extinction-")
  dir.create(dir)
  key <- "world.life.animals[name=Pergamasus crassipes].probabilityDeathFromBackground"
  text <- paste(readLines(file.path(source_dir, "examples", "run_params")), collapse = "\n")
  text <- sub('"depth": *[0-9]+', '"depth": 1', sub('"length": *[0-9]+', '"length": 4', sub('"width": *[0-9]+', '"width": 4', text)))
  text <- sub('"runDays": *[0-9]+', '"runDays": 12, "animalTablesPeriodicity": 0', text)
  text <- sub('"saveIntermidiateVolumes": *true', '"saveIntermidiateVolumes": false', text)
  writeLines(text, file.path(dir, "run_params"))
  patches <- '{"world.soil.moisture.patches[1].radius": [2], "world.soil.moisture.patches[1].xPos": [2],
    "world.soil.moisture.patches[1].yPos": [2], "world.soil.moisture.patches[1].zPos": [0]'
  fungal <- paste(sprintf('"world.life.fungi[1].patches[0].%s": [%d]', c("xPos", "yPos", "zPos", "radius"),
                          c(2L, 2L, 0L, 2L)), collapse = ", ")
  writeLines(sprintf('{"base": "run_params", "output": "runs", "replicates": 4, "seed": 3, "parameters": %s, %s, "%s": [0.02, 0.6]}}',
                     patches, fungal, key), file.path(dir, "design.json"))
  old <- setwd(dir)
  status <- system2(binary, c("sweep", "design.json", "--jobs", "2"), stdout = FALSE, stderr = FALSE)
  setwd(old)
  expect(status == 0L, "sweep")
  sweep <- edaphon_load_sweep(file.path(dir, "runs"))
  last <- sweep[sweep$day == max(sweep$day) & sweep$species == "Pergamasus crassipes" & sweep$stage %in% c("UNBORN", "ACTIVE"), ]
  alive <- tapply(last$count, last$run, sum) > 0
  expect(any(alive) && !all(alive), "both fates")
  p <- edaphon_persistence(sweep, "Pergamasus crassipes", by = key)
  expect(identical(p$runs, c(4L, 4L)), "runs per point")
  runs <- edaphon_read_design(file.path(dir, "runs"))
  expect(identical(as.numeric(p$persisting), as.numeric(tapply(alive[as.character(runs$run)], runs[[key]], sum))), "persisting")
  expect(all(p$low <= p$persistence & p$persistence <= p$high), "Wilson interval around")
  expect(isTRUE(all.equal(unname(edaphon_wilson(0, 4)), c(0, 0.4899), tolerance = 1e-3)), "Wilson 0 of 4")
  d <- edaphon_run_responses(sweep, "Pergamasus crassipes", "active", "extinction-day")
  active_last <- last[last$stage == "ACTIVE", ]
  expect(identical(d$survived, active_last$count[match(d$run, active_last$run)] > 0), "survivors")
  expect(all(d$response[d$survived] == max(sweep$day) + 1) && all(d$response[!d$survived] <= max(sweep$day)), "censored")
  out <- edaphon_plot_sweep(sweep, tempfile("edaphon-r-plots-"), stages = "active", metric = "persistence")
  expect(length(out) == 3L, "figures")
})

check("a run whose run.json says running while nobody holds its lock is interrupted", {
  dir <- tempfile("edaphon-r-status-")
  dir.create(dir)
  expect(edaphon_run_status(dir) == "not started", "not started")
  writeLines('{"status": "complete"}', file.path(dir, "run.json"))
  expect(edaphon_run_status(dir) == "complete", "complete")
  writeLines('{"status": "running"}', file.path(dir, "run.json"))
  expect(edaphon_run_status(dir) == "interrupted", edaphon_run_status(dir))
  holder <- system2("flock", c(shQuote(dir), "sleep", "5"), wait = FALSE)
  Sys.sleep(1)
  expect(edaphon_run_status(dir) == "running", "held by a live process")
})

cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed) 1L else 0L)
