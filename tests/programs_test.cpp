#include "tests/programs.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// "libc6 (>= 2.34)" or "python3:any" as the bare package name.
std::string package_name(const std::string& relation) {
    const auto begin = relation.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    const auto end = relation.find_first_of(" (:", begin);
    return relation.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Where a fresh machine has the program: a full path as it is, a bare name in the system's
// folders of programs.
std::optional<fs::path> locate(std::string_view name) {
    if (name.starts_with('/')) return fs::exists(name) ? std::optional<fs::path>(name) : std::nullopt;
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (const auto path = fs::path(folder) / name; fs::exists(path)) return path;
    return std::nullopt;
}

// The packages dpkg says each file belongs to, asked in one query. Debian 12 merges /bin into
// /usr/bin, while dpkg may know a file by either name, and by the name of its link or of its
// target.
std::map<fs::path, std::set<std::string>> owners(const std::vector<fs::path>& paths) {
    std::map<std::string, fs::path> asked; // a name dpkg may know, and the file it stands for
    for (const auto& path : paths) {
        for (const auto& name : {path.string(), fs::canonical(path).string()}) {
            asked.emplace(name, path);
            for (const std::string merged : {"/bin/", "/sbin/", "/lib/"}) {
                if (name.starts_with(merged)) asked.emplace("/usr" + name, path);
                if (name.starts_with("/usr" + merged)) asked.emplace(name.substr(4), path);
            }
        }
    }
    std::string command = "dpkg-query -S";
    for (const auto& entry : asked) command += " '" + entry.first + "'";
    std::map<fs::path, std::set<std::string>> found;
    for (const auto& line : split(run(command + " 2>/dev/null"), '\n')) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos || line.starts_with("diversion ")) continue;
        const auto file = asked.find(line.substr(colon + 2));
        if (file == asked.end()) continue;
        for (const auto& package : split(line.substr(0, colon), ','))
            if (auto bare = package_name(package); !bare.empty()) found[file->second].insert(bare);
    }
    return found;
}

// What dpkg knows of the installed packages: what each one needs, as groups of alternatives, and
// which of them the tests' programs belong to.
struct Installed {
    std::map<std::string, std::vector<std::vector<std::string>>> needs;
    std::map<std::string, std::set<std::string>> providers; // a virtual package's installed providers
    std::set<std::string> required;                         // on every Debian system
    std::map<fs::path, std::set<std::string>> owners;       // of the tests' programs
};

Installed installed() {
    Installed all;
    const auto listing = run("dpkg-query -W -f='${Package}\\t${db:Status-Abbrev}\\t${Priority}\\t${Pre-Depends}, "
                             "${Depends}\\t${Provides}\\n'");
    for (const auto& line : split(listing, '\n')) {
        const auto fields = split(line, '\t');
        if (fields.size() < 4 || !fields[1].starts_with("ii")) continue;
        const auto& package = fields[0];
        if (fields[2] == "required") all.required.insert(package);
        auto& needs = all.needs[package];
        for (const auto& group : split(fields[3], ',')) {
            std::vector<std::string> alternatives;
            for (const auto& alternative : split(group, '|'))
                if (auto name = package_name(alternative); !name.empty()) alternatives.push_back(name);
            if (!alternatives.empty()) needs.push_back(alternatives);
        }
        if (fields.size() > 4)
            for (const auto& provided : split(fields[4], ','))
                if (auto name = package_name(provided); !name.empty()) all.providers[name].insert(package);
    }
    std::vector<fs::path> paths;
    for (const auto& program : programs::all)
        if (auto path = locate(program.name)) paths.push_back(*path);
    all.owners = owners(paths);
    return all;
}

// The packages and every installed package they need, through Pre-Depends and Depends: what
// apt-get --no-install-recommends brings with them. Of a group of alternatives, each installed
// one counts.
std::set<std::string> with_dependencies(const Installed& all, const std::set<std::string>& roots) {
    std::set<std::string> seen;
    std::vector<std::string> next(roots.begin(), roots.end());
    while (!next.empty()) {
        const std::string package = next.back();
        next.pop_back();
        if (!seen.insert(package).second) continue;
        const auto found = all.needs.find(package);
        if (found == all.needs.end()) continue;
        for (const auto& group : found->second)
            for (const auto& name : group) {
                if (all.needs.contains(name)) next.push_back(name);
                if (const auto providers = all.providers.find(name); providers != all.providers.end())
                    next.insert(next.end(), providers->second.begin(), providers->second.end());
            }
    }
    return seen;
}

// What scripts/setup installs: its package list, and the packages it installs only where a
// program is missing ("command -v node >/dev/null || missing+=(nodejs)").
struct SetUp {
    std::string text;
    std::set<std::string> packages;
    std::set<std::string> when_missing;
};

SetUp read_setup(const std::string& text) {
    SetUp setup{.text = text, .packages = {}, .when_missing = {}};
    const auto begin = text.find("\npackages=(");
    const auto end = text.find("\n)", begin);
    if (begin == std::string::npos || end == std::string::npos) return setup;
    for (auto line : split(text.substr(begin + 11, end - begin - 11), '\n')) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        for (std::string word; words >> word;) setup.packages.insert(word);
    }
    const std::regex conditional(R"(command -v \S+ >/dev/null \|\| missing\+=\(([^)\s]+)\))");
    for (std::sregex_iterator it(text.begin(), text.end(), conditional), last; it != last; ++it)
        setup.when_missing.insert((*it)[1]);
    return setup;
}

// What is wrong with the program's line; empty when a fresh machine set up by the script has
// the program from that package.
std::string problem(const programs::Program& program, const SetUp& setup, const Installed& all,
                    const std::set<std::string>& installs) {
    const std::string name(program.name), package(program.package);
    if (program.package == programs::built_by_setup) {
        if (setup.text.find(name) == std::string::npos) return name + " is not built by scripts/setup";
        if (::access(name.c_str(), X_OK) != 0) return name + " is missing: run scripts/setup";
        return {};
    }
    const bool from_setup = installs.contains(package) || all.required.contains(package);
    if (setup.when_missing.contains(package)) {
        // Any copy on PATH will do: the set-up installs the package only where there is none.
        if (run("command -v '" + name + "'").empty()) return name + " is missing: run scripts/setup";
        return {};
    }
    if (!from_setup)
        return name + " comes from " + package + ", which scripts/setup does not install: add " + package +
               " to its package list";
    const auto path = locate(program.name);
    if (!path) return name + " is not installed: run scripts/setup (it installs " + package + ")";
    const auto holders = all.owners.contains(*path) ? all.owners.at(*path) : std::set<std::string>{};
    if (holders.empty()) return path->string() + " belongs to no package";
    const auto brought = with_dependencies(all, {package});
    for (const auto& holder : holders)
        if (brought.contains(holder)) return {};
    return path->string() + " belongs to " + *holders.begin() + ", which " + package + " does not bring";
}

std::string setup_text() {
    const char* source = std::getenv("WEZ_SOURCE_DIR");
    std::ifstream in(fs::path(source ? source : ".") / "scripts/setup");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> problems(const SetUp& setup, const Installed& all) {
    std::set<std::string> roots = setup.packages;
    roots.insert(setup.when_missing.begin(), setup.when_missing.end());
    const auto installs = with_dependencies(all, roots);
    std::vector<std::string> found;
    for (const auto& program : programs::all)
        if (auto wrong = problem(program, setup, all, installs); !wrong.empty()) found.push_back(wrong);
    return found;
}

TEST(ProgramsTheTestsStart, EachComesFromAPackageTheSetUpInstalls) {
    const auto setup = read_setup(setup_text());
    ASSERT_GT(setup.packages.size(), 10u) << "no package list read from scripts/setup";
    for (const auto& wrong : problems(setup, installed())) ADD_FAILURE() << wrong;
}

TEST(ProgramsTheTestsStart, APackageLeftOutOfTheSetUpIsNamed) {
    const auto all = installed();
    auto setup = read_setup(setup_text());
    for (const std::string_view left_out : {"picom", "xdotool", "xfce4-notifyd"}) {
        SCOPED_TRACE(left_out);
        auto without = setup;
        without.packages.erase(std::string(left_out));
        const auto found = problems(without, all);
        ASSERT_EQ(found.size(), 1u) << (found.empty() ? "nothing named" : found[0]);
        EXPECT_NE(found[0].find("add " + std::string(left_out) + " to its package list"), std::string::npos)
            << found[0];
    }
}

} // namespace
