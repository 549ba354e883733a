#pragma once

#include <fstream>
#include <string>

// Opens the genetics log and then the constitutive-traits log of an output
// directory for appending. True only when both opened; the traits log is not
// tried when the genetics log failed.
inline bool openAnimalLogs(const std::string& outputDirectory, std::ofstream& genetics, std::ofstream& traits) {
    genetics.open(outputDirectory + "/animal_genetics.txt", std::ios::app);
    if (!genetics) {
        return false;
    }
    traits.open(outputDirectory + "/animal_constitutive_traits.txt", std::ios::app);
    return static_cast<bool>(traits);
}
