// The live pages: a run started with --view is watched in headless chromium
// and new days appear without a reload; `edaphon view` serves a finished
// run and stops cleanly on Ctrl-C.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { spawn } from "node:child_process";
import { startBrowser, openPage, screenshot, edaphon, exampleWorkspace } from "./browser.mjs";

const started = [];
let browser;

after(async () => {
  await browser?.close();
  for (const { child, work } of started) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// Starts the program and resolves with the first URL it prints, on either stream.
function startWithUrl(args, work) {
  const child = spawn(edaphon, args, { cwd: work, stdio: ["ignore", "pipe", "pipe"] });
  started.push({ child, work });
  const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const url = new Promise((resolve, reject) => {
    let text = "";
    const look = (chunk) => {
      text += chunk;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) resolve(m[0]);
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    ended.then(({ code }) => reject(new Error(`edaphon ${args.join(" ")} ended (${code}) before serving: ${text}`)));
  });
  return { child, url, ended };
}

// A soil large enough that its days take a while.
function slowRun(days) {
  return exampleWorkspace((p) => {
    Object.assign(p.world.soil.dimensions, { width: 60, length: 60, depth: 8 });
    p.world.life.animals[0].ecosystemSize = 20000;
    p.world.life.animals[1].ecosystemSize = 2500;
    Object.assign(p.simulation, { runDays: days, randomSeed: 3, animalTablesPeriodicity: 0, outputDirectory: "out" });
  });
}

test("a run started with --view shows new days as they come, without a reload", async () => {
  const work = slowRun(400);
  const { child, url, ended } = startWithUrl(["run", "--view", "--view-port", "0", "--quiet"], work);
  browser = await startBrowser();
  const { page, errors } = await openPage(browser, await url);
  const first = Number(await page.$eval("body", (b) => b.dataset.days));
  await page.evaluate(() => { window.stillTheSamePage = true; });
  await page.waitForFunction((d) => Number(document.body.dataset.days) > d, { timeout: 30000 }, first);
  assert.equal(await page.evaluate(() => window.stillTheSamePage), true);
  const shownDays = await page.evaluate(() => document.getElementById("populations").data[0].x.length);
  assert.ok(shownDays > first, `the chart still has ${shownDays} days`);
  assert.equal(await page.$eval("#live", (e) => e.textContent), "live");
  await screenshot(page, "live-view", [[1366, 900, false]]);
  assert.deepEqual(errors, []);
  child.kill("SIGINT");
  const { code } = await ended;
  assert.equal(code, 130);
});

test("edaphon view serves the pages and their data, and Ctrl-C stops it with status 0", async () => {
  const work = slowRun(3);
  await new Promise((resolve, reject) => {
    const run = spawn(edaphon, ["run", "--quiet"], { cwd: work, stdio: "ignore" });
    run.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`run ended with ${code}`))));
  });
  const { child, url, ended } = startWithUrl(["view", "out", "--port", "0"], work);
  const page = await (await fetch(await url)).text();
  assert.match(page, /<script src="app\.js"><\/script>/);
  const index = await fetch(new URL("data/index.js", await url));
  assert.equal(index.status, 200);
  assert.match(await index.text(), /^edaphonData\("index",\{.*"days":3,/);
  assert.equal((await fetch(new URL("data/snap_none.js", await url))).status, 404);
  assert.equal((await fetch(new URL("/../run_params", await url))).status, 404);

  // A second server on the same port is refused, naming the port.
  const port = new URL(await url).port;
  const second = spawn(edaphon, ["view", "out", "--port", port], { cwd: work, stdio: ["ignore", "ignore", "pipe"] });
  let message = "";
  second.stderr.on("data", (chunk) => { message += chunk; });
  const refused = await new Promise((resolve) => second.on("exit", (code) => resolve(code)));
  assert.equal(refused, 1);
  assert.match(message, new RegExp(`port ${port}`));

  child.kill("SIGINT");
  const { code, signal } = await ended;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});
