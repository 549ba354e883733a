/*
 * Turns the text values of a parsed run_params tree into typed values, and loads that tree from a
 * file. ConfigReader resolves keys relative to its subtree and prefixes them with its base path in
 * every message. It offers lenient reads (atoiOf, atofOf, trueTextOf) that keep the C library's
 * reading and send doubtful text to a ConfigWarnings, and strict reads that raise ConfigError
 * unless the whole text converts. Loading goes through readConfigurationText, then
 * parseConfigurationText, which bounds nesting before the Boost JSON reader runs and turns the
 * reader's errors into ConfigError naming the file.
 */
#include "simulation/ConfigReader.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"
#include "numerics/TextFormat.h"

using boost::property_tree::ptree;

// Borrows the run's warnings, so the caller must keep them alive for as long as this reader and
// every part() made from it.
ConfigReader::ConfigReader(const ptree& tree, ConfigWarnings& warnings, const std::string& base)
    : tree_(tree), base_(base), warnings_(&warnings) {}

// own_ is declared before warnings_, so it is already built when warnings_ takes its address.
// Because the warnings are shared, they survive copies of this reader and readers made by part().
ConfigReader::ConfigReader(const ptree& tree, const std::string& base)
    : tree_(tree), base_(base), own_(std::make_shared<ConfigWarnings>()), warnings_(own_.get()) {}

// Full key path for messages: with base "world.soil", key "maxK" gives "world.soil.maxK"; at the
// root the key stands alone.
std::string ConfigReader::path(const std::string& key) const {
    if (base_.empty()) {
        return key;
    }
    return base_ + "." + key;
}

// The key is a dotted path within tree_, so "dimensions.depth" reaches a grandchild. A missing key
// raises ConfigError; has() tests for a key without raising.
const ptree& ConfigReader::child(const std::string& key) const {
    auto found = tree_.get_child_optional(key);
    if (!found) {
        throw ConfigError(path(key), "Error in run_params: missing key \"" + path(key) + "\"");
    }
    return *found;
}

bool ConfigReader::has(const std::string& key) const { return static_cast<bool>(tree_.get_child_optional(key)); }

std::string ConfigReader::text(const std::string& key) const { return child(key).data(); }

namespace {
bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A real number in decimal notation that fits its type: strtod would also
// take "nan", "inf", hexadecimal forms and overflow to infinity.
bool isPlainReal(const std::string& s, double v) {
    return std::isfinite(v) && s.find_first_of("xX") == std::string::npos;
}

// The whole text is a decimal real (sign, digits, fraction, exponent).
bool wholeReal(const std::string& s, double& value) {
    // strtod would skip leading white space, so such text is refused here; " 1.5" does not count
    // as a whole real.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    // True only when strtod consumed every character: "2.5" passes, but "2.5kg" stops at 'k'.
    // Infinite or nan results still pass here and are judged by the callers.
    return *end == '\0';
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

[[noreturn]] void notFinite(const std::string& text, const std::string& keyPath) {
    throw ConfigError(keyPath, "Error in run_params: the value " + quoted(text) + " of " + quoted(keyPath) +
                                   " is not a finite number");
}
}  // namespace

// Returns atoi's value in every case that is not an error and only classifies the text around it.
// "42" returns 42 silently. "2.7" returns 2 with a "not a whole number" warning. "abc" or ""
// returns 0 with a "not a number" warning. "99999999999" and "1e999" are errors.
int lenientInteger(const std::string& text, const std::string& keyPath, ConfigWarnings& warnings) {
    const int used = std::atoi(text.c_str());
    // An optional leading sign is skipped before checking that the rest is digits. A lone "+" or
    // "-" fails that check and falls to the warning path.
    const std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos) {
        errno = 0;
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        // strtoll reports overflow through errno. Digit text beyond the int range is an error
        // rather than a warning, so atoi never has to read it.
        if (errno != 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            throw ConfigError(keyPath, "Error in run_params: the value " + quoted(text) + " of " + quoted(keyPath) +
                                           " is out of the range of an integer");
        }
        return used;
    }
    double real = 0;
    const bool isReal = wholeReal(text, real);
    // A real that is nan or infinite, such as "inf" or "1e999", is refused outright instead of
    // being read as atoi's partial value.
    if (isReal && !std::isfinite(real)) {
        notFinite(text, keyPath);
    }
    // Finite decimal text such as "3.5" is called "not a whole number". Anything else, including
    // hexadecimal "0x1A", is called "not a number".
    const bool truncated = isReal && isPlainReal(text, real);
    warnings.report(keyPath, "the value " + quoted(text) + " of " + quoted(keyPath) + " is not " +
                               (truncated ? "a whole number" : "a number") + " (read as " + toText(used) + ")");
    return used;
}

// Returns atof's value whenever the text is not an error, and warns when the text is more than a
// plain decimal. "0.25" is silent; "0.25m" reads 0.25 with a warning; "inf", "nan" and "1e400" are
// errors.
double lenientReal(const std::string& text, const std::string& keyPath, ConfigWarnings& warnings) {
    const double used = std::atof(text.c_str());
    if (!std::isfinite(used)) {
        notFinite(text, keyPath);
    }
    double real = 0;
    if (wholeReal(text, real) && isPlainReal(text, real)) {
        return used;
    }
    warnings.report(keyPath, "the value " + quoted(text) + " of " + quoted(keyPath) +
                               " is not a number (read as " + toText(used) + ")");
    return used;
}

int ConfigReader::atoiOf(const std::string& key) const { return lenientInteger(text(key), path(key), *warnings_); }

double ConfigReader::atofOf(const std::string& key) const { return lenientReal(text(key), path(key), *warnings_); }

// A double such as 1e39 is finite but becomes infinity as a float, so finiteness is tested after
// the cast. The double itself is still returned.
double ConfigReader::atofForFloat(const std::string& key) const {
    const double v = atofOf(key);
    if (!std::isfinite(static_cast<float>(v))) {
        notFinite(text(key), path(key));
    }
    return v;
}

// Only the exact text "true" reads true. "True", "1" or "yes" are reported and read false.
bool ConfigReader::trueTextOf(const std::string& key) const {
    const std::string s = text(key);
    if (s != "true" && s != "false") {
        warnings_->report(path(key), "the value " + quoted(s) + " of " + quoted(path(key)) +
                                     " is neither true nor false (read as false)");
    }
    return s == "true";
}

// Always throws. The strict reads below rely on this to stop once they call it.
void ConfigReader::badValue(const std::string& key, const std::string& type) const {
    throw ConfigError(path(key), "Error in run_params: the value \"" + text(key) + "\" of \"" + path(key) +
                                     "\" is not " + type);
}

unsigned int ConfigReader::uintOf(const std::string& key) const {
    std::string s = text(key);
    // Only plain digits: a sign or a fraction would silently wrap or truncate.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) {
        badValue(key, "an unsigned integer");
    }
    errno = 0;
    // strtoull sets errno on overflow. The explicit bound also refuses values that fit unsigned
    // long long but not unsigned int, such as 4294967296.
    unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (errno != 0 || v > std::numeric_limits<unsigned int>::max()) {
        badValue(key, "an unsigned integer");
    }
    return static_cast<unsigned int>(v);
}

int ConfigReader::intOf(const std::string& key) const {
    std::string s = text(key);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // s.empty() is tested before s[0] is read. Leading white space is refused because strtoll
    // would skip it, so " 5" is not an integer; "5 " and "5x" fail because end does not reach the
    // terminator.
    if (s.empty() || isBlank(s) || *end != '\0' || errno != 0 || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max() || std::isspace(static_cast<unsigned char>(s[0]))) {
        badValue(key, "an integer");
    }
    return static_cast<int>(v);
}

double ConfigReader::doubleOf(const std::string& key) const {
    std::string s = text(key);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // An empty text leaves end at the terminator, so emptiness is tested on its own. Overflow
    // yields infinity, which isPlainReal refuses along with nan, inf and hexadecimal forms.
    if (s.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(s[0])) || !isPlainReal(s, v)) {
        badValue(key, "a number");
    }
    return v;
}

float ConfigReader::floatOf(const std::string& key) const {
    std::string s = text(key);
    char* end = nullptr;
    // strtof overflows to infinity past the float range, as for "1e39", so the same finiteness
    // test refuses it.
    float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(s[0])) || !isPlainReal(s, v)) {
        badValue(key, "a number");
    }
    return v;
}

bool ConfigReader::boolOf(const std::string& key) const {
    std::string s = text(key);
    // Besides true and false, "1" and "0" are accepted. Any other text reaches badValue, which
    // never returns, so no return is needed after it.
    if (s == "true" || s == "1") {
        return true;
    }
    if (s == "false" || s == "0") {
        return false;
    }
    badValue(key, "true or false");
}

// ---------------------------------------------------------------- the file

namespace {
// The JSON reader recurses once per nested list or object, so a deep input
// would exhaust the stack; count the depth outside strings first.
void checkNesting(const std::string& text, const std::string& name) {
    // depth counts the lists and objects open at this point; line is kept only for the message.
    int depth = 0;
    int line = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        }
        if (inString) {
            // Inside a string a backslash escapes the next character, so \" does not end the
            // string, and brackets inside strings are never counted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With the limit of 256, the 257th nested opener raises the error before the parser is
            // ever reached.
            if (++depth > kMaxConfigurationNesting) {
                throw ConfigError(name, "Error reading the configuration file: " + name + "(" + std::to_string(line) +
                                            "): lists and objects are nested more than " +
                                            std::to_string(kMaxConfigurationNesting) + " levels deep");
            }
        } else if (c == ']' || c == '}') {
            // Closers are not matched against openers here; unbalanced text is left for the JSON
            // reader to reject.
            --depth;
        }
    }
}
}  // namespace

ptree parseConfigurationText(const std::string& text, const std::string& name) {
    // Nesting is bounded before read_json runs, because the parser itself recurses once per level.
    checkNesting(text, name);
    std::istringstream in(text);
    ptree tree;
    try {
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        // The parser's own line and message are kept after the name, giving a message such as
        // "run.json(12): ...".
        throw ConfigError(name, "Error reading the configuration file: " + name + "(" + std::to_string(e.line()) +
                                    "): " + e.message());
    }
    return tree;
}

std::string readConfigurationText(const std::string& path) {
    try {
        return readRegularFile(path, CONFIGURATION_SIZE_LIMIT);
    } catch (const ConfigError& e) {
        // A missing file keeps its long-standing message.
        struct stat st;
        // When stat fails, as for a path that does not exist, the short "cannot open file" message
        // is used. Otherwise the reading error's own message is passed on under the configuration
        // prefix.
        if (::stat(path.c_str(), &st) != 0) {
            throw ConfigError(path, "Error reading the configuration file: " + path + ": cannot open file");
        }
        throw ConfigError(path, "Error reading the configuration file: " + e.message());
    }
}

// The path also serves as the name in parse messages.
ptree readConfigurationFile(const std::string& path) { return parseConfigurationText(readConfigurationText(path), path); }
