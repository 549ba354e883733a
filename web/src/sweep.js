import Plotly from "plotly.js-cartesian-dist-min";
import { el, select, table, section } from "./dom.js";

const config = { responsive: true, displaylogo: false, displayModeBar: "hover" };
const state = { species: null, stage: "LIVING", metric: "final" };

const metrics = [
  { value: "final", label: "final (last day)" },
  { value: "windowMean", label: "window mean" },
  { value: "peak", label: "peak" },
  { value: "peakDay", label: "day of the peak" },
  { value: "extinctionDay", label: "extinction day" },
];

const asNumber = (v) => (v !== "" && Number.isFinite(Number(v)) ? Number(v) : null);

// Distinct values in order, numerically when all are numbers.
function levels(values) {
  const distinct = [...new Set(values)];
  if (distinct.every((v) => asNumber(v) !== null)) distinct.sort((a, b) => Number(a) - Number(b));
  return distinct;
}

function responseCharts(index, holder) {
  holder.replaceChildren();
  const params = index.parameters;
  const column = (name) => index.columns.indexOf(name);
  const metricLabel = metrics.find((m) => m.value === state.metric).label;
  const value = (run) => run.metrics?.[state.species]?.[state.stage]?.[state.metric];
  if (params.length === 0) {
    holder.append(el("p", { class: "note" }, "The design has no parameters: only replicates."));
  }
  params.forEach((param, p) => {
    const others = params.filter((_, q) => q !== p);
    const facetKey = (run) => others.map((o) => `${o} = ${run.values[column(o)]}`).join(", ");
    const facets = levels(index.runs.map(facetKey));
    const box = el("div", { class: "grid3" });
    holder.append(el("h3", {}, `${metricLabel} of ${state.species} (${state.stage.toLowerCase()}) against ${param}`), box);
    facets.forEach((facet, f) => {
      const runs = index.runs.filter((r) => facetKey(r) === facet);
      const xs = levels(runs.map((r) => r.values[column(param)]));
      const numeric = xs.every((x) => asNumber(x) !== null);
      const xOf = (v) => (numeric ? Number(v) : v);
      const points = runs.map((r) => ({ x: xOf(r.values[column(param)]), y: value(r), run: r.run })).filter((pt) => pt.y !== undefined);
      const stats = xs.map((x) => {
        const ys = points.filter((pt) => pt.x === xOf(x) && pt.y !== null).map((pt) => pt.y);
        const mean = ys.length ? ys.reduce((a, b) => a + b, 0) / ys.length : null;
        return { x: xOf(x), mean, lo: ys.length ? Math.min(...ys) : null, hi: ys.length ? Math.max(...ys) : null };
      });
      const id = `response-${p}-${f}`;
      box.append(el("div", { id, class: "chart small" }));
      Plotly.newPlot(id, [
        { x: stats.map((s) => s.x), y: stats.map((s) => s.lo), mode: "lines", line: { width: 0 }, showlegend: false, hoverinfo: "skip" },
        { x: stats.map((s) => s.x), y: stats.map((s) => s.hi), mode: "lines", line: { width: 0 }, fill: "tonexty",
          fillcolor: "rgba(107,79,42,0.2)", name: "range of replicates" },
        { x: stats.map((s) => s.x), y: stats.map((s) => s.mean), mode: "lines", line: { color: "#6b4f2a" }, name: "mean" },
        { x: points.map((pt) => pt.x), y: points.map((pt) => pt.y), mode: "markers", marker: { size: 7, color: "#1f6f8b" },
          name: "runs", text: points.map((pt) => `run ${pt.run}`), hovertemplate: "%{text}: %{y}<extra></extra>" },
      ], {
        margin: { l: 55, r: 10, t: 30, b: 45 }, title: { text: facet || "all runs", font: { size: 12 }, x: 0.02, xanchor: "left" },
        xaxis: { title: { text: param }, type: numeric ? "linear" : "category" },
        yaxis: { title: { text: metricLabel } }, showlegend: false,
      }, config);
    });
  });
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

  const design = table(["parameter", "values"], index.parameters.map((p) => [p, levels(index.runs.map((r) => r.values[column(p)])).join(", ")])
    .concat([["replicates", String(replicates)], ["runs", String(index.runs.length)],
      ["status", Object.entries(statuses).map(([s, n]) => `${n} ${s}`).join(", ")]]));

  if (!index.species.includes(state.species)) state.species = index.species[0] ?? null;
  const holder = el("div", { id: "responses" });
  const redraw = () => responseCharts(index, holder);
  const controls = el("div", { class: "controls" },
    select("response-species", index.species, state.species, (v) => { state.species = v; redraw(); }, "species"),
    select("response-stage", index.stages, state.stage, (v) => { state.stage = v; redraw(); }, "stage"),
    select("response-metric", metrics, state.metric, (v) => { state.metric = v; redraw(); }, "response"));

  const header = [...index.columns, "status", "days", "page"];
  const rows = index.runs.map((r) => [
    ...r.values, el("span", { class: `status-${r.status}` }, r.status), `${r.daysCompleted} of ${r.daysRequested}`,
    el("a", { href: `../${r.folder}/report/index.html`, class: "run-link" }, r.folder),
  ]);

  app.replaceChildren(
    section("design", "The design", design),
    section("responses", "Responses", controls,
      el("p", { class: "note" }, `LIVING counts eggs, active and reproducing animals; the window mean covers the last ${index.window} days. ` +
        "Points are runs, the line their mean and the band their range; one panel per combination of the other parameters."),
      holder),
    section("runs", "Runs", table(header, rows)),
  );
  if (state.species) redraw();
}
