// imshost: loads libzel-ims.so the way the phone's host process does, sends the requests of a
// script and prints every answer and notification as one line. Exits 0 when every expectation
// of the script was met.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/imshost/AlarmClock.h"
#include "tools/imshost/Expectations.h"
#include "tools/imshost/HostScript.h"
#include "tools/imshost/ImsLibrary.h"
#include "tools/imshost/RecordFields.h"
#include "tools/imshost/RequestNames.h"
#include "tools/imshost/RequestRecords.h"

#ifndef IMSHOST_DEFAULT_LIBRARY
#define IMSHOST_DEFAULT_LIBRARY "libzel-ims.so"
#endif

namespace {

imshost::ImsLibrary gLib;

// The library's printed name, or the constant's where the library prints none.
const char* RequestLabel(int id) {
  const char* name = gLib.RequestName(id);
  const char* constant = imshost::RequestConstantName(id);
  return std::string(name) == "IMS_REQUEST_UNKOWN" && constant ? constant : name;
}
// Never destroyed: the library's threads may still report while the process exits.
// gLock guards what the callbacks touch; it is held only to queue a line and to match the
// arrival, never while anything is printed.
std::mutex& gLock = *new std::mutex;
// The script's thread waits on it for an expectation to be met.
std::condition_variable& gMet = *new std::condition_variable;
// Lines to print in the order they happened; the printer thread writes them out of the lock.
std::vector<std::string>& gLines = *new std::vector<std::string>;
std::condition_variable& gLinesQueued = *new std::condition_variable;
std::condition_variable& gLinesPrinted = *new std::condition_variable;
uint64_t gQueued = 0;
uint64_t gPrinted = 0;
// Set once the summary is queued: what comes after is not printed or counted.
bool gClosed = false;
imshost::Expectations* gExpect = nullptr;

// Alarm answers are transactions of their own, numbered from here; scripts use the numbers
// below.
constexpr unsigned int kAlarmTransFirst = imshost::kFirstHostTrans;
std::atomic<unsigned int> gAlarmTrans{kAlarmTransFirst};
ZelIms* gRoot = nullptr;
// Answers the library's alarms (--alarms on); null with --alarms off.
imshost::AlarmClock* gAlarms = nullptr;

// Under gLock.
void Queue(std::string line);

// The alarm is up: the wake-up request, as a host sends it.
void AnswerAlarm(int alarmId) {
  std::string error;
  ImsData* record =
      gLib.NewRequestRecord(901, {{"alarmId", std::to_string(alarmId)}}, &error);
  if (!record) return;
  const unsigned int trans = gAlarmTrans++;
  std::string line = "REQUEST trans=" + std::to_string(trans) + " " + RequestLabel(901) +
                     "(901) " + imshost::ImsLibrary::Describe(record) + "\n";
  {
    std::lock_guard<std::mutex> g(gLock);
    if (gClosed) {
      delete record;
      return;
    }
    Queue(std::move(line));
  }
  gLib.OnRequest(gRoot, trans, record);
}

// The library asks for an alarm (20001) or cancels one (20002).
void TrackAlarm(int id, const std::map<std::string, std::string>& fields) {
  if (!gAlarms || (id != 20001 && id != 20002)) return;
  auto number = [&fields](const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? -1L : std::strtol(it->second.c_str(), nullptr, 10);
  };
  if (id == 20001) {
    gAlarms->Set(static_cast<int>(number("first")), number("second"));
  } else {
    gAlarms->Cancel(static_cast<int>(number("value")));
  }
}

// Under gLock.
void Queue(std::string line) {
  gLines.push_back(std::move(line));
  ++gQueued;
  if (gLines.size() == 1) gLinesQueued.notify_one();
}

void PrintLines() {
  std::vector<std::string> batch;
  std::unique_lock<std::mutex> g(gLock);
  for (;;) {
    gLinesQueued.wait(g, [] { return !gLines.empty(); });
    batch.swap(gLines);
    g.unlock();
    for (const std::string& line : batch) std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    const size_t printed = batch.size();
    batch.clear();
    g.lock();
    gPrinted += printed;
    gLinesPrinted.notify_all();
  }
}

void OnResponse(unsigned int transId, ImsData* response) {
  int id = response ? response->GetId() : -1;
  std::string line = "RESPONSE trans=" + std::to_string(transId) + " " + RequestLabel(id) + "(" +
                     std::to_string(id) + ") " + imshost::ImsLibrary::Describe(response) + "\n";
  auto fields = imshost::ImsLibrary::FieldsOf(response, imshost::kLongestText);
  fields["id"] = std::to_string(id);
  std::lock_guard<std::mutex> g(gLock);
  if (gClosed) return;
  Queue(std::move(line));
  if (transId >= kAlarmTransFirst) return;
  if (gExpect->AddAnswer(transId, std::move(fields))) gMet.notify_all();
}

void OnNotify(ImsData* notification) {
  int id = notification ? notification->GetId() : -1;
  std::string line = std::string("NOTIFY ") + gLib.NotifyName(id) + "(" + std::to_string(id) +
                     ") " + imshost::ImsLibrary::Describe(notification) + "\n";
  // What the expectations match and take values from: a long text (a SIP message of
  // megabytes) by its start, as the line prints it.
  auto fields = imshost::ImsLibrary::FieldsOf(notification, imshost::kLongestText);
  fields["id"] = std::to_string(id);
  TrackAlarm(id, fields);
  std::lock_guard<std::mutex> g(gLock);
  if (gClosed) return;
  Queue(std::move(line));
  if (gExpect->AddNotification(std::move(fields))) gMet.notify_all();
}

// Every "$..." field resolved; with placeholder set each becomes "0" (the record is built
// early to check the line).
bool Substitute(std::vector<std::pair<std::string, std::string>>* fields, bool placeholder,
                std::string* error) {
  for (auto& f : *fields) {
    if (!imshost::Substituted(f.second)) continue;
    if (placeholder) {
      f.second = "0";
      continue;
    }
    if (!gExpect->Resolve(f.second, &f.second, error)) return false;
  }
  return true;
}

static_assert(imshost::Expectations::kKeptNotifications == 4096, "the usage names the number");
static_assert(kAlarmTransFirst == 4000000000u, "the usage names the number");
static_assert(imshost::kLongestText == 65536, "the usage names the number");
const char kUsage[] =
    "usage: imshost [--lib PATH] [--timeout MS] [--alarms on|off] SCRIPT|-\n"
    "       imshost --help\n"
    "\n"
    "Loads libzel-ims.so (--lib PATH, default " IMSHOST_DEFAULT_LIBRARY "), starts it with\n"
    "ZelIms::Init, sends the requests of SCRIPT (\"-\": standard input) and prints every\n"
    "REQUEST, RESPONSE and NOTIFY as one line.\n"
    "\n"
    "Script lines (# starts a comment):\n"
    "  TRANS REQUEST [field=value ...]   send REQUEST (a RequestId name or number) as\n"
    "                                    transaction TRANS, its record's fields set\n"
    "  expect TRANS field=value ...      an answer to TRANS with these fields must arrive\n"
    "  expect notify field=value ...     a notification with these fields (count=N: N of\n"
    "                                    them) must arrive; field~=pattern: a field the\n"
    "                                    pattern covers, * standing for any text\n"
    "  wait                              send what follows once every expectation above\n"
    "                                    was met (each wait has the whole timeout)\n"
    "  step NAME                         print STEP NAME once the requests above were\n"
    "                                    sent; its expectations are summed up at the end\n"
    "  A request field $TRANS.name takes the field of the answer to TRANS, $notifyID.name\n"
    "  the field of the latest notification ID; an expected value may be one as well (when\n"
    "  it changes, or becomes known late, the last 4096 notifications are matched again).\n"
    "  A text field longer than 65536 bytes is printed, matched and taken by its start.\n"
    "\n"
    "--timeout MS   how long to wait for the expected answers (default 5000)\n"
    "--alarms on    answer each wake-up alarm the library asks for (20001) with the wake-up\n"
    "               request (901) once its delay is up, unless cancelled (20002) first, as\n"
    "               a host must (the default); the answers are transactions numbered from\n"
    "               4000000000 up, printed like the script's\n"
    "--alarms off   leave the alarms unanswered\n"
    "\n"
    "Exit status: 0 every expectation met, 1 some answer missing (listed as MISSING) or\n"
    "Init failed, 2 bad arguments, an unreadable script or a library that does not load.\n"
    "\n"
    "Request fields: numbers in decimal (a \"number\" is one of the record's enumeration\n"
    "values), flags 1/0/true/false, texts as they are (in double quotes to keep blanks).\n"
    "A list takes a,b,c or one item as name[N]=value; a text map k:v,k2:v2 or one value as\n"
    "name[key]=value; a structure inside the record is set field by field as\n"
    "name.field=value (one the record holds by pointer is built on its first field); a list\n"
    "of structures as name[N].field=value, the list growing to N+1 items. Requests not\n"
    "listed carry a plain record and take no field.\n";

// Every request record with the requests that carry it and its fields, one per line.
void PrintRecordFields() {
  std::printf("\n");
  for (const imshost::RequestRecordInfo& record : imshost::RequestRecordTable()) {
    std::printf("%s:", record.type.c_str());
    for (int id : record.requests) {
      const char* name = imshost::RequestConstantName(id);
      std::printf(" %s(%d)", name ? name : "?", id);
    }
    std::printf("\n");
    std::vector<std::pair<std::string, std::string>> fields;
    imshost::ListFields(*record.fields, "", &fields);
    for (const auto& f : fields) std::printf("  %-36s %s\n", f.first.c_str(), f.second.c_str());
  }
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library = IMSHOST_DEFAULT_LIBRARY;
  std::string scriptPath;
  long timeoutMs = 5000;
  bool answerAlarms = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      PrintRecordFields();
      return 0;
    }
    if (a == "--lib" && i + 1 < argc) {
      library = argv[++i];
    } else if (a == "--alarms" && i + 1 < argc) {
      const std::string mode = argv[++i];
      if (mode != "on" && mode != "off") return Usage();
      answerAlarms = mode == "on";
    } else if (a == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      timeoutMs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || timeoutMs <= 0) return Usage();
    } else if (scriptPath.empty()) {
      scriptPath = a;
    } else {
      return Usage();
    }
  }
  if (scriptPath.empty()) return Usage();

  std::stringstream text;
  if (scriptPath == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream file(scriptPath);
    if (!file) {
      std::fprintf(stderr, "imshost: cannot read %s\n", scriptPath.c_str());
      return 2;
    }
    text << file.rdbuf();
  }
  imshost::Script script;
  std::string error;
  if (!imshost::ParseScript(text.str(), &script, &error)) {
    std::fprintf(stderr, "imshost: %s: %s\n", scriptPath.c_str(), error.c_str());
    return 2;
  }

  if (!gLib.Load(library)) {
    std::fprintf(stderr, "imshost: cannot load %s: %s\n", library.c_str(), gLib.Error().c_str());
    return 2;
  }
  // Every record is built before anything is sent: a bad line sends nothing.
  struct Outgoing {
    const imshost::ScriptRequest* request;
    int reqId;
    ImsData* record;
  };
  std::vector<Outgoing> outgoing;
  auto dropBuilt = [&] {
    for (Outgoing& o : outgoing) delete o.record;  // through the record's own destructor
  };
  for (const imshost::ScriptRequest& r : script.requests) {
    char* end = nullptr;
    long number = std::strtol(r.request.c_str(), &end, 10);
    int reqId = (*end == '\0' && !r.request.empty()) ? static_cast<int>(number)
                                                     : gLib.RequestIdOf(r.request);
    if (reqId < 0) {
      std::fprintf(stderr, "imshost: line %d: unknown request %s\n", r.line, r.request.c_str());
      dropBuilt();
      return 2;
    }
    auto fieldList = r.fieldList;
    Substitute(&fieldList, true, &error);
    ImsData* record = gLib.NewRequestRecord(reqId, fieldList, &error);
    if (!record) {
      std::fprintf(stderr, "imshost: line %d: %s\n", r.line, error.c_str());
      dropBuilt();
      return 2;
    }
    outgoing.push_back(Outgoing{&r, reqId, record});
  }

  // Everything the callbacks reach is there before Init; the printer runs for the process.
  gExpect = new imshost::Expectations(script.expects);
  std::thread(&PrintLines).detach();
  // The environment must outlive the library's use of it: the whole process.
  static IMS_Env env{&OnResponse, &OnNotify};
  ZelIms* root = gLib.GetInstance();
  gRoot = root;
  // Never destroyed: the library may ask for alarms until the process ends.
  if (answerAlarms) gAlarms = new imshost::AlarmClock(&AnswerAlarm);
  if (gLib.Init(root, &env) != 0) {
    std::fprintf(stderr, "imshost: Init failed\n");
    dropBuilt();
    return 1;
  }

  size_t nextWait = 0;
  size_t nextStep = 0;
  bool stopped = false;
  // Waits and steps above a line, in script order.
  auto reach = [&](int line) {
    for (;;) {
      const int waitLine = nextWait < script.waits.size() ? script.waits[nextWait] : INT_MAX;
      const int stepLine = nextStep < script.steps.size() ? script.steps[nextStep].line : INT_MAX;
      if (stopped || std::min(waitLine, stepLine) >= line) return;
      if (stepLine < waitLine) {
        std::lock_guard<std::mutex> g(gLock);
        Queue("STEP " + script.steps[nextStep++].name + "\n");
        continue;
      }
      ++nextWait;
      std::unique_lock<std::mutex> g(gLock);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      if (!gMet.wait_until(g, deadline, [&] { return gExpect->MetBefore(waitLine); }))
        stopped = true;
    }
  };
  for (size_t i = 0; i < outgoing.size(); ++i) {
    Outgoing& o = outgoing[i];
    reach(o.request->line);
    bool substituted = false;
    for (const auto& f : o.request->fieldList) substituted |= !f.second.empty() && f.second[0] == '$';
    if (!stopped && substituted) {
      auto fieldList = o.request->fieldList;
      bool resolved = false;
      {
        std::lock_guard<std::mutex> g(gLock);
        resolved = Substitute(&fieldList, false, &error);
      }
      ImsData* rebuilt = resolved ? gLib.NewRequestRecord(o.reqId, fieldList, &error) : nullptr;
      if (!rebuilt) {
        std::lock_guard<std::mutex> g(gLock);
        Queue("STOPPED line " + std::to_string(o.request->line) + ": " + error + "\n");
        stopped = true;
      } else {
        delete o.record;
        o.record = rebuilt;
      }
    }
    if (stopped) {
      // What follows a wait that timed out is not sent.
      for (size_t j = i; j < outgoing.size(); ++j) delete outgoing[j].record;
      break;
    }
    std::string line = "REQUEST trans=" + std::to_string(o.request->transId) + " " +
                       RequestLabel(o.reqId) + "(" + std::to_string(o.reqId) + ") " +
                       imshost::ImsLibrary::Describe(o.record) + "\n";
    {
      std::lock_guard<std::mutex> g(gLock);
      Queue(std::move(line));
    }
    // From here on the record is the library's.
    gLib.OnRequest(root, o.request->transId, o.record);
  }

  // Steps after the last request, each behind the waits above it.
  reach(INT_MAX);
  std::unique_lock<std::mutex> g(gLock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  gMet.wait_until(g, deadline, [] { return gExpect->AllMet(); });
  std::string summary;
  int failed = 0;
  for (size_t i = 0; i < script.expects.size(); ++i) {
    const imshost::ScriptExpect& e = script.expects[i];
    if (gExpect->Met(i)) continue;
    ++failed;
    summary += "MISSING line " + std::to_string(e.line) + ": " +
               (e.notify ? "notify count=" + std::to_string(e.count)
                         : "trans=" + std::to_string(e.transId));
    for (const auto& f : e.fields) summary += " " + f.first + "=" + f.second;
    summary += "\n";
  }
  // One line per step: the expectations from its line to the next step's.
  for (size_t i = 0; i < script.steps.size(); ++i) {
    const int from = script.steps[i].line;
    const int to = i + 1 < script.steps.size() ? script.steps[i + 1].line : INT_MAX;
    int expected = 0;
    int missing = 0;
    for (size_t k = 0; k < script.expects.size(); ++k) {
      const int line = script.expects[k].line;
      if (line < from || line >= to) continue;
      ++expected;
      if (!gExpect->Met(k)) ++missing;
    }
    char counts[96];
    std::snprintf(counts, sizeof counts, " (%d expectations, %d missing)\n", expected, missing);
    summary += std::string("SUMMARY ") + (missing ? "FAIL " : "OK   ") + script.steps[i].name +
               counts;
  }
  char total[96];
  std::snprintf(total, sizeof total, "%s: %zu expectations, %d missing\n", failed ? "FAIL" : "OK",
                script.expects.size(), failed);
  summary += total;
  Queue(std::move(summary));
  gClosed = true;
  const uint64_t last = gQueued;
  gLinesPrinted.wait(g, [last] { return gPrinted >= last; });
  // The library has no shut-down and its threads still run and call back into this
  // program: leaving without the static destructors keeps them off freed state.
  std::_Exit(failed ? 1 : 0);
}
