# Readable names with units for configuration key paths, the same table as
# the Python tools' (edaphon_tools/labels.py), overridable by a labels file:
# a JSON object of key path -> label with unit.

.edaphon_soil_labels <- c(
  temperature = "soil temperature (\u00b0C)",
  maxK = "fungal carrying capacity, maxK (biomass per cell)",
  minK = "lower fungal capacity, minK (biomass per cell)",
  thresholdForChemostatEffect = "chemostat threshold (share of capacity)",
  increaseForChemostatEffect = "chemostat restoration factor",
  timelapseForChemostatEffect = "chemostat period (days)",
  "dimensions.width" = "soil width (cells)", "dimensions.length" = "soil length (cells)",
  "dimensions.depth" = "soil depth (cells)")
.edaphon_patch_labels <- c(value = "value", amplitude = "amplitude", radius = "radius (cells)", sigma = "sigma (cells)",
                           xPos = "centre x (cell)", yPos = "centre y (cell)", zPos = "centre z (cell)",
                           maxAmplitude = "largest amplitude", maxSigma = "largest sigma (cells)",
                           numberOfPatches = "number of patches", patchesRadius = "radius (cells)")
.edaphon_animal_labels <- c(
  probabilityDeathFromBackground = "daily background mortality (probability per day)",
  ecosystemSize = "initial population multiplier, ecosystemSize",
  deadlyTank = "starvation threshold (reserve per body mass)", keepForSurv = "reserve kept at breeding (share)",
  maxReproductionEvents = "clutches per life", numberOfInstars = "number of instars",
  assignedForGrowth = "share of dry mass carried into a moult", assignedForReproduction = "maturity threshold",
  Q10phenology = "egg development factor at 25 \u00b0C, Q10", minCondition = "lowest condition factor",
  maxEncountersT = "encounters for full predator effect", maxSearchAreaT = "cells per day of full activity",
  maxVoracityT = "voracity of full feeding activity")
.edaphon_trait_labels <- c(energy_tank = "energy reserve", growth = "growth per moult",
                           pheno = "egg development time (days)", body_size = "body dry mass",
                           assim = "assimilation efficiency", voracity = "voracity", speed = "speed (cells per step)",
                           search_area = "steps per day", met_rate = "metabolic mass exponent",
                           vorQ10 = "voracity Q10", spdQ10 = "speed Q10", srchQ10 = "search Q10",
                           actE_met = "activation energy of metabolism (eV)")
.edaphon_trait_objects <- c(minTraitsRanges = "lower end of the initial range",
                            maxTraitsRanges = "upper end of the initial range",
                            minTraitLimits = "lower limit", maxTraitLimits = "upper limit")
.edaphon_fungus_labels <- c(maxRScale = "growth rate multiplier", minHR = "lowest water for growth (model units)",
                            maxHR = "highest water for growth (model units)",
                            ACTIVATION_ENERGY = "activation energy of growth (eV)",
                            NORMALIZATION_B = "growth normalisation (log scale)", zeroFungi = "removal divisor")

.edaphon_element <- function(part) {
  m <- regmatches(part, regexec("^(.*?)\\[(?:name=(.*)|([0-9]+))\\]$", part, perl = TRUE))[[1]]
  if (!length(m)) return(list(kind = part, name = NULL, number = NULL))
  list(kind = m[2L], name = if (nzchar(m[3L])) m[3L] else NULL, number = if (nzchar(m[4L])) as.integer(m[4L]) else NULL)
}

.edaphon_builtin_label <- function(key, species = NULL) {
  parts <- strsplit(key, ".", fixed = TRUE)[[1]]
  n <- length(parts)
  if (n >= 3L && identical(parts[1:2], c("world", "soil"))) {
    rest <- paste(parts[-(1:2)], collapse = ".")
    if (!is.na(.edaphon_soil_labels[rest])) return(.edaphon_soil_labels[[rest]])
    if (n == 5L && parts[3L] == "moisture" && !is.na(.edaphon_patch_labels[parts[5L]])) {
      e <- .edaphon_element(parts[4L])
      which <- if (!is.null(e$name)) e$name else if (!is.null(e$number)) e$number + 1L else ""
      return(paste0("moisture patch ", which, ": ", .edaphon_patch_labels[[parts[5L]]],
                    if (parts[5L] %in% c("value", "amplitude", "maxAmplitude")) " (water, model units)" else ""))
    }
    return(NULL)
  }
  if (n >= 4L && identical(parts[1:2], c("world", "life"))) {
    e <- .edaphon_element(parts[3L])
    who <- e$name
    if (is.null(who) && !is.null(e$number)) {
      names_ <- species[[e$kind]]
      who <- if (e$number < length(names_)) names_[e$number + 1L] else
        paste(if (e$kind == "fungi") "fungus" else "animal", e$number + 1L)
    }
    if (is.null(who)) who <- e$kind
    rest <- parts[-(1:3)]
    if (e$kind == "animals") {
      if (length(rest) == 2L && !is.na(.edaphon_trait_objects[rest[1L]]) && !is.na(.edaphon_trait_labels[rest[2L]]))
        return(paste0(who, ": ", .edaphon_trait_labels[[rest[2L]]], ", ", .edaphon_trait_objects[[rest[1L]]]))
      if (length(rest) == 1L && !is.na(.edaphon_animal_labels[rest]))
        return(paste0(who, ": ", .edaphon_animal_labels[[rest]]))
    }
    if (e$kind == "fungi" && length(rest) == 1L && !is.na(.edaphon_fungus_labels[rest]))
      return(paste0(who, ": ", .edaphon_fungus_labels[[rest]]))
    return(NULL)
  }
  if (key == "simulation.runDays") return("days simulated (days)")
  NULL
}

edaphon_read_labels <- function(path) {
  labels <- edaphon_read_json(path)
  if (!is.list(labels) || is.null(names(labels)) || !all(vapply(labels, function(v) is.character(v) && length(v) == 1L, TRUE)))
    .edaphon_stop(path, "a labels file holds one JSON object of key paths and texts")
  structure(list(overrides = unlist(labels), species = list()), class = "edaphon_labels")
}

edaphon_sweep_labels <- function(path, labels_file = NULL) {
  out <- structure(list(overrides = character(), species = list()), class = "edaphon_labels")
  sweep_dir <- if (dir.exists(path)) path else dirname(path)
  record <- file.path(sweep_dir, "sweep.json")
  if (file.exists(record)) {
    design_path <- tryCatch(edaphon_read_json(record)$design, error = function(e) NULL)
    design <- if (is.character(design_path) && file.exists(design_path))
      tryCatch(edaphon_read_json(design_path), error = function(e) NULL)
    if (is.character(design$labels))
      out$overrides <- edaphon_read_labels(file.path(dirname(design_path), design$labels))$overrides
  }
  first <- list.files(sweep_dir, pattern = "[0-9]+$", full.names = TRUE)
  first <- first[dir.exists(first) & file.exists(file.path(first, "run_params"))]
  if (length(first)) {
    life <- tryCatch(edaphon_run_params(sort(first)[1L])$world$life, error = function(e) NULL)
    name_of <- function(l) if (is.data.frame(l)) trimws(l$name) else vapply(l, function(x) trimws(x$name), "")
    out$species <- list(animals = name_of(life$animals), fungi = name_of(life$fungi))
  }
  if (!is.null(labels_file)) out$overrides[names(edaphon_read_labels(labels_file)$overrides)] <-
    edaphon_read_labels(labels_file)$overrides
  out
}

edaphon_label <- function(key, unit = TRUE, labels = NULL) {
  if (is.character(labels) && length(labels) == 1L && is.null(names(labels))) labels <- edaphon_read_labels(labels)
  overrides <- if (inherits(labels, "edaphon_labels")) labels$overrides else labels
  species <- if (inherits(labels, "edaphon_labels")) labels$species else NULL
  text <- if (!is.null(overrides) && key %in% names(overrides)) overrides[[key]] else .edaphon_builtin_label(key, species)
  if (is.null(text)) return(edaphon_short_label(key, unit))
  if (unit) text else sub("[[:space:]]*\\([^()]*\\)$", "", text)
}

edaphon_label_unit <- function(key, labels = NULL) {
  m <- regmatches(edaphon_label(key, labels = labels), regexec("\\(([^()]*)\\)$", edaphon_label(key, labels = labels)))[[1]]
  if (length(m)) m[2L] else ""
}
