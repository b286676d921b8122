// Shaders in the style of public Direct3D 11 sample collections (compute sorts and scans,
// tessellation, shadow filtering, post passes) compile; the first line of each names its entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/GlslTranslator.h"
#include "platform/ShaderCompiler.h"

namespace {

// Built from the QUOLM_SOURCE_DIR macro, so the test reads the shader tree in the source checkout
// rather than a copy in the build folder.
const std::filesystem::path kCorpus = std::filesystem::path(QUOLM_SOURCE_DIR) / "tests/data/shaders/corpus";

TEST(Corpus, RealWorldShadersCompile) {
    int compiled = 0, total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus)) {
        // Only .hlsl files are compiled; every other file in the tree is passed over by this loop.
        if (entry.path().extension() != ".hlsl") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // When the file has no newline, find returns npos and substr keeps the whole text as the
        // first line.
        const std::string first = text.substr(0, text.find('\n'));
        ASSERT_EQ(first.rfind("// entries:", 0), 0u) << entry.path();
        // Skips the 11 characters of "// entries:"; a line "// entries: cs:Sort ps:Main" yields
        // the tokens "cs:Sort" and "ps:Main".
        std::istringstream entries(first.substr(11));
        const std::string relative = std::filesystem::relative(entry.path(), kCorpus).string();
        for (std::string pair; entries >> pair;) {
            // "cs:Sort" splits into stage "cs", compiled with profile "cs_5_0", and entry name
            // "Sort".
            const std::string stage = pair.substr(0, pair.find(':')), name = pair.substr(pair.find(':') + 1);
            ++total;
            ShaderCompileOutput out =
                CompileHlsl(text, stage + "_5_0", name, entry.path().string(), {kCorpus.string()});
            // This file still adds to total without ever adding to compiled, so it uses part of
            // the five percent allowance.
            if (relative == "Lighting/Materials.hlsl") {
                // Class linkage stays unsupported, and says so.
                EXPECT_FALSE(out.Succeeded());
                EXPECT_NE(out.messages.find("Materials.hlsl:3: class linkage (interface 'IMaterial'"), std::string::npos)
                    << out.messages;
                continue;
            }
            EXPECT_TRUE(out.Succeeded()) << relative << " " << pair << "\n" << out.messages;
            if (!out.Succeeded()) continue;
            ProgramBindingCounters counters;
            // The result of StageFromPrefix is dereferenced, so each stage prefix in a corpus
            // header must be one it recognises.
            TranslateOutput glsl = TranslateToGlsl(out.spirv, *StageFromPrefix(stage), nullptr, counters);
            EXPECT_TRUE(glsl.ok) << relative << " " << pair << "\n" << glsl.messages;
            compiled += glsl.ok;
        }
    }
    EXPECT_GE(total, 50);
    // Integer form of compiled/total >= 0.95 with no division: with 60 entries, compiled * 100
    // must reach 5700, so at least 57 must translate.
    EXPECT_GE(compiled * 100, total * 95) << compiled << " of " << total;
}

}  // namespace
