// quolm-tool eval: evaluates one output of one operator at a series of times, as frames would.
#include <cstdio>
#include <cstdlib>

#include "ToolCommand.h"
#include "document/Project.h"
#include "document/ProjectFile.h"
#include "graph/ContextReport.h"
#include "graph/RenderContext.h"

namespace {

// Shared by both usage messages and the registrar's synopsis.
const char* kUsage = "FILE.opr_b --graph ID --operator ID [--output NAME] --time T [T ...] [--context]";

// One JSON line: the value and what the evaluation left in the render context and frame lists.
void PrintContext(float time, const Property& output, const RenderContext& ctx) {
    // Float outputs print resultRegister, Text outputs textRegister, and any other type null.
    JsonWriter out;
    out.BeginObject().Key("time").Number(time).Key("value");
    if (output.type == PropertyType::Float)
        out.Number(ctx.resultRegister);
    else if (output.type == PropertyType::Text)
        out.String(ctx.textRegister);
    else
        out.Null();
    WriteContextSections(ctx, out);
    out.EndObject();
    std::printf("%s\n", out.Text().c_str());
}

// strtol returns a long, which may be wider than 32 bits, so the range is checked before
// narrowing. "12abc" and "" are rejected.
bool ParseInt(const std::string& text, int32_t& value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

// Unlike envmap's parser, this one accepts "inf" and "nan". Negative numbers parse, so "--time -1
// 0" gives two times.
bool ParseFloat(const std::string& text, float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

int Eval(const std::vector<std::string>& args) {
    std::string file, outputName;
    int32_t graphId = 0, operatorId = 0;
    bool haveGraph = false, haveOperator = false, context = false;
    std::vector<float> times;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        if (a == "--graph" && hasNext && ParseInt(args[i + 1], graphId)) {
            haveGraph = true;
            ++i;
        } else if (a == "--operator" && hasNext && ParseInt(args[i + 1], operatorId)) {
            haveOperator = true;
            ++i;
        } else if (a == "--context") {
            context = true;
        } else if (a == "--output" && hasNext) {
            outputName = args[++i];
        } else if (a == "--time") {
            float t;
            // --time takes every following argument that parses as a number. Several --time flags
            // add to the same list.
            while (i + 1 < args.size() && ParseFloat(args[i + 1], t)) {
                times.push_back(t);
                ++i;
            }
        } else if (file.empty() && a.rfind("--", 0) != 0) {
            file = a;
        } else {
            std::fprintf(stderr, "eval: unexpected argument '%s'\nusage: quolm-tool eval %s\n", a.c_str(), kUsage);
            return 2;
        }
    }
    if (file.empty() || !haveGraph || !haveOperator || times.empty()) {
        std::fprintf(stderr, "usage: quolm-tool eval %s\n", kUsage);
        return 2;
    }
    Project project;
    std::string error;
    // A load error is reported but not fatal: whatever part of the project was read is still
    // evaluated.
    if (!LoadProjectFile(file, project, error)) std::fprintf(stderr, "eval: %s (evaluating what was read)\n", error.c_str());
    Graph* graph = project.FindGraph(graphId);
    if (!graph) {
        std::fprintf(stderr, "eval: %s has no graph %d\n", file.c_str(), graphId);
        return 1;
    }
    Operator* op = graph->FindOperator(operatorId);
    if (!op) {
        std::fprintf(stderr, "eval: graph %d has no operator %d\n", graphId, operatorId);
        return 1;
    }
    // Without --output the first output is used; an operator with no outputs yields null.
    Property* output = outputName.empty() ? (op->outputs.empty() ? nullptr : &op->outputs[0]) : op->FindOutput(outputName);
    if (!output) {
        std::fprintf(stderr, "eval: operator %d (%s) has no output %s\n", operatorId, op->typeName.c_str(),
                     outputName.empty() ? "at all" : ("'" + outputName + "'").c_str());
        return 1;
    }
    // The project is made current before any evaluation.
    SetCurrentProject(&project);
    // One context serves all times; it is only reset in the --context branch.
    RenderContext ctx;
    // The player's screen for the context report: 1280 x 720, the region covering it.
    ctx.screenWidth = 1280;
    ctx.screenHeight = 720;
    ctx.region = {0, 0, 1280, 720};
    for (float t : times) {
        if (context) {
            // As between graph evaluations, with the camera block as a frame starts it.
            ResetRenderContext(ctx);
            // With --context each time starts from a reset context and a default camera for the
            // region's aspect (1280/720).
            SetDefaultCamera(ctx.camera, RegionAspect(ctx));
            output->Evaluate(t, ctx);
            PrintContext(t, *output, ctx);
            continue;
        }
        // Without --context nothing is reset, so anything one time leaves in the context is still
        // there for the next.
        output->Evaluate(t, ctx);
        // %.9g prints enough digits to tell any two floats apart.
        if (output->type == PropertyType::Text)
            std::printf("%.9g %s\n", double(t), ctx.textRegister.c_str());
        else
            std::printf("%.9g %.9g\n", double(t), double(ctx.resultRegister));
    }
    return 0;
}

// Registered as a constant, with kUsage as its synopsis.
const ToolCommandRegistrar kEval({"eval", kUsage, "evaluate one output of one operator at given times, as frames would",
                                  "  --graph ID      the graph holding the operator\n"
                                  "  --operator ID   the operator\n"
                                  "  --output NAME   the output to evaluate (default: the first)\n"
                                  "  --time T...     one or more times in seconds\n"
                                  "  --context       also print what the evaluation left in the render context\n",
                                  &Eval});

}  // namespace
