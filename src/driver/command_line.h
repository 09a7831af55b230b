// The first half of a run: the banner or the help text, the old packet file
// from parameter 1, the new packet's name and place from parameter 2, and
// the target directories made where missing.
#pragma once

#include <string_view>

namespace zelm {

// Prints the banner; with help wanted, the help text, and ends the run.
void ShowBanner(bool helpWanted);

// Sets OldPacketBase to the packet path without its extension.
void SetOldPacketBase(std::string_view packetPath);

// Returns with the driver state set for the conversion, or ends the run.
void ProcessCommandLine();

}  // namespace zelm
