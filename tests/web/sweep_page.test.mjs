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
  assert.deepEqual(values.find((r) => r[0] === "world.soil.temperature")?.[1], "5, 25");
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
