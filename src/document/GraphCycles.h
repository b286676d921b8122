#pragma once

class Graph;

// Evaluation pulls recursively without marks, so a cycle of connections would never end. Every
// connection inside a cycle is removed (the inputs it fed yield their stored values) and one
// message names the operators involved. Returns the number of connections removed.
int BreakConnectionCycles(Graph& graph);
