// quolm-harden: plays damaged copies of a production's archive and checks that every run ends
// cleanly. Each run copies the production into a fresh folder (data/ linked to the real one),
// damages demo.opr_b (bit flips, a truncation, a removed node or an extreme value), plays a few
// frames headless under a time limit, and requires exit code 0 or exit code 1 with a
// "Fatal error: " or "quolm: " line: never a signal, a hang, another exit code or a file written
// outside framedump/ and quolm.log (the run folder and the real production folder are compared
// before and after).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/ArchiveJson.h"
#include "document/PropertyArchive.h"

namespace fs = std::filesystem;

namespace {

// Settings for one series. Run number decides both the damage kind and the generator's seeding, so
// --first 13 --runs 1 repeats run 13 of a longer series exactly.
struct Options {
    int runs = 20;
    uint32_t seed = 1;
    int first = 0;  // the first run's number, to repeat one run of a long series
    std::string player;
    std::string production = ".";
    int frames = 5;
    int width = 160;
    int height = 90;
    double timeout = 60.0;
    std::string keep = "harden-failures";
};

constexpr const char* kUsage =
    "usage: quolm-harden --player PATH [--production DIR] [--runs N] [--seed S] [--first N]\n"
    "                    [--frames N] [--width W] [--height H] [--timeout SECONDS] [--keep DIR]\n";

using Bytes = std::vector<uint8_t>;

bool ReadFile(const fs::path& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Truncates any earlier content; the result reflects the stream's state after the write, so a
// failed or short write gives false.
bool WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// ---- Damage -------------------------------------------------------------------------------------

std::string FlipBits(Bytes& bytes, std::mt19937& rng) {
    // Flips 1 to 8 bits, each at an independently drawn byte and bit, so one bit may be flipped
    // twice and end up unchanged. The description lists each flip as byte.bit, for example
    // "flipped bits at 12.3 40.0".
    if (bytes.empty()) return "nothing to flip";
    const int count = std::uniform_int_distribution<int>(1, 8)(rng);
    std::string what = "flipped bits at";
    for (int i = 0; i < count; ++i) {
        const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
        const int bit = std::uniform_int_distribution<int>(0, 7)(rng);
        bytes[at] ^= uint8_t(1u << bit);
        what += " " + std::to_string(at) + "." + std::to_string(bit);
    }
    return what;
}

// The new length is drawn from [0, size - 1], so a non-empty file always loses at least one byte
// and may end up empty; an empty file stays empty.
std::string Truncate(Bytes& bytes, std::mt19937& rng) {
    const size_t size = bytes.empty() ? 0 : std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
    bytes.resize(size);
    return "truncated to " + std::to_string(size) + " bytes";
}

// Pre-order: each child is appended before its descendants. The root itself is not included, so it
// can never be picked.
void CollectNodes(ArchiveNode& node, std::vector<ArchiveNode*>& nodes) {
    for (ArchiveNode* child : node.Children()) {
        nodes.push_back(child);
        CollectNodes(*child, nodes);
    }
}

// Path of names from the root, for the run's description.
void CollectJsonNodes(nlohmann::ordered_json& node, const std::string& path,
                      std::vector<std::pair<nlohmann::ordered_json*, std::string>>& out) {
    // In the JSON form children sit in a "children" array, and a node without one is a leaf.
    // Missing names and indices become "?" and 0, so a path reads like "/scene[0]/light[2]".
    auto children = node.find("children");
    if (children == node.end() || !children->is_array()) return;
    for (auto& child : *children) {
        const std::string name = child.value("name", std::string("?")) + "[" + std::to_string(child.value("index", 0)) + "]";
        out.push_back({&child, path + "/" + name});
        CollectJsonNodes(child, path + "/" + name, out);
    }
}

// Round-trips through JSON: read the archive, convert its tree, pick any non-root node uniformly,
// drop it, rebuild a fresh archive and serialise it. When reading or rebuilding fails, the bytes
// are left untouched and only the description says so, so that run plays the undamaged copy.
std::string RemoveNode(Bytes& bytes, std::mt19937& rng) {
    PropertyArchive archive;
    if (!archive.Read(bytes.data(), bytes.size())) return "unreadable archive: " + archive.LastError();
    nlohmann::ordered_json tree = ArchiveNodeToJson(archive.Root());
    std::vector<std::pair<nlohmann::ordered_json*, std::string>> nodes;
    CollectJsonNodes(tree, "", nodes);
    if (nodes.empty()) return "no node to remove";
    const auto& [victim, path] = nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng)];
    *victim = nullptr;
    // Drop the nulled entry from whichever children array holds it.
    std::vector<nlohmann::ordered_json*> stack{&tree};
    // The victim pointer gives no handle on its parent, so the entry is nulled in place and this
    // search erases a null entry from whichever children array it finds one in. The outer loop
    // goes on through the rest of the tree.
    while (!stack.empty()) {
        nlohmann::ordered_json* node = stack.back();
        stack.pop_back();
        auto children = node->find("children");
        if (children == node->end() || !children->is_array()) continue;
        for (size_t i = 0; i < children->size(); ++i) {
            if ((*children)[i].is_null()) {
                children->erase(i);
                break;
            }
        }
        for (auto& child : *children) stack.push_back(&child);
    }
    PropertyArchive damaged;
    std::string error;
    if (!ArchiveNodeFromJson(tree, damaged.Root(), error)) return "rebuilding failed: " + error;
    bytes = damaged.WriteToBytes();
    return "removed node " + path;
}

// An iterative depth-first search keeps (node, next child index) pairs; it stops with the target
// on top, so the stack then holds the path from the root. The root at position 0 is left out of
// the text, matching CollectJsonNodes; a target that is not found empties the stack and gives "".
std::string NodePath(const ArchiveNode& root, const ArchiveNode* target) {
    std::vector<const ArchiveNode*> trail;
    std::vector<std::pair<const ArchiveNode*, size_t>> stack{{&root, 0}};
    // Depth-first search keeping the current path.
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (node == target) break;
        const auto children = node->Children();
        if (next < children.size()) {
            stack.push_back({children[next++], 0});
        } else {
            stack.pop_back();
        }
    }
    std::string path;
    for (size_t i = 1; i < stack.size(); ++i)
        path += "/" + std::string(stack[i].first->Name()) + "[" + std::to_string(stack[i].first->Index()) + "]";
    return path;
}

// Values chosen to reach the edges: counts and ids at their limits, non-finite and huge floats,
// strings that are empty, overlong, or escape the production folder.
std::string ExtremeValue(Bytes& bytes, std::mt19937& rng) {
    // Picks uniformly among nodes that carry a value (type not None). The path is taken before the
    // value changes.
    PropertyArchive archive;
    if (!archive.Read(bytes.data(), bytes.size())) return "unreadable archive: " + archive.LastError();
    std::vector<ArchiveNode*> nodes;
    CollectNodes(archive.Root(), nodes);
    std::vector<ArchiveNode*> valued;
    for (ArchiveNode* node : nodes)
        if (node->Type() != ValueType::None) valued.push_back(node);
    if (valued.empty()) return "no value to change";
    ArchiveNode* node = valued[std::uniform_int_distribution<size_t>(0, valued.size() - 1)(rng)];
    const std::string path = NodePath(archive.Root(), node);
    std::string what;
    if (node->Type() == ValueType::String) {
        static const char* const kStrings[] = {"", "../../../../../../tmp/quolm-harden-escape",
                                                "/tmp/quolm-harden-absolute", "data/shaders/../../demo.opr_b",
                                                "nul\xff\xfe", "framedump"};
        // The upper bound is the list's size, one past its last index, so the extra outcome gives
        // a 20000-byte string of 'A' instead; with 6 listed strings that is 7 equally likely
        // outcomes.
        const int pick = std::uniform_int_distribution<int>(0, int(std::size(kStrings)))(rng);
        std::string text = pick < int(std::size(kStrings)) ? kStrings[pick] : std::string(20000, 'A');
        node->SetValue(ValueType::String, text.data(), int32_t(text.size()));
        what = pick < int(std::size(kStrings)) ? "\"" + text + "\"" : "a 20000-byte string";
    } else {
        static const uint32_t kWords[] = {0u,          1u,          0xffffffffu, 0x7fffffffu, 0x80000000u,
                                          0x7fc00000u, 0x7f800000u, 0xff800000u, 0x7149f2cau, 0xf149f2cau,
                                          0x00000001u, 0x4e6e6b28u, 65536u,      1000000u};
        // Likewise one past the end of the 14 listed words draws a fresh 32-bit word from the
        // generator, giving 15 outcomes.
        const size_t pick = std::uniform_int_distribution<size_t>(0, std::size(kWords))(rng);
        const uint32_t word = pick < std::size(kWords) ? kWords[pick] : uint32_t(rng());
        uint8_t raw[4];
        // The word is copied in host byte order and stored as exactly 4 bytes under the node's
        // existing type.
        std::memcpy(raw, &word, 4);
        node->SetValue(node->Type(), raw, 4);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", word);
        what = hex;
    }
    bytes = archive.WriteToBytes();
    return "set " + path + " to " + what;
}

// ---- Running the player -------------------------------------------------------------------------

struct FileState {
    // Size and modification time in nanoseconds; folders are stored with zeros (see SnapshotInto),
    // so for them only presence is compared.
    uintmax_t size = 0;
    int64_t mtime = 0;
    bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

// Keys are paths relative to root, so snapshots taken at different times compare by name. A
// listing error ends that folder's listing without a message. lstat does not follow links, so the
// run folder's data link counts as a non-folder entry and is never descended into, even with
// recurse; the real data tree is covered by SnapshotProduction instead.
void SnapshotInto(const fs::path& root, const fs::path& folder, bool recurse, Snapshot& out) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) continue;
        // A folder's own time changes with anything inside it (the build folder beside a
        // production, for one); its files are compared instead.
        const bool file = !S_ISDIR(info.st_mode);
        out[fs::relative(path, root, error).string()] = {
            file ? uintmax_t(info.st_size) : 0, file ? int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : 0};
        if (recurse && S_ISDIR(info.st_mode)) SnapshotInto(root, path, true, out);
    }
}

// The production's top level and its data/ tree: everything a run could reach through its
// data/ link or a path that climbs out of its own folder.
Snapshot SnapshotProduction(const fs::path& production) {
    // The top level is listed without recursion and data/ with it, so other subfolders beside the
    // production only count by appearing or vanishing.
    Snapshot snapshot;
    SnapshotInto(production, production, false, snapshot);
    SnapshotInto(production, production / "data", true, snapshot);
    // The player's log is rewritten by any run there, this tool's or another.
    snapshot.erase("quolm.log");
    return snapshot;
}

// Returns a space-separated list of new, changed and removed entries, each prefixed with where; an
// empty string means the snapshots match.
std::string CompareSnapshots(const Snapshot& before, const Snapshot& after, const std::string& where) {
    std::string changes;
    for (const auto& [path, state] : after) {
        auto old = before.find(path);
        if (old == before.end()) changes += " " + where + path + " (new)";
        else if (!(old->second == state)) changes += " " + where + path + " (changed)";
    }
    for (const auto& [path, state] : before)
        if (!after.count(path)) changes += " " + where + path + " (removed)";
    return changes;
}

// ok means the run ended in one of the accepted ways; why is the one-line verdict printed for the
// run and extended by main.
struct Outcome {
    bool ok = false;
    std::string why;
};

// Forks. The child sends stdout and stderr to log, enters the run folder and executes the player;
// the parent polls every 20 ms until the child exits or the time-out passes, then judges the exit
// status together with the log text.
Outcome RunPlayer(const Options& options, const fs::path& folder, const fs::path& log, bool framedump) {
    std::vector<std::string> args = {options.player,   "--headless",
                                     "--frames",       std::to_string(options.frames),
                                     "--width",        std::to_string(options.width),
                                     "--height",       std::to_string(options.height)};
    if (framedump) args.push_back("--framedump");
    // These pointers point into args, which stays alive across the fork and execv.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) return {false, std::string("fork failed: ") + std::strerror(errno)};
    if (child == 0) {
        // Its own process group, so a time-out also ends the mesh importer's child processes.
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Codes 126 and 127 mark a failed chdir or execv; neither is 0 or 1, so such a run is
        // reported as failed. _exit skips the atexit handlers and stdio buffers the child copied
        // from the parent.
        if (chdir(folder.c_str()) != 0) _exit(126);
        // SDL's dummy audio driver keeps the headless player from opening a sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent sets the group too, so it exists before any kill(-child) whichever process runs
    // first after the fork.
    setpgid(child, child);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > options.timeout) {
            // A negative pid sends the signal to the whole process group.
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return {false, "hung (killed after " + std::to_string(int(options.timeout)) + " s)"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After a normal exit this ends any group members still running; with none left it has no
    // effect.
    kill(-child, SIGKILL);  // leftovers of the group, if any

    std::string text;
    {
        std::ifstream in(log);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    if (WIFSIGNALED(status))
        return {false, "crashed (signal " + std::to_string(WTERMSIG(status)) + " " + strsignal(WTERMSIG(status)) + ")"};
    if (!WIFEXITED(status)) return {false, "ended oddly"};
    const int code = WEXITSTATUS(status);
    if (code == 0) return {true, "exit 0"};
    // A refusal to play is one "quolm: " line (a damaged demo.opr_b); a failure later is a
    // "Fatal error: " line.
    for (const char* clean : {"Fatal error: ", "quolm: "}) {
        const size_t at = text.find(clean);
        // Accepted only with exit code 1 and the marker at the start of a line. The quote stops at
        // the newline or after 160 characters: when there is no newline, end is npos, min picks at
        // + 160, and substr stops at the end of the text.
        if (code == 1 && at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
            const size_t end = text.find('\n', at);
            return {true, "exit 1, " + text.substr(at, std::min<size_t>(end, at + 160) - at)};
        }
    }
    return {false, "exit " + std::to_string(code) +
                       (code == 1 ? " without a \"Fatal error: \" or \"quolm: \" line" : "")};
}

// Every option takes a value, so a flag in last position or an unknown flag fails the parse. atoi
// gives 0 for non-numeric text, so "--runs x" means zero runs.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--runs") options.runs = std::atoi(value);
        else if (arg == "--seed") options.seed = uint32_t(std::strtoul(value, nullptr, 10));
        else if (arg == "--first") options.first = std::atoi(value);
        else if (arg == "--player") options.player = value;
        else if (arg == "--production") options.production = value;
        else if (arg == "--frames") options.frames = std::atoi(value);
        else if (arg == "--width") options.width = std::atoi(value);
        else if (arg == "--height") options.height = std::atoi(value);
        else if (arg == "--timeout") options.timeout = std::atof(value);
        else if (arg == "--keep") options.keep = value;
        else return false;
    }
    // --player is required; negative runs or frames and a time-out that is not positive are
    // refused.
    return !options.player.empty() && options.runs >= 0 && options.frames >= 0 && options.timeout > 0.0;
}

}  // namespace

// Checks options, resolves the production, reads demo.opr_b once and makes a scratch folder; then
// each run damages a copy, rebuilds the run folder, snapshots, plays, compares and reports,
// keeping the inputs of failed runs. Exit 2 means a setup error, 1 at least one failed run, 0 all
// passed.
int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code error;
    const fs::path production = fs::canonical(options.production, error);
    if (error) {
        std::fprintf(stderr, "quolm-harden: no production folder %s\n", options.production.c_str());
        return 2;
    }
    // Made absolute because the child enters the run folder before execv, where a relative path
    // would be resolved from there.
    options.player = fs::absolute(options.player).string();
    Bytes original;
    if (!ReadFile(production / "demo.opr_b", original)) {
        std::fprintf(stderr, "quolm-harden: cannot read %s\n", (production / "demo.opr_b").c_str());
        return 2;
    }

    // mkdtemp replaces the XXXXXX in place, so the string then names the created folder.
    std::string scratchTemplate = (fs::temp_directory_path() / "quolm-harden-XXXXXX").string();
    if (!mkdtemp(scratchTemplate.data())) {
        std::fprintf(stderr, "quolm-harden: cannot make a temporary folder\n");
        return 2;
    }
    const fs::path scratch = scratchTemplate;

    static const char* const kKinds[] = {"flip", "truncate", "remove", "value"};
    int failures = 0;
    for (int run = options.first; run < options.first + options.runs; ++run) {
        // Each run has its own generator, so one run of a long series can be repeated alone.
        std::seed_seq seeds{options.seed, uint32_t(run)};
        std::mt19937 rng(seeds);
        Bytes damaged = original;
        // The kind cycles flip, truncate, remove, value with the run number.
        const int kind = run % 4;
        std::string what;
        switch (kind) {
            case 0: what = FlipBits(damaged, rng); break;
            case 1: what = Truncate(damaged, rng); break;
            case 2: what = RemoveNode(damaged, rng); break;
            default: what = ExtremeValue(damaged, rng); break;
        }

        // Rebuilt every run so nothing left by an earlier run is counted. Only config.ini and the
        // damaged archive are real files; data is a link to the real data/, so a write through it
        // shows up in the production's snapshot instead.
        const fs::path folder = scratch / "production";
        fs::remove_all(folder, error);
        fs::create_directories(folder);
        fs::copy_file(production / "config.ini", folder / "config.ini", error);
        WriteFile(folder / "demo.opr_b", damaged);
        fs::create_directory_symlink(production / "data", folder / "data");

        // Framedump switches every four runs: runs 0-3 without it, 4-7 with it, so eight runs try
        // each kind both ways.
        const bool framedump = (run / 4) % 2 == 1;
        const Snapshot realBefore = SnapshotProduction(production);
        Snapshot runBefore;
        SnapshotInto(folder, folder, true, runBefore);
        Outcome outcome = RunPlayer(options, folder, scratch / "output.txt", framedump);

        Snapshot runAfter;
        SnapshotInto(folder, folder, true, runAfter);
        // Removes framedump entries (a prefix test) and quolm.log from the run's after-snapshot:
        // these are the writes a run may make.
        for (auto it = runAfter.begin(); it != runAfter.end();)
            it = it->first.rfind("framedump", 0) == 0 || it->first == "quolm.log" ? runAfter.erase(it) : std::next(it);
        std::string written = CompareSnapshots(runBefore, runAfter, "");
        written += CompareSnapshots(realBefore, SnapshotProduction(production), production.string() + "/");
        // The two absolute targets from ExtremeValue's strings lie outside both snapshots, so they
        // are checked directly and removed for the next run.
        for (const char* escape : {"/tmp/quolm-harden-escape", "/tmp/quolm-harden-absolute"})
            if (fs::exists(escape, error)) {
                written += std::string(" ") + escape;
                fs::remove_all(escape, error);
            }
        // Any unexpected write fails the run even after an accepted exit; the exit verdict stays
        // at the front of the message.
        if (!written.empty()) outcome = {false, outcome.why + "; wrote outside framedump/:" + written};

        std::printf("run %d (seed %u, %s%s): %s: %s\n", run, options.seed, kKinds[kind],
                    framedump ? ", framedump" : "", what.c_str(), outcome.why.c_str());
        if (!outcome.ok) {
            ++failures;
            fs::create_directories(options.keep, error);
            // Named by run and seed, for example run13-seed1.opr_b and .log, so --seed 1 --first
            // 13 --runs 1 replays that run.
            const std::string stem = "run" + std::to_string(run) + "-seed" + std::to_string(options.seed);
            WriteFile(fs::path(options.keep) / (stem + ".opr_b"), damaged);
            fs::copy_file(scratch / "output.txt", fs::path(options.keep) / (stem + ".log"),
                          fs::copy_options::overwrite_existing, error);
            std::printf("  kept as %s/%s.opr_b with its output\n", options.keep.c_str(), stem.c_str());
        }
        std::fflush(stdout);
    }
    fs::remove_all(scratch, error);
    std::printf("%d passed, %d failed\n", options.runs - failures, failures);
    // 0 only when every run passed.
    return failures == 0 ? 0 : 1;
}
