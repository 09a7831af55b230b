// The conversion's rules for headers, questions, forms and test file names.
#include "model/conversion_rules.h"

namespace zelm {

// Derives a converted packet's header words, question words, form number and test file names by
// plain arithmetic, keeping nothing between calls. ConvertedQuestionWords expects the header that
// ConvertedTestHeader returned, not the old one.
TestHeader ConvertedTestHeader(const TestHeader& old, int form) {
  TestHeader header = old;
  header.SetWord51(static_cast<std::uint16_t>((old.Word51() >> 8) - kWord51Lowering));
  header.SetWord57(kConvertedWord57);
  header.SetWord55(kConvertedWord55);
  header.SetWord53(static_cast<std::uint16_t>(form - 1));
  return header;
}

QuestionWords ConvertedQuestionWords(std::uint16_t oldWord1, const TestHeader& converted, int form) {
  // Old word1 0x0005 with a converted word51 of 2 gives 0x0405; form 3 gives word2 0x0301.
  return {static_cast<std::uint16_t>(oldWord1 + (converted.Word51() + 2) * 256),
          static_cast<std::uint16_t>(form * 256 + 1)};
}

int QuestionForm(std::string_view directoryExtension) {
  const std::string_view e = directoryExtension;
  if (e.size() != 2 || e[1] < '1' || e[1] > '3') return 0;
  return e[1] - '0';
}

std::string TestFileName(std::string_view packetBase, unsigned slot) {
  return std::string(packetBase) + "." + std::to_string(slot);
}

}  // namespace zelm
