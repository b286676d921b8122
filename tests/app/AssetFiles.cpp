// The device tests' file builders (LWO, scratch folders), shared rather than copied.
#include "device/AssetTestFiles.cpp"
