// Reading a file in each layout through the data model's loaders, on a
// stream that keeps a light stack of what is being read.
#include "view/file_reading.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "compat/for_overwrite.h"
#include "model/format_level.h"
#include "model/registrations.h"
#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "host_dos/host_dos.h"
#include "streams/file_stream.h"
#include "streams/memory_stream.h"
#include "streams/read_watch.h"
#include "support/bytes.h"
#include "support/paths.h"

namespace zelm::view {

namespace {

// The objects of a file, as the reading names them; the lists also decide
// what their items are called.
enum class Object { kPacketHeader, kPacketTexts, kTestList, kTestHeader, kTestTexts, kQuestionList, kMarkList };

// Switches over the enum without a default; the empty string behind the switch is for a value
// outside the enumerators.
const char* ObjectName(Object object) {
  switch (object) {
    case Object::kPacketHeader: return "заголовок пакета";
    case Object::kPacketTexts: return "тексты пакета";
    case Object::kTestList: return "список тестов";
    case Object::kTestHeader: return "заголовок теста";
    case Object::kTestTexts: return "тексты теста";
    case Object::kQuestionList: return "список вопросов";
    case Object::kMarkList: return "список оценок";
  }
  return "";
}

// One level of what is being read: a whole object when isObject is set, and then part and number
// are filler; otherwise a part with its number, and object is the filler.
struct Frame {
  bool isObject = false;
  Object object = Object::kPacketHeader;
  ReadPart part = ReadPart::kTypeNumber;
  int number = 0;
};

// The first failure of a stream, with what was being read when it came.
struct Snapshot {
  bool taken = false;
  std::int16_t status = 0;
  std::int16_t detail = 0;
  std::size_t offset = 0;
  // A copy of the stack, not a reference: the stream's own frames are popped as the loaders
  // return, long before Describe looks at them.
  std::vector<Frame> frames;
};

// A memory stream that is its own watch: the base's pointer leads back to this object, so what the
// loaders announce arrives in Enter and Leave. Each push needs its pop, since Leave takes off the
// last frame without asking which it is.
class WatchedStream final : public MemoryStream, public ReadWatch {
 public:
  explicit WatchedStream(std::string_view bytes) : MemoryStream(bytes) { watch = this; }

  void Enter(ReadPart part, int number) override { frames_.push_back({false, Object::kPacketHeader, part, number}); }
  void Leave() override { frames_.pop_back(); }
  void EnterObject(Object object) { frames_.push_back({true, object, ReadPart::kTypeNumber, 0}); }

  // Only the first error is kept, because later ones follow from it and would blame the wrong
  // object. The snapshot is taken before the base class handles the error, while status still
  // shows how things stood before it and the frames still name the place.
  void ReportError(std::int16_t code, std::int16_t detail) override {
    if (status == StatusOk && !first_.taken) first_ = {true, code, detail, lastReadOffset(), frames_};
    MemoryStream::ReportError(code, detail);
  }

  const Snapshot& first() const { return first_; }

 private:
  std::vector<Frame> frames_;
  Snapshot first_;
};

// Keeps an object's frame on the stack for the length of a block, on every way out of it. Scopes
// must end in the reverse order of their start, and a copy would pop a second frame, hence no
// copying.
class ObjectScope {
 public:
  ObjectScope(WatchedStream& stream, Object object) : stream_(stream) { stream.EnterObject(object); }
  ~ObjectScope() { stream_.Leave(); }
  ObjectScope(const ObjectScope&) = delete;
  ObjectScope& operator=(const ObjectScope&) = delete;

 private:
  WatchedStream& stream_;
};

// An item frame carries only a number, so its word comes from the list around it; an object that
// is no known list gives the general word.
const char* ItemName(Object list) {
  switch (list) {
    case Object::kTestList: return "тест";
    case Object::kQuestionList: return "вопрос";
    case Object::kMarkList: return "оценка";
    default: return "элемент";
  }
}

const char* PartName(ReadPart part) {
  switch (part) {
    case ReadPart::kTypeNumber: return "начало";
    case ReadPart::kListWords: return "число элементов";
    case ReadPart::kItem: return "элемент";
    case ReadPart::kText: return "текст";
    case ReadPart::kWord1: return "служебное число 1";
    case ReadPart::kWord2: return "служебное число 2";
    case ReadPart::kDuplicatesFlag: return "признак повторов";
    case ReadPart::kEntryHeader: return "заголовок";
    case ReadPart::kSlot: return "номер файла";
  }
  return "";
}

// "вопрос 17, текст 5": the innermost object and the parts inside it; an
// item stands for its list.
std::string Where(const std::vector<Frame>& frames) {
  // The frames run from the outermost inwards and the labels are rewritten on the way. Question
  // list, item 17, text 5 gives first the list's name, then "вопрос 17" in its place, then "вопрос
  // 17, текст 5".
  std::vector<std::string> labels;
  Object list = Object::kPacketHeader;
  for (const Frame& frame : frames) {
    if (frame.isObject) {
      // A nested object drops everything outside it, so the message names the nearest object and
      // not the whole path.
      labels.clear();
      labels.emplace_back(ObjectName(frame.object));
      list = frame.object;
    } else if (frame.part == ReadPart::kItem) {
      // The label popped is normally the list's own name, which the numbered item makes needless.
      // An item with no object before it has nothing to pop.
      if (!labels.empty()) labels.pop_back();
      labels.push_back(std::string(ItemName(list)) + " " + std::to_string(frame.number));
    } else if (frame.part == ReadPart::kText) {
      labels.push_back("текст " + std::to_string(frame.number));
    } else {
      labels.emplace_back(PartName(frame.part));
    }
  }
  std::string joined;
  for (const std::string& label : labels) joined += (joined.empty() ? "" : ", ") + label;
  return joined;
}

// The innermost object being read.
Object Innermost(const std::vector<Frame>& frames) {
  // The last object frame wins; a stack without one gives the packet header.
  Object object = Object::kPacketHeader;
  for (const Frame& frame : frames)
    if (frame.isObject) object = frame.object;
  return object;
}

// Null means that the number belongs to none of the known lists, which Describe words differently
// from a list of the wrong kind.
const char* ListOfType(std::uint16_t typeNumber) {
  switch (typeNumber) {
    case TypeCollection: return "простой список";
    case TypeQuestionList: return "список вопросов";
    case TypeTestList: return "список тестов";
    case TypeMarkList: return "список оценок";
    default: return nullptr;
  }
}

// "вопросов", "оценок", "тестов": what a list holds, counted.
const char* ItemsOf(Object list) {
  switch (list) {
    case Object::kTestList: return "тестов";
    case Object::kQuestionList: return "вопросов";
    case Object::kMarkList: return "оценок";
    default: return "элементов";
  }
}

// Where the reading stopped, then what kind of damage it met there, in
// the words of a test: "вопрос 2, текст 1: файл обрезан (в нём всего 200 байт)".
std::string Describe(const Snapshot& failure, std::string_view bytes) {
  const Object object = Innermost(failure.frames);
  const std::string list = ObjectName(object);
  switch (failure.status) {
    case StatusPastEnd:
    {
      const std::size_t units = bytes.size() % 10, tens = bytes.size() % 100;
      const bool few = units >= 2 && units <= 4 && (tens < 12 || tens > 14);
      return Where(failure.frames) + ": файл обрезан (в нём всего " + Grouped(bytes.size()) + (few ? " байта)" : " байт)");
    }
    case StatusUnregisteredType: {
      const auto number = static_cast<std::uint16_t>(failure.detail);
      if (const char* other = ListOfType(number)) return list + ": на его месте записан " + other;
      return list + ": испорчено его начало (число " + std::to_string(number) + ", какого там не бывает)";
    }
    case StatusAccessFailed:
      if (failure.detail == 0 && failure.offset + 4 <= bytes.size()) {
        const auto* words = reinterpret_cast<const unsigned char*>(bytes.data() + failure.offset);
        const std::int16_t count = LoadSignedWord(words);
        const std::int16_t limit = LoadSignedWord(words + 2);
        const std::string head = list + ": испорчено число " + ItemsOf(object) + " (" + std::to_string(count);
        if (count < 0) return head + ", меньше нуля)";
        if (count > MaxCollectionItems) return head + ", а больше " + std::to_string(MaxCollectionItems) + " не бывает)";
        return head + ", а места в списке на " + std::to_string(limit) + ")";
      }
      break;
    default:
      break;
  }
  return list + ": не читается (код ошибки " + std::to_string(failure.status) + "." + std::to_string(failure.detail) + ")";
}

// Hands the object's ownership over to a pointer of the list's own type. The cast is unchecked, so
// T must be the type that the registration makes; a null object stays null and leaves the list
// absent.
template <class T>
std::unique_ptr<T> ReadListAs(ObjectStream& stream, const StreamRegistration& registration) {
  return std::unique_ptr<T>(static_cast<T*>(stream.ReadObjectAs(registration).release()));
}

// The reads follow the order of the objects in the file and must keep it, as each starts where the
// last ended. Nothing is tested between them: after a failure the sequence runs on, and ReadIn
// judges the status at the end.
void ReadParts(WatchedStream& stream, FileKind kind, Reading& reading) {
  switch (kind) {
    case FileKind::kPacket: {
      {
        const ObjectScope scope(stream, Object::kPacketHeader);
        stream.ReadBytes(reading.packetHeader.bytes, PacketHeader::kSize);
      }
      {
        // The inner blocks end one object's scope before the next begins, so that a failure here
        // is not put down to the header.
        const ObjectScope scope(stream, Object::kPacketTexts);
        reading.texts = HeaderTexts::LoadFrom(stream);
      }
      const ObjectScope scope(stream, Object::kTestList);
      reading.tests = ReadListAs<StoredTestList>(stream, StoredTestListRegistration);
      break;
    }
    case FileKind::kTest: {
      {
        const ObjectScope scope(stream, Object::kTestHeader);
        // The test header has a different size in each layout. The wrong size would shift
        // everything read behind it.
        stream.ReadBytes(reading.testHeader.bytes, LayoutTest() ? TestHeader::kSize : TestHeader::kOldSize);
      }
      {
        const ObjectScope scope(stream, Object::kTestTexts);
        reading.texts = HeaderTexts::LoadFrom(stream);
      }
      {
        const ObjectScope scope(stream, Object::kQuestionList);
        reading.questions = ReadListAs<QuestionList>(stream, QuestionListRegistration);
      }
      // A test file may end behind its questions: it holds no marks.
      if (stream.Size() != stream.Position()) {
        reading.marksStored = true;
        const ObjectScope scope(stream, Object::kMarkList);
        reading.marks = ReadListAs<MarkList>(stream, MarkListRegistration);
      }
      break;
    }
    case FileKind::kMarks: {
      // Set even if the list then turns out null: a stored empty place is not the same as marks
      // that the file leaves out.
      reading.marksStored = true;
      const ObjectScope scope(stream, Object::kMarkList);
      reading.marks = ReadListAs<MarkList>(stream, MarkListRegistration);
      break;
    }
  }
}

// FormatLevel is shared state that selects the layout for the loaders. It is set before the first
// read and put back afterwards, so a reading in one layout doesn't change what later code loads.
Reading ReadIn(std::string_view bytes, FileKind kind, Layout layout) {
  Reading reading;
  reading.layout = layout;
  const std::uint16_t level = FormatLevel;
  FormatLevel = layout == Layout::kOld ? LevelOld : LevelNew;
  WatchedStream stream(bytes);
  ReadParts(stream, kind, reading);
  FormatLevel = level;
  reading.ok = stream.status == StatusOk;
  // Either consumed or failure is filled, never both: after a failure consumed stays 0, and Choose
  // passes over such a reading.
  if (reading.ok) {
    reading.consumed = static_cast<std::size_t>(stream.Position());
  } else {
    reading.failure = {stream.first().offset, Describe(stream.first(), bytes)};
  }
  return reading;
}

// Relies on the readings standing with the older layout first: the later one wins a tie through
// >=. With 900 bytes consumed by each the newer is chosen; with 1000 against 900 the older is.
void Choose(FileView& view) {
  const Reading* best = nullptr;
  for (const Reading& reading : view.readings) {
    if (!reading.ok) continue;
    // The reading that leaves fewer bytes behind; on a tie the newer layout.
    if (best == nullptr || reading.consumed >= best->consumed) best = &reading;
  }
  // Points into view.readings, so that vector must not grow or be reordered from here on. Moving
  // the whole view is fine, as the vector's storage moves with it.
  view.chosen = best;
  // Two readings exist only if the caller asked for no particular layout; otherwise both stays
  // false.
  if (view.readings.size() == 2 && view.readings[0].ok && view.readings[1].ok) {
    const bool sameBytes = view.readings[0].consumed == view.readings[1].consumed;
    // Packets read the same bytes only when their lists hold no entry (the
    // entries differ in size); marks files have one layout; test headers
    // always differ in size.
    view.both = sameBytes && view.kind != FileKind::kTest;
  }
}

const char* OpenErrorText(std::int16_t detail) {
  switch (detail) {
    case dos::kFileNotFound: return "нет такого файла";
    case dos::kPathNotFound: return "нет такого каталога, или имя не годится";
    case dos::kTooManyOpenFiles: return "открыто слишком много файлов";
    case dos::kAccessDenied: return "нет доступа (это каталог или файл без права чтения)";
    default: return "не открывается";
  }
}

// Why a file that is not a directory could not be opened (DOS error 5),
// from the host's own entry where a host DOS is at hand: a pipe or a
// device is no file to read, and an ordinary file lacks the right to read.
std::string AccessDeniedText(std::string_view dosName) {
  dos::host::Info info;
  if (auto* host = dynamic_cast<dos::HostDos*>(dos::System().DirectFiles());
      host != nullptr && dos::host::Stat(host->DosToHost(dosName), info) == dos::host::Failure::kNone) {
    if (!info.regular && !info.directory) return "это не обычный файл (канал, устройство или сокет): его не прочитать";
    if (info.regular) return "нет права на чтение этого файла";
  }
  return OpenErrorText(dos::kAccessDenied);
}

// The size of an open file, 2 GiB and more included (the converter reads a
// larger file as far as its objects go, as any other), as the DOS answers it.
bool SizeOf(FileStream& file, std::uint64_t& size) { return dos::System().FileSize(file.handle, size) == dos::kOk; }

// The size here is that of the held bytes, which may be less than the file's; ReadFileView fills
// in the file's own size and DOS name afterwards.
FileView ViewOf(std::string shown, std::unique_ptr<char[]> held, std::size_t size, FileKind kind,
                std::optional<Layout> only) {
  FileView view;
  view.shown = std::move(shown);
  view.kind = kind;
  view.held = std::move(held);
  // Taken after held is moved in. It looks at the heap array and not at the view object, so it
  // stays valid when the view is moved.
  view.bytes = std::string_view(view.held.get(), size);
  for (Layout layout : {Layout::kOld, Layout::kNew})
    if (!only || *only == layout) view.readings.push_back(ReadIn(view.bytes, kind, layout));
  // Only after the last push_back, which could otherwise move the readings away from under the
  // chosen pointer.
  Choose(view);
  return view;
}

}  // namespace

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kPacket: return "packet";
    case FileKind::kTest: return "test";
    case FileKind::kMarks: return "marks";
  }
  return "";
}

bool KindFromName(std::string_view name, FileKind& kind) {
  for (FileKind k : {FileKind::kPacket, FileKind::kTest, FileKind::kMarks})
    if (name == KindName(k)) {
      kind = k;
      return true;
    }
  return false;
}

// Goes by the name alone and opens nothing. Both parts are put in upper case first, so small
// letters count as well, and the extension is compared with its dot.
std::optional<FileKind> KindOfName(std::string_view dosName) {
  const PathParts parts = SplitPath(dosName);
  std::string name(parts.name.view()), extension(parts.extension.view());
  for (std::string* s : {&name, &extension})
    for (char& c : *s) c = static_cast<char>(codepage::UpperCase(static_cast<unsigned char>(c)));
  if (extension == ".TST") return FileKind::kPacket;
  if (name == "MARKS" && extension == ".ZL") return FileKind::kMarks;
  // The extension must be a plain number from 1 to 255 without a leading zero: .17 is built up as
  // 1, then 1 * 10 + 7 = 17, and is a test; .017, .256 and .1A give no kind.
  if (extension.size() >= 2 && extension[1] != '0') {
    int slot = 0;
    for (std::size_t i = 1; i < extension.size(); ++i) {
      if (extension[i] < '0' || extension[i] > '9') return std::nullopt;
      slot = slot * 10 + (extension[i] - '0');
    }
    if (slot >= 1 && slot <= 255) return FileKind::kTest;
  }
  return std::nullopt;
}

const char* LayoutLabel(Layout layout) { return layout == Layout::kOld ? "{2.0x}" : "{2.10 beta 2}"; }
const char* LayoutKey(Layout layout) { return layout == Layout::kOld ? "2.0x" : "2.10"; }

// consumed can equal the length of bytes, which gives an empty excerpt. Near the end of the held
// bytes the excerpt is cut short.
std::string_view FileView::trailingExcerpt() const {
  return chosen ? bytes.substr(chosen->consumed, kExcerptBytes) : std::string_view();
}

const Reading* FileView::alsoReads() const {
  if (both || chosen == nullptr) return nullptr;
  for (const Reading& reading : readings)
    if (reading.ok && &reading != chosen) return &reading;
  return nullptr;
}

FileView ReadFileView(std::string shown, std::string dosName, FileKind kind, std::optional<Layout> only) {
  // Not cleared first: every byte is read into it, or the view is of the error.
  std::unique_ptr<char[]> held;
  std::uint64_t size = 0;
  std::size_t heldSize = 0;
  std::string openError;
  bool missing = false;
  bool directory = false;
  {
    FileStream file(dosName, ModeOpenRead);
    if (file.status != StatusOk) {
      openError = OpenErrorText(file.errorDetail);
      missing = file.errorDetail == dos::kFileNotFound;
      directory = file.errorDetail == dos::kAccessDenied && IsDirectory(dosName);
      if (directory) openError = "это каталог, а не файл";
      if (!directory && file.errorDetail == dos::kAccessDenied) openError = AccessDeniedText(dosName);
    } else if (!SizeOf(file, size)) {
      openError = "не читается";
    } else {
      heldSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeldBytes));
      held = MakeForOverwrite<char[]>(heldSize);
      for (std::size_t done = 0; done < heldSize && file.status == StatusOk;) {
        const auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(heldSize - done, 32768));
        file.ReadBytes(held.get() + done, piece);
        done += piece;
      }
      if (file.status != StatusOk) openError = "не читается";
    }
  }
  if (!openError.empty()) {
    FileView view;
    view.shown = std::move(shown);
    view.dosName = std::move(dosName);
    view.kind = kind;
    view.openError = std::move(openError);
    view.missing = missing;
    view.directory = directory;
    return view;
  }
  FileView view = ViewOf(std::move(shown), std::move(held), heldSize, kind, only);
  view.size = size;
  view.dosName = std::move(dosName);
  return view;
}

std::string Grouped(std::uint64_t number) {
  // As Russian texts write numbers: a comma would read as a decimal one
  // ("2,400" is 2.4), so four digits stand together and longer numbers
  // go in threes with blanks between.
  const std::string digits = std::to_string(number);
  if (digits.size() <= 4) return digits;
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace zelm::view
