#pragma once
#include <string>

// The complete compile or link log of a GL shader or program object.
std::string ShaderInfoLog(unsigned shader);
std::string ProgramInfoLog(unsigned program);
