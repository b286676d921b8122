// The device tests' file builders (PNG, LWO, scratch folders), shared rather than copied.
#include "device/AssetTestFiles.cpp"
