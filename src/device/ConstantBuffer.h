#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Matrix4.h"

// One constant-buffer slot of a program: a GL uniform buffer shared by every stage that declares
// a buffer at that register, and the table that finds a variable's bytes by the name hash.
// Parameters are written between Begin and End into CPU staging bytes; End replaces the whole GL
// store (orphaning it, as a write-discard map does). Set every variable a shader reads in every
// update: only the staging copy remembers older values.
class ConstantBuffer {
public:
    struct Variable {
        uint32_t hash;
        int32_t offset;
        int32_t size;
    };

    ConstantBuffer(uint32_t slot, uint32_t size, uint32_t stageMask);
    ~ConstantBuffer();
    ConstantBuffer(const ConstantBuffer&) = delete;
    ConstantBuffer& operator=(const ConstantBuffer&) = delete;

    // Inserts at the position that keeps the table sorted by hash.
    void AddVariable(std::string_view name, uint32_t offset, uint32_t size);
    void AddStages(uint32_t stageMask) { stageMask_ |= stageMask; }
    // A later stage may declare a longer block at the same register; GL must never read past the end.
    void GrowTo(uint32_t size);

    void Begin();
    // Copies the variable's bytes from value. A value shorter than the variable fills the rest
    // with zeros rather than reading past its end; calls outside Begin/End are ignored. A name the
    // program does not declare writes nothing and is logged once per program and name, so a
    // misspelt parameter does not silently keep its zero.
    void Set(std::string_view name, const void* value, size_t valueSize);
    template <typename T>
    void Set(std::string_view name, const T& value) {
        static_assert(!std::is_pointer_v<T>, "pass the value or an explicit byte count, not a pointer");
        Set(name, &value, sizeof value);
    }
    // Matrices are row-vector on the CPU and column-major in shaders: written transposed.
    void SetMatrix(std::string_view name, const Matrix4& m) {
        const Matrix4 t = m.Transposed();
        Set(name, t.m, sizeof t.m);
    }
    void End();

    // The program (file and entry points) named in reports of undeclared parameters.
    void SetProgramName(std::string name) { programName_ = std::move(name); }
    const std::string& ProgramName() const { return programName_; }

    uint32_t GlName() const { return buffer_; }
    uint32_t Slot() const { return slot_; }
    uint32_t Size() const { return size_; }
    uint32_t StageMask() const { return stageMask_; }
    bool Mapped() const { return mapped_ != nullptr; }
    const std::vector<Variable>& Variables() const { return variables_; }
    // The entry for a name, or null.
    const Variable* Find(std::string_view name) const;

private:
    void Allocate();
    void Release();
    void ReportUndeclared(std::string_view name) const;

    uint32_t buffer_ = 0;
    uint32_t slot_;
    uint32_t size_;
    uint32_t stageMask_;
    uint8_t* mapped_ = nullptr;  // the staging bytes while an update is open
    std::vector<uint8_t> staging_;
    std::vector<Variable> variables_;
    std::string programName_;
};
