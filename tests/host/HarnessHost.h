#pragma once
// A host for tests that links the library directly: it copies every lent record into an owned
// value at once (the library may reuse or destroy the record when the callback returns), lets a
// test wait for a response or a notification with a deadline, and answers alarm requests.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ZelIms.h"
#include "tests/support/Wait.h"

namespace zelhost {

// Owned copy of one lent record.
struct HostRecord {
  enum Kind { RESPONSE, NOTIFICATION };
  Kind kind = RESPONSE;
  unsigned int transId = 0;  // responses only
  bool null = false;         // the library lent a null record
  int id = -1;
  std::string type;  // dynamic type name
  std::map<std::string, std::string> fields;
  std::thread::id thread;
  // Arrival order across responses and notifications.
  unsigned long long seq = 0;

  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  int Int(const std::string& key, int fallback = -1) const;
  std::string Text(const std::string& key) const;
  // One readable line: kind, identifier name, transaction and fields.
  std::string ToLine() const;
};

// Fills a record's fields when the record is of the copier's type; false otherwise.
using RecordCopier = std::function<bool(ImsData& record, HostRecord& out)>;

class HarnessHost {
 public:
  static HarnessHost& Instance();

  IMS_Env* Env() { return &mEnv; }
  // ZelIms::GetInstance()->Init with this host's callbacks.
  int Init();
  // Hands a request to the library on the calling thread; the record becomes the library's.
  void Send(unsigned int transId, ImsData* record);

  std::optional<HostRecord> WaitResponse(unsigned int transId,
                                         std::chrono::milliseconds deadline = zeltest::kSchedulerDeadline);
  std::optional<HostRecord> WaitNotify(int notifyId,
                                       std::chrono::milliseconds deadline = zeltest::kSchedulerDeadline);
  std::vector<HostRecord> Responses();
  std::vector<HostRecord> Notifications();
  // The notifications of one id, oldest first.
  std::vector<HostRecord> NotificationsOf(int notifyId);
  size_t ResponseCount(unsigned int transId);
  void Clear();

  // Later record families teach the host their fields; tried newest first.
  void AddCopier(RecordCopier copier);

  // Alarms: every set request (20001) is kept pending until cancelled (20002) or fired.
  // Firing sends the wake-up request (901) built by the factory (an AlarmData unless a test
  // sets another); with auto-fire on, every alarm is fired as soon as it is set.
  void SetAlarmRecordFactory(std::function<ImsData*(int alarmId)> factory);
  void SetAutoFireAlarms(bool on) { mAutoFire = on; }
  std::vector<int> PendingAlarms();
  bool FireAlarm(int alarmId);

  // The thread that runs the scheduler's handlers (the scheduler must be running).
  static std::thread::id SchedulerThreadId();

 private:
  HarnessHost();
  static void OnResponseCb(unsigned int transId, ImsData* response);
  static void OnNotifyCb(ImsData* notification);
  HostRecord Copy(ImsData* record, HostRecord::Kind kind, unsigned int transId);
  void HandleAlarmNotify(const HostRecord& record);

  IMS_Env mEnv;
  std::mutex mLock;
  std::vector<RecordCopier> mCopiers;
  std::vector<HostRecord> mResponses;
  std::vector<HostRecord> mNotifications;
  std::map<int, int> mPendingAlarms;  // alarm identifier to delay
  std::function<ImsData*(int)> mAlarmFactory;
  std::atomic<bool> mAutoFire{false};
  std::atomic<unsigned int> mNextAlarmTrans{0x80000000u};
  unsigned long long mNextSeq = 0;  // under mLock
};

// Demangled dynamic type of a polymorphic record.
std::string TypeName(ImsData& record);

}  // namespace zelhost
