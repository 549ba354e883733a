#include "app/Overrides.h"

#include <cctype>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"

using boost::property_tree::ptree;

Override parseOverride(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw ConfigError(text, "Error, --set expects KEY=VALUE, as in world.soil.temperature=15; got \"" + text + "\"");
    }
    Override o;
    o.key = text.substr(0, equals);
    o.value = text.substr(equals + 1);
    return o;
}

namespace {
[[noreturn]] void missing(const Override& o) {
    throw ConfigError(o.key, "Error, the key \"" + o.key + "\" to set does not exist in the configuration");
}

// The node at `key`, walking names and [index] steps; null when absent.
// With `add`, a missing last name is created.
ptree* find(ptree& root, const Override& o, bool add) {
    ptree* node = &root;
    const std::string& key = o.key;
    std::size_t i = 0;
    while (i < key.size()) {
        if (key[i] == '[') {
            const std::size_t close = key.find(']', i);
            if (close == std::string::npos || close == i + 1) {
                missing(o);
            }
            const std::string digits = key.substr(i + 1, close - i - 1);
            for (char c : digits) {
                if (!std::isdigit(static_cast<unsigned char>(c))) {
                    missing(o);
                }
            }
            std::size_t index = std::stoul(digits);
            if (index >= node->size()) {
                return nullptr;
            }
            auto it = node->begin();
            std::advance(it, static_cast<long>(index));
            node = &it->second;
            i = close + 1;
            if (i < key.size() && key[i] == '.') {
                ++i;
            }
            continue;
        }
        std::size_t end = key.find_first_of(".[", i);
        if (end == std::string::npos) {
            end = key.size();
        }
        const std::string name = key.substr(i, end - i);
        if (name.empty()) {
            missing(o);
        }
        auto found = node->find(name);
        if (found == node->not_found()) {
            if (!add || end != key.size()) {
                return nullptr;
            }
            node = &node->push_back(ptree::value_type(name, ptree()))->second;
        } else {
            node = &found->second;
        }
        i = end;
        if (i < key.size() && key[i] == '.') {
            ++i;
        }
    }
    return node;
}
}  // namespace

void applyOverrides(ptree& tree, const std::vector<Override>& overrides) {
    for (const Override& o : overrides) {
        ptree* node = find(tree, o, o.mayAdd);
        if (node == nullptr || node == &tree) {
            missing(o);
        }
        if (!o.value.empty() && (o.value[0] == '{' || o.value[0] == '[')) {
            *node = parseConfigurationText(o.value, "the value given for \"" + o.key + "\"");
        } else {
            node->clear();
            node->put_value(o.value);
        }
    }
}

std::string configurationText(const ptree& tree) {
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}
