// The fuzz targets' DOS in memory, its file helpers and the comparisons.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/format_level.h"
#include "model/registrations.h"
#include "memory_dos/memory_dos.h"

namespace zelm::fuzz {

namespace {

// Keeps one DOS in memory for the whole process and lets the fuzz targets lay files in it, read
// them back and compare what the readers made of them. Initialize sets this pointer, and the file
// helpers use it without a check, so it must run before them. Files stay from one run to the next
// unless a target removes or replaces them. The size and equality functions work on loaded lists
// and touch no file.
dos::MemoryDos* memory = nullptr;

}  // namespace

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void Initialize() {
  if (memory != nullptr) return;
  // Static, so that the pointer and the installed DOS stay valid after this function returns.
  static dos::MemoryDos dos("C");
  memory = &dos;
  dos::Install(dos);
  RegisterModelStreamTypes();
}

void PutFile(std::string_view path, std::string_view bytes) {
  ZELM_FUZZ_CHECK(memory->PutFile(path, bytes));
}

std::string FileBytes(std::string_view path) {
  const std::optional<std::string> bytes = memory->FileBytes(path);
  ZELM_FUZZ_CHECK(bytes.has_value());
  return *bytes;
}

void PutDirectory(std::string_view path) { ZELM_FUZZ_CHECK(memory->PutDirectory(path)); }

void MakeReadOnly(std::string_view path) { ZELM_FUZZ_CHECK(memory->SetReadOnly(path, true)); }

bool WritableFile(std::string_view path) { return memory->IsReadOnly(path) == false; }

std::vector<std::string> Names(std::string_view directory) {
  std::optional<std::vector<std::string>> names = memory->Names(directory);
  ZELM_FUZZ_CHECK(names.has_value());
  return std::move(*names);
}

void Remove(std::string_view path) { ZELM_FUZZ_CHECK(memory->Remove(path)); }

int OpenHandles() { return memory->OpenHandles(); }

void CheckInputKeptAndClosed(std::string_view path, const std::string& bytes) {
  ZELM_FUZZ_CHECK(FileBytes(path) == bytes);
  ZELM_FUZZ_CHECK(OpenHandles() == 0);
}

void CheckSlotsFreeAndClosed() {
  // The counter is an int, narrowed only for the call: a byte counter could wrap to 0 after 255
  // and never pass the end.
  for (int slot = 1; slot <= SlotTable::kSlots; ++slot) ZELM_FUZZ_CHECK(!Slots.Taken(static_cast<std::uint8_t>(slot)));
  ZELM_FUZZ_CHECK(OpenHandles() == 0);
}

bool WellFormed(const Collection& list) {
  // Count 3 with limit 2 fails here, and so does count 2 with limit 1000. The delta is not looked
  // at.
  return list.count >= 0 && list.count <= list.limit && list.limit <= MaxCollectionItems;
}

std::size_t StoredSize(const OptionalString& text) { return 1 + text.size(); }

std::size_t StoredSize(const HeaderTexts& texts) {
  return StoredSize(texts.text1) + StoredSize(texts.text2) + StoredSize(texts.text3);
}

std::size_t StoredSize(const QuestionRecord& question) {
  // The words in front of the texts: two in one layout, one in the other. The layout is the one in
  // force at this call, so eight empty texts give 12 or 10 bytes.
  std::size_t size = LayoutTest() ? 4 : 2;
  for (const OptionalString& text : question.texts) size += StoredSize(text);
  return size;
}

std::size_t StoredSize(const MarkEntry& mark) { return StoredSize(mark.text1) + StoredSize(mark.text2); }

std::size_t StoredSize(const QuestionList* list) {
  if (list == nullptr) return 2;
  // Four words: type number, count, limit and delta.
  std::size_t size = 8;
  // Every place up to count must hold an item, since At is dereferenced unchecked.
  for (std::int16_t i = 0; i < list->count; ++i) size += StoredSize(*list->At(i));
  return size;
}

std::size_t StoredSize(const MarkList* list) {
  if (list == nullptr) return 2;
  // The four words of a list and the byte for duplicatesAllowed.
  std::size_t size = 9;
  for (std::int16_t i = 0; i < list->count; ++i) size += StoredSize(*list->At(i));
  return size;
}

// A text that is none differs from one that is merely empty, even where their views are equal.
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
  // Equal counts also let the loop below index both lists by the count of the first.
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
    const MarkEntry& x = *a->At(i);
    const MarkEntry& y = *b->At(i);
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
    // The slot and the whole header count; the streams of the entries are not compared.
    if (x.slot != y.slot || std::memcmp(x.header.bytes, y.header.bytes, TestHeader::kSize) != 0) return false;
  }
  return true;
}

}  // namespace zelm::fuzz
