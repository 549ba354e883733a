#pragma once

class Animal;

// The parallel schedule moves the active animals of several slabs of the soil
// at once; a walk stays within [xBegin, xEnd), its slab and a column or so
// either side.
struct WalkBounds {
    long xBegin;
    long xEnd;
    bool holds(long x) const { return x >= xBegin && x < xEnd; }
};

// A walk that stepped out of its block: it goes on from `step`, whose
// encounters in the cell it stepped into are still due.
struct PausedWalk {
    Animal* animal;
    int step;
};
