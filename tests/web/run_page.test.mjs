// The report of a short run of the example, opened from the file system in
// headless chromium: what the charts and the soil slices show is what the
// run wrote.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { spawnSync } from "node:child_process";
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
