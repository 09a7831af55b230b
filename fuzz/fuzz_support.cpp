// The fuzz targets' scratch drive, counting DOS and comparisons.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "model/format_level.h"
#include "platform/dos_wrapper.h"
#include "platform/host_dos.h"

namespace zelm::fuzz {

namespace {

namespace fs = std::filesystem;

// Forwards to the host DOS and keeps count of the handles left open. The
// targets run no command line: the tail and the program path are empty.
class CountingDos final : public dos::DosWrapper {
 public:
  using DosWrapper::DosWrapper;

  int open() const { return open_; }

  dos::Error Create(std::string_view path, dos::Handle& handle) override {
    return Counted(DosWrapper::Create(path, handle));
  }
  dos::Error Open(std::string_view path, dos::Access access, dos::Handle& handle) override {
    return Counted(DosWrapper::Open(path, access, handle));
  }
  dos::Error Close(dos::Handle h) override {
    const dos::Error error = DosWrapper::Close(h);
    if (error != dos::kInvalidHandle) --open_;
    return error;
  }
  std::string CommandTail() override { return {}; }
  std::string ProgramPath() override { return {}; }

 private:
  dos::Error Counted(dos::Error error) {
    if (error == dos::kOk) ++open_;
    return error;
  }

  int open_ = 0;
};

std::string scratch;
CountingDos* counting = nullptr;

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

}  // namespace

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

void Initialize() {
  if (counting != nullptr) return;
  // Memory rather than disk where the host has it: the targets write files
  // for every input.
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/zelm-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp of the scratch directory", __FILE__, __LINE__);
  scratch = pattern;
  std::atexit(RemoveScratch);

  dos::HostDosConfig config;
  config.drives['C'] = scratch;
  static dos::HostDos host(config);
  static CountingDos dos(host);
  counting = &dos;
  dos::Install(dos);

  RegisterStreamType(CollectionRegistration);
  RegisterStreamType(TestListRegistration);
  RegisterStreamType(QuestionListRegistration);
  RegisterStreamType(MarkListRegistration);
}

std::string HostPath(std::string_view relative) { return scratch + "/" + std::string(relative); }

void WriteHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail(("writing " + path).c_str(), __FILE__, __LINE__);
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(("reading " + path).c_str(), __FILE__, __LINE__);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeHostDirectory(std::string_view relative) { fs::create_directories(HostPath(relative)); }

int OpenHandles() { return counting->open(); }

void CheckInputKeptAndClosed(std::string_view relative, const std::string& bytes) {
  ZELM_FUZZ_CHECK(ReadHostFile(HostPath(relative)) == bytes);
  ZELM_FUZZ_CHECK(OpenHandles() == 0);
}

void CheckSlotsFreeAndClosed() {
  for (int slot = 1; slot <= SlotTable::kSlots; ++slot) ZELM_FUZZ_CHECK(!Slots.Taken(static_cast<std::uint8_t>(slot)));
  ZELM_FUZZ_CHECK(OpenHandles() == 0);
}

bool WellFormed(const Collection& list) {
  return list.count >= 0 && list.count <= list.limit && list.limit <= MaxCollectionItems;
}

std::size_t StoredSize(const OptionalString& text) { return 1 + text.size(); }

std::size_t StoredSize(const HeaderTexts& texts) {
  return StoredSize(texts.text1) + StoredSize(texts.text2) + StoredSize(texts.text3);
}

std::size_t StoredSize(const QuestionRecord& question) {
  std::size_t size = LayoutTest() ? 4 : 2;
  for (const OptionalString& text : question.texts) size += StoredSize(text);
  return size;
}

std::size_t StoredSize(const MarkEntry& mark) { return StoredSize(mark.text1) + StoredSize(mark.text2); }

std::size_t StoredSize(const QuestionList* list) {
  if (list == nullptr) return 2;
  std::size_t size = 8;
  for (std::int16_t i = 0; i < list->count; ++i) size += StoredSize(*list->At(i));
  return size;
}

std::size_t StoredSize(const MarkList* list) {
  if (list == nullptr) return 2;
  std::size_t size = 9;
  for (std::int16_t i = 0; i < list->count; ++i) size += StoredSize(*static_cast<const MarkEntry*>(list->ItemAt(i)));
  return size;
}

bool Same(const OptionalString& a, const OptionalString& b) { return a.none() == b.none() && a.view() == b.view(); }

bool Same(const HeaderTexts& a, const HeaderTexts& b) {
  return Same(a.text1, b.text1) && Same(a.text2, b.text2) && Same(a.text3, b.text3);
}

namespace {

bool SameWords(const Collection& a, const Collection& b) {
  return a.count == b.count && a.limit == b.limit && a.delta == b.delta;
}

}  // namespace

bool Same(const QuestionList* a, const QuestionList* b, bool withWord2) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameWords(*a, *b)) return false;
  for (std::int16_t i = 0; i < a->count; ++i) {
    const QuestionRecord& x = *a->At(i);
    const QuestionRecord& y = *b->At(i);
    for (int t = 0; t < 8; ++t)
      if (!Same(x.texts[t], y.texts[t])) return false;
    if (x.word1 != y.word1 || (withWord2 && x.word2 != y.word2)) return false;
  }
  return true;
}

bool Same(const MarkList* a, const MarkList* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameWords(*a, *b) || a->duplicatesAllowed != b->duplicatesAllowed) return false;
  for (std::int16_t i = 0; i < a->count; ++i) {
    const auto& x = *static_cast<const MarkEntry*>(a->ItemAt(i));
    const auto& y = *static_cast<const MarkEntry*>(b->ItemAt(i));
    if (!Same(x.text1, y.text1) || !Same(x.text2, y.text2)) return false;
  }
  return true;
}

bool Same(const TestList* a, const TestList* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameWords(*a, *b)) return false;
  for (std::int16_t i = 0; i < a->count; ++i) {
    const TestEntry& x = *a->At(i);
    const TestEntry& y = *b->At(i);
    if (x.slot != y.slot || std::memcmp(x.header.bytes, y.header.bytes, TestHeader::kSize) != 0) return false;
  }
  return true;
}

}  // namespace zelm::fuzz
