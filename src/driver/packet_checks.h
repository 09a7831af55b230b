// The converter's checks of the packet it is given, as pure functions of DOS
// names: the converter runs them on its command line, zelmbatch on every
// packet before a batch. Each gives the message the converter stops with
// (driver/texts.h, the name behind it), or an empty text when the packet
// passes.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/text.h"

namespace zelm {

// The characters of a DOS name before its extension.
inline constexpr std::size_t kDosNameLength = 8;

// The packet file's extension, as a path's part (upper case), is .TST. (The
// converter takes a path without one as NAME.TST.)
Text ExtensionProblem(std::string_view extension);

// The packet lies below the Zelm directory (`zelmDirectory` with its closing
// backslash).
Text LocationProblem(std::string_view packetPath, std::string_view zelmDirectory);

// The extension of the packet's directory names a question form, 1..3.
Text FormProblem(std::string_view directoryExtension);

}  // namespace zelm
