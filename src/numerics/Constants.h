#pragma once

// Physical constants shared by growth, metabolism and the temperature factors.
constexpr double BOLZMANN = 8.62e-05;          // eV per kelvin
constexpr double INV_BOLZMANN = 11600.9280742; // 1 / BOLZMANN
// Temperatures (Celsius) at which a temperature factor is 1 and its Q10 value.
constexpr double MIN_T = 15.0;
constexpr double MAX_T = 25.0;
constexpr double KELVIN_OFFSET = 273.15;
// A cell keeps this share of its fungus capacities (minK, maxK) as the
// weighted capacities that cap and thin its fungi.
constexpr double CAPACITY_WEIGHT = 0.99;
