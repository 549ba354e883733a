#!/bin/bash
# Makes the small run and sweep the R package ships in inst/extdata for its
# examples, with the program itself:  tests/tools/make_r_extdata.sh build/edaphon
set -euo pipefail
binary=$(realpath "${1:-build/edaphon}")
here=$(cd "$(dirname "$0")/../.." && pwd)
out="$here/tools/R/inst/extdata"
work=$(mktemp -d /tmp/edaphon-extdata-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$here/examples/run_params" "$work" <<'PY'
import json, sys
params = json.load(open(sys.argv[1]))
params["world"]["soil"]["dimensions"].update(width=4, length=4, depth=2)
params["world"]["soil"]["moisture"]["patches"][1].update(radius=2, xPos=2, yPos=2, zPos=0)
for fungus in params["world"]["life"]["fungi"]:
    for patch in fungus["patches"]:
        patch.update({k: v for k, v in (("xPos", 2), ("yPos", 2), ("zPos", 0), ("radius", 2)) if k in patch})
for animal in params["world"]["life"]["animals"]:
    if animal["name"] == "Folsomia candida":
        animal["ecosystemSize"] = 60
params["simulation"].update(runDays=10, saveIntermidiateVolumesPeriodicity=5, animalTablesPeriodicity=5,
                            randomSeed=7, outputDirectory="run")
json.dump(params, open(f"{sys.argv[2]}/run_params", "w"), indent=2)
keys = {"world.soil.temperature": {"from": 8, "to": 26},
        "world.soil.moisture.patches[0].value": {"from": 5, "to": 60},
        "world.life.animals[name=Pergamasus crassipes].maxTraitsRanges.voracity": {"from": 0.6, "to": 1.1},
        "world.life.animals[name=Pergamasus crassipes].maxTraitsRanges.speed": {"from": 0.2, "to": 0.45}}
json.dump({"base": "run_params", "output": "sweep", "replicates": 2, "seed": 2026, "labels": "labels.json",
           "parameters": keys,
           "sampling": {"method": "morris", "trajectories": 3, "levels": 4, "seed": 11, "commonRandomNumbers": True}},
          open(f"{sys.argv[2]}/design.json", "w"), indent=2)
json.dump({"world.soil.moisture.patches[0].value": "background soil water (model units)"},
          open(f"{sys.argv[2]}/labels.json", "w"), indent=2)
PY
cd "$work"
"$binary" run run_params --quiet
"$binary" sweep design.json --jobs 2 > /dev/null
"$binary" collect sweep --output sweep/collected.csv > /dev/null
rm -rf "$out"
mkdir -p "$out/sweep/run_0000"
cp -r run "$out/run"
rm -rf "$out/run/animals_each_day_start" "$out/run/animals_each_day_voracities" \
       "$out/run/animals_each_day_encounterProbabilities" "$out/run/animals_each_day_predationProbabilities"
cp sweep/design.csv sweep/collected.csv "$out/sweep/"
cp sweep/run_0000/run_params "$out/sweep/run_0000/"
cp labels.json design.json "$out/sweep/"
du -sh "$out"
