// Data files are scripts that call edaphonData(name, data): script tags load
// from file:// where fetch() may not, and from the live server alike.

const waiting = new Map();
const cache = new Map();

export const live = location.protocol === "http:" || location.protocol === "https:";

window.edaphonData = (name, data) => {
  const w = waiting.get(name);
  if (w) {
    waiting.delete(name);
    w.resolve(data);
  }
};

// The page asks for its index beside its script (a deferred script tag in
// index.html), so that the two load and parse at once: the first load of
// that name waits for it instead of asking again.
let early = document.querySelector("script[data-early]");

function fetchScript(name) {
  return new Promise((resolve, reject) => {
    let script;
    if (early?.dataset.early === name) {
      script = early;
      early = null;
    } else {
      script = document.createElement("script");
      // Names carry species names as written: any character may need escaping in a URL.
      script.src = `data/${encodeURIComponent(name)}.js` + (live ? `?t=${Date.now()}` : "");
    }
    waiting.set(name, { resolve, reject });
    script.onload = () => {
      script.remove();
      if (waiting.has(name)) {
        waiting.delete(name);
        reject(new Error(`data/${name}.js did not hand over its data`));
      }
    };
    script.onerror = () => {
      script.remove();
      waiting.delete(name);
      reject(new Error(`cannot load data/${name}.js`));
    };
    if (!script.isConnected) document.head.appendChild(script);
  });
}

// One load at a time per name; `fresh` asks again instead of the cached copy.
export function load(name, { fresh = false } = {}) {
  if (!fresh && cache.has(name)) return cache.get(name);
  const previous = cache.get(name);
  const promise = (previous ? previous.catch(() => null) : Promise.resolve()).then(() => fetchScript(name));
  cache.set(name, promise);
  promise.catch(() => cache.delete(name));
  return promise;
}

export function forget(name) {
  cache.delete(name);
}

// Little-endian float32 values from base64.
export function floats(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Float32Array(bytes.buffer);
}
