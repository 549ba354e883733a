import { load, live } from "./data.js";
import { renderRun, showError } from "./run.js";
import { renderSweep } from "./sweep.js";

let shown = null;

// A run that has ended changes no more: the page stops asking.
const over = (index) => index.kind === "run" && index.manifest?.status && index.manifest.status !== "running";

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
  // run or the sweep has moved on, until the run is over.
  const badge = document.getElementById("live");
  const ended = (index) => {
    badge.classList.remove("on");
    badge.textContent = `run over (${index.manifest.status})`;
  };
  if (over(index)) {
    ended(index);
    return;
  }
  badge.classList.add("on");
  badge.textContent = "live";
  const timer = setInterval(async () => {
    try {
      const next = await load("index", { fresh: true });
      const text = JSON.stringify(next);
      if (text !== shown) {
        shown = text;
        render(next);
      }
      if (over(next)) {
        clearInterval(timer);
        ended(next);
      } else {
        badge.textContent = "live";
      }
    } catch (error) {
      badge.textContent = "live (server not answering)";
    }
  }, 2000);
}

start().catch(showError);
