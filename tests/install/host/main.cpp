// A host program built against the installed library: it starts the library, sends one
// request and waits for its answer.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"

namespace {

std::mutex gMutex;
std::condition_variable gAnswer;
int gAnsweredId = 0;

void OnResponse(unsigned int transId, ImsData* response) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (transId == 7 && response) gAnsweredId = response->GetId();
  gAnswer.notify_all();
}

void OnNotify(ImsData*) {}

}  // namespace

int main() {
  static IMS_Env env{&OnResponse, &OnNotify};
  ZelIms* ims = ZelIms::GetInstance();
  if (!ims || ims->Init(&env) != 0) {
    std::fprintf(stderr, "Init failed\n");
    return 1;
  }
  // No service takes this request yet: it is answered at once, with a failure.
  ims->OnRequest(7, new ImsData(RequestId::REQUEST_SILENT_LOG_ENABLED));
  std::unique_lock<std::mutex> lock(gMutex);
  if (!gAnswer.wait_for(lock, std::chrono::seconds(10), [] { return gAnsweredId != 0; })) {
    std::fprintf(stderr, "no answer\n");
    return 1;
  }
  if (gAnsweredId != RequestId::REQUEST_SILENT_LOG_ENABLED) {
    std::fprintf(stderr, "answer to %d\n", gAnsweredId);
    return 1;
  }
  std::printf("answered request %d\n", gAnsweredId);
  return 0;
}
