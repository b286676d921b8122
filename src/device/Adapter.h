#pragma once

class GraphicsContext;

// The one device of the process: the GL context made current and checked, plus the caches and
// registries every device object shares.
class Adapter {
public:
    explicit Adapter(GraphicsContext& context);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    GraphicsContext& Context() { return context_; }
    bool HasDebugGroups() const { return debugGroups_; }

private:
    GraphicsContext& context_;
    bool debugGroups_ = false;
};

// Process-wide pointer to the Adapter (null until the first Screen is created).
Adapter* CurrentAdapter();
