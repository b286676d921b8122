/*
 * Supports reloading a project while it plays. Operators whose stored records are unchanged are
 * swapped from the playing project into the loaded one, and graphs whose contents differ are
 * reported as changed. The timeline is compared by serialising tracks and music into a scratch
 * archive tree and digesting it. Two further queries tell which graphs an evaluation can reach,
 * and whether operators that keep history depend on freshly built operators or on data from
 * outside their graph.
 */
#include "document/ProjectMerge.h"

#include <unordered_map>
#include <unordered_set>

#include "document/ArchiveCursor.h"
#include "document/Project.h"
#include "graph/Function.h"
#include "graph/Operator.h"

namespace {

// Both projects go through the same write-mode exchange, so comparing the two digests compares
// every stored clip field and the music path without listing the fields by hand.
uint64_t TimelineDigest(Project& project) {
    ArchiveTree tree;
    const ArchiveCursor root(&tree.Root(), true);
    for (int t = 0; t < Project::kTrackCount; ++t) project.tracks[size_t(t)].Exchange(root.Child("track", t));
    root.ExchangeString("MusicPath", project.musicPath);
    return DigestSubtree(tree.Root());
}

// As loading does it: every input's sources come from the connection records of the operators at
// both of its ends, so records taken over from another graph object are bound to this one.
void ResolveAgain(Graph& graph) {
    // The map holds the operators now in the graph, swapped-in ones included; when ids repeat,
    // emplace keeps the first.
    std::unordered_map<int32_t, Operator*> byId;
    byId.reserve(graph.operators.size());
    for (const auto& op : graph.operators) byId.emplace(op->id, op.get());
    // Every input is cleared before any resolution, so no swapped-in operator keeps sources that
    // point into the playing graph's operators.
    for (const auto& op : graph.operators)
        for (Property& in : op->inputs) in.ClearSources();
    for (const auto& op : graph.operators) op->ResolveConnections(byId);
}

}  // namespace

ProjectMerge KeepUnchangedOperators(Project& playing, Project& loaded, const std::function<bool(const Operator&)>& rebuild) {
    ProjectMerge merge;
    // Taking the timeline links out first keeps them from travelling with any playing operator
    // that is carried over.
    playing.Unlink();
    merge.timelineChanged = TimelineDigest(playing) != TimelineDigest(loaded);
    for (const auto& graph : loaded.graphs) {
        Graph* old = playing.FindGraph(graph->id);
        // A graph missing from the playing project counts as changed, and all of its operators
        // need building.
        if (!old) {
            merge.changedGraphs.insert(graph->id);
            for (const auto& op : graph->operators) merge.built.push_back(op.get());
            continue;
        }
        // A differing name or operator count marks the graph changed even when every operator is
        // kept.
        bool changed = old->name != graph->name || old->operators.size() != graph->operators.size();
        std::unordered_map<int32_t, size_t> oldAt;
        // The entry is erased once an operator is taken, so a repeated id in the loaded graph
        // cannot claim the same old operator twice.
        for (size_t k = 0; k < old->operators.size(); ++k) oldAt.emplace(old->operators[k]->id, k);
        bool keptAny = false;
        for (auto& op : graph->operators) {
            auto found = oldAt.find(op->id);
            Operator* candidate = found == oldAt.end() ? nullptr : old->operators[found->second].get();
            // Example: old ids [0,1,5] and new ids [0,1,5,7] with 5 unchanged. Here 0, 1 and 5 are
            // swapped in and 7 is built; the sizes differ, so the graph is changed.
            if (!candidate || candidate->typeName != op->typeName || candidate->recordDigest != op->recordDigest ||
                (rebuild && rebuild(*candidate))) {
                merge.built.push_back(op.get());
                changed = true;
                continue;
            }
            // The records as this load resolved them: the same as stored, less what breaking
            // cycles of the new graph removed.
            candidate->connections = op->connections;
            std::swap(op, old->operators[found->second]);
            oldAt.erase(found);
            ++merge.kept;
            keptAny = true;
        }
        if (changed) merge.changedGraphs.insert(graph->id);
        // Re-resolving is needed only after a swap, because loading already resolved a graph made
        // only of new operators.
        if (keptAny) ResolveAgain(*graph);
    }
    // Graphs that exist only in the playing project are gone after the reload and count as
    // changed.
    for (const auto& graph : playing.graphs)
        if (!loaded.FindGraph(graph->id)) merge.changedGraphs.insert(graph->id);
    return merge;
}

std::set<int32_t> GraphsReachedFrom(const Project& project, const std::set<int32_t>& graphIds) {
    std::set<int32_t> reached = graphIds;
    for (int32_t id : graphIds) {
        const Graph* graph = project.FindGraph(id);
        // An id with no graph behind it is skipped but still stays in the result.
        if (!graph) continue;
        for (const auto& op : graph->operators)
            if (op->typeName == "Graph") {
                for (const auto& any : project.graphs) reached.insert(any->id);
                return reached;
            }
    }
    return reached;
}

// Walks backward from each history-holding operator through its inputs' sources, depth first with
// an explicit stack. `seen` is reset for each graph, so an operator is visited at most once per
// graph.
HistoryReads WhatHistoryReads(const Project& project, const std::set<int32_t>& graphIds,
                              const std::vector<Operator*>& built) {
    HistoryReads reads;
    const std::unordered_set<const Operator*> builtSet(built.begin(), built.end());
    for (int32_t id : graphIds) {
        const Graph* graph = project.FindGraph(id);
        if (!graph) continue;
        std::unordered_set<const Operator*> seen;
        std::vector<const Operator*> pending;
        // Seeds are operators with at least one output whose function keeps history; the insert
        // into `seen` keeps an operator with several such outputs from being pushed twice.
        for (const auto& op : graph->operators)
            for (const Property& output : op->outputs)
                if (output.function && output.function->HasHistory() && seen.insert(op.get()).second)
                    pending.push_back(op.get());
        while (!pending.empty()) {
            const Operator* op = pending.back();
            pending.pop_back();
            if (builtSet.count(op)) reads.built = true;
            // The walk goes on after a flag is set, so the same walk can find both conditions.
            if (op == &graph->Input() || op->typeName == "Graph") reads.otherGraphs = true;
            for (const Property& input : op->inputs)
                for (const Property* source : input.sources)
                    if (source->owner && seen.insert(source->owner).second) pending.push_back(source->owner);
        }
    }
    return reads;
}
