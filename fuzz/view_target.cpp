// Fuzz target: zelmview --check and --json (with and without the test
// files), its default view, --details and --html over a damaged file. The first input byte picks the kind of file
// (packet, test or marks), the rest is the file; a packet's bytes also stand
// as its test file P.1, so that the test files of --with-tests are read too.
//
// Checks: every run ends with exit code 0 or 1 and says something; --check
// calls a file well formed exactly when its JSON document names a layout,
// and the default view of a test or marks file gives the same exit code;
// the HTML page is always whole;
// every document is valid JSON whose size, offsets and trailing bytes lie
// within the file (of the trailing bytes an excerpt of 256 at most); the
// files stay as they were and every handle is closed.
// The files lie on the fuzz targets' DOS in memory.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "harness/json.h"
#include "view/output.h"
#include "view/view_program.h"

namespace zelm::fuzz {
namespace {

int View(const std::vector<std::string>& arguments, std::string& out) {
  std::string errors;
  int code;
  {
    view::Output output(out);
    view::Output errorOutput(errors);
    code = view::RunView(arguments, output, errorOutput);
  }
  ZELM_FUZZ_CHECK(code == 0 || code == 1);
  ZELM_FUZZ_CHECK(errors.empty());
  ZELM_FUZZ_CHECK(!out.empty());
  return code;
}

void CheckDocument(const test::Json& document, std::size_t size) {
  ZELM_FUZZ_CHECK(document["error"].isNull());
  ZELM_FUZZ_CHECK(static_cast<std::size_t>(document["size"].integer()) == size);
  for (const test::Json& failure : document["failures"].array())
    ZELM_FUZZ_CHECK(static_cast<std::size_t>(failure["offset"].integer()) <= size);
  const test::Json& trailing = document["trailing"];
  if (!trailing.isNull()) {
    ZELM_FUZZ_CHECK(trailing["size"].integer() > 0);
    ZELM_FUZZ_CHECK(static_cast<std::size_t>(trailing["offset"].integer() + trailing["size"].integer()) == size);
    // An excerpt: the first 256 trailing bytes at most.
    ZELM_FUZZ_CHECK(trailing["bytes"].string().size() ==
                    2 * std::min<std::size_t>(static_cast<std::size_t>(trailing["size"].integer()), 256));
  }
  ZELM_FUZZ_CHECK(document["layout"].isNull() == document["readsIn"].array().empty());
  ZELM_FUZZ_CHECK(document["readsIn"].array().size() + document["failures"].array().size() == 2);
}

void Run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  static const char* const kPaths[] = {"C:\\P.TST", "C:\\P.1", "C:\\MARKS.ZL"};
  const std::string path = kPaths[data[0] % 3];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  PutFile(path, bytes);
  if (data[0] % 3 == 0) PutFile("C:\\P.1", bytes);

  std::string checked;
  const int checkCode = View({"--check", path}, checked);
  std::string json;
  const int jsonCode = View({"--json", path}, json);
  ZELM_FUZZ_CHECK(checkCode == jsonCode);
  ZELM_FUZZ_CHECK(json.back() == '\n');
  const test::Json document = test::Json::Parse(json);
  CheckDocument(document, bytes.size());
  ZELM_FUZZ_CHECK(document["layout"].isNull() == (checkCode == 1));

  std::string nested;
  View({"--json", "--with-tests", path}, nested);
  test::Json::Parse(nested);
  std::string shown;
  ZELM_FUZZ_CHECK(View({path}, shown) == checkCode || data[0] % 3 == 0);
  std::string details;
  View({"--details", "--with-tests", path}, details);
  std::string page;
  View({"--html", path}, page);
  ZELM_FUZZ_CHECK(page.ends_with("</body>\n</html>\n"));

  CheckInputKeptAndClosed(path, bytes);
  if (data[0] % 3 == 0) CheckInputKeptAndClosed("C:\\P.1", bytes);
}

}  // namespace
}  // namespace zelm::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelm::fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelm::fuzz::Run(data, size);
  return 0;
}
