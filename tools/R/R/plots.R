# Figures of a sweep and of a run with base graphics, labelled as the Python
# tools label them: short parameter names with units, one factor to colour
# and one to line type, quantile bands, stocks and deaths apart.

edaphon_stocks <- c("UNBORN", "ACTIVE", "REPRODUCING")
edaphon_deaths <- c("STARVED", "PREDATED", "BACKGROUND", "SENESCED")
edaphon_stage_labels <- c(UNBORN = "eggs", ACTIVE = "active", REPRODUCING = "reproducing", STARVED = "starved",
                          PREDATED = "predated", BACKGROUND = "background deaths", SENESCED = "senesced")
edaphon_metrics <- c("last", "mean", "peak", "peak-day", "extinction-day", "persistence")
.edaphon_metric_labels <- c(last = "on the last day", mean = "mean over the days", peak = "peak",
                            "peak-day" = "day of the peak (day)", "extinction-day" = "day of extinction (day)",
                            persistence = "persistence (share of replicates)")
.edaphon_units <- c(temperature = "\u00b0C", runDays = "days", width = "cells", length = "cells", depth = "cells",
                    radius = "cells", sigma = "cells", xPos = "cell", yPos = "cell", zPos = "cell")
.edaphon_generic <- c("value", "amplitude", "radius", "sigma", "xPos", "yPos", "zPos", "type", "name")

# A stage name from any letter case; an unknown one is an error listing them.
edaphon_stage <- function(stage) {
  name <- toupper(trimws(stage))
  bad <- !(name %in% edaphon_stages)
  if (any(bad)) stop(sprintf("unknown stage '%s'; the stages are %s (in any letter case)", stage[bad][1L],
                             paste(edaphon_stages, collapse = ", ")), call. = FALSE)
  name
}

.edaphon_part <- function(p) {
  m <- regmatches(p, regexec("^(.*?)\\[([0-9]+)\\]$", p))[[1]]
  if (length(m) == 0L) return(p)
  name <- if (grepl("(ch|sh|x)es$", m[2L])) sub("es$", "", m[2L]) else sub("s$", "", m[2L])
  paste(name, as.integer(m[3L]) + 1L)
}

# world.soil.temperature -> "temperature (°C)"; world.life.animals[1].ecosystemSize -> "ecosystemSize, animal 2".
edaphon_short_label <- function(key, unit = TRUE) {
  parts <- strsplit(key, ".", fixed = TRUE)[[1]]
  last <- parts[length(parts)]
  if (last %in% .edaphon_generic && length(parts) >= 2L) {
    keep <- utils::tail(parts, 3L)
    keep <- keep[!(keep %in% c("world", "soil", "life"))]
    label <- paste(vapply(keep, .edaphon_part, ""), collapse = " ")
  } else {
    label <- last
    if (length(parts) >= 2L && grepl("[", parts[length(parts) - 1L], fixed = TRUE))
      label <- paste0(label, ", ", .edaphon_part(parts[length(parts) - 1L]))
  }
  u <- .edaphon_units[last]
  if (unit && !is.na(u)) paste0(label, " (", u, ")") else label
}

.edaphon_value_label <- function(key, value, labels = NULL) {
  u <- edaphon_label_unit(key, labels)
  paste0(edaphon_label(key, unit = FALSE, labels = labels), " = ", format(value), if (nzchar(u)) paste0(" ", u) else "")
}

.edaphon_file_part <- function(x) gsub("^_+|_+$", "", gsub("[^A-Za-z0-9._-]+", "_", x))

.edaphon_metric <- function(day, count, metric, window = NULL) {
  o <- order(day)
  day <- day[o]
  count <- as.numeric(count[o])
  if (!is.null(window) && metric == "mean") {
    keep <- day >= window[1L] & day <= window[2L]
    day <- day[keep]
    count <- count[keep]
  }
  if (length(count) == 0L) return(NA_real_)
  switch(metric,
         last = count[length(count)],
         mean = mean(count),
         peak = max(count),
         "peak-day" = day[which.max(count)],
         "extinction-day" = {
           # A run with some left on its last day is censored: it lasted at least to the day after.
           alive <- which(count > 0)
           if (count[length(count)] > 0) day[length(day)] + 1 else if (length(alive)) day[max(alive) + 1L] else day[1L]
         },
         stop(sprintf("unknown metric '%s'; one of %s", metric, paste(edaphon_metrics, collapse = ", ")),
              call. = FALSE))
}

# One response per run of a sweep table: the metric of the stage's count of
# the species over the days (cut to the last day every run reached).
edaphon_run_responses <- function(sweep, species, stage = "ACTIVE", metric = "peak", window = NULL) {
  if (identical(metric, "persistence")) {
    eggs <- edaphon_run_responses(sweep, species, "UNBORN", "last")
    active <- edaphon_run_responses(sweep, species, "ACTIVE", "last")
    eggs$response <- as.numeric((ifelse(is.na(eggs$response), 0, eggs$response) +
                                   ifelse(is.na(active$response), 0, active$response)) > 0)
    return(eggs)
  }
  stage <- edaphon_stage(stage)
  if (!(species %in% sweep$species))
    stop(sprintf("no species '%s' in the sweep; one of %s", species, paste(unique(sweep$species), collapse = ", ")),
         call. = FALSE)
  design <- names(sweep)[seq_len(match("day", names(sweep)) - 1L)]
  key <- if ("run" %in% design) "run" else design
  id <- do.call(paste, c(sweep[key], sep = "\r"))
  last_day <- min(tapply(sweep$day, id, max))
  rows <- sweep[sweep$species == species & sweep$stage == stage & sweep$day <= last_day, ]
  rid <- do.call(paste, c(rows[key], sep = "\r"))
  out <- rows[!duplicated(rid), design, drop = FALSE]
  per_run <- split(rows, factor(rid, levels = unique(rid)))
  out$response <- vapply(per_run, function(r) .edaphon_metric(r$day, r$count, metric, window), 0)
  if (identical(metric, "extinction-day"))
    out$survived <- vapply(per_run, function(r) r$count[which.max(r$day)] > 0, TRUE)
  rownames(out) <- NULL
  out
}

# Day axes tick at whole days.
.edaphon_day_axis <- function(side, values) {
  at <- pretty(values)
  at <- unique(round(at[at == round(at)]))
  if (length(at) < 2L) at <- unique(round(range(values)))
  axis(side, at = at)
}

.edaphon_varying <- function(d, parameters) parameters[vapply(parameters, function(p) length(unique(d[[p]])) > 1L, TRUE)]

.edaphon_device <- function(path, width, height) {
  if (grepl("\\.pdf$", path)) pdf(path, width = width, height = height) else
    png(path, width = width, height = height, units = "in", res = 150)
}

# Every sweep figure: per species and stage the mean count over the days of
# each design point with its 10-90 % band; per varying parameter the
# response of each run against the value. Returns the files written.
edaphon_plot_sweep <- function(sweep, output = "plots", stages = edaphon_stocks, response_stage = "ACTIVE",
                               metric = "peak", window = NULL, format = "png", labels = NULL) {
  if (is.character(sweep)) {
    if (is.null(labels)) labels <- edaphon_sweep_labels(sweep)
    sweep <- edaphon_load_sweep(sweep)
  }
  stages <- edaphon_stage(stages)
  response_stage <- edaphon_stage(response_stage)
  absent <- setdiff(stages, sweep$stage)
  if (length(absent)) stop(sprintf("the sweep holds no counts of %s", paste(absent, collapse = ", ")), call. = FALSE)
  dir.create(output, showWarnings = FALSE, recursive = TRUE)
  varying <- .edaphon_varying(sweep, edaphon_parameter_columns(sweep))
  colour_key <- if (length(varying)) varying[1L] else NULL
  style_key <- if (length(varying) >= 2L && length(unique(sweep[[varying[2L]]])) <= 4L) varying[2L] else NULL
  colours <- if (is.null(colour_key)) "black" else
    setNames(hcl.colors(length(unique(sweep[[colour_key]])), "Dark 3"), sort(unique(sweep[[colour_key]])))
  styles <- if (is.null(style_key)) 1L else setNames(seq_along(unique(sweep[[style_key]])), sort(unique(sweep[[style_key]])))
  written <- character()
  for (species in unique(sweep$species)) for (stage in stages) {
    rows <- sweep[sweep$species == species & sweep$stage == stage, ]
    path <- file.path(output, sprintf("sweep_%s_%s.%s", .edaphon_file_part(species), stage, format))
    .edaphon_device(path, 9, 4.5)
    par(mar = c(4.5, 4.5, 5.5, 15), xpd = FALSE)
    plot(range(rows$day), c(0, max(rows$count)), type = "n", xlab = "day", xaxt = "n",
         ylab = if (stage %in% edaphon_deaths) "deaths per day" else paste0(edaphon_stage_labels[stage], " (individuals)"),
         main = "")
    title(main = sprintf("%s: %s", species, edaphon_stage_labels[stage]), line = 3.6)
    .edaphon_day_axis(1L, rows$day)
    keys <- c(colour_key, style_key)
    pooled <- setdiff(varying, keys)
    pooled <- pooled[vapply(pooled, function(p) {
      id <- if (length(keys)) do.call(paste, c(rows[keys], sep = "\r")) else rep("", nrow(rows))
      any(tapply(rows[[p]], id, function(v) length(unique(v))) > 1L)
    }, TRUE)]
    runs <- if ("replicate" %in% names(rows) && length(unique(rows$replicate)) > 1L)
      sprintf("the %d replicates", length(unique(rows$replicate))) else "the run"
    note <- paste0(if (length(pooled)) paste0("each line: mean over ", runs, " and over every value of ",
                                              paste(vapply(pooled, edaphon_label, "", unit = FALSE, labels = labels),
                                                    collapse = ", "))
                   else paste0("each line: mean of ", runs, " of one design point"),
                   "; band from the 10 % to the 90 % quantile")
    mtext(paste(strwrap(note, 110), collapse = "\n"), side = 3L, line = 0.2, cex = 0.7, padj = 0)
    groups <- if (length(keys)) split(rows, rows[keys], drop = TRUE) else list(rows)
    for (g in groups) {
      stats <- aggregate(count ~ day, g, function(x) c(mean(x), quantile(x, c(0.1, 0.9))))
      colour <- if (is.null(colour_key)) "black" else colours[[as.character(g[[colour_key]][1L])]]
      polygon(c(stats$day, rev(stats$day)), c(stats$count[, 2L], rev(stats$count[, 3L])),
              col = adjustcolor(colour, 0.2), border = NA)
      lines(stats$day, stats$count[, 1L], col = colour, lwd = 1.5,
            lty = if (is.null(style_key)) 1L else styles[[as.character(g[[style_key]][1L])]])
    }
    # A sampled design has a value per point: the legend shows a few of them.
    shown <- if (!is.null(colour_key) && length(colours) > 10L)
      names(colours)[unique(round(seq(1, length(colours), length.out = 6L)))] else names(colours)
    entries <- c(if (!is.null(colour_key)) vapply(shown, function(v) .edaphon_value_label(colour_key, signif(as.numeric(v), 4), labels), ""),
                 if (!is.null(style_key)) vapply(names(styles), function(v) .edaphon_value_label(style_key, v, labels), ""))
    if (length(entries)) {
      par(xpd = TRUE)
      legend(par("usr")[2L] + 0.02 * diff(par("usr")[1:2]), par("usr")[4L], legend = entries, bty = "n", cex = 0.8,
             col = c(if (!is.null(colour_key)) colours[shown], if (!is.null(style_key)) rep("grey30", length(styles))),
             lty = c(if (!is.null(colour_key)) rep(1L, length(shown)), if (!is.null(style_key)) styles), lwd = 1.5)
    }
    dev.off()
    written <- c(written, path)
  }
  for (parameter in varying) {
    species_list <- unique(sweep$species)
    path <- file.path(output, sprintf("sweep_response_%s.%s", .edaphon_file_part(parameter), format))
    .edaphon_device(path, 4.5 * length(species_list) + 1, 4.5)
    par(mfrow = c(1L, length(species_list)), mar = c(4.5, 4.5, 3, 1))
    for (species in species_list) {
      r <- edaphon_run_responses(sweep, species, response_stage, metric, window)
      ylab <- if (metric == "persistence") "persistence (share of runs)" else
        paste0(edaphon_stage_labels[response_stage], ", ", .edaphon_metric_labels[metric],
               if (grepl("day", metric)) "" else " (individuals)")
      censored <- if ("survived" %in% names(r)) r$survived else rep(FALSE, nrow(r))
      plot(r[[parameter]], r$response, type = "n", yaxt = if (grepl("day", metric)) "n" else "s",
           ylim = if (metric %in% c("last", "mean", "peak")) c(0, max(r$response, na.rm = TRUE)) else
             if (metric == "persistence") c(0, 1) else NULL,
           xlab = edaphon_label(parameter, labels = labels), ylab = ylab, main = species)
      if (grepl("day", metric)) .edaphon_day_axis(2L, r$response)
      if (metric == "persistence") {
        grid <- length(unique(r[[parameter]])) <= 12L
        p <- edaphon_persistence(sweep, species, by = if (grid) parameter else
          c(varying, intersect("matrix", names(sweep))))
        graphics::arrows(p[[parameter]], p$low, p[[parameter]], p$high, angle = 90, code = 3L, length = 0.03,
                         col = if (grid) "black" else adjustcolor("grey20", 0.25))
        points(p[[parameter]], p$persistence, pch = 16, cex = if (grid) 1 else 0.7)
        if (grid) lines(p[[parameter]], p$persistence) else {
          o <- order(p[[parameter]])
          lines(stats::lowess(p[[parameter]][o], p$persistence[o]), lwd = 1.8)
        }
      } else {
        points(r[[parameter]][!censored], r$response[!censored], pch = 16, col = adjustcolor("grey20", 0.4), cex = 0.7)
        points(r[[parameter]][censored], r$response[censored], pch = 2, cex = 0.7)
        if (length(unique(r[[parameter]])) <= 12L) {
          means <- aggregate(r["response"], r[parameter], mean)
          lines(means[[parameter]], means$response, lwd = 1.5)
        } else {
          o <- order(r[[parameter]])
          fit <- stats::lowess(r[[parameter]][o], r$response[o])
          lines(fit, lwd = 1.8)
        }
      }
    }
    dev.off()
    written <- c(written, path)
  }
  written
}

# One plane of a snapshot (as edaphon_read_snapshot returns it, [x, y, z])
# with a labelled colour bar and cell axes.
edaphon_plot_slice <- function(snapshot, output, axis = "z", index = NULL, run = NULL, format = "png") {
  volume <- edaphon_read_snapshot(snapshot, if (is.null(run)) NULL else edaphon_grid(run))
  k <- match(axis, c("x", "y", "z"))
  if (is.na(k)) stop("axis must be one of x, y, z", call. = FALSE)
  size <- dim(volume)[k]
  if (is.null(index)) index <- size %/% 2L
  if (index < 0L || index >= size) stop(sprintf("%s index %d is outside 0..%d", axis, index, size - 1L), call. = FALSE)
  plane <- switch(axis, z = volume[, , index + 1L], y = volume[, index + 1L, ], x = volume[index + 1L, , ])
  axes <- switch(axis, z = c("x", "y"), y = c("x", "z"), x = c("y", "z"))
  name <- basename(snapshot)
  bar <- if (startsWith(name, "Animal")) "active individuals per cell" else if (startsWith(name, "Fungus"))
    "fungal biomass (model units)" else "water (model units)"
  path <- if (grepl("\\.(png|pdf)$", output)) output else
    file.path(output, sprintf("slice_%s_%s%d.%s", sub("\\.dat$", "", name), axis, index, format))
  .edaphon_device(path, 6.5, 5)
  layout(matrix(1:2, 1L), widths = c(5, 1.5))
  par(mar = c(4.5, 4.5, 3, 1))
  colours <- hcl.colors(64, "viridis")
  range_ <- range(plane)
  if (diff(range_) == 0) range_ <- range_ + c(0, 1)
  image(seq_len(nrow(plane)) - 1L, seq_len(ncol(plane)) - 1L, plane, col = colours, zlim = range_, asp = 1,
        xlab = paste(axes[1L], "(cell)"), ylab = paste(axes[2L], "(cell)"),
        main = sprintf("%s\n%s %s = %d", gsub("_", " ", sub("\\.dat$", "", name)),
                      if (axis == "z") "layer" else "section", axis, index), useRaster = TRUE)
  par(mar = c(4.5, 1, 3, 4.5))
  plot.new()
  plot.window(c(0, 1), range_, xaxs = "i", yaxs = "i")
  steps <- seq(range_[1L], range_[2L], length.out = 65L)
  rect(0, steps[-65L], 1, steps[-1L], col = colours, border = NA)
  box()
  axis(4L)
  mtext(bar, side = 4L, line = 3)
  dev.off()
  path
}
