// imshost: loads libzel-ims.so the way the phone's host process does, sends the requests of a
// script and prints every answer and notification as one line. Exits 0 when every expectation
// of the script was met.
#include <algorithm>
#include <chrono>
#include <climits>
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

#include "tools/imshost/HostScript.h"
#include "tools/imshost/ImsLibrary.h"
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
std::mutex& gLock = *new std::mutex;
std::condition_variable& gCond = *new std::condition_variable;
// Transaction to the printed answer's fields.
std::multimap<unsigned int, std::map<std::string, std::string>>& gAnswers =
    *new std::multimap<unsigned int, std::map<std::string, std::string>>;

void OnResponse(unsigned int transId, ImsData* response) {
  int id = response ? response->GetId() : -1;
  std::string described = imshost::ImsLibrary::Describe(response);
  auto fields = imshost::ImsLibrary::FieldsOf(response);
  fields["id"] = std::to_string(id);
  std::lock_guard<std::mutex> g(gLock);
  std::printf("RESPONSE trans=%u %s(%d) %s\n", transId, RequestLabel(id), id,
              described.c_str());
  std::fflush(stdout);
  gAnswers.emplace(transId, std::move(fields));
  gCond.notify_all();
}

// The printed notifications' fields, in arrival order.
std::vector<std::map<std::string, std::string>>& gNotifies =
    *new std::vector<std::map<std::string, std::string>>;

void OnNotify(ImsData* notification) {
  int id = notification ? notification->GetId() : -1;
  std::string described = imshost::ImsLibrary::Describe(notification);
  auto fields = imshost::ImsLibrary::FieldsOf(notification);
  fields["id"] = std::to_string(id);
  std::lock_guard<std::mutex> g(gLock);
  std::printf("NOTIFY %s(%d) %s\n", gLib.NotifyName(id), id, described.c_str());
  std::fflush(stdout);
  gNotifies.push_back(std::move(fields));
  gCond.notify_all();
}

// "$T.name" is the field of the first answer to T, "$notifyN.name" that of the latest
// notification N; false when there is no such answer or field yet.
bool Resolve(const std::string& value, std::string* out, std::string* error) {
  const size_t dot = value.find('.');
  const std::string key = value.substr(1, dot - 1);
  const std::string name = value.substr(dot + 1);
  const std::map<std::string, std::string>* source = nullptr;
  const bool notify = key.rfind("notify", 0) == 0;
  if (notify) {
    const std::string id = key.substr(6);
    for (auto it = gNotifies.rbegin(); it != gNotifies.rend() && !source; ++it)
      if (it->count("id") && it->at("id") == id) source = &*it;
  } else {
    const unsigned long trans = std::strtoul(key.c_str(), nullptr, 10);
    auto answer = gAnswers.find(static_cast<unsigned int>(trans));
    if (answer != gAnswers.end()) source = &answer->second;
  }
  if (!source || source->count(name) == 0) {
    *error = std::string(notify ? "no notification" : "no answer") + " field for " + value;
    return false;
  }
  *out = source->at(name);
  return true;
}

bool Substituted(const std::string& value) {
  return value.size() >= 4 && value[0] == '$' && value.find('.') != std::string::npos;
}

// True when the pattern covers the whole text, '*' standing for any run of characters.
bool Covers(const std::string& pattern, const std::string& text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string::npos;
  size_t mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// An expected "$..." value is resolved when the expectation is checked; "name~=pattern" is
// met by a field the pattern covers.
bool FieldsMatch(const imshost::ScriptExpect& e, const std::map<std::string, std::string>& got) {
  for (const auto& want : e.fields) {
    std::string value = want.second;
    std::string error;
    if (Substituted(value) && !Resolve(want.second, &value, &error)) return false;
    const bool pattern = want.first.size() > 1 && want.first.back() == '~';
    auto it = got.find(pattern ? want.first.substr(0, want.first.size() - 1) : want.first);
    if (it == got.end() || (pattern ? !Covers(value, it->second) : it->second != value))
      return false;
  }
  return true;
}

bool Matches(const imshost::ScriptExpect& e) {
  if (e.notify) {
    int seen = 0;
    for (const auto& n : gNotifies)
      if (FieldsMatch(e, n)) ++seen;
    return seen >= e.count;
  }
  auto range = gAnswers.equal_range(e.transId);
  for (auto it = range.first; it != range.second; ++it)
    if (FieldsMatch(e, it->second)) return true;
  return false;
}

// Every "$..." field resolved; with placeholder set each becomes "0" (the record is built
// early to check the line).
bool Substitute(std::vector<std::pair<std::string, std::string>>* fields, bool placeholder,
                std::string* error) {
  for (auto& f : *fields) {
    if (!Substituted(f.second)) continue;
    if (placeholder) {
      f.second = "0";
      continue;
    }
    if (!Resolve(f.second, &f.second, error)) return false;
  }
  return true;
}

const char kUsage[] =
    "usage: imshost [--lib PATH] [--timeout MS] SCRIPT|-\n"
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
    "  the field of the latest notification ID; an expected value may be one as well.\n"
    "\n"
    "--timeout MS   how long to wait for the expected answers (default 5000)\n"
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
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      PrintRecordFields();
      return 0;
    }
    if (a == "--lib" && i + 1 < argc) {
      library = argv[++i];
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

  // The environment must outlive the library's use of it: the whole process.
  static IMS_Env env{&OnResponse, &OnNotify};
  ZelIms* root = gLib.GetInstance();
  if (gLib.Init(root, &env) != 0) {
    std::fprintf(stderr, "imshost: Init failed\n");
    dropBuilt();
    return 1;
  }

  auto metBefore = [&](int line) {
    for (const auto& e : script.expects)
      if (e.line < line && !Matches(e)) return false;
    return true;
  };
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
        std::printf("STEP %s\n", script.steps[nextStep++].name.c_str());
        std::fflush(stdout);
        continue;
      }
      ++nextWait;
      std::unique_lock<std::mutex> g(gLock);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      if (!gCond.wait_until(g, deadline, [&] { return metBefore(waitLine); })) stopped = true;
    }
  };
  for (size_t i = 0; i < outgoing.size(); ++i) {
    Outgoing& o = outgoing[i];
    reach(o.request->line);
    bool substituted = false;
    for (const auto& f : o.request->fieldList) substituted |= !f.second.empty() && f.second[0] == '$';
    if (!stopped && substituted) {
      auto fieldList = o.request->fieldList;
      std::lock_guard<std::mutex> g(gLock);
      ImsData* rebuilt = Substitute(&fieldList, false, &error)
                             ? gLib.NewRequestRecord(o.reqId, fieldList, &error)
                             : nullptr;
      if (!rebuilt) {
        std::printf("STOPPED line %d: %s\n", o.request->line, error.c_str());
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
    {
      std::lock_guard<std::mutex> g(gLock);
      std::printf("REQUEST trans=%u %s(%d) %s\n", o.request->transId, RequestLabel(o.reqId),
                  o.reqId, imshost::ImsLibrary::Describe(o.record).c_str());
      std::fflush(stdout);
    }
    // From here on the record is the library's.
    gLib.OnRequest(root, o.request->transId, o.record);
  }

  // Steps after the last request, each behind the waits above it.
  reach(INT_MAX);
  std::unique_lock<std::mutex> g(gLock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto allMet = [&] {
    for (const auto& e : script.expects)
      if (!Matches(e)) return false;
    return true;
  };
  gCond.wait_until(g, deadline, allMet);
  int failed = 0;
  for (const auto& e : script.expects) {
    if (Matches(e)) continue;
    ++failed;
    if (e.notify) {
      std::printf("MISSING line %d: notify count=%d", e.line, e.count);
    } else {
      std::printf("MISSING line %d: trans=%u", e.line, e.transId);
    }
    for (const auto& f : e.fields) std::printf(" %s=%s", f.first.c_str(), f.second.c_str());
    std::printf("\n");
  }
  // One line per step: the expectations from its line to the next step's.
  for (size_t i = 0; i < script.steps.size(); ++i) {
    const int from = script.steps[i].line;
    const int to = i + 1 < script.steps.size() ? script.steps[i + 1].line : INT_MAX;
    int expected = 0;
    int missing = 0;
    for (const auto& e : script.expects) {
      if (e.line < from || e.line >= to) continue;
      ++expected;
      if (!Matches(e)) ++missing;
    }
    std::printf("SUMMARY %-4s %s (%d expectations, %d missing)\n", missing ? "FAIL" : "OK",
                script.steps[i].name.c_str(), expected, missing);
  }
  std::printf("%s: %zu expectations, %d missing\n", failed ? "FAIL" : "OK", script.expects.size(),
              failed);
  std::fflush(stdout);
  // The library has no shut-down and its threads still run and call back into this
  // program: leaving without the static destructors keeps them off freed state.
  std::_Exit(failed ? 1 : 0);
}
