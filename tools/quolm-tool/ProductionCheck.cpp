/*
 * Checks a production and reports each problem as one line in a CheckReport. The inputs are
 * config.ini, the project file, an optional production source, the timeline and music, and every
 * file that operators and the engine name. Checker::Run fixes the order: config, project load into
 * CheckedGraph copies that keep the stored connection records, per-graph structure checks,
 * timeline, operator files, then engine files. Operator files are visited twice. In the collecting
 * pass Problem stays silent while shader compiles and mesh imports are queued. RunJobs fills the
 * compiled_ and meshes_ caches on two threads, and the second pass reads those answers and
 * reports. files_ gathers each file that was found and read, and its size becomes the report's
 * file count.
 */
#include "ProductionCheck.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "app/ConfigFile.h"
#include "app/OperatorFiles.h"
#include "device/assets/LightWaveReader.h"
#include "device/assets/MeshImport.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderPaths.h"
#include "device/assets/TextureFile.h"
#include "document/ArchiveCursor.h"
#include "document/GraphCycles.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/PropertyArchive.h"
#include "document/Track.h"
#include "graph/FinalOperators.h"
#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "image/DepthRecording.h"
#include "platform/AudioDecoder.h"
#include "platform/ShaderCompiler.h"

namespace fs = std::filesystem;

// Pluralises each noun, e.g. "check: 1 problem in 2 graphs, 5 operators, 3 files". snprintf
// truncates at 159 characters.
std::string CheckReport::Summary() const {
    char line[160];
    std::snprintf(line, sizeof line, "check: %zu problem%s in %d graph%s, %d operator%s, %d file%s", problems.size(),
                  problems.size() == 1 ? "" : "s", graphs, graphs == 1 ? "" : "s", operators,
                  operators == 1 ? "" : "s", files, files == 1 ? "" : "s");
    return line;
}

namespace {

constexpr const char* kEnvironmentCube = "OutputCube.dds";
// The first 32-bit word of a SPIR-V module, compared in host byte order.
constexpr uint32_t kSpirvMagic = 0x07230203u;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A path as shown: forward slashes, no doubled separators.
std::string Shown(const std::string& path) {
    // Collapses runs of '/' into one: "a//b///c" becomes "a/b/c".
    std::string shown;
    for (char c : PlatformPath(path))
        if (c != '/' || shown.empty() || shown.back() != '/') shown += c;
    return shown;
}

// Seconds as short text that still tells close times apart: 40 -> "40.0", 12.3456 -> "12.346".
std::string Seconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    // Trailing zeros are dropped while the character before is not the point, so at least one
    // decimal stays: 2.25 prints "2.250", which becomes "2.25".
    std::string s = text;
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

// Compiler output and loader reasons as one line: the first line that names an error, else the
// first line with text.
std::string OneLine(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // `<=` also handles the piece after the last newline. Trailing '\r' and spaces are trimmed, so
    // CRLF output splits cleanly, and blank lines are dropped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    // Text with no visible line still gives a reason.
    if (lines.empty()) return "failed";
    // The match is case-sensitive: "ERROR" or "error" counts, "Error" does not. Chosen lines are
    // cut to 300 characters plus "...".
    for (const std::string& line : lines)
        if (line.find("ERROR") != std::string::npos || line.find("error") != std::string::npos)
            return line.size() > 300 ? line.substr(0, 300) + "..." : line;
    return lines[0].size() > 300 ? lines[0].substr(0, 300) + "..." : lines[0];
}

// Reads in binary so the bytes stay exactly as on disk.
bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The error-code overload does not throw; any error counts as not a regular file.
bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Space-separated "prefix=entry" pairs in stage order. It is empty when no stage has an entry,
// which CheckOperatorShader reports as no entry point.
std::string StageList(const ShaderEntryPoints& entries) {
    std::string list;
    for (int s = 0; s < kShaderStageCount; ++s)
        if (const char* e = entries.ForStage(s)) list += (list.empty() ? "" : " ") + std::string(StagePrefix(ShaderStage(s))) + "=" + e;
    return list;
}

// One graph as the loader builds it, with the connection records as stored (the loader drops
// those that do not resolve, so they are kept here to be reported).
struct CheckedGraph {
    int32_t id = 0;
    std::string name;
    // ReadGraph puts FinalOutput at index 0 and FinalInput at index 1; CheckTimeline reads
    // operators[0] as the graph's output.
    std::vector<std::unique_ptr<Operator>> operators;  // terminals first, as in a loaded graph
    // Operators left out for their type; CheckStructure skips their links because they were
    // already reported.
    std::map<int32_t, std::string> unregistered;       // id -> type name
    // A duplicated id keeps the earlier operator, which is the one connections reach.
    std::unordered_map<int32_t, Operator*> byId;       // first in list order
    // One entry per (source id, source name, target id, target name), though a link may be stored
    // on both ends.
    std::vector<Connection> records;                   // distinct stored records
    // Resolved links: target operator -> source operators.
    std::unordered_map<const Operator*, std::vector<const Operator*>> sourcesOf;
    // Inputs with at least one resolved link. Their stored value is not what plays, so file,
    // choice and Graph ID checks skip or assume them.
    std::set<const Property*> connectedInputs;
};

class Checker {
public:
    // options_ is a reference, so the options must outlive the Checker; CheckProduction keeps it
    // within one call.
    explicit Checker(const CheckOptions& options) : options_(options) {}

    CheckReport Run() {
        // Shaders are checked as compiled SPIR-V per stage when data/binShaders exists, and
        // otherwise compiled from source.
        binaryMode_ = fs::is_directory("data/binShaders", ignored_);
        CheckConfig();
        if (LoadProject()) {
            // Structure runs first because it fills connectedInputs and sourcesOf, which the
            // timeline and file checks read.
            for (CheckedGraph& g : graphs_) CheckStructure(g);
            CheckTimeline();
            // Compiling and importing run in child processes: gathered first, run two at a time,
            // then reported in operator order.
            collecting_ = true;
            for (CheckedGraph& g : graphs_) CheckFiles(g);
            collecting_ = false;
            RunJobs();
            for (CheckedGraph& g : graphs_) CheckFiles(g);
        }
        // The engine files are checked even when the project could not be loaded.
        CheckEngineFiles();
        report_.files = int(files_.size());
        // report_ is moved out, so Run gives a full report once.
        return std::move(report_);
    }

private:
    // Names come from the file: control characters are escaped so that a problem stays one line.
    void Problem(const std::string& where, const std::string& what) {
        // Dropped while collecting, so the first file pass does not duplicate the second pass's
        // lines.
        if (collecting_) return;
        std::string line;
        for (char c : where + ": " + what) {
            // Bytes below 0x20 and 0x7f become "\xNN" (a newline gives "\x0a"). Bytes from 0x80 up
            // pass through, so UTF-8 names stay readable.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
                line += c;
                continue;
            }
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            line += escaped;
        }
        report_.problems.push_back(std::move(line));
    }

    static std::string GraphPlace(const CheckedGraph& g) {
        // A graph is shown by name, or by id when the name is empty.
        return "graph " + (g.name.empty() ? std::to_string(g.id) : g.name);
    }
    static std::string OperatorPlace(const CheckedGraph& g, int32_t id, const std::string& type) {
        return GraphPlace(g) + " / operator " + std::to_string(id) + " " + type;
    }
    static std::string OperatorPlace(const CheckedGraph& g, const Operator& op) {
        return OperatorPlace(g, op.id, op.typeName);
    }

    // ---- config.ini ----------------------------------------------------------------------------

    // What the player's own reader does not take as written.
    void CheckConfig() {
        // No config.ini is not a problem.
        if (!IsRegularFile("config.ini")) return;
        std::ifstream in("config.ini");
        if (!in) return;
        files_.insert("config.ini");
        std::vector<ConfigProblem> problems;
        // The reader collects its complaints instead of stopping at the first.
        ReadConfig(in, &problems);
        // The player reads on after each of these, so each is one problem at its line.
        for (const ConfigProblem& p : problems) Problem("config.ini:" + std::to_string(p.line), p.Describe());
    }

    // ---- the project file ----------------------------------------------------------------------

    bool LoadProject() {
        const std::string& path = options_.projectFile;
        std::ifstream in(path, std::ios::binary);
        // The function returns false only when the file cannot be opened or parsed. An empty
        // project still returns true, so the timeline and file checks run.
        if (!in) {
            Problem(path, "cannot open the project file");
            return false;
        }
        files_.insert(path);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PropertyArchive archive;
        if (!archive.Read(bytes.data(), bytes.size())) {
            Problem(path, "damaged project file (" + archive.LastError() + ")");
            return false;
        }
        // The comparison uses the exact bytes read, before anything is taken from the archive.
        CheckSourceBuildsProject(bytes);
        // The cursor is made with false for reading here and with true where the source's project
        // is written into a fresh archive.
        const ArchiveCursor root(&archive.Root(), false);
        const int32_t graphCount = root.CountIndexed("graph");
        std::set<int32_t> graphIds;
        for (int32_t g = 0; g < graphCount; ++g) {
            CheckedGraph& graph = graphs_.emplace_back();
            ReadGraph(root.Child("graph", g), graph);
            // A graph with a duplicate id is still kept and checked; only the clash is reported.
            if (!graphIds.insert(graph.id).second)
                Problem(GraphPlace(graph), "graph id " + std::to_string(graph.id) +
                                               " is used twice; clips and \"Graph\" operators reach only the first");
        }
        // Each of the project's tracks is read from its own indexed "track" child.
        for (int t = 0; t < Project::kTrackCount; ++t) tracks_[size_t(t)].Exchange(root.Child("track", t));
        root.ExchangeString("MusicPath", musicPath_);
        report_.graphs = int(graphs_.size());
        if (graphs_.empty()) Problem(path, "the project holds no graph");
        return true;
    }

    // A project file kept next to its production source must be what the source builds, or the
    // player shows an older production than the one edited.
    void CheckSourceBuildsProject(const std::vector<uint8_t>& projectBytes) {
        const std::string& source = options_.sourceFile;
        std::string text;
        // No source file, or one that cannot be read, skips this check silently.
        if (source.empty() || !IsRegularFile(source) || !ReadWhole(source, text)) return;
        files_.insert(source);
        Project project;
        std::string error;
        if (!BuildProjectFromSource(text, source, project, error)) {
            // A leading "source: " is cut from the builder's error, since Problem already names
            // the source.
            if (error.rfind(source + ": ", 0) == 0) error.erase(0, source.size() + 2);
            Problem(source, error);
            return;
        }
        PropertyArchive archive;
        project.Exchange(ArchiveCursor(&archive.Root(), true));
        // The project is re-serialized and compared byte for byte, so any difference counts, even
        // one the player would not show.
        if (archive.WriteToBytes() != projectBytes)
            Problem(options_.projectFile, "not what " + source + " builds; rebuild it with quolm-tool build " + source +
                                              " " + options_.projectFile);
    }

    void ReadGraph(const ArchiveCursor& cursor, CheckedGraph& g) {
        cursor.ExchangeInt32("id", g.id);
        cursor.ExchangeString("name", g.name);
        // Both terminals exist with ids 0 and 1 even when the file lacks them, as in a loaded
        // graph.
        g.operators.push_back(std::make_unique<FinalOutput>());
        g.operators.push_back(std::make_unique<FinalInput>());
        g.operators[0]->id = 0;
        g.operators[1]->id = 1;
        g.operators[0]->typeName = FinalOutput::kTypeName;
        g.operators[1]->typeName = FinalInput::kTypeName;
        const int32_t count = cursor.CountIndexed("operator");
        std::vector<std::pair<Operator*, int32_t>> nodeOf;
        for (int32_t k = 0; k < count; ++k) {
            const ArchiveCursor node = cursor.Child("operator", k);
            std::string type;
            node.ExchangeString("type", type);
            // Only the first two records, each with its terminal's type, fill the built-in
            // terminals. Any other record goes through the registry.
            if (k < 2 && type == (k == 0 ? FinalOutput::kTypeName : FinalInput::kTypeName)) {
                nodeOf.emplace_back(g.operators[size_t(k)].get(), k);
                continue;
            }
            std::unique_ptr<Operator> op = OperatorRegistry::Create(type);
            if (!op) {
                // The id is read only for the message, because the operator is not built.
                int32_t id = 0;
                node.ExchangeInt32("id", id);
                // Types listed in the catalogue but absent from the registry get a different
                // message from unknown types. An empty type is shown as "".
                const bool catalogued = FindOperatorType(type) != nullptr;
                Problem(OperatorPlace(g, id, type.empty() ? Quoted(type) : type),
                        catalogued ? "operator type not implemented by this player; the operator is left out"
                                   : "unregistered operator type; the operator is left out");
                g.unregistered.emplace(id, type);
                continue;
            }
            op->typeName = type;
            nodeOf.emplace_back(op.get(), k);
            g.operators.push_back(std::move(op));
        }
        // Properties are exchanged only after every operator exists. k keeps each operator's
        // archive index, since left-out records shift list positions.
        for (auto& [op, k] : nodeOf) Graph::ExchangeOperator(*op, cursor.Child("operator", k));
        // The count includes the two terminals.
        report_.operators += int(g.operators.size());

        for (const auto& op : g.operators) {
            // Every later duplicate is reported, e.g. three operators with id 7 give two problems.
            if (!g.byId.emplace(op->id, op.get()).second)
                Problem(OperatorPlace(g, *op), "operator id " + std::to_string(op->id) +
                                                   " is used twice; connections reach only the first");
        }
        // Each link may be stored with its source and with its target.
        std::set<std::tuple<int32_t, std::string, int32_t, std::string>> seen;
        // Links are deduplicated on the four stored fields; the resolved pointers are set later.
        for (const auto& op : g.operators)
            for (const Connection& c : op->connections)
                if (seen.emplace(c.sourceId, c.sourcePropertyName, c.targetId, c.targetPropertyName).second)
                    g.records.push_back(c);
    }

    // ---- connections, cycles, curves -----------------------------------------------------------

    Operator* Find(CheckedGraph& g, int32_t id) {
        auto it = g.byId.find(id);
        return it == g.byId.end() ? nullptr : it->second;
    }

    static const char* TypeName(PropertyType type) {
        switch (type) {
            case PropertyType::Float: return "Float";
            case PropertyType::Scene: return "Scene";
            case PropertyType::Image: return "Image";
            case PropertyType::Text: return "Text";
            case PropertyType::Generic: return "Generic";
        }
        return "?";
    }

    // One resolved link into an input: the stored record and the operator it comes from.
    struct Feed {
        const Connection* record;
        const Operator* source;
    };

    void CheckStructure(CheckedGraph& g) {
        std::set<const Property*> curveReported;
        std::unordered_map<const Property*, std::vector<Feed>> feeds;
        std::vector<Connection> resolved;
        // Each record is checked in this order: target exists, target input exists, source exists,
        // source output exists. The first failure reports and skips the link.
        for (const Connection& c : g.records) {
            // Links of left-out operators were reported with the operator.
            if (g.unregistered.count(c.sourceId) || g.unregistered.count(c.targetId)) continue;
            Operator* source = Find(g, c.sourceId);
            Operator* target = Find(g, c.targetId);
            const std::string link = "connection " + std::to_string(c.sourceId) + "." + Quoted(c.sourcePropertyName) +
                                     " -> " + std::to_string(c.targetId) + "." + Quoted(c.targetPropertyName);
            if (!target) {
                // A missing target is reported at the source operator when that exists, and
                // otherwise at the graph.
                if (source)
                    Problem(OperatorPlace(g, *source), link + ": no operator " + std::to_string(c.targetId));
                else
                    Problem(GraphPlace(g), link + ": no operators " + std::to_string(c.sourceId) + " and " +
                                               std::to_string(c.targetId));
                continue;
            }
            const std::string at = OperatorPlace(g, *target);
            Property* input = target->FindProperty(c.targetPropertyName);
            // A name that resolves to an output of the target does not count as an input.
            if (!input || target->IsOutput(input)) {
                Problem(at, link + ": no input " + Quoted(c.targetPropertyName));
                continue;
            }
            if (!source) {
                Problem(at, "input " + Quoted(input->name) + ": connected from operator " +
                                std::to_string(c.sourceId) + ", which does not exist");
                continue;
            }
            Property* output = source->FindProperty(c.sourcePropertyName);
            if (!output || !source->IsOutput(output)) {
                Problem(at, "input " + Quoted(input->name) + ": operator " + std::to_string(source->id) + " " +
                                source->typeName + " has no output " + Quoted(c.sourcePropertyName));
                continue;
            }
            // A Generic type on either side accepts any type. A mismatch is reported, but the link
            // is still made, as the loader makes it.
            if (output->type != input->type && output->type != PropertyType::Generic &&
                input->type != PropertyType::Generic) {
                Problem(at, "input " + Quoted(input->name) + " (" + TypeName(input->type) + ") is connected to " +
                                "operator " + std::to_string(source->id) + " " + source->typeName + " output " +
                                Quoted(output->name) + " (" + TypeName(output->type) + ")");
            }
            // Each animated input is reported once, however many links it has.
            if (input->curve && curveReported.insert(input).second)
                Problem(at, "input " + Quoted(input->name) + " is animated and connected; the curve is never used");
            g.sourcesOf[target].push_back(source);
            g.connectedInputs.insert(input);
            feeds[input].push_back({&c, source});
            // Linked as the loader links it, for the cycle search.
            Connection& linked = resolved.emplace_back(c);
            // Pointers are set like the loader's, so the cycle search sees the player's own graph.
            linked.sourceOperator = source;
            linked.sourceProperty = output;
            linked.targetOperator = target;
            linked.targetProperty = input;
            // sourceIndexInTarget orders the sources as the loader would.
            input->AddSource(output, c.sourceIndexInTarget);
        }
        // Each operator's stored lists are replaced by the resolved links, held only on the
        // target, before the cycle search.
        for (const auto& op : g.operators) op->connections.clear();
        for (Connection& linked : resolved) linked.targetOperator->connections.push_back(std::move(linked));
        // An input without the multiple-connections flag reads its first source only.
        for (const auto& op : g.operators)
            for (Property& input : op->inputs) {
                // Inputs with fewer than two links, or with the multiple-connections flag, are
                // skipped.
                auto it = feeds.find(&input);
                if (it == feeds.end() || it->second.size() < 2 || input.HasFlag(PropertyFlags::MultipleConnections))
                    continue;
                // A negative index sorts last; ties go to the earliest stored link. Indexes -1, 2
                // and 0 pick the link with 0.
                auto order = [](const Connection* c) { return c->sourceIndexInTarget < 0 ? INT32_MAX : c->sourceIndexInTarget; };
                const auto used = std::min_element(it->second.begin(), it->second.end(),
                                                   [&](const Feed& a, const Feed& b) { return order(a.record) < order(b.record); });
                Problem(OperatorPlace(g, *op), "input " + Quoted(input.name) + " has " +
                                                   std::to_string(it->second.size()) +
                                                   " connections but reads only the one from operator " +
                                                   std::to_string(used->source->id) + " " + used->source->typeName +
                                                   "; the others are never evaluated");
            }
        CheckCycles(g);
        CheckGraphReferences(g);
    }

    // The player's own cycle search over the links as it would resolve them.
    void CheckCycles(CheckedGraph& g) {
        // Each cycle the search returns becomes one problem.
        for (const std::vector<const Operator*>& members : FindConnectionCycles(g.operators)) ReportCycle(g, members);
    }

    void ReportCycle(const CheckedGraph& g, const std::vector<const Operator*>& members) {
        std::string list;
        // At most 16 ids are listed; longer cycles end with ", ...".
        for (size_t i = 0; i < members.size() && i < 16; ++i) list += (i ? ", " : "") + std::to_string(members[i]->id);
        if (members.size() > 16) list += ", ...";
        Problem(OperatorPlace(g, *members[0]),
                "connections form a cycle through operators " + list + "; the player ignores them");
    }

    void CheckGraphReferences(CheckedGraph& g) {
        for (const auto& op : g.operators) {
            if (op->typeName != "Graph") continue;
            // Only a stored, unanimated, unconnected value is known before play.
            Property* id = op->FindInput("Graph ID");
            if (!id || id->curve || g.connectedInputs.count(id)) continue;
            const IValue* value = id->function ? id->function->GetValue() : nullptr;
            if (!value || value->valueType != PropertyType::Float) continue;
            const float stored = static_cast<const Float*>(value)->value;
            if (stored == -1.0f) continue;  // not chosen yet
            // The float's bits hold the graph id: a stored float whose bit pattern is the integer
            // 5 names graph 5.
            const int32_t wanted = std::bit_cast<int32_t>(stored);
            const bool found =
                std::any_of(graphs_.begin(), graphs_.end(), [&](const CheckedGraph& other) { return other.id == wanted; });
            if (!found) Problem(OperatorPlace(g, *op), "\"Graph ID\" names graph " + std::to_string(wanted) + ", which does not exist");
        }
    }

    // ---- timeline and music --------------------------------------------------------------------

    const CheckedGraph* FindGraph(int32_t id) const {
        for (const CheckedGraph& g : graphs_)
            if (g.id == id) return &g;
        return nullptr;
    }

    void CheckTimeline() {
        // -1 means the music length is unknown; coverage then runs to the last clip end.
        double musicLength = -1.0;
        if (!musicPath_.empty()) {
            DecodedAudio audio;
            std::string error;
            if (!IsRegularFile(musicPath_)) {
                Problem("music " + musicPath_, "file not found; time would run on the frame counter");
            } else {
                files_.insert(musicPath_);
                if (!DecodeAudioFile(musicPath_, audio, error)) {
                    // The music path is cut from the front of the reason, since the problem line
                    // already names it.
                    if (error.rfind(musicPath_ + ": ", 0) == 0) error.erase(0, musicPath_.size() + 2);
                    Problem("music " + musicPath_, OneLine(error) + "; time would run on the frame counter");
                }
            }
            // The length is taken whenever the decoder left a positive sample rate, e.g. 441000
            // frames at 44100 Hz give 10 s.
            if (audio.format.sampleRate > 0)
                musicLength = double(audio.FrameCount()) / double(audio.format.sampleRate);
        }

        std::vector<std::pair<double, double>> spans;
        std::set<const CheckedGraph*> shown;
        double lastEnd = 0.0;
        bool anyClip = false;
        for (int t = 0; t < Project::kTrackCount; ++t) {
            for (const auto& clip : tracks_[size_t(t)].clips) {
                anyClip = true;
                const std::string where = "timeline track " + std::to_string(t) + " clip " + Quoted(clip->name);
                const CheckedGraph* graph = FindGraph(clip->graphId);
                if (!graph) {
                    Problem(where, "graph " + std::to_string(clip->graphId) + " does not exist; the clip shows nothing");
                    continue;
                }
                // Checks run in order (graph exists, finite times, end after start, starts before
                // the music ends), and a clip that fails one is left out of coverage.
                if (!std::isfinite(clip->start) || !std::isfinite(clip->end)) {
                    Problem(where, "start or end is not a finite time; the clip is never active");
                    continue;
                }
                if (!(clip->start < clip->end)) {
                    Problem(where, "ends at " + Seconds(clip->end) + " s, not after its start at " +
                                       Seconds(clip->start) + " s; the clip is never active");
                    continue;
                }
                if (musicLength >= 0.0 && clip->start >= musicLength) {
                    Problem(where, "starts at " + Seconds(clip->start) + " s, when the music has ended (" +
                                       Seconds(musicLength) + " s); the clip never plays");
                    continue;
                }
                // Only clips that pass every check mark their graph as shown and count toward
                // coverage.
                shown.insert(graph);
                spans.emplace_back(clip->start, clip->end);
                lastEnd = std::max(lastEnd, double(clip->end));
            }
        }
        if (!anyClip) Problem("timeline", "no clip; nothing plays");

        // Playback ends at the first moment without an active clip.
        const double end = musicLength >= 0.0 ? musicLength : lastEnd;
        // Spans are swept by start. With spans (0,10) and (12,20) and an end of 25, the gaps are
        // 10–12 s and 20–25 s.
        std::sort(spans.begin(), spans.end());
        double covered = 0.0;
        for (const auto& [start, stop] : spans) {
            // The sweep stops once the end is covered, so later spans add nothing.
            if (covered >= end) break;
            if (start > covered) Problem("timeline", "no active clip from " + Seconds(covered) + " s to " +
                                                         Seconds(std::min(start, end)) + " s");
            covered = std::max(covered, stop);
        }
        // No trailing gap is reported when no clip was valid; those clips were already reported.
        if (covered < end && !spans.empty())
            Problem("timeline", "no active clip from " + Seconds(covered) + " s to " + Seconds(end) +
                                    " s (the end of the music)");

        // Each graph shown by a valid clip needs a source linked into the first input of
        // operators[0], its FinalOutput.
        for (const CheckedGraph& g : graphs_) {
            if (!shown.count(&g)) continue;
            const Operator& output = *g.operators[0];
            auto it = g.sourcesOf.find(&output);
            if (it == g.sourcesOf.end() || it->second.empty())
                Problem(OperatorPlace(g, output), "nothing is connected to " + Quoted(output.inputs[0].name) +
                                                       "; the graph's clips show nothing");
        }
    }

    // ---- files named by operators --------------------------------------------------------------

    static std::string TextOf(Property& input) {
        // Text missing a function or not of Text type reads as empty.
        const IValue* value = input.function ? input.function->GetValue() : nullptr;
        if (!value || value->valueType != PropertyType::Text) return {};
        return static_cast<const Text*>(value)->value;
    }

    // Whether a stored, unconnected choice input holds the choice (a connected one is only known
    // while playing: assumed to).
    static bool ChoiceIs(Operator& op, const CheckedGraph& g, const char* name, int choice) {
        // A missing input counts as not chosen; a connected or animated one counts as chosen.
        Property* input = op.FindInput(name);
        if (!input) return false;
        if (g.connectedInputs.count(input) || input->curve) return true;
        const IValue* value = input->function ? input->function->GetValue() : nullptr;
        return value && value->valueType == PropertyType::Float &&
               AsInt(static_cast<const Float*>(value)->value) == choice;
    }

    // The function runs in both passes. In the first, only shader and mesh uses reach their
    // checks, and those only queue work.
    void CheckFiles(CheckedGraph& g) {
        for (const auto& op : g.operators) {
            for (const OperatorFileInput& use : OperatorFileInputs()) {
                // Table rows match on the operator's type name. One operator can match several
                // rows, one per file input.
                if (op->typeName != use.type || use.kind == OperatorFileKind::Unused) continue;
                Property* input = op->FindInput(use.input);
                // A path computed by other operators is only known while playing.
                if (!input || g.connectedInputs.count(input)) continue;
                if (use.onlyWhenInput && !ChoiceIs(*op, g, use.onlyWhenInput, use.onlyWhenChoice)) continue;
                std::string path = TextOf(*input);
                const std::string at = OperatorPlace(g, *op);
                // A row's default path applies when the input holds no text.
                if (path.empty() && use.whenEmpty) path = use.whenEmpty;
                if (path.empty()) {
                    if (use.required) Problem(at, "no file in " + Quoted(use.input) + "; the operator draws nothing");
                    continue;
                }
                // The other kinds load directly and cache their answer, so they wait for the
                // reporting pass.
                if (collecting_ && use.kind != OperatorFileKind::Shader && use.kind != OperatorFileKind::Mesh) continue;
                std::string why;
                switch (use.kind) {
                    case OperatorFileKind::Shader: {
                        // The table's entry points are overridden by the operator's entry-name
                        // inputs. `named` keeps the strings alive while `entries` points into
                        // them.
                        ShaderEntryPoints entries = use.entries;
                        std::vector<std::string> named(kShaderStageCount);
                        const char** slots[kShaderStageCount] = {&entries.vertex, &entries.hull,     &entries.domain,
                                                                 &entries.geometry, &entries.pixel, &entries.compute};
                        // Slot s is set from entryInputs[s], so the slot order and the stage
                        // numbering must agree. A connected or empty entry input clears that
                        // stage.
                        for (int s = 0; s < kShaderStageCount; ++s) {
                            if (!use.entryInputs[size_t(s)]) continue;
                            Property* entry = op->FindInput(use.entryInputs[size_t(s)]);
                            if (entry && !g.connectedInputs.count(entry)) named[size_t(s)] = TextOf(*entry);
                            *slots[s] = named[size_t(s)].empty() ? nullptr : named[size_t(s)].c_str();
                        }
                        CheckOperatorShader(at, path, entries);
                        break;
                    }
                    case OperatorFileKind::Texture:
                        // The path is first resolved with TextureFilePath(…, true). If that misses
                        // but the form built with false exists, that form is named as a hint.
                        if (!TextureLoads(TextureFilePath(path, true), why)) {
                            // The operator takes its path as given, not under the texture folder.
                            const std::string inFolder = TextureFilePath(path, false);
                            if (why == kMissing && IsRegularFile(inFolder))
                                why += " (the path is used as given; " + Shown(inFolder) + " exists)";
                            Problem(at, "texture " + path + ": " + why);
                        }
                        break;
                    case OperatorFileKind::Mesh:
                        if (!MeshLoads(path, why)) Problem(at, "mesh " + path + ": " + why);
                        break;
                    case OperatorFileKind::LightWave:
                        if (!LightWaveLoads(path, why)) Problem(at, "LightWave object " + path + ": " + why);
                        break;
                    case OperatorFileKind::MarkedRecording:
                    case OperatorFileKind::RawRecording:
                        // Marked and raw recordings share the loader and differ by the flag.
                        if (!RecordingLoads(PlatformPath(path), use.kind == OperatorFileKind::MarkedRecording, why))
                            Problem(at, "depth recording " + path + ": " + why);
                        break;
                    case OperatorFileKind::Unused: break;
                }
            }
        }
    }

    // ---- shaders -------------------------------------------------------------------------------

    void CheckOperatorShader(const std::string& at, const std::string& path, const ShaderEntryPoints& entries) {
        // With no entry at all nothing is built, so there is nothing to compile.
        if (StageList(entries).empty()) {
            Problem(at, "shader " + path + ": no entry point given");
            return;
        }
        // The loader builds a compute entry alone, and hull and domain only as a pair.
        ShaderEntryPoints built = entries;
        // A compute entry drops every other stage, and a hull without a domain, or the reverse,
        // drops both.
        if (built.compute) built = {nullptr, nullptr, nullptr, nullptr, nullptr, built.compute};
        if (!(built.hull && built.domain)) built.hull = built.domain = nullptr;
        if (binaryMode_) {
            // Each built stage loads its own file: the binary name, the entry and the stage
            // suffix.
            const std::string name = BinaryShaderName(path);
            for (int s = 0; s < kShaderStageCount; ++s)
                if (const char* entry = built.ForStage(s)) {
                    std::string why;
                    const std::string file = PlatformPath(name + entry + StageSuffix(ShaderStage(s)));
                    if (!BinaryStageLoads(file, why)) Problem(at, "compiled shader " + Shown(file) + ": " + why);
                }
            return;
        }
        const std::string file = PlatformPath(path);
        // Stages that fail alike (an error in shared code) make one line.
        std::vector<std::pair<std::string, std::string>> failures;  // reason, stages
        // In the collecting pass every answer is the empty string, so nothing is reported and each
        // stage is only queued.
        for (int s = 0; s < kShaderStageCount; ++s) {
            const char* entry = built.ForStage(s);
            if (!entry) continue;
            const std::string& why = CompiledStage(file, ShaderStage(s), entry);
            if (why.empty()) continue;
            // A missing source fails every stage alike, so it is reported once and the rest are
            // skipped.
            if (why == kMissing) {
                Problem(at, "shader " + path + ": file not found");
                return;
            }
            const std::string stage = std::string(StagePrefix(ShaderStage(s))) + "=" + entry;
            // Identical reasons merge, e.g. one line for "vs=…,ps=…" when shared code fails.
            auto same = std::find_if(failures.begin(), failures.end(), [&](const auto& f) { return f.first == why; });
            if (same == failures.end())
                failures.emplace_back(why, stage);
            else
                same->second += "," + stage;
        }
        for (const auto& [why, stages] : failures) Problem(at, "shader " + path + " " + stages + ": " + why);
    }

    // The reason text doubles as the missing-file marker and is compared by content.
    static inline const std::string kMissing = "file not found";

    // The compiler's first error for one stage of a file ("" when it compiles), compiled once.
    const std::string& CompiledStage(const std::string& file, ShaderStage stage, const std::string& entry) {
        // Newlines join file, stage and entry, so distinct combinations cannot share a key.
        const std::string key = file + '\n' + StagePrefix(stage) + '\n' + entry;
        // Captures are by value because the work may run later, on a worker thread, after this
        // call returns.
        return Answer(compiled_, key, file, [file, stage, entry]() -> std::string {
            std::string text;
            if (!IsRegularFile(file) || !ReadWhole(file, text)) return kMissing;
            // The compile profile is the stage prefix with "_5_0".
            const ShaderCompileOutput out = CompileHlsl(text, std::string(StagePrefix(stage)) + "_5_0", entry, file);
            return out.Succeeded() ? std::string() : OneLine(out.messages);
        });
    }

    // The cached answer for key; while collecting, the work is queued and an empty answer given.
    const std::string& Answer(std::map<std::string, std::string>& cache, const std::string& key,
                              const std::string& file, std::function<std::string()> work) {
        // A static empty string, so the returned reference outlives the call.
        static const std::string kNone;
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        if (collecting_) {
            // Nothing is cached while collecting, so repeated requests arrive here. queued_ keeps
            // one job per key. "s" and "m" keep a compile key and a mesh key with the same text
            // apart.
            if (queued_.insert(&cache == &compiled_ ? "s" + key : "m" + key).second)
                jobs_.push_back({&cache, key, file, std::move(work), {}});
            return kNone;
        }
        std::string result = work();
        // Files that were missing are not counted.
        if (result != kMissing) files_.insert(file);
        return cache[key] = std::move(result);
    }

    void RunJobs() {
        // The first job runs alone: the compiler's one-time set-up in this process happens before
        // any second thread forks.
        std::stable_partition(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.cache == &compiled_; });
        std::atomic<size_t> next{0};
        // Job 0 runs on this thread before any thread exists, and next becomes 1.
        if (!jobs_.empty()) jobs_[next++].result = jobs_[0].work();
        auto worker = [&] {
            // Each worker claims the next index atomically and writes only that job's result.
            for (size_t i; (i = next++) < jobs_.size();) jobs_[i].result = jobs_[i].work();
        };
        {
            // The jthread joins when the block ends, so every result is written before the caches
            // are filled.
            std::vector<std::jthread> threads;
            if (jobs_.size() > 1) threads.emplace_back(worker);
            worker();
        }
        // Caches and files_ are updated on this thread only, after the join.
        for (Job& job : jobs_) {
            if (job.result != kMissing) files_.insert(job.file);
            (*job.cache)[job.key] = std::move(job.result);
        }
        jobs_.clear();
    }

    // A valid stage file has at least 20 bytes, a whole number of 4-byte words and the SPIR-V
    // magic as its first word.
    bool BinaryStageLoads(const std::string& file, std::string& why) {
        std::string bytes;
        if (!IsRegularFile(file) || !ReadWhole(file, bytes)) {
            why = "file not found";
            return false;
        }
        files_.insert(file);
        uint32_t magic = 0;
        if (bytes.size() >= 4) std::memcpy(&magic, bytes.data(), 4);
        if (bytes.size() < 20 || bytes.size() % 4 != 0 || magic != kSpirvMagic) {
            why = "not SPIR-V";
            return false;
        }
        return true;
    }

    // Programs the player builds by name at start-up or for its passes: their files must be there.
    void CheckEngineFiles() {
        std::set<std::string> seen;
        for (const ShaderManifestEntry& e : RegisteredShaderPrograms()) {
            // Names with the source extension are operator defaults, checked through the operators
            // that use them.
            if (e.name.find(kShaderSourceExtension) != std::string::npos) continue;  // operator defaults
            for (int s = 0; s < kShaderStageCount; ++s) {
                const char* entry = e.entries.ForStage(s);
                if (!entry) continue;
                std::string file;
                // A binary file is per stage and entry; a source file is per program, so its other
                // stages hit `seen` and are skipped.
                if (binaryMode_)
                    file = PlatformPath(kShaderBinaryFolder + e.name + entry + StageSuffix(ShaderStage(s)));
                else
                    file = PlatformPath(kShaderSourceFolder + e.name + kShaderSourceExtension);
                if (!seen.insert(file).second) continue;
                std::string why;
                if (binaryMode_) {
                    if (!BinaryStageLoads(file, why)) Problem("compiled shader " + Shown(file), why);
                } else if (!IsRegularFile(file)) {
                    Problem("shader " + Shown(file), "file not found (the player builds program " + Quoted(e.name) + " from it)");
                } else {
                    files_.insert(file);
                }
            }
        }
        std::string why;
        // The environment cube is checked whether or not the project loaded.
        const std::string cube = TextureFilePath(kEnvironmentCube, false);
        if (!TextureLoads(cube, why)) Problem("texture " + Shown(cube), why + "; image lighting has no environment");
    }

    // ---- textures, meshes, objects, recordings -------------------------------------------------

    bool Cached(std::map<std::string, std::string>& cache, const std::string& key, std::string& why,
                const std::function<std::string()>& load) {
        // Failures are cached too, so a file named by many operators loads once and is reported at
        // each use.
        auto it = cache.find(key);
        if (it == cache.end()) it = cache.emplace(key, load()).first;
        why = it->second;
        return why.empty();
    }

    bool TextureLoads(const std::string& file, std::string& why) {
        return Cached(textures_, file, why, [&]() -> std::string {
            if (!IsRegularFile(file)) return "file not found";
            files_.insert(file);
            TextureImage image;
            std::string error;
            if (!LoadTextureImage(file, image, error)) return OneLine(error);
            return {};
        });
    }

    bool MeshLoads(const std::string& path, std::string& why) {
        // The import goes through Answer, so it is queued in the collecting pass. There the empty
        // answer reads as success and nothing is reported.
        why = Answer(meshes_, path, path, [path]() -> std::string {
            if (!IsRegularFile(path)) return kMissing;
            std::vector<ImportedMeshPart> parts;
            std::string error;
            // The file is imported indexed, with the identity matrix, in a child process, as the
            // mesh command does by default.
            if (!ImportMeshFileInChild(path, true, kIdentityMatrix, parts, error)) return OneLine(error);
            if (parts.empty()) return "holds no mesh";
            return {};
        });
        return why.empty();
    }

    bool LightWaveLoads(const std::string& path, std::string& why) {
        return Cached(objects_, path, why, [&]() -> std::string {
            if (!IsRegularFile(path)) return "file not found";
            files_.insert(path);
            LightWaveObject object;
            LightWaveReadError error;
            if (!ReadLightWaveObject(path, object, error))
                return error.message + (error.detail.empty() ? "" : " (" + error.detail + ")");
            if (object.layers.empty()) return "has no layer";
            // Only the first layer is checked, and it needs a polygon with at least 3 vertices.
            const LightWaveLayer& layer = object.layers[0];
            const bool polygons = std::any_of(layer.polygons.begin(), layer.polygons.end(),
                                              [](const LightWavePolygon& p) { return p.vertexCount >= 3; });
            if (!polygons) return "has no polygons in its first layer";
            return {};
        });
    }

    bool RecordingLoads(const std::string& path, bool marked, std::string& why) {
        // The mode is part of the key, so one file used both marked and raw is loaded once per
        // mode.
        return Cached(recordings_, path + (marked ? "\n16" : "\n8"), why, [&]() -> std::string {
            if (!IsRegularFile(path)) return "file not found";
            files_.insert(path);
            DepthRecording recording;
            std::string error;
            if (!recording.LoadFile(path, marked, error)) return OneLine(error);
            return {};
        });
    }

    // `cache` names the map the result goes into, `file` is what files_ gets if the file was
    // found, and `result` is written by one worker.
    struct Job {
        std::map<std::string, std::string>* cache;
        std::string key;
        std::string file;
        std::function<std::string()> work;
        std::string result;
    };

    // Referenced, not copied; see the constructor.
    const CheckOptions& options_;
    // True only during the first file pass; Problem and Answer read it.
    bool collecting_ = false;
    std::vector<Job> jobs_;
    std::set<std::string> queued_;
    CheckReport report_;
    // Takes the error from the binShaders probe, which is otherwise ignored.
    std::error_code ignored_;
    bool binaryMode_ = false;
    std::vector<CheckedGraph> graphs_;
    std::array<Track, Project::kTrackCount> tracks_;
    std::string musicPath_;
    std::set<std::string> files_;
    // Keyed reasons, where empty means the file loads or compiles; compiled_ and meshes_ are
    // filled through Answer.
    std::map<std::string, std::string> compiled_, textures_, meshes_, objects_, recordings_;
};

}  // namespace

// A fresh Checker per call, so caches and the report never carry over.
CheckReport CheckProduction(const CheckOptions& options) { return Checker(options).Run(); }
