// Finding the old packets and checking each before anything is written.
#include "batch/plan.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "batch/file_check.h"
#include "batch/host_path.h"
#include "batch/names.h"
#include "batch/sources.h"
#include "driver/packet_checks.h"
#include "driver/texts.h"
#include "model/conversion_rules.h"
#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "support/paths.h"

namespace fs = std::filesystem;

namespace zelm::batch {

namespace host = dos::host;

namespace {

// What the teacher can do about a damaged file.
constexpr const char kTakeAWholeCopy[] =
    "; положите на его место целую копию (со старого диска или из архива) и запустите zelmbatch снова";

std::string Utf8(std::string_view dos) { return codepage::ToUtf8(dos); }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Letters as capitals, as the host layer compares names.
std::string Folded(std::string_view dos) {
  std::string out(dos);
  for (char& c : out) c = static_cast<char>(codepage::UpperCase(static_cast<unsigned char>(c)));
  return out;
}

// The DOS form of a host name, as the host layer reads it: UTF-8 converted,
// other bytes taken as code page 866 already; "?" for a character that has
// no code page 866 form, so that the name names nothing.
std::string DosName(const std::string& hostName) { return codepage::FromHostName(hostName, '?'); }

bool Nameless(std::string_view dos) { return dos.empty() || dos.find('?') != std::string_view::npos; }

// The extension of a DOS name as the converter takes it: from the first
// full stop, at most four characters.
std::string Extension(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot, 4));
}

int FormOf(std::string_view directoryName) { return QuestionForm(Extension(directoryName)); }

std::string WithBackslash(const std::string& dos) { return dos.ends_with('\\') ? dos : dos + "\\"; }

// Why an entry that is there cannot be read as a file; empty when it can, or
// when there is no entry (the converter's own check names that).
std::string NotAFile(const std::string& host, const std::string& what = "файл пакета") {
  host::Info entry, target;
  if (host::StatEntry(host, entry) != host::Failure::kNone) return {};
  if (host::Stat(host, target) != host::Failure::kNone) return "ссылка, которая никуда не ведёт";
  if (target.directory) return "это каталог, а не " + what;
  if (!target.regular) return "это не обычный файл (канал, устройство или сокет): его не прочитать";
  return {};
}

// Why a directory cannot be listed, in words.
std::string Unreadable(host::Failure failure) {
  std::string why;
  switch (failure) {
    case host::Failure::kDenied: why = "нет доступа"; break;
    case host::Failure::kNotFound:
    case host::Failure::kNotDirectory: why = "его больше нет"; break;
    case host::Failure::kTooManyOpen: why = "открыто слишком много файлов"; break;
    case host::Failure::kNoMemory: why = "не хватило памяти"; break;
    default: why = "ошибка системы"; break;
  }
  return "каталог не читается (" + why + "): пакеты в нём не проверены";
}

// A name in a host directory: host paths have '/' between names.
std::string Joined(const std::string& directory, std::string_view name) {
  return directory + (directory.ends_with('/') ? "" : "/") + std::string(name);
}

Candidate Found(std::string host, std::string problem) {
  Candidate candidate;
  candidate.host = std::move(host);
  candidate.problem = std::move(problem);
  return candidate;
}

// The entries of a host directory, by the host's calls.
host::Failure HostEntries(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  const host::Failure failure = host::ListDirectory(directory, [&names](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  for (std::string& name : names) {
    host::Info entry;
    const bool isDirectory = host::StatEntry(Joined(directory, name), entry) == host::Failure::kNone && entry.directory;
    entries.push_back({std::move(name), isDirectory});
  }
  return failure;
}

// Adds the candidates of a directory and of those below it; `form` when its
// extension names a question form.
void FindIn(const ListEntries& list, const std::string& directory, bool form, std::vector<Candidate>& found) {
  std::vector<DirectoryEntry> entries;
  const host::Failure failure = list(directory, entries);
  for (const DirectoryEntry& entry : entries) {
    const std::string path = Joined(directory, entry.name);
    const std::string name = DosName(entry.name);
    if (entry.directory) {
      if (IsCopyDirectory(entry.name)) continue;  // the batch's own; see sources.h
      FindIn(list, path, FormOf(name) != 0, found);
    }
    if (form && name.size() >= 4 && AsciiUpper(name.substr(name.size() - 4)) == ".TST") found.push_back(Found(path, {}));
  }
  if (failure != host::Failure::kNone && form) found.push_back(Found(directory, Unreadable(failure)));
}

// A test file that the packet names is not there: what is missing, that the
// other tests can still be read and printed, and what brings the packet in.
std::string MissingTestFile(const PlannedPacket& packet, const view::TestFileRef& test) {
  const std::string file = HostString(HostPath(test.shown).filename());
  const std::string page = HostString(HostPath(packet.host).stem()) + ".html";
  return "нет файла теста " + test.shown + " (тест " + std::to_string(test.entry) +
         "); остальные тесты можно прочитать и напечатать: zelmview --html " + ShellWord(packet.host) + " > " +
         ShellWord(page) + "; чтобы сконвертировать пакет, положите " + file +
         " рядом с остальными его файлами и запустите zelmbatch снова";
}

// Whether PACKETS/NAME/NAME.TST is there: the packet converted before.
bool TargetExists(const Places& places, const std::string& newName) {
  const std::string target = WithBackslash(places.zelmDos) + "PACKETS\\" + newName + "\\" + newName + ".TST";
  return EntryExists(ExpandPath(target), FilesMask);
}

// Why a packet converted before is skipped.
std::string ConvertedBefore(const PlannedPacket& packet) {
  return "уже сконвертирован раньше (" + packet.targetShown + ")";
}

// Whether PACKETS/NAME is a link to a directory, not a directory itself:
// its replacement would move the user's files out of the folder it points
// to, or fail across file systems, half done.
bool LinkedTarget(const dos::HostDos& host, const Places& places, const std::string& newName) {
  const std::string target = host.DosToHost(WithBackslash(places.zelmDos) + "PACKETS\\" + newName);
  host::Info entry, pointed;
  return !target.empty() && host::StatEntry(target, entry) == host::Failure::kNone && !entry.directory &&
         host::Stat(target, pointed) == host::Failure::kNone && pointed.directory;
}

// What the checks of one packet find, before names are compared; a packet
// converted before is skipped (unless `replace`) before its files are read.
void CheckPacket(const dos::HostDos& host, const Places& places, const Candidate& given, bool replace,
                 PlannedPacket& packet) {
  const auto refuse = [&packet](std::string reason) {
    packet.action = Action::kRefuse;
    packet.reason = std::move(reason);
  };
  const fs::path path = HostPath(packet.host);
  const std::string fileName = DosName(HostString(path.filename()));
  const std::string directoryName = DosName(HostString(path.parent_path().filename()));
  if (Nameless(packet.dos) || Nameless(fileName))
    return refuse("в пути есть знак, которого нет в кодовой странице 866");
  // A control character names nothing for the converter: the packet could never be opened.
  if (std::any_of(packet.dos.begin(), packet.dos.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
    return refuse("в пути есть управляющий знак (здесь он показан как \\xNN): по такому пути конвертер ничего не "
                  "откроет; переименуйте каталог или файл");
  if (!packet.fromCopy)
    if (const Text problem = LocationProblem(packet.dos, WithBackslash(places.zelmDos)); !problem.empty())
      return refuse(Utf8(problem) + " (он не в каталоге Zelm)");
  if (const Text problem = ExtensionProblem(AsciiUpper(Extension(fileName))); !problem.empty())
    return refuse(Utf8(problem));
  const std::string name = fileName.substr(0, fileName.find('.'));
  if (name.size() > kDosNameLength) return refuse("имя длиннее 8 символов: так файлы его тестов не назвать");
  packet.form = FormOf(directoryName);
  if (packet.form == 0 && given.form != 0) {
    // The converter takes the form from the directory: a copy's names it.
    packet.form = given.form;
    packet.fromCopy = true;
    packet.copyWritten = true;
  }
  if (packet.form == 0) {
    const std::string directoryExtension = Utf8(Extension(directoryName));
    return refuse("каталог пакета не называет форму вопросов (расширение .1, .2 или .3" +
                  (directoryExtension.empty() ? std::string() : ", а не " + directoryExtension) +
                  "); задайте её ключом --form N");
  }
  packet.newName = given.newName.empty() ? AsciiUpper(name) : given.newName;
  if (const std::string rule = PlacedNameRule(packet.newName); !rule.empty())
    // zelmconv takes a ":" for a drive's and a "|" names nothing: such a packet it cannot even open.
    return refuse("имя " + Utf8(packet.newName) + " не годится для каталога в PACKETS: " + rule +
                  (packet.newName.find_first_of(":|") != std::string::npos
                       ? "; zelmconv не откроет пакет под этим именем: переименуйте его файлы"
                       : "; дайте пакету другое имя ключом --name"));
  const std::string newName = Utf8(packet.newName);
  packet.targetShown = ShownPath("PACKETS/" + newName + "/" + newName + ".TST");
  if (const std::string problem = NotAFile(packet.host); !problem.empty()) return refuse(problem);
  // A packet converted before needs nothing more of its old files.
  if (!replace && TargetExists(places, packet.newName)) {
    packet.action = Action::kSkip;
    packet.reason = ConvertedBefore(packet);
    return;
  }

  // The packet file that the run opens (its name cut to 8.3), as the host spells it.
  if (!EntryExists(ExpandPath(packet.dos), FilesMask)) return refuse(Utf8(kPacketNotFound));
  const OldFile packetFile = CheckOldFile(packet.shown, packet.dos, view::FileKind::kPacket);
  if (!packetFile.opened) return refuse("Нет доступа к файлу пакета!");
  if (!packetFile.damage.empty()) return refuse("повреждён файл пакета: " + packetFile.damage + kTakeAWholeCopy);

  std::vector<std::string> testFiles;  // host paths
  for (const view::TestFileRef& test : packetFile.tests) {
    ++packet.tests;
    if (test.slot == 0) return refuse("тесту " + std::to_string(test.entry) + " нет свободного номера");
    // A directory, a pipe or a device under a test file's name is said to be what it is.
    if (const std::string problem = NotAFile(host.DosToHost(test.dosName), "файл теста"); !problem.empty())
      return refuse(test.shown + ": " + problem);
    if (!EntryExists(test.dosName, FilesMask)) {
      if (test.storedSlot == 0) {  // the converter makes it: an empty test with its (empty) marks
        packet.copyWritten = true;
        continue;
      }
      return refuse(MissingTestFile(packet, test));
    }
    // The converter opens every test file for reading and writing: a packet
    // with a read-only one (copied from a CD) is converted as a CD's packet
    // is, its files opened for reading only and never written.
    if (!packet.fromCopy && !CanOpenFile(test.dosName)) packet.fromCopy = true;
    testFiles.push_back(host.DosToHost(test.dosName));
    const OldFile testFile = CheckOldFile(test.shown, test.dosName, view::FileKind::kTest);
    if (!testFile.opened) return refuse("нет доступа к файлу теста " + test.shown);
    if (!testFile.damage.empty())
      return refuse("повреждён файл теста " + test.shown + ": тест " + std::to_string(test.entry) + ", " +
                    testFile.damage + kTakeAWholeCopy);
    packet.questions += testFile.questions;
    if (!testFile.hasMarks) packet.slotsWithoutMarks.push_back(test.slot);
  }
  if (packet.fromCopy) {
    packet.copiedFiles = {packet.host};
    packet.copiedFiles.insert(packet.copiedFiles.end(), testFiles.begin(), testFiles.end());
  }

  // The converter runs in the Zelm directory and takes the packet by a path
  // from there (a copy lies there too), and a command line has no quoting: a
  // blank would cut the path in two.
  const fs::path converted = packet.fromCopy ? HostPath(CopyPacketPath(places, packet.form, packet.host)) : path;
  for (const fs::path& part : converted.lexically_relative(HostPath(places.zelmHost))) {
    const std::string dosPart = DosName(HostString(part));
    if (Nameless(dosPart)) return refuse("в пути есть знак, которого нет в кодовой странице 866");
    packet.commandTail += (packet.commandTail.empty() ? "" : "\\") + dosPart;
  }
  for (char c : packet.commandTail)
    if (static_cast<unsigned char>(c) <= 32)
      return refuse("в пути пробел: командная строка конвертера его не передаст");
  if (!given.newName.empty()) packet.commandTail += " " + given.newName;
}

// The directory of places.shownAs that a host path lies in, if any.
const std::pair<std::string, std::string>* ShownAs(const Places& places, const std::string& host) {
  for (const auto& renamed : places.shownAs) {
    const fs::path inside = HostPath(host).lexically_relative(HostPath(renamed.first));
    if (!inside.empty() && *inside.begin() != "..") return &renamed;
  }
  return nullptr;
}

}  // namespace

std::string Shown(const Places& places, const std::string& host) {
  fs::path relative = HostPath(host).lexically_relative(HostPath(places.zelmHost));
  if (relative.empty() || *relative.begin() == "..") relative = HostPath(host);
  // Names in code page 866 bytes, as copied from DOS disks, shown in UTF-8,
  // behind the root ("/", "Z:/") of a path outside the Zelm directory.
  std::string shown = HostString(relative.root_path());
  if (const auto* renamed = ShownAs(places, host)) {
    relative = HostPath(host).lexically_relative(HostPath(renamed->first));
    shown = codepage::ShownHostPath(renamed->second);
  }
  for (const fs::path& part : relative.relative_path()) {
    const std::string name = HostString(part);
    if (!shown.empty() && shown.back() != '/') shown += '/';
    shown += codepage::ShownHostName(name);
  }
  return ShownPath(shown);
}

std::vector<Candidate> FindPackets(const std::string& zelmHost, const ListEntries& list) {
  std::vector<Candidate> found;
  FindIn(list ? list : ListEntries(HostEntries), zelmHost, FormOf(DosName(HostString(HostPath(zelmHost).filename()))) != 0, found);
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.host < b.host; });
  return found;
}

Plan MakePlan(const dos::HostDos& host, const Places& places, const std::vector<Candidate>& candidates,
              bool replace, const std::function<bool()>& stopped, const CheckEach& checkEach) {
  Plan plan;
  plan.packets.resize(candidates.size());
  std::vector<char> checked(candidates.size(), 0);
  const auto named = [&](std::size_t i, const dos::HostDos& dos) {
    PlannedPacket packet;
    packet.host = candidates[i].host;
    packet.shown = Shown(places, candidates[i].host);
    packet.dos = dos.HostToDos(candidates[i].host);
    packet.fromCopy = candidates[i].fromCopy;
    return packet;
  };
  const auto check = [&](std::size_t i, const dos::HostDos& dos) {
    if (stopped()) return;
    const Candidate& candidate = candidates[i];
    PlannedPacket& packet = plan.packets[i] = named(i, dos);
    if (candidate.problem.empty()) {
      CheckPacket(dos, places, candidate, replace, packet);
    } else {
      packet.form = FormOf(DosName(HostString(HostPath(candidate.host).filename())));
      packet.action = Action::kRefuse;
      packet.reason = candidate.problem;
    }
    checked[i] = 1;
  };
  if (checkEach) {
    checkEach(candidates.size(), check);
  } else {
    for (std::size_t i = 0; i < candidates.size(); ++i) check(i, host);
  }
  // Stopped: the packets checked one after another in the order given
  // stand; from the first that was not, none is checked.
  const auto unchecked = std::find(checked.begin(), checked.end(), 0);
  for (auto i = static_cast<std::size_t>(unchecked - checked.begin()); i < candidates.size(); ++i) {
    plan.packets[i] = named(i, host);
    plan.packets[i].action = Action::kUnchecked;
  }

  // One name, one target: the lowest form converts, then the first by path.
  std::map<std::string, std::vector<PlannedPacket*>> byName;
  for (PlannedPacket& packet : plan.packets)
    if (!packet.newName.empty()) byName[Folded(packet.newName)].push_back(&packet);
  for (auto& [name, sharing] : byName) {
    if (sharing.size() < 2) continue;
    std::stable_sort(sharing.begin(), sharing.end(), [](const PlannedPacket* a, const PlannedPacket* b) {
      return a->form != b->form ? a->form < b->form : a->shown < b->shown;
    });
    for (std::size_t i = 1; i < sharing.size(); ++i) {
      PlannedPacket& other = *sharing[i];
      other.action = Action::kRefuse;
      const bool caseOnly = other.newName != sharing[0]->newName;
      other.reason = "у этого пакета то же имя " + Utf8(other.newName) + ", что у " + sharing[0]->shown +
                     (caseOnly ? " (имена, разные лишь регистром букв, — одно имя)" : "") +
                     "; дайте ему другое имя";
      other.nameShared = true;
    }
  }

  for (PlannedPacket& packet : plan.packets) {
    if (packet.action == Action::kRefuse || packet.action == Action::kUnchecked) continue;
    if (!TargetExists(places, packet.newName)) continue;
    if (replace && LinkedTarget(host, places, packet.newName)) {
      packet.action = Action::kRefuse;
      packet.reason = "PACKETS/" + Utf8(packet.newName) + " — ссылка на другой каталог; заменить пакет за ссылкой "
                      "zelmbatch не может: поставьте на место ссылки сам каталог (или дайте пакету другое имя "
                      "ключом --name)";
    } else if (replace) {
      packet.action = Action::kReplace;
    } else {
      packet.action = Action::kSkip;
      packet.reason = ConvertedBefore(packet);
    }
  }

  MarksFile& marks = plan.marksFile;
  for (const std::string& directory : places.marksSearched) {
    const std::string searched = HostString(HostPath(directory) / "MARKS.ZL");
    marks.searched.push_back(ShownPath(ShownAs(places, directory) != nullptr ? Shown(places, searched)
                                                                             : codepage::ShownHostPath(searched)));
  }
  const std::string marksHost = HostString(HostPath(places.marksHost) / HostPath(places.marksName));
  marks.shown = ShownPath(ShownAs(places, places.marksHost) != nullptr ? Shown(places, marksHost)
                                                                       : codepage::ShownHostPath(marksHost));
  const OldFile marksFile = CheckOldFile(marks.shown, WithBackslash(places.marksDos) + "MARKS.ZL", view::FileKind::kMarks);
  marks.present = marksFile.opened;
  marks.marks = marksFile.marks;
  marks.damage = marksFile.damage;
  return plan;
}

}  // namespace zelm::batch
