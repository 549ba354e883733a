// The live pages: a run started with --view is watched in headless chromium
// and new days appear without a reload; `edaphon view` serves a finished
// run and stops cleanly on Ctrl-C.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import net from "node:net";
import os from "node:os";
import { spawn, spawnSync } from "node:child_process";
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

// Runs the program to its end in `work`.
function edaphonRunIn(work) {
  const done = spawnSync(edaphon, ["run", "--quiet"], { cwd: work, encoding: "utf8" });
  assert.equal(done.status, 0, done.stderr);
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
  assert.match(await index.text(), /^edaphonData\("index",JSON\.parse\('\{.*"days":3,/);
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

// What the server sends for a raw request, as written (no client tidies the
// path or sets the Host); resolves with the status code.
function rawStatus(port, request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(request));
    let text = "";
    socket.on("data", (c) => { text += c; const m = text.match(/^HTTP\/1\.[01] (\d+)/); if (m) { resolve(Number(m[1])); socket.destroy(); } });
    socket.on("error", reject);
    socket.setTimeout(10000, () => { socket.destroy(); reject(new Error(`no answer to ${request}`)); });
  });
}

test("view serves only its own files to its own address, and keeps answering while idle connections are held", async () => {
  const work = slowRun(2);
  edaphonRunIn(work);
  const out = path.join(work, "out");
  // A snapshot name that is a link to a file outside, of the grid's size.
  const outside = path.join(work, "outside.dat");
  fs.copyFileSync(path.join(out, "Snapshots", "Water_initial_day_0.dat"), outside);
  fs.symlinkSync(outside, path.join(out, "Snapshots", "Water_day_0.dat"));
  const { child, url, ended } = startWithUrl(["view", "out", "--port", "0"], work);
  const port = Number(new URL(await url).port);
  const get = (target, host = `127.0.0.1:${port}`) => rawStatus(port, `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
  const cases = [
    ["the page", "/report/index.html", undefined, 200],
    ["the page by the name localhost", "/report/index.html", `localhost:${port}`, 200],
    ["a foreign Host (DNS rebinding)", "/report/index.html", `attacker.example:${port}`, 403],
    ["a Host of another port", "/report/index.html", `127.0.0.1:${port + 1}`, 403],
    ["a path climbing out", "/report/../run_params", undefined, 404],
    ["a data path climbing out", "/report/data/../../run_params", undefined, 404],
    ["a run folder climbing out", "/run_0001/../report/index.html", undefined, 404],
    ["a snapshot that is a link", "/report/data/snap_Water_day_0.js", undefined, 404],
  ];
  // Every row is tried; the wrong answers are listed together.
  const wrong = [];
  for (const [label, target, host, status] of cases) {
    const answer = await get(target, host);
    if (answer !== status) wrong.push(`${label}: ${answer}, not ${status}`);
  }
  if (/Water_day_0"/.test(await (await fetch(new URL("data/index.js", await url))).text())) wrong.push("the link is listed");

  // Sixty clients that connect and say nothing do not stop the server answering.
  const idle = await Promise.all(Array.from({ length: 60 }, () => new Promise((resolve) => {
    const s = net.connect(port, "127.0.0.1", () => resolve(s));
    s.on("error", () => {});
  })));
  const t0 = Date.now();
  const answer = await get("/report/data/index.js").catch((e) => String(e));
  const waited = Date.now() - t0;
  for (const s of idle) s.destroy();
  if (answer !== 200 || waited > 8000) wrong.push(`with 60 idle connections: ${answer} after ${waited} ms`);

  // run.json says running, yet nobody holds the directory: an interrupted run.
  const manifest = JSON.parse(fs.readFileSync(path.join(out, "run.json"), "utf8"));
  fs.writeFileSync(path.join(out, "run.json"), JSON.stringify({ ...manifest, status: "running" }));
  const status = async () => (await (await fetch(new URL("data/index.js", await url))).text()).match(/"status":"(\w+)"/)[1];
  const killed = await status();
  if (killed !== "interrupted") wrong.push(`a run nobody holds: ${killed}`);
  // ...and running while a process holds its lock.
  const holder = spawn("python3", ["-c", "import fcntl,os,sys,time; fd=os.open(sys.argv[1], os.O_RDONLY); fcntl.flock(fd, fcntl.LOCK_EX); print('held', flush=True); time.sleep(60)", out],
    { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve) => holder.stdout.once("data", resolve));
  const held = await status();
  if (held !== "running") wrong.push(`a run whose directory is held: ${held}`);
  holder.kill("SIGKILL");
  assert.deepEqual(wrong, []);

  child.kill("SIGINT");
  assert.equal((await ended).code, 0);
});

test("a port that is not one is refused, naming the option", () => {
  const cases = [
    [["view", ".", "--port", "80000"], "--port"],
    [["view", ".", "--port", "-1"], "--port"],
    [["view", ".", "--port", "abc"], "--port"],
    [["view", ".", "--port", "65536"], "--port"],
    [["run", "--view", "--view-port", "80000"], "--view-port"],
  ];
  for (const [args, option] of cases) {
    const done = spawnSync(edaphon, args, { encoding: "utf8", cwd: os.tmpdir(), timeout: 10000 });
    assert.equal(done.status, 255, args.join(" "));
    assert.match(done.stderr, new RegExp(`${option} must be a port number`), args.join(" "));
  }
});

test("after a run started with --view ends, the page shows its final state and says it is over", async () => {
  const days = 15;
  const work = slowRun(days);
  const { url, ended } = startWithUrl(["run", "--view", "--view-port", "0", "--quiet"], work);
  browser ??= await startBrowser();
  const { page, errors } = await openPage(browser, await url);
  assert.equal((await ended).code, 0);
  // The server is gone only once the page has had the final state.
  assert.equal(await page.$eval("#live", (e) => e.textContent), "run over (complete)");
  assert.equal(await page.$eval("#run-status", (e) => e.textContent), "complete");
  assert.equal(Number(await page.$eval("body", (b) => b.dataset.days)), days);
  await new Promise((r) => setTimeout(r, 2500));
  assert.equal(await page.$eval("#live", (e) => e.textContent), "run over (complete)");
  assert.deepEqual(errors, []);
});
