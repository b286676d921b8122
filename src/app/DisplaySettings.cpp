/*
 * One process-wide DisplaySettings, created on first call and returned by reference.
 */
#include "app/DisplaySettings.h"

DisplaySettings& CurrentDisplaySettings() {
    static DisplaySettings settings;
    return settings;
}
