#pragma once
// Small scene chains built in memory: operators made through the registry, linked as the loader
// links them, and a probe that records what it is evaluated with.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"

// Records the time, transforms and camera block of every evaluation of its output.
class ProbeOp : public Operator {
public:
    struct Visit {
        float time;
        Matrix4 world, previousWorld;
        CameraBlock camera;
    };
    struct Record : Function {
        std::vector<Visit>* visits = nullptr;
        void Evaluate(float t, const SourceList&, RenderContext& ctx) override {
            visits->push_back({t, ctx.worldTransform, ctx.previousWorldTransform, ctx.camera});
        }
    };
    std::vector<Visit> visits;
    explicit ProbeOp(PropertyType type = PropertyType::Scene) {
        auto f = std::make_unique<Record>();
        f->visits = &visits;
        AddOutput(type, "Out", std::move(f));
        FinishDeclaration();
    }
};

// Owns the operators of one test chain.
class Chain {
public:
    Operator& Add(const char* typeName) {
        std::unique_ptr<Operator> op = OperatorRegistry::Create(typeName);
        EXPECT_TRUE(op) << typeName;
        op->typeName = typeName;
        op->id = int32_t(operators_.size()) + 2;
        operators_.push_back(std::move(op));
        return *operators_.back();
    }
    ProbeOp& Probe(PropertyType type = PropertyType::Scene) {
        operators_.push_back(std::make_unique<ProbeOp>(type));
        return static_cast<ProbeOp&>(*operators_.back());
    }
    // Connects the first output of source to the named input of target; order places it among
    // several connections (-1: after the others).
    void Link(Operator& source, Operator& target, const char* input, int32_t order = -1) {
        Property* in = target.FindInput(input);
        ASSERT_NE(in, nullptr) << input;
        Connection c;
        c.sourceOperator = &source;
        c.sourceProperty = &source.outputs[0];
        c.targetOperator = &target;
        c.targetProperty = in;
        c.sourceIndexInTarget = order;
        target.AddConnection(c);
        in->AddSource(c.sourceProperty, order);
        in->SortSources();
    }

private:
    std::vector<std::unique_ptr<Operator>> operators_;
};

inline void Set(Operator& op, const char* input, float value) {
    Property* p = op.FindInput(input);
    ASSERT_NE(p, nullptr) << input;
    static_cast<Float*>(p->function->GetValue())->value = value;
}

// A context as the player has it between graph evaluations: 1280 x 720, frame defaults.
inline RenderContext FreshContext() {
    RenderContext ctx;
    ctx.screenWidth = 1280;
    ctx.screenHeight = 720;
    ctx.region = {0, 0, 1280, 720};
    ResetRenderContext(ctx);
    SetDefaultCamera(ctx.camera, RegionAspect(ctx));
    return ctx;
}

inline void Evaluate(Operator& op, float time, RenderContext& ctx) { op.outputs[0].Evaluate(time, ctx); }

inline Vector3 RowVector(const Matrix4& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

#define EXPECT_VEC(v, X, Y, Z)                  \
    do {                                        \
        const Vector3 v_ = (v);                 \
        EXPECT_NEAR(v_.x, (X), 1e-5f) << #v;    \
        EXPECT_NEAR(v_.y, (Y), 1e-5f) << #v;    \
        EXPECT_NEAR(v_.z, (Z), 1e-5f) << #v;    \
    } while (0)
