#include "export/Export.h"

#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include <boost/filesystem.hpp>

#include "io/SnapshotFiles.h"
#include "app/Version.h"
#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {
// One netCDF variable: a kind of snapshot of one species.
struct Field {
    std::string kind;
    std::string species;      // as in the file names
    std::string speciesName;  // as in run_params
    std::string variable;
    int id = -1;
};

class NetcdfFile {
public:
    explicit NetcdfFile(const std::string& path) : path_(path) {
        check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id_));
    }
    ~NetcdfFile() {
        if (open_) {
            nc_close(id_);
        }
    }
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;

    void check(int status) const {
        if (status != NC_NOERR) {
            throw ConfigError(path_, "Error writing " + path_ + ": " + nc_strerror(status), 1);
        }
    }
    int id() const { return id_; }
    void text(int variable, const char* name, const std::string& value) const {
        check(nc_put_att_text(id_, variable, name, value.size(), value.c_str()));
    }
    void close() {
        open_ = false;
        check(nc_close(id_));
    }

private:
    std::string path_;
    int id_ = -1;
    bool open_ = true;
};

std::vector<std::string> speciesNames(const ptree& tree, const std::string& list) {
    std::vector<std::string> names;
    if (const auto child = tree.get_child_optional(list)) {
        for (const auto& item : *child) {
            names.push_back(item.second.get<std::string>("name", ""));
        }
    }
    return names;
}

std::string underscored(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

std::string variableName(const std::string& kind, const std::string& species) {
    if (kind == "Water") {
        return "water";
    }
    std::string name = (kind == "Fungus" ? "fungus_" : "animals_") + species;
    for (char& c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            c = '_';
        }
    }
    return name;
}

// Water first, then fungi and animals in the order run_params lists them.
std::vector<Field> fieldsOf(const std::vector<SnapshotFile>& snapshots, const ptree& tree) {
    std::vector<Field> fields;
    std::set<std::pair<std::string, std::string>> present;
    for (const SnapshotFile& s : snapshots) {
        present.insert({s.kind, s.species});
    }
    auto add = [&](const std::string& kind, const std::string& species, const std::string& name) {
        if (present.erase({kind, species})) {
            fields.push_back({kind, species, name, variableName(kind, species)});
        }
    };
    add("Water", "", "");
    for (const auto& [kind, list] : {std::pair<std::string, std::string>{"Fungus", "world.life.fungi"},
                                     std::pair<std::string, std::string>{"Animal", "world.life.animals"}}) {
        for (const std::string& name : speciesNames(tree, list)) {
            add(kind, underscored(name), name);
        }
    }
    for (const auto& [kind, species] : std::set<std::pair<std::string, std::string>>(present)) {
        add(kind, species, species);  // species no longer in run_params: keep them under their file name
    }
    return fields;
}

std::vector<char> readSnapshot(const fs::path& path, std::size_t bytes) {
    std::ifstream in(path.string(), std::ios::binary);
    if (!in) {
        throw ConfigError(path.string(), "Error reading " + path.string() + ": cannot open file", 1);
    }
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    if (static_cast<std::size_t>(in.gcount()) != bytes || in.peek() != std::char_traits<char>::eof()) {
        throw ConfigError(path.string(), "Error reading " + path.string() + ": its size does not match the grid of " +
                                             std::to_string(bytes / 4) + " cells in run_params",
                          1);
    }
    return data;
}

void writeNetcdf(const fs::path& run, const std::string& output, const std::vector<SnapshotFile>& snapshots,
                 const ptree& tree) {
    const ConfigReader config(tree);
    const int width = config.atoiOf("world.soil.dimensions.width");
    const int length = config.atoiOf("world.soil.dimensions.length");
    const int depth = config.atoiOf("world.soil.dimensions.depth");
    const int cellSize = config.atoiOf("world.soil.dimensions.cellSize");
    if (width < 1 || length < 1 || depth < 1) {
        throw ConfigError("world.soil.dimensions", "Error in " + (run / "run_params").string() +
                                                       ": the grid dimensions are not all positive");
    }
    const std::size_t cells = static_cast<std::size_t>(width) * length * depth;
    std::set<int> timeSet;
    for (const SnapshotFile& s : snapshots) {
        timeSet.insert(s.daysSimulated());
    }
    const std::vector<int> times(timeSet.begin(), timeSet.end());
    std::vector<Field> fields = fieldsOf(snapshots, tree);

    NetcdfFile nc(output);
    const int id = nc.id();
    int dimDay, dimZ, dimY, dimX;
    nc.check(nc_def_dim(id, "day", times.size(), &dimDay));
    nc.check(nc_def_dim(id, "z", static_cast<std::size_t>(depth), &dimZ));
    nc.check(nc_def_dim(id, "y", static_cast<std::size_t>(length), &dimY));
    nc.check(nc_def_dim(id, "x", static_cast<std::size_t>(width), &dimX));

    struct Axis {
        const char* name;
        int dim;
        const char* longName;
        const char* axis;
    } axes[] = {
        {"day", dimDay, "days simulated when the snapshot was taken (0: the initial state)", "T"},
        {"z", dimZ, "cell index along the depth", "Z"},
        {"y", dimY, "cell index along the length", "Y"},
        {"x", dimX, "cell index along the width", "X"},
    };
    std::map<std::string, int> axisIds;
    for (const Axis& a : axes) {
        int v;
        nc.check(nc_def_var(id, a.name, NC_INT, 1, &a.dim, &v));
        nc.text(v, "long_name", a.longName);
        nc.text(v, "units", a.dim == dimDay ? "day" : "1");
        nc.text(v, "axis", a.axis);
        if (a.dim == dimZ) {
            nc.text(v, "positive", "down");
        }
        axisIds[a.name] = v;
    }
    const int dims[4] = {dimDay, dimZ, dimY, dimX};
    for (Field& f : fields) {
        const bool counts = f.kind == "Animal";
        nc.check(nc_def_var(id, f.variable.c_str(), counts ? NC_UINT : NC_FLOAT, 4, dims, &f.id));
        nc.check(nc_def_var_deflate(id, f.id, 1, 1, 4));
        if (counts) {
            const unsigned int fill = NC_FILL_UINT;
            nc.check(nc_put_att_uint(id, f.id, "_FillValue", NC_UINT, 1, &fill));
        } else {
            const float fill = NC_FILL_FLOAT;
            nc.check(nc_put_att_float(id, f.id, "_FillValue", NC_FLOAT, 1, &fill));
        }
        nc.text(f.id, "long_name", f.kind == "Water"    ? std::string("water in the cell")
                                   : f.kind == "Fungus" ? "biomass of " + f.speciesName + " in the cell"
                                                        : "active animals of " + f.speciesName + " in the cell");
        // The model's quantities carry no physical unit; counts are pure numbers.
        nc.text(f.id, "units", "1");
        if (!f.speciesName.empty()) {
            nc.text(f.id, "species", f.speciesName);
        }
    }
    nc.text(NC_GLOBAL, "Conventions", "CF-1.8");
    nc.text(NC_GLOBAL, "title", "Snapshots of the run in " + run.string());
    nc.text(NC_GLOBAL, "source", std::string("edaphon ") + EDAPHON_VERSION + " (commit " + EDAPHON_COMMIT + ")");
    nc.text(NC_GLOBAL, "comment",
            "Values at (day, z, y, x) are those of the binary snapshot files; a day at which a kind was not saved "
            "holds the fill value. Animals: active individuals per cell.");
    nc.check(nc_put_att_int(id, NC_GLOBAL, "cell_size", NC_INT, 1, &cellSize));
    nc.check(nc_enddef(id));

    nc.check(nc_put_var_int(id, axisIds["day"], times.data()));
    for (const auto& [name, size] : {std::pair<const char*, int>{"z", depth}, {"y", length}, {"x", width}}) {
        std::vector<int> index(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            index[static_cast<std::size_t>(i)] = i;
        }
        nc.check(nc_put_var_int(id, axisIds[name], index.data()));
    }
    // A final snapshot and the periodic one of the last day hold the same
    // state; the final one is written last and wins.
    std::vector<const SnapshotFile*> order;
    for (const SnapshotFile& s : snapshots) {
        order.push_back(&s);
    }
    std::stable_sort(order.begin(), order.end(), [](const SnapshotFile* a, const SnapshotFile* b) {
        return (a->moment == "final") < (b->moment == "final");
    });
    for (const SnapshotFile* s : order) {
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) {
            return f.kind == s->kind && f.species == s->species;
        });
        const std::vector<char> data = readSnapshot(s->path, cells * 4);
        const std::size_t start[4] = {
            static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), s->daysSimulated()) - times.begin()), 0, 0, 0};
        const std::size_t count[4] = {1, static_cast<std::size_t>(depth), static_cast<std::size_t>(length),
                                      static_cast<std::size_t>(width)};
        if (field->kind == "Animal") {
            std::vector<unsigned int> values(cells);
            std::memcpy(values.data(), data.data(), data.size());
            nc.check(nc_put_vara_uint(id, field->id, start, count, values.data()));
        } else {
            std::vector<float> values(cells);
            std::memcpy(values.data(), data.data(), data.size());
            nc.check(nc_put_vara_float(id, field->id, start, count, values.data()));
        }
    }
    nc.close();
}
}  // namespace

int exportCommand(const ExportOptions& options) {
    if (!options.netcdf) {
        throw ConfigError("--netcdf", "Error, choose the format to export: --netcdf");
    }
    const fs::path run(options.run);
    const fs::path params = run / "run_params";
    if (!fs::is_regular_file(params)) {
        throw ConfigError(params.string(), "Error, " + params.string() + " is missing: " + run.string() +
                                               " is not the output directory of a run", 1);
    }
    const ptree tree = readConfigurationFile(params.string());
    const std::vector<SnapshotFile> snapshots = snapshotFiles(run / "Snapshots");
    if (snapshots.empty()) {
        throw ConfigError(run.string(), "Error, " + (run / "Snapshots").string() + " holds no snapshot", 1);
    }
    const std::string output = options.output.empty() ? (run / "snapshots.nc").string() : options.output;
    // Written under a temporary name, so that a failure leaves no partial file
    // under the real one.
    const std::string partial = output + ".partial";
    try {
        writeNetcdf(run, partial, snapshots, tree);
    } catch (...) {
        boost::system::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
    boost::system::error_code error;
    fs::rename(partial, output, error);
    if (error) {
        boost::system::error_code ignored;
        fs::remove(partial, ignored);
        throw ConfigError(output, "Error writing " + output + ": " + error.message(), 1);
    }
    std::cout << "Wrote " << output << " (" << snapshots.size() << " snapshots)" << std::endl;
    return 0;
}
