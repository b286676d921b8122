/*
 * Checks an operator graph whose nodes are the operators' input and output properties and whose
 * edges run from a property to each of its sources. An iterative Tarjan pass groups properties
 * into strongly connected components. A connection is on a cycle if it is a self-loop or joins two
 * properties of one component with two or more members. BreakConnectionCycles drops all such
 * connections and logs the operators involved, and FindConnectionCycles only reports them per
 * component. LimitPullDepth cuts connections that make source chains longer than a limit.
 */
#include "document/GraphCycles.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Diagnostics.h"
#include "document/Project.h"

namespace {

// Strongly connected components of the property graph (edges: property -> its sources), found
// with an explicit stack so that long chains cannot exhaust the call stack.
class Components {
public:
    // Nodes are numbered in discovery order. A visit starts from each node not yet reached, so
    // every node gets a component.
    explicit Components(const std::vector<std::unique_ptr<Operator>>& operators) {
        for (const auto& op : operators) {
            for (Property& p : op->inputs) Add(&p);
            for (Property& p : op->outputs) Add(&p);
        }
        component_.assign(nodes_.size(), -1);
        index_.assign(nodes_.size(), -1);
        low_.assign(nodes_.size(), 0);
        onStack_.assign(nodes_.size(), false);
        for (size_t n = 0; n < nodes_.size(); ++n)
            if (index_[n] < 0) Visit(int(n));
    }

    // Component of the property, or -1 for a property outside the graph.
    int ComponentOf(const Property* p) const {
        auto it = ids_.find(p);
        return it == ids_.end() ? -1 : component_[size_t(it->second)];
    }
    int SizeOf(int component) const { return sizes_[size_t(component)]; }

    // The component whose cycle the connection closes, or -1 for a connection outside every cycle.
    int CycleOf(const Connection& c) const {
        // A self-loop counts even in a one-member component.
        if (!c.sourceProperty || !c.targetProperty) return -1;
        const int a = ComponentOf(c.sourceProperty);
        if (c.sourceProperty == c.targetProperty) return a;
        return a >= 0 && a == ComponentOf(c.targetProperty) && SizeOf(a) > 1 ? a : -1;
    }

private:
    void Add(Property* p) {
        ids_.emplace(p, int(nodes_.size()));
        nodes_.push_back(p);
    }

    // index_ is the discovery number (-1 for unvisited) and low_ the smallest one reachable
    // through stack nodes; a node whose low equals its index roots a component. Each frame keeps
    // the next source to examine.
    void Visit(int root) {
        struct Frame {
            int node;
            size_t next;
        };
        std::vector<Frame> frames{{root, 0}};
        Enter(root);
        while (!frames.empty()) {
            Frame& f = frames.back();
            const SourceList& sources = nodes_[size_t(f.node)]->sources;
            if (f.next < sources.size()) {
                auto it = ids_.find(sources[f.next++]);
                if (it == ids_.end()) continue;
                const int w = it->second;
                if (index_[size_t(w)] < 0) {
                    Enter(w);
                    frames.push_back({w, 0});
                } else if (onStack_[size_t(w)]) {
                    low_[size_t(f.node)] = std::min(low_[size_t(f.node)], index_[size_t(w)]);
                }
                continue;
            }
            const int v = f.node;
            frames.pop_back();
            if (!frames.empty()) {
                const int parent = frames.back().node;
                // A finished child's low passes up to its parent, as a recursive return would.
                low_[size_t(parent)] = std::min(low_[size_t(parent)], low_[size_t(v)]);
            }
            if (low_[size_t(v)] != index_[size_t(v)]) continue;
            const int id = int(sizes_.size());
            int size = 0;
            int w;
            // Pops down to and including v; component ids follow completion order.
            do {
                w = stack_.back();
                stack_.pop_back();
                onStack_[size_t(w)] = false;
                component_[size_t(w)] = id;
                ++size;
            } while (w != v);
            sizes_.push_back(size);
        }
    }

    void Enter(int v) {
        index_[size_t(v)] = low_[size_t(v)] = counter_++;
        stack_.push_back(v);
        onStack_[size_t(v)] = true;
    }

    std::vector<Property*> nodes_;
    std::unordered_map<const Property*, int> ids_;
    std::vector<int> component_, index_, low_, stack_, sizes_;
    std::vector<bool> onStack_;
    int counter_ = 0;
};

}  // namespace

int BreakConnectionCycles(Graph& graph) {
    // Components are computed once, before any removal, so every connection inside a cycle is
    // dropped, not just enough to break it.
    const Components components(graph.operators);
    auto inCycle = [&](const Connection& c) {
        if (c.sourceProperty && c.sourceProperty == c.targetProperty) return true;
        return components.CycleOf(c) >= 0;
    };
    int removed = 0;
    std::vector<int32_t> involved;
    for (const auto& op : graph.operators) {
        for (size_t i = 0; i < op->connections.size();) {
            // A copy, since the erase below invalidates the element.
            const Connection c = op->connections[i];
            if (!inCycle(c)) {
                ++i;
                continue;
            }
            // In-cycle connections always have both property pointers set.
            c.targetProperty->RemoveSource(c.sourceProperty);
            op->connections.erase(op->connections.begin() + std::ptrdiff_t(i));
            ++removed;
            involved.push_back(c.sourceOperator->id);
            involved.push_back(c.targetOperator->id);
        }
    }
    if (removed == 0) return 0;
    std::sort(involved.begin(), involved.end());
    involved.erase(std::unique(involved.begin(), involved.end()), involved.end());
    std::string list;
    // Up to 32 sorted distinct ids are listed, then ", ..."; %.200s caps the graph name at 200
    // characters.
    for (size_t i = 0; i < involved.size() && i < 32; ++i) list += (i ? ", " : "") + std::to_string(involved[i]);
    if (involved.size() > 32) list += ", ...";
    LogLine("Graph %d \"%.200s\": connections between operators %s form a cycle; those %d connections are ignored",
            graph.id, graph.name.c_str(), list.c_str(), removed);
    return removed;
}

std::vector<std::vector<const Operator*>> FindConnectionCycles(const std::vector<std::unique_ptr<Operator>>& operators) {
    const Components components(operators);
    // Self-loops on a property outside the graph share key -1. Each group is sorted by id, with
    // pointer order breaking ties so duplicates sit together for unique. Groups are then ordered
    // by their smallest id, a[0].
    std::map<int, std::vector<const Operator*>> byComponent;
    for (const auto& op : operators)
        for (const Connection& c : op->connections) {
            const int cycle = components.CycleOf(c);
            if (cycle < 0 && !(c.sourceProperty && c.sourceProperty == c.targetProperty)) continue;
            std::vector<const Operator*>& members = byComponent[cycle];
            members.push_back(c.sourceOperator);
            members.push_back(c.targetOperator);
        }
    std::vector<std::vector<const Operator*>> cycles;
    for (auto& [component, members] : byComponent) {
        std::sort(members.begin(), members.end(), [](const Operator* a, const Operator* b) {
            return a->id != b->id ? a->id < b->id : std::less<const Operator*>()(a, b);
        });
        members.erase(std::unique(members.begin(), members.end()), members.end());
        cycles.push_back(std::move(members));
    }
    std::sort(cycles.begin(), cycles.end(), [](const auto& a, const auto& b) { return a[0]->id < b[0]->id; });
    return cycles;
}

int LimitPullDepth(Graph& graph, int maxDepth) {
    // A depth is -1 before its property is reached and -2 once it is pushed. After that it is the
    // longest kept chain of properties ending in that property, counting the property itself.
    std::unordered_map<const Property*, int> depth;
    std::vector<Property*> order;
    for (const auto& op : graph.operators) {
        for (Property& p : op->inputs) depth.emplace(&p, -1);
        for (Property& p : op->outputs) depth.emplace(&p, -1);
    }
    // Post-order over sources: every property after everything it pulls.
    struct Frame {
        Property* property;
        size_t next;
    };
    std::vector<Frame> frames;
    for (auto& [root, rootDepth] : depth) {
        if (rootDepth != -1) continue;
        // Marking at push keeps a cycle from looping, since a marked source is not entered again.
        rootDepth = -2;
        frames.push_back({const_cast<Property*>(root), 0});
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.next < f.property->sources.size()) {
                auto it = depth.find(f.property->sources[f.next++]);
                if (it != depth.end() && it->second == -1) {
                    it->second = -2;
                    frames.push_back({const_cast<Property*>(it->first), 0});
                }
                continue;
            }
            order.push_back(f.property);
            frames.pop_back();
        }
    }
    int removed = 0;
    for (Property* p : order) {
        int deepest = 0;
        for (size_t i = 0; i < p->sources.size();) {
            auto it = depth.find(p->sources[i]);
            // A source outside the graph counts as 0; one still at -2, reached round a cycle, adds
            // nothing.
            const int d = it == depth.end() ? 0 : it->second;
            // With maxDepth 2 and chain A <- B <- C <- D, D gets 1 and C gets 2. B would reach 3,
            // so the C-to-B connection is cut, B gets 1 and A gets 2.
            if (d + 1 <= maxDepth) {
                deepest = std::max(deepest, d);
                ++i;
                continue;
            }
            // Only connections can be removed; an output's own inputs are part of its operator.
            Property* source = p->sources[i];
            bool cut = false;
            // Every matching connection from source to p is erased, in whichever operator's list
            // it sits.
            for (const auto& op : graph.operators) {
                auto& list = op->connections;
                for (size_t c = 0; c < list.size();) {
                    if (list[c].targetProperty == p && list[c].sourceProperty == source) {
                        list.erase(list.begin() + std::ptrdiff_t(c));
                        cut = true;
                    } else {
                        ++c;
                    }
                }
            }
            // Nothing matched, so the source is kept and counts toward the depth even past the
            // limit.
            if (!cut) {
                deepest = std::max(deepest, d);
                ++i;
                continue;
            }
            p->RemoveSource(source);
            ++removed;
        }
        // Set only after all sources, so properties that pull p later see its final depth.
        depth[p] = deepest + 1;
    }
    if (removed > 0)
        LogLine("Graph %d \"%.200s\": chains of connections deeper than %d properties; %d connections are ignored",
                graph.id, graph.name.c_str(), maxDepth, removed);
    return removed;
}
