#pragma once

// Guards that stop a run whose state has gone where no result can come from:
// a number that is no longer finite, a day whose animals would search without
// end, or animals that will not fit in the machine. Each raises
// ConfigError(key, message, 1) naming the species, the quantity and the day,
// so the run ends with status 1 and its manifest says "failed". They only
// read the world.

class World;

// The most cells one animal may search in a day. Real search areas are tens
// of cells; beyond this a day would not end in any useful time.
constexpr double MAX_DAILY_SEARCH_AREA = 1e7;
// The most searching steps of all animals together in one day.
constexpr double MAX_DAILY_STEPS = 1e11;

// Before the animals move: every tuned trait finite, the search areas within
// the bounds above, the fungi finite.
void guardBeforeMoving(const World& world, int day);
// Before the day's outputs are written: every animal's traits and every
// fungus finite, and the living animals within the machine's memory.
void guardBeforeWriting(const World& world, int day);
