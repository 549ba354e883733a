/*
 * Turns KEY=VALUE texts into Override records and applies them to the configuration's property
 * tree. find() walks a key step by step through dotted names, [N] indexes and [KEY=VALUE]
 * selectors, and element() resolves each bracketed step. Every refusal goes through refuse(),
 * which raises ConfigError naming the override's origin and key, often with a suggestion drawn
 * from the node's children and optionalKeys(). applyOverrides() works in order, so a later
 * override sees the tree as earlier ones left it. configurationText() writes the result back as
 * indented JSON.
 */
#include "app/Overrides.h"

#include <algorithm>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"
#include "simulation/ConfigStructure.h"

using boost::property_tree::ptree;

Override parseOverride(const std::string& text) {
    // The first "=" outside brackets: a name inside [name=...] is part of the key.
    std::size_t equals = std::string::npos;
    bool inBrackets = false;
    // Example: in "a[name=x=y].b=3" the signs inside the brackets are skipped, giving key
    // "a[name=x=y].b" and value "3".
    for (std::size_t i = 0; i < text.size() && equals == std::string::npos; ++i) {
        if (text[i] == '[') {
            inBrackets = true;
        } else if (text[i] == ']') {
            inBrackets = false;
        } else if (text[i] == '=' && !inBrackets) {
            equals = i;
        }
    }
    if (equals == std::string::npos) {
        // The scan found no "=" outside brackets; "a[b=1" splits at its first "=" into key "a[b"
        // and value "1", which find() then refuses.
        equals = text.find('=');  // an unclosed "[": the key says so when it is looked up
    }
    // An empty key is refused, but an empty value, as in "k=", is accepted.
    if (equals == std::string::npos || equals == 0) {
        throw ConfigError(text, "Error, --set expects KEY=VALUE, as in world.soil.temperature=15; got \"" + text + "\"");
    }
    Override o;
    o.key = text.substr(0, equals);
    o.value = text.substr(equals + 1);
    return o;
}

const std::vector<std::string>& optionalKeys() {
    static const std::vector<std::string> keys = {"simulation.randomSeed", "simulation.checkpointPeriodicity",
                                                  "simulation.animalTablesPeriodicity", "simulation.stopWhen",
                                                  "simulation.traitLog", "simulation.maxOutputBytes",
                                                  "simulation.schedule", "simulation.threads"};
    return keys;
}

namespace {
[[noreturn]] void refuse(const Override& o, const std::string& why) {
    throw ConfigError(o.key, "Error, " + o.origin + ": the key \"" + o.key + "\" to set does not exist in the configuration" + why);
}

std::string didYouMean(const std::string& word, const std::vector<std::string>& known, const std::string& prefix) {
    const std::string close = closestKnown(word, known);
    // The suggestion carries the path walked so far, so it reads as a full key.
    return close.empty() ? std::string() : "; did you mean \"" + prefix + close + "\"?";
}

bool isList(const ptree& node) {
    // JSON arrays are stored as children with empty keys; an empty array looks like an empty
    // value, so it never counts as a list.
    return !node.empty() && std::all_of(node.begin(), node.end(), [](const ptree::value_type& c) { return c.first.empty(); });
}

// The element of a list chosen by "[N]" (N strict decimal, counted from 0)
// or "[KEY=VALUE]" (the one element whose KEY is VALUE, as name=...).
ptree& element(ptree& list, const std::string& inside, const std::string& where, const Override& o) {
    if (!isList(list)) {
        refuse(o, ": \"" + where + "\" is not a list");
    }
    const std::size_t equals = inside.find('=');
    // With equals at 0, as in "[=x]", there is no field, and the digit check below refuses it.
    if (equals != std::string::npos && equals > 0) {
        const std::string field = inside.substr(0, equals);
        const std::string wanted = inside.substr(equals + 1);
        ptree* match = nullptr;
        std::vector<std::string> names;
        for (auto& child : list) {
            const auto value = child.second.get_child_optional(field);
            // Only elements whose field holds a plain value are compared; an element without the
            // field, or where it is an object or list, is skipped.
            if (!value || !value->empty()) {
                continue;
            }
            names.push_back(value->data());
            if (value->data() == wanted) {
                // The loop goes on after a match so that a second element with the same value is
                // refused rather than silently ignored.
                if (match != nullptr) {
                    refuse(o, ": two elements of \"" + where + "\" have " + field + " \"" + wanted + "\"");
                }
                match = &child.second;
            }
        }
        if (match == nullptr) {
            const std::string close = closestKnown(wanted, names);
            refuse(o, ": no element of \"" + where + "\" has " + field + " \"" + wanted + "\"" +
                          (close.empty() ? std::string() : "; did you mean \"" + close + "\"?"));
        }
        return *match;
    }
    // Signs are refused: "+1" and "-1" are not digits only.
    const bool digits = !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        refuse(o, ": the element \"[" + inside + "]\" of \"" + where +
                      "\" must be a number from 0 (digits only) or name=NAME");
    }
    // Compared as text beyond nine digits: no number may wrap.
    const std::size_t size = list.size();
    // isList guarantees at least one element, so size - 1 cannot wrap. With 3 elements, "[2]"
    // passes and "[3]" is refused as "0 to 2"; a ten-digit index is refused before any conversion.
    if (inside.size() > 9 || std::stoul(inside) >= size) {
        refuse(o, ": \"" + where + "\" has " + std::to_string(size) + (size == 1 ? " element" : " elements") +
                      " (0 to " + std::to_string(size - 1) + ")");
    }
    auto it = list.begin();
    std::advance(it, static_cast<long>(std::stoul(inside)));
    return it->second;
}

// The node at the override's key, walking names, [N] and [KEY=VALUE] steps.
// With `add`, a missing last name is created.
ptree& find(ptree& root, const Override& o, bool add) {
    ptree* node = &root;
    const std::string& key = o.key;
    std::size_t i = 0;
    while (i < key.size()) {
        if (key[i] == '[') {
            const std::size_t close = key.find(']', i);
            if (close == std::string::npos) {
                refuse(o, ": a \"[\" without \"]\"");
            }
            // The list's name in messages is the key text before the bracket; for
            // "world.life.animals[1]" it is "world.life.animals".
            node = &element(*node, key.substr(i + 1, close - i - 1), key.substr(0, i), o);
            i = close + 1;
            // A dot after "]" is optional: "a[0].b" and "a[0]b" both go on at "b".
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
        // An empty name, as from "a..b" or a leading dot, is refused with no suggestion.
        if (name.empty()) {
            refuse(o, "");
        }
        const std::string prefix = key.substr(0, i);
        auto found = node->find(name);
        if (found == node->not_found()) {
            // Only the last step may be created, and only under a node with no value of its own
            // that is not a list; with add, "a.b.c" may create c but never a missing b.
            if (add && end == key.size() && node->data().empty() && !isList(*node)) {
                return node->push_back(ptree::value_type(name, ptree()))->second;
            }
            std::vector<std::string> known;
            for (const auto& child : *node) {
                // List elements, whose keys are empty, and keys that isCommentKey accepts are left
                // out of the suggestions.
                if (!child.first.empty() && !isCommentKey(child.first)) {
                    known.push_back(child.first);
                }
            }
            // An optional key may be what was meant even when it is absent.
            for (const std::string& optional : optionalKeys()) {
                // With prefix "simulation.", the optional key "simulation.stopWhen" offers
                // "stopWhen"; an optional key with a further dot after the prefix is not offered.
                if (optional.compare(0, prefix.size(), prefix) == 0 &&
                    optional.find('.', prefix.size()) == std::string::npos) {
                    known.push_back(optional.substr(prefix.size()));
                }
            }
            refuse(o, didYouMean(name, known, prefix));
        }
        node = &found->second;
        i = end;
        if (i < key.size() && key[i] == '.') {
            ++i;
        }
    }
    return *node;
}
}  // namespace

void applyOverrides(ptree& tree, const std::vector<Override>& overrides) {
    for (const Override& o : overrides) {
        // Adding is allowed when the override permits it or its key is exactly one of
        // optionalKeys().
        bool add = o.mayAdd || std::find(optionalKeys().begin(), optionalKeys().end(), o.key) != optionalKeys().end();
        // A member of an optional object (simulation.stopWhen.extinct): the
        // object is added when absent, and the member when the object lacks it.
        for (const std::string optional : {"simulation.stopWhen"}) {
            // "simulation.stopWhen.x" matches: it is longer than the prefix plus a dot, the dot
            // follows the prefix, and no "." or "[" comes after. The object is then created if
            // missing, and the member with it; "simulation.stopWhen.a.b" does not match.
            if (o.key.size() > optional.size() + 1 && o.key.compare(0, optional.size(), optional) == 0 &&
                o.key[optional.size()] == '.' && o.key.find_first_of(".[", optional.size() + 1) == std::string::npos) {
                Override parent = o;
                parent.key = optional;
                find(tree, parent, true);
                add = true;
            }
        }
        ptree& node = find(tree, o, add);
        // An empty key walks no step and yields the root itself, which cannot be replaced.
        if (&node == &tree) {
            refuse(o, "");
        }
        if (!o.value.empty() && (o.value[0] == '{' || o.value[0] == '[')) {
            // The parsed tree replaces the node's value and children, while its key in the parent
            // stays.
            node = parseConfigurationText(o.value, "the value given for \"" + o.key + "\"");
        } else {
            // Clearing drops any children, so a former object becomes a plain value; every other
            // value is stored as its text unchanged.
            node.clear();
            node.put_value(o.value);
        }
    }
}

std::string configurationText(const ptree& tree) {
    std::ostringstream out;
    // The true argument asks write_json for indented output.
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}
