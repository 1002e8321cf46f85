#include "tests/host/HarnessHost.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Handler.h"
#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/records/SystemRecords.h"
#include "tools/imshost/RecordFields.h"

namespace zelhost {

namespace {

constexpr int kAlarmSet = 20001;
constexpr int kAlarmCancel = 20002;

template <typename G>
void CopyGeneral(G& g, HostRecord& out) {
  out.fields["value"] = std::to_string(g.mValue);
  out.fields["result"] = std::to_string(static_cast<int>(g.mResult));
  out.fields["reason"] = std::to_string(static_cast<int>(g.mReason));
  out.fields["text"] = g.mText;
  out.fields["extra"] = std::to_string(g.mExtra);
}

std::vector<RecordCopier> BuiltInCopiers() {
  return {
      [](ImsData& r, HostRecord& out) {
        auto* g = dynamic_cast<GeneralRespData*>(&r);
        if (g) CopyGeneral(*g, out);
        return g != nullptr;
      },
      [](ImsData& r, HostRecord& out) {
        auto* g = dynamic_cast<GeneralNotifyData*>(&r);
        if (g) CopyGeneral(*g, out);
        return g != nullptr;
      },
      [](ImsData& r, HostRecord& out) {
        auto* p = dynamic_cast<PairData<int, int>*>(&r);
        if (p) {
          out.fields["first"] = std::to_string(p->GetValue().first);
          out.fields["second"] = std::to_string(p->GetValue().second);
        }
        return p != nullptr;
      },
      [](ImsData& r, HostRecord& out) {
        auto* p = dynamic_cast<PrimitiveData<int>*>(&r);
        if (p) out.fields["value"] = std::to_string(p->GetValue());
        return p != nullptr;
      },
      // Every other record the host tool can read, by its exact type.
      [](ImsData& r, HostRecord& out) {
        std::vector<imshost::RecordField> fields;
        if (!imshost::ReadRecordFields(out.type, r, &fields)) return false;
        for (const imshost::RecordField& f : fields) out.fields[f.name] = f.Value();
        return true;
      },
  };
}

// Reports the thread it runs on.
class ThreadProbe : public Handler {
 public:
  bool HandleEvent(EventMessage&) override {
    seen.Push(std::this_thread::get_id());
    return true;
  }
  const char* GetName() override { return "HOST-PROBE"; }
  zeltest::WaitQueue<std::thread::id> seen;
};

}  // namespace

int HostRecord::Int(const std::string& key, int fallback) const {
  auto it = fields.find(key);
  if (it == fields.end()) return fallback;
  return std::atoi(it->second.c_str());
}

std::string HostRecord::Text(const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

std::string HostRecord::ToLine() const {
  std::ostringstream line;
  if (kind == RESPONSE)
    line << "RESPONSE trans=" << transId << " " << RequestId::ToString(id);
  else
    line << "NOTIFY " << NotifyId::ToString(id);
  line << "(" << id << ")";
  if (null) {
    line << " null";
    return line.str();
  }
  line << " " << type;
  for (const auto& f : fields) line << " " << f.first << "=" << f.second;
  return line.str();
}

std::string TypeName(ImsData& record) {
  const char* raw = typeid(record).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

HarnessHost& HarnessHost::Instance() {
  // Never destroyed: the library's threads may still answer and notify while the process's
  // exit handlers run.
  static HarnessHost& host = *new HarnessHost();
  return host;
}

HarnessHost::HarnessHost() : mCopiers(BuiltInCopiers()) {
  // The host's report of a fired alarm: its first field is the alarm identifier.
  mAlarmFactory = [](int alarmId) {
    return new AlarmData(RequestId::REQUEST_ALARM_WAKE_UP, alarmId, "", 0);
  };
  mEnv.onResponse = &HarnessHost::OnResponseCb;
  mEnv.onNotify = &HarnessHost::OnNotifyCb;
}

int HarnessHost::Init() { return ZelIms::GetInstance()->Init(&mEnv); }

void HarnessHost::Send(unsigned int transId, ImsData* record) {
  ZelIms::GetInstance()->OnRequest(transId, record);
}

void HarnessHost::AddCopier(RecordCopier copier) {
  std::lock_guard<std::mutex> g(mLock);
  mCopiers.insert(mCopiers.begin(), std::move(copier));
}

HostRecord HarnessHost::Copy(ImsData* record, HostRecord::Kind kind, unsigned int transId) {
  HostRecord out;
  out.kind = kind;
  out.transId = transId;
  out.thread = std::this_thread::get_id();
  if (!record) {
    out.null = true;
    return out;
  }
  out.id = record->GetId();
  out.type = TypeName(*record);
  std::vector<RecordCopier> copiers;
  {
    std::lock_guard<std::mutex> g(mLock);
    copiers = mCopiers;
  }
  for (auto& copier : copiers)
    if (copier(*record, out)) break;
  return out;
}

void HarnessHost::OnResponseCb(unsigned int transId, ImsData* response) {
  HarnessHost& host = Instance();
  HostRecord copy = host.Copy(response, HostRecord::RESPONSE, transId);
  std::lock_guard<std::mutex> g(host.mLock);
  copy.seq = ++host.mNextSeq;
  host.mResponses.push_back(std::move(copy));
}

void HarnessHost::OnNotifyCb(ImsData* notification) {
  HarnessHost& host = Instance();
  HostRecord copy = host.Copy(notification, HostRecord::NOTIFICATION, 0);
  host.HandleAlarmNotify(copy);
  std::lock_guard<std::mutex> g(host.mLock);
  copy.seq = ++host.mNextSeq;
  host.mNotifications.push_back(std::move(copy));
}

void HarnessHost::HandleAlarmNotify(const HostRecord& record) {
  if (record.id == kAlarmSet && record.Has("first")) {
    int alarmId = record.Int("first");
    {
      std::lock_guard<std::mutex> g(mLock);
      mPendingAlarms[alarmId] = record.Int("second");
    }
    if (mAutoFire) FireAlarm(alarmId);
  } else if (record.id == kAlarmCancel && record.Has("value")) {
    std::lock_guard<std::mutex> g(mLock);
    mPendingAlarms.erase(record.Int("value"));
  }
}

void HarnessHost::SetAlarmRecordFactory(std::function<ImsData*(int)> factory) {
  std::lock_guard<std::mutex> g(mLock);
  mAlarmFactory = std::move(factory);
}

std::vector<int> HarnessHost::PendingAlarms() {
  std::lock_guard<std::mutex> g(mLock);
  std::vector<int> ids;
  for (const auto& a : mPendingAlarms) ids.push_back(a.first);
  return ids;
}

bool HarnessHost::FireAlarm(int alarmId) {
  ImsData* record = nullptr;
  {
    std::lock_guard<std::mutex> g(mLock);
    if (!mAlarmFactory) return false;
    mPendingAlarms.erase(alarmId);
    record = mAlarmFactory(alarmId);
  }
  if (!record) return false;
  Send(mNextAlarmTrans++, record);
  return true;
}

std::optional<HostRecord> HarnessHost::WaitResponse(unsigned int transId,
                                                    std::chrono::milliseconds deadline) {
  std::optional<HostRecord> found;
  zeltest::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> g(mLock);
        for (const HostRecord& r : mResponses)
          if (r.transId == transId) {
            found = r;
            return true;
          }
        return false;
      },
      deadline);
  return found;
}

std::optional<HostRecord> HarnessHost::WaitNotify(int notifyId,
                                                  std::chrono::milliseconds deadline) {
  std::optional<HostRecord> found;
  zeltest::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> g(mLock);
        for (const HostRecord& r : mNotifications)
          if (r.id == notifyId) {
            found = r;
            return true;
          }
        return false;
      },
      deadline);
  return found;
}

std::vector<HostRecord> HarnessHost::Responses() {
  std::lock_guard<std::mutex> g(mLock);
  return mResponses;
}

std::vector<HostRecord> HarnessHost::Notifications() {
  std::lock_guard<std::mutex> g(mLock);
  return mNotifications;
}

std::vector<HostRecord> HarnessHost::NotificationsOf(int notifyId) {
  std::lock_guard<std::mutex> g(mLock);
  std::vector<HostRecord> out;
  for (const HostRecord& n : mNotifications)
    if (n.id == notifyId) out.push_back(n);
  return out;
}

size_t HarnessHost::ResponseCount(unsigned int transId) {
  std::lock_guard<std::mutex> g(mLock);
  size_t n = 0;
  for (const HostRecord& r : mResponses)
    if (r.transId == transId) ++n;
  return n;
}

void HarnessHost::Clear() {
  std::lock_guard<std::mutex> g(mLock);
  mResponses.clear();
  mNotifications.clear();
}

std::thread::id HarnessHost::SchedulerThreadId() {
  static ThreadProbe& probe = *new ThreadProbe();
  GetEventScheduler()->AddHandler(&probe);
  SendEventMessage(CreateEventMessage(&probe, 1));
  auto id = probe.seen.Pop();
  return id ? *id : std::thread::id();
}

}  // namespace zelhost
