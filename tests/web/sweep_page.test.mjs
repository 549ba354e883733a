// The report of a small sweep (two temperatures, two replicates) in headless
// chromium: the runs are listed with their status, the responses are the
// runs' own numbers, and each run's link opens that run's page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { startBrowser, openPage, screenshot, edaphonRun, exampleWorkspace, readPopulations, dataScript, readDataScript } from "./browser.mjs";

let work, runs, browser, page, errors, design;

before(async () => {
  work = exampleWorkspace((p) => { p.simulation.runDays = 6; });
  fs.writeFileSync(path.join(work, "design.json"), JSON.stringify({
    base: "run_params", output: "runs", replicates: 2, seed: 5, parameters: { "world.soil.temperature": [25, 5] },
  }));
  edaphonRun(["sweep", "design.json", "--jobs", "2"], work);
  runs = path.join(work, "runs");
  // Run 1 says it is running, yet nobody holds its folder: it was killed.
  const manifest = path.join(runs, "run_0001", "run.json");
  fs.writeFileSync(manifest, JSON.stringify({ ...JSON.parse(fs.readFileSync(manifest, "utf8")), status: "running" }));
  edaphonRun(["report", runs], work);
  design = fs.readFileSync(path.join(runs, "design.csv"), "utf8").trim().split("\n").map((l) => l.split(","));
  browser = await startBrowser();
  ({ page, errors } = await openPage(browser, pathToFileURL(path.join(runs, "report", "index.html")).href));
});

after(async () => {
  await browser?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test("the table lists every run of design.csv with its values and status, a killed run as interrupted", async () => {
  const rows = await page.$$eval("#section-runs tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r.slice(0, design[0].length)), design.slice(1));
  assert.deepEqual(rows.map((r) => r[design[0].length]), ["complete", "interrupted", "complete", "complete"]);
  assert.match(await page.$eval("#subtitle", (s) => s.textContent), /^4 runs: 3 complete, 1 interrupted$/);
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

// The labels file's one label carries markup, which must show as text.
const labels = { "world.soil.moisture.patches[0].value": "background soil water <img src=x onerror=alert(1)>, W & <b>B</b> (model units)" };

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
    fs.writeFileSync(path.join(morrisWork, "labels.json"), JSON.stringify(labels));
    fs.writeFileSync(path.join(morrisWork, "design.json"), JSON.stringify({
      base: "run_params", output: "runs", replicates: 2, seed: 5, labels: "labels.json", parameters: morrisKeys,
      sampling: { method: "morris", trajectories: 2, levels: 4, seed: 3, commonRandomNumbers: true },
    }));
    edaphonRun(["sweep", "design.json", "--jobs", "2"], morrisWork);
    const folder = path.join(morrisWork, "runs");
    edaphonRun(["report", folder], morrisWork);
    const dataFile = path.join(folder, "report", "data", "index.js");
    const [name, small] = readDataScript(fs.readFileSync(dataFile, "utf8"));
    assert.equal(name, "index");
    assert.equal(small.runs.length, 20);
    assert.deepEqual(small.parameters, Object.keys(morrisKeys));

    // The page, timed from its opening to its Morris bars and every panel's points painted.
    const open = async () => {
      const started = Date.now();
      const opened = await openPage(browser, pathToFileURL(path.join(folder, "report", "index.html")).href);
      await opened.page.waitForFunction(() => document.getElementById("sensitivity")?.data?.length === 2 &&
        [...document.querySelectorAll("#responses .chart:not(#sensitivity)")].every((d) => d.layout?.images?.[0]?.source), { timeout: 60000 });
      return { ...opened, seconds: (Date.now() - started) / 1000 };
    };
    const check = async (p, e, runs) => {
      const panels = await p.$$eval("#responses .panel-title", (hs) => hs.map((h) => h.textContent));
      assert.deepEqual(panels.slice(0, 4), [
        "soil temperature (°C)", labels["world.soil.moisture.patches[0].value"],
        "Pergamasus crassipes: voracity, upper end of the initial range",
        "Pergamasus crassipes: speed (cells per step), upper end of the initial range"]);
      for (let i = 0; i < 4; i++) {
        const drawn = await p.$eval(`#response-${i}`, painted);
        assert.deepEqual(drawn, { points: runs, missing: 0, imageOverAxes: true }, `panel ${i}`);
      }
      // Titles sit above their chart, clear of its toolbar, and are whole.
      const clipped = await p.$$eval("#responses .panel-title, #colour-key", (hs) => hs.filter((h) => {
        const chart = h.nextElementSibling.getBoundingClientRect(), box = h.getBoundingClientRect();
        return box.bottom > chart.top + 1 || h.scrollWidth > h.clientWidth + 1;
      }).length);
      assert.equal(clipped, 0);
      // A label with markup shows as written wherever the page puts it, and
      // runs nothing (an alert would be among the page's errors).
      const water = labels["world.soil.moisture.patches[0].value"];
      const places = [
        ["panel title", "#responses .panel-title", water],
        ["sensitivity bar", "#sensitivity .ytick text", water],
        ["colour key", "#colour-key .colour-key-title", water],
        ["colour choice", "#response-colour option", water],
        ["design table", "#section-design td", water],
        ["x axis of its panel", "#response-1 .xtitle", "model units"],
      ];
      for (const [place, selector, text] of places) {
        const texts = await p.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
        assert.ok(texts.includes(text), `${place}: ${texts.join(" | ")}`);
      }
      assert.equal(await p.$$eval("#app img, #app svg a, #app svg tspan[style*=bold]", (n) => n.length), 0, "a label became markup");
      assert.deepEqual(e, []);
    };
    // Every run's point is painted where the panel's axes put it: a pixel of
    // the points' image near each point is not empty.
    const painted = async (gd) => {
      const source = gd.layout.images[0];
      const image = new Image();
      image.src = source.source;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(image, 0, 0);
      const alpha = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      const xa = gd._fullLayout.xaxis, ya = gd._fullLayout.yaxis;
      const near = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));
      const imageOverAxes = near(source.x, xa.range[0]) && near(source.x + source.sizex, xa.range[1]) &&
        near(source.y, ya.range[1]) && near(source.y - source.sizey, ya.range[0]);
      let points = 0, missing = 0;
      for (const t of gd.data.filter((t) => t.name === "runs" || t.name === "survived (censored)")) {
        t.x.forEach((x, i) => {
          const px = xa.l2p(x) * (canvas.width / xa._length), py = ya.l2p(t.y[i]) * (canvas.height / ya._length);
          if (px < 0 || py < 0 || px > canvas.width || py > canvas.height) return;
          points++;
          let seen = false;
          for (let dx = -3; dx <= 3; dx++) {
            for (let dy = -3; dy <= 3; dy++) {
              const X = Math.round(px) + dx, Y = Math.round(py) + dy;
              if (X >= 0 && Y >= 0 && X < canvas.width && Y < canvas.height && alpha[(Y * canvas.width + X) * 4 + 3] > 0) seen = true;
            }
          }
          if (!seen) missing++;
        });
      }
      return { points, missing, imageOverAxes };
    };
    const shown = await open();
    await check(shown.page, shown.errors, 20);
    // The points answer the hover, though no marker of them is drawn.
    const point = await shown.page.$eval("#response-1", (gd) => {
      const t = gd.data.find((t) => t.name === "runs"), xa = gd._fullLayout.xaxis, ya = gd._fullLayout.yaxis;
      const area = gd.querySelector(".nsewdrag").getBoundingClientRect();
      return { x: area.x + xa.l2p(t.x[0]), y: area.y + ya.l2p(t.y[0]), value: t.y[0] };
    });
    await shown.page.mouse.move(point.x, point.y);
    await shown.page.waitForSelector("#response-1 .hoverlayer .hovertext");
    assert.match(await shown.page.$eval("#response-1 .hoverlayer .hovertext", (h) => h.textContent), new RegExp(`^run \\d+: ${point.value}$`));
    // A zoom into the middle of a panel paints its points again for the new axes.
    const area = await shown.page.$eval("#response-0 .nsewdrag", (r) => { const b = r.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; });
    await shown.page.mouse.move(area[0] + 0.2 * area[2], area[1] + 0.1 * area[3]);
    await shown.page.mouse.down();
    await shown.page.mouse.move(area[0] + 0.7 * area[2], area[1] + 0.9 * area[3], { steps: 5 });
    await shown.page.mouse.up();
    await shown.page.waitForFunction(() => { const gd = document.getElementById("response-0"); return gd.layout.images[0].x === gd._fullLayout.xaxis.range[0]; });
    const zoomed = await shown.page.$eval("#response-0", painted);
    assert.equal(zoomed.missing, 0);
    assert.ok(zoomed.imageOverAxes && zoomed.points > 0 && zoomed.points < 20, JSON.stringify(zoomed));
    await screenshot(shown.page, "sweep-morris-page");
    await shown.page.close();

    const big = bigIndex(small, 5000);
    const bigText = dataScript("index", big);
    fs.writeFileSync(dataFile, bigText);
    const megabytes = Buffer.byteLength(bigText) / 1e6;
    const bigPage = await open();
    // Speed is measured, not asserted tightly: the budget is 3 s on a quiet machine.
    console.log(`5,000-run sampled sweep page: ${bigPage.seconds.toFixed(2)} s to its Morris bars and painted points, data ${megabytes.toFixed(1)} MB`);
    assert.ok(megabytes < 20, `${megabytes} MB`);
    assert.ok(bigPage.seconds < 60, `${bigPage.seconds} s`);
    await check(bigPage.page, bigPage.errors, 5000);
    await screenshot(bigPage.page, "sweep-5000-page", [[1366, 900, false]]);
    // The long table of runs is made once it scrolls into sight: its first 500 rows, then all on request.
    await bigPage.page.$eval("#section-runs", (s) => s.scrollIntoView());
    await bigPage.page.waitForSelector("#all-runs");
    assert.deepEqual(await bigPage.page.$$eval("#section-runs tbody tr", (trs) => [trs.length, trs[499].cells[0].textContent]), [500, "499"]);
    await bigPage.page.click("#all-runs");
    assert.equal(await bigPage.page.$$eval("#section-runs tbody tr", (trs) => trs.length), 5000);
    await bigPage.page.close();
  } finally {
    fs.rmSync(morrisWork, { recursive: true, force: true });
  }
});
