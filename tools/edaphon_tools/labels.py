"""Readable names with units for configuration key paths, for every figure.

A built-in table covers the keys a study is likely to vary; a labels file
(JSON: key path -> label with unit) overrides it, and a sweep's design may
name one ("labels": "labels.json")."""

import json
import re
from pathlib import Path

# Soil keys by their path below world.soil.
SOIL = {
    "temperature": "soil temperature (°C)",
    "maxK": "fungal carrying capacity, maxK (biomass per cell)",
    "minK": "lower fungal capacity, minK (biomass per cell)",
    "thresholdForChemostatEffect": "chemostat threshold (share of capacity)",
    "increaseForChemostatEffect": "chemostat restoration factor",
    "timelapseForChemostatEffect": "chemostat period (days)",
    "dimensions.width": "soil width (cells)",
    "dimensions.length": "soil length (cells)",
    "dimensions.depth": "soil depth (cells)",
}
PATCH = {"value": "value", "amplitude": "amplitude", "radius": "radius (cells)", "sigma": "sigma (cells)",
         "xPos": "centre x (cell)", "yPos": "centre y (cell)", "zPos": "centre z (cell)",
         "maxAmplitude": "largest amplitude", "maxSigma": "largest sigma (cells)",
         "numberOfPatches": "number of patches", "patchesRadius": "radius (cells)"}
# Water and biomass carry the model's own units.
PATCH_UNITS = {"moisture": " (water, model units)", "fungus": " (biomass per cell)"}
ANIMAL = {
    "probabilityDeathFromBackground": "daily background mortality (probability per day)",
    "ecosystemSize": "initial population multiplier, ecosystemSize",
    "deadlyTank": "starvation threshold (reserve per body mass)",
    "keepForSurv": "reserve kept at breeding (share)",
    "maxReproductionEvents": "clutches per life",
    "numberOfInstars": "number of instars",
    "assignedForGrowth": "share of dry mass carried into a moult",
    "assignedForReproduction": "maturity threshold",
    "Q10phenology": "egg development factor at 25 °C, Q10",
    "minCondition": "lowest condition factor",
    "maxEncountersT": "encounters for full predator effect",
    "maxSearchAreaT": "cells per day of full activity",
    "maxVoracityT": "voracity of full feeding activity",
}
TRAITS = {"energy_tank": "energy reserve", "growth": "growth per moult", "pheno": "egg development time (days)",
          "body_size": "body dry mass", "assim": "assimilation efficiency", "voracity": "voracity",
          "speed": "speed (cells per step)", "search_area": "steps per day", "met_rate": "metabolic mass exponent",
          "vorQ10": "voracity Q10", "spdQ10": "speed Q10", "srchQ10": "search Q10",
          "actE_met": "activation energy of metabolism (eV)"}
TRAIT_OBJECTS = {"minTraitsRanges": "lower end of the initial range", "maxTraitsRanges": "upper end of the initial range",
                 "minTraitLimits": "lower limit", "maxTraitLimits": "upper limit"}
FUNGUS = {"maxRScale": "growth rate multiplier", "minHR": "lowest water for growth (model units)",
          "maxHR": "highest water for growth (model units)", "ACTIVATION_ENERGY": "activation energy of growth (eV)",
          "NORMALIZATION_B": "growth normalisation (log scale)", "zeroFungi": "removal divisor"}
SIMULATION = {"simulation.runDays": "days simulated (days)"}

_ELEMENT = re.compile(r"^(.*?)\[(?:name=(.*)|(\d+))\]$")


def _element(part):
    m = _ELEMENT.match(part)
    if not m:
        return part, None, None
    return m.group(1), m.group(2), None if m.group(3) is None else int(m.group(3))


def builtin_label(key, species=None):
    """The built-in label of a key path, or None when the table does not know it.

    species: {"animals": [names], "fungi": [names]} to name list elements
    given by number (from a run's run_params)."""
    species = species or {}
    parts = str(key).split(".")
    if parts[:2] == ["world", "soil"]:
        rest = ".".join(parts[2:])
        if rest in SOIL:
            return SOIL[rest]
        if len(parts) == 5 and parts[2] == "moisture":
            _, name, number = _element(parts[3])
            which = name or (f"{number + 1}" if number is not None else "")
            if parts[4] in PATCH:
                return f"moisture patch {which}: {PATCH[parts[4]]}" + (
                    PATCH_UNITS["moisture"] if parts[4] in ("value", "amplitude", "maxAmplitude") else "")
        return None
    if parts[:2] == ["world", "life"] and len(parts) >= 4:
        kind, name, number = _element(parts[2])
        if name is None and number is not None:
            names = species.get(kind) or []
            name = names[number] if number < len(names) else f"{kind.rstrip('s').replace('fung', 'fungus')} {number + 1}"
        who = name or kind
        rest = parts[3:]
        if kind == "animals":
            if len(rest) == 2 and rest[0] in TRAIT_OBJECTS and rest[1] in TRAITS:
                return f"{who}: {TRAITS[rest[1]]}, {TRAIT_OBJECTS[rest[0]]}"
            if len(rest) == 1 and rest[0] in ANIMAL:
                return f"{who}: {ANIMAL[rest[0]]}"
        if kind == "fungi":
            if len(rest) == 1 and rest[0] in FUNGUS:
                return f"{who}: {FUNGUS[rest[0]]}"
            if len(rest) == 2 and rest[0].startswith("patches[") and rest[1] in PATCH:
                _, _, patch = _element(rest[0])
                return f"{who}: patch {'' if patch is None else patch + 1} {PATCH[rest[1]]}" + (
                    PATCH_UNITS["fungus"] if rest[1] in ("value", "amplitude", "maxAmplitude") else "")
        return None
    return SIMULATION.get(str(key))


def read_labels(path):
    """A labels file: one JSON object of key path -> label."""
    from .readers import ReadError
    path = Path(path)
    try:
        labels = json.loads(path.read_text(encoding="utf-8"))
    except OSError as e:
        raise ReadError(path, e.strerror or str(e)) from None
    except ValueError as e:
        raise ReadError(path, f"not valid JSON ({e})") from None
    if not isinstance(labels, dict) or not all(isinstance(v, str) for v in labels.values()):
        raise ReadError(path, "a labels file holds one JSON object of key paths and texts")
    return labels


def design_labels(sweep_dir):
    """The labels file the sweep's design names, as a dict ({} when none)."""
    record = Path(sweep_dir) / "sweep.json"
    try:
        design_path = Path(json.loads(record.read_text(encoding="utf-8"))["design"])
        design = json.loads(design_path.read_text(encoding="utf-8"))
    except (OSError, ValueError, KeyError, TypeError):
        return {}
    if isinstance(design, dict) and isinstance(design.get("labels"), str):
        return read_labels(design_path.parent / design["labels"])
    return {}


class Labeller:
    """label(key) for figures: the labels file first, then the built-in
    table, then a short form of the key path."""

    def __init__(self, overrides=None, species=None):
        self.overrides = dict(overrides or {})
        self.species = species or {}

    def __call__(self, key, unit=True):
        if key in self.overrides:
            text = self.overrides[key]
        else:
            text = builtin_label(key, self.species)
            if text is None:
                from .plots import short_label
                return short_label(key, unit)
        return text if unit else re.sub(r"\s*\([^()]*\)$", "", text)

    def unit(self, key):
        m = re.search(r"\(([^()]*)\)$", self(key))
        return m.group(1) if m else ""


def species_names(run_dir):
    """{"animals": [...], "fungi": [...]} from a run's run_params (empty when unreadable)."""
    from . import readers
    try:
        params = readers.read_run_params(run_dir)
        life = params["world"]["life"]
        return {"animals": [str(a["name"]).strip() for a in life.get("animals", [])],
                "fungi": [str(f["name"]).strip() for f in life.get("fungi", [])]}
    except (readers.ReadError, KeyError, TypeError, AttributeError):
        return {}


_current = {"value": Labeller()}


def current():
    return _current["value"]


def use(labeller):
    _current["value"] = labeller
    return labeller


def for_sweep(path, labels_file=None):
    """The labeller of a sweep folder (or collected CSV): species names from
    its first run, the design's labels file, then labels_file over both."""
    from . import readers
    path = Path(path)
    overrides, species = {}, {}
    try:
        sweep_dir = readers.find_sweep_dir(path if path.is_dir() else path.parent)
        overrides.update(design_labels(sweep_dir))
        runs = readers.sweep_run_dirs(sweep_dir)
        if runs:
            species = species_names(runs[min(runs)])
    except readers.ReadError:
        pass
    if labels_file:
        overrides.update(read_labels(labels_file))
    return Labeller(overrides, species)
