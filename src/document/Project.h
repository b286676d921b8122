#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/Track.h"
#include "graph/Connection.h"
#include "graph/FinalOperators.h"

class ArchiveCursor;

// A graph of operators. Position 0 is always its FinalOutput (id 0 when fresh), position 1 its
// FinalInput (id 1); every other operator follows.
class Graph {
public:
    Graph();

    std::vector<std::unique_ptr<Operator>> operators;
    // One more than the largest operator id.
    int32_t nextId = 2;
    // Identifies the graph to the timeline's clips.
    int32_t id = 0;
    std::string name;

    FinalOutput& Output() const { return static_cast<FinalOutput&>(*operators[0]); }
    FinalInput& Input() const { return static_cast<FinalInput&>(*operators[1]); }
    // First operator with the id in list order, or null.
    Operator* FindOperator(int32_t operatorId) const;
    // Gives the operator the next id and appends it.
    Operator& Append(std::unique_ptr<Operator> op);
    // Creates an operator of a registered type and appends it; null for an unknown type.
    Operator* AppendNew(const std::string& typeName);
    // Deletes every operator and recreates the two terminals with ids 0 and 1.
    void ResetToTerminals();

    void Exchange(const ArchiveCursor& cursor);

    static void ExchangeOperator(Operator& op, const ArchiveCursor& cursor);
    static void ExchangeProperty(Property& property, const ArchiveCursor& cursor);
    static void ExchangeConnection(Connection& connection, const ArchiveCursor& cursor);

private:
    void ResolveAll();
};

// The whole production: graphs, the timeline's 16 tracks and the music.
class Project {
public:
    static constexpr int kTrackCount = 16;

    Project() = default;
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    std::vector<std::unique_ptr<Graph>> graphs;
    std::array<Track, kTrackCount> tracks;
    std::string musicPath;
    // Links between graphs made by the timeline's last step; removed by the next one.
    std::vector<Connection> links;

    // 16 empty tracks, a "default" graph and a "main" clip showing it for 60 seconds.
    void Initialise();
    // Loads (read mode) or stores (write mode) the whole project at the archive root.
    void Exchange(const ArchiveCursor& cursor);
    // First graph with the id in list order, or null.
    Graph* FindGraph(int32_t graphId) const;
    // Removes the links of the last timeline step.
    void Unlink();
    int32_t OperatorCount() const;

    // Random-ish; replaced by the stored id when a graph is loaded.
    static int32_t NewGraphId();
};

// The project published for operators that refer to graphs by id.
Project* CurrentProject();
void SetCurrentProject(Project* project);
