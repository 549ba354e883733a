// Readable names with units for configuration key paths, the same table as
// the Python and R tools; a labels file the design names overrides it.

const soil = {
  temperature: "soil temperature (°C)",
  maxK: "fungal carrying capacity, maxK (biomass per cell)",
  minK: "lower fungal capacity, minK (biomass per cell)",
  thresholdForChemostatEffect: "chemostat threshold (share of capacity)",
  increaseForChemostatEffect: "chemostat restoration factor",
  timelapseForChemostatEffect: "chemostat period (days)",
  "dimensions.width": "soil width (cells)", "dimensions.length": "soil length (cells)", "dimensions.depth": "soil depth (cells)",
};
const patch = {
  value: "value", amplitude: "amplitude", radius: "radius (cells)", sigma: "sigma (cells)", xPos: "centre x (cell)",
  yPos: "centre y (cell)", zPos: "centre z (cell)", maxAmplitude: "largest amplitude", maxSigma: "largest sigma (cells)",
  numberOfPatches: "number of patches", patchesRadius: "radius (cells)",
};
const animal = {
  probabilityDeathFromBackground: "daily background mortality (probability per day)",
  ecosystemSize: "initial population multiplier, ecosystemSize",
  deadlyTank: "starvation threshold (reserve per body mass)", keepForSurv: "reserve kept at breeding (share)",
  maxReproductionEvents: "clutches per life", numberOfInstars: "number of instars",
  assignedForGrowth: "share of dry mass carried into a moult", assignedForReproduction: "maturity threshold",
  Q10phenology: "egg development factor at 25 °C, Q10", minCondition: "lowest condition factor",
  maxEncountersT: "encounters for full predator effect", maxSearchAreaT: "cells per day of full activity",
  maxVoracityT: "voracity of full feeding activity",
};
const traits = {
  energy_tank: "energy reserve", growth: "growth per moult", pheno: "egg development time (days)", body_size: "body dry mass",
  assim: "assimilation efficiency", voracity: "voracity", speed: "speed (cells per step)", search_area: "steps per day",
  met_rate: "metabolic mass exponent", vorQ10: "voracity Q10", spdQ10: "speed Q10", srchQ10: "search Q10",
  actE_met: "activation energy of metabolism (eV)",
};
const traitObjects = {
  minTraitsRanges: "lower end of the initial range", maxTraitsRanges: "upper end of the initial range",
  minTraitLimits: "lower limit", maxTraitLimits: "upper limit",
};
const fungus = {
  maxRScale: "growth rate multiplier", minHR: "lowest water for growth (model units)",
  maxHR: "highest water for growth (model units)", ACTIVATION_ENERGY: "activation energy of growth (eV)",
  NORMALIZATION_B: "growth normalisation (log scale)", zeroFungi: "removal divisor",
};

function element(part) {
  const m = part.match(/^(.*?)\[(?:name=(.*)|(\d+))\]$/);
  if (!m) return { kind: part, name: null, number: null };
  return { kind: m[1], name: m[2] ?? null, number: m[3] === undefined ? null : Number(m[3]) };
}

function builtin(key, species) {
  const parts = key.split(".");
  if (parts[0] === "world" && parts[1] === "soil") {
    const rest = parts.slice(2).join(".");
    if (soil[rest]) return soil[rest];
    if (parts.length === 5 && parts[2] === "moisture" && patch[parts[4]]) {
      const e = element(parts[3]);
      const which = e.name ?? (e.number !== null ? e.number + 1 : "");
      return `moisture patch ${which}: ${patch[parts[4]]}` +
        (["value", "amplitude", "maxAmplitude"].includes(parts[4]) ? " (water, model units)" : "");
    }
    return null;
  }
  if (parts[0] === "world" && parts[1] === "life" && parts.length >= 4) {
    const e = element(parts[2]);
    let who = e.name;
    if (who === null && e.number !== null) {
      const names = species?.[e.kind] ?? [];
      who = names[e.number] ?? `${e.kind === "fungi" ? "fungus" : "animal"} ${e.number + 1}`;
    }
    who = who ?? e.kind;
    const rest = parts.slice(3);
    if (e.kind === "animals") {
      if (rest.length === 2 && traitObjects[rest[0]] && traits[rest[1]]) return `${who}: ${traits[rest[1]]}, ${traitObjects[rest[0]]}`;
      if (rest.length === 1 && animal[rest[0]]) return `${who}: ${animal[rest[0]]}`;
    }
    if (e.kind === "fungi" && rest.length === 1 && fungus[rest[0]]) return `${who}: ${fungus[rest[0]]}`;
    return null;
  }
  return key === "simulation.runDays" ? "days simulated (days)" : null;
}

// label(key) with its unit; label(key, false) without.
export function labeller(overrides = {}, species = {}) {
  const full = (key) => overrides[key] ?? builtin(key, species) ?? key;
  const label = (key, unit = true) => (unit ? full(key) : full(key).replace(/\s*\([^()]*\)$/, ""));
  label.unit = (key) => full(key).match(/\(([^()]*)\)$/)?.[1] ?? "";
  return label;
}
