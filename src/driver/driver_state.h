// The driver's state for the whole run: what the command line decided and
// what the conversion of the packet shares with the conversion of its tests.
#pragma once

#include <cstdint>

#include "support/text.h"

namespace zelm {

extern thread_local OptionalString ProgramDirectory;  // the Zelm directory, with its closing backslash
extern thread_local Text NewPacketName;               // at most 8 characters
extern thread_local OptionalString NewPacketBase;     // the new packet's path without extension
extern constinit thread_local std::uint16_t FormNumber;         // the question form, 1..3
extern constinit thread_local bool AfterFirstTest;

}  // namespace zelm
