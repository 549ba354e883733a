import { load, live } from "./data.js";
import { renderRun, showError } from "./run.js";
import { renderSweep } from "./sweep.js";

let shown = null;

function render(index) {
  if (index.kind === "sweep") renderSweep(index);
  else renderRun(index);
  document.body.dataset.ready = "true";
}

async function start() {
  const index = await load("index");
  shown = JSON.stringify(index);
  render(index);
  if (!live) return;
  // Served by `edaphon view`: ask again every two seconds and redraw when the
  // run or the sweep has moved on.
  const badge = document.getElementById("live");
  badge.classList.add("on");
  badge.textContent = "live";
  setInterval(async () => {
    try {
      const next = await load("index", { fresh: true });
      const text = JSON.stringify(next);
      if (text !== shown) {
        shown = text;
        render(next);
      }
      badge.textContent = "live";
    } catch (error) {
      badge.textContent = "live (server not answering)";
    }
  }, 2000);
}

start().catch(showError);
