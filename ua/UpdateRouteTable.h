#pragma once
// Notification 10010: the host adds (0) or removes (1) the route to a media peer of a profile.
#include <string>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

class ZEL_EXPORT UpdateRouteTable : public ImsData {
 public:
  static constexpr int kNotifyId = 10010;
  enum Action { ADD = 0, REMOVE = 1 };

  UpdateRouteTable(int handle, int action, const std::string& address)
      : ImsData(kNotifyId), handle(handle), action(action), address(address) {}
  ~UpdateRouteTable() override = default;

  int handle;
  int action;
  std::string address;
};
