#pragma once
#include <memory>
#include <vector>

class Graph;
class Operator;

// Evaluation pulls recursively without marks, so a cycle of connections would never end. Every
// connection inside a cycle is removed (the inputs it fed yield their stored values) and one
// message names the operators involved. Returns the number of connections removed.
int BreakConnectionCycles(Graph& graph);

// The cycles that BreakConnectionCycles would break, changing nothing: for each, the operators its
// connections join, by ascending id. Connections must be resolved.
std::vector<std::vector<const Operator*>> FindConnectionCycles(const std::vector<std::unique_ptr<Operator>>& operators);

// Each pull recurses once per property on its way upstream. Connections that would make a pull
// deeper than this are removed with one message, so no file can exhaust the stack.
constexpr int kMaxPullDepth = 30000;
// Run on an acyclic graph. Returns the number of connections removed.
int LimitPullDepth(Graph& graph, int maxDepth = kMaxPullDepth);
