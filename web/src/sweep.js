import Plotly from "plotly.js-cartesian-dist-min";
import { el, select, table, section, plain } from "./dom.js";
import { labeller } from "./labels.js";

const config = { responsive: true, displaylogo: false, displayModeBar: "hover" };
const state = { species: null, stage: "LIVING", metric: "final", colour: null };
// Above this share of the variance of single runs between replicates of one
// design point the indices say more about the seeds than the parameters.
const noiseThreshold = 0.2;
const tableRows = 500;
// Tables up to this many runs are made with the page; longer ones on sight.
const eagerRows = 100;
let tableWatch = null;

const metrics = [
  { value: "final", label: "final (last day)" },
  { value: "windowMean", label: "window mean" },
  { value: "peak", label: "peak" },
  { value: "peakDay", label: "day of the peak" },
  { value: "extinctionDay", label: "extinction day (survivors censored)" },
  { value: "persistence", label: "persistence (eggs or active on the last day)" },
];
const dayMetrics = new Set(["peakDay", "extinctionDay"]);

const asNumber = (v) => (v !== "" && v !== null && Number.isFinite(Number(v)) ? Number(v) : null);

// Distinct values in order, numerically when all are numbers (2 before 10).
function levels(values) {
  const distinct = [...new Set(values)];
  if (distinct.every((v) => asNumber(v) !== null)) distinct.sort((a, b) => Number(a) - Number(b));
  else distinct.sort();
  return distinct;
}

function compareTuples(a, b) {
  for (let i = 0; i < a.length; i++) {
    const x = asNumber(a[i]), y = asNumber(b[i]);
    const c = x !== null && y !== null ? x - y : String(a[i]).localeCompare(String(b[i]));
    if (c) return c;
  }
  return 0;
}

// What kind of design made design.csv, from the columns after the seed.
function designKind(columns) {
  if (columns.includes("matrix")) return "sobol";
  if (columns.includes("moved") && columns.includes("delta")) return "morris";
  if (columns.includes("sample")) return "lhs";
  return "grid";
}

function wilson(successes, trials) {
  if (!trials) return [null, null];
  const z = 1.959963984540054, p = successes / trials;
  const centre = (p + z * z / (2 * trials)) / (1 + z * z / trials);
  const half = z / (1 + z * z / trials) * Math.sqrt(p * (1 - p) / trials + z * z / (4 * trials * trials));
  return [Math.max(0, centre - half), Math.min(1, centre + half)];
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const variance = (xs) => {
  if (xs.length < 2) return NaN;
  const m = mean(xs);
  return xs.reduce((a, b) => a + (b - m) * (b - m), 0) / (xs.length - 1);
};

// One response per run: {y, censored}, or null when the run has none.
function responseOf(run) {
  const m = run.metrics?.[state.species];
  if (!m) return null;
  if (state.metric === "persistence") {
    if (!m.UNBORN && !m.ACTIVE) return null;
    return { y: (m.UNBORN?.final ?? 0) + (m.ACTIVE?.final ?? 0) > 0 ? 1 : 0, censored: false };
  }
  const v = m[state.stage]?.[state.metric];
  if (state.metric === "extinctionDay") {
    // Still alive on the last day: lasted at least to the day after it.
    if (v === null || v === undefined) return m[state.stage] ? { y: run.daysCompleted, censored: true } : null;
    return { y: v, censored: false };
  }
  return v === undefined || v === null ? null : { y: v, censored: false };
}

// Indices on the means of the replicates of each design point; the share of
// the variance of single runs that lies between replicates is the noise.
function designPoints(index, keys, responses) {
  const col = keys.map((k) => index.columns.indexOf(k));
  const points = new Map();
  index.runs.forEach((r, i) => {
    const y = responses[i];
    if (!y) return;
    const key = col.map((c) => r.values[c]).join("|");
    if (!points.has(key)) points.set(key, { values: col.map((c) => r.values[c]), run: r, ys: [] });
    points.get(key).ys.push(y.y);
  });
  return points;
}

function noise(points, all) {
  const several = [...points.values()].filter((p) => p.ys.length > 1);
  const replicates = Math.max(0, ...[...points.values()].map((p) => p.ys.length));
  const total = variance(all);
  if (!several.length || !(total > 0)) return { share: NaN, replicates };
  const dof = several.reduce((a, p) => a + p.ys.length - 1, 0);
  const pooled = several.reduce((a, p) => a + (p.ys.length - 1) * variance(p.ys), 0) / dof;
  return { share: pooled / total, replicates };
}

function sobol(index, params, responses) {
  const points = designPoints(index, ["matrix", "sample"], responses);
  const wide = new Map();
  for (const p of points.values()) {
    const [matrix, sample] = p.values;
    if (!wide.has(sample)) wide.set(sample, {});
    wide.get(sample)[matrix] = mean(p.ys);
  }
  const needed = ["A", "B", ...params.map((_, i) => `AB${i + 1}`)];
  const rows = [...wide.values()].filter((w) => needed.every((m) => Number.isFinite(w[m])));
  if (rows.length < 2) return null;
  const estimate = (pick) => {
    const both = pick.flatMap((w) => [w.A, w.B]);
    const centre = mean(both), v = variance(both);
    return params.map((_, i) => {
      const ab = `AB${i + 1}`;
      const s1 = mean(pick.map((w) => (w.B - centre) * (w[ab] - w.A))) / v;
      const st = mean(pick.map((w) => (w.A - w[ab]) ** 2)) / (2 * v);
      return [s1, st];
    });
  };
  const point = estimate(rows);
  const draws = [];
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let b = 0; b < 200; b++) draws.push(estimate(rows.map(() => rows[Math.floor(random() * rows.length)])));
  const interval = (i, k) => {
    const xs = draws.map((d) => d[i][k]).filter(Number.isFinite).sort((a, b) => a - b);
    return [xs[Math.floor(0.025 * (xs.length - 1))], xs[Math.ceil(0.975 * (xs.length - 1))]];
  };
  return {
    kind: "sobol", samples: rows.length, noise: noise(points, responses.filter(Boolean).map((r) => r.y)),
    bars: [
      { name: "first order S1", values: point.map((p) => p[0]), intervals: params.map((_, i) => interval(i, 0)) },
      { name: "total ST", values: point.map((p) => p[1]), intervals: params.map((_, i) => interval(i, 1)) },
    ],
  };
}

function morris(index, params, responses) {
  const points = designPoints(index, ["sample", "step"], responses);
  const moved = index.columns.indexOf("moved"), delta = index.columns.indexOf("delta");
  const bySample = new Map();
  for (const p of points.values()) {
    const [sample, step] = p.values;
    if (!bySample.has(sample)) bySample.set(sample, new Map());
    bySample.get(sample).set(Number(step), { y: mean(p.ys), moved: Number(p.run.values[moved]), delta: Number(p.run.values[delta]) });
  }
  const effects = params.map(() => []);
  for (const steps of bySample.values()) {
    for (const [k, s] of steps) {
      const before = steps.get(k - 1);
      if (before && s.moved >= 1 && s.moved <= params.length && s.delta) effects[s.moved - 1].push((s.y - before.y) / s.delta);
    }
  }
  if (!effects.some((e) => e.length)) return null;
  return {
    kind: "morris", samples: bySample.size, noise: noise(points, responses.filter(Boolean).map((r) => r.y)),
    bars: [
      { name: "μ* (mean |effect|)", values: effects.map((e) => (e.length ? mean(e.map(Math.abs)) : null)) },
      { name: "σ (spread of effects)", values: effects.map((e) => (e.length > 1 ? Math.sqrt(variance(e)) : null)) },
    ],
  };
}

// A smoothed trend through a cloud: the means of equal-count bins along x.
function trend(xs, ys) {
  const order = xs.map((_, i) => i).filter((i) => Number.isFinite(xs[i]) && Number.isFinite(ys[i])).sort((a, b) => xs[a] - xs[b]);
  const bins = Math.min(12, Math.floor(order.length / 3));
  if (bins < 2) return { x: [], y: [] };
  const out = { x: [], y: [] };
  for (let b = 0; b < bins; b++) {
    const part = order.slice(Math.floor((b * order.length) / bins), Math.floor(((b + 1) * order.length) / bins));
    out.x.push(mean(part.map((i) => xs[i])));
    out.y.push(mean(part.map((i) => ys[i])));
  }
  return out;
}

// Day axes tick at whole days.
function dayAxis(values) {
  const finite = values.filter(Number.isFinite);
  const span = finite.length ? Math.max(...finite) - Math.min(...finite) : 0;
  return span < 12 ? { dtick: 1, tickformat: "d" } : { tickformat: "d" };
}

// A long name would be cut off under a narrow panel: there the panel's
// title names the parameter and the axis keeps its unit.
function axisTitle(label, param) {
  return label(param).length > 40 ? label.unit(param) : label(param);
}

function panel(holder, id, title) {
  const box = el("div", { class: "panel" }, title ? el("h4", { class: "panel-title" }, title) : null, el("div", { id, class: "chart small" }));
  holder.append(box);
  return id;
}

function responseTitle(label) {
  const metric = metrics.find((m) => m.value === state.metric).label;
  if (state.metric === "persistence") return `persistence of ${state.species}`;
  return `${metric} of ${state.species} (${state.stage.toLowerCase()})`;
}

function gridCharts(index, holder, label, responses) {
  const params = index.parameters;
  const column = (name) => index.columns.indexOf(name);
  const metricLabel = state.metric === "persistence" ? "share of runs persisting" : metrics.find((m) => m.value === state.metric).label;
  const draws = [];
  params.forEach((param, p) => {
    const others = params.filter((_, q) => q !== p);
    const facetValues = (run) => others.map((o) => run.values[column(o)]);
    const facetKey = (run) => others.map((o) => `${label(o, false)} = ${run.values[column(o)]}${label.unit(o) ? " " + label.unit(o) : ""}`).join(", ");
    const facets = [...new Map(index.runs.map((r) => [facetKey(r), facetValues(r)])).entries()].sort((a, b) => compareTuples(a[1], b[1]));
    const box = el("div", { class: "grid3" });
    holder.append(el("h3", {}, `${responseTitle()} against ${label(param)}`), box);
    facets.forEach(([facet], f) => {
      const runs = index.runs.map((r, i) => [r, responses[i]]).filter(([r]) => facetKey(r) === facet);
      const xs = levels(runs.map(([r]) => r.values[column(param)]));
      const numeric = xs.every((x) => asNumber(x) !== null);
      const xOf = (v) => (numeric ? Number(v) : plain(v));
      const pts = runs.filter(([, y]) => y).map(([r, y]) => ({ x: xOf(r.values[column(param)]), y: y.y, censored: y.censored, run: r.run }));
      const stats = xs.map((x) => {
        const ys = pts.filter((pt) => pt.x === xOf(x)).map((pt) => pt.y);
        const [lo, hi] = state.metric === "persistence" ? wilson(ys.filter((y) => y > 0).length, ys.length)
          : [ys.length ? Math.min(...ys) : null, ys.length ? Math.max(...ys) : null];
        return { x: xOf(x), mean: ys.length ? mean(ys) : null, lo, hi };
      });
      const id = panel(box, `response-${p}-${f}`, facet || "all runs");
      const uncensored = pts.filter((pt) => !pt.censored), censored = pts.filter((pt) => pt.censored);
      const traces = [
        { x: stats.map((s) => s.x), y: stats.map((s) => s.lo), mode: "lines", line: { width: 0 }, showlegend: false, hoverinfo: "skip" },
        { x: stats.map((s) => s.x), y: stats.map((s) => s.hi), mode: "lines", line: { width: 0 }, fill: "tonexty",
          fillcolor: "rgba(107,79,42,0.2)", name: state.metric === "persistence" ? "95 % Wilson interval" : "range of replicates" },
        { x: stats.map((s) => s.x), y: stats.map((s) => s.mean), mode: "lines", line: { color: "#6b4f2a" }, name: "mean" },
        { x: uncensored.map((pt) => pt.x), y: uncensored.map((pt) => pt.y), mode: "markers", marker: { size: 7, color: "#1f6f8b" },
          name: "runs", text: uncensored.map((pt) => `run ${pt.run}`), hovertemplate: "%{text}: %{y}<extra></extra>" },
      ];
      if (censored.length) {
        traces.push({ x: censored.map((pt) => pt.x), y: censored.map((pt) => pt.y), mode: "markers", name: "survived (censored)",
          marker: { size: 8, symbol: "triangle-up-open", color: "#1f6f8b" }, text: censored.map((pt) => `run ${pt.run} survived`),
          hovertemplate: "%{text}: at least %{y}<extra></extra>" });
      }
      draws.push(() => Plotly.newPlot(id, traces, {
        margin: { l: 55, r: 10, t: 10, b: 45 },
        xaxis: { title: { text: plain(axisTitle(label, param)) }, type: numeric ? "linear" : "category", ...(numeric ? {} : { categoryarray: xs.map(xOf) }) },
        yaxis: { title: { text: plain(metricLabel) }, ...(dayMetrics.has(state.metric) ? dayAxis(pts.map((pt) => pt.y)) : {}),
          ...(state.metric === "persistence" ? { range: [-0.03, 1.03] } : {}) },
        showlegend: false,
      }, config));
    });
  });
  // Drawn once every panel is in its grid, so each takes its final width.
  draws.forEach((draw) => draw());
}

// Plotly's Viridis, so that the painted points and the colour key agree.
const viridis = [
  [0, "#440154"], [0.0627, "#48186a"], [0.1255, "#472d7b"], [0.1882, "#424086"], [0.251, "#3b528b"], [0.3137, "#33638d"],
  [0.3765, "#2c728e"], [0.4392, "#26828e"], [0.502, "#21918c"], [0.5647, "#1fa088"], [0.6275, "#28ae80"], [0.6902, "#3fbc73"],
  [0.7529, "#5ec962"], [0.8157, "#84d44b"], [0.8784, "#addc30"], [0.9412, "#d8e219"], [1, "#fde725"],
];
const noColour = "#9a9a9a";

function viridisAt(t) {
  const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  let k = 1;
  while (k < viridis.length - 1 && viridis[k][0] < t) k++;
  const [t0, c0] = viridis[k - 1], [t1, c1] = viridis[k];
  const f = Math.min(1, Math.max(0, (t - t0) / (t1 - t0)));
  const [a, b] = [rgb(c0), rgb(c1)];
  return `rgb(${a.map((v, i) => Math.round(v + f * (b[i] - v))).join(",")})`;
}

// Thousands of runs as SVG markers take seconds to draw: the points are
// painted on a canvas that lies under the axes as an image (w by h pixels
// over the ranges), and traces without markers answer the hover.
function pointsImage(points, [x0, x1], [y0, y1], w, h) {
  if (!(w > 0 && h > 0 && x1 !== x0 && y1 !== y0)) return null;
  const ratio = window.devicePixelRatio || 1;
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(w * ratio);
  canvas.height = Math.round(h * ratio);
  const ctx = canvas.getContext("2d");
  ctx.scale(ratio, ratio);
  ctx.globalAlpha = 0.8;
  ctx.lineWidth = 1;
  for (const pt of points) {
    const px = ((pt.x - x0) / (x1 - x0)) * w, py = ((y1 - pt.y) / (y1 - y0)) * h;
    if (px < -5 || px > w + 5 || py < -5 || py > h + 5) continue;
    ctx.beginPath();
    if (pt.censored) {
      // Survivors (censored) as open triangles, as on the grid's panels.
      ctx.moveTo(px, py - 3.2);
      ctx.lineTo(px + 3, py + 2);
      ctx.lineTo(px - 3, py + 2);
      ctx.closePath();
      ctx.strokeStyle = pt.colour;
      ctx.stroke();
    } else {
      ctx.arc(px, py, 2.5, 0, 2 * Math.PI);
      ctx.fillStyle = pt.colour;
      ctx.fill();
    }
  }
  return { source: canvas.toDataURL("image/png"), xref: "x", yref: "y", x: x0, y: y1, sizex: x1 - x0, sizey: y1 - y0,
    xanchor: "left", yanchor: "top", sizing: "stretch", layer: "below" };
}

// Painted again for the axes as they are now (after a zoom, a pan, a new size).
function paintPoints(gd, points) {
  const { w, h } = gd._fullLayout._size;
  const image = pointsImage(points, gd._fullLayout.xaxis.range, gd._fullLayout.yaxis.range, w, h);
  return image ? Plotly.relayout(gd, { images: [image] }) : undefined;
}

function colourKey(title, range) {
  const stops = viridis.map(([t, c]) => `${c} ${(100 * t).toFixed(1)}%`).join(", ");
  const number = (v) => (Number.isFinite(v) ? String(Number(v.toPrecision(4))) : "");
  return el("div", { class: "colour-key", id: "colour-key" },
    el("span", { class: "colour-key-title" }, title),
    el("span", { class: "colour-key-scale" },
      el("span", { class: "colour-key-end" }, number(range[0])),
      el("span", { class: "colour-key-bar", style: `background: linear-gradient(to right, ${stops})` }),
      el("span", { class: "colour-key-end" }, number(range[1]))));
}

function sampledCharts(index, holder, label, responses) {
  const params = index.parameters;
  const column = (name) => index.columns.indexOf(name);
  if (!params.includes(state.colour)) state.colour = params[1] ?? params[0];
  const colourValues = index.runs.map((r) => asNumber(r.values[column(state.colour)]));
  const metricLabel = state.metric === "persistence" ? "persistence (share of replicates)" : metrics.find((m) => m.value === state.metric).label;
  // Persistence is a share of the replicates of a design point.
  let rows = index.runs.map((r, i) => ({ r, y: responses[i] })).filter((p) => p.y);
  if (state.metric === "persistence") {
    const byPoint = new Map();
    for (const p of rows) {
      const key = params.map((q) => p.r.values[column(q)]).join("|") + "|" + (p.r.values[column("matrix")] ?? "");
      if (!byPoint.has(key)) byPoint.set(key, { r: p.r, ys: [] });
      byPoint.get(key).ys.push(p.y.y);
    }
    rows = [...byPoint.values()].map((p) => ({ r: p.r, y: { y: mean(p.ys), censored: false } }));
  }
  const finiteColours = colourValues.filter((v) => v !== null);
  const colourRange = [Math.min(...finiteColours), Math.max(...finiteColours)];
  const spread = colourRange[1] - colourRange[0];
  const colourOf = (v) => (v === null ? noColour : viridisAt(spread > 0 ? (v - colourRange[0]) / spread : 0));
  const colours = rows.map((q) => colourOf(asNumber(q.r.values[column(state.colour)])));
  const ys = rows.map((q) => q.y.y);
  const censored = rows.map((q) => q.y.censored);
  const box = el("div", { class: "grid2" });
  holder.append(el("h3", {}, `${responseTitle()} against each parameter; colour: ${label(state.colour)}`),
    colourKey(label(state.colour), colourRange), box);
  const draws = [];
  params.forEach((param, p) => {
    const xs = rows.map((q) => asNumber(q.r.values[column(param)]));
    const id = panel(box, `response-${p}`, label(param));
    const line = trend(xs, ys);
    const points = rows.map((q, i) => ({ x: xs[i], y: ys[i], colour: colours[i], censored: censored[i] }))
      .filter((pt) => Number.isFinite(pt.x) && Number.isFinite(pt.y));
    const traces = [];
    for (const flag of [false, true]) {
      const mine = rows.map((_, i) => i).filter((i) => censored[i] === flag);
      if (!mine.length) continue;
      traces.push({
        x: mine.map((i) => xs[i]), y: mine.map((i) => ys[i]), mode: "none", type: "scatter", hoveron: "points",
        customdata: mine.map((i) => rows[i].r.run), hoverlabel: { bgcolor: mine.map((i) => colours[i]) },
        hovertemplate: flag ? "run %{customdata} survived: at least %{y}<extra></extra>" : "run %{customdata}: %{y}<extra></extra>",
        name: flag ? "survived (censored)" : "runs",
      });
    }
    traces.push({ x: line.x, y: line.y, mode: "lines", line: { color: "#222", width: 2 }, name: "trend", hoverinfo: "skip" });
    // Grid lines lie over the painted points: seen through, they do not cut them.
    const lines = { gridcolor: "rgba(0,0,0,0.08)", zerolinecolor: "rgba(0,0,0,0.3)" };
    // A trace without markers adds no room for the points at the ends: the
    // ranges are the points' with a twentieth more on each side, given
    // (so that the image can be painted before the first drawing) and kept
    // for the autoscale.
    const padded = (values) => {
      const finite = values.filter(Number.isFinite);
      const [lo, hi] = [Math.min(...finite), Math.max(...finite)];
      return hi > lo ? [lo - 0.05 * (hi - lo), hi + 0.05 * (hi - lo)] : null;
    };
    const axisRange = (range) => (range ? { range, autorangeoptions: { include: range } } : {});
    const xRange = padded(xs), yRange = state.metric === "persistence" ? [-0.03, 1.03] : padded(ys);
    const margin = { l: 55, r: 10, t: 10, b: 45 };
    draws.push(() => {
      const gd = document.getElementById(id);
      const image = xRange && yRange
        ? pointsImage(points, xRange, yRange, gd.clientWidth - margin.l - margin.r, gd.clientHeight - margin.t - margin.b) : null;
      const drawn = Plotly.newPlot(gd, traces, {
        margin,
        xaxis: { title: { text: plain(label.unit(param)) }, ...lines, ...axisRange(xRange) },
        yaxis: { title: { text: plain(metricLabel) }, ...lines, ...(dayMetrics.has(state.metric) ? dayAxis(ys) : {}), ...axisRange(yRange) },
        images: image ? [image] : [],
        showlegend: false, hovermode: "closest", dragmode: "zoom",
      }, config);
      return drawn.then(() => {
        // Repainted after a zoom, a pan or a new size; not after its own new image.
        gd.on("plotly_relayout", (change) => {
          if (!Object.keys(change).every((k) => k.startsWith("images"))) paintPoints(gd, points);
        });
        if (!image) return paintPoints(gd, points);
      });
    });
  });
  draws.forEach((draw) => draw());
}

// The left margin that the bars' labels take: with it given, the automatic
// margin finds nothing to widen and the chart is not drawn a second time.
function labelRoom(texts) {
  const ctx = document.createElement("canvas").getContext("2d");
  ctx.font = `12px "Open Sans", verdana, arial, sans-serif`;
  return Math.ceil(Math.max(20, ...texts.map((t) => ctx.measureText(t).width + 12)));
}

function sensitivityChart(index, holder, label, responses, kind) {
  const params = index.parameters;
  const result = kind === "sobol" ? sobol(index, params, responses) : morris(index, params, responses);
  if (!result) {
    holder.append(el("p", { class: "note" }, "No complete design point has results yet: no indices."));
    return;
  }
  const { share, replicates } = result.noise;
  const noiseText = replicates < 2 ? "Each design point ran once: the noise of a stochastic model cannot be told and may dominate the indices; give the design replicates."
    : `Means of ${replicates} replicates; ${(100 * share).toFixed(0)} % of the variance of single runs is noise between replicates` +
      (share > noiseThreshold ? ` (above ${100 * noiseThreshold} %: the indices still carry noise; more replicates or common random numbers narrow it).` : ".");
  holder.append(el("h3", {}, kind === "sobol" ? `Sobol indices of ${responseTitle()} (${result.samples} samples, 95 % bootstrap intervals)`
    : `Morris elementary effects of ${responseTitle()} (${result.samples} trajectories)`),
  el("p", { class: replicates < 2 || share > noiseThreshold ? "note warning" : "note", id: "noise-note" }, noiseText));
  const id = panel(holder, "sensitivity", "");
  // Its height before the first drawing, which is then the only one.
  document.getElementById(id).style.height = `${Math.max(220, 90 + 60 * params.length)}px`;
  const names = params.map((p) => plain(label(p)));
  const colours = ["#1f77b4", "#ff7f0e"];
  Plotly.newPlot(id, result.bars.map((b, k) => ({
    type: "bar", orientation: "h", name: b.name, y: names, x: b.values, marker: { color: colours[k] },
    error_x: b.intervals ? { type: "data", symmetric: false, array: b.intervals.map((iv, i) => iv[1] - b.values[i]),
      arrayminus: b.intervals.map((iv, i) => b.values[i] - iv[0]), thickness: 1, width: 3 } : undefined,
  })), {
    barmode: "group", margin: { l: labelRoom(params.map((p) => label(p))), r: 10, t: 10, b: 45 },
    yaxis: { automargin: true, autorange: "reversed" },
    xaxis: { title: { text: kind === "sobol" ? "index (share of the variance of the replicate means)" : "effect over the whole range" } },
    legend: { orientation: "h", y: -0.25 },
  }, config);
}

function responseCharts(index, holder, label) {
  holder.replaceChildren();
  const params = index.parameters;
  if (params.length === 0) {
    holder.append(el("p", { class: "note" }, "The design has no parameters: only replicates."));
    return;
  }
  const responses = index.runs.map(responseOf);
  const kind = designKind(index.columns);
  if (kind === "grid") gridCharts(index, holder, label, responses);
  else sampledCharts(index, holder, label, responses);
  if (kind === "sobol" || kind === "morris") sensitivityChart(index, holder, label, responses, kind);
}

function runsTable(index, all) {
  const header = [...index.columns, "status", "days", "page"];
  const shown = all ? index.runs : index.runs.slice(0, tableRows);
  const rows = shown.map((r) => [
    ...r.values, el("span", { class: `status-${r.status}` }, r.status), `${r.daysCompleted} of ${r.daysRequested}`,
    el("a", { href: `../${r.folder}/report/index.html`, class: "run-link" }, r.folder),
  ]);
  return table(header, rows);
}

export function renderSweep(index) {
  const app = document.getElementById("app");
  document.title = "edaphon sweep";
  document.getElementById("title").textContent = "edaphon sweep";
  const statuses = {};
  for (const r of index.runs) statuses[r.status] = (statuses[r.status] ?? 0) + 1;
  document.getElementById("subtitle").textContent =
    `${index.runs.length} runs: ` + Object.entries(statuses).map(([s, n]) => `${n} ${s}`).join(", ");
  const column = (name) => index.columns.indexOf(name);
  const replicates = index.sweep?.replicates ?? levels(index.runs.map((r) => r.values[column("replicate")])).length;
  const label = labeller(index.labels ?? {}, { animals: index.species ?? [] });
  const kind = designKind(index.columns);

  const describe = (p) => {
    const values = levels(index.runs.map((r) => r.values[column(p)]));
    if (values.length <= 12) return values.join(", ");
    return `${values[0]} to ${values[values.length - 1]} (${values.length} values)`;
  };
  const design = table(["parameter", "key path", "values"], index.parameters.map((p) => [label(p), p, describe(p)])
    .concat([["design", "", { grid: "every combination", lhs: "Latin hypercube", sobol: "Saltelli (Sobol indices)", morris: "Morris trajectories" }[kind]],
      ["replicates", "", String(replicates)], ["runs", "", String(index.runs.length)],
      ["status", "", Object.entries(statuses).map(([s, n]) => `${n} ${s}`).join(", ")]]));

  if (!index.species.includes(state.species)) state.species = index.species[0] ?? null;
  const holder = el("div", { id: "responses" });
  const redraw = () => responseCharts(index, holder, label);
  const controls = el("div", { class: "controls" },
    select("response-species", index.species, state.species, (v) => { state.species = v; redraw(); }, "species"),
    select("response-stage", index.stages, state.stage, (v) => { state.stage = v; redraw(); }, "stage"),
    select("response-metric", metrics, state.metric, (v) => { state.metric = v; redraw(); }, "response"));
  if (kind !== "grid" && index.parameters.length > 1) {
    if (!index.parameters.includes(state.colour)) state.colour = index.parameters[1];
    controls.append(select("response-colour", index.parameters.map((p) => ({ value: p, label: label(p) })), state.colour,
      (v) => { state.colour = v; redraw(); }, "colour"));
  }
  const note = kind === "grid"
    ? "Points are runs, the line their mean and the band their range (for persistence, the 95 % Wilson interval); one panel per combination of the other parameters."
    : "One panel per parameter: every run a point, coloured by the chosen parameter, the black line a trend (means of bins of runs); persistence is the share of a design point's replicates.";
  const runsHolder = el("div", {});
  const fillRuns = () => {
    runsHolder.replaceChildren(runsTable(index, false));
    if (index.runs.length > tableRows) {
      runsHolder.append(el("p", { class: "note" }, `The first ${tableRows} of ${index.runs.length} runs. `,
        el("button", { id: "all-runs", onclick: () => runsHolder.replaceChildren(runsTable(index, true)) }, "show all")));
    }
  };
  tableWatch?.disconnect();
  tableWatch = null;
  if (index.runs.length <= eagerRows || !("IntersectionObserver" in window)) {
    fillRuns();
  } else {
    // Laying out hundreds of rows costs more than drawing the charts: the
    // table is made when it comes near the screen.
    runsHolder.append(el("p", { class: "note", id: "runs-pending" }, `${index.runs.length} runs: the table is made when it comes into view.`));
    tableWatch = new IntersectionObserver((seen) => {
      if (!seen.some((e) => e.isIntersecting)) return;
      tableWatch.disconnect();
      tableWatch = null;
      fillRuns();
    }, { rootMargin: "400px" });
    tableWatch.observe(runsHolder);
  }

  app.replaceChildren(
    section("design", "The design", design),
    section("responses", "Responses", controls,
      el("p", { class: "note" }, `LIVING counts eggs, active and reproducing animals; the window mean covers the last ${index.window} days; ` +
        "a run that still has animals on its last day is censored for the extinction day (drawn as an open triangle at the day after its last). " + note),
      holder),
    section("runs", "Runs", runsHolder),
  );
  if (state.species) redraw();
}
