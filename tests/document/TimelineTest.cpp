#include <gtest/gtest.h>

#include "document/Project.h"
#include "document/Timeline.h"
#include "graph/RenderContext.h"

namespace {

// Records the times its output is evaluated at; optionally always evaluated, and disturbs the
// region to show that the timeline restores it.
class ProbeOp : public Operator {
public:
    struct Record : Function {
        std::vector<float>* times;
        void Evaluate(float t, const SourceList&, RenderContext& ctx) override {
            times->push_back(t);
            ctx.region.x += 100;
        }
    };
    std::vector<float> times;
    explicit ProbeOp(bool always = false) {
        if (always) flags |= OperatorFlags::AlwaysEvaluate;
        auto f = std::make_unique<Record>();
        f->times = &times;
        AddOutput(PropertyType::Image, "Out", std::move(f));
        FinishDeclaration();
    }
};

void Connect(Operator& source, Property& out, Operator& target, Property& in) {
    Connection c;
    c.sourceOperator = &source;
    c.sourceProperty = &out;
    c.targetOperator = &target;
    c.targetProperty = &in;
    c.sourceId = source.id;
    c.targetId = target.id;
    target.AddConnection(c);
}

// A graph whose output shows a probe; optionally the probe is replaced by its input terminal.
struct TestGraph {
    Graph* graph;
    ProbeOp* probe;
};

TestGraph AddGraph(Project& project, int32_t id, bool consumesInput = false) {
    auto g = std::make_unique<Graph>();
    g->id = id;
    auto& probe = static_cast<ProbeOp&>(g->Append(std::make_unique<ProbeOp>()));
    if (consumesInput)
        Connect(g->Input(), g->Input().outputs[0], g->Output(), g->Output().inputs[0]);
    else
        Connect(probe, probe.outputs[0], g->Output(), g->Output().inputs[0]);
    project.graphs.push_back(std::move(g));
    return {project.graphs.back().get(), &probe};
}

Clip& AddClip(Project& project, int track, int32_t graphId, float start, float end, int32_t linkType = 2) {
    auto clip = std::make_unique<Clip>();
    clip->graphId = graphId;
    clip->start = start;
    clip->end = end;
    clip->upstreamLinkType = linkType;
    project.tracks[size_t(track)].clips.push_back(std::move(clip));
    return *project.tracks[size_t(track)].clips.back();
}

std::vector<Graph*> Graphs(const TimelineReport& r) {
    std::vector<Graph*> g;
    for (const auto& a : r.active) g.push_back(a.graph);
    return g;
}

int g_resets = 0;
void CountReset(RenderContext&, const ChainParameters&) { ++g_resets; }

}  // namespace

TEST(Timeline, FreshProjectPlaysSixtySecondsThenEnds) {
    Project project;
    project.Initialise();
    RenderContext ctx;
    for (float t : {0.0f, 30.0f, 59.99f}) {
        float time = t;
        EXPECT_EQ(Step(project, time, ctx), &project.graphs[0]->Output()) << t;
    }
    float end = 60.0f;
    EXPECT_EQ(Step(project, end, ctx), nullptr);
    float before = -0.01f;
    EXPECT_EQ(Step(project, before, ctx), nullptr);
    EXPECT_EQ(CurrentProject(), &project);
}

TEST(Timeline, LocalTimesByTimeType) {
    Project project;
    TestGraph g = AddGraph(project, 1);
    Clip& clip = AddClip(project, 0, 1, 10.0f, 20.0f);
    RenderContext ctx;
    clip.timeType = 1;
    clip.offsetSpan = 2.0f;
    float t = 10.0f;
    Step(project, t, ctx);
    EXPECT_EQ(t, 2.0f);
    clip.timeType = 0;
    clip.offsetGlobal = -5.0f;
    t = 12.0f;
    Step(project, t, ctx);
    EXPECT_EQ(t, 7.0f);
    clip.timeType = 7;
    t = 13.0f;
    Step(project, t, ctx);
    EXPECT_EQ(t, 13.0f);
    EXPECT_EQ(g.probe->times, (std::vector<float>{2.0f, 7.0f, 13.0f}));
    // A clip whose end is not after its start is never active.
    clip.end = clip.start;
    t = 10.0f;
    EXPECT_EQ(Step(project, t, ctx), nullptr);
}

TEST(Timeline, LaterClipFeedsEarlierOneThroughTheLink) {
    Project project;
    TestGraph front = AddGraph(project, 1, true);
    TestGraph back = AddGraph(project, 2);
    AddClip(project, 3, 2, 0.0f, 10.0f);
    AddClip(project, 0, 1, 0.0f, 10.0f);
    RenderContext ctx;
    TimelineReport report;
    float t = 4.0f;
    EXPECT_EQ(Step(project, t, ctx, &report), &front.graph->Output());
    EXPECT_EQ(Graphs(report), (std::vector<Graph*>{front.graph, back.graph}));
    // The back graph is pulled through the front graph's input only.
    EXPECT_EQ(report.evaluated, std::vector<Graph*>{front.graph});
    EXPECT_EQ(back.probe->times, std::vector<float>{4.0f});
    const Property& in = front.graph->Input().inputs[0];
    ASSERT_EQ(in.sources.size(), 1u);
    EXPECT_EQ(in.sources[0], &back.graph->Output().outputs[0]);

    // Next frame only the front graph is active: no link is left on its input.
    project.tracks[3].clips[0]->end = 5.0f;
    t = 6.0f;
    Step(project, t, ctx, &report);
    EXPECT_EQ(Graphs(report), std::vector<Graph*>{front.graph});
    EXPECT_TRUE(front.graph->Input().inputs[0].sources.empty());
    EXPECT_TRUE(front.graph->Input().connections.empty());
    EXPECT_EQ(back.graph->Output().connections.size(), 1u);  // its own probe only
    // The front graph's own connection from its input terminal to its output terminal stays.
    EXPECT_EQ(front.graph->Output().connections.size(), 1u);
    EXPECT_EQ(front.graph->Output().inputs[0].sources.size(), 1u);
}

TEST(Timeline, GraphsNotConsumedAreEvaluatedOnTheirOwnUnlessLinkTypeIsZero) {
    Project project;
    TestGraph front = AddGraph(project, 1);
    TestGraph middle = AddGraph(project, 2);
    TestGraph back = AddGraph(project, 3);
    AddClip(project, 0, 1, 0.0f, 10.0f);
    AddClip(project, 1, 2, 0.0f, 10.0f, 0);
    AddClip(project, 2, 3, 0.0f, 10.0f, 1);
    AddClip(project, 2, 99, 0.0f, 10.0f);  // names no graph: ignored
    AddClip(project, 5, 1, 0.0f, 10.0f);   // the same graph again: activated once
    RenderContext ctx;
    TimelineReport report;
    float t = 1.0f;
    Step(project, t, ctx, &report);
    EXPECT_EQ(Graphs(report), (std::vector<Graph*>{front.graph, middle.graph, back.graph}));
    EXPECT_EQ(report.evaluated, (std::vector<Graph*>{back.graph, front.graph}));
    EXPECT_EQ(front.probe->times.size(), 1u);
    EXPECT_TRUE(middle.probe->times.empty());
    EXPECT_EQ(back.probe->times.size(), 1u);
}

TEST(Timeline, AlwaysEvaluatedOperatorsRunFirstAtLocalTimes) {
    static bool registered = false;
    if (!registered) {
        RegisterChainStep(ChainStage::Material, &CountReset);
        registered = true;
    }
    Project project;
    TestGraph front = AddGraph(project, 1, true);
    TestGraph back = AddGraph(project, 2);
    auto& alwaysFront = static_cast<ProbeOp&>(front.graph->Append(std::make_unique<ProbeOp>(true)));
    auto& alwaysBack = static_cast<ProbeOp&>(back.graph->Append(std::make_unique<ProbeOp>(true)));
    // Terminals are never part of the pre-pass, whatever their flags.
    front.graph->Input().flags |= OperatorFlags::AlwaysEvaluate;
    Clip& frontClip = AddClip(project, 0, 1, 0.0f, 10.0f);
    frontClip.timeType = 1;
    frontClip.offsetSpan = 100.0f;
    AddClip(project, 1, 2, 0.0f, 10.0f);
    RenderContext ctx;
    ctx.region = {1, 2, 3, 4};
    g_resets = 0;
    float t = 2.0f;
    Step(project, t, ctx);
    EXPECT_EQ(alwaysFront.times, std::vector<float>{102.0f});
    EXPECT_EQ(alwaysBack.times, std::vector<float>{2.0f});
    EXPECT_EQ(g_resets, 1);  // once after the pre-pass
    EXPECT_EQ(back.probe->times, std::vector<float>{102.0f});  // pulled through the link
    EXPECT_EQ(ctx.region.x, 1 + 100);  // restored after the pre-pass, then the frame's own pull
}
