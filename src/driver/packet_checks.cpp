// The checks of the packet that the converter is given.
#include "driver/packet_checks.h"

#include "driver/texts.h"
#include "model/conversion_rules.h"

namespace zelm {

Text ExtensionProblem(std::string_view extension) {
  if (extension == ".TST") return {};
  return Text(kWrongExtension) + extension;
}

Text LocationProblem(std::string_view packetPath, std::string_view zelmDirectory) {
  return packetPath.starts_with(zelmDirectory) ? Text() : Text(kWrongLocation);
}

Text FormProblem(std::string_view directoryExtension) {
  return QuestionForm(directoryExtension) != 0 ? Text() : Text(kWrongForm) + directoryExtension;
}

}  // namespace zelm
