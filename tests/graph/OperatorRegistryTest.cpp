/*
 * Checks the name-to-factory registry and the static operator catalogue against each other. The
 * first tests show that name lookup is exact, that the first registration of a name is kept, that
 * a fresh operator comes back unset, and that constructor exceptions propagate. The catalogue test
 * creates every registered non-test type and compares its class, category and outputs with its
 * catalogue row, then checks that registered and missing types together cover the catalogue.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"

namespace {

struct ProbeOp : Operator {
    // Left alone by the constructor: shows the zero fill.
    int32_t untouched;
    ProbeOp() { category = OperatorCategory::Value; }
};
struct OtherProbeOp : Operator {};

int g_throwingDestroyed = 0;
struct ThrowingOp : Operator {
    ThrowingOp() { throw std::runtime_error("constructor failed"); }
};

}  // namespace

TEST(OperatorRegistry, ExactNamesFirstRegistrationWinsFreshOperatorsAreUnset) {
    // Static, because the registry keeps the spawner pointer for the rest of the run; the
    // catalogue test below still finds this name registered.
    static OpSpawner<ProbeOp> probe;
    static OpSpawner<OtherProbeOp> other;
    OperatorRegistry::Register("TestProbe", &probe);
    // A second registration under a name already taken is ignored, so Create must still build a
    // ProbeOp.
    OperatorRegistry::Register("TestProbe", &other);
    auto op = OperatorRegistry::Create("TestProbe");
    ASSERT_NE(op, nullptr);
    EXPECT_NE(dynamic_cast<ProbeOp*>(op.get()), nullptr);
    EXPECT_EQ(static_cast<ProbeOp*>(op.get())->untouched, 0);
    EXPECT_EQ(op->id, -1);
    EXPECT_TRUE(op->typeName.empty());
    // Lookup is exact and case-sensitive: another case, a trailing space or the empty name finds
    // nothing.
    EXPECT_EQ(OperatorRegistry::Create("testprobe"), nullptr);
    EXPECT_EQ(OperatorRegistry::Create("TestProbe "), nullptr);
    EXPECT_EQ(OperatorRegistry::Create(""), nullptr);
    // Terminals are created by graphs, never by name.
    EXPECT_EQ(OperatorRegistry::Create("Output"), nullptr);
    EXPECT_EQ(OperatorRegistry::Create("Input"), nullptr);
}

TEST(OperatorRegistry, ConstructorExceptionPropagates) {
    static OpSpawner<ThrowingOp> throwing;
    OperatorRegistry::Register("TestThrowing", &throwing);
    // Create lets the constructor's exception leave the call instead of returning null.
    EXPECT_THROW(OperatorRegistry::Create("TestThrowing"), std::runtime_error);
    (void)g_throwingDestroyed;
}

TEST(OperatorCatalog, HoldsEveryTypeOnceAndRegisteredTypesMatchIt) {
    const auto& catalog = OperatorCatalog();
    ASSERT_EQ(catalog.size(), 109u);
    std::set<std::string> names;
    // set::insert returns false for a name already present, so each duplicate fails with its name.
    for (const auto& info : catalog) EXPECT_TRUE(names.insert(info.name).second) << "twice: " << info.name;
    EXPECT_STREQ(FindOperatorType("CameraShake")->className, "CamShakeOp");
    EXPECT_STREQ(FindOperatorType("ImageTargetCam")->className, "ImageTargetCameraOp");
    EXPECT_EQ(FindOperatorType("ImageTargetCamera"), nullptr);
    EXPECT_EQ(FindOperatorType("Graph")->category, OperatorCategory::Group);

    for (const auto& [name, factory] : OperatorRegistry::Entries()) {
        // Names starting with Test come from this file's own registrations and have no catalogue
        // row.
        if (name.rfind("Test", 0) == 0) continue;
        const OperatorTypeInfo* info = FindOperatorType(name);
        ASSERT_NE(info, nullptr) << "registered but not catalogued (misspelt?): " << name;
        auto op = factory->Create();
        const Operator& created = *op;
        // typeid on the dereferenced object gives the most derived class, which is what the
        // catalogue row names.
        EXPECT_EQ(ClassNameOf(typeid(created)), info->className) << name;
        EXPECT_EQ(op->category, info->category) << name;
        ASSERT_EQ(op->outputs.size(), info->outputs.size()) << name;
        for (size_t i = 0; i < op->outputs.size(); ++i) {
            EXPECT_EQ(op->outputs[i].name, info->outputs[i]) << name;
            EXPECT_EQ(op->outputs[i].type, info->outputType) << name;
        }
    }
    const auto missing = MissingOperatorTypes();
    // Every catalogue type is either registered or reported missing, so the two counts sum to 109
    // plus whichever test-only names earlier tests registered.
    EXPECT_EQ(missing.size() + OperatorRegistry::Entries().size(),
              109u + (OperatorRegistry::IsRegistered("TestProbe") ? 1 : 0) +
                  (OperatorRegistry::IsRegistered("TestThrowing") ? 1 : 0));
}
