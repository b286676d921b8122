/*
 * Returns one function-local DisplaySettings, built on first call and shared by every caller.
 */
#include "device/DisplaySettings.h"

DisplaySettings& CurrentDisplaySettings() {
    static DisplaySettings settings;
    return settings;
}
