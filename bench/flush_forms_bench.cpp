// bench_flushforms.exe: how the flushes of many fail-safe copies are best
// arranged, each copy made as the product's safe copy makes it.
//
//   bench_flushforms DIR COUNT SIZE [ROUNDS [FORMS]]
//
// Makes COUNT source files of SIZE bytes under DIR\src (kept between runs),
// then copies them into DIR\work\data twice: as new files ("new"), then over
// the copies just made ("over"). Each copy is the safe copy's road: the
// source's attributes looked at, CopyFileA into a temporary name in the
// staging directory DIR\work\.tvstage, the temporary opened for reading,
// writing and deleting, its size read through the handle, the source looked
// at again, FlushFileBuffers, and the rename through the handle
// (SetFileInformationByHandle, FileRenameInfo) over the final name. FORMS is a
// comma list of
//   seq        one copy after another, each flushed and renamed (today)
//   thrK       K threads at once, each taking the next file and doing all of it
//   ordK       K threads each staging and flushing the next file, one thread
//              renaming them in listing order as each is ready (at most 2K
//              copies open)
//   batB       B files copied to temporaries, then each flushed, then each
//              renamed in listing order
//   batBxK     the same, the flushes of a batch shared by K threads at once
//   batBsK     the same, the copies of a batch shared by K threads at once and
//              the flushes made by one thread in order
//   noflush    one after another without the flush: the floor
//   FORM-noflush  a form above without its flushes (thr4-noflush): what the
//              form gains from running copies side by side alone
// (default: all of seq, thr2..16, ord4..16, bat8..256, batBxK for B 16..256
// and K 4..16, batBsK for B 16, 64 and K 4, 8, noflush, thr4-noflush). Every
// round runs every form once, in an order rotated from round to round
// (ROUNDS, default 3); between forms the outputs are flushed and removed,
// untimed, so no form writes back another's data. Every form
// reports the most handles it held at once (open copies and its threads);
// the batch and thread forms also the private memory committed above the
// pass's start, sampled when the first batch is staged or every thread has
// begun a copy.
// Output: one line per form, pass and round, then the medians.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Form {
  std::string name;
  int threads = 0;   // whole copies under way at once
  int batch = 0;     // copies staged before the batch's flushes
  int flushers = 0;  // threads sharing a batch's flushes
  int stagers = 0;   // threads sharing a batch's copies
  bool inOrder = false;  // the threads' copies renamed by one thread in listing order
  bool flush = true;
};

bool ParseForm(const std::string& given, Form* form) {
  form->name = given;
  std::string name = given;
  const std::string unflushed = "-noflush";
  if (name.size() > unflushed.size() && name.compare(name.size() - unflushed.size(), unflushed.size(), unflushed) == 0) {
    name.resize(name.size() - unflushed.size());
    form->flush = false;
  }
  int a = 0, b = 0;
  char tail = 0;
  if (name == "seq") return true;
  if (name == "noflush") {
    form->flush = false;
    return true;
  }
  if (std::sscanf(name.c_str(), "thr%d%c", &a, &tail) == 1 && a > 0) {
    form->threads = a;
    return true;
  }
  if (std::sscanf(name.c_str(), "ord%d%c", &a, &tail) == 1 && a > 0) {
    form->threads = a;
    form->inOrder = true;
    return true;
  }
  if (std::sscanf(name.c_str(), "bat%ds%d%c", &a, &b, &tail) == 2 && a > 0 && b > 0) {
    form->batch = a;
    form->stagers = b;
    return true;
  }
  if (std::sscanf(name.c_str(), "bat%dx%d%c", &a, &b, &tail) == 2 && a > 0 && b > 0) {
    form->batch = a;
    form->flushers = b;
    return true;
  }
  if (std::sscanf(name.c_str(), "bat%d%c", &a, &tail) == 1 && a > 0) {
    form->batch = a;
    return true;
  }
  return false;
}

const char kDefaultForms[] =
    "seq,thr2,thr4,thr8,thr16,ord4,ord8,ord16,bat8,bat16,bat64,bat256,bat16x4,bat16x8,bat16x16,bat64x4,bat64x8,"
    "bat64x16,bat256x4,bat256x8,bat256x16,bat16s4,bat64s4,bat64s8,noflush,thr4-noflush";

double Seconds(int64_t ticks) {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return double(ticks) / double(frequency);
}

int64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

[[noreturn]] void Fail(const char* what, const std::string& path, DWORD code) {
  std::fprintf(stderr, "%s %s failed (%lu)\n", what, path.c_str(), code);
  std::exit(1);
}

struct Copy {
  std::string source, temp, target;
  HANDLE file = INVALID_HANDLE_VALUE;
};

// Copies open at once, and the most of a pass. Counted here: this Wine
// answers GetProcessHandleCount with 0.
std::atomic<long> openCopies{0};
std::atomic<long> mostOpen{0};

void NoteOpened() {
  const long now = openCopies.fetch_add(1) + 1;
  for (long most = mostOpen.load(); now > most && !mostOpen.compare_exchange_weak(most, now);) {
  }
}

uint64_t SizeOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The copy into its temporary name, opened as the safe copy opens it to
// check, flush and rename it through one handle.
void Stage(Copy& copy) {
  WIN32_FILE_ATTRIBUTE_DATA before, after;
  if (!GetFileAttributesExA(copy.source.c_str(), GetFileExInfoStandard, &before))
    Fail("look at", copy.source, GetLastError());
  if (!CopyFileA(copy.source.c_str(), copy.temp.c_str(), FALSE)) Fail("copy to", copy.temp, GetLastError());
  copy.file = CreateFileA(copy.temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE, FILE_SHARE_READ,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy.file == INVALID_HANDLE_VALUE) Fail("open", copy.temp, GetLastError());
  NoteOpened();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(copy.file, &info)) Fail("size of", copy.temp, GetLastError());
  if (!GetFileAttributesExA(copy.source.c_str(), GetFileExInfoStandard, &after))
    Fail("look again at", copy.source, GetLastError());
  const uint64_t copied = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (copied != SizeOf(before) || SizeOf(after) != SizeOf(before)) Fail("whole copy of", copy.source, 0);
}

// Time spent inside FlushFileBuffers, summed over every thread of a pass.
std::atomic<int64_t> flushTicks{0};

void Flush(Copy& copy) {
  const int64_t start = Ticks();
  if (!FlushFileBuffers(copy.file)) Fail("flush", copy.temp, GetLastError());
  flushTicks.fetch_add(Ticks() - start);
}

// The rename over the final name through the handle, in the system's own
// form of the path, as the safe copy makes it.
void Rename(Copy& copy) {
  const std::string system = "\\??\\" + copy.target;
  wchar_t wide[MAX_PATH + 8];
  const int length = MultiByteToWideChar(CP_ACP, 0, system.c_str(), -1, wide, MAX_PATH + 8);
  if (length <= 0) Fail("name", copy.target, GetLastError());
  const size_t nameBytes = sizeof(wchar_t) * size_t(length - 1);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = DWORD(nameBytes);
  std::memcpy(info->FileName, wide, nameBytes + sizeof(wchar_t));
  if (!SetFileInformationByHandle(copy.file, FileRenameInfo, info, DWORD(buffer.size())))
    Fail("rename over", copy.target, GetLastError());
  CloseHandle(copy.file);
  copy.file = INVALID_HANDLE_VALUE;
  openCopies.fetch_sub(1);
}

// Threads that share one step of a batch (its copies or its flushes); they
// live for a pass, as a copy engine's would for a step.
class BatchPool {
 public:
  explicit BatchPool(int count) {
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~BatchPool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  void RunAll(void (*job)(Copy&), std::vector<Copy>& copies, size_t begin, size_t end) {
    std::unique_lock<std::mutex> hold(lock_);
    job_ = job;
    copies_ = &copies;
    end_ = end;
    next_ = begin;
    busy_ = int(workers_.size());
    ++generation_;
    wake_.notify_all();
    done_.wait(hold, [this] { return busy_ == 0; });
  }

 private:
  void Work() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
      }
      for (size_t i = next_.fetch_add(1); i < end_; i = next_.fetch_add(1)) job_((*copies_)[i]);
      std::lock_guard<std::mutex> hold(lock_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  void (*job_)(Copy&) = nullptr;
  std::vector<Copy>* copies_ = nullptr;
  std::atomic<size_t> next_{0};
  size_t end_ = 0;
  int busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// The process's committed private memory (this Wine leaves PrivateUsage 0
// and fills PagefileUsage, which is the same figure on Windows).
long PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? long(counters.PagefileUsage) : 0;
}

// K threads stage and flush the next files; this thread renames them in
// listing order as each is ready. A thread takes no file more than 2K ahead
// of the last rename, so at most 2K copies are open.
void RunInOrder(const Form& form, std::vector<Copy>& copies, std::atomic<long>* sampled) {
  const size_t window = 2 * size_t(form.threads);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> ready(copies.size(), 0);
  size_t next = 0, renamed = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < form.threads; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        size_t i;
        {
          std::unique_lock<std::mutex> hold(lock);
          changed.wait(hold, [&] { return next >= copies.size() || next < renamed + window; });
          if (next >= copies.size()) return;
          i = next++;
        }
        if (i == size_t(form.threads)) *sampled = PrivateBytes();
        Stage(copies[i]);
        if (form.flush) Flush(copies[i]);
        std::lock_guard<std::mutex> hold(lock);
        ready[i] = 1;
        changed.notify_all();
      }
    });
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return ready[i] != 0; });
    }
    Rename(copies[i]);
    std::lock_guard<std::mutex> hold(lock);
    renamed = i + 1;
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
}

struct PassResult {
  double seconds = 0;
  double flushMsPerFile = 0;
  long handles = 0;     // open copies and threads of the form at once
  long privateKb = -1;  // above the pass's start; -1 where not sampled
};

PassResult RunPass(const Form& form, std::vector<Copy>& copies) {
  flushTicks = 0;
  mostOpen = 0;
  PassResult result;
  const long start = PrivateBytes();
  std::atomic<long> sampled{-1};
  const int64_t begin = Ticks();
  if (form.inOrder) {
    RunInOrder(form, copies, &sampled);
  } else if (form.threads > 0) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < form.threads; ++t) {
      workers.emplace_back([&] {
        for (size_t i = next.fetch_add(1); i < copies.size(); i = next.fetch_add(1)) {
          // Every thread has begun a copy by the time one takes this file.
          if (i == size_t(form.threads)) sampled = PrivateBytes();
          Stage(copies[i]);
          if (form.flush) Flush(copies[i]);
          Rename(copies[i]);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  } else if (form.batch > 0) {
    const int poolSize = std::max(form.stagers, form.flush ? form.flushers : 0);
    BatchPool* pool = poolSize > 0 ? new BatchPool(poolSize) : nullptr;
    for (size_t first = 0; first < copies.size(); first += size_t(form.batch)) {
      const size_t end = std::min(copies.size(), first + size_t(form.batch));
      if (form.stagers > 0) {
        pool->RunAll(Stage, copies, first, end);
      } else {
        for (size_t i = first; i < end; ++i) Stage(copies[i]);
      }
      if (first == 0) sampled = PrivateBytes();
      if (form.flushers > 0 && form.flush) {
        pool->RunAll(Flush, copies, first, end);
      } else if (form.flush) {
        for (size_t i = first; i < end; ++i) Flush(copies[i]);
      }
      for (size_t i = first; i < end; ++i) Rename(copies[i]);
    }
    delete pool;
  } else {
    for (Copy& copy : copies) {
      Stage(copy);
      if (form.flush) Flush(copy);
      Rename(copy);
    }
  }
  result.seconds = Seconds(Ticks() - begin);
  result.handles = mostOpen + form.threads + std::max(form.stagers, form.flush ? form.flushers : 0);
  if (sampled >= 0) result.privateKb = (sampled - start) / 1024;
  result.flushMsPerFile = Seconds(flushTicks) * 1000 / double(copies.size());
  return result;
}

// Fills a source file with bytes of its own and flushes it, so that no
// form's time pays for writing back the sources.
void MakeSource(const std::string& path, size_t size, unsigned seed) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) && SizeOf(data) == size) return;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("create", path, GetLastError());
  std::vector<uint32_t> block(16384);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t written = 0; written < size;) {
    for (uint32_t& word : block) word = state = state * 1664525u + 1013904223u;
    const DWORD chunk = DWORD(std::min(size - written, block.size() * sizeof(uint32_t)));
    DWORD done = 0;
    if (!WriteFile(file, block.data(), chunk, &done, nullptr) || done != chunk) Fail("write", path, GetLastError());
    written += chunk;
  }
  // Two days old: the safe copy's first look finds it settled.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER old{{now.dwLowDateTime, now.dwHighDateTime}};
  old.QuadPart -= 2ULL * 24 * 3600 * 10000000;
  const FILETIME written{old.LowPart, old.HighPart};
  SetFileTime(file, nullptr, nullptr, &written);
  FlushFileBuffers(file);
  CloseHandle(file);
}

void MakeDir(const std::string& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    Fail("create directory", path, GetLastError());
}

// Flushes and removes a form's outputs, then makes the journal commit the
// removals, so the next form starts on a quiet disk.
void Clear(const std::vector<Copy>& copies, const std::string& work) {
  for (const Copy& copy : copies) {
    HANDLE file = CreateFileA(copy.target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      FlushFileBuffers(file);
      CloseHandle(file);
    }
    DeleteFileA(copy.target.c_str());
    DeleteFileA(copy.temp.c_str());
  }
  const std::string marker = work + "\\settled";
  HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    WriteFile(file, "x", 1, &done, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
  }
  DeleteFileA(marker.c_str());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::vector<double> newSeconds, overSeconds, newFlushMs, overFlushMs;
  long handles = 0, privateKb = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: bench_flushforms DIR COUNT SIZE [ROUNDS [FORMS]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t count = std::strtoul(argv[2], nullptr, 10);
  const size_t size = std::strtoul(argv[3], nullptr, 10);
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  std::vector<Form> forms;
  {
    std::string list = argc > 5 ? argv[5] : kDefaultForms;
    for (size_t at = 0; at <= list.size();) {
      const size_t comma = std::min(list.find(',', at), list.size());
      Form form;
      if (!ParseForm(list.substr(at, comma - at), &form)) {
        std::fprintf(stderr, "unknown form %s\n", list.substr(at, comma - at).c_str());
        return 2;
      }
      forms.push_back(form);
      at = comma + 1;
    }
  }
  if (count == 0 || size == 0 || rounds < 1) return 2;

  const std::string src = dir + "\\src";
  const std::string work = dir + "\\work";
  const std::string data = work + "\\data";
  const std::string stage = work + "\\.tvstage";
  MakeDir(dir);
  MakeDir(src);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".BENCH-%lx-%llx.tvpart", GetCurrentProcessId(),
                static_cast<unsigned long long>(GetTickCount64()));
  std::vector<Copy> copies(count);
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05zu.db", i);
    copies[i].source = src + "\\" + name;
    copies[i].temp = stage + "\\." + name + suffix;
    copies[i].target = data + "\\" + name;
    MakeSource(copies[i].source, size, unsigned(i));
  }

  std::vector<Figures> figures(forms.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < forms.size(); ++k) {
      const size_t f = (k + size_t(round)) % forms.size();
      MakeDir(work);
      MakeDir(data);
      MakeDir(stage);
      const PassResult fresh = RunPass(forms[f], copies);
      const PassResult over = RunPass(forms[f], copies);
      Clear(copies, work);
      RemoveDirectoryA(stage.c_str());
      RemoveDirectoryA(data.c_str());
      Figures& fig = figures[f];
      fig.newSeconds.push_back(fresh.seconds);
      fig.overSeconds.push_back(over.seconds);
      fig.newFlushMs.push_back(fresh.flushMsPerFile);
      fig.overFlushMs.push_back(over.flushMsPerFile);
      fig.handles = std::max({fig.handles, fresh.handles, over.handles});
      fig.privateKb = std::max({fig.privateKb, fresh.privateKb, over.privateKb});
      std::printf("round %d %-15s new %.3f s (flush %.3f ms/f)  over %.3f s (flush %.3f ms/f)\n", round + 1,
                  forms[f].name.c_str(), fresh.seconds, fresh.flushMsPerFile, over.seconds, over.flushMsPerFile);
      std::fflush(stdout);
    }
  }

  std::printf("\n%zu files of %zu bytes in %s, medians of %d rounds\n", count, size, dir.c_str(), rounds);
  std::printf("%-15s %8s %8s %9s %9s %9s %9s %8s %8s\n", "form", "new s", "over s", "new ms/f", "over ms/f",
              "flush new", "flush ovr", "handles", "priv KB");
  for (size_t f = 0; f < forms.size(); ++f) {
    const Figures& fig = figures[f];
    const double n = Median(fig.newSeconds), o = Median(fig.overSeconds);
    char handles[16] = "-", privateKb[16] = "-";
    if (fig.handles >= 0) std::snprintf(handles, sizeof handles, "%ld", fig.handles);
    if (fig.privateKb >= 0) std::snprintf(privateKb, sizeof privateKb, "%ld", fig.privateKb);
    std::printf("%-15s %8.3f %8.3f %9.3f %9.3f %9.3f %9.3f %8s %8s\n", forms[f].name.c_str(), n, o,
                n * 1000 / double(count), o * 1000 / double(count), Median(fig.newFlushMs), Median(fig.overFlushMs),
                handles, privateKb);
  }
  return 0;
}
