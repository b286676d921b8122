#pragma once
#include <string>

class Project;

// Loads a project file as the player does: a fresh project, then the archive read into it. A
// missing or damaged file still leaves whatever could be read (an empty project at worst); the
// return value and error say whether the file was complete.
bool LoadProjectFile(const std::string& path, Project& project, std::string& error);
// Stores the project through its write-mode exchange.
bool SaveProjectFile(const std::string& path, Project& project, std::string& error);
