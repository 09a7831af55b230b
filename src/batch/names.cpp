// --name, the look for a packet converted before under another name, and
// the command that gives a packet a name of its own.
#include "batch/names.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "batch/host_path.h"
#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "support/paths.h"
#include "view/compare.h"
#include "view/file_reading.h"
#include "view/output.h"

namespace fs = std::filesystem;

namespace zelm::batch {

namespace {

// A path or name as the host layer compares names: code page 866 (a host
// name in raw code page 866 bytes as it is), letters in capitals, "/" for
// "\", without a closing ".TST".
std::string Key(const std::string& path) {
  std::string key = codepage::FromHostName(path, '?');
  for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(codepage::UpperCase(static_cast<unsigned char>(c)));
  if (key.ends_with(".TST")) key.resize(key.size() - 4);
  while (key.starts_with("./")) key.erase(0, 2);
  return key;
}

// OLDPATH as a path from the current directory, its directory's real place.
std::string FromHere(const std::string& path) {
  std::error_code error;
  const fs::path given = fs::absolute(HostPath(path), error);
  return HostString(fs::weakly_canonical(given.parent_path(), error) / given.filename());
}

std::string AsciiUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(codepage::AsciiUpper(c));
  return text;
}

}  // namespace

std::string PlacedNameRule(const std::string& name) {
  if (name.find('|') != std::string::npos)
    return "в нём «|»: им пишется знак, которого нет в кодовой странице 866, и имя с ним ничего не называет";
  if (name.find_first_of(":<>\"") != std::string::npos)
    return "в нём «:», «<», «>» или «\"»: такого имени не держат DOS и Windows";
  std::string base = AsciiUpper(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  const bool numbered = base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
                        (base.starts_with("COM") || base.starts_with("LPT"));
  if (numbered || base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
    return "это имя устройства (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, с расширением или без): "
           "такой каталог DOS и Windows не сделают";
  return {};
}

namespace {

// Why zelmconv would not take `name` (code page 866) as given; "" when it would.
std::string NameRule(const std::string& name) {
  if (name.empty()) return "оно пустое";
  if (const std::string rule = PlacedNameRule(name); !rule.empty()) return rule;
  if (name.find_first_of(".?*") != std::string::npos)
    return "в нём «.», «?» или «*»: такое имя zelmconv не берёт и оставляет старое";
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
    return "в нём управляющий знак: в имени файла такого не бывает";
  if (name.find(' ') != std::string::npos) return "в нём пробел: zelmconv взял бы только часть имени до него";
  if (name.find_first_of("/\\") != std::string::npos) return "в нём «/» или «\\»: это путь, а не имя";
  if (name.size() > 8)
    return "длиннее 8 символов: zelmconv обрезал бы его до " + codepage::ToUtf8(name.substr(0, 8));
  return {};
}

std::string WithBackslash(const std::string& dos) { return dos.ends_with('\\') ? dos : dos + "\\"; }

// The names of the directories in PACKETS, as DOS sees them.
std::vector<std::string> ConvertedNames(const Places& places) {
  std::vector<std::string> names;
  const std::string packets = HostString(HostPath(places.zelmHost) / "PACKETS");
  if (places.list) {
    std::vector<DirectoryEntry> entries;
    places.list(packets, entries);
    for (const DirectoryEntry& entry : entries)
      if (!entry.name.starts_with(".") && entry.directory) names.push_back(codepage::FromHostName(entry.name, '?'));
    std::sort(names.begin(), names.end());
    return names;
  }
  dos::host::ListDirectory(packets, [&](std::string_view name) {
    dos::host::Info info;
    const bool directory =
        dos::host::Stat(packets + "/" + std::string(name), info) == dos::host::Failure::kNone && info.directory;
    if (!name.starts_with(".") && directory) names.push_back(codepage::FromHostName(name, '?'));
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// The DOS path of PACKETS/X/X.TST for a name X (code page 866).
Text TargetDos(const Places& places, const std::string& name) {
  return ExpandPath(WithBackslash(places.zelmDos) + "PACKETS\\" + name + "\\" + name + ".TST");
}

// Whether PACKETS/X/X.TST holds everything of the packet but its name, as
// zelmview --compare finds it; with `anyMarksFile`, its tests without marks
// of their own may have any MARKS.ZL's marks (or none).
bool Holds(const Places& places, const PlannedPacket& packet, const std::string& name, bool anyMarksFile = false) {
  const Text newDos = TargetDos(places, name);
  const std::string shown = codepage::ToUtf8(name);
  const view::CompareFiles files{.oldShown = packet.shown, .oldDos = packet.dos,
                                 .newShown = "PACKETS/" + shown + "/" + shown + ".TST",
                                 .newDos = std::string(newDos.view()),
                                 .marksShown = HostString(HostPath(places.marksHost) / HostPath(places.marksName)),
                                 .marksDos = WithBackslash(places.marksDos) + "MARKS.ZL",
                                 .anyMarksFile = anyMarksFile};
  std::string differences;
  view::Output out(differences);
  return view::ComparePackets(files, out);
}

// The X of a PACKETS/X/X.TST that holds everything of the packet but its
// name; empty when none does.
std::string ConvertedAs(const Places& places, const PlannedPacket& packet) {
  for (const std::string& name : ConvertedNames(places)) {
    if (name.find('?') != std::string::npos) continue;
    if (!EntryExists(TargetDos(places, name), FilesMask)) continue;
    if (Holds(places, packet, name)) return codepage::ToUtf8(name);
  }
  return {};
}

// Whether the packet's own target, there already (to be skipped, or
// converted anew), holds a packet that is not this one: one that reads as
// a converted packet and differs from what this one converts to in more
// than the marks its tests took from a MARKS.ZL (which --replace renews).
bool TargetHoldsAnother(const Places& places, const PlannedPacket& packet) {
  if (packet.action != Action::kSkip && packet.action != Action::kReplace) return false;
  const Text target = TargetDos(places, packet.newName);
  const view::FileView view = view::ReadFileView(packet.targetShown, std::string(target.view()),
                                                 view::FileKind::kPacket, view::Layout::kNew);
  return view.chosen != nullptr && !Holds(places, packet, packet.newName, true);
}

// Whether the argument of a --name, OLDPATH=NEWNAME, names the packet.
bool NamesPacket(const Places& places, const std::string& argument, const std::string& host) {
  const std::string oldPath = argument.substr(0, argument.rfind('='));
  return Key(Shown(places, host)) == Key(oldPath) || Key(host) == Key(FromHere(oldPath));
}

// A name that no packet of the plan and no directory in PACKETS has: the
// packet's own with its form's digit, or another number, behind it.
std::string FreeName(const PlannedPacket& packet, std::set<std::string>& taken) {
  std::vector<int> numbers = {packet.form};
  for (int number = 2; number < 100; ++number)
    if (number != packet.form) numbers.push_back(number);
  for (int number : numbers) {
    const std::string digits = std::to_string(number);
    const std::string name = packet.newName.substr(0, 8 - digits.size()) + digits;
    if (taken.insert(Key(name)).second) return name;
  }
  return "NEWNAME";
}

// A word as cmd passes it to a program that splits its command line as the
// C run-time does: quoted where a blank or a character of cmd's own is in
// it, the backslashes before a quote doubled. E:\ stays as it is; C:\Мои
// тесты\ becomes "C:\Мои тесты\\".
std::string CmdWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t&|<>^()%\"") == std::string::npos) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '"') quoted.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

std::string ShellWord(const std::string& word) {
  if (dos::host::WindowsConventions()) return CmdWord(word);
  // A word that the report could not show as it is (control characters,
  // bytes that are not UTF-8) in the shell's $'...' form, which spells them
  // \xNN and gives the bytes back when pasted.
  if (codepage::ShownHostPath(word) != word) {
    constexpr char kDigits[] = "0123456789abcdef";
    const bool utf8 = codepage::IsValidUtf8(word);
    std::string quoted = "$'";
    for (std::size_t i = 0; i < word.size(); ++i) {
      const auto byte = static_cast<unsigned char>(word[i]);
      const auto next = i + 1 < word.size() ? static_cast<unsigned char>(word[i + 1]) : 0;
      const bool c1 = utf8 && byte == 0xC2 && next >= 0x80 && next <= 0x9F;
      if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8) || c1) {
        for (unsigned char b : c1 ? std::string{word[i], word[++i]} : std::string(1, word[i])) {
          quoted += "\\x";
          quoted += kDigits[b >> 4];
          quoted += kDigits[b & 15];
        }
      } else if (byte == '\'' || byte == '\\') {
        quoted += '\\';
        quoted += word[i];
      } else {
        quoted += word[i];
      }
    }
    return quoted + "'";
  }
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./=+,:@%^").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool ParseName(const std::string& argument, NameGiven& name, std::string& message) {
  const std::size_t equals = argument.rfind('=');
  if (equals == std::string::npos || equals == 0) {
    message = "после --name нужно СТАРЫЙ_ПУТЬ=НОВОЕ_ИМЯ, а не " + codepage::ShownHostPath(argument);
    return false;
  }
  name.oldPath = argument.substr(0, equals);
  const std::string given = argument.substr(equals + 1);
  std::string dos;
  std::string rule = codepage::TryFromUtf8(given, dos) ? NameRule(dos) : "в нём знак, которого нет в кодовой странице 866";
  if (!rule.empty()) {
    message = "--name " + codepage::ShownHostPath(argument) + ": новое имя не годится: " + rule;
    return false;
  }
  name.newName = AsciiUpper(dos);
  return true;
}

bool ApplyNames(const Places& places, std::vector<NameGiven>& names, std::vector<Candidate>& packets,
                std::string& message) {
  std::vector<const NameGiven*> givenTo(packets.size(), nullptr);
  for (NameGiven& name : names) {
    const std::string asShown = Key(name.oldPath), fromHere = Key(FromHere(name.oldPath));
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (Key(Shown(places, packets[i].host)) != asShown && Key(packets[i].host) != fromHere) continue;
      if (givenTo[i] != nullptr) {
        message = "пакету " + Shown(places, packets[i].host) + " даны два имени: " +
                  codepage::ToUtf8(givenTo[i]->newName) + " и " + codepage::ToUtf8(name.newName);
        return false;
      }
      givenTo[i] = &name;
      packets[i].newName = name.newName;
      name.used = true;
    }
    if (!name.used) {
      message = "--name " + codepage::ShownHostPath(name.oldPath) +
                ": такого пакета нет; путь пишите, как его показывает отчёт (PACKETS.2/ИМЯ.TST), или от текущего каталога";
      return false;
    }
  }
  return true;
}

void ResolveSharedNames(const Places& places, Plan& plan, const std::vector<std::string>& arguments) {
  std::set<std::string> taken;
  for (const PlannedPacket& packet : plan.packets)
    if (!packet.newName.empty()) taken.insert(Key(packet.newName));
  for (const std::string& name : ConvertedNames(places)) taken.insert(Key(name));
  for (PlannedPacket& packet : plan.packets) {
    if (TargetHoldsAnother(places, packet)) {
      packet.action = Action::kRefuse;
      packet.reason = "в " + ShownPath("PACKETS/" + codepage::ToUtf8(packet.newName)) +
                      " уже другой пакет (или этот, но изменённый); дайте этому пакету другое имя";
    } else if (!packet.nameShared) {
      continue;
    }
    const std::string as = ConvertedAs(places, packet);
    if (!as.empty()) {
      packet.action = Action::kSkip;
      packet.reason = "уже конвертирован как " + as + " (" + ShownPath("PACKETS/" + as + "/" + as + ".TST") + ")";
      continue;
    }
    packet.proposedName = FreeName(packet, taken);
    packet.command = "zelmbatch --name ";
    packet.command += ShellWord(packet.shown + "=" + codepage::ToUtf8(packet.proposedName));
    // The command line as typed, but for --dry-run and a name given to this packet before.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i] == "--dry-run") continue;
      if (arguments[i] == "--name" && i + 1 < arguments.size() && NamesPacket(places, arguments[i + 1], packet.host)) {
        ++i;
        continue;
      }
      packet.command += ' ';
      packet.command += ShellWord(arguments[i]);
    }
  }
}

}  // namespace zelm::batch
