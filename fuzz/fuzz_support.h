// What every fuzz target stands on: a DOS in memory with drive C: (its root
// current), the data model's stream types registered once, helpers that lay
// and read files there as the world outside the program would, and a check
// that stops the run loudly. The targets feed outside bytes to the real
// readers through DOS files, exactly as the converter opens them, and never
// touch the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/lists.h"
#include "model/records.h"
#include "model/test_entry.h"

namespace zelm::fuzz {

// Ends the process with a message naming the condition that did not hold:
// the fuzzer records the input as a crash.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define ZELM_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::zelm::fuzz::Fail(#condition, __FILE__, __LINE__))

// Once per process: the DOS, the stream types in the order the converter
// registers them.
void Initialize();

// Files and directories by DOS path ("C:\\P\\OLD.TST"), laid and read from
// outside the program; each stops the run where the path leads nowhere.
void PutFile(std::string_view path, std::string_view bytes);
std::string FileBytes(std::string_view path);
// Makes a directory (with those on its way); nothing if it is there.
void PutDirectory(std::string_view path);
void MakeReadOnly(std::string_view path);
// Whether a file is there that the program may write.
bool WritableFile(std::string_view path);
// The names in a directory, in byte order.
std::vector<std::string> Names(std::string_view directory);
void Remove(std::string_view path);

// Handles open now.
int OpenHandles();

// The end of a run that read the input from the file `path`: the file still
// holds `bytes` and every handle is closed again.
void CheckInputKeptAndClosed(std::string_view path, const std::string& bytes);
// The end of a run that took test slots: every slot is free again and every
// handle is closed again.
void CheckSlotsFreeAndClosed();

// A list as the converter may hold it: 0 <= count <= limit <= 255.
bool WellFormed(const Collection& list);

// Stored size of a text: its length byte and its bytes.
std::size_t StoredSize(const OptionalString& text);
std::size_t StoredSize(const HeaderTexts& texts);
// Stored size of a question in the layout that FormatLevel selects.
std::size_t StoredSize(const QuestionRecord& question);
std::size_t StoredSize(const MarkEntry& mark);
// A list behind its type number, or the word 0 for none.
std::size_t StoredSize(const QuestionList* list);
std::size_t StoredSize(const MarkList* list);

// Field-by-field equality; `withWord2` compares the word only the
// {2.10 beta 2} layout stores.
bool Same(const OptionalString& a, const OptionalString& b);
bool Same(const HeaderTexts& a, const HeaderTexts& b);
bool Same(const QuestionList* a, const QuestionList* b, bool withWord2);
bool Same(const MarkList* a, const MarkList* b);
bool Same(const TestList* a, const TestList* b);

}  // namespace zelm::fuzz
