// Starts Debian's chromium headless through puppeteer-core and gathers what
// the page says on its console, so every test can insist on no errors.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

// The npm packages live in web/ (installed there by scripts/install-deps.sh).
const require = createRequire(path.resolve(here, "../../web/package.json"));
const puppeteer = require("puppeteer-core");

export const chromiumPath = process.env.EDAPHON_CHROMIUM ?? "/usr/bin/chromium";
export const edaphon = process.env.EDAPHON_BINARY ?? path.resolve(here, "../../build/edaphon");
export const artefacts = process.env.EDAPHON_ARTEFACTS ?? path.resolve(here, "../../build/web-artefacts");

export async function startBrowser() {
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    // Root in a container has no user namespace for chromium's sandbox.
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--allow-file-access-from-files"],
  });
}

// A page whose console errors, uncaught exceptions and dialogs are collected.
export async function openPage(browser, url, { width = 1366, height = 900, mobile = false } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) errors.push(`${r.status()} for ${r.url()}`); });
  // A dialog is markup or script that ran where text was meant.
  page.on("dialog", (d) => { errors.push(`dialog: ${d.message()}`); d.dismiss().catch(() => {}); });
  await page.setViewport({ width, height, isMobile: mobile, deviceScaleFactor: 1 });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready=true]", { timeout: 20000 });
  return { page, errors };
}

export async function screenshot(page, name, widths = [[1366, 900, false], [390, 844, true]]) {
  fs.mkdirSync(artefacts, { recursive: true });
  for (const [width, height, mobile] of widths) {
    await page.setViewport({ width, height, isMobile: mobile, deviceScaleFactor: 1 });
    await new Promise((r) => setTimeout(r, 600));
    await page.screenshot({ path: path.join(artefacts, `${name}-${width}.png`), fullPage: true });
  }
}

// Runs the program to its end; throws with its standard error when it fails.
export function edaphonRun(args, cwd) {
  const done = spawnSync(edaphon, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  if (done.status !== 0) throw new Error(`edaphon ${args.join(" ")} ended with ${done.status}: ${done.stderr}`);
  return done.stdout;
}

// The shipped example with changes to its simulation block, in a new folder.
export function exampleWorkspace(change) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "edaphon-web-"));
  const params = JSON.parse(fs.readFileSync(path.resolve(here, "../../examples/run_params"), "utf8"));
  change(params);
  fs.writeFileSync(path.join(work, "run_params"), JSON.stringify(params, null, 2));
  return work;
}

// populations.csv as a map "species|stage" -> counts by day.
export function readPopulations(file) {
  const series = new Map();
  const lines = fs.readFileSync(file, "utf8").trim().split("\n").slice(1);
  for (const line of lines) {
    const m = line.match(/^(\d+),("(?:[^"]|"")*"|[^,]*),([A-Z]+),(\d+)$/);
    const species = m[2].startsWith('"') ? m[2].slice(1, -1).replaceAll('""', '"') : m[2];
    const key = `${species}|${m[3]}`;
    if (!series.has(key)) series.set(key, []);
    series.get(key)[Number(m[1])] = Number(m[4]);
  }
  return series;
}

export function readSnapshot(file) {
  const bytes = fs.readFileSync(file);
  return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}

// A report's data file as the program writes it: JSON in a string literal,
// handed to the page by name.
export function dataScript(name, data) {
  const text = JSON.stringify(data).replace(/[\\']/g, (c) => `\\${c}`);
  return `edaphonData(${JSON.stringify(name)},JSON.parse('${text}'));\n`;
}

// [name, data] of a data file, run as the page runs it.
export function readDataScript(text) {
  let handed = null;
  // Copied out of the script's own realm, whose arrays are not this one's.
  vm.runInNewContext(text, { edaphonData: (name, data) => { handed = [name, structuredClone(data)]; } });
  return handed;
}
