// The DOS services on the host: drives are host directories, DOS names are
// matched against host names component by component (exact first, then
// ignoring letter case), code page 866 on the DOS side and UTF-8 on the host.
// The handle table and the disk cache live here; the host itself is reached
// only through host_dos/host.h. Files appear whole: a created file is
// written under a temporary name in its directory and takes its own name
// when it is closed after every write through it succeeded; otherwise, and
// when the run ends with it still open, it is removed. Whole after a power
// cut too: a file's bytes are flushed to the disk before it takes its name,
// and the names given are flushed, once for each directory, before a run
// ends with success (Exit with code 0). Where the host does not write each
// name through at the close, a closed file waits under its temporary name
// (shown to DOS under its own) until CommitNames: then all waiting files
// are flushed at once, take their names in the order they were closed, and
// their directories are flushed. The console texts of the program gather
// until its next call that goes to the host, which writes them first, in
// one write.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/cursor.h"
#include "dos/dos.h"
#include "host_dos/host.h"
#include "host_dos/host_config.h"
#include "host_dos/host_file.h"
#include "host_dos/name_resolver.h"

namespace zelm::dos {

class HostDos final : public Dos {
 public:
  explicit HostDos(HostDosConfig config);
  ~HostDos() override;
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  // The process's own DOS: the host root is drive C:, the host working
  // directory its current directory, argv[0] the program's name; the
  // program's directory and the working directory are its own directories,
  // and a run holds the lock of the program's directory. Changes nothing in
  // the process: the start-up of a program calls host::StartProcess for that.
  static HostDosConfig ForProcess(int argc, char** argv);

  Error Create(std::string_view path, Handle& handle) override;
  Error Open(std::string_view path, Access access, Handle& handle) override;
  Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) override;
  Error Close(Handle handle) override;
  // The size as every handle of the file sees it, its bytes not yet written included.
  Error FileSize(Handle handle, std::uint64_t& size) override;

  char CurrentDrive() override;
  void SelectDrive(char drive) override;
  Error CurrentDirectory(char drive, std::string& directory) override;
  Error ChangeDirectory(std::string_view path) override;
  Error MakeDirectory(std::string_view path) override;
  Error FindFirst(std::string_view path, std::uint8_t attributes) override;

  std::string CommandTail() override;
  // The program as it was started: a name with a "/" is a path whose
  // directory part is resolved on the host (the file itself is not
  // followed, so a link counts where it lies); a bare name was found through
  // the PATH search and is reported in the host's working directory.
  std::string ProgramPath() override;
  void WriteStandardOutput(std::string_view bytes) override;
  [[noreturn]] void Exit(int code) override;
  Dos* DirectFiles() override { return this; }
  // Where the streams find the cursors without the handle table
  // (dos/file_calls.h).
  Cursor* Cursors() override { return cursors_; }

  // Gives the closed files that wait for their names those names, their
  // bytes on the disk first, in the order they were closed, then flushes
  // the directories that received names (directories made too): from here
  // on those names survive a power cut. A file that could not take its name
  // is removed. The first failure, if any. Exit does it (a failure at Exit
  // with code 0 is run-time error 101); a run that ends another way (in
  // process) calls it before it counts as done.
  Error CommitNames();

  // A closed file waiting for its name.
  struct Waiting {
    std::string temporary;
    std::string target;
    std::string directory;
    host::RemovalToken token = 0;  // names it on a signal
  };
  // The names a run has not given yet: its closed files that wait for them,
  // in the order they were closed, and the directories whose new names
  // (directories made too) are not yet on the disk.
  struct PendingNames {
    std::vector<Waiting> waiting;
    std::set<std::string> directories;
  };
  // Hands the pending names out: this DOS gives none of them, at its end
  // neither. Until another gives them or drops them, a signal names the
  // files as it would have.
  PendingNames TakePendingNames();
  // Takes the pending names of another DOS's run, to be given with others
  // by CommitPendingNames (or at this DOS's end, by CommitNames): until
  // then this DOS shows the files under their names.
  void Pend(PendingNames pending);
  // Removes the files of pending names, or of the names pended last: none
  // of them takes its name.
  void DropPendingNames(PendingNames& pending);
  void DropLastPending();
  // Hands the names pended last out again, as TakePendingNames hands a
  // run's: this DOS no longer shows the files under them.
  PendingNames TakeLastPending();
  // Removes the files of the names pended last that lie in `directory` or
  // below it, and forgets its directories there.
  void DropLastPendingBelow(const std::string& directory);
  // How many runs' names are pended.
  std::size_t PendingRuns() const { return pending_.size(); }
  // Gives the pended names at once, as CommitNames gives one run's: the
  // bytes of all their files on the disk first (one flush for each file
  // system), then the names, run after run in order, then each directory
  // flushed once. For each run, in the order pended, kOk once its names are
  // on the disk, else the failure: a failure on the way to the disk fails
  // every run whose names were not yet known to be there.
  std::vector<Error> CommitPendingNames();

  // Looks up names in the listings of directories that `other` keeps
  // (it outlives this DOS), and enters the changes of this one there.
  void ShareListingsOf(const HostDos& other) { names_.ShareListings(other.names_); }
  // The DOSes that share this one's listings run on several threads from
  // here on, until called with false; called while none of them runs.
  void ListingsServeThreads(bool threads) { names_.ListingsServeThreads(threads); }
  // What this process changes in the host's directories without this DOS
  // (or the DOSes that share its listings) is changed while the object
  // given here lives.
  DirectoryListings::OutsideChange ChangeOutside() const { return names_.ChangeOutside(); }

  // The DOS form of a host path ("C:\DIR\FILE"), or empty when no drive
  // holds it; a character without a code page 866 form shows as "?".
  std::string HostToDos(const std::string& hostPath) const { return names_.HostToDos(hostPath); }
  // The host path of the entry that a DOS path names, found as every call
  // finds it (letter case ignored); empty when it names nothing.
  std::string DosToHost(std::string_view dosPath) const;

 private:
  // A file being created: where it is written, and the name it will take.
  struct Creation {
    std::string temporary;
    std::string target;
    std::string directory;  // the host directory of both
    host::RemovalToken token = 0;
  };

  // `temporary`: a file being created, under its temporary name.
  Error Adopt(host::File file, bool writable, bool temporary, Handle& handle);
  HostFile* File(Handle handle) const {
    if (handle < kFirstFileHandle || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
    return files_[static_cast<std::size_t>(handle)].get();
  }
  static constexpr Handle kFirstFileHandle = 5;  // 0..4 are the standard devices
  FileShare* FindShare(const host::FileIdentity& identity);
  // Closes a handle; a file being created takes its name only with `commit`.
  Error CloseHandle(Handle handle, bool commit);
  void CloseAll();
  // A file that waits for its name is no longer shown under it.
  void ShownNoLonger(const Waiting& w);
  // Gives a created file its name, or removes it; the failure of the name.
  Error Finish(const Creation& creation, bool commit);
  // Lets a closed created file wait for its name; it replaces a file that
  // waits for the same name.
  void Wait(const Creation& creation);
  // Whether a file being created (still open) is written at `temporary`.
  bool BeingCreated(const std::string& temporary) const;
  // Puts the bytes of the files that wait for their names on the disk.
  Error FlushWaiting(const std::vector<Waiting>& waiting);
  // Gives the waiting files their names in order; after a failure (or with
  // `result` a failure already) the rest are removed. The first failure.
  Error GiveNames(const std::vector<Waiting>& waiting, Error result);
  // Flushes the directories that received names since they were last
  // flushed. The first failure, if any.
  Error FlushNames();
  // Writes out the console texts gathered since the last call that went to
  // the host: every call but a console write does so first, so that the
  // texts reach standard output in one write, and before anything the
  // call does.
  void SettleConsole() {
    if (!consoleGathered_) return;
    consoleGathered_ = false;
    host::FlushConsole();
  }
  // The lock of the program's directory, taken before the first call that
  // touches the file system; a run that has to wait says so once.
  void TakeLock();
  // Removes the temporary files that an ended run left in a directory.
  void RemoveLeftovers(const std::string& directory);

  HostDosConfig config_;
  Creations creations_;  // every file being created: its name -> its temporary file
  NameResolver names_{config_, creations_};
  std::map<Handle, Creation> creating_;
  std::vector<Waiting> waiting_;  // in the order they were closed
  std::vector<PendingNames> pending_;  // other runs' names, in the order pended
  std::uint64_t process_ = 0;  // the host's number of this process, once asked
  std::uint32_t serial_ = 0;
  bool lockTried_ = false;
  bool locked_ = false;
  std::set<std::string> tidied_;  // directories whose leftovers are gone
  std::set<std::string> unflushed_;  // directories with names not yet flushed
  Cursor cursors_[kCursorHandles];  // before files_: outlives the files that arm them
  std::vector<std::unique_ptr<HostFile>> files_;  // by DOS handle; empty when free
  std::map<host::FileIdentity, std::unique_ptr<FileShare>> shares_;
  WindowPool windows_;
  HostFacts facts_;
  bool utf8_ = false;  // standard output takes UTF-8 (host::ConsoleTakesUtf8)
  bool consoleGathered_ = false;  // console texts wait in host::GatherConsole
};

}  // namespace zelm::dos
