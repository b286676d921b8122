/*
 * Caches compiled shader stages process-wide in a map from key to owned blob. Returned pointers
 * stay valid until their entry is erased by a forced recompile or by ClearShaderBlobCache. Blobs
 * come either from HLSL compiled by CompileShaderSource or from binary files read whole, and the
 * last compiler text is kept for LastCompileError.
 */
#include "device/ShaderBlobCache.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "base/Diagnostics.h"
#include "base/ResourceFailures.h"
#include "device/ShaderPaths.h"
#include "platform/ShaderCompiler.h"

namespace {

std::map<std::string, std::unique_ptr<ShaderBlob>>& Cache() {
    static std::map<std::string, std::unique_ptr<ShaderBlob>> cache;
    return cache;
}

std::string& LastError() {
    static std::string text;
    return text;
}

}  // namespace

const std::string& LastCompileError() { return LastError(); }

void SetLastCompileError(std::string text) { LastError() = std::move(text); }

std::unique_ptr<ShaderBlob> CompileShaderSource(ShaderStage stage, std::string_view target, std::string_view source,
                                                const std::string& entryPoint, const std::string& sourcePath) {
    ShaderCompileOutput compiled = CompileHlsl(source, target, entryPoint, sourcePath);
    if (!compiled.messages.empty()) {
        // The last error is replaced only when the compiler produced text; a silent success leaves
        // the previous text in place.
        LastError() = compiled.messages;
        // May be longer than one formatted log line; warnings of a stage that built are detail.
        LogTextAt(compiled.Succeeded() ? LogLevel::Detail : LogLevel::Error, compiled.messages.c_str());
    }
    if (!compiled.Succeeded()) {
        NoteResourceFailure();
        return nullptr;
    }
    auto blob = std::make_unique<ShaderBlob>();
    // byteCount is the SPIR-V word count times four.
    blob->byteCount = compiled.spirv.size() * sizeof(uint32_t);
    blob->code = std::move(compiled.spirv);
    blob->stage = stage;
    return blob;
}

const ShaderBlob* GetShaderStageFromSource(ShaderStage stage, const std::string& key, std::string_view source,
                                           const std::string& entryPoint, bool force, const std::string& sourcePath) {
    auto& cache = Cache();
    // The lookup uses the key alone; stage and source matter only when compiling, so each key must
    // name one stage.
    auto it = cache.find(key);
    if (it != cache.end()) {
        if (!force) return it->second.get();
        // A forced rebuild erases the entry first: earlier pointers for this key become invalid,
        // and if compilation fails the key stays absent.
        cache.erase(it);
    }
    std::unique_ptr<ShaderBlob> blob =
        CompileShaderSource(stage, std::string(StagePrefix(stage)) + "_5_0", source, entryPoint, sourcePath);
    if (!blob) return nullptr;
    return cache.emplace(key, std::move(blob)).first->second.get();
}

const ShaderBlob* GetShaderStageFromBinary(ShaderStage stage, const std::string& key, bool literal) {
    auto& cache = Cache();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    const std::string path = std::string(literal ? "" : kShaderBinaryFolder) + key + StageSuffix(stage);
    std::ifstream file(PlatformPath(path), std::ios::binary);
    // Missing files are not cached, so a later call tries to read the file again.
    if (!file) {
        NoteResourceFailure();
        return nullptr;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto blob = std::make_unique<ShaderBlob>();
    blob->byteCount = bytes.size();
    // Code is rounded up to whole words and zero-padded, while byteCount keeps the true size: 10
    // bytes give 3 words with the last two bytes zero. The memcpy is skipped for an empty file,
    // which caches a blob with no words.
    blob->code.assign((bytes.size() + 3) / 4, 0);
    if (!bytes.empty()) std::memcpy(blob->code.data(), bytes.data(), bytes.size());
    blob->stage = stage;
    return cache.emplace(key, std::move(blob)).first->second.get();
}

size_t ShaderBlobCacheSize() { return Cache().size(); }

void ClearShaderBlobCache() { Cache().clear(); }
