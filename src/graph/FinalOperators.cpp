/*
 * Builds a graph's two fixed operators. One is an output whose function evaluates every source of
 * its generic input. The other is an input whose output is a value function holding a Generic.
 * Both set type name, category and flags before declaring their ports.
 */
#include "graph/FinalOperators.h"

#include "graph/ValueFunction.h"

FinalOutput::FinalOutput() {
    typeName = kTypeName;
    category = OperatorCategory::Image;
    flags |= OperatorFlags::FinalOutputFlags;
    AddGenericInput("In");
    AddOutput(PropertyType::Generic, "Output", std::make_unique<FinalOutputFunction>());
    FinishDeclaration();
}

void FinalOutput::FinalOutputFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    for (Property* source : sources) source->Evaluate(time, ctx);
}

FinalInput::FinalInput() {
    typeName = kTypeName;
    category = OperatorCategory::Image;
    flags |= OperatorFlags::FinalInputFlags;
    AddGenericInput("In");
    AddOutput(PropertyType::Generic, "Input", std::make_unique<ValueFunction>(std::make_unique<Generic>()));
    FinishDeclaration();
}
