#pragma once
// The c-ares back end of the DNS stub. Its sockets are registered in a poll group and
// served from the group's dispatch; timeouts run from processTimers().
#include <map>
#include <memory>

#include "rutil/DnsStub.h"

struct ares_channeldata;

namespace resip {

class AresDnsBackend : public DnsBackend {
 public:
  // timeoutMs and tries of 0 keep c-ares' defaults. Throws DnsStub::Exception.
  AresDnsBackend(const DnsStub::NameserverList& nameservers,
                 AfterSocketCreationFuncPtr socketFunc, FdPollGrp* pollGrp, int timeoutMs = 0,
                 int tries = 0);
  ~AresDnsBackend() override;

  void query(const Data& name, unsigned short rrType, Done done) override;
  void processTimers() override;
  unsigned int getTimeTillNextProcessMS() override;

 private:
  class SocketItem;
  struct Query;
  static void onSocketState(void* data, int fd, int readable, int writable);
  static int onSocketCreate(int fd, int type, void* data);
  static void onAnswer(void* arg, int status, int timeouts, unsigned char* abuf, int alen);
  void pollOwnSockets();

  ares_channeldata* mChannel = nullptr;
  AfterSocketCreationFuncPtr mSocketFunc;
  FdPollGrp* mPollGrp;
  std::map<int, std::unique_ptr<SocketItem>> mSockets;
  bool mDestroying = false;
};

}  // namespace resip
