// The read-back of a converted packet, by the viewer's comparison.
#include "batch/read_back.h"

#include "view/compare.h"
#include "view/output.h"

namespace zelm::batch {

std::string FirstDifference(const ReadBackFiles& files) {
  view::CompareFiles compared;
  compared.oldShown = files.oldShown;
  compared.oldDos = files.oldDos;
  compared.newShown = files.newShown;
  compared.newDos = files.newDos;
  compared.marksShown = files.marksShown;
  compared.marksDos = files.marksDos;
  std::string text;
  bool same = false;
  {
    view::Output out(text);
    same = view::ComparePackets(compared, out);
  }
  if (same) return {};
  // The comparison lists its differences file by file: "FILE:\n  line\n".
  const std::size_t fileEnd = text.find(":\n");
  if (fileEnd == std::string::npos) return text;
  const std::size_t lineStart = fileEnd + 2 + (text.compare(fileEnd + 2, 2, "  ") == 0 ? 2 : 0);
  const std::size_t lineEnd = text.find('\n', lineStart);
  return text.substr(0, fileEnd) + ": " + text.substr(lineStart, lineEnd - lineStart);
}

std::string DifferenceFound(const std::string& difference) {
  return "новый пакет, прочитанный после записи, не совпал со старым: " + difference;
}

}  // namespace zelm::batch
