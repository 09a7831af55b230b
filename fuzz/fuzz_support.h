// What every fuzz target stands on: a scratch directory on the host as drive
// C:, a DOS over it that counts the handles still open, the data model's
// stream types registered once, raw host file helpers, and a check that stops
// the run loudly. The targets feed outside bytes to the real readers through
// real files, exactly as the converter opens them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/lists.h"
#include "model/records.h"
#include "model/test_entry.h"

namespace zelm::fuzz {

// Ends the process with a message naming the condition that did not hold:
// the fuzzer records the input as a crash.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define ZELM_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::zelm::fuzz::Fail(#condition, __FILE__, __LINE__))

// Once per process: the scratch drive, the DOS, the stream types in the
// order the converter registers them.
void Initialize();

// The host path of a path below the scratch drive's root ("P/OLD.TST").
std::string HostPath(std::string_view relative);
void WriteHostFile(const std::string& path, std::string_view bytes);
std::string ReadHostFile(const std::string& path);
// Makes a directory below the root (with its parents); nothing if it exists.
void MakeHostDirectory(std::string_view relative);

// Handles opened through the DOS and not closed yet.
int OpenHandles();

// The end of a run that read the input from the file `relative`: the file
// still holds `bytes` and every handle is closed again.
void CheckInputKeptAndClosed(std::string_view relative, const std::string& bytes);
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
