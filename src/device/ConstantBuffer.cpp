/*
 * Implements the uniform-buffer slot. The GL buffer is created at construction and re-created
 * larger by GrowTo. A variable table sorted by name hash locates each variable's offset and size.
 * Set copies values into CPU staging bytes between Begin and End, and End uploads them in one
 * call. A write to a name the program never declared is logged once per program and name, across
 * all buffers.
 */
#include "device/ConstantBuffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "base/Diagnostics.h"
#include "device/Adapter.h"
#include "device/DeviceFailure.h"
#include "base/NameHash.h"

ConstantBuffer::ConstantBuffer(uint32_t slot, uint32_t size, uint32_t stageMask)
    : slot_(slot), size_(size), stageMask_(stageMask) {
    Allocate();
}

ConstantBuffer::~ConstantBuffer() { Release(); }

void ConstantBuffer::Allocate() {
    glCreateBuffers(1, &buffer_);
    if (!buffer_) StopProgram("could not create a uniform buffer");
    // The store starts at size_ bytes with undefined contents until the first End.
    glNamedBufferData(buffer_, size_, nullptr, GL_DYNAMIC_DRAW);
}

// Closes any open update without uploading it and tells the draw context the name is gone before
// deleting it.
void ConstantBuffer::Release() {
    if (!buffer_) return;
    mapped_ = nullptr;
    if (Adapter* adapter = CurrentAdapter()) adapter->ForgetGlObject(buffer_, false);
    glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
}

// Never shrinks. The old store and any open update are dropped; the staging bytes survive and the
// next Begin extends them.
void ConstantBuffer::GrowTo(uint32_t size) {
    if (size <= size_) return;
    Release();
    size_ = size;
    Allocate();
}

void ConstantBuffer::AddVariable(std::string_view name, uint32_t offset, uint32_t size) {
    Variable v{NameHash(name), static_cast<int32_t>(offset), static_cast<int32_t>(size)};
    // upper_bound puts a new entry after others with the same hash, so Find returns the earliest
    // one added.
    auto at = std::upper_bound(variables_.begin(), variables_.end(), v.hash,
                               [](uint32_t hash, const Variable& e) { return hash < e.hash; });
    variables_.insert(at, v);
}

const ConstantBuffer::Variable* ConstantBuffer::Find(std::string_view name) const {
    const uint32_t hash = NameHash(name);
    auto it = std::lower_bound(variables_.begin(), variables_.end(), hash,
                               [](const Variable& e, uint32_t h) { return e.hash < h; });
    return it != variables_.end() && it->hash == hash ? &*it : nullptr;
}

void ConstantBuffer::Begin() {
    if (mapped_) return;
    // resize keeps earlier bytes, so variables not set in this update keep their last staged
    // values.
    staging_.resize(size_);
    mapped_ = staging_.data();
}

void ConstantBuffer::Set(std::string_view name, const void* value, size_t valueSize) {
    if (!mapped_) return;
    const Variable* v = Find(name);
    if (!v) {
        ReportUndeclared(name);
        return;
    }
    const size_t size = static_cast<size_t>(v->size);
    // Example: a 16-byte variable given a 12-byte value gets 12 copied bytes and 4 zero bytes.
    const size_t copied = std::min(size, valueSize);
    std::memcpy(mapped_ + v->offset, value, copied);
    if (copied < size) std::memset(mapped_ + v->offset + copied, 0, size - copied);
}

// Only reached on a miss, so the declared-name path pays nothing for the bookkeeping. Keyed by the
// program's name rather than this buffer, so every instance of one shader reports a name once.
__attribute__((noinline, cold)) void ConstantBuffer::ReportUndeclared(std::string_view name) const {
    // Shared by every buffer and guarded by the mutex, so each program and name pair is logged at
    // most once.
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> reported;
    const std::string program = programName_.empty() ? std::string("an unnamed program") : programName_;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.emplace(program, std::string(name)).second) return;
    }
    LogLine("Shader parameter \"%.*s\" is not declared by %s", int(name.size()), name.data(), program.c_str());
}

void ConstantBuffer::End() {
    if (!mapped_) return;
    // Re-specifying the whole store orphans the old one, so draws still reading it are not waited on.
    glNamedBufferData(buffer_, size_, staging_.data(), GL_DYNAMIC_DRAW);
    mapped_ = nullptr;
}
