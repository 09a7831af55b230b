// The conversion of the packet file, test by test.
#include <memory>

#include "driver/console.h"
#include "driver/conversion.h"
#include "driver/driver_state.h"
#include "driver/run_outcome.h"
#include "driver/texts.h"
#include "model/conversion_rules.h"
#include "model/format_level.h"
#include "model/lists.h"
#include "model/registrations.h"
#include "dos/dos.h"
#include "support/dos_literal.h"

namespace zelm {

// Reads the old packet into memory, converts each test in list order, and writes the new packet
// file last. A test that fails ends the run inside ConvertTestFile, so no new packet file exists
// by then. FormatLevel is switched to the old layout before reading and to the new one before
// writing.
void ConvertPacket() {
  FormatLevel = LevelOld;
  RegisterModelStreamTypes();

  const Text oldName = Text(OldPacketBase.view()) + ".TST";
  ConsoleWrite("\r\n\tОбработка данных из файла пакета тестов...\r\n? Файл пакета тестов: "_dos);
  ConsoleWrite(oldName);
  NoteFile(oldName);
  auto work = std::make_unique<BufferedFileStream>(oldName, ModeOpenRead, 2048);
  if (work->status != StatusOk) FatalError("Нет доступа к файлу!"_dos);
  PacketHeader header;
  work->ReadBytes(header.bytes, PacketHeader::kSize);
  std::unique_ptr<HeaderTexts> texts = HeaderTexts::LoadFrom(*work);
  std::unique_ptr<TestList> tests = work->ReadObject<TestList>();
  // One test covers the three reads above; the stream's status is not looked at between them.
  if (work->status != StatusOk) FatalError("Ошибка при чтении файла!"_dos);
  work.reset();

  header.SetPacketName(NewPacketName);
  AfterFirstTest = false;
  const std::int16_t count = tests ? tests->count : 0;
  for (std::int16_t i = 0; i < count; ++i) {
    TestEntry& entry = *tests->At(i);
    // Must precede ConvertTestFile, which writes this header to the new test file and derives the
    // question words from it.
    entry.header = ConvertedTestHeader(entry.header, FormNumber);
    ConvertTestFile(entry);
    AfterFirstTest = true;
  }

  // ConvertTestFile leaves the new level in force, but a packet without tests never calls it.
  FormatLevel = LevelNew;
  ConsoleWrite("\r >\r\n? Новый файл пакета тестов: "_dos);
  ConsoleWrite(NewPacketBase.view());
  ConsoleWrite(".TST");
  const Text newName = Text(NewPacketBase.view()) + ".TST";
  NoteFile(newName);
  work = std::make_unique<BufferedFileStream>(newName, ModeCreate, 2048);
  work->WriteBytes(header.bytes, PacketHeader::kSize);
  texts->StoreTo(*work);
  work->WriteObject(tests.get());
  // The last buffer goes out and the file is closed before the test, so a
  // failure of either is reported.
  work->Close();
  if (work->status != StatusOk) FatalError("Ошибка при записи файла!"_dos);
  // Released by hand because ExitProgram does not return to the end of this scope.
  work.reset();
  texts.reset();
  tests.reset();

  ConsoleWrite("\r>\r\n\t\t\t\t\t\t...Завершена "_dos);
  ConsoleWrite(FramedLine("\r\n", '=', " ЗАКОНЧИЛИ "_dos, "\r\n\r\n"));
  dos::ExitProgram(0);
}

}  // namespace zelm
