#pragma once
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "graph/Operator.h"

// Creates one operator type. Factories live in static storage for the whole run.
class OperatorFactory {
public:
    virtual std::unique_ptr<Operator> Create() = 0;

protected:
    ~OperatorFactory() = default;
};

// Operators are created in zero-filled storage, so fields a constructor leaves alone read as 0.
template <typename T>
class OpSpawner final : public OperatorFactory {
public:
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "operator types use default alignment");

    std::unique_ptr<Operator> Create() override {
        void* storage = ::operator new(sizeof(T));
        std::memset(storage, 0, sizeof(T));
        // Keeps the zero fill: without it the compiler may treat stores before construction as dead.
        asm volatile("" : : "r"(storage) : "memory");
        try {
            return std::unique_ptr<Operator>(new (storage) T());
        } catch (...) {
            ::operator delete(storage);
            throw;
        }
    }
};

// Type name -> factory, compared bytewise. Filled by static initialisers before main.
class OperatorRegistry {
public:
    // The first registration of a name wins; later ones are ignored.
    static void Register(const std::string& typeName, OperatorFactory* factory);
    // Null when the name is not registered. Id and type name stay unset: the loader sets them.
    static std::unique_ptr<Operator> Create(const std::string& typeName);
    static bool IsRegistered(const std::string& typeName);
    static const std::map<std::string, OperatorFactory*>& Entries();
};

// One per operator class, at namespace scope in the class's source file.
template <typename T>
struct OperatorRegistration {
    explicit OperatorRegistration(const char* typeName) {
        static OpSpawner<T> spawner;
        OperatorRegistry::Register(typeName, &spawner);
    }
};
