/*
 * Exercises the operator object model: declaring inputs and outputs, wiring connections and
 * pulling values through them. Two helper operators are used, one leaving a constant in the render
 * context's result register and counting its evaluations, one whose scene output evaluates every
 * source of its first input and records the values. Link fills a Connection from live operators
 * and property names; tests then add or remove it on the operators, or store bare ids and names
 * and let ResolveConnections find the pointers. Evaluation is a pull: an output's function gets
 * its sources and evaluates them into the shared register.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "graph/ArithmeticOperators.h"
#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/ValueFunction.h"

namespace {

// Leaves a fixed number in the result register and counts its evaluations.
class ConstantOp : public Operator {
public:
    // Ignores time and sources; counter may be null, and then nothing is counted.
    struct Out : Function {
        float value;
        int* counter;
        void Evaluate(float, const SourceList&, RenderContext& ctx) override {
            ctx.resultRegister = value;
            if (counter) ++*counter;
        }
    };
    // FinishDeclaration comes after the last Add call, here and in CollectOp; only then are the
    // outputs checked to hold the inputs as sources.
    explicit ConstantOp(float v, int* counter = nullptr) {
        auto f = std::make_unique<Out>();
        f->value = v;
        f->counter = counter;
        AddOutput(PropertyType::Float, "FloatOut", std::move(f));
        FinishDeclaration();
    }
};

// Records the order in which its scene sources are evaluated, by their constant value.
class CollectOp : public Operator {
public:
    struct Out : Function {
        std::vector<float>* seen;
        // sources[0] is the Scenes input, the first declared; each property linked to it is
        // evaluated in its stored order and its result recorded.
        void Evaluate(float t, const SourceList& sources, RenderContext& ctx) override {
            for (Property* s : sources[0]->sources) {
                s->Evaluate(t, ctx);
                seen->push_back(ctx.resultRegister);
            }
        }
    };
    // The output function writes here through the pointer set in the constructor.
    std::vector<float> seen;
    CollectOp() {
        // MultipleConnections lets Scenes keep every link, while each float input keeps only one.
        AddSceneInput("Scenes", PropertyFlags::MultipleConnections);
        AddFloatInput("Angle", 45.0f);
        AddFloatInput("Color.R", 1.0f);
        AddFloatInput("Color.G", 0.5f);
        AddFloatInput("Color.B", 0.25f);
        // Covers the Color.R, Color.G and Color.B inputs at indices 2 to 4, as the first test
        // checks.
        AddColorGroup("Color", 3);
        auto f = std::make_unique<Out>();
        f->seen = &seen;
        // Shares the name Angle with an input; FindProperty resolves that clash to the input.
        AddOutput(PropertyType::Scene, "Angle", std::move(f));
        FinishDeclaration();
    }
    using Operator::AddColorGroup;
};

Connection Link(Operator& src, const char* srcProp, Operator& dst, const char* dstProp, int index = -1) {
    Connection c;
    c.sourceOperator = &src;
    c.sourceProperty = src.FindProperty(srcProp);
    c.targetOperator = &dst;
    c.targetProperty = dst.FindProperty(dstProp);
    // Ids are copied as they stand; operators built on the stack still hold -1.
    c.sourceId = src.id;
    c.targetId = dst.id;
    c.sourcePropertyName = srcProp;
    c.targetPropertyName = dstProp;
    c.sourceIndexInTarget = index;
    return c;
}

}  // namespace

TEST(Operator, DeclarationOrderSourcesAndLookups) {
    CollectOp op;
    ASSERT_EQ(op.inputs.size(), 5u);
    EXPECT_EQ(op.id, -1);
    // Every output sees the inputs in declaration order.
    ASSERT_EQ(op.outputs[0].sources.size(), 5u);
    EXPECT_EQ(op.outputs[0].sources[1], &op.inputs[1]);
    // A name declared as input and output resolves to the input.
    EXPECT_EQ(op.FindProperty("Angle"), &op.inputs[1]);
    // Property lookup is case-sensitive.
    EXPECT_EQ(op.FindProperty("angle"), nullptr);
    ASSERT_EQ(op.colorGroups.size(), 1u);
    // at() throws for a missing component, turning a short map into a test failure.
    EXPECT_EQ(op.colorGroups[0].componentToInput.at(0), 2);
    EXPECT_EQ(op.colorGroups[0].componentToInput.at(2), 4);
}

TEST(Operator, ColorGroupOverTooFewInputsStopsTheProcess) {
    // One float input cannot fill a three-component group, so the constructor ends the process
    // with a message containing "colour group".
    EXPECT_DEATH(
        {
            struct Tiny : Operator {
                Tiny() {
                    AddFloatInput("A", 0);
                    AddColorGroup("Color", 3);
                }
            } tiny;
        },
        "colour group");
}

TEST(Operator, FloatInputYieldsDefaultThenUpstreamAndRemembersIt) {
    CollectOp target;
    ConstantOp three(3.0f);
    RenderContext ctx;
    Property& angle = target.inputs[1];
    // Unconnected, the input yields its declared default.
    EXPECT_EQ(EvaluateFloat(angle, 0.0f, ctx), 45.0f);

    Connection c = Link(three, "FloatOut", target, "Angle");
    // Each end keeps its own copy of the connection, so it is later removed from both.
    target.AddConnection(c);
    three.AddConnection(c);
    EXPECT_EQ(EvaluateFloat(angle, 0.0f, ctx), 3.0f);

    target.RemoveConnection(c);
    three.RemoveConnection(c);
    EXPECT_TRUE(angle.sources.empty());
    EXPECT_TRUE(target.connections.empty() && three.connections.empty());
    // With the link gone the input keeps the last upstream value, 3, instead of going back to its
    // default 45.
    EXPECT_EQ(EvaluateFloat(angle, 0.0f, ctx), 3.0f);
}

TEST(Operator, AddSourceKeepsListsInStep) {
    Property p, a, b;
    p.AddSource(&a, -1);
    p.AddSource(&b, 7);
    // A repeat with -1 adds nothing and leaves a's index at 0.
    p.AddSource(&a, -1);
    ASSERT_EQ(p.sources.size(), 2u);
    EXPECT_EQ(p.sourceOrder[0].second, 0);
    EXPECT_EQ(p.sourceOrder[1].second, 7);
    // A repeat with a real index overwrites a's stored index, still without a second entry.
    p.AddSource(&a, 9);
    EXPECT_EQ(p.sources.size(), 2u);
    EXPECT_EQ(p.sourceOrder[0].second, 9);
    // Sorting by index puts b (7) ahead of a (9).
    p.SortSources();
    EXPECT_EQ(p.sources[0], &b);
    EXPECT_EQ(p.sources[1], &a);
}

TEST(Operator, ResolvedConnectionsEvaluateInAscendingIndexAndUnknownOnesAreDropped) {
    std::vector<std::unique_ptr<Operator>> graph;
    graph.push_back(std::make_unique<CollectOp>());
    for (float v : {10.0f, 11.0f, 12.0f}) graph.push_back(std::make_unique<ConstantOp>(v));
    // Ids are set to each operator's position in graph before resolving.
    for (size_t i = 0; i < graph.size(); ++i) graph[i]->id = int32_t(i);
    auto& collect = static_cast<CollectOp&>(*graph[0]);
    // Stored in file order with indices 2, 0, 1.
    int indices[] = {2, 0, 1};
    // Constants 10, 11 and 12 get indices 2, 0 and 1, so ascending index evaluates 11, 12, then
    // 10.
    for (int k = 0; k < 3; ++k) {
        Connection c;
        c.sourceId = k + 1;
        c.sourcePropertyName = "FloatOut";
        c.targetId = 0;
        c.targetPropertyName = "Scenes";
        c.sourceIndexInTarget = indices[k];
        collect.connections.push_back(c);
    }
    // Two copies of the first link name an output and an id that do not exist; resolving drops
    // both, leaving three.
    Connection bad = collect.connections[0];
    bad.sourcePropertyName = "NoSuchOutput";
    collect.connections.push_back(bad);
    bad = collect.connections[0];
    bad.sourceId = 99;
    collect.connections.push_back(bad);

    collect.ResolveConnections(graph);
    EXPECT_EQ(collect.connections.size(), 3u);
    RenderContext ctx;
    collect.outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(collect.seen, (std::vector<float>{11.0f, 12.0f, 10.0f}));
}

TEST(Operator, SingleConnectionInputIsReplacedNotDoubled) {
    CollectOp target;
    int firstCount = 0, secondCount = 0;
    ConstantOp first(1.0f, &firstCount), second(2.0f, &secondCount);
    Connection a = Link(first, "FloatOut", target, "Angle");
    target.AddConnection(a);
    first.AddConnection(a);
    Connection b = Link(second, "FloatOut", target, "Angle");
    // Angle takes one link: adding b displaces a from the input, from the target's connections and
    // from first's connections too.
    target.AddConnection(b);
    second.AddConnection(b);

    Property& angle = target.inputs[1];
    ASSERT_EQ(angle.sources.size(), 1u);
    EXPECT_EQ(angle.sources[0], &second.outputs[0]);
    EXPECT_EQ(angle.sourceOrder.size(), 1u);
    EXPECT_TRUE(first.connections.empty());
    ASSERT_EQ(target.connections.size(), 1u);
    EXPECT_EQ(target.connections[0].sourceOperator, &second);
    RenderContext ctx;
    EXPECT_EQ(EvaluateFloat(angle, 0.0f, ctx), 2.0f);

    // Multiple-connection inputs keep every link.
    Connection m1 = Link(first, "FloatOut", target, "Scenes");
    Connection m2 = Link(second, "FloatOut", target, "Scenes");
    // Only the target side is added; that alone wires the input for the pull.
    target.AddConnection(m1);
    target.AddConnection(m2);
    EXPECT_EQ(target.inputs[0].sources.size(), 2u);
    // Pulling such a scene input evaluates every connection, not the first only.
    firstCount = secondCount = 0;
    target.inputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(firstCount, 1);
    EXPECT_EQ(secondCount, 1);
}

TEST(Operator, EveryEvaluationPullsUpstreamAgain) {
    int count = 0;
    ConstantOp source(4.0f, &count);
    CollectOp target;
    Connection c = Link(source, "FloatOut", target, "Angle");
    target.AddConnection(c);
    RenderContext ctx;
    // Nothing is cached between pulls, so three evaluations run the source three times.
    for (int i = 0; i < 3; ++i) EvaluateFloat(target.inputs[1], float(i), ctx);
    EXPECT_EQ(count, 3);
}

// Sources are held in the list up to two and on the heap beyond: every way a list is rebuilt keeps
// the items and their order, whichever storage they are in.
TEST(Operator, SourcesKeepTheirOrderThroughGrowthRemovalCopiesAndMoves) {
    // Five sources go past the inline limit; removing the second keeps the other four in order.
    Property p, s[5];
    for (Property& source : s) p.AddSource(&source, -1);
    p.RemoveSource(&s[1]);
    const SourceList expected{&s[0], &s[2], &s[3], &s[4]};
    auto same = [](const SourceList& a, const SourceList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    };
    EXPECT_TRUE(same(p.sources, expected));
    // A moved-from list is left empty; this is checked for heap storage here and for inline
    // storage below.
    SourceList copy = p.sources, moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(same(moved, expected));
    SourceList held{&s[4], &s[0]}, heldMoved(std::move(held));
    EXPECT_TRUE(held.empty());
    // Copy-assigning an inline list into a moved-from one and move-assigning a heap list over
    // another cover the remaining storage mixes.
    held = heldMoved;
    heldMoved = std::move(moved);
    EXPECT_TRUE(same(heldMoved, expected));
    EXPECT_TRUE(same(held, (SourceList{&s[4], &s[0]})));
    // Growing to three and erasing the front must leave the rest in order.
    held.push_back(&s[3]);
    held.erase(held.begin());
    EXPECT_TRUE(same(held, (SourceList{&s[0], &s[3]})));
}

// The pull keeps what it needs of a function beside the property; another function put in its
// place is the one evaluated, pulled directly or through a downstream input.
TEST(Operator, AReplacedFunctionIsTheOnePulled) {
    auto up = OperatorRegistry::Create("Add"), down = OperatorRegistry::Create("Add");
    ASSERT_TRUE(up && down);
    for (Operator* op : {up.get(), down.get()})
        for (int i = 0; i < 2; ++i) static_cast<Float*>(op->inputs[size_t(i)].function->GetValue())->value = 3.0f;
    // up yields 3 + 3 = 6, so down yields 6 + 3 = 9.
    down->inputs[0].AddSource(&up->outputs[0], -1);
    RenderContext ctx;
    down->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(ctx.resultRegister, 9.0f);
    // With up multiplying, up yields 9 and down 9 + 3 = 12.
    up->outputs[0].function = std::make_unique<MulOp::MulFunction>();
    down->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(ctx.resultRegister, 12.0f);
    // With down subtracting, down yields 9 - 3 = 6.
    down->outputs[0].function = std::make_unique<SubOp::SubFunction>();
    down->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(ctx.resultRegister, 6.0f);
}
