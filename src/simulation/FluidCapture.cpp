/*
 * Keeps a per-thread chain of captures; each capture restores its outer one when it is destroyed.
 */
#include "simulation/FluidCapture.h"

namespace {
thread_local FluidCapture* current = nullptr;
}

FluidCapture::FluidCapture() : outer_(current) { current = this; }
FluidCapture::~FluidCapture() { current = outer_; }
FluidCapture* FluidCapture::Current() { return current; }
