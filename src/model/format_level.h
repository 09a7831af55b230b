// The layout in force for every load and store of the data model: {2.0x}
// below 0x1100, {2.10 beta 2} from 0x1100 on.
#pragma once

#include <cstdint>

namespace zelm {

inline constexpr std::uint16_t LevelOld = 0x102F;  // {2.0x}
inline constexpr std::uint16_t LevelNew = 0x110F;  // {2.10 beta 2}

extern constinit thread_local std::uint16_t FormatLevel;  // LevelNew at start-up

// Whether the {2.10 beta 2} layout is in force; the low four bits do not count.
inline bool LayoutTest() { return (FormatLevel >> 4) >= 0x110; }

}  // namespace zelm
