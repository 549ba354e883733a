# Readers for edaphon's outputs in base R.
#
#   library(edaphon)     # after R CMD INSTALL tools/R
#   pops <- edaphon_populations("output")            # day, species, stage, count
#   fungus <- edaphon_read_snapshot("output/Snapshots/Fungus_final_Mortierella_alpina_day_120.dat")
#   fungus[x + 1, y + 1, z + 1]
#
# Text tables come back as data frames with column names as written (species
# names with blanks, parameter paths with dots and brackets), snapshots as
# arrays of dim c(width, length, depth).

edaphon_stages <- c("UNBORN", "ACTIVE", "STARVED", "PREDATED", "REPRODUCING", "BACKGROUND", "SENESCED")
edaphon_non_parameter_columns <- c("run", "run_index", "index", "replicate", "seed", "directory", "dir",
                                   "path", "status", "matrix", "sample", "step", "moved", "delta", "response",
                                   "survived")

.edaphon_stop <- function(path, message) stop(paste0(path, ": ", message), call. = FALSE)

.edaphon_in_dir <- function(path, name) if (dir.exists(path)) file.path(path, name) else path

# ---- JSON (run_params, run.json) ----

# A small JSON parser: objects become named lists, arrays of scalars vectors,
# other arrays lists. With numbers_as_text numbers stay as written, so a key
# can be read the way the simulator reads it.
edaphon_parse_json <- function(text, numbers_as_text = FALSE) {
  s <- strsplit(paste(text, collapse = "\n"), "")[[1]]
  n <- length(s)
  i <- 1L
  fail <- function(what) stop(sprintf("JSON: %s at character %d", what, i), call. = FALSE)
  blank <- function() while (i <= n && s[i] %in% c(" ", "\t", "\n", "\r")) i <<- i + 1L
  expect <- function(ch) {
    if (i > n || s[i] != ch) fail(paste0("expected '", ch, "'"))
    i <<- i + 1L
  }
  string <- function() {
    expect("\"")
    out <- character()
    repeat {
      if (i > n) fail("unterminated string")
      ch <- s[i]
      if (ch == "\"") break
      if (ch == "\\") {
        i <<- i + 1L
        esc <- s[i]
        ch <- switch(esc, "\"" = "\"", "\\" = "\\", "/" = "/", b = "\b", f = "\f", n = "\n", r = "\r",
                     t = "\t",
                     u = {
                       code <- strtoi(paste(s[(i + 1L):(i + 4L)], collapse = ""), 16L)
                       i <<- i + 4L
                       intToUtf8(code)
                     },
                     fail("bad escape"))
      }
      out <- c(out, ch)
      i <<- i + 1L
    }
    i <<- i + 1L
    paste(out, collapse = "")
  }
  number <- function() {
    start <- i
    while (i <= n && s[i] %in% c("-", "+", ".", "e", "E", as.character(0:9))) i <<- i + 1L
    txt <- paste(s[start:(i - 1L)], collapse = "")
    if (numbers_as_text) return(txt)
    v <- suppressWarnings(as.numeric(txt))
    if (is.na(v)) fail("bad number")
    v
  }
  literal <- function(word, v) {
    if (paste(s[i:min(n, i + nchar(word) - 1L)], collapse = "") != word) fail("unexpected text")
    i <<- i + nchar(word)
    v
  }
  value <- function() {
    blank()
    if (i > n) fail("unexpected end")
    ch <- s[i]
    if (ch == "{") {
      i <<- i + 1L
      out <- list()
      blank()
      if (s[i] == "}") { i <<- i + 1L; return(setNames(list(), character())) }
      repeat {
        blank()
        key <- string()
        blank()
        expect(":")
        v <- value()
        out[key] <- list(v)
        blank()
        if (i <= n && s[i] == ",") { i <<- i + 1L; next }
        expect("}")
        return(out)
      }
    }
    if (ch == "[") {
      i <<- i + 1L
      out <- list()
      blank()
      if (s[i] == "]") { i <<- i + 1L; return(list()) }
      repeat {
        out[[length(out) + 1L]] <- list(value())
        blank()
        if (i <= n && s[i] == ",") { i <<- i + 1L; next }
        expect("]")
        out <- lapply(out, `[[`, 1L)
        scalar <- vapply(out, function(e) length(e) == 1L && is.atomic(e) && !is.null(e), logical(1))
        if (all(scalar) && length(unique(vapply(out, typeof, ""))) == 1L) return(unlist(out))
        return(out)
      }
    }
    if (ch == "\"") return(string())
    if (ch == "t") return(literal("true", TRUE))
    if (ch == "f") return(literal("false", FALSE))
    if (ch == "n") return(literal("null", NULL))
    number()
  }
  v <- value()
  blank()
  if (i <= n) fail("text after the value")
  v
}

edaphon_read_json <- function(path, numbers_as_text = FALSE) {
  if (!file.exists(path)) .edaphon_stop(path, "no such file")
  tryCatch(edaphon_parse_json(readLines(path, warn = FALSE, encoding = "UTF-8"), numbers_as_text),
           error = function(e) .edaphon_stop(path, conditionMessage(e)))
}

# The run_params copy of a run (numbers as written).
edaphon_run_params <- function(run_dir) edaphon_read_json(.edaphon_in_dir(run_dir, "run_params"), TRUE)

# Grid sizes are read like C atoi: leading digits ("2.9" is 2, "1e3" is 1), else 0.
.edaphon_atoi <- function(text) {
  m <- regmatches(text, regexpr("^[[:space:]]*[+-]?[0-9]+", text))
  if (length(m) == 0L) 0 else as.numeric(m)
}

# c(width, length, depth) of a run's grid, from a run directory or parsed run_params.
edaphon_grid <- function(run) {
  params <- if (is.list(run)) run else edaphon_run_params(run)
  dims <- params$world$soil$dimensions
  if (is.null(dims)) .edaphon_stop("run_params", "missing key \"world.soil.dimensions\"")
  g <- vapply(c("width", "length", "depth"),
              function(k) if (is.null(dims[[k]])) 0 else .edaphon_atoi(as.character(dims[[k]])), numeric(1))
  if (any(g < 1)) .edaphon_stop("run_params", "grid dimensions are not all positive")
  g
}

edaphon_read_manifest <- function(path) edaphon_read_json(.edaphon_in_dir(path, "run.json"))

# The status of a run from run.json; "running" with nobody holding the run's
# directory lock (flock -n from util-linux succeeds) is "interrupted".
edaphon_run_status <- function(run_dir) {
  if (!file.exists(file.path(run_dir, "run.json"))) return("not started")
  status <- edaphon_read_manifest(run_dir)$status
  if (is.null(status)) return("unknown")
  if (identical(status, "running")) {
    flock <- Sys.which("flock")
    if (!nzchar(flock)) return("running (no lock check)")
    free <- suppressWarnings(system2(flock, c("-n", shQuote(run_dir), "true"), stdout = FALSE, stderr = FALSE))
    if (identical(as.integer(free), 0L)) return("interrupted")
  }
  status
}

edaphon_read_seed <- function(path) {
  path <- .edaphon_in_dir(path, "random_seed")
  if (!file.exists(path)) .edaphon_stop(path, "no such file")
  as.numeric(readLines(path, n = 1L, warn = FALSE))  # up to 2^32 - 1: too large for integer
}

# ---- snapshots ----

.edaphon_snapshot_pattern <- "^(Water|Fungus|Animal)(_(initial|final))?(_(.+?))?_day_([0-9]+)\\.dat$"

# Every snapshot of a run: path, kind, phase, species (as in the file name), day.
edaphon_list_snapshots <- function(run_dir) {
  files <- sort(list.files(file.path(run_dir, "Snapshots"), pattern = "\\.dat$"))
  files <- files[grepl(.edaphon_snapshot_pattern, files, perl = TRUE)]
  part <- function(k) sub(.edaphon_snapshot_pattern, paste0("\\", k), files, perl = TRUE)
  phase <- part(3)
  species <- part(5)
  data.frame(path = file.path(run_dir, "Snapshots", files), kind = part(1),
             phase = ifelse(phase == "", "periodic", phase), species = ifelse(species == "", NA, species),
             day = as.integer(part(6)), stringsAsFactors = FALSE)
}

# A snapshot as an array indexed [x + 1, y + 1, z + 1]. Animal snapshots hold
# unsigned 32-bit counts: readBin has no unsigned integer (and reads 2^31 as
# NA), so they are assembled from the raw bytes into doubles.
edaphon_read_snapshot <- function(path, grid = NULL, type = NULL) {
  if (!file.exists(path)) .edaphon_stop(path, "no such file")
  if (is.null(grid)) grid <- edaphon_grid(dirname(dirname(normalizePath(path))))
  if (!is.numeric(grid) || length(grid) != 3L) grid <- edaphon_grid(grid)
  if (is.null(type)) type <- if (startsWith(basename(path), "Animal")) "uint32" else "float32"
  cells <- prod(grid)
  size <- file.info(path)$size
  if (size != 4 * cells)
    .edaphon_stop(path, sprintf("holds %.0f bytes, the grid %s (width x length x depth) needs %.0f",
                                size, paste(grid, collapse = " x "), 4 * cells))
  con <- file(path, "rb")
  on.exit(close(con))
  v <- switch(type,
    float32 = readBin(con, what = "numeric", size = 4L, n = cells, endian = "little"),
    uint32 = {
      b <- matrix(as.numeric(readBin(con, what = "raw", n = 4 * cells)), nrow = 4L)
      b[1L, ] + 256 * b[2L, ] + 65536 * b[3L, ] + 16777216 * b[4L, ]
    },
    stop("type must be \"float32\" or \"uint32\"", call. = FALSE))
  array(v, dim = unname(grid))
}

# ---- tab-separated tables ----

.edaphon_fields <- function(line) {
  f <- strsplit(line, "\t", fixed = TRUE)[[1]]
  # strsplit drops one trailing empty field already; a lone tab gives "".
  f[!(seq_along(f) == length(f) & f == "")]
}

# The lines of a file. One that grows through a day (the logs, the summaries,
# the tidy tables) may end in a line cut off part way when a run is killed
# while writing it; that line is left out, with a warning.
.edaphon_lines <- function(path, growing = FALSE) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  size <- file.size(path)
  if (growing && length(lines) > 0L && size > 0) {
    con <- file(path, "rb")
    on.exit(close(con))
    seek(con, size - 1)
    if (readBin(con, "raw", 1L) != as.raw(10L)) {
      warning(path, ": ends in an incomplete line (the run was stopped while writing it); that line is left out",
              call. = FALSE)
      lines <- lines[-length(lines)]
    }
  }
  lines
}

# Lines may or may not end with a tab; data lines may hold more fields than the
# header names (extra traits get the names extra_prefix_13, ...).
.edaphon_read_tab <- function(path, extra_prefix = "extra", text_columns = "species", growing = FALSE) {
  if (!file.exists(path)) .edaphon_stop(path, "no such file")
  lines <- .edaphon_lines(path, growing)
  if (length(lines) == 0L) .edaphon_stop(path, "empty file, no header line")
  header <- .edaphon_fields(lines[1L])
  rows <- lapply(lines[-1L][lines[-1L] != ""], .edaphon_fields)
  width <- max(c(length(header), lengths(rows)))
  names <- c(header, if (width > length(header)) paste0(extra_prefix, "_", (length(header)):(width - 1L)))
  cells <- matrix(as.character(unlist(lapply(rows, function(r) c(r, rep(NA_character_, width - length(r)))))),
                  nrow = length(rows), ncol = width, byrow = TRUE)
  columns <- setNames(lapply(seq_len(width), function(k) cells[, k]), names)
  for (k in names) if (!(k %in% text_columns)) {
    v <- suppressWarnings(as.numeric(columns[[k]]))
    if (any(is.na(v) & !is.na(columns[[k]]))) .edaphon_stop(path, paste0("column \"", k, "\" is not numeric"))
    columns[[k]] <- v
  }
  as.data.frame(columns, check.names = FALSE, stringsAsFactors = FALSE)
}

edaphon_read_extended_summary <- function(path)
  .edaphon_read_tab(.edaphon_in_dir(path, "low_T_extendedDailySummary_w_preds.txt"), text_columns = character(),
                    growing = TRUE)

edaphon_read_daily_summary <- function(path)
  .edaphon_read_tab(.edaphon_in_dir(path, "low_T_dailySummary_w_preds.txt"), text_columns = character(),
                    growing = TRUE)

# One per-day animal table (header without trailing tab, data lines with one).
edaphon_read_animals <- function(path) .edaphon_read_tab(path, extra_prefix = "trait")

# All per-day animal tables of a run, stacked with a day column.
edaphon_read_animal_tables <- function(run_dir, days = NULL) {
  folder <- file.path(run_dir, "animals_each_day_end")
  if (is.null(days)) {
    files <- list.files(folder, pattern = "^animals_day_[0-9]+\\.txt$")
    days <- sort(as.integer(sub("^animals_day_([0-9]+)\\.txt$", "\\1", files)))
  }
  if (length(days) == 0L) .edaphon_stop(folder, "no animal tables")
  frames <- lapply(days, function(d)
    cbind(day = d, edaphon_read_animals(file.path(folder, paste0("animals_day_", d, ".txt")))))
  do.call(rbind, frames)
}

edaphon_read_traits_log <- function(path)
  .edaphon_read_tab(.edaphon_in_dir(path, "animal_constitutive_traits.txt"), extra_prefix = "trait", growing = TRUE)

edaphon_read_genetics_log <- function(path) .edaphon_read_tab(.edaphon_in_dir(path, "animal_genetics.txt"), growing = TRUE)

# Kills since day 0 as a matrix: rows predator species, columns prey species.
edaphon_read_predation <- function(path) {
  if (dir.exists(path)) {
    name <- edaphon_run_params(path)$simulation$predationEventsOnOtherSpeciesFilename
    if (is.null(name)) .edaphon_stop(file.path(path, "run_params"),
                                     "missing key \"simulation.predationEventsOnOtherSpeciesFilename\"")
    path <- file.path(path, "Matrices", name)
  }
  if (!file.exists(path)) .edaphon_stop(path, "no such file")
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  lines <- lines[lines != ""]
  if (length(lines) == 0L) .edaphon_stop(path, "empty file, no header line")
  prey <- .edaphon_fields(lines[1L])[-1L]
  rows <- lapply(lines[-1L], .edaphon_fields)
  if (any(lengths(rows) != length(prey) + 1L)) .edaphon_stop(path, "a row does not match the header")
  m <- matrix(as.numeric(unlist(lapply(rows, `[`, -1L))), nrow = length(rows), byrow = TRUE)
  dimnames(m) <- list(predator = vapply(rows, `[`, "", 1L), prey = prey)
  m
}

# ---- tidy tables ----

.edaphon_read_csv <- function(path, required, growing = FALSE) {
  if (!file.exists(path)) .edaphon_stop(path, "no such file")
  d <- read.csv(text = .edaphon_lines(path, growing), check.names = FALSE, stringsAsFactors = FALSE)
  missing <- setdiff(required, names(d))
  if (length(missing)) .edaphon_stop(path, paste("missing column(s)", paste(missing, collapse = ", ")))
  d
}

edaphon_read_populations <- function(path)
  .edaphon_read_csv(.edaphon_in_dir(path, "populations.csv"), c("day", "species", "stage", "count"), growing = TRUE)

edaphon_read_fungi <- function(path)
  .edaphon_read_csv(.edaphon_in_dir(path, "fungi.csv"), c("day", "species", "biomass"), growing = TRUE)

edaphon_read_design <- function(path) .edaphon_read_csv(.edaphon_in_dir(path, "design.csv"), c("replicate", "seed"))

edaphon_read_collected <- function(path) .edaphon_read_csv(path, c("day", "species", "stage", "count"))

# Parameter columns of a design or collected table (before day; not run, replicate, seed).
edaphon_parameter_columns <- function(d) {
  n <- names(d)
  if ("day" %in% n) n <- n[seq_len(match("day", n) - 1L)]
  n[!(tolower(n) %in% edaphon_non_parameter_columns)]
}

# Populations of a run: populations.csv, or derived from the extended summary.
edaphon_populations <- function(run_dir) {
  if (file.exists(file.path(run_dir, "populations.csv"))) return(edaphon_read_populations(run_dir))
  s <- edaphon_read_extended_summary(run_dir)
  cols <- grep("_[0-6]$", names(s)[-1L], value = TRUE)
  cols <- cols[!endsWith(cols, "_biomass")]
  if (length(cols) == 0L) return(data.frame(day = numeric(), species = character(), stage = character(),
                                            count = numeric()))
  out <- data.frame(day = rep(s$day, each = length(cols)),
                    species = rep(sub("_[0-6]$", "", cols), times = nrow(s)),
                    stage = rep(edaphon_stages[as.integer(sub("^.*_", "", cols)) + 1L], times = nrow(s)),
                    count = as.vector(t(as.matrix(s[cols]))), stringsAsFactors = FALSE)
  out
}

# Fungal biomass of a run: fungi.csv, or derived from the extended summary.
edaphon_fungi <- function(run_dir) {
  if (file.exists(file.path(run_dir, "fungi.csv"))) return(edaphon_read_fungi(run_dir))
  s <- edaphon_read_extended_summary(run_dir)
  cols <- grep("_biomass$", names(s)[-1L], value = TRUE)
  data.frame(day = rep(s$day, each = length(cols)), species = rep(sub("_biomass$", "", cols), times = nrow(s)),
             biomass = as.vector(t(as.matrix(s[cols]))), stringsAsFactors = FALSE)
}

# Where a run's results are: the directory itself, or the output directory
# its run_params names inside it; NULL when there are none yet.
edaphon_results_dir <- function(run_dir) {
  has_results <- function(d) any(file.exists(file.path(d, c("populations.csv", "run.json",
                                                              "low_T_extendedDailySummary_w_preds.txt"))))
  if (has_results(run_dir)) return(run_dir)
  if (!file.exists(file.path(run_dir, "run_params"))) return(NULL)
  output <- tryCatch(edaphon_run_params(run_dir)$simulation$outputDirectory, error = function(e) NULL)
  if (is.character(output) && has_results(file.path(run_dir, output))) file.path(run_dir, output) else NULL
}

# A whole sweep as one long table: a collected CSV, or a sweep folder (its
# collected.csv, else design.csv joined with each run's populations; a run
# directory's name ends with its run index).
edaphon_load_sweep <- function(path) {
  if (!dir.exists(path)) return(edaphon_read_collected(path))
  if (file.exists(file.path(path, "collected.csv"))) return(edaphon_read_collected(file.path(path, "collected.csv")))
  design <- edaphon_read_design(path)
  index <- intersect(c("run", "run_index", "index"), names(design))
  index <- if (length(index)) index[1L] else names(design)[1L]
  dirs <- list.dirs(path, recursive = FALSE)
  dirs <- dirs[grepl("[0-9]+$", basename(dirs))]
  run_of_dir <- as.integer(regmatches(basename(dirs), regexpr("[0-9]+$", basename(dirs))))
  frames <- list()
  for (r in seq_len(nrow(design))) {
    d <- dirs[run_of_dir == as.integer(design[[index]][r])]
    if (length(d) != 1L) next
    d <- edaphon_results_dir(d)
    if (is.null(d)) next  # not run yet
    p <- edaphon_populations(d)
    frames[[length(frames) + 1L]] <- cbind(design[rep(r, nrow(p)), , drop = FALSE], p)
  }
  if (length(frames) == 0L) .edaphon_stop(path, "no run of the design has results yet")
  out <- do.call(rbind, frames)
  rownames(out) <- NULL
  out
}
