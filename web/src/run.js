import Plotly from "plotly.js-cartesian-dist-min";
import { load, floats, live } from "./data.js";
import { el, select, slider, table, section, plain } from "./dom.js";

const config = { responsive: true, displaylogo: false, displayModeBar: "hover" };
const margin = { l: 60, r: 20, t: 30, b: 45 };

// What the reader chose; kept when the page is redrawn with new days.
const state = { log: false, field: null, frame: null, frameCount: 0, z: 0, x: 0, y: 0, traitSpecies: null, trait: "body", playing: null };

const standingStages = ["UNBORN", "ACTIVE", "REPRODUCING"];

function populationTraces(index, stages) {
  const traces = [];
  for (const species of index.populations.species) {
    for (const stage of stages) {
      const series = species.stages[stage];
      if (!series) continue;
      traces.push({
        type: "scatter", mode: "lines", name: `${plain(species.name)} · ${stage.toLowerCase()}`,
        x: series.days, y: series.values, meta: { species: species.name, stage },
        hovertemplate: "day %{x}: %{y}<extra>%{fullData.name}</extra>",
      });
    }
  }
  return traces;
}

function countAxis(title) {
  return { title: { text: title }, type: state.log ? "log" : "linear", rangemode: "tozero" };
}

function drawPopulations(index) {
  const dayAxis = { title: { text: "day" } };
  const legend = { orientation: "h", y: -0.25 };
  Plotly.react("populations", populationTraces(index, standingStages),
    { margin, xaxis: dayAxis, yaxis: countAxis("individuals (end of day)"), legend, title: { text: "Standing stocks", font: { size: 13 } } }, config);
  Plotly.react("deaths", populationTraces(index, index.populations.deathStages),
    { margin, xaxis: dayAxis, yaxis: countAxis("deaths per day"), legend, title: { text: "Daily deaths", font: { size: 13 } } }, config);
}

function drawFungi(index) {
  const traces = index.fungi.map((f) => ({
    type: "scatter", mode: "lines", name: plain(f.name), x: f.days, y: f.values,
    hovertemplate: "day %{x}: %{y}<extra>%{fullData.name}</extra>",
  }));
  Plotly.react("fungi", traces, {
    margin, xaxis: { title: { text: "day" } }, yaxis: { title: { text: "biomass summed over all cells" }, rangemode: "tozero" },
    legend: { orientation: "h", y: -0.25 },
  }, config);
}

function drawPredation(index) {
  const m = index.predation;
  if (!m || m.species.length === 0) return;
  Plotly.react("predation", [{
    type: "heatmap", x: m.species.map(plain), y: m.species.map(plain), z: m.kills, colorscale: "YlOrRd", reversescale: true,
    texttemplate: "%{z:,d}", hovertemplate: "%{y} killed %{z:,d} %{x}<extra></extra>",
    colorbar: { title: { text: "kills since day 0" } },
  }], {
    margin: { l: 150, r: 20, t: 20, b: 110 },
    xaxis: { title: { text: "prey" }, automargin: true }, yaxis: { title: { text: "predator" }, autorange: "reversed", automargin: true },
  }, config);
}

// The fields of the soil view: each a list of frames (a state of the soil at
// some day) that load their volume on demand.
function soilFields(index) {
  const fields = new Map();
  const add = (key, label, unit, frame) => {
    if (!fields.has(key)) fields.set(key, { key, label, unit, frames: [] });
    fields.get(key).frames.push(frame);
  };
  for (const s of index.snapshots) {
    const when = s.moment === "initial" ? "before day 0" : s.moment === "final" ? `final (after day ${s.day - 1})` : `end of day ${s.day}`;
    const frame = { label: when, day: s.day, source: `snap_${s.file}`, part: null };
    if (s.kind === "water") add("water", "Water", "water per cell", frame);
    else if (s.kind === "fungus") add(`fungus:${s.species}`, `Fungus: ${s.species}`, "fungal biomass per cell", frame);
    else add(`animal:${s.species}`, `${s.species}: active animals (snapshots)`, "active animals per cell", frame);
  }
  const speciesNames = index.populations.species.map((s) => s.name);
  for (const name of speciesNames) {
    for (const day of index.animalDays) {
      add(`table:${name}`, `${name}: living animals (per-day tables)`, "active and reproducing animals per cell",
        { label: `end of day ${day}`, day, source: `animals_${day}`, part: name });
    }
  }
  return [...fields.values()];
}

async function volumeOf(frame) {
  const data = await load(frame.source);
  const raw = frame.part === null ? data.values : data.species[frame.part];
  const size = data.width * data.length * data.depth;
  const values = raw ? floats(raw) : new Float32Array(size);
  return { width: data.width, length: data.length, depth: data.depth, pool: data.pool, values };
}

function sliceHeatmap(title, x, y, z, xTitle, yTitle, unit, zmax, reverseY) {
  return {
    data: [{ type: "heatmap", x, y, z, zmin: 0, zmax, colorscale: "Viridis",
      colorbar: { title: { text: unit, side: "right" }, thickness: 12 },
      hovertemplate: `${xTitle.split(" ")[0]} %{x}, ${yTitle.split(" ")[0]} %{y}: %{z}<extra></extra>` }],
    layout: { margin: { l: 55, r: 10, t: 30, b: 45 }, title: { text: title, font: { size: 13 }, x: 0.02, xanchor: "left" },
      xaxis: { title: { text: xTitle }, constrain: "domain" },
      yaxis: { title: { text: yTitle }, autorange: reverseY ? "reversed" : true, scaleanchor: reverseY ? undefined : "x" } },
  };
}

let soilToken = 0;

async function drawSoil(fields) {
  const token = ++soilToken;
  const field = fields.find((f) => f.key === state.field);
  if (!field) return;
  const frame = field.frames[state.frame];
  document.getElementById("frame-label").textContent = frame.label;
  const v = await volumeOf(frame);
  if (token !== soilToken) return;
  const W = v.width, L = v.length, D = v.depth, p = v.pool;
  const zk = Math.min(state.z, D - 1);
  const yj = Math.min(Math.floor(state.y / p), L - 1);
  const xi = Math.min(Math.floor(state.x / p), W - 1);
  const at = (x, y, z) => v.values[(z * L + y) * W + x];
  let zmax = 0;
  for (const value of v.values) if (value > zmax) zmax = value;
  const xs = Array.from({ length: W }, (_, i) => i * p);
  const ys = Array.from({ length: L }, (_, j) => j * p);
  const zs = Array.from({ length: D }, (_, k) => k);
  const pooled = p > 1 ? ` (blocks of ${p}×${p} cells, mean)` : "";
  const unit = field.unit + pooled;
  const horizontal = ys.map((_, j) => xs.map((_, i) => at(i, j, zk)));
  const alongX = zs.map((_, k) => xs.map((_, i) => at(i, yj, k)));
  const alongY = zs.map((_, k) => ys.map((_, j) => at(xi, j, k)));
  const plots = [
    ["slice-z", sliceHeatmap(`horizontal plane at depth z = ${zk}`, xs, ys, horizontal, "x (cell)", "y (cell)", unit, zmax, false)],
    ["slice-y", sliceHeatmap(`vertical plane at y = ${yj * p}`, xs, zs, alongX, "x (cell)", "z (cell, depth)", unit, zmax, true)],
    ["slice-x", sliceHeatmap(`vertical plane at x = ${xi * p}`, ys, zs, alongY, "y (cell)", "z (cell, depth)", unit, zmax, true)],
  ];
  for (const [id, plot] of plots) await Plotly.react(id, plot.data, plot.layout, config);
  if (token === soilToken) document.getElementById("section-soil").dataset.drawn = `${frame.source}|${field.key}|${zk}`;
}

function soilSection(index) {
  const fields = soilFields(index);
  if (fields.length === 0) return section("soil", "The soil", el("p", { class: "note" }, "No snapshots and no per-day animal tables."));
  if (!fields.some((f) => f.key === state.field)) state.field = fields[0].key;
  const field = () => fields.find((f) => f.key === state.field);
  // A reader on the latest frame follows a running run to its new ones.
  const following = state.frame === null || state.frame >= state.frameCount - 1;
  if (following || state.frame >= field().frames.length) state.frame = field().frames.length - 1;
  state.frameCount = field().frames.length;
  const { width, length, depth } = index.grid;
  const redraw = () => drawSoil(fields).catch(showError);
  const frameSlider = slider("day-slider", 0, field().frames.length - 1, state.frame, (i) => { state.frame = i; redraw(); }, "day");
  const play = el("button", { id: "play", type: "button", onclick: () => {
    if (state.playing) { clearInterval(state.playing); state.playing = null; play.textContent = "▶ play"; return; }
    play.textContent = "❚❚ pause";
    state.playing = setInterval(() => {
      state.frame = (state.frame + 1) % field().frames.length;
      document.getElementById("day-slider").value = state.frame;
      redraw();
    }, 800);
  } }, state.playing ? "❚❚ pause" : "▶ play");
  const controls = el("div", { class: "controls" },
    select("field", fields.map((f) => ({ value: f.key, label: f.label })), state.field, (key) => {
      state.field = key;
      state.frame = field().frames.length - 1;
      state.frameCount = field().frames.length;
      const s = document.getElementById("day-slider");
      s.max = field().frames.length - 1;
      s.value = state.frame;
      redraw();
    }, "show"),
    frameSlider, el("span", { id: "frame-label", class: "note" }), play,
    slider("depth-slider", 0, depth - 1, state.z, (k) => { state.z = k; redraw(); }, "depth z"),
    slider("y-slider", 0, length - 1, state.y, (j) => { state.y = j; redraw(); }, "y"),
    slider("x-slider", 0, width - 1, state.x, (i) => { state.x = i; redraw(); }, "x"));
  const s = section("soil", `The soil: ${width} × ${length} × ${depth} cells`, controls,
    el("div", { class: "grid3" }, el("div", { id: "slice-z", class: "chart" }), el("div", { id: "slice-y", class: "chart" }),
      el("div", { id: "slice-x", class: "chart" })),
    el("p", { class: "note" }, "Cells are numbered from 0; z grows with depth. One colour scale per volume, from 0 to its largest value."));
  queueMicrotask(redraw);
  return s;
}

async function drawTraits(index) {
  const data = await load("traits", { fresh: live });
  const speciesNames = Object.keys(data.species);
  const holder = document.getElementById("traits-body");
  if (!holder) return;
  holder.replaceChildren();
  if (speciesNames.length === 0) {
    holder.append(el("p", { class: "note" }, "No living animals in the per-day tables."));
    return;
  }
  if (!speciesNames.includes(state.traitSpecies)) state.traitSpecies = speciesNames[0];
  const draw = () => {
    const t = data.species[state.traitSpecies]?.[state.trait];
    if (!t) { Plotly.purge("traits"); return; }
    const band = (lo, hi, name, opacity) => [
      { x: t.days, y: t.q[lo], mode: "lines", line: { width: 0 }, showlegend: false, hoverinfo: "skip" },
      { x: t.days, y: t.q[hi], mode: "lines", line: { width: 0 }, fill: "tonexty", fillcolor: `rgba(107,79,42,${opacity})`, name },
    ];
    Plotly.react("traits", [...band(0, 4, "5–95 %", 0.18), ...band(1, 3, "25–75 %", 0.35),
      { x: t.days, y: t.q[2], mode: "lines", line: { color: "#6b4f2a" }, name: "median" }], {
      margin, xaxis: { title: { text: "day" } }, yaxis: { title: { text: `${plain(state.trait)} (living animals)` } },
      legend: { orientation: "h", y: -0.25 },
    }, config);
  };
  holder.append(el("div", { class: "controls" },
    select("trait-species", speciesNames, state.traitSpecies, (v) => { state.traitSpecies = v; draw(); }, "species"),
    select("trait", index.traits, state.trait, (v) => { state.trait = v; draw(); }, "trait")),
  el("div", { id: "traits", class: "chart" }));
  draw();
}

function manifestSection(index) {
  const m = index.manifest ?? {};
  const rows = [
    ["version", m.version], ["commit", m.commit], ["seed", m.seed],
    ["overrides", (m.overrides ?? []).join("  ") || "none"],
    ["status", el("span", { class: `status-${m.status}`, id: "run-status" }, m.status ?? "unknown",
      m.status === "interrupted" ? ` (stopped without finishing; last checkpoint ${m.lastCheckpoint ?? "none"})` : "")],
    ["days", `${m.daysCompleted ?? index.days} of ${m.daysRequested ?? "?"}`],
    ["started", m.started], ["finished", m.finished ?? "—"],
  ];
  return section("manifest", "The run", table(["", ""], rows.map(([k, v]) => [el("b", {}, k), v ?? "—"])));
}

export function showError(error) {
  console.error(error);
  const app = document.getElementById("app");
  app.prepend(el("p", { class: "note", style: "color:#b71c1c" }, String(error)));
}

export function renderRun(index) {
  const app = document.getElementById("app");
  document.title = `edaphon run — ${index.manifest?.status ?? ""}`;
  document.getElementById("title").textContent = "edaphon run";
  document.getElementById("subtitle").textContent = `${index.days} days`;
  document.body.dataset.days = index.days;
  const logSwitch = el("label", {}, el("input", { id: "log-scale", type: "checkbox", checked: state.log,
    onchange: (e) => { state.log = e.target.checked; drawPopulations(index); } }), "log scale");
  const parts = [
    manifestSection(index),
    section("populations", "Populations by species and stage", el("div", { class: "controls" }, logSwitch),
      el("div", { class: "grid2" }, el("div", { id: "populations", class: "chart" }), el("div", { id: "deaths", class: "chart" }))),
    section("fungi", "Fungal biomass by species", el("div", { id: "fungi", class: "chart small" })),
  ];
  if (index.predation) parts.push(section("predation", "Predation matrix", el("div", { id: "predation", class: "chart" })));
  parts.push(soilSection(index));
  if (index.animalDays.length > 0) {
    parts.push(section("traits", "Traits of the living animals over the days (quantiles)", el("div", { id: "traits-body" }, "Loading…")));
  }
  app.replaceChildren(...parts);
  drawPopulations(index);
  drawFungi(index);
  drawPredation(index);
  if (index.animalDays.length > 0) drawTraits(index).catch(showError);
}
