// The batch's report, in UTF-8: the plan, one line per packet, the summary,
// and the same report as JSON for scripts.
#pragma once

#include <string>
#include <vector>

#include "batch/packet_swap.h"
#include "batch/plan.h"
#include "driver/run_outcome.h"

namespace zelm::batch {

enum class Outcome {
  kPlanned,      // a dry run: nothing was done
  kConverted,
  kSkipped,
  kFailed,       // refused by the checks, or the converter stopped
  kInterrupted,  // cut short by a signal: to be run again
};

struct PacketResult {
  Outcome outcome = Outcome::kPlanned;
  std::string message;  // UTF-8: the reason, or the converter's message
  std::string file;     // UTF-8: the file the converter's message concerns
  std::vector<ConvertedTest> tests;  // a converted packet's: what the conversion gave each test
  bool verified = false;  // converted, and read back the same as the old packet
  // UTF-8: the first difference that the read-back of a new packet found
  // ("FILE: what differs"); empty when none was found or none was read back.
  std::string difference;
};

struct Report {
  std::string zelmDirectory;
  bool dryRun = false;
  bool zelmBusy = false;  // a dry run's: another run held the Zelm directory's lock
  std::vector<Leftover> leftovers;  // of swaps cut short, found before the checks
  bool checksInterrupted = false;   // an interrupt ended the checks: nothing was converted
  Plan plan;
  std::vector<PacketResult> results;  // one per planned packet, in plan order
  int exitCode = 0;
};

std::string PlanText(const Report& report);
// The line of one packet once it is done.
std::string ResultLine(const Report& report, std::size_t index);
std::string SummaryText(const Report& report);
std::string JsonText(const Report& report);

// The progress line on a terminal: packet k of n, drawn over a line that the
// terminal erases (`erases`) or that blanks cover; and what takes it away.
std::string ProgressLine(std::size_t k, std::size_t n, const std::string& shown, bool erases);
std::string ProgressGone(std::size_t k, std::size_t n, const std::string& shown, bool erases);

// The exit code the results give: 0 when every packet was converted or
// skipped as asked (in a dry run: none was refused) and no leftover of a
// swap is kept, else 1.
int ExitCodeOf(const Report& report);

}  // namespace zelm::batch
