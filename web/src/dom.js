// Small helpers to build the page.

export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key === "text") node.textContent = value;
    else node.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function select(id, options, value, onchange, label) {
  const s = el("select", { id, onchange: (e) => onchange(e.target.value) },
    options.map((o) => el("option", { value: o.value ?? o, selected: (o.value ?? o) === value }, o.label ?? o)));
  return label ? el("label", {}, label, s) : s;
}

export function slider(id, min, max, value, oninput, label) {
  const input = el("input", { id, type: "range", min, max, step: 1, value, oninput: (e) => oninput(Number(e.target.value)) });
  return el("label", {}, label, input);
}

export function table(header, rows) {
  return el("div", { class: "wide" }, el("table", {},
    el("thead", {}, el("tr", {}, header.map((h) => el("th", {}, h)))),
    el("tbody", {}, rows.map((r) => el("tr", {}, r.map((c) => el("td", {}, c)))))));
}

export function section(id, title, ...children) {
  return el("section", { id: `section-${id}` }, el("h2", {}, title), ...children);
}

// Plotly reads its texts (trace names, axis labels, hover values) as a
// small HTML: a name is handed over with its markup characters as entities,
// so that a species called "M<b>x</b>" shows as written.
export function plain(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
