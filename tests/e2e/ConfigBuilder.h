/*
 * Wraps a boost property tree that is parsed from JSON, either from the built-in base
 * configuration or from given text. set, remove and setJson edit the tree by dotted path and
 * return *this, so calls can be chained. json() serializes the current tree. Tests reach through
 * tree() for edits that dotted paths cannot express, such as changing elements of an array.
 */
#pragma once

#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

// Crafts run_params files: starts from a small valid configuration and lets a
// test change, add or remove keys by dotted path.
class ConfigBuilder {
public:
    // A 3 x 3 x 2 world with water everywhere, one fungus species and no
    // animal species; 2 days into "out".
    ConfigBuilder() {
        std::istringstream in(baseJson());
        boost::property_tree::read_json(in, tree_);
    }

    explicit ConfigBuilder(const std::string& json) {
        std::istringstream in(json);
        boost::property_tree::read_json(in, tree_);
    }

    ConfigBuilder& set(const std::string& path, const std::string& value) {
        // put creates any missing parent nodes and stores the value as text. write_json then
        // writes every leaf as a quoted string.
        tree_.put(path, value);
        return *this;
    }

    ConfigBuilder& remove(const std::string& path) {
        // The path is split at its last dot into a parent and a key. For example,
        // "simulation.runDays" gives the parent "simulation" and the key "runDays". erase removes
        // every child with that key. get_child throws when the parent is missing.
        const std::size_t dot = path.rfind('.');
        if (dot == std::string::npos) {
            tree_.erase(path);
        } else {
            tree_.get_child(path.substr(0, dot)).erase(path.substr(dot + 1));
        }
        return *this;
    }

    // Mutable access for edits by position, such as into arrays whose elements have empty names.
    boost::property_tree::ptree& tree() { return tree_; }

    // Puts a JSON fragment (object or array) at `path`.
    ConfigBuilder& setJson(const std::string& path, const std::string& json) {
        boost::property_tree::ptree child;
        // Wrapping the fragment as the value of "v" lets the parser read it inside an object. The
        // fragment is then taken back out under that key. put_child replaces any child already at
        // the path.
        std::istringstream in("{\"v\": " + json + "}");
        boost::property_tree::read_json(in, child);
        tree_.put_child(path, child.get_child("v"));
        return *this;
    }

    std::string json() const {
        std::ostringstream out;
        boost::property_tree::write_json(out, tree_);
        return out.str();
    }

    static std::string baseJson() {
        return R"({
  "world": {
    "soil": {
      "maxK": 10, "minK": 1,
      "dimensions": {"depth": 2, "length": 3, "width": 3, "cellSize": 1},
      "temperature": 20,
      "timelapseForChemostatEffect": 0,
      "thresholdForChemostatEffect": 0.05,
      "increaseForChemostatEffect": 1,
      "moisture": {"patches": [{"type": "homogeneous", "value": 50}]}
    },
    "life": {
      "fungi": [
        {"name": "Fungus one", "sporeMass": 0.0001, "minHR": 10, "maxHR": 90, "zeroFungi": 10,
         "maxRScale": 30, "ACTIVATION_ENERGY": 0.65, "NORMALIZATION_B": 25,
         "patches": [{"type": "homogeneous", "value": 1}]}
      ],
      "animals": []
    }
  },
  "simulation": {
    "runDays": 2,
    "outputDirectory": "out",
    "encountersMatrixFilename": "encounters.txt",
    "predationsMatrixFilename": "predations.txt",
    "nodesMatrixFilename": "nodes.txt",
    "predationEventsOnOtherSpeciesFilename": "predationEvents.txt",
    "saveIntermidiateVolumes": false,
    "saveIntermidiateVolumesPeriodicity": 10
  }
})";
    }

private:
    boost::property_tree::ptree tree_;
};
