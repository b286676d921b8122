#pragma once
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Direct3D 11 shaders lean on what the old HLSL compiler accepted and glslang's front end does not.
// These rewrites turn such text into its plain equivalent before the front end sees it. They work
// on tokens, never inside comments, strings or preprocessor lines, and never add or remove a line
// end, so every message still names the author's line.

struct HlslToken {
    enum Kind { Identifier, Number, String, Punctuation, Directive };
    Kind kind = Punctuation;
    size_t offset = 0;
    size_t length = 0;
    int line = 1;
};

std::vector<HlslToken> TokenizeHlsl(std::string_view text);

// Member names of every struct of a text, by struct name.
using HlslStructMembers = std::map<std::string, std::vector<std::string>>;
void CollectStructMembers(std::string_view text, HlslStructMembers& structs);

struct HlslFixOptions {
    // The old compiler keeps a for-initialiser's variable in scope after the loop.
    bool hoistLoopVariables = false;
    // Lines ("file", line) where a struct is returned as another struct type with the same members.
    std::set<std::pair<std::string, int>> structReturnLines;
    const HlslStructMembers* structs = nullptr;
    // The entry point, in whose body a global static initialised by an array cast is assigned.
    std::string entryPoint;
};

// Always: "unsigned int" becomes uint, casts to arrays of scalars ((float[8])v) become element
// copies (assigned at the entry point's start when they initialise a global static), integer
// matrices become arrays of row vectors with generated helpers for what needs a whole matrix.
// On request: the loop-scope and struct-return rewrites above. `name` is the text's file name as
// messages spell it.
std::string FixLegacyHlsl(std::string_view text, const std::string& name, const HlslFixOptions& options);

// Constructs of preprocessed text that the front end cannot compile and reports badly or not at
// all (integer matrices left unlowered, class linkage): one "error: file:line: ..." line each, or
// empty.
// `name` names the text until its first #line directive.
std::string FindUnsupportedHlsl(std::string_view preprocessed, const std::string& name);
