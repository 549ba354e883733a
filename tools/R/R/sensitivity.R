# Sensitivity of a stochastic model: persistence with its interval, the
# share of noise between replicates, Sobol indices of a Saltelli design,
# Morris elementary effects of a trajectory design, and their bar chart.

# Above this share of the variance of single runs between replicates of one
# design point, the indices say more about the seeds than the parameters.
edaphon_noise_threshold <- 0.2

edaphon_wilson <- function(successes, trials, confidence = 0.95) {
  if (trials <= 0) return(c(low = NA_real_, high = NA_real_))
  z <- stats::qnorm(0.5 + confidence / 2)
  p <- successes / trials
  centre <- (p + z^2 / (2 * trials)) / (1 + z^2 / trials)
  half <- z / (1 + z^2 / trials) * sqrt(p * (1 - p) / trials + z^2 / (4 * trials^2))
  c(low = max(0, centre - half), high = min(1, centre + half))
}

edaphon_persistence <- function(sweep, species, by = NULL, confidence = 0.95) {
  r <- edaphon_run_responses(sweep, species, metric = "persistence")
  if (is.null(by)) by <- .edaphon_varying(r, edaphon_parameter_columns(r))
  groups <- if (length(by)) split(r, r[by], drop = TRUE) else list(r)
  rows <- lapply(groups, function(g) {
    k <- sum(g$response)
    n <- nrow(g)
    w <- edaphon_wilson(k, n, confidence)
    cbind(g[1L, by, drop = FALSE], data.frame(runs = n, persisting = k, persistence = k / n,
                                                low = w[["low"]], high = w[["high"]]))
  })
  out <- do.call(rbind, rows)
  if (length(by)) out <- out[do.call(order, unname(as.list(out[by]))), , drop = FALSE]
  rownames(out) <- NULL
  out
}

edaphon_noise_share <- function(responses, keys, response = "response") {
  id <- do.call(paste, c(responses[keys], sep = "\r"))
  sizes <- tapply(responses[[response]], id, length)
  within <- tapply(responses[[response]], id, function(x) if (length(x) > 1L) stats::var(x) else NA_real_)
  total <- stats::var(responses[[response]])
  several <- sizes > 1L
  if (!any(several) || !isTRUE(total > 0)) return(list(share = NA_real_, replicates = max(c(0L, sizes))))
  pooled <- sum((sizes[several] - 1) * within[several]) / sum(sizes[several] - 1)
  list(share = unname(pooled / total), replicates = unname(max(sizes)))
}

.edaphon_warn_noise <- function(noise, threshold) {
  if (noise$replicates < 2L) {
    warning("each design point ran once: the share of noise cannot be told, and the indices of a stochastic ",
            "model may be mostly noise; give the design \"replicates\" (and perhaps \"commonRandomNumbers\")",
            call. = FALSE)
  } else if (isTRUE(noise$share > threshold)) {
    warning(sprintf(paste0("%.0f%% of the variance of single runs lies between replicates of one design point ",
                           "(above %.0f%%): the indices of the means of %d replicates still carry noise; more ",
                           "replicates or common random numbers narrow it"),
                    100 * noise$share, 100 * threshold, noise$replicates), call. = FALSE)
  }
}

.edaphon_default_parameters <- function(responses, response)
  edaphon_parameter_columns(responses[setdiff(names(responses), response)])

edaphon_sobol_indices <- function(responses, parameters = NULL, response = "response", bootstrap = 1000L,
                                  confidence = 0.95, seed = 0L, noise_threshold = edaphon_noise_threshold) {
  if (!all(c("matrix", "sample") %in% names(responses)))
    stop("the sweep is not a Sobol (Saltelli) design: design.csv has no matrix and sample columns", call. = FALSE)
  if (is.null(parameters)) parameters <- .edaphon_default_parameters(responses, response)
  noise <- edaphon_noise_share(responses, c("matrix", "sample"), response)
  .edaphon_warn_noise(noise, noise_threshold)
  needed <- c("A", "B", paste0("AB", seq_along(parameters)))
  means <- aggregate(responses[response], responses[c("matrix", "sample")], mean)
  wide <- sapply(needed, function(m) {
    rows <- means[means$matrix == m, ]
    rows[[response]][match(sort(unique(means$sample)), rows$sample)]
  })
  wide <- wide[stats::complete.cases(wide), , drop = FALSE]
  if (nrow(wide) < 2L) stop("fewer than two complete samples have results", call. = FALSE)
  indices <- function(w) {
    both <- c(w[, "A"], w[, "B"])
    w <- w - mean(both)
    v <- stats::var(both)
    ab <- w[, -(1:2), drop = FALSE]
    list(S1 = colMeans(w[, "B"] * (ab - w[, "A"])) / v, ST = colMeans((w[, "A"] - ab)^2) / (2 * v))
  }
  point <- indices(wide)
  out <- data.frame(parameter = parameters, S1 = unname(point$S1), ST = unname(point$ST), stringsAsFactors = FALSE)
  if (bootstrap > 0L) {
    set.seed(seed)
    draws <- replicate(bootstrap, unlist(indices(wide[sample.int(nrow(wide), replace = TRUE), , drop = FALSE])))
    probs <- c((1 - confidence) / 2, (1 + confidence) / 2)
    d <- length(parameters)
    q <- apply(draws, 1L, stats::quantile, probs = probs, na.rm = TRUE)
    out$S1_low <- q[1L, seq_len(d)]
    out$S1_high <- q[2L, seq_len(d)]
    out$ST_low <- q[1L, d + seq_len(d)]
    out$ST_high <- q[2L, d + seq_len(d)]
  }
  out$noise_share <- noise$share
  out$replicates <- noise$replicates
  attr(out, "samples") <- nrow(wide)
  out
}

edaphon_morris_indices <- function(responses, parameters = NULL, response = "response", bootstrap = 1000L,
                                   confidence = 0.95, seed = 0L, noise_threshold = edaphon_noise_threshold) {
  if (!all(c("sample", "step", "moved", "delta") %in% names(responses)))
    stop("the sweep is not a Morris design: design.csv has no sample, step, moved and delta columns", call. = FALSE)
  if (is.null(parameters)) parameters <- .edaphon_default_parameters(responses, response)
  noise <- edaphon_noise_share(responses, c("sample", "step"), response)
  .edaphon_warn_noise(noise, noise_threshold)
  means <- aggregate(responses[c(response, "moved", "delta")], responses[c("sample", "step")], mean)
  means <- means[order(means$sample, means$step), ]
  effects <- do.call(rbind, lapply(split(means, means$sample), function(t) {
    k <- which(diff(t$step) == 1L) + 1L
    k <- k[t$moved[k] >= 1 & t$moved[k] <= length(parameters) & t$delta[k] != 0]
    if (!length(k)) return(NULL)
    data.frame(sample = t$sample[k], parameter = parameters[t$moved[k]],
               effect = (t[[response]][k] - t[[response]][k - 1L]) / t$delta[k], stringsAsFactors = FALSE)
  }))
  effects <- effects[is.finite(effects$effect), , drop = FALSE]
  if (is.null(effects) || !nrow(effects)) stop("no complete step of a trajectory has results", call. = FALSE)
  set.seed(seed)
  probs <- c((1 - confidence) / 2, (1 + confidence) / 2)
  out <- do.call(rbind, lapply(parameters, function(p) {
    e <- effects$effect[effects$parameter == p]
    row <- data.frame(parameter = p, mu_star = if (length(e)) mean(abs(e)) else NA_real_,
                      mu = if (length(e)) mean(e) else NA_real_,
                      sigma = if (length(e) > 1L) stats::sd(e) else NA_real_, effects = length(e),
                      stringsAsFactors = FALSE)
    if (bootstrap > 0L && length(e)) {
      q <- stats::quantile(replicate(bootstrap, mean(abs(e[sample.int(length(e), replace = TRUE)]))), probs)
      row$mu_star_low <- q[[1L]]
      row$mu_star_high <- q[[2L]]
    }
    row
  }))
  out$noise_share <- noise$share
  out$replicates <- noise$replicates
  attr(out, "trajectories") <- length(unique(effects$sample))
  out
}

.edaphon_noise_note <- function(indices) {
  if (!("noise_share" %in% names(indices))) return("")
  if (indices$replicates[1L] < 2L || is.na(indices$noise_share[1L])) return("one run per design point: the noise is unknown")
  sprintf("means of %d replicates; noise %.0f%% of the variance of single runs", indices$replicates[1L],
          100 * indices$noise_share[1L])
}

edaphon_plot_indices <- function(indices, path, title = "", labels = NULL) {
  morris <- "mu_star" %in% names(indices)
  first <- if (morris) "mu_star" else "S1"
  second <- if (morris) "sigma" else "ST"
  names_ <- vapply(indices$parameter, function(p) edaphon_label(p, labels = labels), "")
  names_ <- vapply(strwrap(names_, 34, simplify = FALSE), paste, "", collapse = "\n")
  n <- nrow(indices)
  .edaphon_device(path, 8, 1.6 + 0.75 * n)
  on.exit(dev.off())
  par(mar = c(4.5, 16, 4, 1))
  values <- rbind(indices[[second]], indices[[first]])
  values[is.na(values)] <- 0
  highs <- c(values, if (paste0(first, "_high") %in% names(indices)) indices[[paste0(first, "_high")]],
             if (!morris && "ST_high" %in% names(indices)) indices$ST_high)
  xlim <- if (morris) c(0, max(highs, na.rm = TRUE) * 1.05) else c(min(-0.05, highs, na.rm = TRUE), max(1, highs, na.rm = TRUE))
  mids <- graphics::barplot(values[, rev(seq_len(n)), drop = FALSE], beside = TRUE, horiz = TRUE, xlim = xlim,
                            names.arg = rev(names_), las = 1L, cex.names = 0.8,
                            col = c("#ff7f0e", "#1f77b4"), border = NA,
                            xlab = if (morris) "elementary effect: change of the response over the whole range" else
                              "Sobol index (share of the variance of the replicate means)")
  abline(v = 0, col = "grey50")
  for (k in 1:2) {
    name <- c(second, first)[k]
    if (paste0(name, "_low") %in% names(indices)) {
      graphics::arrows(rev(indices[[paste0(name, "_low")]]), mids[k, ], rev(indices[[paste0(name, "_high")]]),
                       mids[k, ], angle = 90, code = 3L, length = 0.04)
    }
  }
  title(main = title, line = 2.2, cex.main = 0.95)
  mtext(.edaphon_noise_note(indices), side = 3L, line = 0.9, cex = 0.8)
  legend("bottomright", legend = if (morris) c("\u03bc* (mean |effect|)", "\u03c3 (spread of effects)") else
    c("first order", "total"), fill = c("#1f77b4", "#ff7f0e"), border = NA, bty = "n", cex = 0.8)
  path
}
