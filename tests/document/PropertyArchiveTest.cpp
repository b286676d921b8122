/*
 * Tests the binary property archive: reading, rejecting bad input, writing, node ordering and
 * lookup, and the cursor's typed exchanges with their text conversions. Header and PutU32 build
 * files by hand. Header writes the magic bytes, a little-endian string count and each name with a
 * 16-bit length. The tests then add the root's child count and records with hand-written control
 * bytes. Reader and Writer wrap the root in a cursor whose flag picks read or write mode. The
 * tests expect missing or unconvertible values to read as 0.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "document/ArchiveCursor.h"
#include "document/ArchiveText.h"
#include "document/PropertyArchive.h"

namespace {

std::vector<uint8_t> Header(std::vector<std::string> strings) {
    std::vector<uint8_t> b = {0xA3, 0xA1, 0xA2, 0xA0};
    uint32_t n = uint32_t(strings.size());
    // The string count is written low byte first, four bytes.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n >> (8 * i)));
    for (auto& s : strings) {
        // Only the low 16 bits of each name's length are stored, low byte first, followed by the
        // name's bytes with no terminator.
        b.push_back(uint8_t(s.size()));
        b.push_back(uint8_t(s.size() >> 8));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    // A 32-bit value is written little-endian; the tests use it for the root's child count.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

bool ReadBytes(PropertyArchive& a, const std::vector<uint8_t>& b) { return a.Read(b.data(), b.size()); }

ArchiveCursor Reader(PropertyArchive& a) { return {&a.Root(), false}; }
ArchiveCursor Writer(PropertyArchive& a) { return {&a.Root(), true}; }

}  // namespace

// 12 bytes: four magic, four for a zero string count and four for a zero root child count.
TEST(PropertyArchiveRead, MinimalFileIsEmptyAndValid) {
    PropertyArchive a;
    auto b = Header({});
    PutU32(b, 0);
    ASSERT_EQ(b.size(), 12u);
    EXPECT_TRUE(ReadBytes(a, b));
    EXPECT_TRUE(a.Root().Children().empty());
}

TEST(PropertyArchiveRead, HeaderWidthCodesAndDefaults) {
    // 0xB011: integer, 1-byte name index, no index (0), preset size 4, no children.
    auto b = Header({"id", "graph"});
    // The root has two children: the "id" record and the "graph" node.
    PutU32(b, 2);
    b.insert(b.end(), {0x11, 0xB0, 0x00, 0x2A, 0, 0, 0});
    // Node "graph" index 300 (2-byte), no value, one child: name 0, float 1.5.
    b.insert(b.end(), {0x80 | 0x10, 0xB4, 0x01, 0x2C, 0x01, 0x01});
    b.insert(b.end(), {0x12, 0xB0, 0x00, 0x00, 0x00, 0xC0, 0x3F});
    PropertyArchive a;
    ASSERT_TRUE(ReadBytes(a, b)) << a.LastError();
    const ArchiveNode* id = a.Root().Child("id", 0);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->Type(), ValueType::SignedInt);
    EXPECT_EQ(id->Size(), 4);
    EXPECT_EQ(id->Raw32(), 42u);
    // "GRAPH" finds the node stored as "graph" because names compare case-insensitively, and index
    // 300 checks the 2-byte index width.
    const ArchiveNode* graph = a.Root().Child("GRAPH", 300);
    ASSERT_NE(graph, nullptr);
    float f = 0;
    // Child returns a const node while the cursor needs a non-const one; the cursor is in read
    // mode here.
    ArchiveCursor(const_cast<ArchiveNode*>(graph), false).ExchangeFloat("id", &f);
    EXPECT_EQ(f, 1.5f);
}

// Each case appends one bad record after a good record "first" = 7. The read must fail with a
// message and still keep the node parsed before the failure.
TEST(PropertyArchiveRead, MalformedRecordsFailButKeepEarlierNodes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    std::vector<Case> cases = {
        {"top nibble not B", {0x11, 0xA0, 0, 1, 0, 0, 0}},
        {"value type 6", {0x16, 0xB0, 0, 1, 0, 0, 0}},
        {"zero name width", {0x01, 0xB0, 1, 0, 0, 0}},
        {"name index outside table", {0x11, 0xB0, 9, 1, 0, 0, 0}},
        {"negative value size", {0x13, 0xB3, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"value size beyond file", {0x13, 0xB3, 1, 0x00, 0x00, 0x00, 0x40, 'a'}},
        {"child count beyond file", {0x10, 0xBC, 1, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"truncated value", {0x11, 0xB0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        auto b = Header({"first", "second"});
        PutU32(b, 2);
        b.insert(b.end(), {0x11, 0xB0, 0x00, 0x07, 0, 0, 0});
        b.insert(b.end(), c.record.begin(), c.record.end());
        PropertyArchive a;
        EXPECT_FALSE(ReadBytes(a, b)) << c.what;
        EXPECT_FALSE(a.LastError().empty()) << c.what;
        ASSERT_NE(a.Root().Child("first", 0), nullptr) << c.what;
        EXPECT_EQ(a.Root().Child("first", 0)->Raw32(), 7u) << c.what;
    }
}

// A foreign file, a string count far beyond the data and a nesting deeper than allowed must each
// be rejected.
TEST(PropertyArchiveRead, WrongMagicHugeCountsAndDeepNestingFailQuickly) {
    PropertyArchive a;
    std::vector<uint8_t> notArchive = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ReadBytes(a, notArchive));
    std::vector<uint8_t> hugeStrings = {0xA3, 0xA1, 0xA2, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(ReadBytes(a, hugeStrings));

    // A chain of nodes each holding one child, deeper than any project could be.
    auto b = Header({"n"});
    PutU32(b, 1);
    // Each record is a node "n" with one child, giving 100000 levels; the error must mention the
    // depth.
    for (int i = 0; i < 100000; ++i) b.insert(b.end(), {0x10, 0xB4, 0x00, 0x01});
    EXPECT_FALSE(ReadBytes(a, b));
    EXPECT_NE(a.LastError().find("deep"), std::string::npos);
}

// "v" and "V" at index 0 are the same key under case-insensitive names, so the second record
// overwrites the first: one child with value 2.
TEST(PropertyArchiveRead, RepeatedKeyReusesNodeAndReplacesValue) {
    auto b = Header({"v", "V"});
    PutU32(b, 2);
    b.insert(b.end(), {0x11, 0xB0, 0x00, 1, 0, 0, 0});
    b.insert(b.end(), {0x11, 0xB0, 0x01, 2, 0, 0, 0});
    PropertyArchive a;
    ASSERT_TRUE(ReadBytes(a, b));
    ASSERT_EQ(a.Root().Children().size(), 1u);
    EXPECT_EQ(a.Root().Children()[0]->Raw32(), 2u);
}

// Children sort by name ignoring case and then by index, so "alpha" 1 comes before "Alpha" 2. Each
// node keeps the spelling it was created with.
TEST(ArchiveNodeChildren, CaseInsensitiveOrderThenIndex) {
    ArchiveTree tree;
    ArchiveNode& root = tree.Root();
    root.Child("beta", 0, true);
    root.Child("Alpha", 2, true);
    root.Child("alpha", 1, true);
    root.Child("Gamma", 0, true);
    EXPECT_EQ(root.Child("ALPHA", 1, false), root.Child("alpha", 1, false));
    // Lookup without the create flag returns null for an absent index.
    EXPECT_EQ(root.Child("alpha", 3, false), nullptr);
    std::vector<std::pair<std::string, int>> order;
    for (auto& c : root.Children()) order.emplace_back(c->Name(), c->Index());
    std::vector<std::pair<std::string, int>> expected = {{"alpha", 1}, {"Alpha", 2}, {"beta", 0}, {"Gamma", 0}};
    EXPECT_EQ(order, expected);
}

// A "[n]" suffix adds n to the given index, 3 + 2 = 5, while the full text stays the node's name.
TEST(ArchiveCursorFind, BracketSuffixAddsToIndexAndAbsentNodesStayAbsent) {
    PropertyArchive a;
    ArchiveCursor w = Writer(a);
    ArchiveNode* n = w.Find("item[3]", 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Name(), "item[3]");
    EXPECT_EQ(n->Index(), 5);
    // A null name refers to the cursor's own node.
    EXPECT_EQ(w.Find(nullptr), &a.Root());
    EXPECT_EQ(Reader(a).Find("graph"), nullptr);
    // A default cursor has no node, so an exchange in it zeroes the value and Find returns null.
    ArchiveCursor none;
    int32_t v = 99;
    none.ExchangeInt32("x", v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(none.Find("x"), nullptr);
}

// Text read as an integer has surrounding whitespace trimmed and accepts hex. Trailing junk gives
// 0, a stored float gives 0 and a missing key gives 0.
TEST(ArchiveExchange, IntegerConversions) {
    PropertyArchive a;
    ArchiveCursor w = Writer(a);
    auto setText = [&](const char* key, std::string text) { w.ExchangeString(key, text); };
    setText("plain", "12");
    setText("hex", " 0x1F ");
    setText("trailing", "12a");
    setText("negative", "\t-7\r\n");
    float f = 3.5f;
    w.ExchangeFloat("float", &f);

    ArchiveCursor r = Reader(a);
    int32_t v = -1;
    r.ExchangeInt32("plain", v);
    EXPECT_EQ(v, 12);
    r.ExchangeInt32("hex", v);
    EXPECT_EQ(v, 31);
    r.ExchangeInt32("trailing", v);
    EXPECT_EQ(v, 0);
    r.ExchangeInt32("negative", v);
    EXPECT_EQ(v, -7);
    r.ExchangeInt32("float", v);
    EXPECT_EQ(v, 0);
    r.ExchangeInt32("missing", v);
    EXPECT_EQ(v, 0);
}

// The signed flag decides how one stored byte widens: 0xFF reads as -1 when written signed and as
// 255 when written unsigned. Reading back one byte returns 0xFF either way.
TEST(ArchiveExchange, OneByteWritesSignOrZeroExtend) {
    PropertyArchive a;
    ArchiveCursor w = Writer(a);
    uint8_t ff = 0xFF;
    w.ExchangeInt("s", &ff, 1, true);
    w.ExchangeInt("u", &ff, 1, false);
    int32_t s = 0, u = 0;
    Reader(a).ExchangeInt32("s", s);
    Reader(a).ExchangeInt32("u", u);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(u, 255);
    uint8_t back = 0;
    Reader(a).ExchangeUInt8("s", back);
    EXPECT_EQ(back, 0xFF);
}

// Float parsing accepts the "1.#Inf" and "#QNAN" texts in any case, with leading spaces. A NaN
// text gives all bits set. Unlike integers, text with trailing junk keeps its leading number (25).
// A stored integer reads as float 0 but as the string "7".
TEST(ArchiveExchange, FloatConversionsIncludingSpecialTexts) {
    PropertyArchive a;
    ArchiveCursor w = Writer(a);
    std::string inf = "1.#Inf", nan = "-1.#QNAN", lowerInf = "  -1.#inf0", plain = "2.5e1xyz";
    w.ExchangeString("inf", inf);
    w.ExchangeString("nan", nan);
    w.ExchangeString("lowerInf", lowerInf);
    w.ExchangeString("plain", plain);
    int32_t seven = 7;
    w.ExchangeInt32("int", seven);

    ArchiveCursor r = Reader(a);
    float f = 1;
    r.ExchangeFloat("inf", &f);
    EXPECT_TRUE(std::isinf(f) && f > 0);
    r.ExchangeFloat("nan", &f);
    EXPECT_EQ(std::bit_cast<uint32_t>(f), 0xFFFFFFFFu);
    r.ExchangeFloat("lowerInf", &f);
    EXPECT_TRUE(std::isinf(f) && f < 0);
    r.ExchangeFloat("plain", &f);
    EXPECT_EQ(f, 25.0f);
    r.ExchangeFloat("int", &f);
    EXPECT_EQ(f, 0.0f);
    std::string text;
    r.ExchangeString("int", text);
    EXPECT_EQ(text, "7");
}

// Every form has eight decimals. 1.5 is printed without an exponent, while 0, -0.25 and 2500000
// use exponent form. Infinities and NaN use the special texts.
TEST(ArchiveExchange, FloatToTextFormsReadBack) {
    EXPECT_EQ(FloatToText(0.0f), "0.00000000e+00");
    EXPECT_EQ(FloatToText(2500000.0f), "2.50000000e+06");
    EXPECT_EQ(FloatToText(1.5f), "1.50000000");
    EXPECT_EQ(FloatToText(-0.25f), "-2.50000000e-01");
    EXPECT_EQ(FloatToText(-INFINITY), "-1.#Inf");
    EXPECT_EQ(FloatToText(std::bit_cast<float>(0x7FC00000u)), "1.#QNAN");
    // A fixed seed makes the random bit patterns repeat across runs; these include NaNs,
    // infinities and denormals.
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        float v = std::bit_cast<float>(uint32_t(rng()));
        float back = ParseFloatText(FloatToText(v));
        if (std::isnan(v))
            EXPECT_TRUE(std::isnan(back));
        else  // Eight decimals keep nine significant digits in exponent form.
            EXPECT_NEAR(back, v, std::fabs(v) * 1e-6f + 1e-30f) << FloatToText(v);
    }
}

// Writes three graphs with repeated field names and a raw "Other" blob. It expects a compact file,
// a byte-identical rewrite after reading, and every value intact.
TEST(PropertyArchiveWrite, RoundTripUsesNarrowWidthsAndKeepsEverything) {
    PropertyArchive a;
    ArchiveCursor w = Writer(a);
    int32_t big = 70000, neg = -5;
    float f = -1.25f;
    std::string s = "hello world";
    for (int g = 0; g < 3; ++g) {
        ArchiveCursor graph = w.Child("graph", g);
        graph.ExchangeInt32("id", big);
        graph.ExchangeFloat("pos_x", &f);
        graph.ExchangeString("name", s);
        graph.Child("operator", 1000 + g).ExchangeInt32("neg", neg);
    }
    const uint8_t other[7] = {1, 2, 3, 4, 5, 6, 7};
    // Bytes stored under the Other type come back unchanged through Bytes().
    a.Root().Child("blob", 0, true)->SetValue(ValueType::Other, other, 7);
    std::stringstream file;
    ASSERT_TRUE(a.Write(file));
    std::string bytes = file.str();
    // Three distinct graph names plus six field names in the string table, each stored once.
    EXPECT_LT(bytes.size(), 260u);

    PropertyArchive b;
    file.seekg(0);
    ASSERT_TRUE(b.Read(file)) << b.LastError();
    std::vector<uint8_t> again = b.WriteToBytes();
    // Reading the file and writing it again must reproduce the original bytes exactly.
    EXPECT_EQ(std::string(again.begin(), again.end()), bytes);
    int32_t id = 0, n = 0;
    ArchiveCursor r = Reader(b);
    r.Child("graph", 2).ExchangeInt32("id", id);
    r.Child("graph", 2).Child("operator", 1002).ExchangeInt32("neg", n);
    EXPECT_EQ(id, 70000);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(b.Root().Child("blob", 0)->Bytes(), std::string_view("\1\2\3\4\5\6\7", 7));
}
