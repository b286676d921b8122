#pragma once
#include <nlohmann/json.hpp>
#include <string>

class Project;

// The readable source of a production: JSON with the graphs (ids, names, operators with their
// property values and animation curves, connections), the 16 tracks of clips and the music path.
// Building creates operators through the registry, so the result stores exactly as a loaded
// project does; printing a project gives the same form back.

// Fills project (replacing what it held). On failure returns false and error lists every problem,
// one a line, each naming the file, the graph, the operator (by its id and name) and the offending
// name, with the nearest known name for a misspelt one.
bool BuildProjectFromSource(const std::string& text, const std::string& fileName, Project& project, std::string& error);
nlohmann::ordered_json ProjectToSource(const Project& project);

// Indented JSON text in which any object or array that fits on one line stays on one line.
std::string FormatSource(const nlohmann::ordered_json& json);

// A float as the shortest JSON number that reads back to the same value ("nan", "inf", "-inf"
// for the others).
nlohmann::ordered_json FloatToJson(float value);
