#pragma once
// The built library as one host process has it: loaded with dlopen and initialised once with
// one pair of callbacks. The callbacks stay for the life of the process (its threads still run
// while exit handlers do), so a host of this kind is made once and never destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Wait.h"
#include "tools/imshost/ImsLibrary.h"

namespace hosttest {

// The library, loaded and initialised by Load; what failed stays for the tests to report.
struct LoadedLibrary {
  imshost::ImsLibrary lib;
  ZelIms* root = nullptr;
  bool loaded = false;
  int initResult = -1;  // what the one Init of the process returned

 protected:
  // Called from the host's constructor body, once the host's members exist for the callbacks.
  void Load(IMS_Env* env) {
    loaded = lib.Load(ZEL_IMS_LIBRARY);
    if (!loaded) return;
    root = lib.GetInstance();
    if (root) initResult = lib.Init(root, env);
  }
};

// An answer (to transId) or a notification (transId 0), with its record's id as field "id".
struct Record {
  unsigned int transId;
  std::map<std::string, std::string> fields;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of REQUEST_UA_CREATION for alice of ims.example.net on the transport and local
// port; timers H and J, which end answered transactions, of the length given in ms.
inline Fields AliceOn(const std::string& transport, int selfPort,
                      const std::string& endedMs = "32000") {
  return {{"profileId", "1"}, {"interface", "lo"}, {"networkId", "7"},
          {"impu", "sip:alice@ims.example.net"}, {"impi", "alice@ims.example.net"},
          {"domain", "ims.example.net"}, {"pdn", "ims"}, {"mno", "12"}, {"transType", transport},
          {"selfPort", std::to_string(selfPort)}, {"regEventSubscription", "false"},
          {"precondition", "false"}, {"t1", "500"}, {"t2", "4000"}, {"t4", "5000"},
          {"timerA", "500"}, {"timerB", "32000"}, {"timerC", "180000"}, {"timerD", "32000"},
          {"timerE", "500"}, {"timerF", "32000"}, {"timerG", "500"}, {"timerH", endedMs},
          {"timerI", "5000"}, {"timerJ", endedMs}, {"timerK", "5000"}, {"timerStale", "180000"}};
}

inline bool KeepEveryNotification(ImsData*) { return true; }

// The host keeping every answer and the notifications Keep lets through: a test that sends
// many requests keeps only the few it waits for, or the host itself grows with them.
template <bool (*Keep)(ImsData*) = KeepEveryNotification>
class RecordingHost : public LoadedLibrary {
 public:
  static RecordingHost& Get() {
    static RecordingHost& host = *new RecordingHost();
    return host;
  }

  zeltest::WaitQueue<Record> records;

  // Sends the request with the fields and waits for its answer's fields.
  std::map<std::string, std::string> Ask(const char* request, const Fields& fields) {
    std::string error;
    ImsData* record = lib.NewRequestRecord(lib.RequestIdOf(request), fields, &error);
    EXPECT_NE(record, nullptr) << request << ": " << error;
    if (!record) return {};
    const unsigned int id = ++mTrans;
    lib.OnRequest(root, id, record);
    auto answer = records.PopMatching([id](const Record& r) { return r.transId == id; });
    EXPECT_TRUE(answer.has_value()) << request << " not answered";
    return answer ? answer->fields : std::map<std::string, std::string>{};
  }

  // The next notification with the id and fields.
  bool Notified(const std::string& id, const std::map<std::string, std::string>& want,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    return records
        .PopMatching(
            [&](const Record& r) {
              if (r.transId != 0 || r.fields.count("id") == 0 || r.fields.at("id") != id)
                return false;
              for (const auto& w : want) {
                auto it = r.fields.find(w.first);
                if (it == r.fields.end() || it->second != w.second) return false;
              }
              return true;
            },
            deadline)
        .has_value();
  }

 private:
  RecordingHost() { Load(&sEnv); }

  static void Push(unsigned int transId, ImsData* record) {
    auto fields = imshost::ImsLibrary::FieldsOf(record);
    fields["id"] = std::to_string(record ? record->GetId() : -1);
    Get().records.Push(Record{transId, std::move(fields)});
  }
  static void OnResponse(unsigned int transId, ImsData* response) { Push(transId, response); }
  static void OnNotify(ImsData* notification) {
    if (Keep(notification)) Push(0, notification);
  }

  static inline IMS_Env sEnv{&RecordingHost::OnResponse, &RecordingHost::OnNotify};
  unsigned int mTrans = 0;
};

}  // namespace hosttest
