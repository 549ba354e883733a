/*
 * Turns the binary snapshot files of one run's output directory into a single netCDF-4 file.
 * exportCommand checks the run folder, reads its run_params copy and lists its Snapshots, and
 * warns of snapshots that the run's manifest says should be there but are not. writeNetcdf then
 * defines one variable over (day, z, y, x) for each kind and species found, and copies each
 * snapshot into the slab of its day. The grid size and species names come from run_params; the
 * days come from the snapshots themselves. Writing goes to a temporary file made with O_EXCL,
 * which is moved onto the output only if its name still holds that same file.
 */
#include "export/Export.h"

#include <fcntl.h>
#include <netcdf.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include <boost/filesystem.hpp>

#include "io/RegularFile.h"
#include "io/RunManifest.h"
#include "io/SnapshotFiles.h"
#include "app/Version.h"
#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {
// One netCDF variable: a kind of snapshot of one species.
struct Field {
    // kind is the snapshot kind ("Water", "Fungus" or "Animal"), and species is empty for water.
    // id stays -1 until nc_def_var sets it.
    std::string kind;
    std::string species;      // as in the file names
    std::string speciesName;  // as in run_params
    std::string variable;
    int id = -1;
};

// Owns one netCDF id from nc_create on. Every status goes through check, which turns a failure
// into a ConfigError naming the path. The destructor closes the file only if close() was not
// reached, so an exception thrown while writing still releases the id.
class NetcdfFile {
public:
    explicit NetcdfFile(const std::string& path) : path_(path) {
        // NC_CLOBBER lets it create over a file of that name; here that is the temporary that
        // exportCommand has just made.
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
        // open_ is cleared before nc_close, so a failing close throws once and the destructor does
        // not close the file again.
        open_ = false;
        check(nc_close(id_));
    }

private:
    std::string path_;
    int id_ = -1;
    bool open_ = true;
};

// Gives the name of each entry of the list, in order. An entry without a name adds "", and a
// missing list adds nothing.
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

// Any kind other than Water and Fungus gets the animals_ prefix, and every character that is not a
// letter, digit or '_' becomes '_'. For example, Animal "Mite-A.2" gives "animals_Mite_A_2".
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
    // Holds each (kind, species) pair that has at least one file. add erases the pair, so each
    // field is made once even when run_params names a species twice, and a listed species with no
    // files gets no field.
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
    // What is left has files but is not listed in run_params. The loop runs over a copy because
    // add erases from present; these fields come last, in sorted order.
    for (const auto& [kind, species] : std::set<std::pair<std::string, std::string>>(present)) {
        add(kind, species, species);  // species no longer in run_params: keep them under their file name
    }
    return fields;
}

// The size must match first, so a snapshot of another grid is refused before any read. Short reads
// are continued and EINTR is retried; a read that ends before `bytes` (the file shrank) throws.
std::vector<char> readSnapshot(const fs::path& path, std::size_t bytes) {
    const int fd = openRegularFile(path.string());
    struct stat st;
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != bytes) {
        ::close(fd);
        throw ConfigError(path.string(), "Error reading " + path.string() + ": its size does not match the grid of " +
                                             std::to_string(bytes / 4) + " cells in run_params",
                          1);
    }
    std::vector<char> data(bytes);
    std::size_t at = 0;
    while (at < bytes) {
        const ssize_t n = ::read(fd, data.data() + at, bytes - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            throw ConfigError(path.string(), "Error reading " + path.string() + ": cut short while read", 1);
        }
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return data;
}

// The snapshots a run of this configuration writes up to `days` days, by
// file stem: initial water and fungi, the periodic ones when they are on,
// and the final ones when the run completed.
std::set<std::string> expectedSnapshots(const ptree& tree, int days, bool complete) {
    const ConfigReader config(tree);
    std::vector<std::string> fungi, animals;
    for (const std::string& name : speciesNames(tree, "world.life.fungi")) {
        fungi.push_back(underscored(name));
    }
    for (const std::string& name : speciesNames(tree, "world.life.animals")) {
        animals.push_back(underscored(name));
    }
    std::set<std::string> stems;
    // Adds the stems of one save. For example, "_initial" at day 0 gives "Water_initial_day_0" and
    // one "Fungus_initial_<name>_day_0" per fungus. Animals are added only when withAnimals is
    // set, which is every save but the initial one.
    auto moment = [&](const std::string& tag, int day, bool withAnimals) {
        const std::string at = "_day_" + std::to_string(day);
        stems.insert("Water" + tag + at);
        for (const std::string& f : fungi) {
            stems.insert("Fungus" + tag + "_" + f + at);
        }
        for (const std::string& a : withAnimals ? animals : std::vector<std::string>()) {
            stems.insert("Animal" + tag + "_" + a + at);
        }
    };
    moment("_initial", 0, false);
    // Periodic saves count only when the key reads exactly "true" and the periodicity is positive.
    // They fall on days periodicity-1, 2·periodicity-1, … below `days`: periodicity 10 with 35
    // days gives days 9, 19 and 29.
    const int periodicity = config.atoiOf("simulation.saveIntermidiateVolumesPeriodicity");
    if (tree.get<std::string>("simulation.saveIntermidiateVolumes", "") == "true" && periodicity > 0) {
        for (int day = periodicity - 1; day < days; day += periodicity) {
            moment("", day, true);
        }
    }
    if (complete) {
        moment("_final", days, true);
    }
    return stems;
}

// Says which snapshots the run should have written and are not there;
// returns how many.
std::size_t warnMissing(const fs::path& run, const ptree& tree, const std::vector<SnapshotFile>& snapshots) {
    RunManifest manifest;
    // Without a readable manifest nothing is expected: no warning is given and 0 is returned.
    if (!readManifest(run.string(), manifest)) {
        return 0;
    }
    // The manifest's days completed and its status decide the expected set. Every stem found in
    // Snapshots is struck off, and each one that remains gets its own warning.
    std::set<std::string> expected =
        expectedSnapshots(tree, static_cast<int>(manifest.daysCompleted), manifest.status == "complete");
    for (const SnapshotFile& s : snapshots) {
        expected.erase(s.stem);
    }
    for (const std::string& stem : expected) {
        std::cerr << "Warning: " << (run / "Snapshots" / (stem + ".dat")).string()
                  << " is missing: the run wrote it, it is not in the export" << std::endl;
    }
    return expected.size();
}

// Each snapshot is read as width·length·depth cells of 4 bytes and stored at the index of its day
// among the sorted distinct days of all snapshots.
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
    // The product is taken in size_t: a 10×10×5 grid gives 500 cells, so 2000 bytes per file.
    const std::size_t cells = static_cast<std::size_t>(width) * length * depth;
    // The distinct days over all kinds, sorted. Their count sets the day dimension, and a kind not
    // saved on one of those days keeps the fill value there.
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

    // Coordinate variables named like their dimensions: day has the unit "day", the cell indices
    // have "1", and z is marked as positive downward.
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
        // Animal counts are unsigned integers, while water and fungi are floats. Each variable is
        // compressed with the shuffle filter and deflate at level 4.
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
        // Water has no species name, so it gets no species attribute; an unlisted species carries
        // its file name.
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
    // Ends define mode: all variables and attributes are fixed before any data is written.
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
    // The only sort key is whether a snapshot is final, so final snapshots move to the end and all
    // others keep their order.
    std::stable_sort(order.begin(), order.end(), [](const SnapshotFile* a, const SnapshotFile* b) {
        return (a->moment == "final") < (b->moment == "final");
    });
    for (const SnapshotFile* s : order) {
        // This is always found, because fieldsOf made a field for every (kind, species) among
        // these snapshots.
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) {
            return f.kind == s->kind && f.species == s->species;
        });
        const std::vector<char> data = readSnapshot(s->path, cells * 4);
        // lower_bound always finds the day, since times was built from these same snapshots. One
        // slab of depth×length×width cells is written there, with the file's values taken in that
        // order and x varying fastest.
        const std::size_t start[4] = {
            static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), s->daysSimulated()) - times.begin()), 0, 0, 0};
        const std::size_t count[4] = {1, static_cast<std::size_t>(depth), static_cast<std::size_t>(length),
                                      static_cast<std::size_t>(width)};
        if (field->kind == "Animal") {
            std::vector<unsigned int> values(cells);
            // The bytes are copied unchanged, in this machine's byte order, into the element type
            // of the variable.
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
// The output may only be a new file, or with --force a regular file that is
// replaced; never a link, a device or anything else.
void checkOutput(const std::string& output, bool force) {
    struct stat st;
    // lstat does not follow links, so a symbolic link at the output is refused even when it points
    // to a regular file. Any lstat failure is taken to mean there is no file there.
    if (::lstat(output.c_str(), &st) != 0) {
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        throw ConfigError(output, "Error, " + output + " exists and is not a regular file: export writes only "
                                  "regular files, and does not replace this one even with --force", 1);
    }
    if (!force) {
        throw ConfigError("--force", "Error, " + output + " exists: choose another --output, or --force to replace it");
    }
}

// A new temporary file beside the output, made here (O_EXCL: no file or link
// of that name is taken over); its descriptor stays open to recognise it.
int createTemporary(const std::string& output, std::string& temporary) {
    // Names have the form output.partial-<pid>-<attempt>. A name that is already taken moves on to
    // the next attempt, up to 100; any other error stops at once, and the exception carries the
    // last name tried with its errno.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = output + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw ConfigError(output, "Error writing " + output + ": cannot create " + temporary + ": " + std::strerror(errno),
                      1);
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
    ::close(openRegularFile(params.string()));
    const ptree tree = readConfigurationFile(params.string());
    const std::vector<SnapshotFile> snapshots = snapshotFiles(run / "Snapshots");
    if (snapshots.empty()) {
        throw ConfigError(run.string(), "Error, " + (run / "Snapshots").string() + " holds no snapshot", 1);
    }
    // Every snapshot goes through openRegularFile's checks before any output file exists.
    for (const SnapshotFile& s : snapshots) {
        ::close(openRegularFile(s.path.string()));
    }
    const std::string output = options.output.empty() ? (run / "snapshots.nc").string() : options.output;
    // Checked early, before the netCDF work, and again just before the rename.
    checkOutput(output, options.force);
    const std::size_t missing = warnMissing(run, tree, snapshots);

    // Written under a temporary name, so that a failure leaves no partial file
    // under the real one.
    std::string partial;
    const int fd = createTemporary(output, partial);
    struct stat made;
    ::fstat(fd, &made);
    // made holds the inode and device of the temporary, from fstat on its descriptor. discard
    // closes that descriptor and removes the temporary, ignoring any error from the removal.
    auto discard = [&] {
        ::close(fd);
        boost::system::error_code ignored;
        fs::remove(partial, ignored);
    };
    try {
        writeNetcdf(run, partial, snapshots, tree);
        struct stat now;
        // The name must still lead to the file made above: a regular file with the same inode and
        // device. lstat is used so that a link put in its place is also caught.
        if (::lstat(partial.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != made.st_ino ||
            now.st_dev != made.st_dev) {
            throw ConfigError(partial, "Error writing " + output + ": " + partial + " was replaced while written", 1);
        }
        // Checked again at the last moment: without --force the rename
        // itself refuses a file that appeared meanwhile.
        checkOutput(output, options.force);
        // With --force, rename replaces the output. Without it, RENAME_NOREPLACE fails with EEXIST
        // if a file has appeared there since the check.
        const int placed = options.force ? ::rename(partial.c_str(), output.c_str())
                                         : ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, output.c_str(),
                                                       RENAME_NOREPLACE);
        if (placed != 0) {
            throw ConfigError(output, "Error writing " + output + ": " + std::strerror(errno), 1);
        }
    } catch (...) {
        // Any failure, from netCDF or from these checks, removes the temporary and passes the
        // error on.
        discard();
        throw;
    }
    ::close(fd);
    // Reports the number of snapshot files written and, when the manifest expected more, how many
    // are missing.
    std::cout << "Wrote " << output << " (" << snapshots.size() << " snapshots";
    if (missing > 0) {
        std::cout << "; " << missing << " missing, see the warnings";
    }
    std::cout << ")" << std::endl;
    return 0;
}
