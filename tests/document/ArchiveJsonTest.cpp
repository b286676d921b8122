/*
 * Checks the JSON form of property archives. ArchiveNodeToJson writes each node's name, value and
 * hex form, and ArchiveNodeFromJson rebuilds a node tree from it. Equal WriteToBytes output shows
 * a bit-exact round trip. FillAwkwardTree supplies values that are not plain JSON numbers or text.
 * The tool test runs the built quolm-tool binary through RunCommand, which returns the exit status
 * and the captured output joined by a bar.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "document/ArchiveJson.h"
#include "document/PropertyArchive.h"

namespace {

void Put(ArchiveNode& parent, const std::string& name, int32_t index, ValueType type, std::string bytes) {
    // The length is passed explicitly, so strings with embedded NULs keep every byte.
    parent.Child(name, index, true)->SetValue(type, bytes.data(), int32_t(bytes.size()));
}

// Little-endian bytes: 0x01020304 becomes "\x04\x03\x02\x01".
std::string Le(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A tree with every value form, including the ones that only survive as hex.
void FillAwkwardTree(ArchiveNode& root) {
    Put(root, "int", 0, ValueType::SignedInt, Le(uint32_t(-123456)));
    // A two-byte signed int, expected to come out as hex rather than as a number.
    Put(root, "shortInt", 0, ValueType::SignedInt, std::string("\x05\x00", 2));
    Put(root, "unsigned", 0, ValueType::UnsignedInt, Le(0xFFFFFFF0u));
    // A negative index, kept through the round trip.
    Put(root, "float", -7, ValueType::Float, Le(std::bit_cast<uint32_t>(0.1f)));
    Put(root, "negZero", 0, ValueType::Float, Le(0x80000000u));
    Put(root, "denormal", 0, ValueType::Float, Le(1u));
    // 0xFF800000 is negative infinity in IEEE single precision.
    Put(root, "inf", 0, ValueType::Float, Le(0xFF800000u));
    Put(root, "nan", 0, ValueType::Float, Le(0x7FFFFFFFu));
    // A NaN with payload bits, expected as hex so that the payload survives.
    Put(root, "payloadNan", 0, ValueType::Float, Le(0x7FC01234u));
    // Both the name and the value hold bytes above 0x7F, and the value also holds a NUL and a
    // 0x01.
    Put(root, "text\xE9", 1, ValueType::String, std::string("caf\xE9\0\x01\xFF", 7));
    Put(root, "blob", 0, ValueType::Other, std::string("\x00\x10\x20", 3));
    Put(root, "noneWithBytes", 0, ValueType::None, "ab");
    // An index of 70000, which does not fit in 16 bits.
    ArchiveNode* graph = root.Child("graph", 70000, true);
    Put(*graph, "Graph", 0, ValueType::String, "inner");
}

std::string RunCommand(const std::string& command) {
    std::string out = std::string(QUOLM_BINARY_DIR) + "/tool-out.txt";
    // Stderr is merged into the same file; WEXITSTATUS extracts the exit code from system's
    // result.
    int rc = std::system((command + " > " + out + " 2>&1").c_str());
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return std::to_string(WEXITSTATUS(rc)) + "|" + s.str();
}

}  // namespace

TEST(ArchiveJson, EveryValueFormRoundTripsBitExactly) {
    PropertyArchive a;
    FillAwkwardTree(a.Root());
    auto json = ArchiveNodeToJson(a.Root());
    // "blob" comes first though it was added eleventh, so children are not written in insertion
    // order.
    EXPECT_EQ(json["children"][0]["name"], "blob");
    auto find = [&](const char* name) {
        for (auto& c : json["children"])
            if (c["name"] == name) return c;
        // A missing name yields empty JSON, which compares unequal to any expected value.
        return nlohmann::ordered_json();
    };
    EXPECT_EQ(find("int")["value"], -123456);
    EXPECT_EQ(find("shortInt")["hex"], "0500");
    EXPECT_EQ(find("unsigned")["value"], 0xFFFFFFF0u);
    EXPECT_EQ(find("inf")["value"], "-inf");
    EXPECT_EQ(find("nan")["value"], "nan");
    // The hex is the little-endian bytes of 0x7FC01234.
    EXPECT_EQ(find("payloadNan")["hex"], "3412c07f");
    // 0.1f is written as 0.1, not as its full decimal expansion.
    EXPECT_EQ(find("float")["value"].dump(), "0.1");

    PropertyArchive b;
    std::string error;
    // Parsing the dumped text makes the round trip go through text, not through the in-memory
    // object.
    ASSERT_TRUE(ArchiveNodeFromJson(nlohmann::ordered_json::parse(json.dump()), b.Root(), error)) << error;
    EXPECT_EQ(a.WriteToBytes(), b.WriteToBytes());
    EXPECT_EQ(ArchiveNodeToJson(b.Root()).dump(), json.dump());
}

TEST(ArchiveJson, RandomFloatsKeepTheirBits) {
    std::mt19937 rng(11);
    PropertyArchive a;
    // Random bit patterns also hit NaNs, infinities and denormals.
    for (int i = 0; i < 5000; ++i) Put(a.Root(), "f", i, ValueType::Float, Le(uint32_t(rng())));
    auto text = ArchiveNodeToJson(a.Root()).dump();
    PropertyArchive b;
    std::string error;
    ASSERT_TRUE(ArchiveNodeFromJson(nlohmann::ordered_json::parse(text), b.Root(), error)) << error;
    EXPECT_EQ(a.WriteToBytes(), b.WriteToBytes());
}

TEST(ArchiveJson, MalformedJsonNodesAreRejectedWithThePath) {
    // Among the faults are a value beyond 32 bits, a character above one byte, an unknown type,
    // odd-length hex, names differing only in case, and a child without a name.
    const char* bad[] = {
        R"({"children":[{"name":"x","type":1,"value":4294967296}]})",
        R"({"children":[{"name":"x","type":3,"value":"\u0100"}]})",
        R"({"children":[{"name":"x","type":9}]})",
        R"({"children":[{"name":"x","type":4,"value":1}]})",
        R"({"children":[{"name":"x","type":2,"value":"big"}]})",
        R"({"children":[{"name":"x","type":0,"hex":"abc"}]})",
        R"({"children":[{"name":"x"},{"name":"X"}]})",
        R"({"children":[{"index":1}]})",
    };
    for (const char* text : bad) {
        PropertyArchive a;
        std::string error;
        EXPECT_FALSE(ArchiveNodeFromJson(nlohmann::ordered_json::parse(text), a.Root(), error)) << text;
        // A fault in the second child (the case-differing name) is reported at children[1], and
        // all other faults at children[0].
        EXPECT_NE(error.find("children[1]") != std::string::npos ? error.find("children[1]") : error.find("children[0]"),
                  std::string::npos)
            << error;
    }
}

TEST(ArchiveTool, DumpPackDumpIsIdenticalAndDamageIsReported) {
    const std::string tool = std::string(QUOLM_BINARY_DIR) + "/quolm-tool";
    const std::string dir = std::string(QUOLM_BINARY_DIR) + "/archive-tool-test";
    std::system(("mkdir -p " + dir).c_str());
    PropertyArchive a;
    FillAwkwardTree(a.Root());
    {
        std::ofstream f(dir + "/in.opr_b", std::ios::binary);
        ASSERT_TRUE(a.Write(f));
    }
    std::string first = RunCommand(tool + " dump " + dir + "/in.opr_b");
    // Exit code 0; the JSON follows the "0|" prefix.
    ASSERT_EQ(first.substr(0, 2), "0|");
    {
        std::ofstream f(dir + "/in.json");
        // The JSON is saved without the exit-code prefix.
        f << first.substr(2);
    }
    EXPECT_EQ(RunCommand(tool + " pack " + dir + "/in.json " + dir + "/out.opr_b"), "0|");
    // The whole result, exit code included, must match the first dump.
    EXPECT_EQ(RunCommand(tool + " dump " + dir + "/out.opr_b"), first);

    // Cut the file inside its last record: the partial tree is printed and the exit code says so.
    std::vector<uint8_t> bytes = a.WriteToBytes();
    {
        std::ofstream f(dir + "/cut.opr_b", std::ios::binary);
        // Dropping the last three bytes cuts into the final record.
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() - 3));
    }
    std::string cut = RunCommand(tool + " dump " + dir + "/cut.opr_b");
    EXPECT_EQ(cut.substr(0, 2), "1|");
    EXPECT_NE(cut.find("\"blob\""), std::string::npos);
    // The tree read before the cut is still printed, along with the reason.
    EXPECT_NE(cut.find("value size larger than the file"), std::string::npos);
}
