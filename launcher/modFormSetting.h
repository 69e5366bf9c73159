// modFormSetting: remembers a window's position, size and maximized state in an INI
// file, section "FormPosition", under keys named after the window. Neither routine
// reports a failure: a step that fails is skipped and the next one runs.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/FormWindow.h"
#include "launcher/ScreenMetrics.h"

namespace modFormSetting {

// Writes name_Position ("left,top,width,height" in twips) and name_Maximized ("1"/"0").
void SaveFormPlacement(const std::string& iniFilePath, qartodeck::FormWindow& form);

// Applies the saved placement, kept within the virtual screen that the metrics
// describe; the adjustments (twips) are taken off the stored width and height.
void RestoreFormPlacement(const std::string& iniFilePath, qartodeck::FormWindow& form, int32_t widthAdjust,
                          int32_t heightAdjust, const qartodeck::ScreenMetrics& screen);

}  // namespace modFormSetting
