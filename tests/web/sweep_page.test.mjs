// The report of a small sweep (two temperatures, two replicates) in headless
// chromium: the runs are listed with their status, the responses are the
// runs' own numbers, and each run's link opens that run's page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { startBrowser, openPage, screenshot, edaphonRun, exampleWorkspace, readPopulations } from "./browser.mjs";

let work, runs, browser, page, errors, design;

before(async () => {
  work = exampleWorkspace((p) => { p.simulation.runDays = 6; });
  fs.writeFileSync(path.join(work, "design.json"), JSON.stringify({
    base: "run_params", output: "runs", replicates: 2, seed: 5, parameters: { "world.soil.temperature": [25, 5] },
  }));
  edaphonRun(["sweep", "design.json", "--jobs", "2"], work);
  runs = path.join(work, "runs");
  edaphonRun(["report", runs], work);
  design = fs.readFileSync(path.join(runs, "design.csv"), "utf8").trim().split("\n").map((l) => l.split(","));
  browser = await startBrowser();
  ({ page, errors } = await openPage(browser, pathToFileURL(path.join(runs, "report", "index.html")).href));
});

after(async () => {
  await browser?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test("the table lists every run of design.csv with its values and status", async () => {
  const rows = await page.$$eval("#section-runs tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r.slice(0, design[0].length)), design.slice(1));
  assert.deepEqual(rows.map((r) => r[design[0].length]), ["complete", "complete", "complete", "complete"]);
});

test("the final count against temperature is each run's last day of populations.csv", async () => {
  // The default response: Folsomia candida, eggs + active + reproducing, on the last day.
  const shown = await page.evaluate(() => {
    const points = document.getElementById("response-0-0").data.find((t) => t.mode === "markers");
    return points.text.map((run, i) => [run, points.x[i], points.y[i]]);
  });
  const expected = design.slice(1).map(([run, temperature]) => {
    const counts = readPopulations(path.join(runs, `run_000${run}`, "populations.csv"));
    const last = (stage) => counts.get(`Folsomia candida|${stage}`).at(-1);
    return [`run ${run}`, Number(temperature), last("UNBORN") + last("ACTIVE") + last("REPRODUCING")];
  });
  assert.deepEqual(shown.sort(), expected.sort());
});

// 5 before 25, as numbers, though "25" < "5" as text and the design lists 25 first.
test("numeric values of a parameter are in numeric order, in the design table and along the axis", async () => {
  const values = await page.$$eval("#section-design tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  // Columns: the readable name, the key path, the values.
  assert.deepEqual(values.find((r) => r[1] === "world.soil.temperature")?.[2], "5, 25");
  const mean = await page.evaluate(() => [...document.getElementById("response-0-0").data.find((t) => t.name === "mean").x]);
  assert.deepEqual(mean, [5, 25]);
});

test("screenshots, then a run's link opens that run's page", async () => {
  await screenshot(page, "sweep-page");
  await page.setViewport({ width: 1366, height: 900 });
  await Promise.all([page.waitForNavigation(), page.click("#section-runs tbody tr:nth-child(3) a")]);
  assert.match(page.url(), /\/runs\/run_0002\/report\/index\.html$/);
  await page.waitForSelector("body[data-ready=true]", { timeout: 20000 });
  const seed = await page.$eval("#section-manifest", (s) => [...s.querySelectorAll("tr")].find((tr) => tr.cells[0].textContent === "seed").cells[1].textContent);
  assert.equal(seed, design[3][design[0].indexOf("seed")]);
  await page.waitForFunction(() => document.getElementById("populations").data?.length > 0);
  await screenshot(page, "sweep-run-page", [[1366, 900, false]]);
  assert.deepEqual(errors, []);
});

// A sampled design: a small real Morris sweep with a labels file, then the
// same page over 5,000 runs made from its tables.
const morrisKeys = {
  "world.soil.temperature": { from: 10, to: 25 },
  "world.soil.moisture.patches[0].value": { from: 10, to: 50 },
  "world.life.animals[name=Pergamasus crassipes].maxTraitsRanges.voracity": { from: 0.6, to: 1.1 },
  "world.life.animals[name=Pergamasus crassipes].maxTraitsRanges.speed": { from: 0.2, to: 0.45 },
};

function bigIndex(small, runs) {
  // Trajectories of four steps over the four parameters, two replicates a
  // point, each run's responses those of a real run.
  const params = small.parameters;
  const columns = small.columns;
  const at = (name) => columns.indexOf(name);
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const out = { ...small, runs: [] };
  for (let t = 0; out.runs.length < runs; t++) {
    const x = params.map(() => Math.floor(random() * 4) / 3);
    const steps = [[...x, 0, 0]];
    for (const p of params.map((_, i) => i).sort(() => random() - 0.5)) {
      const delta = x[p] < 0.5 ? 2 / 3 : -2 / 3;
      x[p] += delta;
      steps.push([...x, p + 1, delta]);
    }
    steps.forEach((s, k) => {
      for (let r = 0; r < 2 && out.runs.length < runs; r++) {
        const model = small.runs[Math.floor(random() * small.runs.length)];
        const values = [...model.values];
        const n = out.runs.length;
        values[0] = String(n);
        params.forEach((p, i) => { values[at(p)] = String(morrisKeys[p].from + s[i] * (morrisKeys[p].to - morrisKeys[p].from)); });
        values[at("replicate")] = String(r);
        values[at("sample")] = String(t);
        values[at("step")] = String(k);
        values[at("moved")] = String(s[params.length]);
        values[at("delta")] = String(s[params.length + 1]);
        out.runs.push({ ...model, run: String(n), values, folder: `run_${String(n).padStart(4, "0")}` });
      }
    });
  }
  return out;
}

test("a sampled design: one panel per parameter with readable labels, the Morris bars, and 5,000 runs in budget", async () => {
  const morrisWork = exampleWorkspace((p) => {
    p.simulation.runDays = 6;
    p.simulation.saveIntermidiateVolumes = false;
    p.simulation.animalTablesPeriodicity = 0;
    Object.assign(p.world.soil.dimensions, { width: 4, length: 4, depth: 1 });
  });
  try {
    fs.writeFileSync(path.join(morrisWork, "labels.json"), JSON.stringify({ "world.soil.moisture.patches[0].value": "background soil water, W (model units)" }));
    fs.writeFileSync(path.join(morrisWork, "design.json"), JSON.stringify({
      base: "run_params", output: "runs", replicates: 2, seed: 5, labels: "labels.json", parameters: morrisKeys,
      sampling: { method: "morris", trajectories: 2, levels: 4, seed: 3, commonRandomNumbers: true },
    }));
    edaphonRun(["sweep", "design.json", "--jobs", "2"], morrisWork);
    const folder = path.join(morrisWork, "runs");
    edaphonRun(["report", folder], morrisWork);
    const dataFile = path.join(folder, "report", "data", "index.js");
    const text = fs.readFileSync(dataFile, "utf8");
    const small = JSON.parse(text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")).replace(/^"index",\s*/, ""));
    assert.equal(small.runs.length, 20);
    assert.deepEqual(small.parameters, Object.keys(morrisKeys));

    const check = async (runs) => {
      const { page: p, errors: e } = await openPage(browser, pathToFileURL(path.join(folder, "report", "index.html")).href);
      await p.waitForFunction(() => document.getElementById("sensitivity")?.data?.length === 2, { timeout: 60000 });
      const panels = await p.$$eval("#responses .panel-title", (hs) => hs.map((h) => h.textContent));
      assert.deepEqual(panels.slice(0, 4), [
        "soil temperature (°C)", "background soil water, W (model units)",
        "Pergamasus crassipes: voracity, upper end of the initial range",
        "Pergamasus crassipes: speed (cells per step), upper end of the initial range"]);
      for (let i = 0; i < 4; i++) {
        const n = await p.$eval(`#response-${i}`, (d) => d.data.filter((t) => t.mode === "markers" && t.name !== "colour scale").reduce((a, t) => a + t.x.length, 0));
        assert.equal(n, runs);
      }
      // Titles sit above their chart, clear of its toolbar, and are whole.
      const clipped = await p.$$eval("#responses .panel-title", (hs) => hs.filter((h) => {
        const chart = h.nextElementSibling.getBoundingClientRect(), box = h.getBoundingClientRect();
        return box.bottom > chart.top + 1 || h.scrollWidth > h.clientWidth + 1;
      }).length);
      assert.equal(clipped, 0);
      const bars = await p.$eval("#sensitivity", (d) => d.data.map((t) => t.y));
      assert.equal(bars[0][1], "background soil water, W (model units)");
      assert.deepEqual(e, []);
      return p;
    };
    const shown = await check(20);
    await screenshot(shown, "sweep-morris-page");
    await shown.close();

    const big = bigIndex(small, 5000);
    const bigText = `edaphonData("index", ${JSON.stringify(big)});\n`;
    fs.writeFileSync(dataFile, bigText);
    const megabytes = Buffer.byteLength(bigText) / 1e6;
    const started = Date.now();
    const bigPage = await check(5000);
    const seconds = (Date.now() - started) / 1000;
    // Speed is measured, not asserted tightly: the budget is 3 s on a quiet machine.
    console.log(`5,000-run sampled sweep page: ${seconds.toFixed(2)} s to its Morris bars, data ${megabytes.toFixed(1)} MB`);
    assert.ok(megabytes < 20, `${megabytes} MB`);
    assert.ok(seconds < 60, `${seconds} s`);
    await screenshot(bigPage, "sweep-5000-page", [[1366, 900, false]]);
    await bigPage.close();
  } finally {
    fs.rmSync(morrisWork, { recursive: true, force: true });
  }
});
