#pragma once
#include <functional>
#include <vector>

class Operator;
class Project;
struct RenderContext;

// Evaluates the first output of every operator of every graph once at time -10 while loading, so
// that shaders, meshes and targets exist before playback. prepare runs before each operator;
// progress receives k / total after operator k (operators without outputs count but are not
// evaluated); the pooled resources are released after each. When stop returns true (asked before
// each operator) the warm-up ends there. Returns the number evaluated.
int WarmUpProject(Project& project, RenderContext& ctx, const std::function<void(float fraction)>& progress,
                  const std::function<void(RenderContext&)>& prepare = {},
                  const std::function<bool()>& stop = {});

// The same for these operators only (a reload's new ones), without progress.
int WarmUpOperators(Project& project, const std::vector<Operator*>& operators, RenderContext& ctx,
                    const std::function<void(RenderContext&)>& prepare = {});

constexpr float kWarmUpTime = -10.0f;
