/*
 * Decides from a source's path alone, without opening the file, how its copy is proven and which
 * file must travel with it. Both answers rest on matching the folded path against stems built from
 * the run's RunDate, so another day's table counts as an ordinary file.
 */
#include "backup/live_tables.h"

#include <windows.h>

#include "core/snapshot_stem.h"
#include "platform/paths.h"

namespace {

// "workdir\below\stem." of the live database, folded: what its files' paths
// begin with.
std::string LiveStemPath(const BackupRun& run, const char* below, const std::string& stem) {
  return FoldCase(JoinPath(JoinPath(run.settings->WorkDir, below), stem + "."));
}

// The live database source belongs to, as the folded path before its
// extension; "" for none.
std::string LiveStemOf(const BackupRun& run, const std::string& source) {
  if (run.settings->WorkDir.empty()) return std::string();
  const std::string folded = FoldCase(source);
  const size_t dot = folded.rfind('.');
  // The last dot must belong to the file name: in "c:\a.b\file" a backslash follows it, so there
  // is no extension to cut.
  if (dot == std::string::npos || folded.find('\\', dot) != std::string::npos) return std::string();
  const std::string stem = folded.substr(0, dot + 1);
  const SYSTEMTIME& date = run.context.RunDate;
  // Compared folded but returned in source's own letter case, so the pair's paths keep its
  // spelling.
  if (stem == LiveStemPath(run, "Data", DayStem(date)) || stem == LiveStemPath(run, "Data\\Log", MonthStem(date)))
    return source.substr(0, dot + 1);
  return std::string();
}

bool InInfo(const BackupRun& run, const std::string& source) {
  if (run.settings->WorkDir.empty()) return false;
  const std::string info = FoldCase(JoinPath(run.settings->WorkDir, "Info\\"));
  const std::string folded = FoldCase(source);
  // Only files directly in Info count, not the directory itself or anything deeper.
  return folded.size() > info.size() && folded.compare(0, info.size(), info) == 0 &&
         folded.find('\\', info.size()) == std::string::npos;
}

}  // namespace

CopyProof ProofFor(const BackupRun& run, const std::string& source) {
  return !LiveStemOf(run, source).empty() || InInfo(run, source) ? CopyProof::kByContent : CopyProof::kByTime;
}

std::vector<std::string> LivePairOf(const BackupRun& run, const std::string& source) {
  const std::string stem = LiveStemOf(run, source);
  if (stem.empty()) return {};
  // The stem keeps its dot, so "x.DB" leaves "db".
  const std::string extension = FoldCase(source.substr(stem.size()));
  if (extension != "db" && extension != "mb") return {};
  return {stem + "db", stem + "mb"};
}
