// The report of a short run of the example, opened from the file system in
// headless chromium: what the charts and the soil slices show is what the
// run wrote.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { spawn, spawnSync } from "node:child_process";
import { startBrowser, openPage, screenshot, edaphon, edaphonRun, exampleWorkspace, readPopulations, readSnapshot } from "./browser.mjs";

const DAYS = 12;
let work, out, browser, page, errors;

before(async () => {
  work = exampleWorkspace((p) => {
    Object.assign(p.simulation, { runDays: DAYS, saveIntermidiateVolumesPeriodicity: 4, randomSeed: 11, outputDirectory: "out" });
  });
  edaphonRun([], work);
  out = path.join(work, "out");
  edaphonRun(["report", out], work);
  browser = await startBrowser();
  ({ page, errors } = await openPage(browser, pathToFileURL(path.join(out, "report", "index.html")).href));
});

after(async () => {
  await browser?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test("the population charts hold the numbers of populations.csv, every species and stage", async () => {
  const expected = readPopulations(path.join(out, "populations.csv"));
  const shown = await page.evaluate(() =>
    ["populations", "deaths"].flatMap((id) => document.getElementById(id).data.map((t) => ({ ...t.meta, x: [...t.x], y: [...t.y] }))));
  assert.deepEqual(new Set(shown.map((t) => `${t.species}|${t.stage}`)), new Set(expected.keys()));
  for (const trace of shown) {
    const counts = expected.get(`${trace.species}|${trace.stage}`);
    assert.deepEqual(trace.x, counts.map((_, day) => day), `${trace.species} ${trace.stage}: days`);
    assert.deepEqual(trace.y, counts, `${trace.species} ${trace.stage}: counts`);
  }
});

// Shows a field at one frame of the day slider and depth, and waits for the slices.
async function showSlice(field, frameLabel, depth) {
  await page.select("#field", field);
  const frame = await page.evaluate((label) => {
    const slider = document.getElementById("day-slider");
    for (let i = 0; i <= Number(slider.max); i++) {
      slider.value = i;
      slider.dispatchEvent(new Event("input"));
      if (document.getElementById("frame-label").textContent === label) return i;
    }
    return -1;
  }, frameLabel);
  assert.notEqual(frame, -1, `no frame "${frameLabel}" for ${field}`);
  await page.evaluate((k) => {
    const s = document.getElementById("depth-slider");
    s.value = k;
    s.dispatchEvent(new Event("input"));
  }, depth);
  await page.waitForFunction((f, k) => (document.getElementById("section-soil").dataset.drawn ?? "").endsWith(`|${f}|${k}`),
    { timeout: 10000 }, field, depth);
  return page.evaluate(() => document.getElementById("slice-z").data[0].z.map((row) => [...row]));
}

function horizontalPlane(values, width, length, z) {
  return Array.from({ length }, (_, y) => Array.from({ length: width }, (_, x) => values[(z * length + y) * width + x]));
}

test("the slice at a day and a depth is the snapshot's plane, and the day slider moves it", async () => {
  const { width, length } = JSON.parse(fs.readFileSync(path.join(work, "run_params"), "utf8")).world.soil.dimensions;
  const cases = [
    ["fungus:Mortierella alpina", "end of day 7", 2, "Fungus_Mortierella_alpina_day_7.dat"],
    ["fungus:Mortierella alpina", "end of day 11", 2, "Fungus_Mortierella_alpina_day_11.dat"],
    ["fungus:Trichoderma viride", "before day 0", 0, "Fungus_initial_Trichoderma_viride_day_0.dat"],
    ["animal:Folsomia candida", "end of day 3", 1, "Animal_Folsomia_candida_day_3.dat"],
  ];
  let previous = null;
  for (const [field, label, depth, file] of cases) {
    const shown = await showSlice(field, label, depth);
    const snapshot = readSnapshot(path.join(out, "Snapshots", file));
    const values = field.startsWith("animal:") ? new Uint32Array(snapshot.buffer) : snapshot;
    assert.deepEqual(shown, horizontalPlane(values, Number(width), Number(length), depth), `${field} ${label} z=${depth}`);
    if (previous) assert.notDeepEqual(shown, previous, `${label} looks like the frame before`);
    previous = shown;
  }
});

test("the per-day tables give the living animals of each cell", async () => {
  const shown = await showSlice("table:Folsomia candida", "end of day 5", 0);
  const lines = fs.readFileSync(path.join(out, "animals_each_day_end", "animals_day_5.txt"), "utf8").trim().split("\n").slice(1);
  let expected = 0;
  for (const line of lines) {
    const [, species, , , z, state] = line.split("\t");
    if (species === "Folsomia candida" && z === "0" && (state === "1" || state === "4")) expected++;
  }
  assert.ok(expected > 0);
  assert.equal(shown.flat().reduce((a, b) => a + b, 0), expected);
});

test("no console errors, and screenshots at a laptop's and a phone's width", async () => {
  await screenshot(page, "run-page");
  assert.deepEqual(errors, []);
});

test("report refuses what is not a run or a sweep, naming it", () => {
  const empty = fs.mkdtempSync(path.join(work, "empty-"));
  const cases = [
    [path.join(work, "absent"), /absent: not a directory/],
    [empty, /neither a run's output directory .* nor a sweep's folder/],
  ];
  for (const [dir, message] of cases) {
    const done = spawnSync(edaphon, ["report", dir], { encoding: "utf8" });
    assert.equal(done.status, 255, dir);
    assert.match(done.stderr, message);
    assert.equal(fs.existsSync(path.join(dir, "report")), false);
  }
});

// Species names are any text without "/" or controls: markup characters,
// quotes, brackets and accents must reach every chart as text, and the
// snapshots named after them must load, from the files and from the server.
test("names with markup, quotes and accents show as text everywhere, and their snapshots load", async () => {
  const names = {
    "Mortierella alpina": "Mortierella alpína \"(<b>bold",
    "Folsomia candida": "Folsomia <a href=#x>click",
    "Pergamasus crassipes": "Pergamasus 'q' & <i>it",
  };
  const named = exampleWorkspace((p) => {
    Object.assign(p.simulation, { runDays: 4, saveIntermidiateVolumesPeriodicity: 2, randomSeed: 5, outputDirectory: "out" });
    let text = JSON.stringify(p);
    for (const [from, to] of Object.entries(names)) text = text.split(from).join(JSON.stringify(to).slice(1, -1));
    Object.assign(p, JSON.parse(text));
  });
  try {
    edaphonRun([], named);
    const dir = path.join(named, "out");
    edaphonRun(["report", dir], named);
    const server = spawn(edaphon, ["view", dir, "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
    const served = await new Promise((resolve) => {
      let said = "";
      server.stdout.on("data", (c) => { said += c; const m = said.match(/http:\/\/\S+/); if (m) resolve(m[0]); });
    });
    try {
      for (const url of [pathToFileURL(path.join(dir, "report", "index.html")).href, served]) {
        const { page: named, errors: namedErrors } = await openPage(browser, url);
        const shown = await named.evaluate(() => ({
          legends: [...document.querySelectorAll("#populations .legendtext, #fungi .legendtext")].map((e) => e.textContent),
          ticks: [...document.querySelectorAll("#predation .xtick text, #predation .ytick text")].map((e) => e.textContent),
          markup: document.querySelectorAll("#app svg a, #app svg tspan[style*=bold], #app svg tspan[style*=italic]").length,
          fields: [...document.querySelectorAll("#field option")].map((o) => o.textContent),
        }));
        assert.ok(shown.legends.includes(`${names["Folsomia candida"]} · active`), shown.legends.join(" | "));
        assert.ok(shown.legends.includes(names["Mortierella alpina"]), shown.legends.join(" | "));
        assert.ok(shown.ticks.includes(names["Pergamasus crassipes"]), shown.ticks.join(" | "));
        assert.equal(shown.markup, 0, "a name became markup in a chart");
        assert.ok(shown.fields.includes(`Fungus: ${names["Mortierella alpina"]}`), shown.fields.join(" | "));
        // Every snapshot of the fungus loads and is drawn.
        const field = `fungus:${names["Mortierella alpina"]}`;
        await named.select("#field", field);
        const frames = await named.$eval("#day-slider", (s) => Number(s.max) + 1);
        for (let i = 0; i < frames; i++) {
          await named.evaluate((k) => { const s = document.getElementById("day-slider"); s.value = k; s.dispatchEvent(new Event("input")); }, i);
          await named.waitForFunction((f) => (document.getElementById("section-soil").dataset.drawn ?? "").includes(`|${f}|`),
            { timeout: 10000 }, field);
        }
        if (url === served) await screenshot(named, "names-as-text", [[1366, 900, false]]);
        assert.deepEqual(namedErrors, []);
        await named.close();
      }
    } finally {
      server.kill("SIGINT");
    }
  } finally {
    fs.rmSync(named, { recursive: true, force: true });
  }
});

// Damaged or foreign files of a run directory: refused naming the file and
// line, or left out with a warning; never a runaway or a page that fails.
test("report on damaged files: refused naming them, or left out with a warning", () => {
  const outside = path.join(work, "outside.dat");
  fs.copyFileSync(path.join(out, "Snapshots", "Water_initial_day_0.dat"), outside);
  const cases = [
    ["a day far beyond the table", (d) => fs.appendFileSync(path.join(d, "populations.csv"), "2000000000,Folsomia candida,ACTIVE,1\n"),
      1, /populations\.csv, line \d+: the day "2000000000"/],
    ["a per-day table of an overflowing day", (d) => fs.writeFileSync(path.join(d, "animals_each_day_end", "animals_day_99999999999.txt"), "x\n"),
      0, /Warning: .*animals_day_99999999999\.txt is not a per-day table of this run/],
    ["a file of no known table name", (d) => fs.writeFileSync(path.join(d, "animals_each_day_end", "animals_day_x.txt"), "x\n"),
      0, /^$/],
    ["a snapshot that is a link to a file outside", (d) => fs.symlinkSync(outside, path.join(d, "Snapshots", "Water_day_1.dat")),
      0, /Warning: .*Water_day_1\.dat is not a regular file .* left out/],
  ];
  for (const [label, damage, status, message] of cases) {
    const dir = fs.mkdtempSync(path.join(work, "damaged-"));
    fs.cpSync(out, dir, { recursive: true });
    fs.rmSync(path.join(dir, "report"), { recursive: true, force: true });
    damage(dir);
    const done = spawnSync(edaphon, ["report", dir], { encoding: "utf8" });
    assert.equal(done.status, status, `${label}: ${done.stderr}`);
    assert.match(done.stderr, message, label);
    if (status === 0) assert.equal(fs.readdirSync(path.join(dir, "report", "data")).includes("snap_Water_day_1.js"), false, label);
  }
});
